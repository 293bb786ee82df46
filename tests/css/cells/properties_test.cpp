/*
 * Checks how the used formats of a document builder become numbered property entries in a writer
 * state, and how cell formats in pooled layouts are then replaced by such numbers. The conversion
 * tests build a Document, which interns formats and sizes the use lists the conversion reads, then
 * call run and compare entries as hex text. Other tests call the interning functions directly on a
 * fresh state, and the last ones rewrite string pools in place. Indices are one-based, so 0 stands
 * for no entry.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "css/builder.hpp"
#include "css/cells/properties.hpp"
#include "support/bytes.hpp"
#include "support/results.hpp"

namespace b = quorbel::css::builder;
namespace cells = quorbel::css::cells;
namespace kinds = quorbel::css::kinds;
namespace qf = quorbel_format;
using kinds::PropertyKind;
using quorbel::test::error_of;
using quorbel::test::hex;
using quorbel::test::to_hex;

namespace {

// Builds a record that is zero except at the listed offsets, so a case names just the bytes it is
// about. Offsets must be below N, as the index operator does not check them; a repeated offset
// keeps its last value.
template <std::size_t N>
std::array<std::uint8_t, N> record(std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes) {
    std::array<std::uint8_t, N> r{};
    for (const auto& [at, value] : bytes) r[at] = value;
    return r;
}

std::string hex_of(std::string_view bytes) {
    return to_hex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// The entries of one kind, in hex, separated by " / ".
std::string entries(const cells::WriterState& state, PropertyKind kind) {
    std::string out;
    // The separator depends on whether text is there already, so the first entry gets none and a
    // kind without entries gives an empty text.
    for (const auto& e : state.kind_entries[static_cast<std::size_t>(kind)]) out += (out.empty() ? "" : " / ") + to_hex(e);
    return out;
}

// A builder whose formats (besides the defaults) are `paragraphs`, `characters` and `cells`,
// each used once; the defaults are unused unless `use_defaults`.
struct Document {
    b::DocumentBuilder builder;
    cells::WriterState state;

    // The formats are interned before the use lists are sized, since the lists need one item per
    // record. Number 0 of the paragraph and character formats is the default, so the first one
    // passed in is number 1; cell formats have no default and start at 0.
    Document(const std::vector<b::ParagraphFormat>& paragraphs, const std::vector<b::CharacterFormat>& characters,
             const std::vector<b::CellFormat>& cell_formats = {}, bool use_defaults = false) {
        for (const auto& f : paragraphs) (void)builder.intern_paragraph_format(f);
        for (const auto& f : characters) (void)builder.intern_character_format(f);
        for (const auto& f : cell_formats) (void)builder.tables.cell_formats.intern(f);
        state.paragraph_uses.assign(builder.paragraph_formats.records.size(), {1, 0});
        state.character_uses.assign(builder.character_formats.records.size(), {1, 0});
        state.cell_format_uses.assign(builder.tables.cell_formats.size(), {1, 0});
        if (!use_defaults) {
            // A used default character format would add a font and a character entry of its own
            // and shift the indices that the other tests expect.
            state.paragraph_uses[0].uses = 0;
            state.character_uses[0].uses = 0;
        }
    }
    // The result becomes text, "ok" or the error code in hex. The state is changed in place and
    // can be inspected afterwards, even after a failure.
    std::string run() { return error_of(cells::format_properties(state, builder)); }
};

}  // namespace

// Both lists hold just the default at number 0. The default character format has size 10, hence
// the font entry 00 0A, and its character entry points to that font by index 1 in bytes 2 and 3,
// low byte first.
TEST(FormatProperties, DefaultFormatsOnly) {
    Document d({}, {}, {}, true);
    ASSERT_EQ(d.run(), "ok");
    EXPECT_EQ(d.state.paragraph_uses[0].property, 0u);  // the all-zero paragraph format makes no entry
    EXPECT_EQ(d.state.character_uses[0].property, 1u);
    EXPECT_EQ(entries(d.state, PropertyKind::Font), "00 0A");
    EXPECT_EQ(entries(d.state, PropertyKind::Character), "00 00 01 00 00 00 00 00 00 00 00 00");
    const auto records = cells::collect_kind_records(d.state);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], (kinds::PropertyKindRecord{{hex("00 0A")}, 0, {{}, {}, {}}}));
    // The entry has 12 bytes, but the record holds its first four: the eight zero bytes at the end
    // are left out.
    EXPECT_EQ(records[1], (kinds::PropertyKindRecord{{hex("00 00 01 00")}, 7, {{}, {}, {}}}));
    EXPECT_EQ(d.state.colour_use, 0);
}

// Every part of a paragraph format, interned in the fixed order: first colour, second colour,
// pair, margins, the border's colour, borders, padding, then the paragraph entry.
TEST(FormatProperties, AParagraphFormatInFull) {
    const auto f = record<60>({
        {0, 0x12},                            // alignment bit 1 (code 2), bit 4 (flags bit 0)
        {1, 0x03},                            // flags bits 1-2
        {4, 200}, {5, 100},                   // N = 300 mod 256
        {8, 0x34}, {9, 0x12},                 // U
        {12, 0x13},                           // first and second colour, padding pair 1
        {13, 0x11},                           // border side 1 present, its colour given
        {14, 0x01},                           // border side 1 style given
        {16, 3}, {17, 4},                     // margin pair 1
        {24, 5}, {25, 6},                     // padding pair 1
        {32, 2},                              // border width 1
        {36, 0xFF},                           // border colour 1: red
        {48, 1},                              // border style 1
        {52, 9},                              // X
        {53, 0x12}, {54, 0x34}, {55, 0x56},   // first colour
        {56, 0x55}, {57, 0x55}, {58, 0x55},   // second colour
    });
    Document d({f}, {});
    ASSERT_EQ(d.run(), "ok");
    // The colours get the indices 1, 2 and 3 in this order, and later entries refer to them: the
    // pair holds 1 and 2, the border side 3. Another order of interning would change those bytes.
    EXPECT_EQ(entries(d.state, PropertyKind::Colour), "00 12 34 56 / 00 55 55 55 / 00 FF 00 00");
    EXPECT_EQ(entries(d.state, PropertyKind::Pair), "00 00 01 00 02 00");
    EXPECT_EQ(entries(d.state, PropertyKind::Margins), "00 00 03 00 00 00 04 00 00 00");
    // Bytes 2 to 9 hold a two-byte colour index per side, bytes 10 to 13 the widths and bytes 14
    // to 17 the style codes. Side 1 has colour 3, width 2 and style 1, which is written as 90.
    EXPECT_EQ(entries(d.state, PropertyKind::Borders), "00 00 03 00 00 00 00 00 00 00 02 00 00 00 90 00 00 00");
    EXPECT_EQ(entries(d.state, PropertyKind::Padding), "00 0B 00 00 00");
    // Byte 0 is the alignment code and byte 1 the flags, bit 0 plus bits 1 and 2, giving 07. The
    // four indices in bytes 2 to 9 are 1 because pair, margins, borders and padding are each the
    // first entry of their kind. Then come 09, 300 mod 256 = 44 = 2C, and 0x1234 with its low byte
    // first.
    EXPECT_EQ(entries(d.state, PropertyKind::Paragraph), "02 07 01 00 01 00 01 00 01 00 09 2C 34 12 00 00");
    EXPECT_EQ(d.state.paragraph_uses[1].property, 1u);
    EXPECT_EQ(d.state.colour_use, cells::COLOUR_USE_COLOUR | cells::COLOUR_USE_MID_GREY);
}

TEST(FormatProperties, SharedEntriesAndSkippedFormats) {
    // Two character formats with the same colour share one colour and one pair entry.
    const auto red = record<56>({{8, 0x01}, {49, 0xFF}});
    // Differs from red in byte 0 bit 2 alone, which becomes bit 0 of the character entry. The two
    // formats share the colour and the pair but need separate character entries, numbered 1 and 2.
    const auto red_bold = record<56>({{0, 0x04}, {8, 0x01}, {49, 0xFF}});
    // Padding pairs summing to 256 wrap to 0 and make no entry at all.
    const auto wrapping = record<60>({{12, 0x10}, {24, 200}, {25, 56}});
    Document d({wrapping}, {red, red_bold});
    ASSERT_EQ(d.run(), "ok");
    EXPECT_EQ(entries(d.state, PropertyKind::Colour), "00 FF 00 00");
    EXPECT_EQ(entries(d.state, PropertyKind::Pair), "00 00 01 00 00 00");
    EXPECT_EQ(entries(d.state, PropertyKind::Character), "00 00 00 00 01 00 00 00 00 00 00 00 / 01 00 00 00 01 00 00 00 00 00 00 00");
    // The padding is the one thing this format sets, so once it has wrapped to 0 no paragraph
    // entry is left to make and the property index stays 0.
    EXPECT_EQ(d.state.paragraph_uses[1].property, 0u);
    EXPECT_EQ(entries(d.state, PropertyKind::Padding), "");
    EXPECT_EQ(d.state.character_uses[1].property, 1u);
    EXPECT_EQ(d.state.character_uses[2].property, 2u);

    // A format without uses is not converted.
    Document unused({}, {red});
    unused.state.character_uses[1].uses = 0;
    ASSERT_EQ(unused.run(), "ok");
    EXPECT_EQ(entries(unused.state, PropertyKind::Colour), "");
    EXPECT_EQ(unused.state.colour_use, 0);
}

// The font entry and the O and P bytes of the character entry, one bit at a time.
TEST(FormatProperties, CharacterBits) {
    // A font entry is the style code followed by the size. A size or a style bit makes one, and
    // the character entry then points to it with index 1 in byte 2; the other bits go straight
    // into bytes 0 and 1 of the character entry, without a font.
    struct Case {
        const char* name;
        std::uint8_t b0, b1, size;
        const char* font;       // the kind-0 entries
        const char* character;  // the kind-7 entries
    };
    // The bits change places: 0x08 in byte 0 becomes bit 0 of the second byte, 0x80 becomes bit 2,
    // so a case per bit would show a swapped pair. Style bits 4 to 7 share one code, so 0x30, with
    // two of them set, has to settle on one and gives code 2.
    const Case cases[] = {
        {"size alone", 0, 0, 12, "00 0C", "00 00 01 00 00 00 00 00 00 00 00 00"},
        {"style bit 5: code 2", 0, 0x20, 0, "02 00", "00 00 01 00 00 00 00 00 00 00 00 00"},
        {"style bit 4: code 1", 0, 0x10, 0, "01 00", "00 00 01 00 00 00 00 00 00 00 00 00"},
        {"style bits 4 and 5: bit 5 first", 0, 0x30, 0, "02 00", "00 00 01 00 00 00 00 00 00 00 00 00"},
        {"style bit 6: code 3", 0, 0x40, 0, "03 00", "00 00 01 00 00 00 00 00 00 00 00 00"},
        {"style bit 7: code 4", 0, 0x80, 0, "04 00", "00 00 01 00 00 00 00 00 00 00 00 00"},
        {"style bit 0: plus 0x10", 0, 0x01, 0, "10 00", "00 00 01 00 00 00 00 00 00 00 00 00"},
        {"byte 0 bit 0: P bit 4", 0x01, 0, 0, "", "00 10 00 00 00 00 00 00 00 00 00 00"},
        {"byte 0 bit 1: P bit 5", 0x02, 0, 0, "", "00 20 00 00 00 00 00 00 00 00 00 00"},
        {"byte 0 bit 2: O bit 0", 0x04, 0, 0, "", "01 00 00 00 00 00 00 00 00 00 00 00"},
        {"byte 0 bit 3: P bit 0", 0x08, 0, 0, "", "00 01 00 00 00 00 00 00 00 00 00 00"},
        {"byte 0 bit 4: O bit 1", 0x10, 0, 0, "", "02 00 00 00 00 00 00 00 00 00 00 00"},
        {"byte 0 bit 5: P bit 1", 0x20, 0, 0, "", "00 02 00 00 00 00 00 00 00 00 00 00"},
        {"byte 0 bit 6: P bit 3", 0x40, 0, 0, "", "00 08 00 00 00 00 00 00 00 00 00 00"},
        {"byte 0 bit 7: P bit 2", 0x80, 0, 0, "", "00 04 00 00 00 00 00 00 00 00 00 00"},
        {"byte 1 bit 1: O bit 2", 0, 0x02, 0, "", "04 00 00 00 00 00 00 00 00 00 00 00"},
        {"byte 1 bit 2: O bit 3", 0, 0x04, 0, "", "08 00 00 00 00 00 00 00 00 00 00 00"},
        {"nothing at all: no entry", 0, 0, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document d({}, {record<56>({{0, c.b0}, {1, c.b1}, {4, c.size}})});
        ASSERT_EQ(d.run(), "ok");
        EXPECT_EQ(entries(d.state, PropertyKind::Font), c.font);
        EXPECT_EQ(entries(d.state, PropertyKind::Character), c.character);
    }
}

TEST(FormatProperties, CellFormats) {
    struct Case {
        const char* name;
        b::CellFormat format;
        std::uint32_t options;
        // The ten bytes hold the vertical code, flag bits, the padding index from byte 4, the
        // index a colour gives from byte 6 and a width from byte 8, low byte first: 300 = 0x012C
        // is stored as 2C 01.
        const char* entry;  // the kind-8 entry, "" for none (property index 0)
    };
    // Three sources can fill the last two bytes: bytes 38 and 39 set flag 01, byte 41 sets flag 02
    // and byte 40 sets none. Byte 41 wins over byte 40, so 50 and 7 give 32 00. Byte 36 bit 0 adds
    // flag 04, hence 05 together with a width. The vertical values 1, 2 and 4 map to the codes 3,
    // 1 and 2.
    const Case cases[] = {
        {"a width of 120", record<44>({{38, 120}}), 0, "00 01 00 00 00 00 00 00 78 00"},
        {"a width of 120, IgnorePixelWidths", record<44>({{38, 120}}), cells::IGNORE_PIXEL_WIDTHS, ""},
        {"IgnorePixelWidths keeps the vertical code", record<44>({{38, 120}, {35, 0x01}}), cells::IGNORE_PIXEL_WIDTHS,
         "03 00 00 00 00 00 00 00 00 00"},
        {"IgnorePixelWidths keeps byte 36 bit 0", record<44>({{38, 120}, {36, 0x01}}), cells::IGNORE_PIXEL_WIDTHS,
         "00 04 00 00 00 00 00 00 00 00"},
        {"byte 36 bit 0 with a width", record<44>({{38, 0x2C}, {39, 0x01}, {36, 0x01}}), 0,
         "00 05 00 00 00 00 00 00 2C 01"},
        {"byte 41 without a width", record<44>({{41, 50}, {40, 7}}), 0, "00 02 00 00 00 00 00 00 32 00"},
        {"byte 40 alone", record<44>({{40, 7}}), 0, "00 00 00 00 00 00 00 00 07 00"},
        {"vertical 2 with byte 40", record<44>({{35, 0x02}, {40, 7}}), 0, "01 00 00 00 00 00 00 00 07 00"},
        {"vertical 4, high bits ignored", record<44>({{35, 0xF4}}), 0, "02 00 00 00 00 00 00 00 00 00"},
        {"vertical 3 is no code", record<44>({{35, 0x03}}), 0, ""},
        {"a colour", record<44>({{0, 0x02}, {32, 0x10}}), 0, "00 00 00 00 00 00 01 00 00 00"},
        {"padding pairs 2 and 4", record<44>({{0, 0xA0}, {6, 1}, {7, 2}, {10, 4}}), 0,
         "00 00 00 00 01 00 00 00 00 00"},
        {"nothing", record<44>({{39, 0}}), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document d({}, {}, {c.format});
        // The option has to be in the state before run. It drops the width of 120 together with
        // its flag, and a format with nothing else left makes no entry.
        d.state.table_options = c.options;
        ASSERT_EQ(d.run(), "ok");
        EXPECT_EQ(entries(d.state, PropertyKind::Cell), c.entry);
        EXPECT_EQ(d.state.cell_format_uses[0].property, *c.entry ? 1u : 0u);
    }
}

TEST(FormatProperties, Failures) {
    {
        SCOPED_TRACE("a used cell-format number without a record");
        Document d({}, {});
        // The builder has no cell formats, yet the list claims a use of number 0, so there is no
        // record to read.
        d.state.cell_format_uses.assign(1, {1, 0});
        EXPECT_EQ(d.run(), "0xffffffff");
    }
    {
        SCOPED_TRACE("a paragraph use-count list shorter than the formats");
        Document d({record<60>({{16, 1}})}, {});
        // The builder holds the default and one given format, so the list shrinks from two items
        // to one and no longer covers format 1.
        d.state.paragraph_uses.pop_back();
        EXPECT_EQ(d.run(), "0xffffffff");
    }
    {
        SCOPED_TRACE("a used paragraph format past the table");
        Document d({}, {});
        d.state.paragraph_uses.push_back({1, 0});
        EXPECT_EQ(d.run(), "0xffffffff");
    }
    // 255 distinct colours pass, 256 are one kind past 255 entries.
    for (const int n : {255, 256}) {
        SCOPED_TRACE(n);
        std::vector<b::CharacterFormat> formats;
        for (int i = 0; i < n; ++i) {
            // Byte 8 bit 0 marks the colour as given. Byte 49 alone tells the colours apart: i
            // stays below 256, so the byte after it is 0 throughout.
            formats.push_back(record<56>({{8, 0x01}, {49, static_cast<std::uint8_t>(i)}, {50, static_cast<std::uint8_t>(i >> 8)}, {51, 1}}));
        }
        Document d({}, formats);
        EXPECT_EQ(d.run(), n == 255 ? "ok" : "0xfffffffe");
        // The count reaches 256 in the failing run too, so the last entry is already in place when
        // the error is reported.
        EXPECT_EQ(d.state.kind_counts[1], static_cast<std::uint32_t>(n));
    }
}

TEST(InternProperty, IndicesAreOneBasedAndBoundedBelow0xFFFF) {
    cells::WriterState state;
    EXPECT_EQ(*cells::intern_property(state, PropertyKind::Font, hex("00 0A")), 1u);
    EXPECT_EQ(*cells::intern_property(state, PropertyKind::Font, hex("00 0C")), 2u);
    EXPECT_EQ(*cells::intern_property(state, PropertyKind::Font, hex("00 0A")), 1u);
    EXPECT_EQ(*cells::intern_property(state, PropertyKind::Colour, hex("00 0A 00 00")), 1u);  // kinds apart
    EXPECT_EQ(state.kind_counts[0], 2u);

    // The 65535th entry is appended, then refused.
    for (std::uint32_t i = 1; i < 0xFFFE; ++i) {  // 00 0A and 00 0C among them are in already
        const std::array<std::uint8_t, 2> font = {static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
        ASSERT_TRUE(cells::intern_property(state, PropertyKind::Font, font).has_value());
    }
    // The loop interned 00 01 to FF FD, which are 65533 distinct fonts. The two from before, 10
    // and 12, lie in that range and were found again, so the count is 0xFFFD and not two more.
    EXPECT_EQ(state.kind_counts[0], 0xFFFDu);
    EXPECT_EQ(*cells::intern_property(state, PropertyKind::Font, hex("FF FE")), 0xFFFEu);
    EXPECT_EQ(error_of(cells::intern_property(state, PropertyKind::Font, hex("FF FF"))), "0x85160001");
    // List and count part at the refused entry: the list holds 65535 entries, while the count
    // stays at 65534, the highest index handed out.
    EXPECT_EQ(state.kind_entries[0].size(), 0xFFFFu);
    EXPECT_EQ(state.kind_counts[0], 0xFFFEu);
}

TEST(InternColour, TheColourUseMask) {
    struct Case {
        const char* name;
        std::uint8_t r, g, b, mask;
    };
    // Black, white and rgb(32,64,160) set no bit, and four of the greys set 0x02 or 0x04. Being
    // grey is not enough for those bits: #808080 sets 0x10 like #123456. One step in blue matters
    // as well, since #2040a0 sets nothing and #2040a1 sets 0x10.
    const Case cases[] = {
        {"rgb(32,64,160)", 0x20, 0x40, 0xA0, 0x00}, {"#555555", 0x55, 0x55, 0x55, 0x02},
        {"#aaaaaa", 0xAA, 0xAA, 0xAA, 0x02},        {"#333333", 0x33, 0x33, 0x33, 0x04},
        {"#eeeeee", 0xEE, 0xEE, 0xEE, 0x04},        {"#808080", 0x80, 0x80, 0x80, 0x10},
        {"#123456", 0x12, 0x34, 0x56, 0x10},        {"black", 0, 0, 0, 0x00},
        {"white", 0xFF, 0xFF, 0xFF, 0x00},          {"#2040a1", 0x20, 0x40, 0xA1, 0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cells::WriterState state;
        EXPECT_EQ(*cells::intern_colour(state, c.r, c.g, c.b), 1u);
        EXPECT_EQ(state.colour_use, c.mask);
        EXPECT_EQ(entries(state, PropertyKind::Colour), to_hex(std::vector<std::uint8_t>{0, c.r, c.g, c.b}));
        // A colour already interned still adds to the mask.
        state.colour_use = 0;
        EXPECT_EQ(*cells::intern_colour(state, c.r, c.g, c.b), 1u);
        EXPECT_EQ(state.colour_use, c.mask);
    }
}

TEST(InternBorder, SidesDrawnStylesAndColours) {
    const std::array<std::uint8_t, 12> colours = {0x10, 0, 0, 0x20, 0, 0, 0x30, 0, 0, 0x40, 0, 0};
    struct Case {
        const char* name;
        std::array<std::uint8_t, 4> widths, styles;
        // Bits 8 to 11 mark sides 1 to 4 as present, bits 12 to 15 their colours as given and bits
        // 16 to 19 their styles as given. So 0x01100 is side 1 with a colour but no style, and
        // 0x10100 is side 1 with a style but no colour.
        std::uint32_t flags;
        const char* entry;    // "" when no side is drawn
        const char* colours;  // the colour entries interned
    };
    // A side is drawn when it is present and its width and style value are both nonzero, even if
    // the style is not marked as given. An undrawn side leaves zeros and interns no colour. Styles
    // are mapped to codes, such as 1 to 90, 5 to 80 and 9 to 30. Flags of 0xCCC00 select sides 3
    // and 4, whose colours get the indices 1 and 2.
    const Case cases[] = {
        {"all four sides, every bit; style 10 unmapped", {1, 2, 3, 4}, {1, 5, 9, 10}, 0xFFF00,
         "00 00 01 00 02 00 03 00 04 00 01 02 03 04 90 80 30 00", "00 10 00 00 / 00 20 00 00 / 00 30 00 00 / 00 40 00 00"},
        {"style but width 0: not drawn", {0, 0, 0, 0}, {1, 1, 1, 1}, 0xFFF00, "", ""},
        {"width but style 0: not drawn", {1, 1, 1, 1}, {0, 0, 0, 0}, 0xFFF00, "", ""},
        {"not present: not drawn", {1, 1, 1, 1}, {1, 1, 1, 1}, 0xFF000, "", ""},
        {"a styled side of width 0 beside a drawn side", {0, 3, 0, 0}, {2, 2, 0, 0}, 0x30300,
         "00 00 00 00 00 00 00 00 00 00 00 03 00 00 00 50 00 00", ""},
        {"style not given: no style, no colour", {1, 0, 0, 0}, {4, 0, 0, 0}, 0x01100,
         "00 00 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00", ""},
        {"colour not given", {1, 0, 0, 0}, {6, 0, 0, 0}, 0x10100,
         "00 00 00 00 00 00 00 00 00 00 01 00 00 00 20 00 00 00", ""},
        {"side 3 alone, styles 7 and 8", {0, 0, 2, 2}, {0, 0, 7, 8}, 0xCCC00,
         "00 00 00 00 00 00 01 00 02 00 00 00 02 02 00 00 40 10", "00 30 00 00 / 00 40 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cells::WriterState state;
        const auto index = cells::intern_border(state, c.widths, colours, c.styles, c.flags);
        // Having no side to draw is a success with index 0, not an error.
        ASSERT_TRUE(index.has_value());
        EXPECT_EQ(*index, *c.entry ? 1u : 0u);
        EXPECT_EQ(entries(state, PropertyKind::Borders), c.entry);
        EXPECT_EQ(entries(state, PropertyKind::Colour), c.colours);
    }
}

// Row groups and table layouts as the table pass interns them (little-endian).
TEST(ApplyCellFormats, RewritesThePoolsInPlace) {
    // Cell formats 0, 1, 2 have the property indices 5, 5 and 7.
    const std::vector<cells::FormatUse> uses = {{1, 5}, {2, 5}, {1, 7}};
    // A layout is a 40-byte head plus four bytes per row group, so 44 bytes here. In this test
    // just the cell format at byte 32 changes, from 2 to its property index 7.
    const auto layout = hex(
        "00 00 03 00 | 01 00 00 00 | 01 00 00 00 | 04 00 00 00 | 00 00 00 00 | 01 00 00 00 | 01 00 00 00"
        "| 00 00 00 00 | 02 00 00 00 | 01 02 03 00 | 00 00 00 00");  // cell format 2 at 32; one row group
    // A row group is a 20-byte head, with the cell count at byte 2, plus 12 bytes per cell that
    // begin with the cell format. The run count at byte 6, the longest run at byte 8 and the
    // largest number at byte 18 are still 0, as they depend on the property indices.
    const auto group = hex(
        "00 00 04 00 01 00 00 00 00 00 03 00 00 00 01 00 01 00 00 00"  // 4 cells, one row
        "| 00 00 00 00 00 00 00 00 01 00 01 00"                         // cell format 0
        "| 01 00 00 00 01 00 00 00 01 00 01 00"                         // 1
        "| 01 00 00 00 02 00 00 00 01 00 01 00"                         // 1
        "| 02 00 00 00 03 00 00 00 01 00 01 00");                       // 2
    cells::StringPool layouts(4096);
    cells::StringPool groups(4096);
    const std::uint32_t layout_offset = layouts.intern(layout, 0);
    const std::uint32_t group_offset = groups.intern(group, 0);
    (void)groups.intern(group, 0);  // a second use

    // Runs are counted after the replacement. Formats 0 and 1 share index 5, so the cells 0, 1, 1,
    // 2 become 5, 5, 5, 7 with two runs; counted by format number there would be three.
    ASSERT_EQ(error_of(cells::apply_cell_formats(layouts, groups, uses)), "ok");
    EXPECT_EQ(hex_of(layouts.find(layout_offset)->bytes),
              "00 00 03 00 01 00 00 00 01 00 00 00 04 00 00 00 00 00 00 00 01 00 00 00 01 00 00 00 "
              "00 00 00 00 07 00 00 00 01 02 03 00 00 00 00 00");
    const auto* rewritten = groups.find(group_offset);
    ASSERT_NE(rewritten, nullptr);
    EXPECT_EQ(rewritten->uses, 2u);
    // Runs 2 (5 5 5, then 7), longest 3, largest 7.
    EXPECT_EQ(hex_of(rewritten->bytes),
              "00 00 04 00 01 00 02 00 03 00 03 00 00 00 01 00 01 00 07 00 "
              "05 00 00 00 00 00 00 00 01 00 01 00 "
              "05 00 00 00 01 00 00 00 01 00 01 00 "
              "05 00 00 00 02 00 00 00 01 00 01 00 "
              "07 00 00 00 03 00 00 00 01 00 01 00");
    // The pool finds the rewritten bytes.
    const qf::ByteView now = qf::as_bytes(rewritten->bytes);
    EXPECT_EQ(groups.intern(qf::Bytes(now.begin(), now.end()), 0), group_offset);
}

TEST(ApplyCellFormats, Failures) {
    struct Case {
        const char* name;
        const char* layout;  // "" for none
        const char* group;
        std::uint32_t property;  // of cell format 0
        const char* error;
    };
    // Forty bytes with cell format 1 at byte 32 and no row groups. The use list below has one
    // item, for number 0, so format 1 lies past its end.
    const char* const layout_of_format_1 = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                           "00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00";
    // A group of two cells needs 20 + 2 * 12 = 44 bytes, and the short one has 32. The last two
    // cases sit on either side of 0xFFFE, the highest index intern_property hands out; going above
    // it has an error code of its own.
    const Case cases[] = {
        {"a layout's number past the use counts", layout_of_format_1, "", 1, "0xffffffff"},
        {"a short layout", "00 00 00 00", "", 1, "0xffffffff"},
        {"a group's number past the use counts",
         "", "00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 | 09 00 00 00 00 00 00 00 00 00 00 00", 1,
         "0xffffffff"},
        {"a group shorter than its cells", "", "00 00 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 | 00 00 00 00 00 00 00 00 00 00 00 00", 1,
         "0xffffffff"},
        {"an index above 0xfffe",
         "", "00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 | 00 00 00 00 00 00 00 00 00 00 00 00",
         0xFFFF, "0x80000000"},
        {"an index of 0xfffe passes",
         "", "00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 | 00 00 00 00 00 00 00 00 00 00 00 00",
         0xFFFE, "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cells::StringPool layouts(4096);
        cells::StringPool groups(4096);
        if (*c.layout) (void)layouts.intern(hex(c.layout), 0);
        if (*c.group) (void)groups.intern(hex(c.group), 0);
        const std::vector<cells::FormatUse> uses = {{1, c.property}};
        EXPECT_EQ(error_of(cells::apply_cell_formats(layouts, groups, uses)), c.error);
    }
}
