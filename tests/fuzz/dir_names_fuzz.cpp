// File and folder names of any bytes (NUL-separated pieces, each "folder/…/name") through the
// walk's sort key, the index page's href escape and the index page in ASCII: the order is a
// strict weak order, the page is pure ASCII, and every name and relative path comes back from
// the page's text and links.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dir/index.hpp"
#include "dir/walk.hpp"
#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"
#include "lex.hpp"
#include "quorbel_format/mbcs.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::fuzz {

namespace {

// At most so many entries, so that every triple of keys is checked.
constexpr std::size_t MAX_ENTRIES = 24;

// A piece as an entry: its components as text, empty ones dropped; the last is the name.
dir::FolderEntry entry_of(std::string_view piece) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= piece.size()) {
        const std::size_t slash = std::min(piece.find('/', at), piece.size());
        if (slash > at) parts.push_back(quorbel_format::utf8::lossy(piece.substr(at, slash - at)));
        at = slash + 1;
    }
    dir::FolderEntry entry;
    if (parts.empty()) parts.emplace_back();
    entry.name = parts.back();
    parts.pop_back();
    for (const std::string& part : parts) {
        if (!entry.folder.empty()) entry.folder.push_back('/');
        entry.folder.append(part);
    }
    entry.path = std::string(piece);
    return entry;
}

// The text of an index page's escapes undone: the four entity references and "&#{decimal};".
std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] != '&') {
            out.push_back(text[at++]);
            continue;
        }
        const std::size_t end = text.find(';', at);
        require(end != std::string_view::npos, "a reference ends with ';'");
        const std::string_view ref = text.substr(at + 1, end - at - 1);
        if (ref == "amp") out.push_back('&');
        else if (ref == "lt") out.push_back('<');
        else if (ref == "gt") out.push_back('>');
        else if (ref == "quot") out.push_back('"');
        else {
            require(ref.size() > 1 && ref.front() == '#', "a character reference");
            std::uint32_t value = 0;
            for (const char c : ref.substr(1)) {
                require(c >= '0' && c <= '9' && value < 0x110000, "a decimal code point");
                value = value * 10 + static_cast<std::uint32_t>(c - '0');
            }
            require(value > 0x7F && value < 0x110000, "a reference only above U+007F");
            quorbel_format::mbcs::append_utf8(out, value);
        }
        at = end + 1;
    }
    return out;
}

// A ':' before the first '/' would make the start of a link read as a URL scheme: there it is
// written %3A, and only there. The controls are escaped, a C1 control (U+0080-U+009F) byte by
// byte; every other byte stays itself.
std::string unescape_href(std::string_view text) {
    std::string out;
    bool in_first_component = true;
    bool after_c2 = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto raw = static_cast<unsigned char>(text[at]);
        require(text[at] != '#' && text[at] != '?' && raw >= 0x20 && raw != 0x7F, "no #, ? or control left in an href");
        require(at > 0 || text[at] != ' ', "no blank at the start of an href");
        require(!in_first_component || text[at] != ':', "no ':' before the first '/' of an href");
        if (text[at] == '/') in_first_component = false;
        if (text[at] != '%') {
            require(!after_c2, "an escaped 0xC2 is followed by its escaped second byte");
            out.push_back(text[at]);
            continue;
        }
        require(at + 2 < text.size(), "two digits after a %");
        const int high = quorbel::lex::hex_digit(static_cast<unsigned char>(text[at + 1]));
        const int low = quorbel::lex::hex_digit(static_cast<unsigned char>(text[at + 2]));
        require(high >= 0 && low >= 0 && text[at + 1] <= 'F' && text[at + 2] <= 'F', "upper-case hexadecimal digits");
        const auto byte = static_cast<unsigned char>(high * 16 + low);
        const bool allowed = after_c2 ? byte >= 0x80 && byte <= 0x9F
                                      : byte == '#' || byte == '%' || byte == '?' || byte < 0x20 || byte == 0x7F ||
                                            byte == 0xC2 || (byte == ' ' && at == 0) || (byte == ':' && in_first_component);
        require(allowed, "only %23, %25, %3F, controls, a first %20 and %3A before the first '/' in an href");
        after_c2 = byte == 0xC2;
        out.push_back(static_cast<char>(byte));
        at += 2;
    }
    require(!after_c2, "an escaped 0xC2 is followed by its escaped second byte");
    return out;
}

}  // namespace

void dir_names(quorbel_format::ByteView data) {
    const std::string_view text = as_text(data);
    std::vector<dir::FolderEntry> entries;
    for (std::size_t at = 0; at <= text.size() && entries.size() < MAX_ENTRIES;) {
        const std::size_t end = std::min(text.find('\0', at), text.size());
        entries.push_back(entry_of(text.substr(at, end - at)));
        at = end + 1;
    }

    std::vector<dir::SortKey> keys;
    for (const auto& e : entries) keys.push_back(dir::sort_key(e));
    for (const auto& a : keys) {
        require(!dir::key_less(a, a), "the order is irreflexive");
        for (const auto& b : keys) {
            require(!(dir::key_less(a, b) && dir::key_less(b, a)), "the order is asymmetric");
            for (const auto& c : keys) {
                if (dir::key_less(a, b) && dir::key_less(b, c)) require(dir::key_less(a, c), "the order is transitive");
                const bool ab = !dir::key_less(a, b) && !dir::key_less(b, a);
                const bool bc = !dir::key_less(b, c) && !dir::key_less(c, b);
                if (ab && bc) require(!dir::key_less(a, c) && !dir::key_less(c, a), "equivalence is transitive");
            }
        }
    }

    dir::sort_entries(entries);
    const quorbel_format::Bytes page = dir::build_index_page(entries.front().name, "root", entries);
    for (const std::uint8_t b : page) require(b < 0x80, "the page is pure ASCII");
    const std::string_view html(reinterpret_cast<const char*>(page.data()), page.size());

    std::size_t at = 0;
    for (const dir::FolderEntry& e : entries) {
        const std::size_t start = html.find("<li><a href=\"", at);
        require(start != std::string_view::npos, "every entry has its link");
        const std::size_t href = start + 13;
        const std::size_t href_end = html.find("\">", href);
        const std::size_t name_end = html.find("</a></li>\n", href_end);
        require(href_end != std::string_view::npos && name_end != std::string_view::npos, "a link is closed");
        const std::string relative = e.folder.empty() ? e.name : e.folder + "/" + e.name;
        require(unescape_href(unescape(html.substr(href, href_end - href))) == relative, "the href gives the path back");
        require(unescape(html.substr(href_end + 2, name_end - href_end - 2)) == e.name, "the text gives the name back");
        at = name_end;
    }
    require(html.find("<li>", at) == std::string_view::npos, "one link per entry");
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(dir_names)
