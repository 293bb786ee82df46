#pragma once
// The check session of a conversion: the state of the session of one document (`Session`: the
// diagnostics judged and not yet taken, the link book, the file probes, the ExternalDocuments
// part) with the judging of one page and the builders of its own diagnostics; the body of the
// session thread (`serve`); and the runners that convert a document while a session judges its
// pages on that thread (`run` around the css job, `run_legacy` around the legacy job), with what
// they hand back besides the job's result (the identities of the pages judged, and what the
// session answers at its end). `Once` passes each HTML or text page of a document to the
// session once, whichever engine shows it.

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "conv/image_kind.hpp"
#include "conv/sink.hpp"
#include "css/externals.hpp"
#include "diag/run_result.hpp"
#include "dom/tree.hpp"
#include "files/lookup.hpp"
#include "lint/checkers.hpp"
#include "lint/css_checker.hpp"
#include "lint/diagnostic.hpp"
#include "lint/fault.hpp"
#include "lint/finding.hpp"
#include "lint/held.hpp"
#include "lint/links.hpp"
#include "lint/runner.hpp"
#include "quorbel_format/bytes.hpp"
#include "request.hpp"

namespace quorbel::lint::session {

// A link of a page that an ExternalDocuments specification captured, for the checks of links
// into other documents.
struct ExternalLinkNote {
    std::string page_path;
    std::string excerpt;
    std::string link_text;
    std::string target_page;    // the rewritten link up to its last '#'
    std::string target_anchor;  // after that '#'; empty without one
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    std::uint32_t spec = 0;  // the specification that captured it
    friend bool operator==(const ExternalLinkNote&, const ExternalLinkNote&) = default;
};

// What the session of a document hands back at its end.
struct SessionResult {
    std::vector<ExternalLinkNote> external_links;  // in page order
    std::vector<std::uint64_t> spec_uses;          // links captured, per specification in order
    // Diagnostics hidden by a cap, per code in order. Always empty: the caps of the pages report
    // through count lines, which the emitter counts by their `hidden` field, so a hidden
    // diagnostic is never counted twice.
    std::vector<std::pair<std::string, std::uint64_t>> hidden_counts;
    friend bool operator==(const SessionResult&, const SessionResult&) = default;
};

// The states of a target path.
inline constexpr std::uint8_t TARGET_FILE = 0;
inline constexpr std::uint8_t TARGET_FOLDER = 1;
inline constexpr std::uint8_t TARGET_NOTHING = 2;

// The states of an image URL.
inline constexpr std::uint8_t IMAGE_TO_JUDGE = 0;
inline constexpr std::uint8_t IMAGE_SILENT = 1;

// An image file that a symbolic link leads out of the site: the link (the file found) and where
// it leads.
struct ImageOut {
    std::string link;
    std::string real_path;
};

// What stands at the path of a page or a link's target, looked at once: TARGET_*, and the key of
// the page there (`links::page_key`).
struct TargetLook {
    std::uint8_t state = TARGET_NOTHING;
    std::string page_key;
};

// What the session of a document has looked at on disk, so that each file is looked at once.
struct Probes {
    std::unordered_map<std::string, TargetLook> targets;  // path -> what stands there
    // path -> the kind sniffed from its first bytes, none when it could not be opened
    std::unordered_map<std::string, std::optional<conv::ImageKind>> image_kinds;
    std::unordered_map<std::string, std::uint8_t> image_states;  // resolved image URL -> IMAGE_*
    std::unordered_set<std::string> sheets;                       // resolved URLs of linked sheets handled
    // The folders of the document's start pages, and the image files found in them that a
    // symbolic link leads out of them (`crawl::led_out_of_site`), by path.
    std::vector<crawl::SiteFolder> site;
    std::unordered_map<std::string, ImageOut> images_out;
    std::unordered_map<std::string, std::string> shown_paths;  // target path -> as the disk writes it
    // How many times the disk was asked: the metadata at a page's or a target's path, or an
    // image's first bytes.
    std::uint64_t disk_looks = 0;
};

// What a session judges: every check, or the markup, encoding and CSS checks alone (the codes
// H and C), which is all the runner of a legacy job shows of a session (with P0008): the links,
// anchors and images of the pages and their book, the vErazO notes (X) and the notes of pages
// not converted are not worked out only to be dropped.
enum class Judging : std::uint8_t { Everything, MarkupAndStyles };

// The session of one document, on the thread that judges its pages. Every diagnostic it
// produces goes through `push`; the runner takes them with `take_ready`.
class Session {
public:
    // What the read of an HTML page recorded, and the vErazO notes made from it (none when only
    // the markup and styles are judged).
    struct PageRecords {
        const HtmlChecker& html;
        const EncodingChecker& encoding;
        const StyleRecorder& style;
        const LinkChecker& links;
        const VerazoNotes& notes;
        std::span<const Diagnostic> verazo_notes;
    };
    // The checks a page's judgement runs where the style texts and linked sheets are judged:
    // given the page path and what its read recorded, they append to the page's list and to the
    // list of its linked sheets. None by default; tests put here what a check would find, or a
    // fault, or look at the records.
    using PageChecks = std::function<void(const std::string& page_path, const PageRecords& read,
                                          std::vector<Diagnostic>& page_list, std::vector<Diagnostic>& sheet_list)>;

