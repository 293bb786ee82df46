#pragma once
// The check session of a conversion: the runner that converts a document while a session
// judges its pages, and what it hands back besides the job's result (the diagnostics held until
// the css document is kept, and the identities of the pages judged).
//
// Until the session is built, the runners stand in: `run` runs the job on the calling thread
// with a page sink that judges nothing (the document is the same; only the page diagnostics
// are missing), and `run_legacy` answers that the legacy engine is not available.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "conv/sink.hpp"
#include "diag/run_result.hpp"
#include "lint/diagnostic.hpp"
#include "lint/run_event.hpp"

namespace quorbel::lint::session {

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
