/*
 * Judges the CSS of a page, embedded or linked, and turns what it finds into diagnostics.
 * inline_css extracts a style text with the page offset of each byte; judge_styles sends those
 * texts and the linked sheets through judge_css, where the parser reports its events to a
 * CssChecker. The checker places tokens in the source, records findings and hands most events to a
 * compiler working on a scratch engine, so that the parser gets its answers. Places rest on a
 * cursor that only moves forward, so events must come in source order. A declaration stays pending
 * from its begin until it is judged or found skipped.
 */
#include "lint/css_checker.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <numeric>
#include <span>
#include <optional>
#include <string_view>

#include "conv/link/files.hpp"
#include "conv/link/url.hpp"
#include "css/syntax/properties.hpp"
#include "files/lookup.hpp"
#include "lex.hpp"
#include "lint/page_report.hpp"
#include "quorbel_format/error.hpp"
#include "quorbel_format/mbcs.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::lint {

namespace qf = quorbel_format;

namespace {

// The units after a '&' that may hold the ';' of a reference of a style attribute.
constexpr std::size_t REFERENCE_REACH = 10;

// One named reference: the name as it stands between '&' and ';', and the character it gives.
struct Named {
    std::string_view name;
    char32_t c;
};
// The names are compared exactly, letter case included: "&lt;" gives '<', while "&LT;" matches no
// row and stays as written.
constexpr std::array<Named, 5> STYLE_ENTITIES = {{{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}}};

// A reference that was read: its character, and the offset where reading goes on.
struct Decoded {
    char32_t c;
    std::uint64_t next;  // after the ';'
};

// Reads a text as units of one byte, or of two bytes with the low byte first, up to a stop offset.
// Offsets count bytes in both cases, so a caller steps by size(), not by 1.
class Units {
public:
    Units(qf::ByteView text, bool wide, std::uint64_t stop) : text_(text), wide_(wide), stop_(stop) {}
    [[nodiscard]] std::uint64_t size() const { return wide_ ? 2 : 1; }
    // Whether a whole unit starts at `at` before the stop.
    [[nodiscard]] bool has(std::uint64_t at) const { return at < stop_ && stop_ - at >= size(); }
    // Does no check of its own: has(offset) must be true first, or a wide read could pass the end
    // of the text. The bytes 0x41 0x00 of a wide text give 0x41.
    [[nodiscard]] char32_t at(std::uint64_t offset) const {
        const auto i = static_cast<std::size_t>(offset);
        return wide_ ? static_cast<char32_t>(text_[i] | (text_[i + 1] << 8)) : static_cast<char32_t>(text_[i]);
    }

private:
    qf::ByteView text_;
    bool wide_;
    std::uint64_t stop_;
};

// The number of a numeric reference's name after its '#', or none.
std::optional<char32_t> numeric_value(std::string_view digits) {
    // Decimal unless an 'x' or 'X' leads: "65" and "x41" both give 65, the second as 4 * 16 + 1.
    std::uint32_t base = 10;
    if (!digits.empty() && (digits.front() == 'x' || digits.front() == 'X')) {
        base = 16;
        digits.remove_prefix(1);
    }
    // One '+' is accepted before the digits, after the 'x' if there is one: "+65" and "x+41" read
    // as 65. A sign or an 'x' with nothing behind it gives none.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char d : digits) {
        const int v = lex::hex_digit(static_cast<unsigned char>(d));
        // The comparison with the base turns away a to f in a decimal number; a single bad digit
        // refuses the whole reference.
        if (v < 0 || static_cast<std::uint32_t>(v) >= base) return std::nullopt;
        value = value * base + static_cast<std::uint64_t>(v);
        // Checked after every digit, so the value is at most 0xFFFFFFFF before the next
        // multiplication and the 64-bit sum cannot wrap, however many digits follow. Whether the
        // number is a real character is left to put_char.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<char32_t>(value);
}

// The reference whose '&' is at `amp`, when it is one a style attribute decodes.
std::optional<Decoded> style_reference(const Units& units, std::uint64_t amp) {
    std::string name;
    // The ';' must be one of the REFERENCE_REACH units after the '&', so a name has at most 9
    // units. In a narrow "&#65;" the ';' is found at k = 4, the name is "#65", and the result is
    // 65 with next at amp + 5.
    for (std::size_t k = 1; k <= REFERENCE_REACH; ++k) {
        const std::uint64_t at = amp + k * units.size();
        if (!units.has(at)) return std::nullopt;
        const char32_t u = units.at(at);
        if (u == ';') {
            const std::uint64_t next = at + units.size();
            if (!name.empty() && name.front() == '#') {
                const auto value = numeric_value(std::string_view(name).substr(1));
                if (!value) return std::nullopt;
                return Decoded{*value, next};
            }
            for (const Named& n : STYLE_ENTITIES) {
                if (n.name == name) return Decoded{n.c, next};
            }
            // An unknown name is no reference: the caller then writes the '&' as a plain character
            // and goes on with the unit after it.
            return std::nullopt;
        }
        // This also makes the cast to char below lossless.
        if (u >= 0x80) return std::nullopt;  // no name holds it
        name.push_back(static_cast<char>(u));
    }
    return std::nullopt;
}

// Whether UTF-8 can hold the number: up to 0x10FFFF and outside the surrogates 0xD800 to 0xDFFF.
constexpr bool is_scalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

}  // namespace

