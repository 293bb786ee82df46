#include "diag/paths.hpp"

#include <string_view>

#include "crawl/nocase.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::diag {

std::string absolute_path_text(const std::filesystem::path& path, const std::string& current_folder) {
    return quorbel_format::utf8::lossy(crawl::normalise_path(path.native(), current_folder));
}

std::string absolute_path_text(const std::filesystem::path& path) {
    return quorbel_format::utf8::lossy(crawl::normalise_path(path.native()));
}

std::string file_stem_text(const std::filesystem::path& path) {
    const std::string name = path.filename().native();
    if (name == "." || name == "..") return {};
    const std::size_t dot = name.rfind('.');
    const std::string_view stem =
        dot == std::string::npos || dot == 0 ? std::string_view(name) : std::string_view(name).substr(0, dot);
    return quorbel_format::utf8::lossy(stem);
}

}  // namespace quorbel::diag
