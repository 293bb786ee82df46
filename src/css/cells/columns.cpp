/*
 * Turns runs, groups and text ranges into the column data and records the close stores.
 * Preformatted paragraphs are found through the paragraph runs and measured by decoding the text
 * they cover. They then serve twice: as ranges merged with the table instances, and as a packed
 * record table. The remaining functions swap format indices for properties and sort runs and
 * groups into lists. Finding the preformatted items needs the original indices, so it has to come
 * before the swap.
 */
#include "css/cells/columns.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "quorbel_format/internal_error.hpp"
#include "sdoc/tables.hpp"

namespace quorbel::css::cells {

namespace qf = quorbel_format;
using builder::FormatRun;
using builder::NONE;

namespace {

constexpr std::uint32_t E_STATE = 0xFFFFFFFFu;
constexpr std::uint32_t E_RANGE = 0x80000000u;

// Used when no character run starts at or before the position, or when the run found there has
// format NONE.
constexpr std::uint8_t DEFAULT_FONT_SIZE = 10;
constexpr std::size_t FONT_SIZE_AT = 4;
constexpr std::uint32_t LINE_LIMIT = 0x7FFF;
constexpr std::uint32_t LIST_END = 0xFFFFFFFFu;

// The font size of the character run in effect at `at`: the last run starting at or before it.
qf::ConvResult<std::uint8_t> font_size_at(std::span<const FormatRun> runs, const builder::DocumentBuilder& builder,
                                          std::uint32_t at) {
    // Finds the first run starting after `at` and steps back one, which needs ascending starts.
    // With runs at 0, 50 and 120, position 50 lands on the run at 50 and position 49 on the run at
    // 0.
    const auto after = std::upper_bound(runs.begin(), runs.end(), at,
                                        [](std::uint32_t position, const FormatRun& run) { return position < run.start; });
    if (after == runs.begin()) return DEFAULT_FONT_SIZE;
    const std::uint32_t format = std::prev(after)->format;
    if (format == NONE) return DEFAULT_FONT_SIZE;
    if (format >= builder.character_formats.records.size()) return qf::fail_code(E_STATE);
    return builder.character_formats.records[format][FONT_SIZE_AT];
}

// Counts the lines of a range given in pieces, in order (each line ended by a line feed, a
// last one without it when not empty) and the longest, both clamped.
class LineCount {
public:
    // A line may cross the edge of a piece, so `current_` is carried between calls. Given `ab`,
    // then `c`, a line feed and `d`, the first call leaves 2, and the second ends a line of 3 and
    // leaves 1. `finish` then reports 2 lines, the longest 3.
    void add(qf::ByteView piece) {
        const std::uint8_t* p = piece.data();
        const std::uint8_t* const end = p + piece.size();
        while (p < end) {
            const auto* feed = static_cast<const std::uint8_t*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if (feed == nullptr) {
                current_ += static_cast<std::size_t>(end - p);
                return;
            }
            current_ += static_cast<std::size_t>(feed - p);
            ++lines_;
            longest_ = std::max(longest_, current_);
            current_ = 0;
            p = feed + 1;
        }
    }
    // Text ending in a line feed adds no extra line: `ab` and a feed count as 1. An unended last
    // line can still be the longest.
    void finish(PreItem& item) const {
        const std::size_t lines = lines_ + (current_ > 0 ? 1 : 0);
        const std::size_t longest = std::max(longest_, current_);
        item.line_count = static_cast<std::uint16_t>(std::min<std::size_t>(lines, LINE_LIMIT));
        item.longest_line = static_cast<std::uint16_t>(std::min<std::size_t>(longest, LINE_LIMIT));
    }

private:
    std::size_t lines_ = 0;
    std::size_t longest_ = 0;
    std::size_t current_ = 0;  // the bytes of the line not yet ended
};

// Reads ranges of a document text, decoding one sealed slice at a time.
class TextReader {
public:
    explicit TextReader(DocumentText text) : text_(text) {}

