#pragma once
// Letter case of text: ASCII folding for names the converter compares without ASCII case
// (schemes, hosts, extensions, MIME types, prefixes), and the Unicode lower case used where
// names are compared beyond ASCII (file names found on disk), the Unicode upper case of
// headings in plain text. Unicode white space and the
// trimming of text at both ends.

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace quorbel::text {

// A-Z to a-z; every other byte unchanged.
[[nodiscard]] constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The text with A-Z turned to a-z; every other byte unchanged.
[[nodiscard]] inline std::string ascii_lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

// The byte order of a and b with A-Z folded to a-z on both sides (a prefix sorts first):
// negative, 0 or positive.
[[nodiscard]] constexpr int compare_ascii_folded(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) continue;  // equal bytes fold alike
        const auto x = static_cast<unsigned char>(ascii_lower(a[i]));
        const auto y = static_cast<unsigned char>(ascii_lower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Whether a and b are equal with A-Z folded to a-z.
[[nodiscard]] constexpr bool equal_ascii_folded(std::string_view a, std::string_view b) {
    return a.size() == b.size() && compare_ascii_folded(a, b) == 0;
}

// Whether one of the blank-separated words of `words` is `word`, A-Z folded (a rel value that
// holds "stylesheet").
[[nodiscard]] constexpr bool holds_word_ascii_folded(std::string_view words, std::string_view word) {
    std::size_t at = 0;
    while (at < words.size()) {
        const std::size_t end = std::min(words.find_first_of(" \t\n\r\f", at), words.size());
        if (equal_ascii_folded(words.substr(at, end - at), word)) return true;
        at = end + 1;
    }
    return false;
}

// Tables of names compared without ASCII case: rows that are names or have a `name` member,
// sorted by compare_ascii_folded (which each table checks at compile time with
// is_sorted_ascii_folded) and searched by bisection. index_ascii_folded answers the index of
// the row whose name equals `name` with A-Z folded, or the row count; find_ascii_folded that
// row, or nullptr.
[[nodiscard]] constexpr std::string_view row_name(std::string_view row) { return row; }
template <class Row>
    requires requires(const Row& row) { row.name; }
[[nodiscard]] constexpr std::string_view row_name(const Row& row) {
    return row.name;
}
template <class Row, std::size_t N>
[[nodiscard]] constexpr bool is_sorted_ascii_folded(const std::array<Row, N>& rows) {
    for (std::size_t i = 1; i < N; ++i)
        if (compare_ascii_folded(row_name(rows[i - 1]), row_name(rows[i])) >= 0) return false;
    return true;
}
template <class Row>
[[nodiscard]] constexpr std::size_t index_ascii_folded(std::span<const Row> rows, std::string_view name) {
    std::size_t low = 0;
    std::size_t high = rows.size();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        const int c = compare_ascii_folded(name, row_name(rows[mid]));
        if (c == 0) return mid;
        if (c < 0)
            high = mid;
        else
            low = mid + 1;
    }
    return rows.size();
}
template <class Row, std::size_t N>
[[nodiscard]] constexpr std::size_t index_ascii_folded(const std::array<Row, N>& rows, std::string_view name) {
    return index_ascii_folded(std::span<const Row>(rows), name);
}
template <class Row, std::size_t N>
[[nodiscard]] constexpr const Row* find_ascii_folded(const std::array<Row, N>& rows, std::string_view name) {
    const std::size_t i = index_ascii_folded(rows, name);
    return i < N ? &rows[i] : nullptr;
}

// The converter's own name search, for tables it stores in the order that folds letters to
// UPPER case: bisection over the rows [0, N - 1] with the middle (low + high) / 2, comparing
// by compare_ascii_folded (letters folded to LOWER case). Because the two foldings order `_`
// apart from the letters, a few rows are never found; which ones depends on the exact probes,
// so this search keeps them rather than index_ascii_folded's. `rows` is an array or a span of
// rows that row_name reads. Answers the index of the row found, or rows.size().
template <class Rows>
[[nodiscard]] constexpr std::size_t index_upper_sorted(const Rows& rows, std::string_view key) {
    // Signed bounds: the search ends when high falls below low.
    std::ptrdiff_t low = 0;
    std::ptrdiff_t high = static_cast<std::ptrdiff_t>(rows.size()) - 1;
    while (low <= high) {
        const std::ptrdiff_t mid = (low + high) / 2;
        const int c = compare_ascii_folded(key, row_name(rows[static_cast<std::size_t>(mid)]));
        if (c == 0) return static_cast<std::size_t>(mid);
        if (c < 0)
            high = mid - 1;
        else
            low = mid + 1;
    }
    return rows.size();
}

// The Unicode lower case of UTF-8 text, character by character (the full mapping: U+0130
// becomes "i" and U+0307). The mapping takes no context: a final capital sigma becomes σ like
// any other. Bytes that are not UTF-8 each become U+FFFD first.
[[nodiscard]] std::string to_lower(std::string_view text);

// UTF-8 text as it may be shown on a terminal: each control character (C0, DEL and the C1
// characters U+0080 to U+009F), which could end a line of a report or drive the terminal, as
// U+FFFD; with `keep_lines`, line feeds and tabs stay. Everything else is kept byte for byte.
[[nodiscard]] std::string controls_replaced(std::string_view text, bool keep_lines = false);

// A name as a message, a field or a report line writes it (a file or folder name, a path, an
// address, a document's title, a database's name, type and creator): each control character,
// which could start a line of its own in a message or drive the terminal, as the escape the JSON
// lines write for it: TAB, LF and CR as \t, \n and \r; any other C0 control, DEL and the C1
// controls (U+0080 to U+009F) as \u and four lower-case hexadecimal digits (ESC is \u001b).
// Bytes that are not UTF-8 become U+FFFD, one for each maximal invalid subsequence. Everything
// else is kept byte for byte, a backslash too: the text is for reading, and the JSON line of a
// coded diagnostic holds the name itself. A text without control characters comes back
// unchanged, so escaping twice escapes once.
[[nodiscard]] std::string controls_escaped(std::string_view text);
// Appends `controls_escaped(text)` to `out`.
void append_controls_escaped(std::string& out, std::string_view text);

// The lower case of one code point that maps to one code point (itself when it has none).
[[nodiscard]] char32_t to_lower(char32_t c);

// The Unicode upper case of UTF-8 text, character by character, with the full mapping: a
// character may become several ("ß" becomes "SS", U+0149 "ʼN"); characters without an upper
// case stay as they are. Bytes that are not UTF-8 each become U+FFFD first.
[[nodiscard]] std::string to_upper(std::string_view text);

// Whether c has the Unicode White_Space property: U+0009 to U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000 (U+200B is not one).
[[nodiscard]] constexpr bool is_white_space(char32_t c) {
    if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || c == 0x20;
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// The UTF-8 text without the white space (is_white_space) at both ends: a view into `text`.
// A byte that is not UTF-8 counts as U+FFFD, so it is kept.
[[nodiscard]] std::string_view trim(std::string_view text);

// Whether two words are one edit apart: a letter added, dropped or changed, or two neighbours
// swapped (bytes compared exactly; equal words are not).
[[nodiscard]] bool one_edit_apart(std::string_view a, std::string_view b);

}  // namespace quorbel::text
