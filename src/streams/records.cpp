/*
 * Gives the element style code access to the builder's records, turning bad handles and numbers
 * into error results. Group handles go through one shared check that makes them an index, while
 * the table stream loads pass on the builder's own answer code as a result. The lookups hand out
 * copies, so a changed group record reaches the builder only through write_group.
 */
#include "streams/records.hpp"

#include <algorithm>
#include <array>

#include "css/builder/formats.hpp"

namespace quorbel::streams {

namespace b = css::builder;
namespace qf = quorbel_format;

namespace {

[[nodiscard]] bool negative(std::uint32_t offset) { return static_cast<std::int32_t>(offset) < 0; }

// A handle is a byte offset: with 20-byte records, 40 is index 2 and 50 is refused as misaligned.
// A handle with its top bit set is refused here and so never answers E_GROUP_PAST_END.
[[nodiscard]] qf::ConvResult<std::size_t> group_index(const b::DocumentBuilder& builder, std::uint32_t handle) {
    if (negative(handle) || handle % b::GROUP_SIZE != 0) return unestablished();
    const std::size_t index = handle / b::GROUP_SIZE;
    if (index >= builder.groups.records.size()) return qf::fail_code(E_GROUP_PAST_END);
    return index;
}

constexpr std::string_view FUN_STYLE = "FUN_10022e30";

// A load's answer: a record outside the stream is the unestablished case, a failing write-back
// its code.
[[nodiscard]] qf::ConvResult<void> loaded(std::uint32_t answer) { return b::check_answer(answer, FUN_STYLE); }

}  // namespace

tl::unexpected<qf::ConversionError> unestablished() {
    return b::answer_error(b::E_INCONSISTENT, FUN_STYLE);
}

qf::ConvResult<b::GroupRecord> read_group(const b::DocumentBuilder& builder, std::uint32_t handle) {
    return group_index(builder, handle).map([&](std::size_t index) { return builder.groups.records[index]; });
}

qf::ConvResult<void> write_group(b::DocumentBuilder& builder, std::uint32_t handle, const b::GroupRecord& record) {
    return group_index(builder, handle).map([&](std::size_t index) { builder.groups.records[index] = record; });
}

qf::ConvResult<void> load_table(b::DocumentBuilder& builder, std::uint32_t offset) {
    return loaded(builder.load_table(offset));
}

qf::ConvResult<void> load_cell_head(b::DocumentBuilder& builder, std::uint32_t offset) {
    return loaded(builder.load_cell_head(offset));
}

qf::ConvResult<void> load_row(b::DocumentBuilder& builder, std::uint32_t offset) {
    return loaded(builder.load_row(offset));
}

qf::ConvResult<b::CellFormat> cell_format(const b::DocumentBuilder& builder, std::uint32_t number) {
    // NONE has to be picked out before the range test, which would refuse it as a number past the
    // table.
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
        // A format of zeros would have the size 0, and scale_size turns a parent size of 0 into 0
        // whatever the factor, so the size is filled in.
        b::CharacterFormat format{};
        format[b::character::SIZE] = b::character::DEFAULT_SIZE;
        return format;
    }
    if (index >= builder.character_formats.records.size()) return unestablished();
    return builder.character_formats.records[index];
}

}  // namespace quorbel::streams
