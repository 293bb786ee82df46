#pragma once
// The tables of documents from the legacy engine: table shapes (class 0) that refer to row
// groups (class 1) by index, and table instances that refer to table shapes. The legacy
// writer builds them (the bytes of shapes, row groups, cell layouts and width formats, each
// checked against its field, and the lists that keep them once each); the assembler numbers
// shapes and row groups anew by use and writes their class records, the cell-layout record,
// the table group, the region table and the table-instance record.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"
#include "quorbel_format/seal.hpp"
#include "quorbel_format/store.hpp"
#include "sdoc/directory.hpp"
#include "sdoc/header.hpp"

namespace quorbel::sdoc {

// A table shape: its bytes (byte 1 selects the form of its row-group references: 2 a single
// 16-bit reference, else one byte per row group) and the indices of its row groups.
struct Class0Entry {
    quorbel_format::Bytes bytes;
    std::vector<std::uint64_t> class1_indices;
};

// A row group: `entry` is written; `extra` is kept by the legacy writer for its own use.
struct Class1Entry {
    quorbel_format::Bytes entry;
    quorbel_format::Bytes extra;
};

// One table in the text.
struct TableInstance {
    std::uint32_t class0_index = 0;
    std::uint8_t byte = 0;
    std::uint32_t value = 0;
    friend bool operator==(const TableInstance&, const TableInstance&) = default;
};

// The text range of one table.
struct TableRegion {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
};

struct LegacyTables {
    std::vector<Class0Entry> class0;
    std::vector<Class1Entry> class1;
    quorbel_format::Bytes cell_layout;  // payload of the cell-layout record
    std::vector<TableInstance> instances;
    std::vector<TableRegion> regions;
};

// The function name of the refusals of `class0_bytes`.
inline constexpr const char* CLASS0_BYTES = "class0_bytes";

// Each shape's bytes followed by its row-group references, renumbered: one big-endian
// 16-bit word (the first row group, 0 for none) when byte 1 is 2, else one byte per row
// group and a zero byte after an odd count. A reference that does not fit its field is
// refused; nothing built is kept then.
[[nodiscard]] quorbel_format::ConvResult<std::vector<quorbel_format::Bytes>> class0_bytes(
    std::span<const Class0Entry> entries, std::span<const std::uint64_t> new_class1_numbers);

// Places entry i at position new_numbers[i] (the new numbers are a permutation).
[[nodiscard]] std::vector<quorbel_format::Bytes> place_class0(std::vector<quorbel_format::Bytes> entries,
                                                             std::span<const std::uint64_t> new_numbers);
// The same for row groups; answers the written entry of each, placed.
[[nodiscard]] std::vector<quorbel_format::Bytes> place_class1(std::span<const Class1Entry> entries,
                                                             std::span<const std::uint64_t> new_numbers);

// The instances with their shape index replaced by the shape's new number (low 32 bits).
[[nodiscard]] std::vector<TableInstance> renumber_instances(std::span<const TableInstance> instances,
                                                            std::span<const std::uint64_t> new_class0_numbers);

// Appends a big-endian 16-bit word.
void push_u16(quorbel_format::Bytes& out, std::uint16_t value);
// Appends a value the legacy layout keeps within 16 bits; a larger one is a program fault.
void push_bounded_u16(quorbel_format::Bytes& out, std::uint64_t value);

// The converter function whose class records of tables these are.
inline constexpr std::uint32_t TABLE_CLASSES_WRITER = 0x100c4650;

// The class records of tables as the writer close gives them: the header record, when there
// is one, then the entry records, as one list for their section.
[[nodiscard]] std::vector<quorbel_format::SealedRecord> collect_class_records(
    std::optional<quorbel_format::SealedRecord> header, std::vector<quorbel_format::SealedRecord> entries);

// Replays the writer close's trace of the class records of tables (shapes, then row
// groups) and checks it creates those records, numbered from `first_number` on.
[[nodiscard]] quorbel_format::ConvResult<void> check_class_trace(quorbel_format::store::Store& store,
                                                                 const quorbel_format::store::Trace& operations,
                                                                 std::span<const quorbel_format::SealedRecord> records,
                                                                 std::uint16_t first_number);

// The shapes and row groups of a legacy document numbered by use, and the shapes' bytes
// with their row-group references renumbered (in the shapes' old order).
struct NumberedShapes {
    std::vector<std::uint64_t> new_class0;
    std::vector<std::uint64_t> new_class1;
    std::vector<quorbel_format::Bytes> shapes;
};

// Numbers the shapes and row groups and builds the shapes' bytes: the only step of the
// tables that can refuse a document (the refusal of `class0_bytes`). The assembler runs it
// before the property records, so that a document it refuses never reaches them. Breaking
// the legacy writer's limits (at most 10922 instances, at least one instance and one
// region, indices within their lists) is a program fault.
[[nodiscard]] quorbel_format::ConvResult<NumberedShapes> number_legacy_shapes(const LegacyTables& tables);

// Writes the tables of a legacy document, after the link table: classes 0 and 1 numbered by
// use (sections 11 and 12), the cell-layout record (number c), the table group record
// (c + 1) with its one table record of the regions (c + 2), the merged regions (section 6,
// one record) and the table-instance record under directory kind 11. Answers the table
// group record's number, for record 0. Shape numbers of 256 or more and instance values
// over 16 bits are program faults.
[[nodiscard]] std::uint16_t append_legacy_tables(const LegacyTables& tables, NumberedShapes&& numbered,
                                                 std::vector<quorbel_format::Bytes>& document, Sections& sections,
                                                 std::vector<DirectoryEntry>& directory);

// Both steps at once; a refusal of `class0_bytes` is answered as is and appends nothing.
[[nodiscard]] quorbel_format::ConvResult<std::uint16_t> append_legacy_tables(const LegacyTables& tables,
                                                                            std::vector<quorbel_format::Bytes>& document,
                                                                            Sections& sections,
                                                                            std::vector<DirectoryEntry>& directory);

// ---------------------------------------------------------------------------------------
// Writing the tables of a legacy document

// What every range error of the legacy writer ends with.
inline constexpr std::string_view SPLIT_TABLE_ADVICE =
    "split the table, or convert with --engine css (the default engine, which splits tables like vErazO) "
    "unless that engine already refused this document";
// The same for the tables of several pages.
inline constexpr std::string_view SPLIT_TABLES_ADVICE =
    "split those tables, or convert with --engine css (the default engine, which splits tables like vErazO) "
    "unless that engine already refused this document";

// Where a range error was met: the page being written (its index among the document's
// pages), and, for a quantity of one table, the position in the text where that table begins
// (the innermost table being written).
struct RangePlace {
    std::optional<std::size_t> page;
    std::optional<std::uint32_t> table_start;
    friend bool operator==(const RangePlace&, const RangePlace&) = default;
};

// A table that did not fit its fields, the first met on its page: what did not fit ("{what}
// is {value}, over the {max} its {bits}-bit field holds"), the page (its index among the
// document's pages), where the table begins in the text, and its first words once the writer
// has read them (`first_words` of the text from its start on).
struct TableRangeError {
    std::string quantity;
    std::size_t page = 0;
    std::uint32_t table_start = 0;
    std::optional<std::string> words;
    friend bool operator==(const TableRangeError&, const TableRangeError&) = default;
};

// The first quantity of a document that did not fit its field, and where it was met; beside
// it, the first quantity of one table that did not fit on each page, so that one run names
// every page whose tables the engine cannot hold. The writer goes on (writing 0 in the field)
// and the document fails at its end. The writer tells it where it is: the page it writes and
// the tables it is inside.
class RangeErrors {
public:
    // Whether `value` fits a field of `bits` (8 or 16) bits; when it does not, the message
    // "--engine legacy: {what} is {value}, over the {max} its {bits}-bit field holds; ..." is
    // kept with the page and the innermost table being written, unless one is kept already,
    // and the table is kept among `tables` unless one of its page is.
    bool fits(std::string_view what, std::uint64_t value, unsigned bits);
    // The same for a quantity of the whole document (a count or an offset that grows with
    // every table): its place names the page being written, no table.
    bool fits_in_document(std::string_view what, std::uint64_t value, unsigned bits);
    [[nodiscard]] const std::optional<std::string>& first() const { return first_; }
    [[nodiscard]] const RangePlace& first_place() const { return first_place_; }
    // The first table of each page that did not fit, in page order; the writer fills in their
    // words.
    [[nodiscard]] const std::vector<TableRangeError>& tables() const { return tables_failed_; }
    // Those from the first that has no words yet on: every one before it has its words, so a
    // page's reading starts where the last one stopped rather than at the first table.
    [[nodiscard]] std::span<TableRangeError> tables_without_words();
    // Where the first table whose words are not read yet begins: the text from there on must
    // stay open. None when every kept table has its words.
    [[nodiscard]] std::optional<std::uint32_t> words_pending_from() const;

