#pragma once
// The cell layouts of table instances: where in the text each row group and cell of an
// instance begins, written into cell-layout records (kind 0x09) of the record store when
// the assembler reaches them, and the table-instance records (kind 0x05) that name each
// instance's layout number and where its cell layout lies.
//
// An instance's layout data: its row-group starts (but the first when its values A and B are
// equal), as 16-bit offsets from the instance's text start (LAYOUT_STARTS_16) or 32-bit
// starts; then per row group, per cell after the first, the cell's distance from the group's
// first cell in one byte (LAYOUT_CELLS_8, the list padded to an even size) or 16 bits
// (LAYOUT_CELLS_16), or its 32-bit start: the narrowest widths that hold them. Instances of
// up to LAYOUT_RECORD_DATA bytes share records, each at an even offset; a larger one gets
// records of its own (LAYOUT_OWN_RECORDS): its starts, then its cell offsets, each filling
// records of a fixed count.
//
// Table-instance record payload: 06 01, the first and last instance numbers of its piece of
// up to 512, 6 x its instance count, then per instance its flags (+ 0x10 when wide), the
// low byte of its layout number, its record and its offset (or its count of start records),
// then per wide instance its layout kind, the layout number's high byte, its first cell
// record and its count of cell records (all big-endian u16).

#include <cstdint>
#include <memory>
#include <vector>

#include "css/cells/tables.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"
#include "quorbel_format/store.hpp"
#include "sdoc/assemble.hpp"

namespace quorbel::css::cells {

inline constexpr std::uint8_t LAYOUT_STARTS_16 = 0x01;
inline constexpr std::uint8_t LAYOUT_CELLS_8 = 0x02;
inline constexpr std::uint8_t LAYOUT_CELLS_16 = 0x04;
inline constexpr std::uint8_t LAYOUT_OWN_RECORDS = 0x08;
inline constexpr std::uint8_t LAYOUT_WIDE = 0x10;  // in a table-instance entry only
inline constexpr std::uint32_t LAYOUT_RECORD_DATA = 0x4000;
inline constexpr std::size_t INSTANCES_PER_RECORD = 512;

// Fields the writer fills in its copy of an instance record.
inline constexpr std::size_t INSTANCE_RECORD = 42;       // u16 record of its layout data
inline constexpr std::size_t INSTANCE_OFFSET = 44;       // u16 offset there, or its count of start records
inline constexpr std::size_t INSTANCE_CELL_RECORD = 46;  // u16 first record of its cell offsets (own records)
inline constexpr std::size_t INSTANCE_CELL_COUNT = 48;   // u16 records of its cell offsets (own records)
inline constexpr std::size_t INSTANCE_FLAGS = 50;        // u8 LAYOUT_* flags

// The cell-layout writer of a document's tables: owns the instance records and cell starts of
// its table pass. `write` creates the cell-layout records in the store from `next_number` on
// (each must get the number expected) and answers their bytes in creation order with the
// sealed table-instance records. A failure closes the open record unsealed and answers
// 0xFFFFFFFF (cell starts too short for an instance), 0x8007000B (a write past the open
// record's length), 0x80000000 (a store record not written, grown or sealed, or not given
// the number expected) or the store's own codes.
class CellLayouts final : public sdoc::CellLayoutWriter {
public:
    CellLayouts(std::vector<InstanceRecord> instances, quorbel_format::Bytes cell_starts)
        : instances_(std::move(instances)), cell_starts_(std::move(cell_starts)) {}

    [[nodiscard]] quorbel_format::ConvResult<sdoc::CellLayoutRecords> write(quorbel_format::store::Store& store,
                                                                            std::uint16_t next_number) override;

    // The instance records, with the fields `write` filled.
    [[nodiscard]] const std::vector<InstanceRecord>& instances() const { return instances_; }

private:
    std::vector<InstanceRecord> instances_;
    quorbel_format::Bytes cell_starts_;
};

// The table-instance records of instances whose layout fields are filled.
[[nodiscard]] std::vector<quorbel_format::SealedRecord> table_instance_records(std::span<const InstanceRecord> instances);

}  // namespace quorbel::css::cells
