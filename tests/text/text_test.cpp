#include <gtest/gtest.h>

#include <string>

#include "text.hpp"

namespace {

namespace text = quorbel::text;

TEST(ToLower, UnicodeLowerCase) {
    const struct {
        const char* name;
        const char* text;
        const char* lower;
    } cases[] = {
        {"ASCII", "ReadMe-1.HTM", "readme-1.htm"},
        {"Latin-1", "\xC3\x80\xC3\x89\xC3\x8E\xC3\x9E", "\xC3\xA0\xC3\xA9\xC3\xAE\xC3\xBE"},           // ÀÉÎÞ
        {"multiplication sign stays", "\xC3\x97", "\xC3\x97"},                                          // ×
        {"every other code point", "\xC4\x80\xC4\x81\xC4\x82", "\xC4\x81\xC4\x81\xC4\x83"},             // ĀāĂ
        {"dotted capital I", "\xC4\xB0", "i\xCC\x87"},                                                  // İ
        {"sigma, no context", "\xCE\x91\xCE\xA3", "\xCE\xB1\xCF\x83"},                                  // ΑΣ
        {"Cyrillic", "\xD0\xAF\xD0\x81", "\xD1\x8F\xD1\x91"},                                           // ЯЁ
        {"capital sharp s", "\xE1\xBA\x9E", "\xC3\x9F"},                                                // ẞ
        {"Kelvin sign", "\xE2\x84\xAA", "k"},                                                           // K
        {"Deseret", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                                            // 𐐀
        {"lower case stays", "\xC3\x9F\xC3\xA9z", "\xC3\x9F\xC3\xA9z"},
        {"not UTF-8", "A\xFF" "B\xC3", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text::to_lower(c.text), c.lower);
    }
}

TEST(AsciiFolding, CompareAndEqual) {
    EXPECT_EQ(text::compare_ascii_folded("HTTP", "http"), 0);
    EXPECT_LT(text::compare_ascii_folded("tel", "TELNET"), 0);
    EXPECT_GT(text::compare_ascii_folded("b", "A"), 0);
    // Both sides fold: "Z" compares as "z" (0x7A), so "[" (0x5B) sorts before it.
    EXPECT_LT(text::compare_ascii_folded("[", "Z"), 0);
    EXPECT_TRUE(text::equal_ascii_folded("FiLe://", "file://"));
    EXPECT_FALSE(text::equal_ascii_folded("\xC3\x89", "\xC3\xA9"));
}

}  // namespace
