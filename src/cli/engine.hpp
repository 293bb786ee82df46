#pragma once
// The choice of engine for the convert command: the options only the legacy engine honours
// (which move a run to it with the warning P0004), the failure of the css job and how it is
// worded (a refusal the legacy engine takes over with the warning P0003, or a final error:
// P0001 under --engine css, P0002 for a result code),
// the facts of a legacy conversion for the report line, and the diagnostics of the check
// session that describe the css conversion rather than the pages, held until the css document
// is kept.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/events.hpp"
#include "cli/options.hpp"
#include "conv/out/convert.hpp"
#include "conv/sink.hpp"
#include "crawl/follow.hpp"
#include "diag/run_result.hpp"
#include "diag/write.hpp"
#include "files/place.hpp"
#include "legacy.hpp"
#include "lint/diagnostic.hpp"
#include "lint/emit.hpp"
#include "lint/finding.hpp"
#include "lint/held.hpp"
#include "lint/session.hpp"
#include "report.hpp"
#include "request.hpp"

namespace quorbel::cli {

using report::ConversionFacts;
using report::PageCounts;

// The option texts the css engine does not port, in this order: "--format doc" (format doc),
// "--charset" (a charset other than auto), "--show-urls".
[[nodiscard]] std::vector<std::string_view> unported_options(const ConvertOptions& options);

// The warning P0004 of a run moved to the legacy engine by the options it names.
[[nodiscard]] std::string unported_options_warning(const std::vector<std::string_view>& unported);

// The rule of the options only the legacy engine honours, applied once before any input is
// checked: when no --engine was given, the engine is css, the command is not crawl and some
// option is not ported, the engine becomes legacy and P0004 is given. It belongs to no
// document: in JSON mode it is emitted and its line printed on `out`; in text mode it is
// printed on `err` unless quiet.
void apply_unported_options_rule(ConvertOptions& options, lint::emit::DiagnosticSink& sink, std::ostream& out,
                                 std::ostream& err);

// The failure of the css job. Not final: a refusal the legacy engine may take over, worded
// "--engine css: {function}: {reason}". Final: an error that ends the command as it stands.
struct CssJobError {
    bool final = false;
    std::string text;
    // The page the conversion was at when it was refused (a file's path, or the address of a
    // page that is no file), when the refusal came from a page.
    std::optional<std::string> page{};
    // The file of that page the refused thing stands in (an image, a sheet), with its line there
    // when it has one.
    std::optional<conv::RefusedFile> file{};
    friend bool operator==(const CssJobError&, const CssJobError&) = default;
};

// The pattern of --exclude that leaves the pages over http and https out (the one `crawl`
// writes into its lists).
inline constexpr std::string_view WEB_PAGES_PATTERN = "RE::https?://.*";

// The css job of the convert command, the list driver and the check driver: the options the
// css engine does not port are final errors (format doc, a charset, --show-urls, in that
// order); then the document is converted into `sink`. A refusal is not final, "--engine css:
// {function}: {reason}" with the page the conversion was at (the legacy engine converts any
// page, its text pages too); a result code is always final (P0002).
[[nodiscard]] tl::expected<conv::out::ConvertedDocument, CssJobError> convert_css(const ConversionRequest& request,
                                                                                const ConvertOptions& options,
                                                                                conv::PageSink& sink);

// How the css job words a failed conversion at `page` (none when the refusal came from no page), in
// its `file` when the refused thing stands in another file: a refusal is not final, "--engine css:
// {function}: {reason}" with the page; a result code is final, "--engine css: the DLL code
// 0x{code}" under --engine, else P0002 with its fix.
[[nodiscard]] CssJobError css_job_error(const quorbel_format::ConversionError& error, bool engine_given,
                                        std::optional<std::string> page,
                                        std::optional<conv::RefusedFile> file = std::nullopt);

// The text the command ends with after a css job that failed and no other engine takes over: a
// final error as it stands; a refusal as P0001, "--engine css: {function}: {reason}" with the
// fields `file` (the page, when known), `image` or `sheet` (the file the refused thing stands in,
// with ":" and its line there when it has one) and `fix`: for a page over http, leaving the web
// pages out with --exclude 'RE::https?://.*'; else converting without --engine css, so that the
// legacy engine takes the document over.
[[nodiscard]] std::string css_error_text(const CssJobError& error);

// The warning P0003 given when the legacy engine takes over a refused document, with the page it
// was refused at as `file` and the file of the refused thing as for `css_error_text`; for a page
// over http its fix names first the --exclude pattern that keeps the css engine. None when the
// error is final or --engine was given (the command then ends with `css_error_text`).
[[nodiscard]] std::optional<std::string> legacy_chosen_warning(const CssJobError& error, bool engine_given);

// The facts of a legacy conversion for the report line: after a refusal, its reason, the
// refusal without its "--engine css: " head and the page and file it names; else the unported options,
// when they moved the run.
[[nodiscard]] ConversionFacts fallback_reason(const ConvertOptions& options, std::optional<std::string_view> refusal,
                                              std::optional<std::string> refusal_page = std::nullopt,
                                              const std::optional<conv::RefusedFile>& refusal_file = std::nullopt);

// The place of a refusal in the facts of the report line: its page, and the file of the
// refused thing with its line.
void note_refusal_place(ConversionFacts& facts, std::optional<std::string> page,
                        const std::optional<conv::RefusedFile>& file);

// The line written after the "Wrote" line of a dErev document the legacy engine wrote in place of
// the css engine (the facts hold a fallback reason), so that a reader of the run's end sees it:
// "Written by the legacy engine, {n} images left out: {reason} ({code})", the count of the
// images it warned of ("1 image", "no image" for none), the code P0003 after a refusal, else
// P0004. None for a document the css engine wrote, a Palm Doc text, or without a reason.
[[nodiscard]] std::optional<std::string> fallback_line(const ConversionFacts& facts,
                                                       const conv::out::ConvertedDocument& document,
                                                       const ConvertOptions& options);

// A refusal's text without its head "--engine css: " (as it stands without one).
[[nodiscard]] std::string_view without_css_head(std::string_view refusal);

// Whether a diagnostic of this code describes the css conversion rather than the pages (P0005,
// P0007, L0103, L0001 to L0004): it waits until the css document is kept.
[[nodiscard]] bool describes_conversion(std::string_view code);

// The page sink of a css conversion that counts the pages for the report line (seen; converted
// for Html and Text; skipped for Untyped, Skipped and SameFile; unopened for Unopened; an
// address Elsewhere is no page and counts nowhere) before it hands each call on to the inner
// sink unchanged. Borrows the inner sink.
class CountingSink final : public conv::PageSink {
public:
    explicit CountingSink(conv::PageSink& inner) : inner_(&inner) {}

