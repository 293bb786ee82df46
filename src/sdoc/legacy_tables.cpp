/*
 * Turns the tables of a legacy document into bytes, in two stages that meet in `LegacyTables`. In
 * the writing stage, row groups and table shapes are encoded and interned, `add_table` collects
 * instances, cell layouts and text ranges, and `take` hands the lists over. A value too large for
 * its field is noted in a shared `RangeErrors` and written as 0, so writing goes on. In the
 * assembling stage, `number_legacy_shapes` counts uses and renumbers, and must run before
 * `append_legacy_tables`, which places the entries and appends records in a fixed order. There a
 * broken limit ends in an internal error, while a row-group reference too wide for its field is
 * answered as a refusal.
 */
#include "sdoc/legacy_tables.hpp"

#include <algorithm>
#include <limits>
#include <string_view>

#include "quorbel_format/internal_error.hpp"
#include "quorbel_format/seal.hpp"
#include "sdoc/class_entries.hpp"
#include "sdoc/classes.hpp"
#include "sdoc/groups.hpp"
#include "sdoc/tables.hpp"

namespace quorbel::sdoc {

namespace qf = quorbel_format;

namespace {

// The limits the legacy writer keeps; breaking one is a fault of ours.
constexpr std::string_view LEGACY_LIMIT = "bounded by the legacy layout (T130)";

// Does not return, so callers use it as a guard and may index or subtract right after the check.
[[noreturn]] void legacy_limit() { qf::internal_error(LEGACY_LIMIT); }

// Places item i at position new_numbers[i]; the numbers must be a permutation.
template <class T, class Take>
std::vector<qf::Bytes> place(std::span<T> items, std::span<const std::uint64_t> new_numbers, Take take) {
    // Equal sizes, the range check and the duplicate check together prove that every position gets
    // filled, so no final pass looks for gaps. With items A, B, C and new numbers 2, 0, 1 the
    // result is B, C, A.
    if (new_numbers.size() != items.size()) legacy_limit();
    std::vector<qf::Bytes> placed(items.size());
    std::vector<bool> filled(items.size(), false);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::uint64_t at = new_numbers[i];
        if (at >= items.size() || filled[at]) legacy_limit();
        filled[at] = true;
        placed[at] = take(items[i]);
    }
    return placed;
}

}  // namespace

qf::ConvResult<std::vector<qf::Bytes>> class0_bytes(std::span<const Class0Entry> entries,
                                                    std::span<const std::uint64_t> new_class1_numbers) {
    // Maps an old row-group index to its new number. The field checks below must look at this new
    // number, since that is what gets written.
    auto new_number = [&](std::uint64_t index) {
        if (index >= new_class1_numbers.size()) legacy_limit();
        return new_class1_numbers[index];
    };
    std::vector<qf::Bytes> built;
    built.reserve(entries.size());
    for (const auto& entry : entries) {
        // Byte 1 is read below to choose the reference form, so a shape needs at least two bytes.
        if (entry.bytes.size() < 2) legacy_limit();
        qf::Bytes out = entry.bytes;
        const auto& refs = entry.class1_indices;
        if (entry.bytes[1] == 2) {
            // Only the first reference is written in this form; further ones in the list are not
            // looked at.
            const std::uint64_t n = refs.empty() ? 0 : new_number(refs.front());
            if (n > 0xFFFF) {
                return qf::refuse(CLASS0_BYTES, "the row-group index of a table is over the 65535 its 16-bit field holds");
            }
            qf::put_u16be(out, qf::narrow<std::uint16_t>(n));
        } else {
            out.reserve(out.size() + refs.size() + 1);
            for (const std::uint64_t index : refs) {
                const std::uint64_t n = new_number(index);
                if (n > 0xFF) {
                    return qf::refuse(CLASS0_BYTES, "the row-group index of a table is over the 255 its 8-bit field holds");
                }
                out.push_back(qf::narrow<std::uint8_t>(n));
            }
            // Parity is taken from the reference count, not from the whole length, so the result
            // is even only when the shape's own bytes are. Three references give three bytes and
            // one zero.
            if (refs.size() % 2 != 0) out.push_back(0);
        }
        built.push_back(std::move(out));
    }
    return built;
}

