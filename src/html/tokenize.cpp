#include "html/tokenize.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "dom/entity_table.hpp"
#include "quorbel_format/mbcs.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::html {

namespace {

constexpr std::size_t NPOS = std::string_view::npos;

// TAB, LF, FF, CR and SP (not VT).
constexpr bool is_blank(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
constexpr bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
constexpr bool is_alnum(char c) { return is_ascii_letter(c) || is_digit(c); }
constexpr bool is_tag_name_char(char c) { return is_alnum(c) || c == ':' || c == '-'; }

constexpr std::uint32_t digit_value(char c) {
    if (is_digit(c)) return static_cast<std::uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
    return static_cast<std::uint32_t>(c - 'A' + 10);
}

constexpr bool is_high_surrogate(std::uint32_t n) { return n >= 0xD800 && n <= 0xDBFF; }
constexpr bool is_low_surrogate(std::uint32_t n) { return n >= 0xDC00 && n <= 0xDFFF; }

// The number of a numeric reference read as a character, as the css engine's page reader reads
// it: U+0000 is none (the reference stays as written); 0x80 to 0x9F are the windows-1252
// characters of those bytes (the en dash of &#150;), the five bytes it leaves undefined the C1
// controls of their value; a surrogate, which is half of a character at most, and a number past
// U+10FFFF, which is none, are U+FFFD.
std::optional<char32_t> reference_char(std::uint32_t n) {
    if (n == 0) return std::nullopt;
    if (n >= 0x80 && n <= 0x9F) return quorbel_format::mbcs::cp1252_char(static_cast<std::uint8_t>(n));
    if (n > 0x10FFFF || is_high_surrogate(n) || is_low_surrogate(n)) return quorbel_format::utf8::REPLACEMENT;
    return static_cast<char32_t>(n);
}

// The digits of `base` from `at` on (at least one, else none): their number when it fits 32
// bits, and where they end. `end` is where the run of digits ends even on overflow.
struct Number {
    std::optional<std::uint32_t> value;
    std::size_t end = 0;
};
Number read_digits(std::string_view s, std::size_t at, std::uint32_t base) {
    const auto in_base = [&](char c) { return base == 16 ? is_hex_digit(c) : is_digit(c); };
    Number n{std::nullopt, at};
    std::uint64_t value = 0;
    bool overflow = false;
    while (n.end < s.size() && in_base(s[n.end])) {
        value = value * base + digit_value(s[n.end]);
        if (value > 0xFFFFFFFFu) {
            overflow = true;
            value = 0;
        }
        ++n.end;
    }
    if (n.end > at && !overflow) n.value = static_cast<std::uint32_t>(value);
    return n;
}

std::optional<char32_t> named_entity(std::string_view name) {
    const auto& rows = dom::ENTITIES;
    const auto it = std::lower_bound(rows.begin(), rows.end(), name,
                                     [](const dom::Entity& row, std::string_view key) { return row.name < key; });
    if (it == rows.end() || it->name != name) return std::nullopt;
    return it->code_point;
}

void append_char(std::string& out, char32_t c) { quorbel_format::mbcs::append_utf8(out, c); }

// A NUL is no character of a page: the text and the attribute values of a page leave it out, as
// the css engine's page reader does (a page read otherwise than in 8 bits has it as "?"
// already). A reference to U+0000 stays as written, so none comes from one.
void drop_nuls(std::string& text) {
    if (text.find('\0') != std::string::npos) text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
}

// The number of the text rule's numeric reference at `amp` ('&' then '#') and where the
// reference ends (a ';' right after the digits included), or none.
std::optional<std::pair<std::uint32_t, std::size_t>> numeric_number(std::string_view s, std::size_t amp) {
    if (amp + 1 >= s.size() || s[amp + 1] != '#') return std::nullopt;
    std::size_t at = amp + 2;
    std::uint32_t base = 10;
    if (at < s.size() && (s[at] == 'x' || s[at] == 'X') && at + 1 < s.size() && is_hex_digit(s[at + 1])) {
        base = 16;
        ++at;
    }
    const Number n = read_digits(s, at, base);
    if (!n.value) return std::nullopt;
    const std::size_t end = n.end < s.size() && s[n.end] == ';' ? n.end + 1 : n.end;
    return std::pair{*n.value, end};
}

// The text rule's numeric reference at `amp`: the character and where the reference ends, or
// none. A reference to a high surrogate directly followed by one to a low surrogate is the one
// character the pair stands for, as in the text of a wide page.
std::optional<std::pair<char32_t, std::size_t>> numeric_in_text(std::string_view s, std::size_t amp) {
    const auto first = numeric_number(s, amp);
    if (!first) return std::nullopt;
    const auto c = reference_char(first->first);
    if (!c) return std::nullopt;
    if (is_high_surrogate(first->first)) {
        const auto second = numeric_number(s, first->second);
        if (second && is_low_surrogate(second->first)) {
            const char32_t pair = 0x10000 + ((first->first - 0xD800) << 10) + (second->first - 0xDC00);
            return std::pair{pair, second->second};
        }
    }
    return std::pair{*c, first->second};
}

// The text rule's named reference at `amp`: the longest leading part of up to 12 ASCII
// letters and digits that is a known name; its character and where the reference ends.
std::optional<std::pair<char32_t, std::size_t>> named_in_text(std::string_view s, std::size_t amp) {
    const std::size_t start = amp + 1;
    std::size_t run = start;
    while (run < s.size() && run - start < 12 && is_alnum(s[run])) ++run;
    for (std::size_t end = run; end > start; --end) {
        if (const auto c = named_entity(s.substr(start, end - start))) {
            return std::pair{*c, end < s.size() && s[end] == ';' ? end + 1 : end};
        }
    }
    return std::nullopt;
}

// Where the attribute rule's reference name that starts at `at` ends: the first Unicode white
// space, '&', ';', '<' or the end; searching stops after `limit` bytes (the name is too long
// by then).
std::size_t attribute_name_end(std::string_view s, std::size_t at, std::size_t limit) {
    while (at < s.size() && limit > 0) {
        const char c = s[at];
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            if (c == '&' || c == ';' || c == '<' || text::is_white_space(byte)) return at;
            ++at;
            --limit;
            continue;
        }
        const quorbel_format::utf8::Decoded d = quorbel_format::utf8::decode_one(s, at);
        if (text::is_white_space(d.value)) return at;
        at += d.length;
        limit = limit > d.length ? limit - d.length : 0;
    }
    return at;
}

// The ASCII lower case of s[begin, end).
std::string lowered(std::string_view s, std::size_t begin, std::size_t end) {
    std::string out(s.substr(begin, end - begin));
    for (char& c : out) c = text::ascii_lower(c);
    return out;
}

// The scan of one page.
class Tokenizer {
public:
    Tokenizer(std::string_view text, const TokenSink& sink, bool markup_only = false)
        : s_(text), sink_(sink), markup_only_(markup_only) {}

