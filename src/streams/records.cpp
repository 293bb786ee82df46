#include "streams/records.hpp"

#include <algorithm>
#include <array>

#include "css/builder/formats.hpp"

namespace quorbel::streams {

namespace b = css::builder;
namespace qf = quorbel_format;

namespace {

[[nodiscard]] bool negative(std::uint32_t offset) { return static_cast<std::int32_t>(offset) < 0; }

[[nodiscard]] qf::ConvResult<std::size_t> group_index(const b::DocumentBuilder& builder, std::uint32_t handle) {
    if (negative(handle) || handle % b::GROUP_SIZE != 0) return unestablished();
    const std::size_t index = handle / b::GROUP_SIZE;
    if (index >= builder.groups.records.size()) return qf::fail_code(E_GROUP_PAST_END);
    return index;
}

template <std::size_t N>
[[nodiscard]] qf::ConvResult<void> load(b::DocumentBuilder& builder, std::uint32_t offset, std::array<std::uint8_t, N>& pending,
                                        std::uint32_t& pending_offset, std::uint32_t (b::DocumentBuilder::*flush)()) {
    if (negative(offset)) return unestablished();
    if (offset == pending_offset) return {};
    if ((builder.*flush)() != 0) return qf::fail_code(qf::E_PAST_END);
    const qf::Bytes& stream = builder.tables.stream;
    if (stream.size() < N || offset > stream.size() - N) return unestablished();
    std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(offset), N, pending.begin());
    pending_offset = offset;
    return {};
}

}  // namespace

tl::unexpected<qf::ConversionError> unestablished() {
    return qf::refuse("FUN_10022e30", "a builder slot met a case whose code is not established (css/builder)");
}

qf::ConvResult<b::GroupRecord> read_group(const b::DocumentBuilder& builder, std::uint32_t handle) {
    return group_index(builder, handle).map([&](std::size_t index) { return builder.groups.records[index]; });
}

qf::ConvResult<void> write_group(b::DocumentBuilder& builder, std::uint32_t handle, const b::GroupRecord& record) {
    return group_index(builder, handle).map([&](std::size_t index) { builder.groups.records[index] = record; });
}

qf::ConvResult<void> load_table(b::DocumentBuilder& builder, std::uint32_t offset) {
    return load(builder, offset, builder.tables.table, builder.tables.table_offset, &b::DocumentBuilder::flush_table);
}

qf::ConvResult<void> load_cell_head(b::DocumentBuilder& builder, std::uint32_t offset) {
    return load(builder, offset, builder.tables.cell_head, builder.tables.cell_head_offset,
                &b::DocumentBuilder::flush_cell_head);
}

qf::ConvResult<void> load_row(b::DocumentBuilder& builder, std::uint32_t offset) {
    return load(builder, offset, builder.tables.row, builder.tables.row_offset, &b::DocumentBuilder::flush_pending_row);
}

qf::ConvResult<b::CellFormat> cell_format(const b::DocumentBuilder& builder, std::uint32_t number) {
    if (number == b::NONE) return b::CellFormat{};
    if (number >= builder.tables.cell_formats.size()) return unestablished();
    return builder.tables.cell_formats[number];
}

qf::ConvResult<b::ParagraphFormat> paragraph_at(const b::DocumentBuilder& builder, std::uint32_t index) {
    if (index == b::NONE) return b::ParagraphFormat{};
    if (index >= builder.paragraph_formats.records.size()) return unestablished();
    return builder.paragraph_formats.records[index];
}

qf::ConvResult<b::CharacterFormat> character_at(const b::DocumentBuilder& builder, std::uint32_t index) {
    if (index == b::NONE) {
        b::CharacterFormat format{};
        format[b::character::SIZE] = b::character::DEFAULT_SIZE;
        return format;
    }
    if (index >= builder.character_formats.records.size()) return unestablished();
    return builder.character_formats.records[index];
}

}  // namespace quorbel::streams
