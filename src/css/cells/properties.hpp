#pragma once
// The property kinds of the writer close: interning entries, colours and borders into the
// nine kinds, breaking every used paragraph, character and cell format into them, putting the
// cell formats' entries into the table records, and gathering the serialised kinds.

#include <cstdint>
#include <span>
#include <vector>

#include "css/builder.hpp"
#include "css/cells/pool.hpp"
#include "css/cells/state.hpp"
#include "css/kinds.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::css::cells {

// Result codes of the property steps.
inline constexpr std::uint32_t E_KIND_FULL = 0x85160001u;    // a kind's 65535th entry
inline constexpr std::uint32_t E_KIND_PAST_BYTE = 0xFFFFFFFEu;  // a kind past 255 entries

// The colour-use mask: which colours the document's formats name.
inline constexpr std::uint8_t COLOUR_USE_MID_GREY = 0x02;   // grey 0x55 or 0xAA
inline constexpr std::uint8_t COLOUR_USE_GREY = 0x04;       // another grey of the 0x11 steps
inline constexpr std::uint8_t COLOUR_USE_COLOUR = 0x10;     // any other grey or colour

// The 1-based index of `bytes` among the entries of `kind`, appending them when new. The
// 65535th entry is appended and then answered with E_KIND_FULL, so no index exceeds 0xFFFE.
[[nodiscard]] quorbel_format::ConvResult<std::uint32_t> intern_property(WriterState& state, kinds::PropertyKind kind,
                                                                        quorbel_format::ByteView bytes);

// Adds the colour to the colour-use mask (on every call, a known colour too), then interns
// (0, red, green, blue) as a colour entry.
[[nodiscard]] quorbel_format::ConvResult<std::uint32_t> intern_colour(WriterState& state, std::uint8_t red,
                                                                      std::uint8_t green, std::uint8_t blue);

// The borders entry of four sides: widths, colours (red, green, blue per side) and styles as
// a format holds them, with the flag word: per side s, 0x100 << s present, 0x1000 << s
// colour given, 0x10000 << s style given. Answers 0, interning nothing, when no side is
// drawn (a side is drawn when present, styled and of a non-zero width).
[[nodiscard]] quorbel_format::ConvResult<std::uint32_t> intern_border(WriterState& state,
                                                                      std::span<const std::uint8_t, 4> widths,
                                                                      std::span<const std::uint8_t, 12> colours,
                                                                      std::span<const std::uint8_t, 4> styles,
                                                                      std::uint32_t flags);

// Breaks every format with a non-zero use count into property entries: the paragraph
// formats, then the character formats, then the cell formats, each in index order, filling
// each format's property index (0 when it makes no entry) and the colour-use mask. Fails with
// 0x85160001 (a kind full), 0xFFFFFFFF (a use-count list shorter than its format table, or a
// used format past it), or, after all three passes, 0xFFFFFFFE when a kind holds more than
// 255 entries.
[[nodiscard]] quorbel_format::ConvResult<void> format_properties(WriterState& state,
                                                                 const builder::DocumentBuilder& builder);

// Replaces the cell-format numbers of the table-layout records (u32 at bytes 32-35) and of
// the cell items of the row-group records (u32 at 20 + 12j) by the property indices of
// `cell_formats`, in place, and fills each row group's runs of equal indices (u16 at 6-7),
// its longest run (8-9) and its largest index (18-19). Fails with 0xFFFFFFFF for a number
// past `cell_formats` or a record too short for its fields, 0x80000000 for an index above
// 0xFFFE; the records rewritten before the failure stay rewritten.
[[nodiscard]] quorbel_format::ConvResult<void> apply_cell_formats(StringPool& table_layouts, StringPool& row_groups,
                                                                  std::span<const FormatUse> cell_formats);

// The serialised records of the kinds that have entries, kind 0 to 8.
[[nodiscard]] std::vector<kinds::PropertyKindRecord> collect_kind_records(const WriterState& state);

}  // namespace quorbel::css::cells
