#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "format/read_fixture.hpp"
#include "quorbel_format/read/blocks.hpp"
#include "quorbel_format/read/cells.hpp"
#include "quorbel_format/read/classes.hpp"
#include "support/bytes.hpp"

namespace qf = quorbel_format;
namespace reader = quorbel_format::reader;
using quorbel::test::derev_database;
using quorbel::test::document;
using quorbel::test::hex;
using quorbel::test::outcome;

namespace {

// A class record (04 08) of entries numbered from `first`: the header, then the offsets of the
// entries (each from the start of the entry area) and the entries.
qf::Bytes class_record(std::uint16_t first, const std::vector<qf::Bytes>& entries) {
    qf::Bytes r = hex("04 08 00 00 | 06 00");
    qf::put_u16be(r, first);
    qf::put_u16be(r, static_cast<std::uint16_t>(first + entries.size()));
    std::uint16_t end = 0;
    qf::put_u16be(r, end);
    for (const auto& e : entries) {
        end = static_cast<std::uint16_t>(end + e.size());
        qf::put_u16be(r, end);
    }
    for (const auto& e : entries) qf::put_bytes(r, e);
    return r;
}

// The pieces of a document with tables. Records from 1: the directory, the class-0 records,
// the class-1 records, the instance records, the cell-layout records, then `more`.
struct TableDoc {
    std::vector<std::string> directory_entries;  // besides the instances' entry, each typed whole
    std::vector<qf::Bytes> class0;
    std::vector<qf::Bytes> class1;
    std::vector<qf::Bytes> instances;
    std::vector<qf::Bytes> layouts;
    std::vector<qf::Bytes> more;
    std::string instance_widths = "06 06";
    std::function<void(qf::Bytes&)> edit;  // more fields of record 0

    [[nodiscard]] std::uint16_t first_layout() const {
        return static_cast<std::uint16_t>(2 + class0.size() + class1.size() + instances.size());
    }
    [[nodiscard]] std::uint16_t first_more() const {
        return static_cast<std::uint16_t>(first_layout() + layouts.size());
    }

    [[nodiscard]] qf::Document read() const {
        const auto n0 = static_cast<std::uint16_t>(class0.size());
        const auto n1 = static_cast<std::uint16_t>(class1.size());
        const auto ni = static_cast<std::uint16_t>(instances.size());
        // Directory: kind 11 with widths 6, 6 (lead 6, one width 6): kind, widths - 1, unused,
        // first record, record count, widths.
        qf::Bytes d = hex("04 06 00 00 | 04 00");
        d.push_back(static_cast<std::uint8_t>(directory_entries.size() + 1));
        d.push_back(8);
        qf::put_bytes(d, hex("0B 01 00 00"));
        qf::put_u16be(d, static_cast<std::uint16_t>(2 + n0 + n1));
        qf::put_u16be(d, ni);
        qf::put_bytes(d, hex(instance_widths));
        for (const auto& e : directory_entries) qf::put_bytes(d, hex(e));
        std::vector<qf::Bytes> records{d};
        for (const auto* list : {&class0, &class1, &instances, &layouts, &more}) {
            records.insert(records.end(), list->begin(), list->end());
        }
        return document(derev_database(records, [&](qf::Bytes& r0) {
            qf::set_u16be(r0, 0x82, 1);
            qf::set_u16be(r0, 0x8C + 2 * 11, 2);
            qf::set_u16be(r0, 0xB0 + 2 * 11, n0);
            qf::set_u16be(r0, 0x8C + 2 * 12, static_cast<std::uint16_t>(2 + n0));
            qf::set_u16be(r0, 0xB0 + 2 * 12, n1);
            if (edit) edit(r0);
        }));
    }
};

// Two row groups of one row and two cells each, without caption: the class-0 entry (head 14,
// flags 04: one byte per row group, kept bytes AA BB CC, format 0, 2 columns, 2 rows, 2 row
// groups, 4 cells, both groups class-1 entry 0), the class-1 entry (head 4, flags 14: one
// byte per cell and no span list, 2 cells, 1 row, formats 0 0), instance 0 (flags 03: group
// starts of 2 bytes from the table's start, cell starts of 1 byte from their group's start;
// class-0 entry 0, layout record 5 at offset 4) and its layout: one group start 10, cell
// starts 3 and 4.
TableDoc two_by_two() {
    TableDoc t;
    t.class0 = {class_record(0, {hex("0E 04 AA BB CC 00 | 00 02 | 00 02 | 00 02 | 00 04 | 00 00")})};
    t.class1 = {class_record(0, {hex("04 14 02 01 | 00 00")})};
    t.instances = {hex("04 05 00 00 | 06 01 | 00 00 | 00 00 | 00 00 | 03 00 00 05 00 04")};
    t.layouts = {hex("04 09 00 00 | 00 0A | 03 04")};
    return t;
}

// The cells as "row,column spans [start,end)", one per cell.
std::string cells_text(const tl::expected<qf::Table, qf::ReadError>& table) {
    if (!table) return qf::to_text(table.error());
    std::string s;
    for (const auto& c : table->cells) {
        if (!s.empty()) s += " ";
        s += std::to_string(c.row) + "," + std::to_string(c.column) + " " + std::to_string(c.column_span) + "x" +
             std::to_string(c.row_span) + " [" + std::to_string(c.start) + "," + std::to_string(c.end) + ")";
    }
    return s;
}

const qf::TableInstanceRow AT_100{100, 30, 0};

}  // namespace