// Takes the range from start to end of the page as CSS text for the parser. out.css and
// out.offsets stay the same length: offsets[i] is the page offset of the character that byte i
// came from, which lets a finding in the CSS be shown at its place in the page.
StyleText CssChecker::inline_css(const StyleRecorder& recorder, std::uint64_t start, std::uint64_t end,
                                 std::uint8_t kind) {
    StyleText out;
    out.kind = kind;
    const lint_pos::LineIndex& page = *recorder.index;
    const bool wide = page.wide();
    // The end is cut to the size of the page, so has() is enough to keep every read inside the
    // text.
    const Units units(page.text(), wide, std::min<std::uint64_t>(end, page.text().size()));
    // The offsets are unsigned: without this test a start past the end would wrap to a huge length
    // to reserve.
    if (start < end) {
        out.css.reserve(static_cast<std::size_t>(end - start));
        out.offsets.reserve(static_cast<std::size_t>(end - start));
    }
    // In a narrow style element no reference is decoded and no unit changes, so the range can be
    // copied whole. Offsets then simply count up: a start of 100 gives 100, 101, 102 and so on.
    if (!wide && kind == STYLE_ELEMENT) {
        // The bytes as they stand, each at its own offset.
        const std::uint64_t stop = std::min<std::uint64_t>(end, page.text().size());
        if (start < stop) {
            const qf::ByteView bytes =
                page.text().subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(stop - start));
            out.css.assign(bytes.begin(), bytes.end());
            out.offsets.resize(bytes.size());
            std::iota(out.offsets.begin(), out.offsets.end(), start);
        }
        return out;
    }

    const auto put_byte = [&out](char32_t b, std::uint64_t from) {
        out.css.push_back(static_cast<char>(b));
        out.offsets.push_back(from);
    };
    // Appends a character as UTF-8 and gives each of its bytes the same offset: a two-byte
    // character from offset 40 adds 40 twice. A number that is no character becomes U+FFFD.
    const auto put_char = [&out](char32_t c, std::uint64_t from) {
        qf::mbcs::append_utf8(out.css, is_scalar(c) ? c : char32_t{0xFFFD});
        out.offsets.resize(out.css.size(), from);
    };

    for (std::uint64_t at = start; units.has(at);) {
        const char32_t u = units.at(at);
        // References are decoded in attributes only; in a style element '&' is a character like
        // the others.
        if (kind == STYLE_ATTRIBUTE && u == '&') {
            if (const auto ref = style_reference(units, at)) {
                if (!wide && ref->c <= 0x7F) {
                    put_byte(ref->c, at);
                } else {
                    put_char(ref->c, at);
                }
                // Reading goes on after the ';', so the decoded character is not looked at again:
                // "&amp;lt;" gives the text "&lt;", not '<'.
                at = ref->next;
                continue;
            }
        }
        // A narrow page's bytes are passed on unchanged, one by one; they are not converted to
        // UTF-8 here.
        if (!wide) {
            put_byte(u, at);
            at += 1;
            continue;
        }
        // A surrogate pair of a wide page is one character.
        const std::uint64_t next = at + 2;
        // The low half must also lie before the stop; otherwise the high half is treated as a lone
        // unit.
        if (u >= 0xD800 && u <= 0xDBFF && units.has(next)) {
            const char32_t low = units.at(next);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // The units 0xD83D 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Both
                // halves are reported at the offset of the first.
                put_char(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00), at);
                at = next + 2;
                continue;
            }
        }
        // A surrogate without its partner also comes here, and put_char replaces it with U+FFFD.
        put_char(u, at);
        at = next;
    }
    return out;
}

