/*
 * Checks both results of parse_u32, the returned status and the number stored through its second
 * argument, over a table of inputs and then on a view cut short.
 */
#include "lex.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace {

using quorbel::lex::PARSE_OVERFLOW;

TEST(ParseU32, DigitsBlanksAndOverflow) {
    struct Case {
        std::string_view name;
        std::string_view text;
        std::uint32_t answer;
        std::uint32_t value;
    };
    // 4294967295 is expected both as a valid maximum and on overflow, so only the status tells the
    // two apart.
    const Case cases[] = {
        {"the largest value", "4294967295", 0, 4294967295u},
        {"one above it", "4294967296", PARSE_OVERFLOW, 0xFFFFFFFF},
        {"ten digits far above it", "9999999999", PARSE_OVERFLOW, 0xFFFFFFFF},
        {"eleven digits, leading zeros counted", "00000000001", PARSE_OVERFLOW, 0xFFFFFFFF},
        {"ten digits with leading zeros", "0000000001", 0, 1},
        {"blanks skipped, stops at a letter", " 42x", 0, 42},
        {"every blank skipped", "\t\n\v\f\r 7", 0, 7},
        {"empty", "", 0, 0},
        {"no digit", "x1", 0, 0},
        {"a sign is not a digit", "-5", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No row expects 12345, so a call that leaves value unwritten fails even where 0 is
        // expected.
        std::uint32_t value = 12345;
        EXPECT_EQ(quorbel::lex::parse_u32(c.text, value), c.answer);
        EXPECT_EQ(value, c.value);
    }
}

TEST(ParseU32, ReadsNothingPastItsBytes) {
    // The digits go on in memory after the view, which must end the number.
    const std::string_view text = "12345";
    std::uint32_t value = 0;
    // The byte after "12" is '3', so reading beyond the view would give 123 or more.
    EXPECT_EQ(quorbel::lex::parse_u32(text.substr(0, 2), value), 0u);
    EXPECT_EQ(value, 12u);
}

}  // namespace