    // Counts the lines of [start, end), which lies inside the text.
    void count(std::size_t start, std::size_t end, PreItem& item) {
        constexpr std::size_t slice = qf::deflate::TEXT_SLICE;
        // The open bytes follow the sealed slices. If slices held 100 bytes and three were sealed,
        // the range 150 to 320 would take the last 50 bytes of slice 1, all of slice 2 and the
        // first 20 open bytes.
        const std::size_t sealed_end = text_.sealed.size() * slice;
        LineCount lines;
        std::size_t at = start;
        while (at < std::min(end, sealed_end)) {
            const std::size_t k = at / slice;
            const std::size_t to = std::min(end, (k + 1) * slice);
            lines.add(qf::ByteView(slice_bytes(k)).subspan(at - k * slice, to - at));
            at = to;
        }
        if (at < end) lines.add(text_.open.subspan(at - sealed_end, end - at));
        lines.finish(item);
    }

private:
    const qf::Bytes& slice_bytes(std::size_t k) {
        // Keeps the last decoded slice, so neighbouring items in one slice do not decode it again.
        // A call with another index replaces the bytes behind the returned reference.
        if (decoded_index_ != k) {
            auto decoded = qf::deflate::inflate_text_record(text_.sealed[k], qf::deflate::TEXT_BLOCK);
            if (!decoded || decoded->size() != qf::deflate::TEXT_SLICE) {
                qf::internal_error("a sealed text record that does not decode to its slice");
            }
            decoded_ = std::move(*decoded);
            decoded_index_ = k;
        }
        return decoded_;
    }