namespace {

// The parse errors of the parser by their value, from ERROR_CHARSET_WORD (0x66) on; the three
// values the parser never reports have no row.
struct ErrorRow {
    // An empty code marks a value without a row; error() tests for it and then uses its general
    // finding.
    std::string_view code;
    std::string_view message;
    std::string_view fix;
};
// The value of row 0. A parser error maps to the row at code - FIRST_ERROR, so the order of the
// rows is part of the table's meaning: 0x66 is row 0, C0001, and 0x6C is row 6, C0006.
constexpr std::uint32_t FIRST_ERROR = css::ERROR_CHARSET_WORD;
constexpr std::array<ErrorRow, 34> ERROR_ROWS = {{
    {"C0001", "the @charset rule does not read: it is dropped",
     "write @charset \"name\"; at the very start of the sheet, or remove it"},
    {"C0002", "the @import rule does not read: it is dropped", "write @import url(file.css); or @import \"file.css\";"},
    {"C0003", "the @media rule does not read: it is dropped with its rules", "write @media screen { \u2026 }"},
    {"C0004", "the @font-face rule does not read: it is dropped", "write @font-face { \u2026 }, or remove it"},
    {"C0005", "the @page rule does not read: it is dropped",
     "write @page { \u2026 } or @page :first { \u2026 }, or remove it"},
    {},
    {"C0006", "the rule does not read: it is dropped with its declarations", "correct the selector or the block of the rule"},
    {"C0007", "@import is not followed by a string or an url()", "write @import url(file.css);"},
    {"C0008", "the media list lacks a media name, or does not end with ',' or '{'",
     "separate the media names with ',' and open the block with '{'"},
    {"C0009", "@page : is not followed by a name", "write @page :first { \u2026 }"},
    {"C0010", "@page is not followed by a { \u2026 } block", "give the @page rule its block"},
    {"C0011", "a token that starts no rule inside the @media block", "keep only rules inside the block"},
    {"C0012", "@font-face is not followed by a { \u2026 } block", "give the @font-face rule its block"},
    {"C0013", "the property name is not followed by ':'", "write property: value"},
    {},
    {"C0014", "a part of the value that CSS 2 cannot read (a colour needs 3 or 6 hexadecimal digits)", "correct the value"},
    {"C0015", "an unexpected character inside the value", "remove the character, or quote the value"},
    {"C0016", "something follows the value that is not !important", "end the declaration with ';' after its value"},
    {"C0017", "functions nested 16 deep or more in the value", "simplify the value"},
    {"C0018", "a function or a pseudo function is not closed by ')'", "add the missing ')'"},
    {"C0019", "the arguments of a function in the value do not read", "correct the arguments of the function"},
    {"C0020", "the value of the declaration does not read", "correct the value, and end the declaration with ';' or '}'"},
    {"C0021", "a component of rgb() is neither a number nor a percentage, or is not followed by ',' or ')'",
     "write rgb(r, g, b) with three numbers or three percentages"},
    {"C0022", "the declaration does not start with a property name", "write property: value"},
    {},
    {"C0023", "the selector starts with a character no CSS 2 selector starts with (~ is CSS 3)", "correct the selector"},
    {"C0024", "an unexpected token in the selector (~ is CSS 3)", "correct the selector"},
    {"C0025", "a class, pseudo-class or attribute name in the selector is not a name",
     "a class name starts with a letter: .note, not .1note"},
    {"C0026", "the argument of a pseudo function is neither a name nor a number", "write :lang(fr)"},
    {"C0027", "the attribute condition does not read", "write [name], [name=value], [name~=value] or [name|=value]"},
    {"C0028", "a declaration is not followed by ';' or '}'", "separate the declarations with ';'"},
    {"C0029", "an unknown at-rule that does not read to its end", "remove the at-rule, or close its block"},
    {"C0030", "@charset is not followed by a string", "write @charset \"name\";"},
    {"C0031", "the string of @charset is not followed by ';'", "write @charset \"name\";"},
}};
// Ties the last row to the last error value, so that adding or losing a row does not silently
// shift the messages to other errors. Rows exchanged within the table are not noticed.
static_assert(FIRST_ERROR + ERROR_ROWS.size() - 1 == css::ERROR_CHARSET_SEMICOLON);

constexpr std::string_view PARSER_FUNCTION = "FUN_1006fba0";

// The token search compares at most this many bytes per byte of the text (and a floor), so
// no text makes the search quadratic; past it, tokens are not found.
constexpr std::uint64_t SEARCH_BUDGET_PER_BYTE = 64;
// Gives short texts room too, since 64 times a small size would soon be used up by many repeated
// searches.
constexpr std::uint64_t SEARCH_BUDGET_FLOOR = 1U << 20;
// The token texts whose failed searches are remembered at once.
constexpr std::size_t REMEMBERED_MISSES = 1024;

// Bytes from 0x80 up count as part of a name, so a name with characters outside ASCII is not taken
// to end in the middle.
constexpr bool is_name_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c >= 0x80;
}

// Lowers ASCII letters only; other bytes, those of multi-byte characters included, keep their
// value.
constexpr unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

