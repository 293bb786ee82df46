#include <gtest/gtest.h>

#include <string>

#include "quorbel_format/utf8.hpp"

namespace utf8 = quorbel_format::utf8;

namespace {
const std::string R = "\xEF\xBF\xBD";
}

TEST(Utf8, LossyReplacesEachMaximalInvalidSubsequence) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"ascii and valid multibyte kept", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"lone continuation bytes, one each", "\x80\x80", R + R},
        {"truncated three-byte sequence is one", "\xE2\x82" "a", R + "a"},
        {"truncated four-byte sequence at the end", "\xF0\x9F\x98", R},
        {"overlong lead bytes C0 C1", "\xC0\xAF", R + R},
        {"overlong three-byte form", "\xE0\x80\xAF", R + R + R},
        {"surrogate", "\xED\xA0\x80", R + R + R},
        {"past U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"F5 and above never lead", "\xF5\xFF", R + R},
        {"lead followed by a new lead", "\xE2\xC3\xA9", R + "\xC3\xA9"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8::lossy(c.in), c.out);
        EXPECT_EQ(utf8::is_valid(c.in), c.in == c.out);
    }
}

TEST(Utf8, DecodeOneGivesValueAndLength) {
    const std::string text = "\xF0\x9F\x98\x80\xE2\x82" "b";
    auto d = utf8::decode_one(text, 0);
    EXPECT_TRUE(d.valid);
    EXPECT_EQ(d.value, U'\U0001F600');
    EXPECT_EQ(d.length, 4u);
    d = utf8::decode_one(text, 4);
    EXPECT_FALSE(d.valid);
    EXPECT_EQ(d.value, utf8::REPLACEMENT);
    EXPECT_EQ(d.length, 2u);
    d = utf8::decode_one(text, 6);
    EXPECT_TRUE(d.valid);
    EXPECT_EQ(d.value, U'b');
}