    // The page being written from now on (none after the last).
    void at_page(std::optional<std::size_t> page) { page_ = page; }
    // A table begins at `start` in the text; it ends, and the table around it is written again.
    void enter_table(std::uint32_t start) { tables_.push_back(start); }
    void leave_table() {
        if (!tables_.empty()) tables_.pop_back();
    }

private:
    bool check(std::string_view what, std::uint64_t value, unsigned bits, bool in_table);

    std::optional<std::string> first_;
    RangePlace first_place_;
    std::vector<TableRangeError> tables_failed_;
    std::size_t words_done_ = 0;  // tables_failed_ before it all have their words
    std::optional<std::size_t> page_;
    std::vector<std::uint32_t> tables_;
};

// a + b, at most 4294967295 (for sums of spans, which the tables count in 32 bits; a, b below 2^63).
[[nodiscard]] std::uint64_t saturating_add_u32(std::uint64_t a, std::uint64_t b);

// The value for an 8-bit field: itself, or 0 (the error kept) when over 255.
[[nodiscard]] std::uint8_t checked_u8(std::uint64_t value, std::string_view what, RangeErrors& errors);
// Appends a big-endian 16-bit word: the value, or 0 (the error kept) when over 65535.
void push_u16_checked(quorbel_format::Bytes& out, std::uint64_t value, std::string_view what, RangeErrors& errors);

// A list of values kept once each in the order of their first use, with an index beside it:
// `intern` answers the 0-based index of the value, adding it when new. `Key` turns a value
// into the bytes that tell it apart. Most documents use a few values of each list, so the
// first SMALL keys are looked up in a plain list (allocated once); past them the keys move
// into a hash index.
template <class T, class Key>
class InternList {
public:
    static constexpr std::size_t SMALL = 16;