constexpr bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Lower-case hexadecimal without leading zeros: 0x3B gives "0x3b". The loop body runs before its
// test so that 0 gives "0x0" and not a bare "0x".
std::string hex_text(std::uint32_t value) {
    static constexpr std::string_view DIGITS = "0123456789abcdef";
    std::string digits;
    do {
        digits.insert(digits.begin(), DIGITS[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return "0x" + digits;
}

// The comment spans of a CSS text: strings ('...' or "...", a backslash escaping the next byte,
// ended by their quote or a line feed) hide "/*"; a comment open at the end runs to the end.
std::vector<std::pair<std::size_t, std::size_t>> comment_spans(std::string_view t) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    // The spans come out in order and do not overlap; in_comment's binary search depends on that.
    std::size_t i = 0;
    while (i < t.size()) {
        const char c = t[i];
        if (c == '\'' || c == '"') {
            ++i;
            while (i < t.size() && t[i] != c && t[i] != '\n') i += t[i] == '\\' ? 2 : 1;
            // Steps over the closing quote or line feed. The test is needed because an unclosed
            // string, or a backslash as the last byte, leaves i at or past the end.
            if (i < t.size()) ++i;
        } else if (c == '/' && i + 1 < t.size() && t[i + 1] == '*') {
            const std::size_t close = t.find("*/", i + 2);
            const std::size_t end = close == std::string_view::npos ? t.size() : close + 2;
            out.emplace_back(i, end);
            i = end;
        } else {
            ++i;
        }
    }
    return out;
}

}  // namespace

// Prepares the text that tokens are searched in. Comments, cursor and line starts all count in
// places of search_, and text_offset turns such a place back into a byte offset of the given text.
CssChecker::CssChecker(qf::ByteView text, bool declarations) : text_(text) {
    // Only a leading 0xFF 0xFE makes the text wide; inline_css puts no such mark before its
    // output, not even for a wide page, because that output is already in bytes.
    wide_ = text.size() >= 2 && text[0] == 0xFF && text[1] == 0xFE;
    if (wide_) {
        narrowed_.reserve(text.size() / 2);
        // Starts after the two mark bytes and keeps the low byte of each unit, so place i of the
        // search text is the unit at byte 2 + 2 * i. An odd last byte has no place.
        for (std::size_t i = 2; i + 1 < text.size(); i += 2) narrowed_.push_back(static_cast<char>(text[i]));
        search_ = narrowed_;
    } else {
        search_ = qf::as_chars(text);
    }
    comments_ = comment_spans(search_);
    // One budget serves all searches of this checker. For 1000 bytes it is 64 * 1000 + 1048576 =
    // 1112576 steps.
    search_budget_ = SEARCH_BUDGET_PER_BYTE * search_.size() + SEARCH_BUDGET_FLOOR;
    engine_.begin_sheet(engine_.sheet_index("lint", false, css::NO_INDEX));
    engine_.context.inline_style = declarations;
}

// Judges one text: a bare list of declarations, as in a style attribute, or a whole sheet. Each
// call has its own checker and engine, so nothing carries over from one text to the next.
std::vector<CssFinding> judge_css(qf::ByteView text, bool declarations) {
    // The scratch engine is large: keep it off the stack.
    auto checker = std::make_unique<CssChecker>(text, declarations);
    css::Parser parser(text, *checker);
    // Must come before the parse: find() searches only as far as the parser has read, and without
    // a parser to ask that limit does not advance.
    checker->watch(parser);
    if (declarations) {
        (void)parser.declarations();
    } else {
        parser.open();
    }
    return std::move(*checker).finish();
}

// Settles a declaration still pending when the text ends, which no later event would do, then
// gives the findings away. It can be called only on a checker that is being given up.
std::vector<CssFinding> CssChecker::finish() && {
    skipped_declaration();
    return std::move(findings_);
}

// A place of the search text as a byte offset of the text given: a narrowed byte maps to its
// unit, a place past the last unit to the end of the text.
std::uint64_t CssChecker::text_offset(std::size_t search_at) const {
    if (!wide_) return std::min<std::uint64_t>(search_at, text_.size());
    // Place 3 of a wide text is byte 2 + 2 * 3 = 8; the 2 is the mark at the start.
    return search_at < narrowed_.size() ? 2 + 2 * std::uint64_t{search_at} : text_.size();
}

// The reference points into findings_, which may move when it grows: callers fill in the fields
// and the fix before they add another finding.
CssFinding& CssChecker::add(std::string_view code, std::size_t search_at, std::string message) {
    CssFinding& f = findings_.emplace_back();
    f.code = code;
    f.message = std::move(message);
    f.offset = text_offset(search_at);
    return f;
}

void CssChecker::read_mark() {
    if (parser_ == nullptr) return;
    const std::size_t at = parser_->mark().at;
    // The limit never goes back. For a wide text the parser's place is halved without taking off
    // the mark, which can put the limit one place further on; the minimum keeps it inside the
    // search text.
    read_to_ = std::max(read_to_, std::min(wide_ ? at / 2 : at, search_.size()));
}

bool CssChecker::in_comment(std::size_t at) const {
    // The first comment starting after the place is found, and the one before it is the only one
    // that can hold the place. With spans 0 to 9 and 20 to 30, place 25 falls in the second, while
    // place 12 is checked against the first and lies outside it.
    auto after = std::upper_bound(comments_.begin(), comments_.end(), at,
                                  [](std::size_t a, const std::pair<std::size_t, std::size_t>& c) { return a < c.first; });
    return after != comments_.begin() && at < std::prev(after)->second;
}

// A token's bytes lie before the furthest place the parser has read, so the search stops
// there: a token written otherwise (escaped) costs no scan of the rest of the text.
std::optional<std::size_t> CssChecker::find(std::string_view token) {
    read_mark();
    const std::size_t n = token.size();
    // An empty token has no place, and the second test keeps the subtraction for the last start
    // from wrapping.
    if (n == 0 || n > read_to_) return std::nullopt;
    std::string key(token);
    for (char& c : key) c = static_cast<char>(fold(static_cast<unsigned char>(c)));
    std::size_t start = cursor_;
    // A failed search left the first start it had not tried, so the next search for the same token
    // resumes there. This holds because the cursor never moves back: no place already ruled out
    // can matter again.
    if (const auto seen = not_before_.find(key); seen != not_before_.end()) start = std::max(start, seen->second);
    const std::size_t last = read_to_ - n;  // the last place a token can start
    const auto first = static_cast<unsigned char>(key[0]);
    // Only an end of the token that is itself a name byte needs a boundary there. "@media" may
    // follow a letter directly, since '@' is no name byte.
    const bool name_start = is_name_byte(static_cast<unsigned char>(token.front()));
    const bool name_end = is_name_byte(static_cast<unsigned char>(token.back()));
    std::size_t at = start;
    for (; at <= last; ++at) {
        // Giving up here records no miss, since the places from here on were not compared.
        if (search_budget_ == 0) return std::nullopt;
        --search_budget_;
        if (fold(static_cast<unsigned char>(search_[at])) != first) continue;
        std::size_t k = 1;
        while (k < n && fold(static_cast<unsigned char>(search_[at + k])) == static_cast<unsigned char>(key[k])) ++k;
        // A start whose first byte agrees also pays for the bytes compared after it; the minimum
        // stops the unsigned budget from wrapping below 0.
        search_budget_ -= std::min<std::uint64_t>(search_budget_, k);
        if (k < n) continue;
        // '-' is a name byte, so "color" is not found inside "background-color".
        if (name_start && at > 0 && is_name_byte(static_cast<unsigned char>(search_[at - 1]))) continue;
        if (name_end && at + n < search_.size() && is_name_byte(static_cast<unsigned char>(search_[at + n]))) continue;
        if (in_comment(at)) continue;
        return at;
    }
    // Clearing the whole table bounds its memory. What is forgotten costs only repeated searching,
    // which the budget limits.
    if (not_before_.size() >= REMEMBERED_MISSES) not_before_.clear();
    not_before_[std::move(key)] = at;
    return std::nullopt;
}

// Finds a token and moves the cursor behind it, so the next search starts there and a repeated
// name is matched to its later occurrence. When the token is not found, the cursor stays and
// serves as the nearest known place.
std::size_t CssChecker::note_token(std::string_view token) {
    if (const auto at = find(token)) {
        cursor_ = *at + token.size();
        return *at;
    }
    return cursor_;
}

// The place of a line and column of the parser (both from 1, in characters): the first
// character on a later line, or on that line at that column or further; the end of the text
// when there is none. LF, CR LF and a lone CR end a line.
std::size_t CssChecker::error_place(std::uint32_t line, std::uint32_t column) {
    if (line_starts_.empty()) {
        line_starts_.push_back(0);
        for (std::size_t i = 0; i < search_.size(); ++i) {
            const char c = search_[i];
            // The CR of a CR LF is passed over and its LF ends the line, so the pair counts once:
            // "a\r\nb" has lines starting at 0 and 3.
            if (c == '\n' || (c == '\r' && (i + 1 == search_.size() || search_[i + 1] != '\n')))
                line_starts_.push_back(i + 1);
        }
    }
    const std::size_t l = line == 0 ? 0 : line - 1;
    if (l >= line_starts_.size()) return search_.size();
    const std::size_t line_end = l + 1 < line_starts_.size() ? line_starts_[l + 1] : search_.size();
    const std::size_t c = column == 0 ? 0 : column - 1;
    return line_starts_[l] + std::min(c, line_end - line_starts_[l]);
}

std::int32_t CssChecker::error(std::uint32_t code, std::uint32_t line, std::uint32_t column) {
    // skipped_declaration compares this count with the one saved at the declaration's begin, so a
    // declaration with a parse error does not get a second finding for being dropped.
    ++errors_;
    const std::size_t at = error_place(line, column);
    // The lower bound is tested first because the subtraction is unsigned.
    const ErrorRow* row = code >= FIRST_ERROR && code - FIRST_ERROR < ERROR_ROWS.size() ? &ERROR_ROWS[code - FIRST_ERROR] : nullptr;
    if (row != nullptr && !row->code.empty()) {
        CssFinding& f = add(row->code, at, std::string(row->message));
        f.fields.emplace_back("function", PARSER_FUNCTION);
        f.fix = std::string(row->fix);
    } else {
        // Any value without a row is shown as a token number: 0x3B appears as "0x3b" in the token
        // field.
        CssFinding& f = add("C0040", at, "a token that starts no rule: it is skipped");
        f.fields.emplace_back("token", hex_text(code));
        f.fields.emplace_back("function", PARSER_FUNCTION);
        f.fix = "remove it; a rule starts with a selector, an at-rule with @";
    }
    // Later tokens lie after the error, so the search for them need not start before it. The
    // maximum keeps the cursor from going back when the error lies behind it.
    cursor_ = std::max(cursor_, at);
    return compiler_.error(code, line, column);
}

// Does the checker's own work for a construct first and then passes the event to the compiler,
// whose answer goes back to the parser.
std::int32_t CssChecker::begin(std::uint32_t construct) {
    switch (construct) {
        case css::CONSTRUCT_MEDIA:
            // Kept until the matching end, because only there are all the media names known and a
            // finding can name them.
            media_at_ = note_token("@media");
            media_names_.clear();
            break;
        case css::CONSTRUCT_PAGE:
        case css::CONSTRUCT_FONT_FACE: {
            const bool page = construct == css::CONSTRUCT_PAGE;
            const std::string_view rule = page ? "@page" : "@font-face";
            const std::size_t at = note_token(rule);
            if (!quiet()) {
                CssFinding& f =
                    add("X0002", at, "vErazO ignores the " + std::string(rule) + " rule and its declarations");
                f.fields.emplace_back("rule", std::string(rule));
                f.fields.emplace_back("function", page ? "FUN_100428f0" : "FUN_10078c00");
            }
            // Raised here and lowered in end(), so that what lies inside an ignored rule can be
            // told from what lies outside.
            ++ignored_depth_;
            break;
        }
        case css::CONSTRUCT_RULE: {
            // The scratch engine's rules only make the compiler answer as in a conversion; none
            // is matched, so the records of the rules before go when a rule begins (their room
            // kept), and a large sheet costs the memory of its names, not of its rules.
            css::RuleStore& store = engine_.store;
            store.simples.clear();
            store.conditions.clear();
            store.rules.clear();
            store.declarations.clear();
            store.entries.clear();
            store.value_bytes.clear();
            break;
        }
        case css::CONSTRUCT_DECLARATION:
            // Must come before the marks are saved: it merges the marks saved for the previous
            // declaration and empties saved_marks_, which the next line overwrites.
            skipped_declaration();
            saved_marks_ = engine_.context.marks;
            // With the marks cleared, any mark set when the declaration ends comes from this
            // declaration. The earlier ones are put back by skipped_declaration.
            engine_.context.clear_marks();
            // The cursor stands in for the declaration's place until property() gives the real
            // one, and the error count is kept to see whether errors occur within it.
            pending_ = Pending{{}, cursor_, errors_, 0, 0, false};
            break;
        default: break;
    }
    return compiler_.begin(construct);
}

std::int32_t CssChecker::end(std::uint32_t construct) {
    switch (construct) {
        case css::CONSTRUCT_PAGE:
        case css::CONSTRUCT_FONT_FACE:
            // A last declaration that never reached its own end is settled while ignored_depth_
            // still counts this rule.
            skipped_declaration();
            if (ignored_depth_ > 0) --ignored_depth_;
            break;
        case css::CONSTRUCT_MEDIA:
            // Read before the compiler ends the block and clears it.
            if (compiler_.skipping() && ignored_depth_ == 0 && media_at_) {
                std::string media;
                for (const std::string& name : media_names_) {
                    if (!media.empty()) media += ", ";
                    media += name;
                }
                CssFinding& f = add("X0002", *media_at_,
                                    "vErazO ignores the rules of @media " + media + ": it reads only all, handheld and screen");
                f.fields.emplace_back("rule", "@media");
                f.fields.emplace_back("media", media);
                f.fields.emplace_back("function", "FUN_10078f00");
            }
            media_at_.reset();
            media_names_.clear();
            break;
        case css::CONSTRUCT_BLOCK: skipped_declaration(); break;
        case css::CONSTRUCT_DECLARATION: {
            // The compiler must end the declaration first: judge_declaration looks at the marks
            // that are set after that. The call to skipped_declaration then reports nothing, as
            // the declaration is judged, but it restores the saved marks and clears the pending
            // one.
            const std::int32_t answer = compiler_.end(construct);
            judge_declaration();
            skipped_declaration();
            return answer;
        }
        default: break;
    }
    return compiler_.end(construct);
}

std::int32_t CssChecker::charset(std::string_view text) {
    const std::size_t at = note_token("@charset");
    if (ignored_depth_ == 0) {
        CssFinding& f = add("X0002", at, "vErazO ignores @charset: the sheet is read as the page is");
        f.fields.emplace_back("rule", "@charset");
        f.fields.emplace_back("function", "FUN_100428f0");
    }
    return compiler_.charset(text);
}

// Like most events with a text, this one only moves the cursor past its token before it is
// forwarded. Leaving that out would let a later search for an equal name stop at this earlier
// occurrence.
std::int32_t CssChecker::import(std::string_view address) {
    (void)note_token(address);
    return compiler_.import(address);
}

std::int32_t CssChecker::import_medium(std::uint32_t code, std::string_view name) {
    (void)note_token(name);
    return compiler_.import_medium(code, name);
}

std::int32_t CssChecker::media_medium(std::uint32_t code, std::string_view name) {
    (void)note_token(name);
    // Names are gathered only while an @media rule is open; end() joins them with ", " for its
    // message.
    if (media_at_) media_names_.push_back(qf::utf8::lossy(name));
    return compiler_.media_medium(code, name);
}

std::int32_t CssChecker::element(std::string_view name) {
    (void)note_token(name);
    return compiler_.element(name);
}

std::int32_t CssChecker::attribute(std::string_view name, std::uint32_t op, std::uint32_t value_kind,
                                   std::string_view value) {
    (void)note_token(value.empty() ? name : value);
    return compiler_.attribute(name, op, value_kind, value);
}

std::int32_t CssChecker::id(std::string_view name) {
    (void)note_token(name);
    return compiler_.id(name);
}

// The place of a pseudo is its ':', one byte before its name.
std::int32_t CssChecker::pseudo(std::uint32_t code, std::string_view name, std::string_view argument) {
    const auto found = find(name);
    // If the name is not found, the finding is placed at the cursor, which is then left alone.
    std::size_t at = cursor_;
    if (found) {
        at = *found > 0 ? *found - 1 : 0;
        cursor_ = *found + name.size();
    }
    if (code == 1) return 0;  // :first-child, the one pseudo the converter matches
    // Codes 2 to 7 and 101 to 104 are passed to the compiler. Any other code is answered with 0
    // and the compiler is not told, so the selector is compiled as if the pseudo were not written.
    const bool known = (code >= 2 && code <= 7) || (code >= 101 && code <= 104);
    if (!quiet()) {
        const std::string shown = qf::utf8::lossy(name);
        CssFinding& f = known ? add("X0003", at, "vErazO never applies a rule with ':" + shown + "': only :first-child matches")
                              : add("X0003", at, "':" + shown +
                                                     "' is not a pseudo-class of vErazO: the selector applies as if it were absent");
        f.fields.emplace_back("pseudo", shown);
        f.fields.emplace_back("function", known ? "FUN_10079790" : "FUN_10079120");
        f.fix = "use a class for what the document must show; :first-child is the only pseudo vErazO matches";
    }
    return known ? compiler_.pseudo(code, name, argument) : 0;
}

std::int32_t CssChecker::combinator(std::uint32_t kind) { return compiler_.combinator(kind); }

std::int32_t CssChecker::property(std::string_view name) {
    const std::size_t at = note_token(name);
    // The compiler goes first: the id and the analyser copied below are read from the context
    // after it has handled the name. An id of 0 and an analyser of 0 each get their own finding in
    // judge_declaration.
    const std::int32_t answer = compiler_.property(name);
    if (pending_) {
        pending_->property.assign(name);
        pending_->at = at;
        pending_->id = engine_.context.property;
        pending_->analyser = engine_.context.analyser;
    }
    return answer;
}

// Numbers arrive as values without their source text, so there is no token to look for and the
// cursor stays where it is.
std::int32_t CssChecker::number(std::uint32_t sign, std::uint32_t value_type, std::uint32_t unit,
                                std::uint32_t integer, std::uint32_t fraction, std::uint32_t fraction_digits) {
    return compiler_.number(sign, value_type, unit, integer, fraction, fraction_digits);
}

std::int32_t CssChecker::color(std::uint32_t rgb) { return compiler_.color(rgb); }

std::int32_t CssChecker::string(std::string_view text) {
    (void)note_token(text);
    return compiler_.string(text);
}

std::int32_t CssChecker::ident(std::string_view text) {
    (void)note_token(text);
    return compiler_.ident(text);
}

std::int32_t CssChecker::url(std::string_view text) {
    (void)note_token(text);
    return compiler_.url(text);
}

std::int32_t CssChecker::unicode_range(std::uint32_t first, std::uint32_t last) {
    return compiler_.unicode_range(first, last);
}

std::int32_t CssChecker::function(std::uint32_t depth, std::uint32_t sign, std::string_view name) {
    (void)note_token(name);
    return compiler_.function(depth, sign, name);
}

std::int32_t CssChecker::operator_token(std::uint32_t op) { return compiler_.operator_token(op); }

std::int32_t CssChecker::important() { return compiler_.important(); }

// The value of a declaration as written: after the first ':' at or after its property, up to
// the next ';' or '}' or the end, blanks trimmed; the units of a wide text decoded.
std::size_t CssChecker::find_from(ForwardFind& last, std::string_view bytes, std::size_t from) const {
    if (last.start != std::string_view::npos && from >= last.start && from <= last.found) return last.found;
    last.start = from;
    last.found = search_.find_first_of(bytes, from);
    return last.found;
}

// For "color : red ;" the result is "red". Without a ':' after the property the value is empty.
// The two remembered searches keep many declarations from scanning the same stretch again and
// again.
std::string CssChecker::value_text(std::size_t property_at) const {
    std::size_t from = find_from(value_colon_, ":", property_at);
    if (from == std::string_view::npos) return {};
    ++from;
    std::size_t to = find_from(value_end_, ";}", from);
    if (to == std::string_view::npos) to = search_.size();
    while (from < to && is_blank(search_[from])) ++from;
    while (to > from && is_blank(search_[to - 1])) --to;
    // A narrow text can be cut straight from the search text; a wide one is read again from text_,
    // because search_ holds only half of each unit.
    if (!wide_) return qf::utf8::lossy(search_.substr(from, to - from));
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        const std::size_t b = 2 + 2 * i;
        const char32_t u = static_cast<char32_t>(text_[b] | (text_[b + 1] << 8));
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < to) {
            const char32_t low = static_cast<char32_t>(text_[b + 2] | (text_[b + 3] << 8));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                qf::mbcs::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                // Passes over the low half; the loop's own step then passes over the high half.
                ++i;
                continue;
            }
        }
        qf::mbcs::append_utf8(out, u >= 0xD800 && u <= 0xDFFF ? char32_t{0xFFFD} : u);
    }
    return out;
}

