#pragma once
// The table pass of the writer close: the builder's table stream cut into row groups and
// table layouts, each interned once in a string pool, one instance per laid-out table, the
// text starts of the cells, the cell formats counted, and both pools numbered by use.
//
// Records of the pass (little-endian, like the builder's):
// - row group, 20 + 12n bytes: 2 cell count n, 4 rows, 6 runs and 8 longest run of equal
//   cell formats (0 here), 10 largest column, 12 largest row offset, 14 largest column span,
//   16 largest row span (u16 each), 18 largest cell-format property (0 here), then per cell
//   its cell-format number (u32), column and row offset (u16), placement word (u32: column
//   span, row span);
// - table layout, 40 + 4g bytes: 2 column count (u16), 4 rows, 8 row groups g, 12 cells,
//   20 runs of equal row groups, 24 longest run, 28 largest row-group number, 32 cell-format
//   number (u32 each), 36-38 the table's flag bytes 13, 14, 12, then per row group its pool
//   offset, replaced by its number;
// - instance, 56 bytes (INSTANCE_*): one per laid-out table, in stream order.

#include <array>
#include <cstdint>
#include <vector>

#include "css/builder.hpp"
#include "css/cells/pool.hpp"
#include "css/cells/state.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::css::cells {

// Result codes of the table pass.
inline constexpr std::uint32_t E_GROUP_CELLS = 0x85160003u;    // a row group's 65536th cell
inline constexpr std::uint32_t E_GROUP_ROWS = 0x85160004u;     // a row group's 65536th row
inline constexpr std::uint32_t E_TABLE_LAYOUTS = 0x85160006u;  // a 65535th distinct table layout

inline constexpr std::size_t ROW_GROUP_HEADER = 20;
inline constexpr std::size_t ROW_GROUP_CELL = 12;
inline constexpr std::size_t TABLE_LAYOUT_HEADER = 40;

// Fields of an instance record.
inline constexpr std::size_t INSTANCE_LAYOUT = 0;         // u32: pool offset, then layout number
inline constexpr std::size_t INSTANCE_GROUPS = 4;         // u32
inline constexpr std::size_t INSTANCE_CELLS = 8;          // u32
inline constexpr std::size_t INSTANCE_START = 12;         // u32 text start
inline constexpr std::size_t INSTANCE_END = 16;           // u32 text end
inline constexpr std::size_t INSTANCE_FIRST_STARTS = 20;  // u32 greatest first-cell start of a group
inline constexpr std::size_t INSTANCE_DISTANCE = 24;      // u32 greatest cell start past its group's first
inline constexpr std::size_t INSTANCE_CELL_STARTS = 28;   // u32 where its groups begin in the cell starts
inline constexpr std::size_t INSTANCE_A = 32;             // u32 values A and B, 0 and 0 when equal
inline constexpr std::size_t INSTANCE_B = 36;
inline constexpr std::size_t INSTANCE_NUMBER = 40;        // u16 layout number
inline constexpr std::size_t INSTANCE_KIND = 51;          // u8 layout kind
inline constexpr std::size_t INSTANCE_LEVEL = 52;         // u16 nesting level
using InstanceRecord = std::array<std::uint8_t, 56>;

struct TablePassResult {
    StringPool table_layouts{4096};
    StringPool row_groups{4096};
    std::vector<InstanceRecord> instances;
    // Per row group of every laid-out table, in order: a u16 cell count, then one u32 text
    // start per cell.
    quorbel_format::Bytes cell_starts;
    std::vector<std::uint32_t> row_group_order;  // pool offsets by number
    std::vector<std::uint32_t> layout_order;
    std::uint32_t layout_count = 0;     // distinct table layouts
    std::uint32_t row_group_count = 0;  // distinct row groups
    std::uint32_t level_count = 0;      // the deepest instance level plus one
};

// Runs the table pass over the builder's table stream: creates the cell-format use counts of
// `state` (one per cell format), walks the tables from offset 0 unless `table_options` has
// IGNORE_TABLES, and numbers both pools by use. Fails with 0xFFFFFFFF (a record not wholly in
// the stream, a chain that comes back on itself, a pool offset not found while renumbering,
// instances without a layout), 0x80000000 (a cell-format number past the builder's),
// E_GROUP_CELLS, E_GROUP_ROWS, E_TABLE_LAYOUTS or the failure of `StringPool::order_by_use`.
[[nodiscard]] quorbel_format::ConvResult<TablePassResult> table_pass(const builder::DocumentBuilder& builder,
                                                                     std::uint32_t table_options,
                                                                     WriterState& state);

}  // namespace quorbel::css::cells
