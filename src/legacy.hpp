#pragma once
// The legacy engine, the older converter that takes over the documents the css engine refuses
// and alone honours --format doc, --charset and --show-urls. Not built yet: a conversion by it
// ends with an error and writes nothing.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conv/sink.hpp"
#include "crawl/follow.hpp"
#include "diag/run_result.hpp"
#include "lint/run_event.hpp"
#include "request.hpp"

namespace quorbel::legacy {

// The error of a legacy conversion until the legacy engine is built.
inline constexpr std::string_view LEGACY_NOT_AVAILABLE = "the legacy engine is not available in this build yet";
// Whether the engine is built; until it is, a legacy run ends with LEGACY_NOT_AVAILABLE before
// it looks at anything else.
inline constexpr bool BUILT = false;

// The names the pages are to carry in the document, by page key (the list driver fills it).
using PageNames = std::map<std::string, std::string>;

// Converts the pages, in reading order, into one document, showing each page it reads to
// `feed`. For now always the error "the legacy engine is not available in this build yet".
[[nodiscard]] diag::RunResult<conv::out::ConvertedDocument> convert(
    conv::PageSink& feed, const std::vector<std::string>& pages, const PageNames& names,
    const std::optional<std::string>& title, const std::vector<cli::ExternalPair>& externals,
    const crawl::FollowSettings& settings, const cli::ConvertOptions& options,
    const std::function<void(const lint::RunEvent&)>& target);

}  // namespace quorbel::legacy