std::vector<qf::Bytes> place_class0(std::vector<qf::Bytes> entries, std::span<const std::uint64_t> new_numbers) {
    // `entries` was taken by value, so each byte string can be moved out instead of copied.
    return place(std::span<qf::Bytes>(entries), new_numbers, [](qf::Bytes& b) { return std::move(b); });
}

std::vector<qf::Bytes> place_class1(std::span<const Class1Entry> entries, std::span<const std::uint64_t> new_numbers) {
    // The row groups are read-only here, so `entry` is copied and `extra` is left behind.
    return place(entries, new_numbers, [](const Class1Entry& e) { return e.entry; });
}

std::vector<TableInstance> renumber_instances(std::span<const TableInstance> instances,
                                              std::span<const std::uint64_t> new_class0_numbers) {
    std::vector<TableInstance> out;
    out.reserve(instances.size());
    for (const auto& instance : instances) {
        if (instance.class0_index >= new_class0_numbers.size()) legacy_limit();
        // Only the shape index changes. The width code and the cell-layout offset pass through,
        // since renumbering shapes does not move the cell layouts.
        out.push_back({qf::narrow<std::uint32_t>(new_class0_numbers[instance.class0_index]), instance.byte,
                       instance.value});
    }
    return out;
}

void push_u16(qf::Bytes& out, std::uint16_t value) { qf::put_u16be(out, value); }

void push_bounded_u16(qf::Bytes& out, std::uint64_t value) {
    if (value > 0xFFFF) legacy_limit();
    push_u16(out, qf::narrow<std::uint16_t>(value));
}

std::vector<qf::SealedRecord> collect_class_records(std::optional<qf::SealedRecord> header,
                                                    std::vector<qf::SealedRecord> entries) {
    // Without a header the entries go back as they came, with no new list.
    if (!header) return entries;
    std::vector<qf::SealedRecord> records;
    records.reserve(1 + entries.size());
    records.push_back(std::move(*header));
    for (auto& entry : entries) records.push_back(std::move(entry));
    return records;
}

qf::ConvResult<void> check_class_trace(qf::store::Store& store, const qf::store::Trace& operations,
                                       std::span<const qf::SealedRecord> records, std::uint16_t first_number) {
    return qf::store::check_trace(store, qf::function_name(TABLE_CLASSES_WRITER), operations, records, first_number);
}

namespace {

inline constexpr std::size_t SECTION_REGIONS = 6;
inline constexpr std::size_t SECTION_TABLE_SHAPES = 11;
inline constexpr std::size_t SECTION_ROW_GROUPS = 12;
inline constexpr std::uint8_t DIRECTORY_TABLE_INSTANCES = 11;
// 65535 / 6 gives 10922 instances, which take 65532 bytes; one more would need 65538 and overflow
// the size word.
inline constexpr std::size_t MAX_INSTANCES = 0xFFFF / 6;  // six bytes each within a 16-bit size
inline constexpr std::uint32_t REGION_FLAG = 2;

struct UseCounts {
    std::vector<std::uint64_t> class0;
    std::vector<std::uint64_t> class1;
};

// One use of a shape per instance, and one use of each distinct row group of that shape.
UseCounts use_counts(const LegacyTables& tables) {
    UseCounts counts{std::vector<std::uint64_t>(tables.class0.size(), 0),
                     std::vector<std::uint64_t>(tables.class1.size(), 0)};
    // The distinct row groups are worked out once per shape, so many instances of one shape do not
    // sort its list again.
    std::vector<std::vector<std::uint64_t>> distinct(tables.class0.size());
    for (std::size_t i = 0; i < tables.class0.size(); ++i) {
        auto& groups = distinct[i];
        groups = tables.class0[i].class1_indices;
        std::sort(groups.begin(), groups.end());
        groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
        // After sorting, the last index is the largest, so this one test covers the whole list. It
        // also runs for shapes that no instance uses.
        if (!groups.empty() && groups.back() >= tables.class1.size()) legacy_limit();
    }
    for (const auto& instance : tables.instances) {
        if (instance.class0_index >= tables.class0.size()) legacy_limit();
        ++counts.class0[instance.class0_index];
        // A shape with references 2, 0, 2 and three instances adds 3 to row group 0 and 3 to row
        // group 2; the repeated reference does not count twice.
        for (const std::uint64_t group : distinct[instance.class0_index]) ++counts.class1[group];
    }
    return counts;
}

// The regions as one table record of (start, length, value) rows.
SealedRecord region_record(std::uint8_t form, std::span<const std::uint32_t> starts,
                           std::span<const std::uint32_t> lengths, std::span<const std::uint32_t> values) {
    // The end of the text range comes from the last row alone, so the lists must not be empty.
    // `number_legacy_shapes` rejects tables without regions before this is reached.
    const std::uint32_t end = starts.back() + lengths.back();
    return table_record(TWO_COLUMN_MODE, starts, end, TwoColumns{form, lengths, values});
}

}  // namespace