// Gives a declaration that was read to its end at most one finding. The order of the tests
// matters: an unknown property has no analyser worth naming, and without an analyser no value
// could be accepted.
void CssChecker::judge_declaration() {
    if (!pending_) return;
    // Set even when no finding is wanted here, so that skipped_declaration does not take the
    // declaration for a dropped one.
    pending_->judged = true;
    if (quiet()) return;
    const Pending& d = *pending_;
    const std::string property = qf::utf8::lossy(d.property);
    if (d.id == 0) {
        CssFinding& f = add("C0101", d.at, "'" + property + "' is not a property of CSS 2: the declaration is ignored");
        f.fields.emplace_back("property", property);
        f.fix = "correct the name of the property, or remove the declaration";
    } else if (d.analyser == 0) {
        CssFinding& f = add("X0001", d.at, "vErazO ignores the property '" + property + "': it has no analyser for it");
        f.fields.emplace_back("property", property);
        f.fields.emplace_back("function", "FUN_1007ffc0");
        f.fix = "remove the declaration if the document relies on it";
    } else if (std::none_of(engine_.context.marks.begin(), engine_.context.marks.end(),
                            [](std::uint32_t m) { return (m & css::MARK_SPECIFIED) != 0; })) {
        // The marks were cleared when the declaration began, so no specified mark now means that
        // no part of the value was taken. The value is read from the source, to be shown as
        // written.
        const std::string value = value_text(d.at);
        const std::string analyser = qf::code_text(d.analyser);
        CssFinding& f = add("C0102", d.at, "the value '" + value + "' of '" + property + "' is ignored: vErazO does not read it");
        f.fields.emplace_back("property", property);
        f.fields.emplace_back("value", value);
        f.fields.emplace_back("analyser", analyser);
        f.cause = "the analyser " + analyser + " of the property accepts no part of it (FUN_1007a470 is never reached)";
        f.fix = "write a value of CSS 2 the property accepts";
    }
}