    void page(const conv::ObservedPage& page) override;
    void image_unloaded(quorbel_format::ByteView address, std::int32_t code) override;
    void file_read(std::string_view path, files::FileId id, files::InputRole role) override {
        inner_->file_read(path, id, role);
    }
    [[nodiscard]] dom::TokenTape* page_tape() override { return inner_->page_tape(); }
    void page_read() override { inner_->page_read(); }

    [[nodiscard]] const PageCounts& counts() const { return counts_; }

private:
    conv::PageSink* inner_;
    PageCounts counts_;
};

using lint::session::HeldDiagnostics;
using lint::session::PageIdentities;

// Receives the diagnostics drained from a check session: those `describes_conversion` names
// are held (in a few bytes each, made whole again when they are replayed), any other goes at
// once to the event target as a Diagnostic event. Borrows both.
class HoldingSink {
public:
    HoldingSink(lint::held::Findings& held, const EventTarget& target) : held_(&held), target_(&target) {}

    // Takes one diagnostic.
    void receive(const lint::Diagnostic& diagnostic) const;
    // Takes one finding: a link finding is held as it is (it always describes the conversion).
    void receive(const lint::Finding& finding) const;

private:
    lint::held::Findings* held_;
    const EventTarget* target_;
};

// The legacy job: the walk's settings (depth 0), the conversion of the pages by the legacy
// engine, and the document written at `output` (the "Title:" and "Wrote …" lines on `out`).
// The engine shows its pages to `feed` through `lint::session::Once` over `identities`, so a
// page the css run of the document passed on is not passed again. `advice` is what the fix of
// a failure may offer: the pages given that the run converts, which it may not leave out all,
// whether the css engine refused the document before (it does not offer that engine again),
// and the other paths the walk met the pages' files by. The files it reads are added to
// `inputs` (and with a recorder the files its pages name), which the output is then checked
// against with `checks`. Answers the document, or the first error text.
[[nodiscard]] diag::RunResult<conv::out::ConvertedDocument> run_legacy_job(
    const std::vector<std::string>& pages, legacy::FailureAdvice advice, const ConvertOptions& options,
    const std::filesystem::path& output, conv::PageSink& feed, PageIdentities& identities, const EventTarget& target,
    std::ostream& out, files::InputFiles& inputs, diag::OutputChecks checks, conv::NamedFilesRecorder* named);

// Gives or drops what was held. Kept: every held diagnostic as a Diagnostic event, then every
// held code count as a CodeCount event, in order. Not kept: the diagnostics are dropped and
// only the code counts of codes `describes_conversion` does not name are sent. Either way
// the diagnostics and counts are released (the identities stay).
void replay_held(HeldDiagnostics& held, bool kept, const EventTarget& target);

// Removes the link-target diagnostics (L0001 to L0004) and their code counts from what is
// held; the rest keeps its order.
void drop_link_target_diagnostics(HeldDiagnostics& held);

}  // namespace quorbel::cli