qf::ConvResult<NumberedShapes> number_legacy_shapes(const LegacyTables& tables) {
    // Later steps lean on this check: the instance record stores its count less one, and the
    // region records read the last region.
    if (tables.instances.empty() || tables.regions.empty() || tables.instances.size() > MAX_INSTANCES) {
        legacy_limit();
    }
    const UseCounts counts = use_counts(tables);
    NumberedShapes out{css::cells::order_by_count(counts.class0), css::cells::order_by_count(counts.class1), {}};
    // The row groups must be numbered first, because their new numbers are written into the
    // shapes' bytes. The shapes stay in old order here and are placed later.
    auto shapes = class0_bytes(tables.class0, out.new_class1);
    if (!shapes) return tl::unexpected(std::move(shapes.error()));
    out.shapes = std::move(*shapes);
    return out;
}

qf::ConvResult<std::uint16_t> append_legacy_tables(const LegacyTables& tables, std::vector<qf::Bytes>& document,
                                                   Sections& sections, std::vector<DirectoryEntry>& directory) {
    // A refusal leaves before the document, sections or directory are touched.
    auto numbered = number_legacy_shapes(tables);
    if (!numbered) return tl::unexpected(std::move(numbered.error()));
    return append_legacy_tables(tables, std::move(*numbered), document, sections, directory);
}

