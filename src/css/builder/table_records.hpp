#pragma once
// The records of the builder's table stream: their sizes and the byte offset of each field
// (all little-endian), shared by the builder, the tag handlers that write the records, the
// element style streams that read them while a cell starts, and the writer close. A record
// is addressed by its byte offset in the stream; a link between records is such an offset,
// NONE (-1) for none.

#include <array>
#include <cstddef>
#include <cstdint>

namespace quorbel::css::builder {

inline constexpr std::uint32_t TABLE_RECORD_SIZE = 76;
inline constexpr std::uint32_t ROW_GROUP_RECORD_SIZE = 16;
inline constexpr std::uint32_t ITEM_RECORD_SIZE = 12;
inline constexpr std::uint32_t ROW_RECORD_SIZE = 24;
inline constexpr std::uint32_t CELL_RECORD_SIZE = 20;
using TableRecord = std::array<std::uint8_t, TABLE_RECORD_SIZE>;
using RowGroupRecord = std::array<std::uint8_t, ROW_GROUP_RECORD_SIZE>;
using ItemRecord = std::array<std::uint8_t, ITEM_RECORD_SIZE>;
using RowRecord = std::array<std::uint8_t, ROW_RECORD_SIZE>;
using CellRecord = std::array<std::uint8_t, CELL_RECORD_SIZE>;

// Table record.
namespace table_field {
inline constexpr std::size_t NEXT = 0;             // u32: the table begun next in the document
inline constexpr std::size_t PARENT = 4;           // u32: the innermost table open when it began
inline constexpr std::size_t FORMAT = 8;           // u32: cell format number
inline constexpr std::size_t SPACING = 12;         // u8: cell spacing
inline constexpr std::size_t RULES = 13;           // u8: 0 none, 1 all, 2 groups, 3 rows, 4 cols
inline constexpr std::size_t BORDER = 14;          // u8: border width code
inline constexpr std::size_t CAPTION_ALIGN = 15;   // u8: 0 top, 1 bottom, 2 left, 3 right
inline constexpr std::size_t START = 16;           // u32: text position
inline constexpr std::size_t END = 20;             // u32: text position
inline constexpr std::size_t CAPTION_START = 24;   // u32: text position, 0 without a caption
inline constexpr std::size_t CAPTION_END = 28;     // u32
inline constexpr std::size_t NUMBER = 32;          // u16: the tables open around it when it began
inline constexpr std::size_t COLUMN_COUNT = 34;    // u16: the widest row's column count
inline constexpr std::size_t ROW_COUNT = 36;       // u32
inline constexpr std::size_t FIRST_ROW = 40;       // u32
inline constexpr std::size_t LAST_ROW = 44;        // u32: the row new rows are chained to
inline constexpr std::size_t ROWS_AHEAD = 48;      // u32: rows made in advance and not used yet
inline constexpr std::size_t LAST_ROW_AHEAD = 52;  // u32: the last row made in advance
inline constexpr std::size_t DECLARED_COLUMNS = 56;  // u16: columns of `col` and `colgroup`
inline constexpr std::size_t FIRST_ITEM = 60;      // u32: first column item
inline constexpr std::size_t FIRST_ROW_GROUP = 64; // u32
inline constexpr std::size_t LAST_ROW_GROUP = 68;  // u32: the row group being filled
inline constexpr std::size_t LOWEST_NESTED = 72;   // u16: lowest number of a table nested in it
inline constexpr std::size_t HIGHEST_NESTED = 74;  // u16: highest number of a table nested in it
}  // namespace table_field

// Row group record (`thead`, `tbody`, `tfoot`).
namespace row_group_field {
inline constexpr std::size_t NEXT = 0;       // u32
inline constexpr std::size_t FORMAT = 4;     // u32: cell format number
inline constexpr std::size_t ZERO = 8;       // u16: 0
inline constexpr std::size_t KIND = 10;      // u8: 0 tbody, 1 thead, 2 tfoot
inline constexpr std::size_t ROW_COUNT = 12; // u16: saturates at 0xFFFE
}  // namespace row_group_field

// Column item record (`col`, `colgroup`).
namespace item_field {
inline constexpr std::size_t NEXT = 0;    // u32
inline constexpr std::size_t FORMAT = 4;  // u32: cell format number
inline constexpr std::size_t COUNT = 8;   // u16: the `col` elements of a column group
inline constexpr std::size_t SPAN = 10;   // u16: the columns it covers
}  // namespace item_field

// Row record.
namespace row_field {
inline constexpr std::size_t NEXT = 0;          // u32
inline constexpr std::size_t FORMAT = 4;        // u32: cell format number
inline constexpr std::size_t FIRST_CELL = 8;    // u32
inline constexpr std::size_t COLUMN_COUNT = 12; // u16: end column of its rightmost cell
inline constexpr std::size_t FREE = 14;         // u16: free columns after the insertion point
inline constexpr std::size_t INSERTION = 16;    // u32: the cell the next cell follows, NONE: first
inline constexpr std::size_t START = 20;        // u32: text position
}  // namespace row_field

// Cell record.
namespace cell_field {
inline constexpr std::size_t NEXT = 0;          // u32: next cell of the row
inline constexpr std::size_t FORMAT = 4;        // u32: cell format number
inline constexpr std::size_t CONTINUATION = 8;  // u16: 1 for the place a cell of a row above covers
inline constexpr std::size_t COLUMN = 10;       // u16: first column, from 0
inline constexpr std::size_t COLSPAN = 12;      // u16 (with ROWSPAN, the placement word)
inline constexpr std::size_t ROWSPAN = 14;      // u16: 1 to 50
inline constexpr std::size_t START = 16;        // u32: text position; of a continuation, the cell's offset
}  // namespace cell_field

// Free columns of a row after its last cell are counted down from this.
inline constexpr std::uint16_t UNBOUNDED_COLUMNS = 0xFFFE;

}  // namespace quorbel::css::builder
