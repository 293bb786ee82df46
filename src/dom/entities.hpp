#pragma once
// The named character entities (ENTITIES, generated) and the first-letter index the reference
// reader narrows its search from: for each ASCII letter, the rows whose name starts with it.

#include <array>
#include <cstdint>

#include "dom/entity_table.hpp"

namespace quorbel::dom {

// A half-open range of ENTITIES rows.
struct EntityRange {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    friend bool operator==(const EntityRange&, const EntityRange&) = default;
};

namespace detail {

consteval bool entities_sorted() {
    for (std::size_t i = 1; i < ENTITIES.size(); ++i) {
        if (!(ENTITIES[i - 1].name < ENTITIES[i].name)) return false;
    }
    return true;
}

// The rows of each letter from `first` to first + 25, in the byte order of the table.
consteval std::array<EntityRange, 26> letter_ranges(char first) {
    std::array<EntityRange, 26> ranges{};
    for (std::size_t letter = 0; letter < 26; ++letter) {
        const char c = static_cast<char>(first + static_cast<char>(letter));
        std::size_t row = 0;
        while (row < ENTITIES.size() && ENTITIES[row].name.front() < c) ++row;
        std::size_t end = row;
        while (end < ENTITIES.size() && ENTITIES[end].name.front() == c) ++end;
        ranges[letter] = {static_cast<std::uint16_t>(row), static_cast<std::uint16_t>(end)};
    }
    return ranges;
}

}  // namespace detail

static_assert(detail::entities_sorted(), "ENTITIES must be sorted by bytes: the reader narrows runs of neighbouring rows");

// The rows of the names that start with A to Z, and with a to z.
inline constexpr std::array<EntityRange, 26> ENTITIES_UPPER = detail::letter_ranges('A');
inline constexpr std::array<EntityRange, 26> ENTITIES_LOWER = detail::letter_ranges('a');

// The rows whose name starts with `c`; empty for a character that is not an ASCII letter.
[[nodiscard]] constexpr EntityRange entity_range(std::uint32_t c) {
    if (c >= 'A' && c <= 'Z') return ENTITIES_UPPER[c - 'A'];
    if (c >= 'a' && c <= 'z') return ENTITIES_LOWER[c - 'a'];
    return {};
}

}  // namespace quorbel::dom