    void run() {
        std::size_t pending = 0;  // start of the text since the last markup
        std::size_t at = 0;
        while (!stopped_) {
            const std::size_t lt = s_.find('<', at);
            if (lt == NPOS || lt + 1 >= s_.size()) break;  // a '<' at the very end is text
            const char next = s_[lt + 1];
            if (next == '!' && s_.compare(lt, 4, "<!--") == 0) {
                emit_text(pending, lt);
                const std::size_t close = s_.find("-->", lt + 4);
                if (close == NPOS) return;
                at = pending = close + 3;
            } else if (next == '!' || next == '?') {
                emit_text(pending, lt);
                const std::size_t close = s_.find('>', lt + 2);
                if (close == NPOS) return;
                at = pending = close + 1;
            } else if (next == '/' || is_ascii_letter(next)) {
                emit_text(pending, lt);
                if (stopped_) return;
                at = pending = tag(lt);
                if (raw_ != Raw::None && !stopped_) {
                    const bool style = raw_ == Raw::Style;
                    raw_ = Raw::None;
                    const std::size_t match = find_end_tag(at, style ? "style" : "script");
                    if (style) emit(RawText{std::string(s_.substr(at, match - at))});
                    if (match == NPOS) return;
                    at = pending = match;
                }
            } else {
                at = lt + 1;
            }
        }
        if (!stopped_) emit_text(pending, s_.size());
    }

private:
    void emit(LegacyToken token) {
        if (!sink_(token)) stopped_ = true;
    }

    void emit_text(std::size_t begin, std::size_t end) {
        if (end <= begin || markup_only_) return;
        std::string text = decode_entities(s_.substr(begin, end - begin));
        drop_nuls(text);
        if (!text.empty()) emit(Text{std::move(text)});
    }

    // Reads the tag whose '<' is at `lt`; answers where the scan goes on.
    std::size_t tag(std::size_t lt) {
        const bool end_tag = s_[lt + 1] == '/';
        std::size_t at = lt + (end_tag ? 2 : 1);
        const std::size_t name_start = at;
        while (at < s_.size() && is_tag_name_char(s_[at])) ++at;
        StartTag t;
        // An end tag given to nobody needs no name.
        const bool named = !(end_tag && markup_only_);
        if (named) t.name = lowered(s_, name_start, at);
        while (at < s_.size()) {
            const char c = s_[at];
            if (is_blank(c)) {
                ++at;
            } else if (c == '>') {
                ++at;
                break;
            } else if (c == '/') {
                t.self_closing = true;
                ++at;
            } else if (c == '=') {
                // A value where a name should begin: read, dropped, and the character after
                // it skipped too (all of its bytes, so that no name starts inside it).
                at = value(at + 1, nullptr);
                if (at < s_.size()) at += character_length(at);
            } else {
                const std::size_t start = at;
                while (at < s_.size() && !is_blank(s_[at]) && s_[at] != '/' && s_[at] != '=' && s_[at] != '>') ++at;
                const std::size_t end = at;
                while (at < s_.size() && is_blank(s_[at])) ++at;
                // An end tag's attributes are read over and dropped.
                if (end_tag) {
                    if (at < s_.size() && s_[at] == '=') at = value(at + 1, nullptr);
                    continue;
                }
                Attribute& a = t.attributes.emplace_back(Attribute{lowered(s_, start, end), {}, end});
                if (at < s_.size() && s_[at] == '=') at = value(at + 1, &a.value, &a.value_at);
            }
        }
        if (!named || t.name.empty()) return at;
        if (end_tag) {
            emit(EndTag{std::move(t.name)});
        } else {
            if (!t.self_closing) raw_ = t.name == "style" ? Raw::Style : t.name == "script" ? Raw::Script : Raw::None;
            emit(std::move(t));
        }
        return at;
    }

