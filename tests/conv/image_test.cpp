// Attribute values read as whole numbers.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine.hpp"

namespace {

TEST(AttrNumber, FirstWordOfDigitsOnly) {
    struct Case {
        std::string value;
        std::optional<std::uint32_t> number;
    };
    const Case cases[] = {
        {" 12 px", 12},
        {"12px", std::nullopt},
        {"", std::nullopt},
        {" \t", std::nullopt},
        {"+3", std::nullopt},
        {"\n007\r", 7},
        {"99999999999", 4294967295u},
        {std::string(300, '1') + "x", 4294967295u},  // the x lies past the 256 bytes kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(quorbel::conv::image::attr_number(c.value), c.number);
    }
}

}  // namespace
