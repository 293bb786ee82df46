/*
 * Checks how a table cell gets its box, its alignment and its background. The CellBox tests set
 * style properties by number and read back the box computed from them. The TableCells tests run on
 * Tables, a small table stream whose records link to each other by byte offset, with a walk state
 * pointing into it. They call inherited_alignment and cell_background alone first, then through
 * table_part_start, where the table supplies what the cell's own style leaves out. Builder and
 * walk carry the results between calls, so each scenario starts from a fresh Tables.
 */
#include "streams/cells.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "css/builder/formats.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"
#include "streams/element_start.hpp"
#include "support/computed_style.hpp"

namespace {

namespace k = quorbel::css::kind;
namespace s = quorbel::streams;
using quorbel::test::number;

// A width lands in one of three fields by its unit: points for lengths, percent, or bare for a
// plain number. The other two stay 0. Each field has its own ceiling: 4000in is 4000 x 72 = 288000
// points and is kept to 65534, while a plain 300 is kept to 255.
TEST(CellBox, Widths) {
    struct Case {
        const char* name;
        quorbel::css::Number width;
        std::uint16_t points;
        std::uint8_t percent;
        std::uint8_t bare;
    };
    const Case cases[] = {
        {"50%", number(2, 50), 0, 50, 0},
        {"150% is kept to 100", number(2, 150), 0, 100, 0},
        {"144px counts pixels as points", number(5, 144), 144, 0, 0},
        {"2in", number(8, 2), 144, 0, 0},
        {"a plain 300", number(0, 300), 0, 0, 255},
        {"4000in is kept to 0xFFFE", number(8, 4000), 0xFFFE, 0, 0},
        {"an em width gives nothing", number(3, 2), 0, 0, 0},
    };
    const quorbel::conv::PageWalkState walk;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quorbel::test::StyleMaker m;
        m.number(32, c.width);
        const quorbel::conv::CellBox box = s::cell_box_of(m.style, walk);
        EXPECT_EQ(box.width_points, c.points);
        EXPECT_EQ(box.width_percent, c.percent);
        EXPECT_EQ(box.bare_width, c.bare);
    }
}

