// The colour of HTML colour attributes.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "engine.hpp"

namespace {

// Only the start of the first word has to match: an optional # and six hex digits give the colour
// and later bytes are ignored, so "ff0000zz" passes while "ff00zz" fails at its fifth digit. Red
// lands in the low byte, which turns #0a0b0c into 0x0C0B0A.
TEST(AttributeColour, FirstWordAsNameOrSixHexDigits) {
    struct Case {
        std::string_view value;
        std::optional<std::uint32_t> colour;  // red | green << 8 | blue << 16
    };
    // A named string, since the table keeps only a view of it and a temporary would be gone before
    // the loop runs.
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
        // Cut to 20 bytes so that a failure on the 307-byte word stays readable.
        SCOPED_TRACE(c.value.substr(0, 20));
        EXPECT_EQ(quorbel::engine::attribute_colour(c.value), c.colour);
    }
}

}  // namespace

namespace {

namespace engine = quorbel::engine;

// Unlike a colour, a keyword must match the whole first word: "centered" gives nothing although
// "center" gives 13.
TEST(AttributeKeyword, FirstWordWithoutCase) {
    struct Case {
        // Owned here, because the 300-letter value is built inside the table and a view of it
        // would dangle.
        std::string value;
        std::optional<std::uint32_t> number;
    };
    const Case cases[] = {
        {" \t\r\n\f", std::nullopt},
        {"", std::nullopt},
        {" Center  middle", 13},
        {"centered", std::nullopt},
        {std::string(300, 'a'), std::nullopt},
        {"ABOVE", 1},
        {"yes", 69},
        {"\vtop", std::nullopt},  // VT is not a blank
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(engine::attribute_keyword(c.value), c.number);
    }
}

// A bare % or * counts as 0, and a number too large for 32 bits stops at 4294967295. The * form is
// accepted only when multi is set.
TEST(ParseLength, PercentRelativePixelsAndRefusals) {
    using L = engine::AttributeLength;
    struct Case {
        std::string_view value;
        bool multi;
        std::string_view answer;  // "none", "px N", "% N", "* N" or "refused"
    };
    const Case cases[] = {
        {"50%", false, "% 50"},
        {"2*", true, "* 2"},
        {"2*", false, "refused"},
        {"20 30", false, "px 20"},
        {"10px", false, "refused"},
        {"-5", false, "refused"},
        {"1.5", false, "refused"},
        {"", false, "none"},
        {" \t\n", false, "none"},
        {"%", false, "% 0"},
        {"*", true, "* 0"},
        {"99999999999", false, "px 4294967295"},
        {"4294967296", false, "px 4294967295"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto r = engine::parse_length(c.value, c.multi);
        std::string got;
        // The result has two layers, an error or an optional length, so the error must be ruled
        // out before *r is read.
        if (!r) {
            EXPECT_EQ(quorbel_format::to_text(r.error()),
                      "FUN_10075c30: a length with a unit, read by the string service slot +0x48");
            got = "refused";
        } else if (!*r) {
            got = "none";
        } else {
            const L l = **r;
            got = std::string(l.percent ? "% " : l.relative ? "* " : "px ") + std::to_string(l.number);
        }
        EXPECT_EQ(got, c.answer);
    }
}

}  // namespace
