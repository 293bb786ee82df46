#include "ixl.hpp"

namespace quorbel::ixl {

diag::RunResult<void> convert_list(const std::filesystem::path& /*list*/, const cli::ConvertOptions& /*options*/,
                                   lint::emit::DiagnosticSink& /*sink*/) {
    return tl::unexpected(diag::RunError{std::string(LISTS_NOT_AVAILABLE)});
}

diag::RunResult<quorbel_format::Bytes> new_list(std::string_view /*title*/, const std::vector<std::string>& /*pages*/,
                                                std::string_view /*base_folder*/,
                                                const std::vector<std::string>& /*excludes*/,
                                                const std::vector<cli::ExternalPair>& /*externals*/) {
    return tl::unexpected(diag::RunError{std::string(LISTS_NOT_AVAILABLE)});
}

}  // namespace quorbel::ixl
