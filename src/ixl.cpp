#include "ixl.hpp"

namespace quorbel::ixl {

diag::RunResult<void> convert_list(const std::filesystem::path& /*list*/, const cli::ConvertOptions& /*options*/,
                                   lint::emit::DiagnosticSink& /*sink*/) {
    return tl::unexpected(diag::RunError{std::string(LISTS_NOT_AVAILABLE)});
}

}  // namespace quorbel::ixl
