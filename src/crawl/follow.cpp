#include "crawl/follow.hpp"

namespace quorbel::crawl {

diag::RunResult<FollowSettings> follow_settings(std::uint32_t /*depth*/, const std::vector<std::string>& /*excludes*/,
                                                const std::vector<cli::ExternalPair>& /*externals*/) {
    return tl::unexpected(diag::RunError{std::string(FOLLOW_NOT_AVAILABLE)});
}

FollowResult follow_links(const std::vector<std::string>& start, const FollowSettings& /*settings*/, bool /*silent*/,
                          const EventTarget& /*target*/) {
    return FollowResult{start, 0};
}

void check_crawl_links(const std::vector<std::string>& /*pages*/, const FollowSettings& /*settings*/, bool /*json*/,
                       const EventTarget& /*target*/) {}

}  // namespace quorbel::crawl
