/*
 * Builds the XML text of a list and words the reasons why a path would not come back unchanged
 * from one. Source paths go through path_lines and append_ascii_path, which put out only ASCII,
 * while the other values go through append_element. unlisted_reason joins invalid_utf8_reason and
 * unheld_reason with checks of its own. The writers do not run these checks, so a caller that
 * needs the same path back has to ask first.
 */
#include "ixl/write.hpp"

#include <algorithm>
#include <cstddef>

#include "ixl/escape.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::ixl {

namespace {

namespace utf8 = quorbel_format::utf8;

// "&#x{code point in upper-case hex, no leading zeros};".
void append_reference(std::string& out, char32_t code_point) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    char hex[8];
    std::size_t n = 0;
    // Digits come out lowest first and are then written in reverse: U+00E9 stores '9', 'E' and
    // gives "&#xE9;". Eight places hold any 32-bit value, and do-while gives zero its one digit.
    do {
        hex[n++] = DIGITS[code_point & 0xF];
        code_point >>= 4;
    } while (code_point != 0);
    out += "&#x";
    while (n > 0) out.push_back(hex[--n]);
    out.push_back(';');
}

// A path as ASCII: read as UTF-8 (U+FFFD for what is not), escaped, then each character above
// U+007F and each of TAB, LF and CR as its reference; what XML cannot hold as U+FFFD.
void append_ascii_path(std::string& out, std::string_view path) {
    const bool plain = std::none_of(path.begin(), path.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 0x80 || b < 0x20 || c == '&' || c == '<' || c == '>' || c == '"';
    });
    if (plain) {
        out += path;
        return;
    }
    // Escaping has to come before the references are added, or the '&' that opens each reference
    // would be escaped as well.
    const std::string escaped = escape_xml(utf8::lossy(path));
    std::size_t at = 0;
    while (at < escaped.size()) {
        const char c = escaped[at];
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes below 0x20 leave this branch along with non-ASCII ones: an XML parser
        // turns a literal CR into LF, while a reference keeps it. The byte 0x01 becomes
        // "&#xFFFD;".
        if (byte >= 0x20 && byte < 0x80) {
            out.push_back(c);
            ++at;
            continue;
        }
        const utf8::Decoded decoded = utf8::decode_one(escaped, at);
        append_reference(out, is_xml_char(decoded.value) ? decoded.value : utf8::REPLACEMENT);
        at += decoded.length;
    }
}

std::string hex_byte(unsigned char b) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string out = "0x";
    out.push_back(DIGITS[b >> 4]);
    out.push_back(DIGITS[b & 0xF]);
    return out;
}

std::string code_point_name(char32_t c) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string digits;
    do {
        digits.insert(digits.begin(), DIGITS[c & 0xF]);
        c >>= 4;
    } while (c != 0);
    // Short values are padded to four digits, so TAB reads "U+0009", while U+1F600 keeps its five.
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    return "U+" + digits;
}

void append_element(std::string& out, std::string_view indent, std::string_view name, std::string_view value) {
    out += indent;
    out += '<';
    out += name;
    out += '>';
    out += list_text_value(value);
    out += "</";
    out += name;
    out += ">\n";
}

}  // namespace

std::optional<std::string> unheld_reason(std::string_view path) {
    for (std::size_t at = 0; at < path.size();) {
        const utf8::Decoded d = utf8::decode_one(path, at);
        // Bytes that are not valid UTF-8 are stepped over here; invalid_utf8_reason reports those.
        if (d.valid && !is_xml_char(d.value))
            return "its name holds " + code_point_name(d.value) + ", which XML 1.0 cannot hold";
        at += d.length;
    }
    // An empty path has no first or last character, and size() - 1 below would wrap round.
    if (path.empty()) return std::nullopt;
    const utf8::Decoded first = utf8::decode_one(path, 0);
    if (first.valid && text::is_white_space(first.value))
        return "its path begins with " + code_point_name(first.value) + ", which the list reader trims";
    // Steps back from the last byte to the lead byte of the last character. For 'a' followed by E3
    // 80 80, last_at goes from 3 to 1, and 1 + 3 equals the size of 4; the sum is tested so that
    // stray trailing bytes are not taken for part of a character.
    std::size_t last_at = path.size() - 1;
    while (last_at > 0 && utf8::is_continuation(path[last_at])) --last_at;
    const utf8::Decoded last = utf8::decode_one(path, last_at);
    if (last.valid && last_at + last.length == path.size() && text::is_white_space(last.value))
        return "its path ends with " + code_point_name(last.value) + ", which the list reader trims";
    return std::nullopt;
}