std::uint16_t append_legacy_tables(const LegacyTables& tables, NumberedShapes&& numbered,
                                   std::vector<qf::Bytes>& document, Sections& sections,
                                   std::vector<DirectoryEntry>& directory) {
    const auto& new_class0 = numbered.new_class0;
    const auto& new_class1 = numbered.new_class1;
    // Only `shapes` is moved out of `numbered`; the two number lists referred to above stay intact
    // and are needed further down.
    const auto placed_shapes = place_class0(std::move(numbered.shapes), new_class0);
    append_section(sections[SECTION_TABLE_SHAPES],
                   {class_header_record(CLASS_TABLE_SHAPES, placed_shapes.size()),
                    class_entry_record(CLASS_TABLE_SHAPES, placed_shapes)},
                   document);
    const auto placed_groups = place_class1(tables.class1, new_class1);
    append_section(sections[SECTION_ROW_GROUPS],
                   {class_header_record(CLASS_ROW_GROUPS, placed_groups.size()),
                    class_entry_record(CLASS_ROW_GROUPS, placed_groups)},
                   document);

    // The cell layouts, which the table instances point to.
    const auto cell_layout = qf::narrow<std::uint16_t>(document.size());
    // A record's number is its position in `document`, so `cell_layout` had to be read before this
    // push.
    document.push_back(qf::seal_record(qf::RecordKind::CELL_LAYOUT, tables.cell_layout));

    // The table group: one level in one table record of the regions as given.
    std::vector<std::uint32_t> starts;
    std::vector<std::uint32_t> lengths;
    std::vector<std::uint32_t> indices;
    starts.reserve(tables.regions.size());
    lengths.reserve(tables.regions.size());
    indices.reserve(tables.regions.size());
    for (std::size_t i = 0; i < tables.regions.size(); ++i) {
        starts.push_back(tables.regions[i].start);
        lengths.push_back(tables.regions[i].length);
        // Each row's value is the position of its region in the list as given, before any merging.
        indices.push_back(qf::narrow<std::uint32_t>(i));
    }
    // The group record and its region record must directly follow the cell-layout record, as both
    // numbers are computed ahead of the pushes. With the cell layouts at 40, the group is 41 and
    // points to 42.
    const auto table_groups = qf::narrow<std::uint16_t>(cell_layout + 1);
    qf::Bytes group{0x04, GROUP_SET_TABLES, 0x00, 0x00};
    push_u16(group, qf::narrow<std::uint16_t>(cell_layout + 2));
    push_u16(group, 1);
    document.push_back(qf::seal_record(qf::RecordKind::GROUPS, group));
    document.push_back(region_record(FORM_GROUPS, starts, lengths, indices));

    // Section 6: the regions, those that touch merged, in one record.
    std::vector<std::uint32_t> merged_starts;
    std::vector<std::uint32_t> merged_lengths;
    for (const auto& region : tables.regions) {
        // Compares with the previous range only, so regions that touch must be neighbours in the
        // list. Ranges (0, 10), (10, 5) and (20, 3), as start and length, become (0, 15) and (20,
        // 3).
        if (!merged_starts.empty() && merged_starts.back() + merged_lengths.back() == region.start) {
            merged_lengths.back() += region.length;
        } else {
            merged_starts.push_back(region.start);
            merged_lengths.push_back(region.length);
        }
    }
    const std::vector<std::uint32_t> flags(merged_starts.size(), REGION_FLAG);
    append_section(sections[SECTION_REGIONS], {region_record(FORM_REGIONS, merged_starts, merged_lengths, flags)},
                   document);

    // The table instances.
    const auto instances = renumber_instances(tables.instances, new_class0);
    // The directory entry takes the number of the record pushed at the end, so no other record may
    // be appended in between.
    directory.push_back({qf::narrow<std::uint16_t>(document.size()), DIRECTORY_TABLE_INSTANCES, 1});
    qf::Bytes payload{0x06, 0x01, 0x00, 0x00};
    payload.reserve(8 + 6 * instances.size());
    // The count is stored less one and the size covers the instance rows without the eight head
    // bytes: three instances write 2 and 18.
    push_bounded_u16(payload, instances.size() - 1);
    push_bounded_u16(payload, 6 * instances.size());
    for (const auto& instance : instances) {
        // The shape number gets one byte in the row, and it is the new number that has to fit.
        if (instance.class0_index > 0xFF) legacy_limit();
        payload.push_back(instance.byte);
        payload.push_back(qf::narrow<std::uint8_t>(instance.class0_index));
        // Each row is six bytes: width code, shape number, the cell-layout record's number and the
        // offset into that record. All rows name the same record.
        push_u16(payload, cell_layout);
        push_bounded_u16(payload, instance.value);
    }
    document.push_back(qf::seal_record(qf::RecordKind::TYPED_TABLE, payload));
    return table_groups;
}

// ---------------------------------------------------------------------------------------
// Writing the tables of a legacy document

std::uint64_t saturating_add_u32(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint32_t>::max();
    // The sum is formed in 64 bits before it is capped, so 4294967295 + 1 stays 4294967295 instead
    // of wrapping to 0.
    return std::min(MAX, a + b);
}

bool RangeErrors::fits(std::string_view what, std::uint64_t value, unsigned bits) {
    return check(what, value, bits, true);
}

