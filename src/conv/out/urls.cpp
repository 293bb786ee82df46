#include "conv/out/urls.hpp"

#include "conv/link/url.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::conv::out {

namespace qf = quorbel_format;

ConvResult<std::string> source_url(std::string_view path) {
    if (!qf::utf8::is_valid(path)) {
        return qf::refuse("FUN_10037bd0", "a source path that is not UTF-8: the bytes the host gives are not established");
    }
    std::string_view prefix = "file:///";
    if (path.size() >= 3 && path.starts_with("\\\\")) {
        prefix = "file://";
        path.remove_prefix(2);
    }
    auto escaped = [](char c) { return c != '/' && c != '\\' && link::URL_ESCAPES[static_cast<unsigned char>(c)]; };
    std::size_t length = prefix.size();
    for (const char c : path) length += escaped(c) ? 3 : 1;
    if (length > link::URL_CAPACITY) return qf::fail_code(link::E_URL_TOO_LONG);

    std::string out;
    out.reserve(length);
    out.append(prefix);
    for (const char c : path) {
        if (c == '\\' || c == '/') {
            out.push_back('/');
        } else if (escaped(c)) {
            link::append_escape(out, static_cast<unsigned char>(c), link::HexCase::Upper);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace quorbel::conv::out
