// Text files: the charset a text file is read in and its text as units.

#include "dom/text_file.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/results.hpp"

namespace {

namespace qf = quorbel_format;
using namespace std::string_literals;
using quorbel::dom::TextCharset;
using quorbel::test::error_of;

TEST(TextFile, CharsetByMarkThenGivenThenUtf8) {
    const struct {
        const char* name;
        std::string bytes;
        std::uint32_t given;
        TextCharset read;
    } cases[] = {
        {"empty", "", 0, {0, 0}},
        {"ASCII alone is 8-bit", "plain ascii", 0, {0, 0}},
        {"UTF-8 throughout", "caf\xC3\xA9", 0, {106, 0}},
        {"8-bit", "caf\xE9", 0, {0, 0}},
        {"a sequence cut", "\xC3", 0, {0, 0}},
        // Four UTF-8 characters to one stray byte read as UTF-8; to two, in 8 bits.
        {"mostly UTF-8", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 \xE9", 0, {106, 0, 1}},
        {"half UTF-8", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 \xE9\xE9", 0, {0, 0, 0}},
        {"stray bytes alone", "\xE9", 0, {0, 0, 0}},
        {"UTF-8 mark", "\xEF\xBB\xBF" "abc", 0, {106, 3}},
        {"UTF-8 mark before 8-bit bytes", "\xEF\xBB\xBF" "caf\xE9", 0, {106, 3}},
        {"UTF-16LE mark", std::string("\xFF\xFE" "a\0", 4), 0, {1014, 2}},
        {"UTF-16BE mark", std::string("\xFE\xFF\0" "a", 4), 0, {1013, 2}},
        {"the mark wins over the list", "\xEF\xBB\xBF" "a", 2252, {106, 3}},
        {"the list's charset", "caf\xC3\xA9", 2252, {2252, 0}},
        {"the list's UTF-16 without a mark", "ab", 1013, {1013, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quorbel::dom::text_charset(qf::as_bytes(c.bytes), c.given), c.read);
    }
}

TEST(TextFile, UnitsBehindTheMark) {
    const auto units = [](const std::string& bytes, std::uint32_t given = 0) -> std::u16string {
        const qf::ByteView view = qf::as_bytes(bytes);
        auto decoded = quorbel::dom::text_units(quorbel::dom::text_charset(view, given), view);
        if (!decoded) {
            const std::string error = error_of(decoded);
            return u"refused: " + std::u16string(error.begin(), error.end());
        }
        return decoded->value_or(u"no text");
    };
    // "Grüße" and a character of two units, both orders: a pair stays a pair.
    EXPECT_EQ(units(std::string("\xFF\xFEG\0r\0\xFC\0\xDF\0" "e\0\x3D\xD8\x00\xDE", 16)), u"Gr\u00FC\u00DFe\U0001F600");
    EXPECT_EQ(units(std::string("\xFE\xFF\0G\0r\0\xFC\0\xDF\0" "e\xD8\x3D\xDE\x00", 16)), u"Gr\u00FC\u00DFe\U0001F600");
    // A surrogate without its other half is U+FFFD; a last odd byte is dropped; NULs stay (the
    // text writer drops them).
    EXPECT_EQ(units(std::string("\xFF\xFE\x3D\xD8" "a\0\x00\xDE\0\0" "b", 11)), std::u16string(u"\uFFFDa\uFFFD") + u'\0');
    EXPECT_EQ(units("\xFF\xFE"), u"");
    // Behind a UTF-8 mark, the lenient UTF-8 of HTML pages, but for a NUL, which stays.
    EXPECT_EQ(units("\xEF\xBB\xBF" "caf\xC3\xA9"), u"caf\u00E9");
    EXPECT_EQ(units("\xEF\xBB\xBF" "caf\xE9"), u"caf?");
    EXPECT_EQ(units("\xEF\xBB\xBF" "a\0b\xC0\x80"s), u"a\0b?"s);
    // Found UTF-8 from the bytes: strict characters, each stray byte U+FFFD, a NUL kept.
    EXPECT_EQ(units("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\0\xE9!\xF0\x9F\x98\x80"s),
              u"\u00E9\u00E9\u00E9\u00E9\0\uFFFD!\U0001F600"s);
    EXPECT_EQ(units("caf\xC3\xA9\0"s), u"caf\u00E9\0"s);
    // A charset the list names is decoded as a page's, its refusals kept.
    EXPECT_EQ(units("ab", 1013), u"refused: FUN_100048e0: a UTF-16 byte order mark (the conversion between 16-bit orders)");
}

}  // namespace
