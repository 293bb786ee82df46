/*
 * Runs a table of texts through parse_decimal, which gives a 64-bit value or nothing. The whole
 * text has to be ASCII digits: a space, letter or minus sign refuses it, and one leading plus
 * passes only when allow_plus is set.
 */
#include "quorbel_format/decimal.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

TEST(ParseDecimal, DigitsOnlyAndOptionalPlus) {
    struct Case {
        const char* text;
        bool allow_plus;
        // Empty means refused, which keeps a failure apart from a parsed 0.
        std::optional<std::uint64_t> value;
    };
    const Case cases[] = {
        {"0", false, 0},
        {"007", false, 7},
        {"18446744073709551615", false, UINT64_MAX},
        {"18446744073709551616", false, std::nullopt},  // one past 2^64 - 1
        {"", false, std::nullopt},
        {"+12", false, std::nullopt},
        {"+12", true, 12},
        {"+", true, std::nullopt},
        {"++1", true, std::nullopt},
        {"-1", true, std::nullopt},
        {" 1", true, std::nullopt},
        {"1 ", true, std::nullopt},
        {"1a", false, std::nullopt},
        {"0x10", false, std::nullopt},
        {"\xD9\xA1", false, std::nullopt},  // ARABIC-INDIC DIGIT ONE
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(quorbel_format::parse_decimal(c.text, c.allow_plus), c.value);
    }
}
