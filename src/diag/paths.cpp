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

namespace {

bool is_control_byte(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Whether the UTF-8 character at `at` is a C1 control (U+0080 to U+009F: C2 80 to C2 9F).
bool is_c1_at(std::string_view value, std::size_t at) {
    return static_cast<unsigned char>(value[at]) == 0xC2 && at + 1 < value.size() &&
           static_cast<unsigned char>(value[at + 1]) >= 0x80 && static_cast<unsigned char>(value[at + 1]) <= 0x9F;
}

// A byte as an octal escape of $'...' quoting.
void append_octal(std::string& out, unsigned char c) {
    out.push_back('\\');
    out.push_back(static_cast<char>('0' + (c >> 6)));
    out.push_back(static_cast<char>('0' + ((c >> 3) & 7)));
    out.push_back(static_cast<char>('0' + (c & 7)));
}

}  // namespace

std::string shell_value(std::string_view value) {
    bool controls = false;
    for (std::size_t at = 0; at < value.size() && !controls; ++at)
        controls = is_control_byte(static_cast<unsigned char>(value[at])) || is_c1_at(value, at);
    if (!controls && value.find_first_of("\"$`\\!") == std::string_view::npos) {
        std::string quoted = "\"";
        quoted.append(value).push_back('"');
        return quoted;
    }
    std::string quoted = "'";
    for (std::size_t at = 0; at < value.size(); ++at) {
        const char c = value[at];
        if (c == '\'') {
            quoted += "'\\''";
        } else if (is_control_byte(static_cast<unsigned char>(c)) || is_c1_at(value, at)) {
            // Written as an escape outside the single quotes, so that the line shown holds
            // no control character and the shell still reads the byte back.
            quoted += "'$'";
            append_octal(quoted, static_cast<unsigned char>(c));
            if (static_cast<unsigned char>(c) == 0xC2) append_octal(quoted, static_cast<unsigned char>(value[++at]));
            quoted += "''";
        } else {
            quoted.push_back(c);
        }
    }
    quoted.push_back('\'');
    return quoted;
}

}  // namespace quorbel::diag
