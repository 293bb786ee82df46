#pragma once
// The check session of a conversion: the state of the session of one document (`Session`: the
// diagnostics judged and not yet taken, the link book, the file probes, the ExternalDocuments
// part) with the builders of its own diagnostics, and the runner that converts a document while
// a session judges its pages, with what it hands back besides the job's result (the
// diagnostics held until the css document is kept, and the identities of the pages judged).
//
// Until the session thread is built, the runners stand in: `run` runs the job on the calling
// thread with a page sink that judges nothing (the document is the same; only the page
// diagnostics are missing), and `run_legacy` answers that the legacy engine is not available.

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
#include "lint/diagnostic.hpp"
#include "lint/links.hpp"
#include "lint/run_event.hpp"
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

// What the session of a document has looked at on disk, so that each file is looked at once.
struct Probes {
    std::unordered_map<std::string, std::uint8_t> target_states;  // path -> TARGET_*
    // path -> the kind sniffed from its first bytes, none when it could not be opened
    std::unordered_map<std::string, std::optional<conv::ImageKind>> image_kinds;
    std::unordered_map<std::string, std::uint8_t> image_states;  // resolved image URL -> IMAGE_*
    std::unordered_set<std::string> sheets;                       // resolved URLs of linked sheets handled
    // How many times the disk was asked: a target's metadata or an image's first bytes.
    std::uint64_t disk_looks = 0;
};

// The session of one document, on the thread that judges its pages. Every diagnostic it
// produces goes through `push`; the runner takes them with `take_ready`.
class Session {
public:
    // Appends a diagnostic to the ready list.
    void push(Diagnostic diagnostic);
    // The ready list, in push order; the session's list is left empty.
    [[nodiscard]] std::vector<Diagnostic> take_ready();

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
    std::vector<Diagnostic> ready_;
    links::Book book_;
    Probes probes_;
    css::externals::State externals_;  // only the specifications are used
    std::vector<std::uint64_t> spec_uses_;
    std::vector<ExternalLinkNote> external_links_;
};

// `diagnostic` as the one diagnostic of a page: its file the page path, without position.
[[nodiscard]] std::vector<Diagnostic> single_page_diagnostic(std::string page_path, Diagnostic diagnostic);

// The message of a fault: what() of an exception, the text of a thrown `const char*` or
// `std::string`, empty for anything else (or no fault).
[[nodiscard]] std::string fault_text(const std::exception_ptr& fault);

// The P0008 of a fault met while judging: message "the diagnostics of the page stopped on an
// internal error", the file given, no position, no field, no fix, and the fault's text as its
// cause (present, even when empty). Called inside a handler, it takes the fault being handled.
[[nodiscard]] Diagnostic internal_error(std::string file, const std::exception_ptr& fault = std::current_exception());

// The identities of the pages a session has judged in one document.
using PageIdentities = std::set<std::string>;

// What a session hands back with the css job's result.
struct HeldDiagnostics {
    std::vector<Diagnostic> diagnostics;                             // in arrival order
    std::vector<std::pair<std::string, std::uint64_t>> code_counts;  // (code, number), in order
    PageIdentities identities;
};

// The job's result and what the session held.
template <class Result>
struct SessionRun {
    Result result;
    HeldDiagnostics held;
};

using EventTarget = std::function<void(const RunEvent&)>;

// The error of a legacy conversion until the legacy engine is built.
inline constexpr std::string_view LEGACY_NOT_AVAILABLE = "the legacy engine is not available in this build yet";

// Runs a css job, given the page sink it converts into. For now on the calling thread with a
// sink that keeps nothing: nothing is judged or held, no identity is recorded.
template <class Job>
[[nodiscard]] auto run(bool /*quiet*/, bool /*json*/, const EventTarget& /*target*/, Job&& job)
    -> SessionRun<std::invoke_result_t<Job&, conv::PageSink&>> {
    conv::NullSink pages;
    return {job(pages), HeldDiagnostics{}};
}

// Runs a legacy job with the identities of the pages the css run judged. For now the job is
// not run: the answer is the error LEGACY_NOT_AVAILABLE.
template <class Job>
[[nodiscard]] auto run_legacy(bool /*quiet*/, bool /*json*/, const EventTarget& /*target*/,
                              PageIdentities& /*identities*/, Job&& /*job*/)
    -> std::invoke_result_t<Job&, conv::PageSink&> {
    return tl::unexpected(diag::RunError{std::string(LEGACY_NOT_AVAILABLE)});
}

}  // namespace quorbel::lint::session
