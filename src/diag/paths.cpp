#include "diag/paths.hpp"

#include <string_view>

#include "crawl/nocase.hpp"
#include "diag.hpp"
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

std::string input_not_found(std::string_view input) {
    if (crawl::names_folder(input)) {
        return file_error("input file not found", std::filesystem::path(input), "command line",
                          "the path names a folder (it ends in /, . or ..): give the path of a page, without "
                          "the final /");
    }
    const std::string fix = "check the path and its spelling (a relative path starts from the current folder, " +
                            quorbel_format::utf8::lossy(crawl::current_folder()) + ")";
    return file_error("input file not found", std::filesystem::path(input), "command line", fix);
}

std::string shell_value(std::string_view value) {
    if (value.find_first_of("\"$`\\!\n\r") == std::string_view::npos) {
        std::string quoted = "\"";
        quoted.append(value).push_back('"');
        return quoted;
    }
    std::string quoted = "'";
    for (const char c : value) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted.push_back(c);
    }
    quoted.push_back('\'');
    return quoted;
}

}  // namespace quorbel::diag
