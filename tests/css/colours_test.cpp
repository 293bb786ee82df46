// Colour keywords and colours written as text.

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "css/syntax/colours.hpp"

namespace {

namespace css = quorbel::css;
using css::Rgb;

TEST(Colours, NamesOfColourLevel3) {
    EXPECT_EQ(css::COLOR_NAMES.size(), 147u);
    EXPECT_EQ(css::COLOR_NAMES.front().name, "aliceblue");
    EXPECT_EQ(css::COLOR_NAMES.back().name, "yellowgreen");
    struct Name {
        std::string_view name;
        Rgb colour;
    };
    // The standard bytes, where the X11 table differs for gray, green, maroon and purple.
    const Name names[] = {
        {"aliceblue", {0xF0, 0xF8, 0xFF}}, {"gray", {0x80, 0x80, 0x80}},   {"grey", {0x80, 0x80, 0x80}},
        {"green", {0x00, 0x80, 0x00}},     {"maroon", {0x80, 0x00, 0x00}}, {"purple", {0x80, 0x00, 0x80}},
        {"YellowGreen", {0x9A, 0xCD, 0x32}},
    };
    // The lookup ignores letter case, as the YellowGreen row shows, and grey is a name of its own
    // with the bytes of gray.
    for (const Name& n : names) {
        SCOPED_TRACE(n.name);
        EXPECT_EQ(css::colour_name(n.name), n.colour);
    }
    // This name came with level 4 of the colour module, so a level 3 table must not know it.
    EXPECT_EQ(css::colour_name("rebeccapurple"), std::nullopt);
}

TEST(Colours, ParseColour) {
    struct Case {
        std::string_view text;
        std::optional<Rgb> colour;
    };
    // Three digits are each doubled, so #abc reads as AA BB CC; otherwise exactly six are needed,
    // and one bad digit rejects the whole text. Nothing is trimmed, so a space at either end
    // fails, and digits without their '#' are no colour.
    const Case cases[] = {
        {"#F0F", Rgb{0xFF, 0x00, 0xFF}},
        {"#abc", Rgb{0xAA, 0xBB, 0xCC}},
        {"#a0B1c2", Rgb{0xA0, 0xB1, 0xC2}},
        {"Red", Rgb{0xFF, 0x00, 0x00}},
        {"#ff00", std::nullopt},
        {"#ff00000", std::nullopt},
        {"#ggg", std::nullopt},
        {"#12345g", std::nullopt},
        {"#", std::nullopt},
        {"", std::nullopt},
        {" #fff", std::nullopt},
        {"fff", std::nullopt},
        {"red ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(css::parse_colour(c.text), c.colour);
    }
}

}  // namespace