    // Judges one page the page loop showed, in page order: the page enters the book's page table
    // (a URL seen before keeps its first index and outcome); Unopened gives P0007, Untyped P0005
    // for a linked page (depth other than 0), Skipped nothing, Text its byte checks
    // (`check_text_page`); an HTML page is read once
    // with the page checkers observing, then the checks run on what they recorded and its links
    // go into the book. The page's diagnostics are pushed sorted by line and column (equal
    // positions in the order of the checks), those without a position after them, then those
    // of its linked sheets. Internal-error reports are silenced meanwhile; a fault drops the
    // page's diagnostics and pushes one P0008 for the page instead (book entries stay).
    void judge_page(const conv::ObservedPage& page);
    void set_page_checks(PageChecks checks) { page_checks_ = std::move(checks); }
    // With MarkupAndStyles, a page other than HTML or text says nothing, an HTML page only what
    // its markup, encoding and CSS checks find, and a text page what its byte checks find.
    void set_judging(Judging judging) { judging_ = judging; }

    // Appends a finding to the ready list.
    void push(Finding finding);
    // The ready list, in push order, each finding made whole; the session's list is left empty.
    [[nodiscard]] std::vector<Diagnostic> take_ready();
    // The ready list as it was pushed; the session's list is left empty.
    [[nodiscard]] std::vector<Finding> take_findings();
    // The same into `into`, which must be empty: the two lists trade places, so that each keeps
    // its room for the findings that come next.
    void take_findings(std::vector<Finding>& into);

    // An image its loader refused, with the loader's result code: pushes one L0103.
    void image_unloaded(quorbel_format::ByteView url, std::int32_t code);

    // Replaces the ExternalDocuments part: a copy of each specification, in order, a use
    // counter of 0 for each, and no external-link note. No specification leaves the part empty.
    void set_externals(std::span<const ListSpecification> specifications);
    // The specifications, as the link resolution matches them.
    [[nodiscard]] std::span<css::externals::ExternalSpec> external_specs() { return externals_.specs; }
    // Notes a link captured by a specification, counting one use of it.
    void note_external_link(ExternalLinkNote note);

    [[nodiscard]] links::Book& book() { return book_; }
    [[nodiscard]] Probes& probes() { return probes_; }

    // Ends the session: its external-link notes and use counters. The runner judges the link
    // book and takes the ready list before; a book that still holds noted links is judged here
    // (into the ready list, which ends with the session).
    [[nodiscard]] SessionResult end() &&;

private:
    // The judgement of a page without its guard: the page's diagnostics, in their order.
    [[nodiscard]] Finding::Lists judge_unguarded(const conv::ObservedPage& page);

