#include "diag/paths.hpp"

#include <string_view>

#include "diag.hpp"
#include "files/lookup.hpp"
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
    // A name that several files have in other letter cases tells none of them.
    if (const crawl::NocaseMatch match = crawl::match_path_nocase(std::filesystem::path(input));
        match.candidates.size() >= 2) {
        return file_error("input file not found as written: " + crawl::ambiguity_text(match.candidates),
                          std::filesystem::path(input), "command line",
                          "type the name in the letter case of the file meant, as the disk writes it");
    }
    const std::string fix = "check the path and its spelling (a relative path starts from the current folder, " +
                            quorbel_format::utf8::lossy(crawl::current_folder()) + ")";
    return file_error("input file not found", std::filesystem::path(input), "command line", fix);
}

namespace {

// How many bytes at `at` form one character shown as it is in a terminal, or 0 when the byte
// there must be escaped: a control character (C0, DEL, the C1 characters U+0080 to U+009F)
// or a byte of no valid UTF-8 sequence, which a terminal shows as something else (U+FFFD, or
// nothing) so that a command copied from the screen would name another file.
std::size_t shown_length(std::string_view value, std::size_t at) {
    const auto b = static_cast<unsigned char>(value[at]);
    if (b < 0x80) return b < 0x20 || b == 0x7F ? 0 : 1;
    const quorbel_format::utf8::Decoded step = quorbel_format::utf8::decode_one(value, at);
    if (!step.valid || step.value <= 0x9F) return 0;
    return step.length;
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
    bool escapes = false;
    for (std::size_t at = 0; at < value.size() && !escapes;) {
        const std::size_t length = shown_length(value, at);
        escapes = length == 0;
        at += length;
    }
    if (!escapes && value.find_first_of("\"$`\\!") == std::string_view::npos) {
        std::string quoted = "\"";
        quoted.append(value).push_back('"');
        return quoted;
    }
    std::string quoted = "'";
    for (std::size_t at = 0; at < value.size();) {
        const std::size_t length = shown_length(value, at);
        if (length == 0) {
            // Each byte of a control character or of invalid UTF-8 is written as an escape
            // outside the single quotes: the line shown holds no control and no byte a
            // terminal would show as another character, and the shell reads the byte back.
            quoted += "'$'";
            const std::size_t end = value[at] == '\xC2' && at + 1 < value.size() &&
                                            quorbel_format::utf8::is_continuation(value[at + 1])
                                        ? at + 2
                                        : at + 1;
            for (; at < end; ++at) append_octal(quoted, static_cast<unsigned char>(value[at]));
            quoted += "''";
        } else if (value[at] == '\'') {
            quoted += "'\\''";
            ++at;
        } else {
            quoted.append(value.substr(at, length));
            at += length;
        }
    }
    quoted.push_back('\'');
    return quoted;
}

}  // namespace quorbel::diag
