/*
 * Turns a ReadError into one line of English for the user. to_text picks the wording by kind and
 * adds the fields that kind uses. The type and creator bytes come straight from the file, so they
 * pass through escaped, which keeps control and invisible characters from disturbing the message.
 */
#include "quorbel_format/read/error.hpp"

#include <string_view>

#include "quorbel_format/mbcs.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel_format {

namespace {

// Characters shown by their code point: controls, line and paragraph separators, the
// invisible format characters and the non-characters.
[[nodiscard]] bool printable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    if (c == 0x00AD || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
        (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF) {
        return false;
    }
    // The mask finds the last two code points of every plane: 0x1FFFF & 0xFFFE is 0xFFFE, just as
    // for 0xFFFF.
    if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE) return false;
    return true;
}

// The bytes as UTF-8 (each invalid sequence one U+FFFD) with backslash escapes.
[[nodiscard]] std::string escaped(std::string_view bytes) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (std::size_t at = 0; at < bytes.size();) {
        const utf8::Decoded d = utf8::decode_one(bytes, at);
        // The loop ends only because each decoding step covers at least one byte, invalid input
        // included.
        at += d.length;
        const char32_t c = d.value;
        switch (c) {
            // The continue moves on to the next character, so the printable test below sees only
            // characters without a short escape.
            case U'\\': out += "\\\\"; continue;
            case U'\'': out += "\\'"; continue;
            case U'"': out += "\\\""; continue;
            case U'\t': out += "\\t"; continue;
            case U'\r': out += "\\r"; continue;
            case U'\n': out += "\\n"; continue;
            case U'\0': out += "\\0"; continue;
            default: break;
        }
        if (printable(c)) {
            mbcs::append_utf8(out, c);
            continue;
        }
        std::string digits;
        for (char32_t v = c; v != 0 || digits.empty(); v >>= 4) digits.insert(digits.begin(), HEX[v & 0xF]);
        out += "\\u{" + digits + "}";
    }
    return out;
}

}  // namespace

std::string to_text(const ReadError& error) {
    using Kind = ReadError::Kind;
    switch (error.kind) {
        case Kind::Truncated: return "truncated file: " + std::string(error.detail);
        case Kind::Damaged: return "damaged file: " + std::string(error.detail);
        case Kind::Unsupported: return "unsupported document format: " + std::string(error.detail);
        case Kind::NotDerev: {
            const std::string_view bytes(reinterpret_cast<const char*>(error.type_creator.data()),
                                         error.type_creator.size());
            return "not an dErev document (type/creator " + escaped(bytes) + ")";
        }
        case Kind::PageTooLarge:
            return "page too large: " + std::to_string(error.text_length) + " bytes of text, at most " +
                   std::to_string(error.limit >> 20) + " MiB per page";
    }
    // A kind that matches no case gives an empty string.
    return {};
}

}  // namespace quorbel_format
