#pragma once
// Name tables of the CSS layer: rows of (name, code) sorted by their names with ASCII letters
// folded to lower case, searched by bisection in the same order. The tokenizer's unit and
// at-keyword tables, the parser's media and pseudo tables and the style engine's property,
// keyword and colour tables all use this search.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorbel::css {

// One row of a name table.
struct NamedCode {
    std::string_view name;
    std::uint32_t code;
};

[[nodiscard]] constexpr unsigned char fold_ascii(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

// Compares two names byte by byte as unsigned bytes, ASCII letters folded to lower case;
// negative, 0 or positive like strcmp.
[[nodiscard]] constexpr int compare_folded(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = fold_ascii(a[i]);
        const unsigned char y = fold_ascii(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Whether the rows are in strictly increasing folded order (checked at compile time by
// each table, since the search relies on it).
template <class Row, std::size_t N>
[[nodiscard]] constexpr bool is_sorted_folded(const std::array<Row, N>& rows) {
    for (std::size_t i = 1; i < N; ++i)
        if (compare_folded(rows[i - 1].name, rows[i].name) >= 0) return false;
    return true;
}

// The row whose name equals `name` with ASCII letters folded, or nullptr. The rows must be
// sorted as is_sorted_folded checks; `Row` has a `name` member.
template <class Row, std::size_t N>
[[nodiscard]] constexpr const Row* find_folded(const std::array<Row, N>& rows, std::string_view name) {
    std::size_t low = 0;
    std::size_t high = N;
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        const int c = compare_folded(name, rows[mid].name);
        if (c == 0) return &rows[mid];
        if (c < 0)
            high = mid;
        else
            low = mid + 1;
    }
    return nullptr;
}

// The code of `name` in a table of NamedCode rows, or `missing` when it is not there.
template <std::size_t N>
[[nodiscard]] constexpr std::uint32_t code_of(const std::array<NamedCode, N>& rows, std::string_view name,
                                              std::uint32_t missing) {
    const NamedCode* row = find_folded(rows, name);
    return row ? row->code : missing;
}

}  // namespace quorbel::css