    std::vector<Finding> ready_;
    // What the read of a page works in, kept from page to page so that a page costs no memory
    // of its own (but for an unusually large one): the page tree and the room of the tokens and
    // of their attributes, and the decoded text of a wide page.
    dom::Builder tree_;
    std::u16string text_;
    std::vector<HtmlToken> token_room_;
    std::vector<TokenAttribute> attribute_room_;
    static constexpr std::size_t KEPT_TOKENS = std::size_t{1} << 18;
    links::Book book_;
    Probes probes_;
    JudgedCss judged_css_;
    css::externals::State externals_;  // only the specifications are used
    std::vector<std::uint64_t> spec_uses_;
    std::vector<ExternalLinkNote> external_links_;
    PageChecks page_checks_;
    Judging judging_ = Judging::Everything;
};

// `diagnostic` as the one diagnostic of a page: its file the page path, without position.
[[nodiscard]] std::vector<Diagnostic> single_page_diagnostic(std::string page_path, Diagnostic diagnostic);

// The body of the session thread: a Session (given `specifications` when there are any, the
// site of the document's start pages, `checks`, what it judges, and where the pages come from,
// whose options L0004 names) judges each input of the page channel as it comes, its ready
// diagnostics sent back after each one (each input one span of the lint phase); once the channel
// is closed and empty, the link book is judged and the rest sent in one more span. A send that
// fails drops the diagnostic. Answers what the session answers at its end.
[[nodiscard]] SessionResult serve(PageChannel& pages, DiagnosticChannel& diagnostics,
                                  std::span<const ListSpecification> specifications = {},
                                  std::vector<crawl::SiteFolder> site = {}, Session::PageChecks checks = {},
                                  Judging judging = Judging::Everything,
                                  links::PagesOf pages_of = links::PagesOf::CommandLine);

// The identities of the pages a session has judged in one document.
using PageIdentities = std::set<std::string>;

// The identity of a page, from its URL, by which a page is judged once per document whichever
// engine shows it and however its path is written. A file URL whose path is UTF-8: the path
// with '/' separators, made absolute after `current_folder` (a leading "." dropped; exactly two
// leading slashes keep "//" and the first component), "." components dropped; when a regular
// file is there, as written or found without regard to letter case, the byte FF and that file's
// path (normalised), so that two files whose names differ only in case are two pages; else that
// path with ".." components kept as they stand, a trailing '/' kept, lower-cased. Otherwise (or
// without a current folder for a relative path): the URL as text, '\' as '/', lower-cased.
[[nodiscard]] std::string page_identity(quorbel_format::ByteView url, std::string_view current_folder);
// The same, after the process's current folder.
[[nodiscard]] std::string page_identity(quorbel_format::ByteView url);

// A page sink that passes each HTML or text page once per document: such a page whose identity
// is in the set is not passed on; otherwise its identity is added and the page passed on. Other
// pages and unloaded images are always passed on. Borrows the inner sink and the set.
class Once final : public conv::PageSink {
public:
    Once(conv::PageSink& inner, PageIdentities& identities) : inner_(&inner), identities_(&identities) {}

