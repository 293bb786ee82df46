#include "conv/out/urls.hpp"

#include "conv/link/url.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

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

ConvResult<bool> is_offsite(const css::builder::DocumentBuilder& builder, std::uint32_t page, std::string_view url) {
    if (page == css::builder::NONE) return false;
    if (page >= builder.target_names.size()) return true;
    const qf::Bytes& name = builder.target_names[page];
    if (name.size() >= link::URL_CAPACITY) {
        return qf::refuse("FUN_1001be00", "a name of 0x800 bytes or more: the copy of the store slot +0x10 is not read");
    }
    const std::string_view page_url(reinterpret_cast<const char*>(name.data()), name.size());
    const auto a = link::crack(page_url);
    const auto b = link::crack(url);
    if (!a || !b) return true;
    const std::string_view scheme_a = page_url.substr(0, a->scheme_len);
    const std::string_view scheme_b = url.substr(0, b->scheme_len);
    const std::string_view host_a = page_url.substr(a->host_start, a->host_len);
    const std::string_view host_b = url.substr(b->host_start, b->host_len);
    return scheme_a != scheme_b || !text::equal_ascii_folded(host_a, host_b);
}

}  // namespace quorbel::conv::out
