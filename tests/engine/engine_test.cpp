// The colour of HTML colour attributes.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "engine.hpp"

namespace {

TEST(AttributeColour, FirstWordAsNameOrSixHexDigits) {
    struct Case {
        std::string_view value;
        std::optional<std::uint32_t> colour;  // red | green << 8 | blue << 16
    };
    const std::string long_word = "#0a0b0c" + std::string(300, 'z');
    const Case cases[] = {
        {"Red", 0x0000FF},
        {"#ff0000", 0x0000FF},
        {"ff0000", 0x0000FF},
        {"ff0000zz", 0x0000FF},
        {"\t\r\n\f #00FF80 and more", 0x80FF00},
        {"aliceblue", 0xFFF8F0},
        {"#F0F8FF", 0xFFF8F0},
        {"0a0b0c#", 0x0C0B0A},
        {long_word, 0x0C0B0A},
        {"#f00", std::nullopt},
        {"12345", std::nullopt},
        {"#ff000", std::nullopt},   // 6 bytes, one of them not a digit
        {"##ff0000", std::nullopt}, // only one # is passed over
        {"ff00zz", std::nullopt},
        {"", std::nullopt},
        {" \t", std::nullopt},
        {"red-ish", std::nullopt},
        {"x red", std::nullopt},    // only the first word counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.substr(0, 20));
        EXPECT_EQ(quorbel::engine::attribute_colour(c.value), c.colour);
    }
}

}  // namespace
