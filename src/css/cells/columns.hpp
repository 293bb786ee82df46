#pragma once
// The writer close's descriptions of the text by ranges: the preformatted paragraphs (pre
// items, with their line count, longest line and font size) and their table records, the
// column spans merged from the pre items and the table instances, the paragraph groups of
// each level, and the format runs as columns of property indices.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "css/builder.hpp"
#include "css/cells/state.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"
#include "quorbel_format/seal.hpp"
#include "quorbel_format/text_record.hpp"
#include "sdoc/groups.hpp"
#include "sdoc/runs.hpp"

namespace quorbel::css::cells {

// A preformatted paragraph: its text range, its longest line and line count (each at most
// 0x7FFF) and the font size at its start.
struct PreItem {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint16_t longest_line = 0;
    std::uint16_t line_count = 0;
    std::uint8_t font_size = 10;
    friend bool operator==(const PreItem&, const PreItem&) = default;
};

// A range of the text.
struct TextRange {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// A column span (start, length, sources: COLUMN_PRE, COLUMN_TABLE or both) and a paragraph
// group (start, length, the property index of its paragraph format).
using ColumnSpan = sdoc::Triple;
using GroupSpan = sdoc::Triple;
inline constexpr std::uint32_t COLUMN_PRE = 1;
inline constexpr std::uint32_t COLUMN_TABLE = 2;

// The paragraph format bit of preformatted text (byte 0).
inline constexpr std::uint8_t PARAGRAPH_PRE = 0x08;

// Pre items in one table record, and their flag when a line count or longest line has a high byte.
inline constexpr std::size_t PRE_ITEMS_PER_RECORD = 1024;
inline constexpr std::uint8_t PRE_ITEM_WIDE = 0x10;

[[nodiscard]] std::vector<builder::FormatRun> copy_runs(std::span<const builder::FormatRun> runs);

// The document text as the close reads it: the text records of the leading slices the builder
// sealed (TEXT_SLICE bytes each), then the open bytes that follow them.
struct DocumentText {
    std::span<const quorbel_format::SealedRecord> sealed;
    quorbel_format::ByteView open;
    [[nodiscard]] std::size_t size() const { return sealed.size() * quorbel_format::deflate::TEXT_SLICE + open.size(); }
};

// One item per paragraph run of a preformatted format, from its start to the next run's start
// (the last to the text length), with the font size of the character run in effect at its
// start (10 without one, or for format NONE). Fails with 0xFFFFFFFF for a format index past
// its table or an item ending past the text. The lines of an item in sealed text are counted
// on its slices decoded again, one slice held at a time.
[[nodiscard]] quorbel_format::ConvResult<std::vector<PreItem>> pre_items(
    std::span<const builder::FormatRun> paragraph_runs, const builder::DocumentBuilder& builder,
    std::span<const builder::FormatRun> character_runs, DocumentText text);

[[nodiscard]] std::vector<TextRange> pre_ranges(std::span<const PreItem> items);

// Merges the pre ranges and the table-instance ranges (each list ending at its end or at a
// start of 0xFFFFFFFF) in start order, pre ranges first on equal starts, into spans: a range
// starting at or before the current span's end joins it.
[[nodiscard]] std::vector<ColumnSpan> column_spans(std::span<const TextRange> pre,
                                                   std::span<const TextRange> instances);

// The table records of the pre items, one per 1024: mode 2, their starts as keys, their
// lengths and their raw 4-byte entries (flag, font size, low bytes of the longest line and
// line count, then the high bytes of the wide items).
[[nodiscard]] std::vector<quorbel_format::SealedRecord> pre_item_table(std::span<const PreItem> items);

// Replaces the format indices of the state's run copies by the property indices of their
// formats (kind 6 for paragraphs, kind 7 for characters). Fails (the close answers
// 0xFFFFFFFF) for an index past the use counts.
[[nodiscard]] quorbel_format::ConvResult<void> runs_to_properties(WriterState& state);

// The kept paragraph groups, one list per level in list order, each as (start, length, the
// property index of its paragraph format). Fails with 0x80000000 past 256 levels and with
// 0xFFFFFFFF for a format index past the use counts.
[[nodiscard]] quorbel_format::ConvResult<std::vector<sdoc::GroupLevel>> group_levels(const WriterState& state);

// The starts and the format (or property) indices of runs as two columns.
[[nodiscard]] std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> split_pairs(
    std::span<const builder::FormatRun> runs);

}  // namespace quorbel::css::cells
