#include "charset/found.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "charset.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::charset {

namespace {

namespace qf = quorbel_format;

constexpr bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

constexpr bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == ':' || c == '+' || c == '(' || c == ')';
}

// Whether `text` holds `word` at `at`, ASCII letters compared without regard to case (`word`
// is lower case).
bool word_at(std::string_view text, std::size_t at, std::string_view word) {
    return text.size() - at >= word.size() && text::equal_ascii_folded(text.substr(at, word.size()), word);
}

// Finds `word` (lower case) from `from` on, letter case ignored: its offset, or npos.
std::size_t find_folded(std::string_view text, std::string_view word, std::size_t from) {
    for (std::size_t at = from; at < text.size(); ++at) {
        if ((text[at] | 0x20) == word.front() && word_at(text, at, word)) return at;
    }
    return std::string_view::npos;
}

constexpr std::string_view CHARSET = "charset";

// The charset a "charset" at `at` assigns: blanks, '=', blanks, an optional quote, then the
// name; none when no '=' follows or the table knows no such name.
std::optional<CharsetMib> assigned_at(std::string_view tag, std::size_t at) {
    std::size_t p = at + CHARSET.size();
    while (p < tag.size() && is_blank(tag[p])) ++p;
    if (p == tag.size() || tag[p] != '=') return std::nullopt;
    ++p;
    while (p < tag.size() && is_blank(tag[p])) ++p;
    if (p < tag.size() && (tag[p] == '"' || tag[p] == '\'')) ++p;
    std::size_t end = p;
    while (end < tag.size() && is_name_char(tag[end])) ++end;
    return mib_of(tag.substr(p, end - p));
}

// What one tag names: the charsets after each "charset" and '=' in it.
HeadCharset tag_charset(std::string_view tag) {
    HeadCharset found = HeadCharset::None;
    for (std::size_t at = find_folded(tag, CHARSET, 0); at != std::string_view::npos;
         at = find_folded(tag, CHARSET, at + CHARSET.size())) {
        const std::optional<CharsetMib> mib = assigned_at(tag, at);
        if (!mib) continue;
        if (*mib != mib::UTF_8) return HeadCharset::Other;
        found = HeadCharset::Utf8;
    }
    return found;
}

// Whether the tag's `charset` attribute names UTF-8: the word after a blank, outside quotes.
bool utf8_attribute(std::string_view tag) {
    char quote = 0;
    for (std::size_t at = 0; at < tag.size(); ++at) {
        const char c = tag[at];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (is_blank(c) && word_at(tag, at + 1, CHARSET)) {
            if (assigned_at(tag, at + 1) == mib::UTF_8) return true;
        }
    }
    return false;
}

// Calls `each` with every <meta> tag of the page's first META_WINDOW bytes (from "<meta" to its
// first '>' or the window's end), until it answers true; answers whether one did.
template <class Each>
bool any_meta_tag(qf::ByteView page, Each each) {
    const std::string_view head = qf::as_chars(page.first(std::min(page.size(), META_WINDOW)));
    constexpr std::string_view META = "<meta";
    for (std::size_t at = find_folded(head, META, 0); at != std::string_view::npos;
         at = find_folded(head, META, at + META.size())) {
        const std::size_t close = head.find('>', at);
        if (each(head.substr(at, close == std::string_view::npos ? std::string_view::npos : close - at))) return true;
    }
    return false;
}

}  // namespace

HeadCharset head_charset(qf::ByteView page) {
    HeadCharset found = HeadCharset::None;
    const bool other = any_meta_tag(page, [&found](std::string_view tag) {
        const HeadCharset named = tag_charset(tag);
        if (named == HeadCharset::Utf8) found = named;
        return named == HeadCharset::Other;
    });
    return other ? HeadCharset::Other : found;
}

bool utf8_charset_attribute(qf::ByteView page) { return any_meta_tag(page, utf8_attribute); }

bool utf8_throughout(qf::ByteView bytes) {
    const std::string_view text = qf::as_chars(bytes);
    const std::size_t n = bytes.size();
    bool multi_byte = false;
    std::size_t at = 0;
    for (;;) {
        while (n - at >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + at, 8);
            if ((word & 0x8080808080808080u) != 0) break;
            at += 8;
        }
        while (at < n && bytes[at] < 0x80) ++at;
        if (at == n) return multi_byte;
        const qf::utf8::Decoded one = qf::utf8::decode_one(text, at);
        if (!one.valid) return false;
        multi_byte = true;
        at += one.length;
    }
}

bool found_utf8(qf::ByteView page) { return utf8_throughout(page) && head_charset(page) != HeadCharset::Other; }

}  // namespace quorbel::charset
