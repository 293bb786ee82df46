#pragma once
// Lists of documents (.ixl): converting each document of a list. Not built yet: a run of a
// list ends with an error and writes nothing.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "diag/run_result.hpp"
#include "quorbel_format/bytes.hpp"
#include "request.hpp"

namespace quorbel::lint::emit {
class DiagnosticSink;
}

namespace quorbel::ixl {

// The error of every list run until lists are built.
inline constexpr std::string_view LISTS_NOT_AVAILABLE = "lists (.ixl) are not available in this build yet";

// Runs a one-input list run of convert or crawl to its end. For now always the error
// LISTS_NOT_AVAILABLE.
[[nodiscard]] diag::RunResult<void> convert_list(const std::filesystem::path& list, const cli::ConvertOptions& options,
                                                 lint::emit::DiagnosticSink& sink);

}  // namespace quorbel::ixl
