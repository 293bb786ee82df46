// The table stream's pending records written back at their offsets.

#include <algorithm>
#include <cstdint>
#include <span>

#include "css/builder.hpp"

namespace quorbel::css::builder {

namespace {

inline constexpr std::uint32_t BAD_OFFSET = 1;

// Writes the record's bytes at the offset of the stream, growing it with zero bytes up to the
// record's end; BAD_OFFSET for a negative offset or one past the end.
[[nodiscard]] std::uint32_t write_at(quorbel_format::Bytes& stream, std::uint32_t offset,
                                     std::span<const std::uint8_t> record) {
    if (static_cast<std::int32_t>(offset) < 0 || offset > stream.size()) return BAD_OFFSET;
    const std::size_t end = std::size_t{offset} + record.size();
    if (stream.size() < end) stream.resize(end, 0);
    std::copy(record.begin(), record.end(), stream.begin() + static_cast<std::ptrdiff_t>(offset));
    return 0;
}

// Writes a pending record back when its dirty bit is set, and clears the bit.
[[nodiscard]] std::uint32_t flush(TableState& tables, std::uint8_t bit, std::uint32_t offset,
                                  std::span<const std::uint8_t> record) {
    if ((tables.dirty & bit) == 0) return 0;
    if (const std::uint32_t failed = write_at(tables.stream, offset, record); failed != 0) return failed;
    tables.dirty = static_cast<std::uint8_t>(tables.dirty & ~bit);
    return 0;
}

}  // namespace

std::uint32_t DocumentBuilder::flush_table() {
    return flush(tables, DIRTY_TABLE, tables.table_offset, tables.table);
}

std::uint32_t DocumentBuilder::flush_cell_head() {
    return flush(tables, DIRTY_CELL_HEAD, tables.cell_head_offset, tables.cell_head);
}

std::uint32_t DocumentBuilder::flush_pending_row() {
    return flush(tables, DIRTY_ROW, tables.row_offset, tables.row);
}

}  // namespace quorbel::css::builder