    DocumentText text_;
    qf::Bytes decoded_;
    std::size_t decoded_index_ = SIZE_MAX;
};

std::size_t list_length(std::span<const TextRange> ranges) {
    const auto end = std::find_if(ranges.begin(), ranges.end(), [](const TextRange& r) { return r.start == LIST_END; });
    return static_cast<std::size_t>(end - ranges.begin());
}

}  // namespace

std::vector<FormatRun> copy_runs(std::span<const FormatRun> runs) { return {runs.begin(), runs.end()}; }

qf::ConvResult<std::vector<PreItem>> pre_items(std::span<const FormatRun> paragraph_runs,
                                               const builder::DocumentBuilder& builder,
                                               std::span<const FormatRun> character_runs, DocumentText text) {
    const auto& formats = builder.paragraph_formats.records;
    const auto text_length = qf::narrow<std::uint32_t>(text.size());
    TextReader reader(text);
    std::vector<PreItem> out;
    for (std::size_t i = 0; i < paragraph_runs.size(); ++i) {
        const FormatRun& run = paragraph_runs[i];
        if (run.format == NONE) continue;
        if (run.format >= formats.size()) return qf::fail_code(E_STATE);
        if ((formats[run.format][0] & PARAGRAPH_PRE) == 0) continue;
        PreItem item;
        item.start = run.start;
        // The item ends where the next run starts, whatever that run's format; the last run
        // reaches the end of the text.
        item.end = i + 1 < paragraph_runs.size() ? paragraph_runs[i + 1].start : text_length;
        auto size = font_size_at(character_runs, builder, item.start);
        if (!size) return tl::unexpected(std::move(size.error()));
        item.font_size = *size;
        // An item without text is still listed, with its counts as PreItem sets them and no text
        // read.
        if (item.start < item.end) {
            if (item.end > text_length) return qf::fail_code(E_STATE);
            reader.count(item.start, item.end, item);
        }
        out.push_back(item);
    }
    return out;
}

std::vector<TextRange> pre_ranges(std::span<const PreItem> items) {
    std::vector<TextRange> out;
    out.reserve(items.size());
    for (const PreItem& item : items) out.push_back({item.start, item.end});
    return out;
}

// Merges two lists that each ascend by start. Pre ranges 10 to 20 and 40 to 50 with instances 20
// to 30 and 60 to 70 give three spans: start 10, length 20, from both sources; start 40, length
// 10, from pre; start 60, length 10, from tables. Ranges that merely touch are joined.
std::vector<ColumnSpan> column_spans(std::span<const TextRange> pre, std::span<const TextRange> instances) {
    const std::size_t pre_count = list_length(pre);
    const std::size_t instance_count = list_length(instances);
    std::vector<ColumnSpan> out;
    std::size_t i = 0;
    std::size_t j = 0;
    bool open = false;
    TextRange current;
    std::uint32_t sources = 0;
    while (i < pre_count || j < instance_count) {
        // On equal starts the pre range goes first. The count tests come before the element reads,
        // so neither list is read past its end.
        const bool from_pre = j == instance_count || (i < pre_count && pre[i].start <= instances[j].start);
        const TextRange& next = from_pre ? pre[i++] : instances[j++];
        const std::uint32_t source = from_pre ? COLUMN_PRE : COLUMN_TABLE;
        if (open && next.start <= current.end) {
            current.end = std::max(current.end, next.end);
            sources |= source;
            continue;
        }
        if (open) out.push_back({current.start, current.end - current.start, sources});
        current = next;
        sources = source;
        open = true;
    }
    if (open) out.push_back({current.start, current.end - current.start, sources});
    return out;
}

std::vector<qf::SealedRecord> pre_item_table(std::span<const PreItem> items) {
    std::vector<qf::SealedRecord> out;
    std::vector<std::uint32_t> keys;
    std::vector<std::uint32_t> lengths;
    qf::Bytes entries;
    qf::Bytes wide;
    for (std::size_t first = 0; first < items.size(); first += PRE_ITEMS_PER_RECORD) {
        const std::span<const PreItem> piece = items.subspan(first, std::min(PRE_ITEMS_PER_RECORD, items.size() - first));
        keys.clear();
        lengths.clear();
        entries.clear();
        wide.clear();
        // The prefix covers the four fixed bytes of each item and leaves out the wide bytes: three
        // items give 12.
        qf::put_u16be(entries, qf::narrow<std::uint16_t>(4 * piece.size()));
        for (const PreItem& item : piece) {
            keys.push_back(item.start);
            lengths.push_back(item.end - item.start);
            // Values from 256 up do not fit the one-byte fields, so their high bytes go to `wide`.
            // A longest line of 300 with 5 lines stores 0x2C and 5 in the entry, then 1 and 0 in
            // `wide`, which is appended after the last entry.
            const bool is_wide = item.longest_line >= 256 || item.line_count >= 256;
            qf::put_u8(entries, is_wide ? PRE_ITEM_WIDE : 0);
            qf::put_u8(entries, item.font_size);
            qf::put_u8(entries, static_cast<std::uint8_t>(item.longest_line));
            qf::put_u8(entries, static_cast<std::uint8_t>(item.line_count));
            if (is_wide) {
                qf::put_u8(wide, static_cast<std::uint8_t>(item.longest_line >> 8));
                qf::put_u8(wide, static_cast<std::uint8_t>(item.line_count >> 8));
            }
        }
        qf::put_bytes(entries, wide);
        const PreItem& last = piece.back();
        out.push_back(sdoc::table_record(sdoc::TWO_COLUMN_MODE, keys, last.start + (last.end - last.start),
                                         sdoc::RawSecondColumn{sdoc::FORM_RAW, lengths, entries}));
    }
    return out;
}

// Overwrites the runs in place, so it may run only once: a second call would read properties as
// indices. On failure some runs may already be changed, and the state should not be used further.
qf::ConvResult<void> runs_to_properties(WriterState& state) {
    const auto replace = [](std::vector<FormatRun>& runs, const std::vector<FormatUse>& uses) {
        for (FormatRun& run : runs) {
            if (run.format >= uses.size()) return false;
            run.format = uses[run.format].property;
        }
        return true;
    };
    if (!replace(state.paragraph_runs, state.paragraph_uses) || !replace(state.character_runs, state.character_uses)) {
        return qf::fail_code(E_STATE);
    }
    return {};
}

qf::ConvResult<std::vector<sdoc::GroupLevel>> group_levels(const WriterState& state) {
    const std::uint32_t levels = state.group_stats.levels;
    if (levels > sdoc::MAX_GROUP_LEVELS) return qf::fail_code(E_RANGE);
    // Each level's list is made at its size: a whole site's groups are not copied while a
    // list grows.
    std::vector<std::size_t> sizes(levels);
    // The level is the low 16 bits of the field, so 0x00010002 counts as level 2. Groups at or
    // past `levels` are left out of both passes without an error.
    for (const GroupEntry& group : state.groups) {
        if (const std::uint32_t level = group.level & 0xFFFF; level < levels) ++sizes[level];
    }
    std::vector<sdoc::GroupLevel> out(levels);
    for (std::uint32_t level = 0; level < levels; ++level) out[level].reserve(sizes[level]);
    for (const GroupEntry& group : state.groups) {
        const std::uint32_t level = group.level & 0xFFFF;
        if (level >= levels) continue;
        if (group.paragraph >= state.paragraph_uses.size()) return qf::fail_code(E_STATE);
        // Stores a length in place of the end, and the property in place of the paragraph format
        // index. Within a level the groups keep their order from `state.groups`.
        out[level].push_back({group.start, group.end - group.start, state.paragraph_uses[group.paragraph].property});
    }
    return out;
}

// Position i in both lists belongs to run i. The close calls this after `runs_to_properties`, so
// there the second list holds properties.
std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> split_pairs(std::span<const FormatRun> runs) {
    std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> out;
    out.first.reserve(runs.size());
    out.second.reserve(runs.size());
    for (const FormatRun& run : runs) {
        out.first.push_back(run.start);
        out.second.push_back(run.format);
    }
    return out;
}

}  // namespace quorbel::css::cells
