#include "legacy.hpp"

namespace quorbel::legacy {

diag::RunResult<conv::out::ConvertedDocument> convert(conv::PageSink& /*feed*/,
                                                      const std::vector<std::string>& /*pages*/,
                                                      const PageNames& /*names*/,
                                                      const std::optional<std::string>& /*title*/,
                                                      const std::vector<cli::ExternalPair>& /*externals*/,
                                                      const crawl::FollowSettings& /*settings*/,
                                                      const cli::ConvertOptions& /*options*/,
                                                      const std::function<void(const lint::RunEvent&)>& /*target*/) {
    return tl::unexpected(diag::RunError{std::string(LEGACY_NOT_AVAILABLE)});
}

}  // namespace quorbel::legacy
