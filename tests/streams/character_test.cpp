#include "streams/character.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "support/bytes.hpp"
#include "support/computed_style.hpp"

namespace {

namespace k = quorbel::css::kind;
namespace s = quorbel::streams;
using quorbel::test::hex;
using quorbel::test::number;

// 150% of 12, a colour, a background, bold, italic, underline, serif and monospace.
quorbel::test::StyleMaker styled() {
    quorbel::test::StyleMaker m;
    m.number(62, number(2, 150));
    m.colour(51, 0x10, 0x20, 0x30);
    m.colour(52, 0xA0, 0xB0, 0xC0);
    m.word(60, k::FONT_WORD, 4);
    m.word(58, k::FONT_WORD, 1);
    m.word(66, k::DECORATION, 1);
    m.word(39, k::VERTICAL_ALIGN, 3);
    return m;
}

TEST(CharacterFormat, FromAStyle) {
    const quorbel::test::StyleMaker m = styled();
    const std::array<s::FamilyItem, 3> families{{{k::GENERIC_FAMILY, 1}, {35, 9}, {k::GENERIC_FAMILY, 5}}};
    quorbel::conv::PageWalkState walk;

    auto format = s::character_format_of(m.style, walk, 12, families);
    ASSERT_TRUE(format);
    // Flags 0x3000 | 0x200 | 0x10 | 4 | 2; size 18; box flags 3; colour and background.
    EXPECT_EQ(std::vector<std::uint8_t>(format->begin(), format->end()),
              hex("16 32 00 00 12 00 00 00 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                  "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 10 20 30 A0 B0 C0 00"));

    // Inside preformatted text without the allowance, monospace is dropped; a walk that
    // ignores colours and the background of body keeps neither, at a body.
    walk.pre_depth = 1;
    walk.colour_options = quorbel::conv::IGNORE_COLOURS | quorbel::conv::IGNORE_BODY_BACKGROUND;
    walk.tag = 15;
    format = s::character_format_of(m.style, walk, 12, families);
    ASSERT_TRUE(format);
    EXPECT_EQ((*format)[0], 0x16);
    EXPECT_EQ((*format)[1], 0x22);
    EXPECT_EQ((*format)[8], 0);
    EXPECT_EQ((*format)[49], 0);
    EXPECT_EQ((*format)[52], 0);
}

TEST(CharacterFormat, SizeWithoutAParent) {
    quorbel::test::StyleMaker m;
    const quorbel::conv::PageWalkState walk;
    m.number(62, number(2, 150));
    EXPECT_FALSE(s::character_format_of(m.style, walk, std::nullopt, {}));  // a percentage needs it
    m.word(62, k::SIZE_WORD, 19);
    EXPECT_FALSE(s::character_format_of(m.style, walk, std::nullopt, {}));  // so does larger
    m.word(62, k::SIZE_WORD, 17);
    EXPECT_EQ((*s::character_format_of(m.style, walk, std::nullopt, {}))[4], 24);
    m.number(62, number(3, 1, 0, 0, true));
    EXPECT_EQ((*s::character_format_of(m.style, walk, std::nullopt, {}))[4], 10);  // negative em: 10
    m.style.kinds[62] = 0;
    EXPECT_EQ((*s::character_format_of(m.style, walk, 30, {}))[4], 10);
}

}  // namespace