// Closes the pending declaration, if there is one, and gives the context its earlier marks back.
// It runs wherever a declaration may have been left without an end: at the next declaration, at
// the end of a block or ignored rule, and at the end of the text.
void CssChecker::skipped_declaration() {
    if (pending_) {
        const Pending& d = *pending_;
        // Reported only when nothing else has spoken for the declaration: it was not judged, and
        // the error count is the same as at its begin.
        if (!d.judged && d.errors == errors_ && !quiet()) {
            const std::string property = qf::utf8::lossy(d.property);
            CssFinding& f = add("C0041", d.at, "the declaration of '" + property + "' does not read: it is dropped");
            f.fields.emplace_back("property", property);
            f.cause = "the parser skips it to the next ';' or '}' (FUN_100716b0) without reporting an error";
            f.fix = "write property: value;";
        }
        pending_.reset();
    }
    // The marks are merged, not replaced, so those of the declaration just closed stay as well:
    // saved 0x1 and new 0x2 give 0x3. The saved ones are then zeroed, which makes a second call
    // change nothing.
    for (std::size_t s = 0; s < saved_marks_.size(); ++s) engine_.context.marks[s] |= saved_marks_[s];
    saved_marks_.fill(0);
}

namespace {

// Moves findings into a report. Given offsets, a finding's place in the CSS text is looked up
// there to get its place in the page; an empty span means that the places already belong to the
// reported file.
void report_findings(PageReport& report, std::vector<CssFinding> findings, std::span<const std::uint64_t> offsets) {
    for (CssFinding& f : findings) {
        std::uint64_t at = f.offset;
        // A finding at the very end of the text is one past the last offset, so it is shown at the
        // last byte.
        if (!offsets.empty()) at = offsets[std::min<std::uint64_t>(f.offset, offsets.size() - 1)];
        Diagnostic& d = report.report(f.code, at, std::move(f.message));
        d.fields = std::move(f.fields);
        d.cause = std::move(f.cause);
        d.fix = std::move(f.fix);
    }
}

}  // namespace

