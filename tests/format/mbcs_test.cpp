#include "quorbel_format/mbcs.hpp"

#include <gtest/gtest.h>

#include "support/bytes.hpp"

namespace mbcs = quorbel_format::mbcs;
using quorbel::test::hex;

TEST(Cp1252, HighBytesAndLatin1) {
    EXPECT_EQ(mbcs::decode_cp1252(hex("41 80 82 8A 93 94 96 99 9F")), "A\u20AC\u201A\u0160\u201C\u201D\u2013\u2122\u0178");
    // The five undefined bytes are the C1 controls of the same value.
    EXPECT_EQ(mbcs::decode_cp1252(hex("81 8D 8F 90 9D")), "\u0081\u008D\u008F\u0090\u009D");
    EXPECT_EQ(mbcs::decode_cp1252(hex("00 7F A0 E9 FF")), std::string("\0\x7F", 2) + "\u00A0\u00E9\u00FF");
    EXPECT_EQ(mbcs::decode_cp1252({}), "");
}