// Paddings and border widths at size 10 whatever the style's font size; centred, middle.
TEST(CellBox, BoxAlignmentAndBackground) {
    quorbel::test::StyleMaker m;
    // The font size of 30 is there to be ignored: the 1em padding below must come out as 10, not
    // 30.
    m.number(62, number(9, 30));
    m.number(5, number(3, 1));
    // This is 0.5em, the 5 being one decimal digit, so the border is 0.5 x 10 = 5 wide.
    m.number(10, number(3, 0, 5, 1));
    m.colour(52, 1, 2, 3);
    m.word(65, k::TEXT_ALIGN, 3);
    m.word(39, k::VERTICAL_ALIGN, 6);
    quorbel::conv::PageWalkState walk;
    quorbel::conv::CellBox box = s::cell_box_of(m.style, walk);
    // Bit 2 stands for the background; the other two bits come from the padding and the border,
    // and survive when backgrounds are ignored below.
    EXPECT_EQ(box.box_flags, 0x10U | 0x200 | 2);
    // Paddings hold a value and a percentage for each side, so the top takes the first two
    // entries, whereas border widths have one entry per side.
    EXPECT_EQ(box.paddings, (std::array<std::int8_t, 8>{10, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(box.border_widths, (std::array<std::uint8_t, 4>{0, 5, 0, 0}));
    EXPECT_EQ(box.background, (std::array<std::uint8_t, 3>{1, 2, 3}));
    // The high nibble is the horizontal alignment, 3 for centred, and the low nibble the vertical
    // one.
    EXPECT_EQ(box.alignment, 0x33);

    walk.colour_options = quorbel::conv::IGNORE_BACKGROUNDS;
    box = s::cell_box_of(m.style, walk);
    EXPECT_EQ(box.box_flags, 0x10U | 0x200);
    EXPECT_EQ(box.background, (std::array<std::uint8_t, 3>{0, 0, 0}));
}

namespace b = quorbel::css::builder;
namespace qf = quorbel_format;
using quorbel::conv::PageWalkState;

// The error expected wherever a lookup meets an offset or a format index that leads nowhere, as
// opposed to a table that simply has no alignment to give.
const qf::ConversionError REFUSAL =
    qf::PortRefusal{"FUN_10022e30", "a builder slot met a case whose code is not established (css/builder)"};

// A table stream written by hand, as the table handlers leave it when a cell's style starts:
//   0   table record (76): column count 2 at 34, first column item 76 at 60, row group 100 at 68
//   76  column item (12): next 88, cell format 0 (no alignment), span 1
//   88  column item (12): next -1, cell format 1 (centred), span 1
//   100 row group (16): next -1, cell format 2 (right)
//   116 row (24): next -1, cell format 3 (background AA BB CC), first cell 140, insertion point 140
//   140 cell (20): next -1, cell format 0, column 0, span 1
// Cell formats: 0 zeros, 1 alignment 0x30, 2 alignment 0x20, 3 background bit and colour.
struct Tables {
    b::DocumentBuilder builder;
    PageWalkState walk;

    Tables() {
        qf::Bytes& t = builder.tables.stream;
        // The last record, the cell at 140, ends exactly at byte 160. That is why the cases below
        // use offset 150 as a bad one: only 10 bytes follow it, fewer than a column item, a row or
        // a cell takes.
        t.assign(160, 0);
        qf::set_u16le(t, 34, 2);
        qf::set_u32le(t, 60, 76);
        qf::set_u32le(t, 68, 100);
        column(76, 88, 0, 1);
        column(88, b::NONE, 1, 1);
        qf::set_u32le(t, 100, b::NONE);
        qf::set_u32le(t, 104, 2);
        qf::set_u32le(t, 116, b::NONE);
        qf::set_u32le(t, 120, 3);
        qf::set_u32le(t, 124, 140);
        qf::set_u32le(t, 132, 140);
        qf::set_u32le(t, 140, b::NONE);
        // Only the span needs writing, at 140 + 12; the zeroed bytes already give the cell format
        // 0 and column 0.
        qf::set_u16le(t, 152, 1);
        // The records above name formats by index, so the four must be interned in this order to
        // become 0, 1, 2 and 3.
        b::CellFormat format{};
        (void)builder.tables.cell_formats.intern(format);
        format[35] = 0x30;
        (void)builder.tables.cell_formats.intern(format);
        format[35] = 0x20;
        (void)builder.tables.cell_formats.intern(format);
        // Cleared first, or the background format would also carry the 0x20 alignment set above.
        format = b::CellFormat{};
        format[0] = 2;
        format[32] = 0xAA;
        format[33] = 0xBB;
        format[34] = 0xCC;
        (void)builder.tables.cell_formats.intern(format);
        walk.table_offset = 0;
        // Despite its name, this offset is that of the row; the cell is reached through the row's
        // insertion point.
        walk.cell_offset = 116;
    }
    // Writes the link, format and span of a column item in place. Cases call it again to replace
    // an item, so the chain can be bent without moving other records.
    void column(std::uint32_t at, std::uint32_t next, std::uint32_t format, std::uint16_t span) {
        qf::set_u32le(builder.tables.stream, at, next);
        qf::set_u32le(builder.tables.stream, at + 4, format);
        qf::set_u16le(builder.tables.stream, at + 10, span);
    }
};

TEST(TableCells, InheritedAlignment) {
    struct Case {
        const char* name;
        void (*change)(Tables&);
        qf::ConvResult<std::uint8_t> nibble;
    };
    // The new cell comes after the one at the insertion point: column 0 + span 1 = column 1, which
    // the item at 88 covers, hence 0x30. With no insertion point it is column 0, whose item has
    // format 0, so the row group's 0x20 applies. Results stay in the high nibble, as stored in the
    // format.
    const Case cases[] = {
        {"column 1, the second item: centred", [](Tables&) {}, 0x30},
        {"column 0: its item has none, the row group's",
         [](Tables& t) { qf::set_u32le(t.builder.tables.stream, 132, b::NONE); }, 0x20},
        {"a column past the count", [](Tables& t) { qf::set_u16le(t.builder.tables.stream, 34, 1); }, 0x20},
        {"no column items", [](Tables& t) { qf::set_u32le(t.builder.tables.stream, 60, b::NONE); }, 0x20},
        {"a chain of items that loops", [](Tables& t) { t.column(76, 76, 0, 0); }, 0x20},
        {"offsets not known", [](Tables& t) { t.walk.cell_offset = b::NONE; }, 0},
        {"no row group",
         [](Tables& t) {
             // Both changes are needed: while the item at 88 is centred, the alignment is found
             // there and the lack of a row group does not show.
             qf::set_u32le(t.builder.tables.stream, 68, b::NONE);
             t.column(88, b::NONE, 0, 1);
         },
         tl::unexpected(REFUSAL)},
        {"an item outside the stream", [](Tables& t) { qf::set_u32le(t.builder.tables.stream, 60, 150); },
         tl::unexpected(REFUSAL)},
        {"a format past the table", [](Tables& t) { t.column(88, b::NONE, 9, 1); }, tl::unexpected(REFUSAL)},
        {"a cell outside the stream", [](Tables& t) { qf::set_u32le(t.builder.tables.stream, 132, 150); },
         tl::unexpected(REFUSAL)},
        {"a row outside the stream", [](Tables& t) { t.walk.cell_offset = 150; }, tl::unexpected(REFUSAL)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tables t;
        c.change(t);
        EXPECT_EQ(s::inherited_alignment(t.walk, t.builder), c.nibble);
    }
}

TEST(TableCells, BackgroundOfTheRow) {
    Tables t;
    ASSERT_TRUE(s::cell_background(t.walk, t.builder));
    EXPECT_EQ(t.walk.cell.box_flags, 2U);
    EXPECT_EQ(t.walk.cell.background, (std::array<std::uint8_t, 3>{0xAA, 0xBB, 0xCC}));
    // The row that was read becomes the builder's current row.
    EXPECT_EQ(t.builder.tables.row_offset, 116U);

    Tables without;
    qf::set_u32le(without.builder.tables.stream, 120, b::NONE);
    ASSERT_TRUE(s::cell_background(without.walk, without.builder));
    EXPECT_EQ(without.walk.cell.box_flags, 0U);

    // Another row pending that cannot be written back: 0x8007000B.
    Tables pending;
    // Offset 400 is past the 160-byte stream, so the pending row has nowhere to go when the walk's
    // row is wanted instead.
    pending.builder.tables.row_offset = 400;
    pending.builder.tables.dirty = b::DIRTY_ROW;
    EXPECT_EQ(s::cell_background(pending.walk, pending.builder).error(),
              qf::ConversionError{qf::DllCode{0x8007000B}});
}

// The start of a table cell: a cell without text-align in a centred column is centred, with
// its row's background; one with its own alignment and background keeps them.
TEST(TableCells, CellStart) {
    namespace k = quorbel::css::kind;
    Tables t;
    quorbel::test::StyleMaker plain;
    ASSERT_TRUE(s::table_part_start(t.walk, t.builder, plain.style, {}, s::DISPLAY_CELL));
    const b::ParagraphFormat& centred = t.builder.paragraph_formats.records[t.builder.style.paragraph];
    EXPECT_EQ(centred[b::paragraph::FLAGS], b::PARAGRAPH_CENTRED);
    EXPECT_EQ(centred[b::paragraph::BOX], 0);  // the row's background is the cell box's only
    EXPECT_EQ(t.walk.cell.box_flags, 2U);

    Tables own;
    quorbel::test::StyleMaker right;
    // Right and 1, 2, 3 differ from the table's centred and AA BB CC, so the results show which
    // source was used.
    right.word(65, k::TEXT_ALIGN, 2);
    right.colour(52, 1, 2, 3);
    ASSERT_TRUE(s::table_part_start(own.walk, own.builder, right.style, {}, s::DISPLAY_CELL));
    const b::ParagraphFormat& f = own.builder.paragraph_formats.records[own.builder.style.paragraph];
    EXPECT_EQ(f[b::paragraph::FLAGS], b::PARAGRAPH_RIGHT);
    EXPECT_EQ(own.walk.cell.background, (std::array<std::uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(own.builder.tables.row_offset, b::NONE);  // neither record was read
}

}  // namespace
