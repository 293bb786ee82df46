/*
 * Looks up charset names in the sorted table CHARSET_NAMES and reads the parameters of a
 * Content-Type value one at a time. The two lookups fold letters differently and can disagree on a
 * name. next_parameter() keeps its state in the caller's cursor, which is handed back for each
 * further parameter.
 */
#include "charset.hpp"

#include <algorithm>
#include <array>

#include "quorbel_format/internal_error.hpp"
#include "text.hpp"

namespace quorbel::charset {

namespace {

constexpr std::array<bool, 256> token_table() {
    std::array<bool, 256> t{};
    for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = true;
    for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<std::size_t>(c)] = true;
    for (int c = 'a'; c <= 'z'; ++c) t[static_cast<std::size_t>(c)] = true;
    // The cast matters where char is signed: a negative value would index outside the table. Bytes
    // from 0x80 up stay false.
    for (const char c : std::string_view("!#$%&'*+-.^_`|~")) t[static_cast<unsigned char>(c)] = true;
    return t;
}
constexpr std::array<bool, 256> TOKEN = token_table();

bool is_token(char c) { return TOKEN[static_cast<unsigned char>(c)]; }
bool is_blank(char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }

}  // namespace

std::optional<CharsetMib> mib_of(std::string_view name) {
    const std::size_t row = text::index_upper_sorted(CHARSET_NAMES, name);
    if (row == CHARSET_NAMES.size()) return std::nullopt;
    return CHARSET_NAMES[row].mib;
}

std::optional<CharsetMib> mib_named(std::string_view name) {
    // The rows are in the order of their bytes with ASCII letters folded to upper case.
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    // The order depends on the folding: '_' (0x5F) sorts after 'Z' (0x5A) but before 'z' (0x7A).
    // This comparison must match the order of the rows, or the binary search misses names.
    const auto less = [&upper](std::string_view a, std::string_view b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [&upper](char x, char y) {
            return static_cast<unsigned char>(upper(x)) < static_cast<unsigned char>(upper(y));
        });
    };
    const auto row = std::lower_bound(CHARSET_NAMES.begin(), CHARSET_NAMES.end(), name,
                                      [&less](const CharsetName& r, std::string_view key) { return less(r.name, key); });
    // lower_bound gives the first row not less than the name; it is a match only if the name is
    // not less than the row either.
    if (row == CHARSET_NAMES.end() || less(name, row->name)) return std::nullopt;
    return row->mib;
}

// For "text/html; charset=utf-8" the name starts at 11 with length 7, the value at 19 with length
// 5, and the cursor ends at position 24 with 0 remaining.
std::uint32_t next_parameter(std::string_view text, ParameterCursor& cursor) {
    cursor.name_length = 0;
    cursor.value_length = 0;
    // The position is tested first, so the subtraction cannot wrap around.
    if (cursor.position > text.size() || cursor.remaining > text.size() - cursor.position) {
        quorbel_format::internal_error("a parameter cursor outside its text");
    }
    if (cursor.remaining == 0) return NO_MORE_PARAMETERS;
    const std::size_t end = static_cast<std::size_t>(cursor.position + cursor.remaining);
    std::size_t at = static_cast<std::size_t>(cursor.position);
    // Every path below leaves the cursor at `at`.
    const auto leave = [&](std::uint32_t answer) {
        cursor.position = at;
        cursor.remaining = end - at;
        return answer;
    };

    while (at < end && text[at] != ';' && text[at] != ',') ++at;
    if (at == end) return leave(NO_MORE_PARAMETERS);
    if (text[at++] == ',') return leave(NO_MORE_PARAMETERS);

    while (at < end && !is_token(text[at])) ++at;
    cursor.name_start = at;
    while (at < end && is_token(text[at])) ++at;
    cursor.name_length = at - cursor.name_start;
    if (at == end) return leave(PARAMETER_FOUND);

    while (at < end && text[at] != '=') ++at;
    if (at == end) return leave(PARAMETER_FOUND);
    // The search for '=' also passes over ';', so "; a; b=c" gives `a` the value "c" and `b` is
    // not reported.
    ++at;
    while (at < end && is_blank(text[at])) ++at;
    if (at == end) return leave(PARAMETER_FOUND);

    if (text[at] == '"') {
        // The start is taken before stepping over the quote, so the value "x" in quotes has length
        // 3.
        cursor.value_start = at++;
        while (at < end && text[at] != '"') at += (text[at] == '\\' && end - at >= 2) ? 2 : 1;
        if (at < end) ++at;  // the closing quote
    } else {
        while (at < end && !is_token(text[at])) ++at;
        cursor.value_start = at;
        while (at < end && is_token(text[at])) ++at;
    }
    cursor.value_length = at - cursor.value_start;
    return leave(PARAMETER_FOUND);
}

}  // namespace quorbel::charset