TEST(TableClasses, ClassRunsPassHeadersOverAndStopAtTheFirstFault) {
    TableDoc t;
    const qf::Bytes entry = hex("0E 02 00 00 00 00 | 00 01 | 00 01 | 00 01 | 00 01 | 00 00");
    qf::Bytes decreasing = class_record(2, {entry});
    qf::set_u16be(decreasing, 10, 5);  // offsets 5, 16
    qf::set_u16be(decreasing, 12, 0);  // offsets 5, 0
    t.class0 = {
        hex("04 07 00 00 | 02 00 00 01"),  // the class header record: passed over
        class_record(0, {entry, entry}),   // entries 0 and 1
        decreasing,                        // entry 2, but "04 08 entry offsets decreasing": no entries
        class_record(3, {entry}),          // "04 08 lots out of order": the class keeps 2 entries
    };
    t.class1 = {class_record(0, {hex("04 10 01 01 | 00 00")}), class_record(1, {hex("04 10 01 01 | 00 00")})};
    const auto doc = t.read();
    const auto& classes = reader::table_classes(doc);
    EXPECT_EQ(classes.class0.size(), 2u);
    EXPECT_EQ(classes.class1.size(), 2u);
    EXPECT_TRUE(classes.class2.empty());
    EXPECT_TRUE(classes.instances.empty());
    // Computed once: the same value answers again.
    EXPECT_EQ(&reader::table_classes(doc), &classes);
}

