#pragma once
// The walk of a site from its start pages, for --follow under the legacy engine and for the
// crawl command: its settings, the pages it reaches, and the check of their links. Not built
// yet: asking for the walk ends the run with an error.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/run_result.hpp"
#include "lint/run_event.hpp"
#include "request.hpp"

namespace quorbel::crawl {

// The error of every walk until the walk is built.
inline constexpr std::string_view FOLLOW_NOT_AVAILABLE =
    "crawl and link following for the legacy engine are not available in this build yet";

// What a walk follows: the deepest link level (a start page is level 0).
struct FollowSettings {
    std::uint32_t depth = 0;
};

// What a walk found: the pages in reading order and the number of text pages it met.
struct FollowResult {
    std::vector<std::string> pages;
    std::uint64_t text_pages = 0;
};

using EventTarget = std::function<void(const lint::RunEvent&)>;

// The settings of a walk, or the error of the first Exclude pattern that does not compile.
// For now always the error FOLLOW_NOT_AVAILABLE.
[[nodiscard]] diag::RunResult<FollowSettings> follow_settings(std::uint32_t depth,
                                                              const std::vector<std::string>& excludes,
                                                              const std::vector<cli::ExternalPair>& externals);

// Walks the local HTML pages from the start pages, breadth first. Reached only with settings,
// which cannot be made yet: answers the start pages.
[[nodiscard]] FollowResult follow_links(const std::vector<std::string>& start, const FollowSettings& settings,
                                        bool silent, const EventTarget& target);

// Checks the links of the pages a crawl found. Reached only with settings: does nothing yet.
void check_crawl_links(const std::vector<std::string>& pages, const FollowSettings& settings, bool json,
                       const EventTarget& target);

}  // namespace quorbel::crawl
