/*
 * Pins down UTF-8 decoding by whole-string replacement, by one strict step and by one lenient
 * step, along with the scan for runs of ASCII. Tables of literal byte strings fix the expected
 * results, and a sweep over lead and follower bytes ties the lenient step to the strict one. The
 * tests share nothing but a constant replacement string, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "quorbel_format/utf8.hpp"

namespace utf8 = quorbel_format::utf8;

namespace {
// U+FFFD in UTF-8, held as a std::string so that expected outputs can be joined with + from one
// copy per replaced subsequence.
const std::string R = "\xEF\xBF\xBD";
}

// Bytes are replaced as a unit only while they could still begin a valid character. E2 82 before
// 'a' gives one U+FFFD, but ED A0 80 gives three, because A0 cannot follow ED and each byte then
// fails by itself.
TEST(Utf8, LossyReplacesEachMaximalInvalidSubsequence) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    // Some literals are split because a hex escape takes in every hex digit after it: unsplit,
    // "\x82a" would be read as a single escape.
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
        {"faults amid long ASCII runs", "0123456789abcdef\x80" "0123456789\xC3\xA9" "01234567\xE2\x82",
         "0123456789abcdef" + R + "0123456789\xC3\xA9" "01234567" + R},
        {"a fault on the eighth byte", "1234567\xFF" "12345678", "1234567" + R + "12345678"},
        {"valid multibyte after sixteen ASCII bytes", "0123456789abcdef\xF0\x9F\x98\x80",
         "0123456789abcdef\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8::lossy(c.in), c.out);
        // A replacement always changes faulty text, so an expected output equal to the input also
        // means that the input is valid.
        EXPECT_EQ(utf8::is_valid(c.in), c.in == c.out);
    }
}

TEST(Utf8, DecodeOneGivesValueAndLength) {
    // The four-byte character fills offsets 0 to 3, the cut sequence 4 and 5, and 'b' stands at 6.
    const std::string text = "\xF0\x9F\x98\x80\xE2\x82" "b";
    auto d = utf8::decode_one(text, 0);
    EXPECT_TRUE(d.valid);
    EXPECT_EQ(d.value, U'\U0001F600');
    EXPECT_EQ(d.length, 4u);
    d = utf8::decode_one(text, 4);
    EXPECT_FALSE(d.valid);
    EXPECT_EQ(d.value, utf8::REPLACEMENT);
    // Both bytes of the cut sequence are consumed, so the next step starts at 4 + 2 = 6.
    EXPECT_EQ(d.length, 2u);
    d = utf8::decode_one(text, 6);
    EXPECT_TRUE(d.valid);
    EXPECT_EQ(d.value, U'b');
}

TEST(Utf8, LenientStepTakesEveryFormAndFallsBackToTheLeadAlone) {
    struct Case {
        const char* name;
        std::string bytes;
        std::uint32_t value;
        std::size_t length;
        bool whole;
    };
    // The value joins the payload bits of lead and followers, with no range check: C3 A9 gives 3
    // << 6 | 0x29 = 0xE9, and F8 88 80 80 80 gives 8 << 18 = 0x200000. NUL uses the counted
    // constructor, since a literal would stop at the zero and leave the string empty.
    const Case cases[] = {
        {"ascii", "A", 0x41, 1, true},
        {"NUL", std::string(1, '\0'), 0, 1, true},
        {"two bytes", "\xC3\xA9", 0xE9, 2, true},
        {"overlong NUL", "\xC0\x80", 0, 2, true},
        {"surrogate", "\xED\xA0\x80", 0xD800, 3, true},
        {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4, true},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0x110000, 4, true},
        {"five bytes", "\xF8\x88\x80\x80\x80", 0x200000, 5, true},
        {"six bytes", "\xFD\xBF\xBF\xBF\xBF\xBF", 0x7FFFFFFF, 6, true},
        {"continuation byte", "\x80", 0, 1, false},
        {"FE", "\xFE\x80", 0, 1, false},
        {"FF", "\xFF", 0, 1, false},
        {"cut by the end", "\xE2\x82", 0, 1, false},
        {"bad follower", "\xE2\x82" "A", 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const utf8::Lenient step = utf8::decode_lenient(c.bytes, 0);
        EXPECT_EQ(step.value, c.value);
        EXPECT_EQ(step.length, c.length);
        // Value 0 with length 1 is the result for a real NUL and for a failed step alike; only
        // whole tells them apart.
        EXPECT_EQ(step.whole, c.whole);
    }
}

// A lenient step is strict exactly where decode_one finds a valid sequence, of the same length.
TEST(Utf8, StrictLenientStepsAreTheValidSequences) {
    // These values stand on both sides of the limits where validity changes: 7F/80 and BF/C0 for
    // any continuation byte, 8F/90 after F0 and F4, 9F/A0 after E0 and ED.
    const std::uint8_t followers[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    for (int lead = 0; lead < 256; ++lead) {
        for (const std::uint8_t b1 : followers) {
            for (const std::uint8_t b2 : followers) {
                for (const std::uint8_t b3 : followers) {
                    const std::string bytes{static_cast<char>(lead), static_cast<char>(b1), static_cast<char>(b2),
                                            static_cast<char>(b3)};
                    const utf8::Decoded strict = utf8::decode_one(bytes, 0);
                    const utf8::Lenient step = utf8::decode_lenient(bytes, 0);
                    ASSERT_EQ(utf8::is_strict(step), strict.valid) << utf8::lossy(bytes);
                    // On invalid input the lengths may differ: for E2 82 41 the strict step takes
                    // 2 bytes and the lenient one 1.
                    if (strict.valid) {
                        ASSERT_EQ(step.length, strict.length);
                        ASSERT_EQ(step.value, strict.value);
                    }
                }
            }
        }
    }
}

TEST(Utf8, AsciiRunEndsAtTheFirstHighByteWhereverTheWordsFall) {
    // The run is read four words, then a word, then a byte at a time: a high byte at every
    // place of a text longer than four words, from every start, ends the run there.
    for (std::size_t high = 0; high <= 40; ++high) {
        std::string text(40, 'a');
        if (high < text.size()) text[high] = static_cast<char>(0x80 + high);
        for (std::size_t from = 0; from <= text.size(); ++from) {
            SCOPED_TRACE(std::to_string(high) + " from " + std::to_string(from));
            // A high byte before the start leaves the rest of the text one run.
            EXPECT_EQ(utf8::ascii_run_end(text, from), high >= from ? std::min(high, text.size()) : text.size());
        }
    }
    // Two high bytes in one word: the first ends the run; a start past the end stays.
    EXPECT_EQ(utf8::ascii_run_end("abcd\xC3\xA9gh", 0), 4u);
    EXPECT_EQ(utf8::ascii_run_end("abc", 5), 5u);
    EXPECT_EQ(utf8::ascii_run_end("", 0), 0u);
}