bool RangeErrors::fits_in_document(std::string_view what, std::uint64_t value, unsigned bits) {
    return check(what, value, bits, false);
}

bool RangeErrors::check(std::string_view what, std::uint64_t value, unsigned bits, bool in_table) {
    // 8 bits give 255 and 16 bits give 65535.
    const std::uint64_t maximum = (std::uint64_t{1} << bits) - 1;
    if (value <= maximum) return true;
    const bool of_table = in_table && !tables_.empty();
    // Comparing with the last kept page is enough as long as pages are visited in order. A failure
    // outside any page is not kept per table.
    const bool new_page = page_ && (tables_failed_.empty() || tables_failed_.back().page != *page_);
    // Once a first error is kept, the message is built again only for the first failing table of
    // another page, so repeated failures cost little.
    if (first_ && !(of_table && new_page)) return false;
    std::string quantity(what);
    quantity.append(" is ").append(std::to_string(value));
    quantity.append(", over the ").append(std::to_string(maximum)).append(" its ");
    quantity.append(std::to_string(bits)).append("-bit field holds");
    if (!first_) {
        // Copies `quantity`, because the table's own entry below may still move it away.
        first_ = "--engine legacy: " + quantity + "; " + std::string(SPLIT_TABLE_ADVICE);
        first_place_.page = page_;
        if (of_table) first_place_.table_start = tables_.back();
    }
    if (of_table && new_page) tables_failed_.push_back({std::move(quantity), *page_, tables_.back(), std::nullopt});
    return false;
}

std::span<TableRangeError> RangeErrors::tables_without_words() {
    while (words_done_ < tables_failed_.size() && tables_failed_[words_done_].words) ++words_done_;
    // The span points into the kept list, so a later failure that adds an entry can invalidate it.
    // Entries after the first may already have words.
    return std::span<TableRangeError>(tables_failed_).subspan(words_done_);
}

std::optional<std::uint32_t> RangeErrors::words_pending_from() const {
    // Being const, this cannot advance `words_done_`, so it skips entries with words by itself.
    for (std::size_t i = words_done_; i < tables_failed_.size(); ++i)
        if (!tables_failed_[i].words) return tables_failed_[i].table_start;
    return std::nullopt;
}

std::uint8_t checked_u8(std::uint64_t value, std::string_view what, RangeErrors& errors) {
    // Writing 0 keeps the field's width, so the bytes after it stay in place although the value is
    // lost.
    return errors.fits(what, value, 8) ? static_cast<std::uint8_t>(value) : std::uint8_t{0};
}

void push_u16_checked(qf::Bytes& out, std::uint64_t value, std::string_view what, RangeErrors& errors) {
    push_u16(out, errors.fits(what, value, 16) ? static_cast<std::uint16_t>(value) : std::uint16_t{0});
}

WidthFormat width_format(bool has_width, std::uint8_t unit, bool cell, std::uint32_t value, bool has_border) {
    WidthFormat f;
    f.has_width = has_width ? 1 : 0;
    // The value is split over two arrays. For 300 (0x12C) the low byte 0x2C goes here, `wide`
    // becomes 1 and `high` ends in 1.
    f.packed = {unit, static_cast<std::uint8_t>(cell ? 1 : 0), 0, static_cast<std::uint8_t>(value)};
    f.wide = value > 0xFF ? 1 : 0;
    f.high = {0, static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
              static_cast<std::uint8_t>(value >> 8)};
    f.has_border = has_border ? 1 : 0;
    return f;
}

BorderEntry border_entry(std::uint8_t border) { return {0, 0, border, 0x70}; }