namespace {

// The bytes a text and its findings hold while kept: their texts and records, and the entry.
std::size_t kept_size(std::string_view text, const std::vector<CssFinding>& found) {
    // An estimate for the memory limit, with 64 for the entry itself. A text of 30 bytes without
    // findings counts as 94.
    std::size_t size = 64 + text.size();
    for (const CssFinding& f : found) {
        size += sizeof(CssFinding) + f.message.size() + (f.cause ? f.cause->size() : 0) + (f.fix ? f.fix->size() : 0);
        for (const Field& field : f.fields) size += sizeof(Field) + field.second.size();
    }
    return size;
}

}  // namespace

// Judges equal texts once, as the same style attribute may occur many times. The places kept are
// those within the text, so one result serves every occurrence, each with its own offsets.
std::vector<CssFinding> JudgedCss::findings(std::string_view text, bool declarations) {
    // Two tables are needed because the same text gives different findings when read as
    // declarations and as a sheet.
    auto& kept = declarations ? declarations_ : sheets_;
    if (const auto known = kept.find(text); known != kept.end()) return known->second;
    std::vector<CssFinding> found = judge_css(qf::as_bytes(text), declarations);
    // The minimum keeps the room left from wrapping. With 100 bytes left, a text counted as 94 is
    // kept and one counted as 104 is not. Nothing is dropped to make room: a text that does not
    // fit is judged afresh each time.
    if (const std::size_t size = kept_size(text, found); size <= KEPT_BYTES - std::min(bytes_, KEPT_BYTES)) {
        bytes_ += size;
        kept.emplace(std::string(text), found);
    }
    return found;
}

