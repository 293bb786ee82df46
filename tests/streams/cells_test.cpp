#include "streams/cells.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "support/computed_style.hpp"

namespace {

namespace k = quorbel::css::kind;
namespace s = quorbel::streams;
using quorbel::test::number;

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
    m.number(62, number(9, 30));
    m.number(5, number(3, 1));
    m.number(10, number(3, 0, 5, 1));
    m.colour(52, 1, 2, 3);
    m.word(65, k::TEXT_ALIGN, 3);
    m.word(39, k::VERTICAL_ALIGN, 6);
    quorbel::conv::PageWalkState walk;
    quorbel::conv::CellBox box = s::cell_box_of(m.style, walk);
    EXPECT_EQ(box.box_flags, 0x10U | 0x200 | 2);
    EXPECT_EQ(box.paddings, (std::array<std::int8_t, 8>{10, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(box.border_widths, (std::array<std::uint8_t, 4>{0, 5, 0, 0}));
    EXPECT_EQ(box.background, (std::array<std::uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(box.alignment, 0x33);

    walk.colour_options = quorbel::conv::IGNORE_BACKGROUNDS;
    box = s::cell_box_of(m.style, walk);
    EXPECT_EQ(box.box_flags, 0x10U | 0x200);
    EXPECT_EQ(box.background, (std::array<std::uint8_t, 3>{0, 0, 0}));
}

}  // namespace