std::string WidthFormatKey::operator()(const WidthFormat& f) const {
    std::string key;
    // 1 + 4 + 1 + 4 + 1 bytes at fixed places, so no separators are needed. A field missing from
    // the key would make different formats share one index.
    key.reserve(11);
    key.push_back(static_cast<char>(f.has_width));
    for (std::uint8_t b : f.packed) key.push_back(static_cast<char>(b));
    key.push_back(static_cast<char>(f.wide));
    for (std::uint8_t b : f.high) key.push_back(static_cast<char>(b));
    key.push_back(static_cast<char>(f.has_border));
    return key;
}

std::string BorderKey::operator()(const BorderEntry& b) const { return std::string(b.begin(), b.end()); }

namespace {

// The bytes, then each index as eight bytes: equal keys for equal entries only.
std::string key_of(const qf::Bytes& bytes, std::span<const std::uint64_t> numbers) {
    std::string key;
    key.reserve(4 + bytes.size() + 8 * numbers.size());
    // The length goes first so that bytes cannot pass for numbers: eight bytes with no number
    // would otherwise equal no bytes with one number.
    const std::uint32_t n = static_cast<std::uint32_t>(bytes.size());
    for (unsigned shift : {24u, 16u, 8u, 0u}) key.push_back(static_cast<char>(n >> shift));
    key.append(bytes.begin(), bytes.end());
    for (std::uint64_t v : numbers) {
        // `shift` is unsigned, so a test for zero or more would always hold; the loop leaves after
        // the lowest byte instead.
        for (unsigned shift = 56;; shift -= 8) {
            key.push_back(static_cast<char>(v >> shift));
            if (shift == 0) break;
        }
    }
    return key;
}

}  // namespace

std::string Class0Key::operator()(const Class0Entry& e) const { return key_of(e.bytes, e.class1_indices); }

std::string Class1Key::operator()(const Class1Entry& e) const {
    // The header flags join the key, so row groups with equal written bytes but different header
    // cells remain separate entries.
    std::vector<std::uint64_t> flags(e.extra.begin(), e.extra.end());
    return key_of(e.entry, flags);
}

namespace {

// Columns [start, end) of a row group covered by a cell of an earlier row, up to `last_row`.
struct Covered {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t last_row = 0;
};

// Each cell's column, row, colspan and rowspan within the group, in cell order; `columns` is
// raised to the furthest column a cell reaches (its column plus its colspan).
void append_placements(qf::Bytes& out, std::span<const std::vector<GroupCell>> rows,
                       std::span<const std::size_t> row_indices, RangeErrors& errors, std::uint64_t& columns) {
    std::vector<Covered> covered;  // sorted by start, not overlapping
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Rows count from 0 within the group, and a range still applies in its `last_row`, so it
        // is dropped only in the row after.
        std::erase_if(covered, [r](const Covered& c) { return c.last_row < r; });
        // Ranges begun in this row wait here, because they matter only to later rows and changing
        // `covered` now would upset `at`.
        std::vector<Covered> added;
        std::uint64_t column = 0;
        std::size_t at = 0;  // the first range that may still hold `column`
        for (const GroupCell& cell : rows[r]) {
            while (at < covered.size() && covered[at].start <= column) {
                // Jumps over a range that holds the column; a range ending at or before the column
                // only moves `at` on. With [0, 2) and [2, 3) covered, the first cell lands in
                // column 3.
                if (column < covered[at].end) column = covered[at].end;
                ++at;
            }
            // The rows of the group from this one on whose index lies within the rowspan.
            const std::uint64_t reach = saturating_add_u32(row_indices[r], cell.rowspan);
            // Needs `row_indices` in ascending order. With rows 3, 4, 7 and a rowspan of 3 in the
            // first, `reach` is 6 and the cell spans 2 rows of the group. A rowspan of 0 finds
            // nothing, and the maximum below makes it 1.
            const auto beyond = std::lower_bound(row_indices.begin() + static_cast<std::ptrdiff_t>(r), row_indices.end(), reach);
            const std::uint64_t rowspan =
                std::max<std::uint64_t>(1, static_cast<std::uint64_t>(beyond - row_indices.begin()) - r);
            out.push_back(checked_u8(column, "the column of a cell", errors));
            out.push_back(checked_u8(r, "the row of a cell in its row group", errors));
            out.push_back(checked_u8(cell.colspan, "the colspan of a cell", errors));
            out.push_back(checked_u8(rowspan, "the rowspan of a cell", errors));
            const std::uint64_t next = saturating_add_u32(column, cell.colspan);
            columns = std::max(columns, next);
            // A cell of one row covers nothing later, and a colspan of 0 would give an empty
            // range.
            if (rowspan > 1 && next > column) {
                const std::uint64_t last = r + rowspan - 1;
                // Neighbours that end in the same row become one range: three cells of rowspan 2
                // side by side in row 0 leave just [0, 3) until row 1.
                if (!added.empty() && added.back().end == column && added.back().last_row == last) {
                    added.back().end = next;
                } else {
                    added.push_back({column, next, last});
                }
            }
            column = next;
        }
        if (added.empty()) continue;
        std::vector<Covered> merged;
        merged.reserve(covered.size() + added.size());
        // Both lists are in order of start, the new one because columns grow along the row, so a
        // merge suffices. The pass after it joins ranges that touch and end together even when
        // they began in different rows.
        std::merge(covered.begin(), covered.end(), added.begin(), added.end(), std::back_inserter(merged),
                   [](const Covered& a, const Covered& b) { return a.start < b.start; });
        covered.clear();
        for (const Covered& c : merged) {
            if (!covered.empty() && covered.back().end == c.start && covered.back().last_row == c.last_row) {
                covered.back().end = c.end;
            } else {
                covered.push_back(c);
            }
        }
    }
}

}  // namespace