// Judges the style texts recorded for one page and then its linked sheets. Findings in the page,
// missing sheets included, go to page_list; findings inside a sheet go to sheet_list under the
// sheet's own path. The caller passes the same handled set for each page so that a shared sheet is
// judged once.
void judge_styles(const StyleRecorder& style, std::string_view page_url, std::unordered_set<std::string>& handled,
                  const std::vector<crawl::SiteFolder>& site, JudgedCss& judged, std::vector<Diagnostic>& page_list,
                  std::vector<Diagnostic>& sheet_list) {
    if (!style.index) return;  // the page was never read: nothing was recorded
    PageReport page(style.page_path, style.index);
    for (const StyleText& text : style.texts) {
        // A style attribute is read as bare declarations, other style texts as whole sheets.
        report_findings(page, judged.findings(text.css, text.kind == STYLE_ATTRIBUTE), text.offsets);
    }
    for (const LinkedSheet& sheet : style.sheets) {
        // An href over the capacity ends the loop and does not just skip this sheet, as with a URL
        // that cannot be combined below.
        if (sheet.href.size() > conv::link::URL_CAPACITY) break;
        auto resolved = conv::link::combine(page_url, sheet.href);
        if (!resolved) break;  // the converter reads no later <link> either
        // The local file of the URL up to its query, with '/' separators.
        const std::optional<std::string> target = conv::link::file_path(resolved->url);
        if (!target) continue;
        // The URL is moved into the set, so the file path has to be worked out before this. It is
        // entered before the file is opened, which means that a missing sheet is reported only for
        // the first page that links it.
        if (!handled.insert(std::move(resolved->url)).second) continue;  // judged on an earlier page
        // An empty site list is passed as a null pointer.
        auto file = crawl::read_known_file_nocase(std::filesystem::path(*target), site.empty() ? nullptr : &site);
        // The sheet as the page writes it: its href from the page's path as shown (a page
        // address, and so the URL of its sheet, may be lower-cased), whatever the letter case
        // of the file found.
        std::string shown = conv::link::written_path(style.page_path, sheet.href)
                                .value_or(crawl::path_as_found(*target));
        if (!file) {
            const std::string link = qf::utf8::lossy(sheet.href);
            Diagnostic& d = page.report("L0201", sheet.offset, "the linked style sheet '" + link + "' is not there");
            d.fields.emplace_back("link", link);
            d.fields.emplace_back("target", std::move(shown));
            d.cause = NoteText::fixed("vErazO skips a sheet it cannot open: the page is converted without it");
            d.fix = NoteText::fixed("restore the sheet, or correct the href");
            continue;
        }
        // The page's own path may differ from the file's in letter case: the link is the file opened.
        if (file->led_out) {
            const std::string link = qf::utf8::lossy(sheet.href);
            Diagnostic& d = page.report("L0201", sheet.offset,
                                        "the linked style sheet '" + link + "' cannot be read: it is out of the site");
            d.fields.emplace_back("link", link);
            d.fields.emplace_back("target", qf::utf8::lossy(file->real_path));
            d.cause = "a symbolic link on the path " + text::controls_escaped(qf::utf8::lossy(file->path)) +
                      " leads it out of the folder of the start page: no sheet is read out of the site, and the "
                      "page is converted without it";
            d.fix = NoteText::fixed("copy the sheet into the site's folder");
            continue;
        }
        quorbel_format::Bytes& bytes = file->bytes;
        const bool wide = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
        // Judged before the next line moves the bytes into the line index, which leaves them empty
        // here.
        std::vector<CssFinding> findings = judge_css(bytes, false);
        PageReport report(std::move(shown), std::make_shared<const lint_pos::LineIndex>(std::move(bytes), wide));
        // No offsets are passed: the text judged is the file itself, so the findings' places are
        // already file offsets.
        report_findings(report, std::move(findings), {});
        std::move(report).finish(sheet_list);
    }
    // Finished after the loop, because the loop still adds its findings about sheets that could
    // not be read to this report.
    std::move(page).finish(page_list);
}

}  // namespace quorbel::lint