    void page(const conv::ObservedPage& page) override;
    void image_unloaded(quorbel_format::ByteView address, std::int32_t code) override;
    // The inner sink's, for a page passed on.
    [[nodiscard]] dom::TokenTape* page_tape() override { return passed_ ? inner_->page_tape() : nullptr; }
    void page_read() override {
        if (passed_) inner_->page_read();
    }

private:
    conv::PageSink* inner_;
    PageIdentities* identities_;
    bool passed_ = false;  // the last call passed a page on
};

// What a session hands back with the css job's result, besides what its handler was given.
struct HeldDiagnostics {
    held::Findings diagnostics;                                      // in arrival order
    std::vector<std::pair<std::string, std::uint64_t>> code_counts;  // (code, number), in order
    PageIdentities identities;
};

// The job's result, what the session held, and what it answered at its end.
template <class Result>
struct SessionRun {
    Result result;
    HeldDiagnostics held;
    SessionResult session;
};

// The error of a job's result type that says the session thread could not be started.
template <class Error>
[[nodiscard]] Error spawn_error() {
    Error error{};
    error.text = std::string(SPAWN_FAILED);
    if constexpr (requires { error.final; }) error.final = true;
    return error;
}

// `run` with the body of the session thread as a parameter (`serve(PageChannel&,
// DiagnosticChannel&) -> SessionResult`).
template <class Serve, class Job>
[[nodiscard]] auto run_with(Serve serve, bool quiet, bool json, const DiagnosticHandler& handler, Job&& job)
    -> SessionRun<std::invoke_result_t<Job&, conv::PageSink&>> {
    using Result = std::invoke_result_t<Job&, conv::PageSink&>;
    PageIdentities identities;
    if (quiet && !json) {
        conv::NullSink nothing;
        Once once(nothing, identities);
        Result result = job(static_cast<conv::PageSink&>(once));
        return {std::move(result), HeldDiagnostics{{}, {}, std::move(identities)}, SessionResult{}};
    }
    auto ran = run_session(std::move(serve), handler, [&](conv::PageSink& sink) {
        Once once(sink, identities);
        return job(static_cast<conv::PageSink&>(once));
    });
    if (!ran) {
        return {Result(tl::unexpect, spawn_error<typename Result::error_type>()),
                HeldDiagnostics{{}, {}, std::move(identities)}, SessionResult{}};
    }
    return {std::move(ran->result), HeldDiagnostics{{}, {}, std::move(identities)}, std::move(ran->session)};
}

// Runs a css job (given the page sink it converts into) while a session judges its pages, each
// page passed once through `Once`. The session's diagnostics go to `handler` on this thread, in
// page order, as they are judged, and the rest after the job. Without a session (`quiet` and
// not `json`) no thread starts: the job runs over `Once` and a sink that keeps nothing. Answers
// the job's result, the identities of the pages passed on, and the session's answer (empty
// without a session or when its thread failed); the held diagnostics are the handler's to keep.
// A thread that cannot start makes the job's error "failed to spawn thread", the job not run.
// The session's site is that of `start_pages` (`crawl::site_of`).
template <class Job>
[[nodiscard]] auto run(bool quiet, bool json, const DiagnosticHandler& handler,
                       const std::vector<std::string>& start_pages, Job&& job)
    -> SessionRun<std::invoke_result_t<Job&, conv::PageSink&>> {
    return run_with(
        [&start_pages](PageChannel& pages, DiagnosticChannel& diagnostics) {
            return serve(pages, diagnostics, {}, crawl::site_of(start_pages));
        },
        quiet, json, handler, std::forward<Job>(job));
}

// `run_legacy` with the body of the session thread as a parameter.
template <class Serve, class Job>
[[nodiscard]] auto run_legacy_with(Serve serve, bool quiet, bool json, const DiagnosticHandler& handler,
                                   PageIdentities& identities, Job&& job)
    -> std::invoke_result_t<Job&, conv::PageSink&, PageIdentities&> {
    using Result = std::invoke_result_t<Job&, conv::PageSink&, PageIdentities&>;
    if (quiet && !json) {
        conv::NullSink nothing;
        return job(static_cast<conv::PageSink&>(nothing), identities);
    }
    auto ran = run_session(std::move(serve), handler,
                           [&](conv::PageSink& sink) { return job(sink, identities); });
    if (!ran) return Result(tl::unexpect, spawn_error<typename Result::error_type>());
    return std::move(ran->result);
}

// Runs a legacy job (given the page sink and the identities of the pages the css run of the
// same document passed on; the job passes its pages through `Once` itself) while a session
// judges its pages, as `run` does; the session's answer is dropped. The handler is the one that
// keeps what the legacy engine's run shows of the session, whose markup, encoding and CSS
// checks alone run (Judging::MarkupAndStyles).
// The session's site is that of `start_pages` (`crawl::site_of`).
template <class Job>
[[nodiscard]] auto run_legacy(bool quiet, bool json, const DiagnosticHandler& handler, PageIdentities& identities,
                              const std::vector<std::string>& start_pages, Job&& job)
    -> std::invoke_result_t<Job&, conv::PageSink&, PageIdentities&> {
    return run_legacy_with(
        [&start_pages](PageChannel& pages, DiagnosticChannel& diagnostics) {
            return serve(pages, diagnostics, {}, crawl::site_of(start_pages), {}, Judging::MarkupAndStyles);
        },
        quiet, json, handler, identities, std::forward<Job>(job));
}

}  // namespace quorbel::lint::session