// Collects the cells in one list, decides from it whether they share a format and whether one
// spans, then writes head, formats and placements. `columns` is raised only through the
// placements, so a group without spans leaves it unchanged.
Class1Entry row_group_entry(std::span<const std::vector<GroupCell>> rows, std::span<const std::size_t> row_indices,
                            RangeErrors& errors, std::uint64_t& columns) {
    if (row_indices.size() != rows.size()) qf::internal_error("a row group without the index of each row");
    std::vector<const GroupCell*> cells;
    for (const auto& row : rows) {
        for (const GroupCell& cell : row) cells.push_back(&cell);
    }
    // Stays true for a group without cells, which then takes the single-format form with index 0.
    bool one_format = true;
    bool spans = false;
    for (const GroupCell* cell : cells) {
        one_format = one_format && cell->format == cells.front()->format;
        spans = spans || cell->colspan != 1 || cell->rowspan != 1;
    }
    Class1Entry out;
    qf::Bytes& b = out.entry;
    b.push_back(4);
    // Equal formats without spans give 0x12, and with spans 2; mixed formats without spans give
    // 0x14, and with spans 4.
    b.push_back(static_cast<std::uint8_t>(2 + (one_format ? 0 : 2) + (spans ? 0 : 0x10)));
    b.push_back(checked_u8(cells.size(), "the cell count of a row group", errors));
    b.push_back(checked_u8(rows.size(), "the row count of a row group", errors));
    if (one_format) {
        push_u16_checked(b, cells.empty() ? 0 : cells.front()->format, "the cell format index", errors);
    } else {
        // Mixed formats have one byte each, so an index over 255 is a range error here though it
        // would fit the 16-bit form above.
        for (const GroupCell* cell : cells) b.push_back(checked_u8(cell->format, "a cell format index", errors));
        if (cells.size() % 2 != 0) b.push_back(0);
    }
    // A group over 255 cells or rows fails its document (above), so its placements, whose
    // cost grows with its cells times its rows, are never written.
    if (spans && cells.size() <= 0xFF && rows.size() <= 0xFF) append_placements(b, rows, row_indices, errors, columns);
    out.extra.reserve(cells.size());
    // The flags follow cell order and stay out of the written entry, yet `Class1Key` reads them.
    for (const GroupCell* cell : cells) out.extra.push_back(cell->header ? 1 : 0);
    return out;
}