    // The length in bytes of the character at `at`.
    std::size_t character_length(std::size_t at) const {
        if (static_cast<unsigned char>(s_[at]) < 0x80) return 1;
        return quorbel_format::utf8::decode_one(s_, at).length;
    }

    // Reads an attribute value from `at` (just after its '='), storing it decoded in `out`
    // and where it is written in `written_at` when given; answers where the value ends.
    std::size_t value(std::size_t at, std::string* out, std::size_t* written_at = nullptr) {
        while (at < s_.size() && is_blank(s_[at])) ++at;
        if (at >= s_.size()) return at;
        std::size_t begin = at;
        std::size_t end = at;
        std::size_t next = at;
        if (s_[at] == '"' || s_[at] == '\'') {
            begin = at + 1;
            const std::size_t close = s_.find(s_[at], begin);
            end = close == NPOS ? s_.size() : close;
            next = close == NPOS ? s_.size() : close + 1;
        } else {
            while (end < s_.size() && !is_blank(s_[end]) && s_[end] != '>') ++end;
            next = end;
        }
        if (out != nullptr) {
            *out = decode_attribute(s_.substr(begin, end - begin));
            drop_nuls(*out);
        }
        if (written_at != nullptr) *written_at = begin;
        return next;
    }

    // Where "</" and `name` (ASCII case ignored) first stand from `from` on, or NPOS.
    std::size_t find_end_tag(std::size_t from, std::string_view name) const {
        for (std::size_t at = s_.find("</", from); at != NPOS; at = s_.find("</", at + 2)) {
            const std::string_view rest = s_.substr(at + 2);
            if (rest.size() >= name.size() && text::equal_ascii_folded(rest.substr(0, name.size()), name)) return at;
        }
        return NPOS;
    }

    std::string_view s_;
    const TokenSink& sink_;
    // Only start tags and the raw text of style elements are given.
    bool markup_only_ = false;
    bool stopped_ = false;
    enum class Raw : std::uint8_t { None, Style, Script };
    Raw raw_ = Raw::None;  // the element whose raw text follows the last tag
};

}  // namespace

void each_token(std::string_view text, const TokenSink& sink) { Tokenizer(text, sink).run(); }

void each_markup_token(std::string_view text, const TokenSink& sink) { Tokenizer(text, sink, true).run(); }

std::vector<LegacyToken> tokenize(std::string_view text) {
    std::vector<LegacyToken> tokens;
    each_token(text, [&](LegacyToken& token) {
        tokens.push_back(std::move(token));
        return true;
    });
    return tokens;
}

std::string decode_entities(std::string_view text) {
    std::size_t amp = text.find('&');
    if (amp == NPOS) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    while (amp != NPOS) {
        const bool numeric = amp + 1 < text.size() && text[amp + 1] == '#';
        const auto found = numeric ? numeric_in_text(text, amp) : named_in_text(text, amp);
        if (found) {
            out.append(text, copied, amp - copied);
            append_char(out, found->first);
            copied = found->second;
            amp = text.find('&', copied);
        } else {
            amp = text.find('&', amp + 1);
        }
    }
    out.append(text, copied);
    return out;
}

std::string decode_attribute(std::string_view value) {
    std::size_t amp = value.find('&');
    if (amp == NPOS) return std::string(value);
    std::string out;
    out.reserve(value.size());
    std::size_t copied = 0;
    while (amp != NPOS) {
        // A name over 11 bytes is refused, so the search need not look further than 12.
        const std::size_t end = attribute_name_end(value, amp + 1, 12);
        const std::string_view name = value.substr(amp + 1, end - amp - 1);
        const auto c = name.size() <= 11 ? entity_char(name) : std::nullopt;
        if (c) {
            out.append(value, copied, amp - copied);
            append_char(out, *c);
            copied = end < value.size() && value[end] == ';' ? end + 1 : end;
            amp = value.find('&', copied);
        } else {
            amp = value.find('&', amp + 1);
        }
    }
    out.append(value, copied);
    return out;
}

std::optional<char32_t> entity_char(std::string_view name) {
    if (!name.starts_with('#')) return named_entity(name);
    std::size_t at = 1;
    std::uint32_t base = 10;
    if (at < name.size() && (name[at] == 'x' || name[at] == 'X')) {
        base = 16;
        ++at;
    }
    if (at < name.size() && name[at] == '+') ++at;
    const Number n = read_digits(name, at, base);
    if (n.end != name.size() || !n.value) return std::nullopt;
    return reference_char(*n.value);
}

}  // namespace quorbel::html