std::optional<std::string> invalid_utf8_reason(std::string_view path) {
    for (std::size_t at = 0; at < path.size();) {
        const utf8::Decoded d = utf8::decode_one(path, at);
        if (!d.valid)
            return "its name is not valid UTF-8 (the byte " + hex_byte(static_cast<unsigned char>(path[at])) + ")";
        at += d.length;
    }
    return std::nullopt;
}

std::optional<std::string> unlisted_reason(std::string_view path) {
    // Bad encoding is reported first, so the later checks see only well-formed text.
    if (auto reason = invalid_utf8_reason(path)) return reason;
    if (auto reason = unheld_reason(path)) return reason;
    // A path from the root skips the backslash and drive checks; the empty test also makes path[0]
    // below valid to read.
    if (path.empty() || path.front() == '/') return std::nullopt;
    if (path.find('\\') != std::string_view::npos)
        return std::string("its path holds '\\', which the list reader reads as '/'");
    const bool letter = (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
    // "c:notes" is reported with "c:", while "ab:c" passes, as its second character is not the
    // colon.
    if (path.size() >= 2 && letter && path[1] == ':') {
        return "its path begins with '" + std::string(path.substr(0, 2)) +
               "', which the list reader reads as a Windows drive";
    }
    return std::nullopt;
}

std::string path_lines(const std::vector<std::string>& paths) {
    // Seven counts the opening line feed and the six closing spaces; the markup round a path takes
    // 22 characters, so 24 leaves a little over. References can make a path longer than its bytes,
    // and the string then grows.
    std::size_t size = 7;
    for (const std::string& path : paths) size += path.size() + 24;
    std::string out;
    out.reserve(size);
    out.push_back('\n');
    for (const std::string& path : paths) {
        out += "        <Path>";
        append_ascii_path(out, path);
        out += "</Path>\n";
    }
    // The closing spaces indent the </Sources> tag that follows, both in new_list and where
    // crawl_splices puts these lines into an existing list. With no paths the result is just the
    // line feed and this indent.
    out += "      ";
    return out;
}

std::string new_list(std::string_view title, const std::vector<std::string>& paths, std::string_view destination,
                     const std::vector<std::string>& excludes, const std::vector<cli::ExternalPair>& externals) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<vErazODocumentList>\n"
                      "  <vErazODocument>\n"
                      "    <Source>\n"
                      "      <Sources>";
    out += path_lines(paths);
    out += "</Sources>\n"
           "    </Source>\n"
           "    <Destination>\n";
    append_element(out, "      ", "Title", title);
    out += "      <Files>\n";
    append_element(out, "        ", "Path", destination);
    out += "      </Files>\n"
           "    </Destination>\n"
           "    <LinkOptions>\n"
           "      <MaximumDepth value=\"0\"/>\n"
           "      <Exclude>\n";
    // With no patterns or externals the enclosing elements are still written, only empty.
    for (const std::string& pattern : excludes) append_element(out, "        ", "Pattern", pattern);
    out += "      </Exclude>\n"
           "      <ExternalDocuments>\n";
    for (const cli::ExternalPair& pair : externals) {
        out += "        <Specification>\n";
        append_element(out, "          ", "Path", pair.document);
        append_element(out, "          ", "Prefix", pair.prefix);
        out += "          <KeepPrefix value=\"yes\"/>\n"
               "          <Lookup value=\"ByName\"/>\n"
               "        </Specification>\n";
    }
    out += "      </ExternalDocuments>\n"
           "    </LinkOptions>\n"
           "  </vErazODocument>\n"
           "</vErazODocumentList>\n";
    return out;
}

}  // namespace quorbel::ixl