qf::Bytes table_header(const TableCounts& counts, bool one_row_group, RangeErrors& errors) {
    qf::Bytes b;
    b.reserve(14);
    // Six single bytes and four 16-bit words make the 14 bytes named here, so adding a field means
    // changing this number too.
    b.push_back(14);
    // `class0_bytes` reads this byte of a shape: 2 selects one 16-bit reference, 4 one byte for
    // each row group.
    b.push_back(one_row_group ? 2 : 4);
    b.push_back(counts.border != 0 ? 1 : 0);
    b.push_back(counts.border);
    b.push_back(0);
    b.push_back(checked_u8(counts.format, "the table format index", errors));
    push_u16_checked(b, counts.columns, "the column count of a table", errors);
    push_u16_checked(b, counts.rows, "the row count of a table", errors);
    push_u16_checked(b, counts.groups, "the row-group count of a table", errors);
    push_u16_checked(b, counts.cells, "the cell count of a table", errors);
    return b;
}

std::uint8_t append_cell_layout(qf::Bytes& out, std::span<const std::uint64_t> group_starts,
                                std::span<const std::uint64_t> cell_ends, RangeErrors& errors) {
    const std::size_t first = out.size();
    for (std::uint64_t start : group_starts) push_u16_checked(out, start, "the start of a row group in its table", errors);
    // One end of 256 or more turns all ends into words: 10, 200, 255 take three bytes and a pad,
    // while 10, 256 take two words. An empty list counts as bytes and answers 3.
    const bool bytes = std::all_of(cell_ends.begin(), cell_ends.end(), [](std::uint64_t e) { return e < 256; });
    for (std::uint64_t end : cell_ends) {
        if (bytes) {
            out.push_back(static_cast<std::uint8_t>(end));
        } else {
            push_u16_checked(out, end, "the end of a cell in its row group", errors);
        }
    }
    // Counts from `first`, so each table's block is even by itself whatever came before it.
    if ((out.size() - first) % 2 != 0) out.push_back(0);
    return bytes ? 3 : 5;
}

void LegacyTableLists::add_table(Class0Entry shape, std::span<const std::uint64_t> group_starts,
                                 std::span<const std::uint64_t> cell_ends, TableRegion region) {
    const std::uint32_t index = entries.intern(shape);
    // Has to be read before the layout is appended, since it marks where this table's data begins.
    // The first table gets 4; after a six-byte block the next gets 10.
    const std::uint64_t offset = 4 + std::uint64_t{cell_layout.size()};
    const std::uint8_t code = append_cell_layout(cell_layout, group_starts, cell_ends, errors);
    // The count before this table, which equals the count less one that the record will hold; the
    // size check adds this table's six bytes. At 10922 tables the size is 65532 and fits, one more
    // fails.
    const std::uint64_t present = instances.size();
    (void)errors.fits_in_document("the table-entry index of a table", index, 8);
    (void)errors.fits_in_document("the offset of a table's data in the 04 09 record", offset, 16);
    (void)errors.fits_in_document("the table count of the 04 05 record", present, 16);
    (void)errors.fits_in_document("the size of the 04 05 record", 6 * present + 6, 16);
    // The instance is added even after a failed check, as the error is already kept. The cap stops
    // the cast from wrapping a huge offset to a small one.
    instances.push_back({index, code, static_cast<std::uint32_t>(std::min<std::uint64_t>(offset, 0xFFFFFFFF))});
    regions.push_back(region);
}

// Callable only on an expiring object, because it empties the lists it moves. Widths, borders and
// errors are not part of the result and must be taken from the lists separately.
LegacyTables LegacyTableLists::take() && {
    LegacyTables out;
    out.class0 = std::move(entries).take();
    out.class1 = std::move(row_groups).take();
    out.cell_layout = std::move(cell_layout);
    out.instances = std::move(instances);
    out.regions = std::move(regions);
    return out;
}

}  // namespace quorbel::sdoc