TEST(TableClasses, RecordFaultsLeaveTheClassEmpty) {
    struct Case {
        const char* name;
        qf::Bytes record;
    };
    const qf::Bytes good = class_record(0, {hex("04 10 01 01 00 00")});
    qf::Bytes past_area = good;
    past_area[13] = 7;  // end offset 7 over an entry area of 6 bytes
    const std::vector<Case> cases = {
        {"one byte", hex("04")},
        {"nine bytes", hex("04 08 00 00 06 00 00 00 00")},
        {"another kind", hex("04 02 00 00 06 00 00 00 00 01 00 00")},
        {"byte 4 not 6", hex("04 08 00 00 07 00 00 00 00 01 00 00 00 06")},
        {"end before its first entry", hex("04 08 00 00 06 00 00 02 00 01 00 00")},
        {"offsets cut short", hex("04 08 00 00 06 00 00 00 00 02 00 00 00 03")},
        {"offset past the entry area", past_area},
        {"first entry 1 in an empty class", class_record(1, {hex("04 10 01 01 00 00")})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TableDoc t;
        t.class1 = {c.record};
        EXPECT_TRUE(reader::table_classes(t.read()).class1.empty());
    }
}

TEST(TableClasses, EntriesAndTheirFaults) {
    TableDoc t;
    t.class0 = {class_record(0, {
        // flags 03: long head and one 16-bit group number for all; format 0x0107, 3 columns,
        // rows 0x00010002, row groups 0x00000004, cells 0x00020005
        hex("0E 03 01 02 03 07 | 00 03 | 00 02 | 00 04 | 00 05 | 00 01 | 00 01 | 00 00 | 00 02 | 00 09"),
        hex("0D 02 00 00 00 00 00 01 00 01 00 01 00 01 00 00"),  // head 13
        hex("0E 02 00 00 00 00 00 01 00 01 00 01 00 01"),        // no group list
        hex("0E 03 00 00 00 00 00 01 00 01 00 01 00 01 00 00"),  // long head of 16 bytes
    })};
    t.class1 = {class_record(0, {
        // long head, one byte per format, 2-byte span values: 2 cells, 1 row, formats 0 and 1
        hex("04 25 02 01 00 00 | 00 01 | 00 00 00 00 00 01 00 01 | 00 01 00 00 00 01 00 01"),
        hex("04 16 02 01 | 00 03"),  // no span list, constant format 3
        hex("05 16 02 01 00 03"),    // head 5
        hex("04 04 03 01 | 01 02"),  // three formats, two given
    })};
    t.more = {class_record(0, {hex("06 02 00 00 00 00"), hex("06")})};
    t.edit = [&t](qf::Bytes& r0) {
        qf::set_u16be(r0, 0x8C + 2 * 13, t.first_more());
        qf::set_u16be(r0, 0xB0 + 2 * 13, 1);
    };
    const auto doc = t.read();
    const auto& classes = reader::table_classes(doc);
    ASSERT_EQ(classes.class0.size(), 4u);
    ASSERT_TRUE(classes.class0[0]) << qf::to_text(classes.class0[0].error());
    const qf::TableEntry& e = *classes.class0[0];
    EXPECT_EQ(e.format_index, 0x0107);
    EXPECT_EQ(e.columns, 3);
    EXPECT_EQ(e.rows, 0x00010002u);
    EXPECT_EQ(e.row_groups, 4u);
    EXPECT_EQ(e.cells, 0x00020005u);
    EXPECT_EQ(e.flags, 0x03);
    EXPECT_EQ(e.kept, (std::array<std::uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(e.groups.at(3), 9u);
    EXPECT_EQ(outcome(classes.class0[1]), "damaged file: class-0 entry head");
    EXPECT_EQ(outcome(classes.class0[2]), "truncated file: class-0 table entry");
    EXPECT_EQ(outcome(classes.class0[3]), "truncated file: class-0 table entry");

    ASSERT_EQ(classes.class1.size(), 4u);
    ASSERT_TRUE(classes.class1[0]) << qf::to_text(classes.class1[0].error());
    EXPECT_EQ(classes.class1[0]->formats.at(1), 1u);
    EXPECT_EQ(classes.class1[0]->spans,
              (std::vector<qf::CellSpan>{{0, 0, 1, 1}, {1, 0, 1, 1}}));
    ASSERT_TRUE(classes.class1[1]);
    EXPECT_EQ(classes.class1[1]->formats.at(1), 3u);
    EXPECT_FALSE(classes.class1[1]->spans.has_value());
    EXPECT_EQ(outcome(classes.class1[2]), "damaged file: class-1 entry head");
    EXPECT_EQ(outcome(classes.class1[3]), "truncated file: class-1 row-group entry");

    ASSERT_EQ(classes.class2.size(), 2u);
    EXPECT_EQ(classes.class2[0], 0x02);
    EXPECT_EQ(outcome(classes.class2[1]), "truncated file: class-2 page state");
}

TEST(EntryList, FormsAndPlaces) {
    struct Case {
        const char* name;
        std::uint8_t flags;
        std::uint64_t n;
        const char* bytes;
        std::vector<std::optional<std::uint32_t>> places;  // the values for places 0, 1, ...
        std::size_t left;                                   // bytes left after the list
    };
    const std::vector<Case> cases = {
        {"constant", 0x02, 1000, "01 02 | FF", {0x102, 0x102, 0x102}, 1},
        {"1-byte values, odd count, padding byte", 0x04, 3, "05 06 07 00 | FF", {5, 6, 7, std::nullopt}, 1},
        {"1-byte values, odd count, ending at the last", 0x04, 3, "05 06 07", {5, 6, 7}, 0},
        {"1-byte values, even count", 0x04, 2, "05 06 | FF", {5, 6, std::nullopt}, 1},
        {"2-byte values, odd count", 0x0C, 1, "01 00 | FF", {0x100, std::nullopt}, 1},
        {"runs", 0x00, 3, "00 03 | 05 02 07 00 09 01", {5, 5, 9, std::nullopt}, 0},
        {"runs of 2-byte values", 0x08, 3, "00 01 | 01 00 00 03", {0x100, 0x100, 0x100, std::nullopt}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qf::Bytes bytes = hex(c.bytes);
        qf::EntryCursor cursor{qf::ByteReader(bytes), "class-0 table entry"};
        const auto list = reader::entry_list(cursor, c.flags, c.n);
        ASSERT_TRUE(list) << qf::to_text(list.error());
        for (std::size_t i = 0; i < c.places.size(); ++i) EXPECT_EQ(list->at(i), c.places[i]) << "place " << i;
        EXPECT_EQ(cursor.in.remaining(), c.left);
    }
    const std::vector<std::pair<std::uint8_t, const char*>> short_lists = {
        {0x02, "01"}, {0x04, "05 06"}, {0x0C, "00 01 00"}, {0x00, "00"}, {0x00, "00 02 05 01 06"}};
    for (const auto& [flags, bytes] : short_lists) {
        SCOPED_TRACE(bytes);
        const qf::Bytes b = hex(bytes);
        qf::EntryCursor cursor{qf::ByteReader(b), "class-1 row-group entry"};
        EXPECT_EQ(outcome(reader::entry_list(cursor, flags, 3)), "truncated file: class-1 row-group entry");
    }
    // A count that the file sets past its bytes fails before anything is allocated.
    const qf::Bytes none;
    qf::EntryCursor empty{qf::ByteReader(none), "class-0 table entry"};
    EXPECT_EQ(outcome(reader::entry_list(empty, 0x04, 0xFFFFFFFFu)), "truncated file: class-0 table entry");
    const qf::Bytes wide = hex("12 34 56 78 9A BC DE F0");
    qf::EntryCursor four{qf::ByteReader(wide), "class-0 table entry"};
    EXPECT_EQ(reader::entry_integers(four, 2, 4), (std::vector<std::uint32_t>{0x12345678, 0x9ABCDEF0}));
}

TEST(TableInstances, ExtensionsGoToTheInstancesThatAskForThem) {
    // Entries: flags, class-0 low byte, layout record, offset. Extensions: caption, class-0
    // high byte, two values.
    const auto instances = reader::expand_instances(
        hex("10 01 00 07 00 04 | 01 02 00 08 00 06 | 19 03 00 09 00 08 | 10 04 00 0A 00 0C"),
        hex("01 02 00 0A 00 0B | 00 03 00 00 00 05"));
    const std::vector<qf::TableInstance> expected = {
        {0x0201, 7, 4, {10, 11}, 0x00, 1},
        {0x0002, 8, 6, {0, 0}, 0x01, 0},
        {0x0303, 9, 8, {0, 5}, 0x09, 0},
        {0x0004, 10, 12, {0, 0}, 0x00, 0},  // no extension entry left
    };
    EXPECT_EQ(instances, expected);
}

TEST(TableInstances, RecordsInOrderUntilTheFirstFault) {
    TableDoc t = two_by_two();
    t.instances = {
        // instances 0-1; the extension area 12 bytes on, after both entries
        hex("04 05 00 00 | 06 01 | 00 00 | 00 01 | 00 0C | 10 01 00 05 00 04 | 03 00 00 05 00 04 | 01 01 00 00 00 00"),
        hex("04 05 00 00 | 06 01 | 00 02 | 00 02 | 00 06 | 03 00 00 05 00 04"),  // instance 2
        hex("04 05 00 00 | 06 01 | 00 04 | 00 04 | 00 06 | 03 00 00 05 00 04"),  // 4 out of order: ends the list
        hex("04 05 00 00 | 06 01 | 00 03 | 00 03 | 00 06 | 03 00 00 05 00 04"),  // not read
    };
    const auto doc = t.read();
    const auto& instances = reader::table_classes(doc).instances;
    ASSERT_EQ(instances.size(), 3u);
    EXPECT_EQ(instances[0], (qf::TableInstance{0x0101, 5, 4, {0, 0}, 0x00, 1}));

    struct Case {
        const char* name;
        qf::Bytes record;
    };
    const std::vector<Case> faults = {
        {"eleven bytes", hex("04 05 00 00 06 01 00 00 00 00 00")},
        {"another kind", hex("04 01 00 00 | 06 01 | 00 00 | 00 00 | 00 06 | 03 00 00 05 00 04")},
        {"image table", hex("04 05 00 00 | 06 00 | 00 00 | 00 00 | 00 06 | 03 00 00 05 00 04")},
        {"last before the first", hex("04 05 00 00 | 06 01 | 00 01 | 00 00 | 00 06 | 03 00 00 05 00 04")},
        {"entries cut short", hex("04 05 00 00 | 06 01 | 00 00 | 00 01 | 00 0C | 03 00 00 05 00 04")},
        {"extension missing", hex("04 05 00 00 | 06 01 | 00 00 | 00 00 | 00 06 | 13 00 00 05 00 04")},
    };
    for (const auto& c : faults) {
        SCOPED_TRACE(c.name);
        TableDoc f = two_by_two();
        f.instances = {c.record};
        EXPECT_TRUE(reader::table_classes(f.read()).instances.empty());
    }
    TableDoc widths = two_by_two();
    widths.instance_widths = "06 04";
    EXPECT_TRUE(reader::table_classes(widths.read()).instances.empty());
    // Without a directory there is no kind-11 entry.
    TableDoc no_directory = two_by_two();
    no_directory.edit = [](qf::Bytes& r0) { qf::set_u16be(r0, 0x82, 0); };
    EXPECT_TRUE(reader::table_classes(no_directory.read()).instances.empty());
}

TEST(ReadTable, CellsOfTwoRowGroups) {
    struct Case {
        const char* name;
        std::function<void(TableDoc&)> change;
        const char* cells;
        std::pair<std::uint32_t, std::uint32_t> caption;
    };
    const std::vector<Case> cases = {
        // Group 0 at start + 1, its second cell 3 on; group 1 at 100 + 10, its second cell 4 on.
        {"without caption", [](TableDoc&) {},
         "0,0 1x1 [101,104) 0,1 1x1 [104,110) 1,0 1x1 [110,114) 1,1 1x1 [114,129)", {101, 101}},
        {"with caption: two group starts",
         [](TableDoc& t) {
             t.instances = {hex("04 05 00 00 | 06 01 | 00 00 | 00 00 | 00 06 | 13 00 00 05 00 04 | 01 00 00 00 00 00")};
             t.layouts = {hex("04 09 00 00 | 00 05 00 0A | 03 04")};
         },
         "0,0 1x1 [105,108) 0,1 1x1 [108,110) 1,0 1x1 [110,114) 1,1 1x1 [114,129)", {101, 105}},
        {"absolute starts of 4 bytes",
         [](TableDoc& t) {
             t.instances = {hex("04 05 00 00 | 06 01 | 00 00 | 00 00 | 00 06 | 00 00 00 05 00 04")};
             t.layouts = {hex("04 09 00 00 | 00 00 00 6E | 00 00 00 66 00 00 00 72")};
         },
         "0,0 1x1 [101,102) 0,1 1x1 [102,110) 1,0 1x1 [110,114) 1,1 1x1 [114,129)", {101, 101}},
        {"cell starts of 2 bytes at an odd offset",
         [](TableDoc& t) {
             t.instances = {hex("04 05 00 00 | 06 01 | 00 00 | 00 00 | 00 06 | 05 00 00 05 00 05")};
             t.layouts = {hex("04 09 00 00 | FF | 00 0A | 00 03 00 04")};
         },
         "0,0 1x1 [101,104) 0,1 1x1 [104,110) 1,0 1x1 [110,114) 1,1 1x1 [114,129)", {101, 101}},
        {"a span list",
         [](TableDoc& t) {
             // 3 rows, 3 cells; group 0 (class-1 entry 0, with a span list: one format, its
             // padding byte, one span of 1-byte values) is one cell over two columns and two
             // rows; group 1 (entry 1) two cells in the third row.
             t.class0 = {class_record(0, {hex("0E 04 AA BB CC 00 | 00 02 | 00 03 | 00 02 | 00 03 | 00 01")})};
             t.class1 = {class_record(0, {hex("04 04 01 02 | 00 00 | 00 00 02 02"), hex("04 14 02 01 | 00 00")})};
             t.layouts = {hex("04 09 00 00 | 00 0A | 04")};
         },
         "0,0 2x2 [101,110) 2,0 1x1 [110,114) 2,1 1x1 [114,129)", {101, 101}},
        {"group list of runs",
         [](TableDoc& t) {
             t.class0 = {class_record(0, {hex("0E 00 AA BB CC 00 | 00 02 | 00 02 | 00 02 | 00 04 | 00 01 00 02")})};
         },
         "0,0 1x1 [101,104) 0,1 1x1 [104,110) 1,0 1x1 [110,114) 1,1 1x1 [114,129)", {101, 101}},
        {"UTF-16: one text unit of two bytes",
         [](TableDoc& t) { t.edit = [](qf::Bytes& r0) { qf::set_u16be(r0, 0x24, 0x0010); }; },
         "0,0 1x1 [102,105) 0,1 1x1 [105,110) 1,0 1x1 [110,114) 1,1 1x1 [114,128)", {102, 102}},
        {"run: group starts fill their record, cell starts follow in the next",
         [](TableDoc& t) {
             t.instances = {hex("04 05 00 00 | 06 01 | 00 00 | 00 00 | 00 06 | 1B 00 00 05 00 00 | 01 00 00 00 00 00")};
             t.layouts = {hex("04 09 00 00 | 00 05 00 0A"), hex("04 09 00 00 | 03 04")};
         },
         "0,0 1x1 [105,108) 0,1 1x1 [108,110) 1,0 1x1 [110,114) 1,1 1x1 [114,129)", {101, 105}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TableDoc t = two_by_two();
        c.change(t);
        const auto doc = t.read();
        const auto table = reader::table(doc, AT_100);
        EXPECT_EQ(cells_text(table), c.cells);
        if (!table) continue;
        EXPECT_EQ(std::make_pair(table->caption_start, table->caption_end), c.caption);
        EXPECT_EQ(table->start, 100u);
        EXPECT_EQ(table->end, 130u);
        EXPECT_TRUE(table->errors.empty()) << qf::to_text(table->errors.front());
    }
    // The table's own fields.
    const auto doc = two_by_two().read();
    const auto table = reader::table(doc, AT_100);
    ASSERT_TRUE(table) << qf::to_text(table.error());
    EXPECT_EQ(table->columns, 2);
    EXPECT_EQ(table->rows, 2u);
    EXPECT_EQ(table->has_caption, 0u);
    EXPECT_EQ(table->instance, 0u);
    EXPECT_EQ(table->kept, (std::array<std::uint8_t, 3>{0xAA, 0xBB, 0xCC}));
    EXPECT_EQ(table->format, qf::CellFormat{});
    EXPECT_EQ(table->format.class_value, 2);
    EXPECT_TRUE(table->regions.empty());
    EXPECT_TRUE(table->blocks.empty());
}

TEST(ReadTable, LayoutOverRecordsOfMoreThan16384Values) {
    // One row group of 16386 cells in one row: the first at start + 1, then 16385 cell starts of
    // one byte: 16384 in the first record, one in the next.
    TableDoc t;
    t.class0 = {class_record(0, {hex("0E 03 00 00 00 00 | 40 02 | 00 01 | 00 01 | 40 02 | 00 00 00 00 00 00 00 00 | 00 00")})};
    t.class1 = {class_record(0, {hex("04 13 02 01 40 00 | 00 00")})};
    t.instances = {hex("04 05 00 00 | 06 01 | 00 00 | 00 00 | 00 06 | 0B 00 00 05 00 00")};
    qf::Bytes first = hex("04 09 00 00");
    for (std::size_t i = 0; i < 16384; ++i) first.push_back(static_cast<std::uint8_t>(1 + i / 128));
    t.layouts = {first, hex("04 09 00 00 | FF")};
    const auto doc = t.read();
    const auto table = reader::table(doc, {0, 1000, 0});
    ASSERT_TRUE(table) << qf::to_text(table.error());
    ASSERT_EQ(table->cells.size(), 16386u);
    EXPECT_EQ(table->cells[1].start, 2u);
    EXPECT_EQ(table->cells[16384].start, 1u + 128u);
    EXPECT_EQ(table->cells[16385].start, 1u + 255u);
    EXPECT_EQ(table->cells[16385].column, 16385);
    EXPECT_EQ(table->cells[16385].end, 999u);
}

TEST(ReadTable, FaultsStopTheTable) {
    struct Case {
        const char* name;
        std::function<void(TableDoc&)> change;
        qf::TableInstanceRow row;
        const char* text;
    };
    const auto instance = [](const char* entry) {
        return [entry](TableDoc& t) {
            t.instances = {hex(std::string("04 05 00 00 | 06 01 | 00 00 | 00 00 | 00 06 | ") + entry)};
        };
    };
    const auto class0 = [](const char* entry) {
        return [entry](TableDoc& t) { t.class0 = {class_record(0, {hex(entry)})}; };
    };
    const auto class1 = [](const char* entry) {
        return [entry](TableDoc& t) { t.class1 = {class_record(0, {hex(entry)})}; };
    };
    const auto layout = [](const char* record) { return [record](TableDoc& t) { t.layouts = {hex(record)}; }; };
    const auto none = [](TableDoc&) {};
    const std::vector<Case> cases = {
        {"instance past the last", none, {100, 30, 1}, "damaged file: table instance past the last"},
        {"missing class-0 entry", instance("03 01 00 05 00 04"), AT_100,
         "damaged file: table instance naming a missing class-0 entry"},
        {"failed class-0 entry", class0("0E 04 00 00 00 00 00 02 00 02 00 02 00 04 00"), AT_100,
         "damaged file: table instance naming a missing class-0 entry"},
        {"more groups than cells", class0("0E 04 00 00 00 00 00 02 00 02 00 02 00 01 00 00"), AT_100,
         "damaged file: class-0 entry with more groups than cells"},
        {"layout record past the last", instance("03 00 00 09 00 04"), AT_100,
         "damaged file: 04 09 past the last record"},
        {"layout record of another kind", instance("03 00 00 04 00 04"), AT_100,
         "damaged file: table instance pointing at a record other than 04 09"},
        {"layout cut short", layout("04 09 00 00 00 0A 03"), AT_100, "truncated file: 04 09 cell layout"},
        {"offset past the record", instance("03 00 00 05 00 09"), AT_100, "truncated file: 04 09 cell layout"},
        {"run into a record of another kind", instance("0B 00 00 05 00 00"), AT_100,
         "damaged file: table instance pointing at a record other than 04 09"},
        {"table past 2^32", none, {0xFFFFFFF0, 0x20, 0}, "damaged file: table past 2^32"},
        {"runs too short for the groups", class0("0E 00 00 00 00 00 00 02 00 02 00 02 00 04 | 00 01 00 01"), AT_100,
         "damaged file: class-0 group list shorter than the 04 09 groups"},
        {"missing class-1 entry", class0("0E 04 00 00 00 00 00 02 00 02 00 02 00 04 00 01"), AT_100,
         "damaged file: row group naming a missing class-1 entry"},
        {"failed class-1 entry", class1("04 14 02 01 00"), AT_100,
         "damaged file: row group naming a missing class-1 entry"},
        {"class-1 entry without cells", class1("04 14 00 01"), AT_100, "damaged file: class-1 entry without cells"},
        {"groups of three cells",
         [](TableDoc& t) {
             t.class0 = {class_record(0, {hex("0E 04 00 00 00 00 00 03 00 02 00 02 00 04 00 00")})};
             t.class1 = {class_record(0, {hex("04 14 03 01 00 00 00 00")})};
         },
         AT_100,
         "damaged file: 04 09 with fewer cell starts than the row groups' cells"},
        {"groups of one cell", class1("04 14 01 01 00 00"), AT_100,
         "damaged file: 04 09 with more cell starts than the row groups' cells"},
        {"format list too short", class1("04 10 02 01 00 01 00 00"), AT_100,
         "damaged file: class-1 format list shorter than its cells"},
        {"cell past the columns", class0("0E 04 00 00 00 00 00 01 00 02 00 02 00 04 00 00"), AT_100,
         "damaged file: cell outside the table's columns and rows"},
        {"cell past the rows", class0("0E 04 00 00 00 00 00 02 00 01 00 02 00 04 00 00"), AT_100,
         "damaged file: cell outside the table's columns and rows"},
        {"column span 0", class1("04 04 02 01 00 00 | 00 00 00 01 01 00 01 01"), AT_100,
         "damaged file: cell outside the table's columns and rows"},
        {"cell past the table's end", layout("04 09 00 00 00 0A 03 20"), AT_100,
         "damaged file: cell starts out of order or outside the table"},
        {"cells out of order", layout("04 09 00 00 00 02 03 04"), AT_100,
         "damaged file: cell starts out of order or outside the table"},
        {"cell start past 2^32", layout("04 09 00 00 FF FF 03 04"), {0xFFFFFF00, 0x10, 0},
         "damaged file: cell start past 2^32"},
        {"table of cells without text", none, {0, 0, 0}, "damaged file: table of cells without text"},
        {"caption of a table without cells past its end",
         [](TableDoc& t) {
             t.class0 = {class_record(0, {hex("0E 04 00 00 00 00 00 02 00 02 00 00 00 00")})};
             t.instances = {hex("04 05 00 00 | 06 01 | 00 00 | 00 00 | 00 06 | 13 00 00 05 00 04 | 01 00 00 00 00 00")};
         },
         {100, 0, 0}, "damaged file: table caption outside the table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TableDoc t = two_by_two();
        c.change(t);
        const auto doc = t.read();
        EXPECT_EQ(outcome(reader::table(doc, c.row)), c.text);
    }
}

TEST(ReadTable, HostileCellCountFailsWithoutAllocating) {
    // A long head claiming 0xFFFFFFFF cells in one row group over a layout record of 20 bytes.
    TableDoc t = two_by_two();
    t.class0 = {class_record(0, {hex("0E 03 00 00 00 00 | FF FF | FF FF | 00 01 | FF FF | 00 FF | FF FF | 00 00 | FF FF | 00 00")})};
    t.layouts = {qf::Bytes(20, 0)};
    t.layouts[0][0] = 0x04;
    t.layouts[0][1] = 0x09;
    for (const char* flags : {"00", "08"}) {
        SCOPED_TRACE(flags);
        t.instances = {hex(std::string("04 05 00 00 | 06 01 | 00 00 | 00 00 | 00 06 | ") + flags + " 00 00 05 00 04")};
        const auto doc = t.read();
        EXPECT_EQ(outcome(reader::table(doc, AT_100)), "truncated file: 04 09 cell layout");
    }
}

namespace {

std::string u16_hex(std::uint16_t v) {
    return quorbel::test::to_hex({static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}

}  // namespace

TEST(ReadTable, CellFormats) {
    TableDoc t = two_by_two();
    t.class1 = {class_record(0, {hex("04 14 02 01 | 01 02")})};  // formats 1 and 2 of one kind-8 entry
    // Kind 8, one entry with both pools: flags 01, borders 0, padding 1, colour 1, size 0x000C.
    // Kind 4, one entry: 05 07 (no pools) decodes as 05 07 07 07 07. Kind 1: colour 00 10 20 30.
    t.more = {hex("04 01 00 00 | 06 08 | 00 00 | 00 00 | 00 02 00 06 | 30 00 | 01 01 01 0C | 00 00 00 00"),
              hex("04 01 00 00 | 06 04 | 00 00 | 00 00 | 00 02 00 02 | 05 07"),
              hex("04 01 00 00 | 06 01 | 00 00 | 00 00 | 00 10 20 30")};
    const std::uint16_t k8 = t.first_more();
    // Directory entries: kind, widths - 1, unused, first record, record count, widths, pad.
    t.directory_entries = {"08 02 00 00 " + u16_hex(k8) + " 00 01 02 04 04 00",
                           "04 02 00 00 " + u16_hex(static_cast<std::uint16_t>(k8 + 1)) + " 00 01 02 01 02 00",
                           "01 00 00 00 " + u16_hex(static_cast<std::uint16_t>(k8 + 2)) + " 00 01 04 00"};
    const auto doc = t.read();
    ASSERT_TRUE(doc.property_kinds());
    ASSERT_TRUE(doc.property_kinds()->errors.empty()) << qf::to_text(doc.property_kinds()->errors.front().error);
    const auto table = reader::table(doc, AT_100);
    ASSERT_TRUE(table) << qf::to_text(table.error());
    ASSERT_EQ(table->cells.size(), 4u);
    qf::CellFormat one;
    one.padding = {7, 7, 7, 7};
    one.background = qf::Rgb{0x10, 0x20, 0x30};
    one.flags = 1;
    one.class_value = 0;
    one.size = 12;
    EXPECT_EQ(table->cells[0].format, one);
    EXPECT_EQ(table->cells[0].format_index, 1u);
    EXPECT_EQ(table->cells[1].format, qf::CellFormat{});
    EXPECT_EQ(table->cells[1].format_index, 2u);
    EXPECT_EQ(table->cells[2].format, one);
    // The index past the last cell format is one error, however many cells name it.
    ASSERT_EQ(table->errors.size(), 1u);
    EXPECT_EQ(qf::to_text(table->errors[0]), "damaged file: kind-8 index past the last cell format");

    // The class value from bits 0-1 of the flags and the size value.
    struct Case {
        std::uint8_t flags;
        std::uint8_t size;
        std::uint8_t class_value;
    };
    for (const Case& c : {Case{0, 0, 2}, Case{0, 1, 1}, Case{2, 1, 2}, Case{3, 0, 2}, Case{1, 0, 0}, Case{5, 1, 0}}) {
        SCOPED_TRACE(std::to_string(c.flags) + " " + std::to_string(c.size));
        qf::PropertyKinds kinds;
        kinds.entries[8] = {10, qf::Bytes{0, c.flags, 0, 0, 0, 0, 0, 0, c.size, 0}};
        std::vector<qf::ReadError> errors;
        EXPECT_EQ(reader::resolve_cell_format(&kinds, 1, errors).class_value, c.class_value);
        EXPECT_TRUE(errors.empty());
    }
    // A reference that does not resolve leaves borders, padding and colour out, and is listed.
    qf::PropertyKinds kinds;
    kinds.entries[8] = {10, hex("00 01 00 00 01 00 02 00 00 00")};  // padding 1 (there is none)
    std::vector<qf::ReadError> errors;
    const auto f = reader::resolve_cell_format(&kinds, 1, errors);
    EXPECT_EQ(f.flags, 1);
    EXPECT_EQ(f.class_value, 0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(qf::to_text(errors[0]), "damaged file: kind-4 index past the last padding");
    EXPECT_EQ(reader::resolve_cell_format(nullptr, 1, errors), qf::CellFormat{});
    EXPECT_EQ(errors.size(), 1u);
}

TEST(ReadTable, UnreadableSectionsJoinTheErrorList) {
    TableDoc t = two_by_two();
    // Section 6 and section 7 name the class-0 record, which holds no key table.
    t.edit = [](qf::Bytes& r0) {
        for (const std::size_t s : {6u, 7u}) {
            qf::set_u16be(r0, 0x8C + 2 * s, 2);
            qf::set_u16be(r0, 0xB0 + 2 * s, 1);
        }
    };
    const auto doc = t.read();
    const auto table = reader::table(doc, AT_100);
    ASSERT_TRUE(table) << qf::to_text(table.error());
    EXPECT_EQ(table->cells.size(), 4u);
    EXPECT_TRUE(table->regions.empty());
    EXPECT_TRUE(table->blocks.empty());
    ASSERT_EQ(table->errors.size(), 1u);  // the same error for both sections, listed once
    EXPECT_EQ(qf::to_text(table->errors[0]), "unsupported document format: section without 04 02 tables");
}

namespace {

// A document whose section 7 is the given records, from record 1.
qf::Document section7(const std::vector<qf::Bytes>& records) {
    return document(derev_database(records, [&](qf::Bytes& r0) {
        qf::set_u16be(r0, 0x8C + 2 * 7, 1);
        qf::set_u16be(r0, 0xB0 + 2 * 7, static_cast<std::uint16_t>(records.size()));
    }));
}

// Keys 10 and 20 (one step of 9), lengths 5 and 8, then the data bytes: 04 02, check, header
// 16, layout 2, codings 0, second coding 0, value area at 21, 2 rows, first key 10, a kept
// value; the step; the column header 04 03 with the data 6 bytes on; the lengths.
qf::Bytes block_record(const char* data) {
    return hex(std::string("04 02 00 00 | 10 02 00 00 | 00 15 | 00 02 | 00 00 00 0A | 00 00 00 00 | 09 | "
                           "04 03 00 06 | 05 08 | ") +
               data);
}

std::string blocks_text(const tl::expected<std::vector<qf::PreBlock>, qf::ReadError>& blocks) {
    if (!blocks) return qf::to_text(blocks.error());
    std::string s;
    for (const auto& b : *blocks) {
        if (!s.empty()) s += " ";
        s += "[" + std::to_string(b.start) + "," + std::to_string(b.end) + ") " + std::to_string(b.font_size) + " " +
             std::to_string(b.longest_line) + "/" + std::to_string(b.line_count);
    }
    return s;
}

}  // namespace

TEST(PreformattedBlocks, EntriesAndTheirExtension) {
    // n = 8; entry 0: flags 00, size 10, longest 3, lines 2; entry 1: flags 10, size 12, low
    // bytes 2C 2C; extension: high bytes 01 01.
    const auto doc = section7({block_record("00 08 | 00 0A 03 02 | 10 0C 2C 2C | 01 01")});
    EXPECT_EQ(blocks_text(reader::preformatted_blocks(doc, 0, 100)), "[10,15) 10 3/2 [20,28) 12 300/300");
    // The block in force at 16 ends before it.
    EXPECT_EQ(blocks_text(reader::preformatted_blocks(doc, 16, 100)), "[20,28) 12 300/300");
    EXPECT_EQ(blocks_text(reader::preformatted_blocks(doc, 12, 13)), "[10,15) 10 3/2");

    struct Case {
        const char* name;
        qf::Bytes record;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"extension missing", block_record("00 08 | 00 0A 03 02 | 10 0C 2C 2C | 01"),
         "damaged file: section-7 preformatted blocks"},
        {"entries cut short", block_record("00 08 | 00 0A 03 02 | 00 0C 2C"), "damaged file: section-7 preformatted blocks"},
        {"no count", block_record("00"), "damaged file: section-7 preformatted blocks"},
        {"one entry for two rows", block_record("00 04 | 00 0A 03 02"), "damaged file: section-7 entry past its record"},
        {"a single column", hex("04 02 00 00 | 10 00 00 00 | 00 14 | 00 01 | 00 00 00 0A | 00 00 00 00 | 05"),
         "unsupported document format: section-7 table without its byte column"},
        {"block past 2^32",
         hex("04 02 00 00 | 10 02 00 00 | 00 14 | 00 01 | FF FF FF FE | 00 00 00 00 | 04 03 00 05 | 05 | 00 04 00 0A 03 02"),
         "damaged file: section-7 block past 2^32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(blocks_text(reader::preformatted_blocks(section7({c.record}), 0, 0xFFFFFFFF)), c.text);
    }
}
