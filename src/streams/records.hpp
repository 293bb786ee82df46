#pragma once
// The builder records that the element style streams read and write in place: group records
// by handle, the pending records of the table stream made current at an offset, and cell
// formats by number; with the two failures every inconsistency of them answers.

#include <cstdint>

#include "css/builder.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::streams {

// The refusal for a builder case whose handling is not established.
[[nodiscard]] tl::unexpected<quorbel_format::ConversionError> unestablished();

// A group offset at or past the end of the group records, when one is read or written.
inline constexpr std::uint32_t E_GROUP_PAST_END = 0x85010010;

// The group record at a handle (a multiple of the 20-byte record size): E_GROUP_PAST_END at
// or past the end of the records, the refusal for a negative or misaligned one.
[[nodiscard]] quorbel_format::ConvResult<css::builder::GroupRecord> read_group(
    const css::builder::DocumentBuilder& builder, std::uint32_t handle);
[[nodiscard]] quorbel_format::ConvResult<void> write_group(css::builder::DocumentBuilder& builder,
                                                           std::uint32_t handle,
                                                           const css::builder::GroupRecord& record);

// Makes the record at an offset of the table stream the pending one of its kind: another
// pending record of the kind is written back first (a failure answers 0x8007000B), then the
// record is read (the refusal when it does not lie wholly in the stream). The pending record
// already at that offset stays as it is.
[[nodiscard]] quorbel_format::ConvResult<void> load_table(css::builder::DocumentBuilder& builder,
                                                          std::uint32_t offset);
[[nodiscard]] quorbel_format::ConvResult<void> load_cell_head(css::builder::DocumentBuilder& builder,
                                                              std::uint32_t offset);
[[nodiscard]] quorbel_format::ConvResult<void> load_row(css::builder::DocumentBuilder& builder, std::uint32_t offset);

// The cell format of a number: NONE gives 44 zero bytes, a number past the table the refusal.
[[nodiscard]] quorbel_format::ConvResult<css::builder::CellFormat> cell_format(
    const css::builder::DocumentBuilder& builder, std::uint32_t number);

// The format of an index of the builder's tables: NONE gives the format of no style (zeros;
// for a character format, the size 10), an index past the table the refusal.
[[nodiscard]] quorbel_format::ConvResult<css::builder::ParagraphFormat> paragraph_at(
    const css::builder::DocumentBuilder& builder, std::uint32_t index);
[[nodiscard]] quorbel_format::ConvResult<css::builder::CharacterFormat> character_at(
    const css::builder::DocumentBuilder& builder, std::uint32_t index);

}  // namespace quorbel::streams
