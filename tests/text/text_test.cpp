/*
 * Checks the text helpers for case mapping, ASCII folding, white space, trimming and control
 * characters, mostly through tables of input and expected output. Non-ASCII text is written as
 * UTF-8 bytes in hex escapes. A literal is split after an escape when the next character is a hex
 * digit, which the escape would otherwise take in. The helpers differ on malformed UTF-8:
 * to_lower, to_upper and controls_escaped put U+FFFD in its place, while trim and
 * controls_replaced keep the bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "text.hpp"

namespace {

namespace text = quorbel::text;

TEST(ToLower, UnicodeLowerCase) {
    // The result can differ in length from the input: the two bytes of U+0130 become three, an i
    // and the combining dot U+0307, and the three bytes of the Kelvin sign become one. Capital
    // sigma gives the ordinary small sigma even at the end of a word. A sequence cut off at the
    // end of the text, as the lone C3, gives one U+FFFD.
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

TEST(ToUpper, FullUnicodeUpperCase) {
    // One letter may become several: sharp s gives SS, the fi ligature gives FI, and alpha with
    // iota below gives two capitals, alpha and iota. Both forms of small sigma share one capital,
    // so lowering the result does not always bring the text back.
    const struct {
        const char* name;
        const char* text;
        const char* upper;
    } cases[] = {
        {"ASCII", "Chapter 1: intro", "CHAPTER 1: INTRO"},
        {"sharp s becomes two letters", "Stra\xC3\x9F" "e", "STRASSE"},
        {"Greek, final sigma", "\xCE\xB1\xCE\xBB\xCF\x86\xCE\xB1\xCF\x82", "\xCE\x91\xCE\x9B\xCE\xA6\xCE\x91\xCE\xA3"},  // αλφας
        {"Greek with accent and iota below", "\xCE\xAC\xE1\xBE\xB3", "\xCE\x86\xCE\x91\xCE\x99"},  // άᾳ
        {"Cyrillic", "\xD1\x8F\xD1\x91", "\xD0\xAF\xD0\x81"},                                   // яё
        {"ligature", "\xEF\xAC\x81", "FI"},                                                    // ﬁ
        {"every other code point", "\xC4\x81\xC4\x83", "\xC4\x80\xC4\x82"},                   // āă
        {"dotless i and y with diaeresis", "\xC4\xB1\xC3\xBF", "I\xC5\xB8"},                   // ıÿ
        {"Deseret", "\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},
        {"no upper case stays", "\xC3\x97" "1\xE2\x86\x92\xE4\xB8\xAD", "\xC3\x97" "1\xE2\x86\x92\xE4\xB8\xAD"},  // ×1→中
        {"not UTF-8", "a\xFF" "b\xC3", "A\xEF\xBF\xBD" "B\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text::to_upper(c.text), c.upper);
    }
}

TEST(AsciiFolding, CompareAndEqual) {
    EXPECT_EQ(text::compare_ascii_folded("HTTP", "http"), 0);
    // A text that is a prefix of the other, once folded, sorts first.
    EXPECT_LT(text::compare_ascii_folded("tel", "TELNET"), 0);
    EXPECT_GT(text::compare_ascii_folded("b", "A"), 0);
    // Both sides fold: "Z" compares as "z" (0x7A), so "[" (0x5B) sorts before it.
    EXPECT_LT(text::compare_ascii_folded("[", "Z"), 0);
    EXPECT_TRUE(text::equal_ascii_folded("FiLe://", "file://"));
    // These are É and é, which differ only in case, but bytes outside ASCII are not folded.
    EXPECT_FALSE(text::equal_ascii_folded("\xC3\x89", "\xC3\xA9"));
}

// The run from 0x2000 to 0x200A is represented by its two ends and 0x2005.
TEST(WhiteSpace, UnicodeWhiteSpaceProperty) {
    // Every White_Space code point, then neighbours and look-alikes that are not.
    for (const char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005, 0x200A, 0x2028,
                             0x2029, 0x202F, 0x205F, 0x3000}) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        EXPECT_TRUE(text::is_white_space(c));
    }
    // 0x200B, 0x2060 and 0xFEFF are invisible but lack the property, so trimming must leave them
    // in place. 0x10FFFF is the last code point there is.
    for (const char32_t c : {0x00, 0x08, 0x0E, 0x1F, 0x21, 0x84, 0x86, 0x9F, 0xA1, 0x180E, 0x1FFF, 0x200B, 0x200C,
                             0x2027, 0x202A, 0x2060, 0x2FFF, 0x3001, 0xFEFF, 0x10FFFF}) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        EXPECT_FALSE(text::is_white_space(c));
    }
}

TEST(WhiteSpace, TrimBothEnds) {
    // Trimming goes by whole code points, from both ends. In "a", U+3000, blank, line feed, the
    // ASCII blanks go first and then the three bytes of U+3000. A cut sequence such as E3 80
    // counts as content: blanks after it are removed, but it stays and stops the trimming there.
    const struct {
        const char* name;
        std::string text;
        std::string trimmed;
    } cases[] = {
        {"nothing to trim", "a b", "a b"},
        {"empty", "", ""},
        {"only white space", " \t\r\n\v\f", ""},
        {"ASCII blanks", "  a  b \n", "a  b"},
        {"no-break space", "\xC2\xA0" "a\xC2\xA0", "a"},
        {"ideographic space", "\xE3\x80\x80" "a\xE3\x80\x80", "a"},
        {"next line", "\xC2\x85" "a\xC2\x85", "a"},
        {"mixed run", " \xE2\x80\x83\xC2\xA0\t" "a", "a"},
        {"inner white space kept", "\xE3\x80\x80" "a\xE3\x80\x80" "b ", "a\xE3\x80\x80" "b"},
        {"zero-width space is not white space", "\xE2\x80\x8B" "a\xE2\x80\x8B", "\xE2\x80\x8B" "a\xE2\x80\x8B"},
        {"byte that is not UTF-8 is kept", " \xFF ", "\xFF"},
        {"cut sequence is kept", " a\xE3\x80", "a\xE3\x80"},
        {"cut sequence before blanks", " a\xE3\x80 \t", "a\xE3\x80"},
        {"ASCII blanks after wide white space", "a\xE3\x80\x80 \n", "a"},
        {"wide white space then ASCII", "\xE3\x80\x80" "ab", "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text::trim(c.text), c.trimmed);
    }
}

TEST(ControlsReplaced, ControlCharactersShownAsReplacement) {
    // U+FFFD in UTF-8, one for each control replaced, whether the control took one byte or two.
    const std::string r = "\xEF\xBF\xBD";
    // C1 controls are the code points 0x80 to 0x9F, two bytes each in UTF-8, and U+00A0 just after
    // them must stay. With keep_lines, line feed and tab pass through, but a carriage return is
    // still replaced. A lead byte C2 followed by a letter is no control, and the letter must not
    // be swallowed with it.
    const struct {
        const char* name;
        std::string text;
        bool keep_lines;
        std::string shown;
    } cases[] = {
        {"a terminal's escape sequence", "\x1B]0;x\x07" "a", false, r + "]0;x" + r + "a"},
        {"DEL", "a\x7F", false, "a" + r},
        {"C1 controls", "\xC2\x80" "a\xC2\x9B", false, r + "a" + r},
        {"no-break space and accents kept", "\xC2\xA0\xC3\xA9", false, "\xC2\xA0\xC3\xA9"},
        {"a byte that is not UTF-8 kept with what follows", "\xC2" "a\xFF", false, "\xC2" "a\xFF"},
        {"line feed and tab replaced", "a\nb\tc\r", false, "a" + r + "b" + r + "c" + r},
        {"kept with keep_lines, CR still not", "a\nb\tc\r", true, "a\nb\tc" + r},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text::controls_replaced(c.text, c.keep_lines), c.shown);
    }
}

// Names are written with their controls escaped as the JSON lines write them, the rest kept.
TEST(ControlsEscaped, ControlCharactersWrittenAsTheirEscapes) {
    const struct {
        const char* name;
        std::string text;
        std::string shown;
    } cases[] = {
        {"a line feed that would forge a field line", "x\n  fix: y", "x\\n  fix: y"},
        {"CR LF is two escapes", "a\r\nb", "a\\r\\nb"},
        {"tab", "a\tb", "a\\tb"},
        {"a terminal's escape sequence and BEL", "\x1B[2J\x07", "\\u001b[2J\\u0007"},
        {"NUL and US", std::string("\x00\x1F", 2), "\\u0000\\u001f"},
        {"DEL", "a\x7F", "a\\u007f"},
        {"C1 controls, CSI among them", "\xC2\x80" "a\xC2\x9B", "\\u0080a\\u009b"},
        {"a backslash stays", "a\\nb\\", "a\\nb\\"},
        {"no-break space, accents and other scripts kept", "\xC2\xA0\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "\xC2\xA0\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"bytes that are not UTF-8", "a\xFF\xC2" "b\xE2\x82", "a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
        {"a lone byte of a C1 control is no UTF-8", "\x9B" "31m", "\xEF\xBF\xBD" "31m"},
        {"nothing to escape", "/site/caf\xC3\xA9 page.htm", "/site/caf\xC3\xA9 page.htm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text::controls_escaped(c.text), c.shown);
        // This holds because the output has no controls or malformed bytes left and its
        // backslashes are kept as they are.
        EXPECT_EQ(text::controls_escaped(c.shown), c.shown) << "escaping twice escapes once";
    }
}

}  // namespace
