/*
 * Checks how CSS values become the small integers of a format: font sizes, lengths, border widths,
 * line heights and paddings. Relative units are worked out against the font size passed in,
 * absolute ones are turned into points, and results are rounded and limited. An empty optional
 * means that the value gives no result, which differs from a stored zero. The last test goes over
 * a whole style, where flags tell set slots from unset ones.
 */
#include "streams/values.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "css/syntax/properties.hpp"
#include "support/computed_style.hpp"

namespace {

namespace s = quorbel::streams;
using quorbel::css::Number;

// Units: 0 none, 2 percent, 3 em, 4 ex, 5 px, 6 cm, 7 mm, 8 in, 9 pt, 10 pc.
using quorbel::test::number;

TEST(StyleValues, FontSizes) {
    struct Case {
        const char* name;
        Number n;
        std::uint8_t parent;
        std::optional<std::uint8_t> size;
    };
    // The arguments of number are unit, integer part, fraction, count of fraction digits, and
    // sign: (3, 0, 75, 2) is 0.75em. Rounding to two decimals matters at 0.745em: it becomes 0.75,
    // and 7.5 rounds to 8, where 7.45 would give 7.
    const Case cases[] = {
        {"150% under 12", number(2, 150), 12, 18},
        {"150.9% keeps the integer part", number(2, 150, 9, 1), 12, 18},
        {"1.5em under 12", number(3, 1, 5, 1), 12, 18},
        {"0.75em under 10 rounds 7.5 up", number(3, 0, 75, 2), 10, 8},
        {"0.745em rounds to two decimals first", number(3, 0, 745, 3), 10, 8},
        {"2ex is halved", number(4, 2), 12, 12},
        {"12px", number(5, 12), 12, 9},
        {"2cm", number(6, 2), 12, 57},
        {"30em reaches 256 and stays 255", number(3, 30), 12, 255},
        {"500pt is kept to 255", number(9, 500), 12, 255},
        {"negative em", number(3, 1, 0, 0, true), 12, std::nullopt},
        {"negative percentage", number(2, 50, 0, 0, true), 12, std::nullopt},
        {"a plain number", number(0, 12), 12, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(s::font_size_number(c.n, c.parent), c.size);
    }
}

TEST(StyleValues, FontSizeKeywords) {
    struct Case {
        std::uint32_t code;
        std::uint8_t parent;
        std::optional<std::uint8_t> size;
    };
    // Codes 11 to 17 are fixed sizes: 14 gives 12 even under a parent of 40. Codes 18 and 19 scale
    // the parent, 12 x 0.83 = 9.96 for the first, and 10 and 20 lie just outside the accepted
    // codes.
    const Case cases[] = {
        {11, 12, 6}, {12, 12, 8}, {13, 12, 10}, {14, 40, 12}, {15, 12, 14}, {16, 12, 18}, {17, 12, 24},
        {18, 12, 10},  // smaller: 996 hundredths round up
        {19, 10, 12},  // larger
        {10, 12, std::nullopt}, {20, 12, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(s::font_size_word(c.code, c.parent), c.size);
    }
}

TEST(StyleValues, LengthsInPoints) {
    struct Case {
        const char* name;
        Number n;
        bool pixel_is_point;
        std::optional<std::uint32_t> points;
    };
    // With pixel_is_point false a pixel counts 0.75 point, so 12px is 9; with it true 144px stays
    // 144, while 2in is still 2 x 72. The integer part is limited before the conversion: 9000in
    // becomes 4000 x 72 = 288000.
    const Case cases[] = {
        {"12px", number(5, 12), false, 9},
        {"a plain 12 reads as pixels", number(0, 12), false, 9},
        {"1px rounds 0.75 up", number(5, 1), false, 1},
        {"2cm", number(6, 2), false, 57},
        {"10mm", number(7, 10), false, 28},
        {"2in", number(8, 2), false, 144},
        {"10pt", number(9, 10), false, 10},
        {"1pc", number(10, 1), false, 12},
        {"the integer part stops at 4000", number(8, 9000), false, 288000},
        {"144px as cell width", number(5, 144), true, 144},
        {"2in as cell width", number(8, 2), true, 144},
        {"em has no absolute length", number(3, 1), false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(s::length_points(c.n, c.pixel_is_point), c.points);
    }
}

TEST(StyleValues, RelativeLengths) {
    struct Case {
        const char* name;
        Number n;
        std::uint8_t size;
        std::optional<std::int8_t> points;
        std::optional<std::int8_t> percent;
    };
    // At most one of points and percent is filled, so a caller can tell 50% from 50 points.
    // Lengths are limited after conversion: -200px is -150 points, then -127.
    const Case cases[] = {
        {"1em at 12", number(3, 1), 12, 12, std::nullopt},
        {"-1em at 12", number(3, 1, 0, 0, true), 12, -12, std::nullopt},
        {"1ex at 12", number(4, 1), 12, 6, std::nullopt},
        {"20em is kept to 127", number(3, 20), 12, 127, std::nullopt},
        {"200px is kept to 127", number(5, 200), 12, 127, std::nullopt},
        {"-200px", number(5, 200, 0, 0, true), 12, -127, std::nullopt},
        {"10pt", number(9, 10), 12, 10, std::nullopt},
        {"50%", number(2, 50), 12, std::nullopt, 50},
        {"-150% is kept to -100", number(2, 150, 0, 0, true), 12, std::nullopt, -100},
        {"an unknown unit", number(1, 5), 12, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const s::RelativeLength r = s::relative_length(c.n, c.size);
        EXPECT_EQ(r.points, c.points);
        EXPECT_EQ(r.percent, c.percent);
    }
}

TEST(StyleValues, BorderWidthsAndLineHeights) {
    EXPECT_EQ(s::border_width_word(1), 2);
    EXPECT_EQ(s::border_width_word(2), 4);
    EXPECT_EQ(s::border_width_word(3), 6);
    EXPECT_EQ(s::border_width_number(number(2, 50), 12), 0);  // a percentage: no width
    EXPECT_EQ(s::border_width_number(number(0, 4), 12), 3);   // a plain number reads as pixels
    EXPECT_EQ(s::border_width_number(number(3, 0, 5, 1), 12), 6);

    struct Case {
        const char* name;
        Number n;
        std::uint8_t size;
        std::uint8_t height;
    };
    // Height 0 stands for normal, so a plain 1 does not become 12 at size 12. Other plain numbers
    // multiply the size: 30 x 12 = 360 is cut to 255.
    const Case cases[] = {
        {"the plain number 1 is normal", number(0, 1), 12, 0},
        {"1.5 at 12", number(0, 1, 5, 1), 12, 18},
        {"150% at 12", number(2, 150), 12, 18},
        {"2em at 12", number(3, 2), 12, 24},
        {"2ex at 12", number(4, 2), 12, 12},
        {"20pt", number(9, 20), 12, 20},
        {"30 at 12 is kept to 255", number(0, 30), 12, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(s::line_height_number(c.n, c.size), c.height);
    }
}

// Top medium, right 1em at 12, bottom a percentage (flag, no width), left unset; a left
// colour and a bottom style; paddings 1em on top, -5pt right (stored 0), 10% left.
TEST(StyleValues, BordersAndPaddingsOfAStyle) {
    namespace k = quorbel::css::kind;
    quorbel::test::StyleMaker m;
    m.word(9, k::BORDER_WIDTH, 2);
    m.number(10, number(3, 1));
    m.number(11, number(2, 50));
    m.colour(16, 1, 2, 3);
    m.word(19, k::BORDER_STYLE, 4);
    m.word(20, k::BORDER_STYLE, 12);  // an unknown code: the flag alone
    const s::Borders borders = s::borders_of(m.style, 12);
    // The flag bit is the property slot less one: the top width in slot 9 gives 0x100, the left
    // colour in slot 16 gives 0x8000. The percentage width and the unknown style set their bits
    // although their stored values stay 0.
    EXPECT_EQ(borders.flags, 0x100U | 0x200 | 0x400 | 0x8000 | 0x40000 | 0x80000);
    EXPECT_EQ(borders.widths, (std::array<std::uint8_t, 4>{4, 12, 0, 0}));
    EXPECT_EQ(borders.colours, (std::array<std::uint8_t, 12>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}));
    EXPECT_EQ(borders.styles, (std::array<std::uint8_t, 4>{0, 0, 4, 0}));

    m.number(5, number(3, 1));
    m.number(6, number(9, 5, 0, 0, true));
    m.number(8, number(2, 10));
    const s::Paddings paddings = s::paddings_of(m.style, 12);
    EXPECT_EQ(paddings.flags, 0x10U | 0x20 | 0x80);
    // Values go in pairs of points and percent for top, right, bottom and left: 1em puts 12 first,
    // 10% puts 10 last. The negative padding is stored as 0 but still sets flag 0x20.
    EXPECT_EQ(paddings.values, (std::array<std::int8_t, 8>{12, 0, 0, 0, 0, 0, 0, 10}));
}

}  // namespace
