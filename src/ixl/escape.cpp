/*
 * Escapes text for markup in two layers: a byte-wise replacement of four ASCII characters, and on
 * top of it a pass by whole characters that makes any value fit for an XML list.
 */
#include "ixl/escape.hpp"

#include "quorbel_format/utf8.hpp"

namespace quorbel::ixl {

namespace utf8 = quorbel_format::utf8;

std::string escape_xml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out.push_back(c); break;
        }
    }
    return out;
}

std::string list_text_value(std::string_view value) {
    // The carriage return is handled after this escaping, or the '&' of its reference would be
    // escaped again: '&' then CR gives "&amp;&#xD;". `lossy` comes first so that the loop decodes
    // valid UTF-8.
    const std::string escaped = escape_xml(utf8::lossy(value));
    std::string out;
    out.reserve(escaped.size());
    for (std::size_t at = 0; at < escaped.size();) {
        const auto byte = static_cast<unsigned char>(escaped[at]);
        if (byte < 0x80) {
            if (byte == '\r')
                out += "&#xD;";
            else if (is_xml_char(byte))
                out.push_back(escaped[at]);
            else
                out += utf8::REPLACEMENT_TEXT;
            ++at;
            continue;
        }
        const utf8::Decoded d = utf8::decode_one(escaped, at);
        if (is_xml_char(d.value))
            out.append(escaped, at, d.length);
        else
            out += utf8::REPLACEMENT_TEXT;
        at += d.length;
    }
    return out;
}

}  // namespace quorbel::ixl
