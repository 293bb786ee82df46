#include "diag/paths.hpp"

#include "crawl/nocase.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::diag {

std::string absolute_path_text(const std::filesystem::path& path, const std::string& current_folder) {
    return quorbel_format::utf8::lossy(crawl::normalise_path(path.native(), current_folder));
}

std::string absolute_path_text(const std::filesystem::path& path) {
    return quorbel_format::utf8::lossy(crawl::normalise_path(path.native()));
}

}  // namespace quorbel::diag
