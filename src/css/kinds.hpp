#pragma once
// Property kinds: the nine kinds of small shared entries (fonts, colours, colour pairs,
// margins, padding, borders, and one entry per paragraph, character and cell format) into
// which the writer close breaks the formats, and their serialised form, one record per
// non-empty kind: a header per entry whose first byte flags which of three columns carry
// more of the entry's bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quorbel_format/bytes.hpp"
#include "sdoc/classes.hpp"

namespace quorbel::css::kinds {

enum class PropertyKind : std::uint8_t {
    Font = 0,        // style code, size byte
    Colour = 1,      // 0, red, green, blue
    Pair = 2,        // 0, 0, first and second colour index (u16 each)
    Margins = 3,     // 0, 0, four bytes a1..a4, four bytes b1..b4
    Padding = 4,     // 0, four sums
    Borders = 5,     // 0, 0, four colour indices (u16), four widths, four style bytes
    Paragraph = 6,   // alignment, flags, pair, margins, borders, padding (u16), X, N, U, V (u16)
    Character = 7,   // O, P, font, pair, margins, borders, padding (u16)
    Cell = 8,        // vertical code, flags, borders, padding, colour, width (u16)
};
inline constexpr std::size_t KIND_COUNT = 9;

// The length of every entry of each kind. The u16 values inside an entry are little-endian.
inline constexpr std::array<std::size_t, KIND_COUNT> ENTRY_SIZE = {2, 4, 6, 10, 5, 18, 16, 12, 10};

// The header flags of the three columns.
inline constexpr std::uint8_t COLUMN_1 = 0x10;
inline constexpr std::uint8_t COLUMN_2 = 0x20;
inline constexpr std::uint8_t COLUMN_3 = 0x40;

// One serialised kind: `main` holds the headers (one per entry, in entry order), `kind` the
// kind, `extra` the three columns (each one string per entry whose header flags it).
using PropertyKindRecord = sdoc::PropertyKindEntry;

// The entries of the nine kinds, kind 0 first, each list in order of first use.
using KindLists = std::array<std::vector<quorbel_format::Bytes>, KIND_COUNT>;

// Walks the kinds from 0 to 8.
struct KindCursor {
    const KindLists& lists;
    std::size_t next = 0;  // the kind to look at next
};

// The record of the next kind that has entries, moving the cursor past it; none after the
// last. An entry whose length is not its kind's is a program fault.
[[nodiscard]] std::optional<PropertyKindRecord> next_kind_record(KindCursor& cursor);

}  // namespace quorbel::css::kinds