    std::uint32_t intern(const T& value) {
        std::string key = Key{}(value);
        if (index_.empty()) {
            const auto found = std::find(keys_.begin(), keys_.end(), key);
            if (found != keys_.end()) return static_cast<std::uint32_t>(found - keys_.begin());
            if (keys_.size() < SMALL) {
                if (keys_.empty()) {
                    keys_.reserve(SMALL);
                    items_.reserve(SMALL);
                }
                keys_.push_back(std::move(key));
                items_.push_back(value);
                return static_cast<std::uint32_t>(items_.size() - 1);
            }
            index_.reserve(2 * SMALL);
            for (std::size_t i = 0; i < keys_.size(); ++i) {
                index_.emplace(std::move(keys_[i]), static_cast<std::uint32_t>(i));
            }
            std::vector<std::string>().swap(keys_);
        }
        auto [at, added] = index_.try_emplace(std::move(key), static_cast<std::uint32_t>(items_.size()));
        if (added) items_.push_back(value);
        return at->second;
    }
    [[nodiscard]] const std::vector<T>& items() const { return items_; }
    [[nodiscard]] std::size_t size() const { return items_.size(); }
    [[nodiscard]] std::vector<T> take() && { return std::move(items_); }

private:
    std::vector<T> items_;
    std::vector<std::string> keys_;  // of items_, while they are SMALL or fewer
    std::unordered_map<std::string, std::uint32_t> index_;
};

// The width of a table or cell as the legacy writer stores it (property kind 8): 11 bytes.
struct WidthFormat {
    std::uint8_t has_width = 0;
    std::array<std::uint8_t, 4> packed{};  // unit (0 percent, 1 pixels), cell flag, 0, low byte
    std::uint8_t wide = 0;                  // the value is over 255
    std::array<std::uint8_t, 4> high{};    // 0, bits 24-31, 16-23, 8-15 of the value
    std::uint8_t has_border = 0;
    friend bool operator==(const WidthFormat&, const WidthFormat&) = default;
};

// The width format of a value in a unit, for a cell (cell flag 1) or a table.
[[nodiscard]] WidthFormat width_format(bool has_width, std::uint8_t unit, bool cell, std::uint32_t value,
                                       bool has_border);

// Border entries (property kind 5): 0, 0, the border, 0x70.
using BorderEntry = std::array<std::uint8_t, 4>;
[[nodiscard]] BorderEntry border_entry(std::uint8_t border);

struct WidthFormatKey {
    std::string operator()(const WidthFormat& f) const;
};
struct BorderKey {
    std::string operator()(const BorderEntry& b) const;
};
struct Class0Key {
    std::string operator()(const Class0Entry& e) const;
};
struct Class1Key {
    std::string operator()(const Class1Entry& e) const;
};

// One cell of a row group as its bytes describe it.
struct GroupCell {
    std::uint32_t format = 0;  // the cell's width-format index (1-based)
    std::uint32_t colspan = 1;
    std::uint32_t rowspan = 1;
    bool header = false;
};

// The bytes of a row group (rows of cells, in order, with each row's index in its table) and
// its header flags: head length 4, the flags, cell and row counts, the cell formats (one
// 16-bit index when all are equal, else one byte each, padded to even) and, when a cell spans,
// each cell's column, row, colspan and rowspan within the group (the rows of the group its
// rowspan reaches; rows of the table without cells are in no group). A cell takes the first
// column no cell of an earlier row of the group still covers, so a row can reach past the sum
// of its own colspans: `columns` is raised to the furthest column (plus colspan) a placed cell
// reaches. A group of more than 255 cells or rows (a range error, which fails the document)
// gets no placements.
[[nodiscard]] Class1Entry row_group_entry(std::span<const std::vector<GroupCell>> rows,
                                          std::span<const std::size_t> row_indices, RangeErrors& errors,
                                          std::uint64_t& columns);

// The counts of one table for its header.
struct TableCounts {
    std::uint8_t border = 0;
    std::uint32_t format = 0;    // the table's width-format index, 0 for none
    std::uint64_t columns = 0;   // the furthest column a cell reaches; saturated at 0xFFFFFFFF
    std::uint64_t rows = 0;      // rows inside row groups
    std::uint64_t groups = 0;
    std::uint64_t cells = 0;
};

// The 14 bytes of a table header; byte 1 is 2 when `one_row_group` (every row group uses one
// row-group entry, or there is none), else 4.
[[nodiscard]] quorbel_format::Bytes table_header(const TableCounts& counts, bool one_row_group, RangeErrors& errors);

// The cell layout of one table: the start of each row group but the first (relative to the
// table's start), then the end of each cell but the last of its row group (the start of the
// cell after it), relative to its row group, as bytes when all are below 256, else as 16-bit
// words; padded to even. Answers the width code of the ends: 3 bytes, 5 words.
[[nodiscard]] std::uint8_t append_cell_layout(quorbel_format::Bytes& out, std::span<const std::uint64_t> group_starts,
                                              std::span<const std::uint64_t> cell_ends, RangeErrors& errors);

// The table lists of a legacy document as the writer fills them.
struct LegacyTableLists {
    InternList<WidthFormat, WidthFormatKey> widths;    // 1-based indices
    InternList<BorderEntry, BorderKey> borders;        // 1-based indices
    InternList<Class0Entry, Class0Key> entries;        // 0-based
    InternList<Class1Entry, Class1Key> row_groups;     // 0-based
    quorbel_format::Bytes cell_layout;
    std::vector<TableInstance> instances;
    std::vector<TableRegion> regions;
    RangeErrors errors;

    // Adds one written table: its shape (interned), its cell layout appended to the
    // document's, its instance and its text range. The instance's index, offset and the size
    // of the instance record are checked before it is added.
    void add_table(Class0Entry shape, std::span<const std::uint64_t> group_starts,
                   std::span<const std::uint64_t> cell_ends, TableRegion region);

    // The tables as the assembler takes them.
    [[nodiscard]] LegacyTables take() &&;
};

}  // namespace quorbel::sdoc
