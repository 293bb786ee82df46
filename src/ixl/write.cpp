#include "ixl/write.hpp"

#include <algorithm>
#include <cstddef>

#include "ixl/escape.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::ixl {

namespace {

namespace utf8 = quorbel_format::utf8;

// "&#x{code point in upper-case hex, no leading zeros};".
void append_reference(std::string& out, char32_t code_point) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    char hex[8];
    std::size_t n = 0;
    do {
        hex[n++] = DIGITS[code_point & 0xF];
        code_point >>= 4;
    } while (code_point != 0);
    out += "&#x";
    while (n > 0) out.push_back(hex[--n]);
    out.push_back(';');
}

// A path as ASCII: read as UTF-8 (U+FFFD for what is not), escaped, then each character above
// U+007F as its reference. A carriage return is written as its reference too: a reader of the
// list turns a raw one into a line feed, which would name another file.
void append_ascii_path(std::string& out, std::string_view path) {
    const bool plain = std::none_of(path.begin(), path.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x80 || c == '&' || c == '<' || c == '>' || c == '"' || c == '\r';
    });
    if (plain) {
        out += path;
        return;
    }
    const std::string escaped = escape_xml(utf8::lossy(path));
    std::size_t at = 0;
    while (at < escaped.size()) {
        const char c = escaped[at];
        if (c == '\r') {
            out += "&#xD;";
            ++at;
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x80) {
            out.push_back(c);
            ++at;
            continue;
        }
        const utf8::Decoded decoded = utf8::decode_one(escaped, at);
        append_reference(out, decoded.value);
        at += decoded.length;
    }
}

void append_element(std::string& out, std::string_view indent, std::string_view name, std::string_view value) {
    out += indent;
    out += '<';
    out += name;
    out += '>';
    out += escape_xml(value);
    out += "</";
    out += name;
    out += ">\n";
}

}  // namespace

std::string path_lines(const std::vector<std::string>& paths) {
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
