#include "lint_pos.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lint/encoding.hpp"
#include "support/bytes.hpp"

namespace lp = quorbel::lint_pos;
using quorbel::test::bytes_of;
using quorbel::test::long_line;

namespace {

// A page of 16-bit units, little-endian.
quorbel_format::Bytes units(std::u16string_view text) {
    quorbel_format::Bytes out;
    out.reserve(text.size() * 2);
    for (const char16_t u : text) {
        out.push_back(static_cast<std::uint8_t>(u));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return out;
}

}  // namespace

TEST(LineIndex, CrLfAndCrLfEachEndOneLine) {
    const lp::LineIndex index(bytes_of("a\r\nb\rc\nd"), false);
    EXPECT_EQ(index.line_starts(), (std::vector<std::uint64_t>{0, 3, 5, 7}));
    EXPECT_EQ(lp::position_text(index, 7), "4:1");
    EXPECT_EQ(lp::position_text(index, 0), "1:1");
    EXPECT_EQ(lp::position_text(index, 2), "1:3");  // the LF of CR LF belongs to its line
    EXPECT_EQ(lp::position_text(index, 3), "2:1");
    // Past the end: the last line, counted to the end of the text.
    EXPECT_EQ(lp::position_text(index, 1000), "4:2");
    std::string out = "at ";
    lp::append_position(out, index, 5);
    EXPECT_EQ(out, "at 3:1");
}

TEST(LineIndex, EveryLineEndOf8BitPages) {
    const struct {
        const char* text;
        std::vector<std::uint64_t> starts;
    } cases[] = {
        {"", {0}},
        {"\n", {0, 1}},
        {"\r", {0, 1}},
        {"\r\n", {0, 2}},
        {"\n\r", {0, 1, 2}},
        {"\r\r\n", {0, 1, 3}},
        {"a\r\n\r\nb", {0, 3, 5}},
        {"ab\rcd\r\ref\n\n", {0, 3, 6, 7, 10, 11}},
        {"no end", {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(lp::LineIndex(bytes_of(c.text), false).line_starts(), c.starts);
    }
}

// The line end from any offset is the first CR or LF from there on, found from the line table.
TEST(LineIndex, LineEndFromEveryOffsetOf8BitPages) {
    for (const std::string text : {"", "\n", "\r", "\r\n", "\n\r", "\r\r\n", "a\r\n\r\nb", "ab\rcd\r\ref\n\n",
                                   "no end", "x\r\n"}) {
        SCOPED_TRACE(text);
        const lp::LineIndex index(bytes_of(text), false);
        for (std::size_t at = 0; at <= text.size() + 2; ++at) {
            const std::size_t first = text.find_first_of("\r\n", std::min(at, text.size()));
            EXPECT_EQ(index.line_end(at), first == std::string::npos ? text.size() : first) << at;
        }
    }
}

TEST(LineIndex, WidePagesCountUnits) {
    const lp::LineIndex index(units(u"ab\r\n0123456789"), true);
    EXPECT_EQ(index.line_starts(), (std::vector<std::uint64_t>{0, 8}));
    EXPECT_EQ(lp::position_text(index, 8 + 10), "2:6");

    auto odd = units(u"abc");
    odd.push_back(0x41);
    const lp::LineIndex trimmed(odd, true);
    EXPECT_EQ(trimmed.text().size(), 6u);
    EXPECT_EQ(lp::position_text(trimmed, 7), "1:4");
}

// Line ends at every place of the eight, sixteen or thirty-two units the table looks at together,
// and in the units after them, in a table over a copy of the text and in one that reads the text where it
// is.
TEST(LineIndex, LineEndsOfLongWidePages) {
    const struct {
        std::string_view name;
        std::u16string_view text;
        std::vector<std::uint64_t> starts;
    } cases[] = {
        {"LF last of eight", u"0123456\n89abcdef", {0, 16}},
        {"CR first of eight, CR LF at the end", u"01234567\r9abcdef\r\n", {0, 18, 36}},
        {"CR LF across eights, units holding their bytes", u"0123456\r\n9abcdef0123456789\u0A0D\u0D0A\u010A",
         {0, 18}},
        {"LF first, CRs in a row", u"\n1234567\r\r\r\ncdef0123456\r", {0, 2, 18, 20, 24, 48}},
        {"CR last of the text", u"0123456789abcdef0123456789abcde\r", {0, 64}},
        {"CR LF across sixteens", u"0123456789abcde\r\n123456789abcdef0123", {0, 34}},
        {"LF last of sixteen after units holding their bytes",
         u"\xFF0A\x8D0D\x010A\x0D00" u"456789abcde\n0123456789abcdef", {0, 32}},
        {"line ends after the last sixteen", u"0123456789abcdef0123456789abcdef\r\r\n\n", {0, 66, 70, 72}},
        {"line ends in the sixteen after thirty-two",
         u"0123456789abcdef0123456789abcdef0123\n56789abcde\rxy", {0, 74, 96}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lp::LineIndex(units(c.text), true).line_starts(), c.starts);
        const quorbel_format::Bytes text = units(c.text);
        const lp::LineIndex borrowed(quorbel_format::ByteView(text), true, lp::LineIndex::Borrowed{});
        EXPECT_EQ(borrowed.line_starts(), c.starts);
        EXPECT_EQ(borrowed.text().data(), text.data());
    }
}

TEST(Excerpt, LongLineShowsEightyCharactersBefore) {
    const std::string line = long_line();
    const lp::LineIndex index(bytes_of("first\n" + line + "\nlast"), false);
    EXPECT_EQ(lp::excerpt(index, 6 + 500), line.substr(420, 160));
    EXPECT_EQ(lp::excerpt(index, 6 + 990), line.substr(840, 160));
    EXPECT_EQ(lp::excerpt(index, 6 + 30), line.substr(0, 160));
}

TEST(Excerpt, LineEndsAndEmptyLines) {
    const lp::LineIndex index(bytes_of("abc\r\ndef\n\nxyz"), false);
    EXPECT_EQ(lp::excerpt(index, 4), "abc");  // on the LF of CR LF
    EXPECT_EQ(lp::excerpt(index, 3), "abc");  // on the CR
    EXPECT_EQ(lp::excerpt(index, 8), "def");  // on the LF
    EXPECT_EQ(lp::excerpt(index, 9), "");     // start of the empty line
    EXPECT_EQ(lp::excerpt(index, 11), "xyz");
    EXPECT_EQ(lp::excerpt(index, 99), "xyz");  // past the end
}

TEST(Excerpt, EightBitLineDecodesAsUtf8OrWindows1252) {
    const lp::LineIndex cp(bytes_of("x\x93y\x81z\xE9"), false);
    EXPECT_EQ(lp::excerpt(cp, 1), "x\u201Cy\u0081z\u00E9");
    const lp::LineIndex utf8(bytes_of("caf\xC3\xA9 \xE2\x80\x9C"), false);
    EXPECT_EQ(lp::excerpt(utf8, 0), "caf\u00E9 \u201C");
}

TEST(Excerpt, ByteLimitsDoNotCutUtf8Sequences) {
    // The window starts 640 bytes before the point, on the second byte of an é.
    const std::string start_cut = "bbbbb\xC3\xA9" + std::string(639, 'c') + "\xC3\xA9" + std::string(10, 'd');
    const lp::LineIndex a(bytes_of(start_cut), false);
    EXPECT_EQ(lp::excerpt(a, 5 + 2 + 639), std::string(149, 'c') + "\u00E9" + std::string(10, 'd'));

    // The window ends 640 bytes after the point, on the second byte of an é.
    const std::string end_cut = "\xC3\xA9" + std::string(637, 'a') + "\xC3\xA9" + std::string(100, 'z');
    const lp::LineIndex b(bytes_of(end_cut), false);
    EXPECT_EQ(lp::excerpt(b, 0), "\u00E9" + std::string(159, 'a'));
}

// A line ASCII up to one byte far along it: a window short of that byte is its bytes as they
// are, and a window that reaches it is read as Windows-1252 (a lone 0x93) or UTF-8 (an é),
// whichever side of the window's end the byte falls.
TEST(Excerpt, WindowsUpToAndPastTheFirstByteAboveAscii) {
    struct Case {
        std::string high;            // the bytes at offset 700
        std::size_t offset;
        std::string excerpt;
    };
    const std::string last_160 = std::string(149, 'a') + "\u201C" + std::string(10, 'b');
    const std::string last_160_utf8 = std::string(149, 'a') + "\u00E9" + std::string(10, 'b');
    const std::vector<Case> cases = {
        {"\x93", 0, std::string(160, 'a')},    // the window ends at 640
        {"\x93", 59, std::string(160, 'a')},   // it ends at 699, right before the byte
        {"\x93", 60, std::string(160, 'a')},   // it ends on the byte, a continuation byte: cut off
        {"\x93", 61, std::string(160, 'a')},   // it holds the byte: Windows-1252, the byte unseen
        {"\x93", 650, last_160},
        {"\x93", 700, last_160},
        {"\xC3\xA9", 59, std::string(160, 'a')},
        {"\xC3\xA9", 61, std::string(160, 'a')},
        {"\xC3\xA9", 650, last_160_utf8},
        {"\xC3\xA9", 702, last_160_utf8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        const lp::LineIndex index(bytes_of(std::string(700, 'a') + c.high + std::string(10, 'b') + "\nz"), false);
        EXPECT_EQ(index.ascii_end(), 700u);
        EXPECT_EQ(lp::excerpt(index, c.offset), c.excerpt);
    }
    EXPECT_EQ(lp::LineIndex(bytes_of("plain\r\ntext"), false).ascii_end(), 11u);
    EXPECT_EQ(lp::LineIndex(bytes_of("\x80"), false).ascii_end(), 0u);
}

// A UTF-8 line of characters of one to four bytes and tabs, shorter than the byte limits, with
// a CR before it and a CR LF after it: the excerpt is 160 whole characters around the point's,
// whichever bytes of the line the point and the cuts fall on. A point inside a character counts
// that character as before it.
TEST(Excerpt, MixedWidthUtf8LineKeepsWholeCharacters) {
    const std::string pattern[] = {"a", "\t", "\u00E9", "\u20AC", "\U0001F600"};  // 1, 1, 2, 3, 4 bytes
    std::vector<std::size_t> starts;  // the byte where each character starts, in the line
    std::string line;
    for (std::size_t k = 0; k < 250; ++k) {
        starts.push_back(line.size());
        line += pattern[k % 5];
    }
    starts.push_back(line.size());
    ASSERT_EQ(line.size(), 550u);
    const std::size_t top = 4;  // "top\r"
    const lp::LineIndex index(bytes_of("top\r" + line + "\r\ntail"), false);
    const auto chars = [&](std::size_t from, std::size_t to) { return line.substr(starts[from], starts[to] - starts[from]); };
    struct Case {
        std::size_t offset;
        std::string excerpt;
    };
    const Case cases[] = {
        {top, chars(0, 160)},
        {top + starts[30], chars(0, 160)},
        {top + starts[100], chars(20, 180)},
        {top + starts[103] + 1, chars(24, 184)},  // inside a three-byte character
        {top + starts[104] + 3, chars(25, 185)},  // on the last byte of a four-byte character
        {top + starts[200], chars(90, 250)},
        {top + starts[249], chars(90, 250)},
        {top + line.size(), chars(90, 250)},      // on the CR
        {top + line.size() + 1, chars(90, 250)},  // on the LF
        {2, "top"},
        {top + line.size() + 2, "tail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(lp::excerpt(index, c.offset), c.excerpt);
    }
}

// A long line of UTF-8 characters of two and three bytes, each one told apart: the 160 shown
// start 80 characters before the point's, slid back at the end of the line, and a window cut
// 640 bytes before the point starts at the next whole character.
TEST(Excerpt, LongUtf8LinesKeepWholeCharacters) {
    // Character k of the line is U+0100 + k (two bytes each).
    const auto two_byte = [](std::size_t from, std::size_t to) {
        std::string out;
        for (std::size_t k = from; k < to; ++k) {
            const auto c = static_cast<unsigned>(0x100 + k);
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        return out;
    };
    const lp::LineIndex line(bytes_of("x\n" + two_byte(0, 300) + "\ny"), false);
    EXPECT_EQ(lp::excerpt(line, 2 + 2 * 200), two_byte(120, 280));
    EXPECT_EQ(lp::excerpt(line, 2 + 2 * 200 + 1), two_byte(121, 281));  // inside character 200
    EXPECT_EQ(lp::excerpt(line, 2 + 2 * 10), two_byte(0, 160));
    EXPECT_EQ(lp::excerpt(line, 2 + 2 * 290), two_byte(140, 300));

    // Character k is U+0800 + k (three bytes each), 400 of them: from the point at character
    // 300 (byte 900) the window starts 640 bytes back, at byte 260, the last byte of character
    // 86, so at character 87; it runs to the end of the line. Of its 313 characters 213 lie
    // before the point: characters 87 + 133 to 87 + 293 are shown.
    const auto three_byte = [](std::size_t from, std::size_t to) {
        std::string out;
        for (std::size_t k = from; k < to; ++k) {
            const auto c = static_cast<unsigned>(0x800 + k);
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        return out;
    };
    const lp::LineIndex wide_chars(bytes_of(three_byte(0, 400)), false);
    EXPECT_EQ(lp::excerpt(wide_chars, 900), three_byte(220, 380));

    // One byte that is not UTF-8 makes the whole window Windows-1252, a character per byte.
    std::string mixed = "\x93" + std::string(299, 'a');
    mixed[200] = 'b';
    const lp::LineIndex cp(bytes_of(mixed), false);
    EXPECT_EQ(lp::excerpt(cp, 200), std::string(80, 'a') + "b" + std::string(79, 'a'));
    EXPECT_EQ(lp::excerpt(cp, 0), "\u201C" + std::string(159, 'a'));
}

TEST(Excerpt, WidePage) {
    const lp::LineIndex index(units(u"x\r\na\U0001F600\xD800" u"b\xDC00"), true);
    EXPECT_EQ(lp::excerpt(index, 6), "a\U0001F600\uFFFDb\uFFFD");
    EXPECT_EQ(lp::excerpt(index, 0), "x");

    // A long line is cut to the same window as an 8-bit line, 320 units each side of the point
    // at most, with or without a surrogate pair in it.
    const std::string line = long_line();
    std::u16string wide(line.begin(), line.end());
    wide[500] = u'\u20AC';
    wide[510] = u'\u00E9';
    const lp::LineIndex long_index(units(u"first\n" + wide + u"\r\nlast"), true);
    const std::string euro_at_80 =
        line.substr(420, 80) + "\u20AC" + line.substr(501, 9) + "\u00E9" + line.substr(511, 69);
    EXPECT_EQ(lp::excerpt(long_index, 2 * (6 + 500)), euro_at_80);
    EXPECT_EQ(lp::excerpt(long_index, 2 * (6 + 990)), line.substr(840, 160));
    EXPECT_EQ(lp::excerpt(long_index, 2 * (6 + 1000)), line.substr(840, 160));  // on the CR
    EXPECT_EQ(lp::excerpt(long_index, 2 * (6 + 1001)), line.substr(840, 160));  // on the LF
    EXPECT_EQ(lp::excerpt(long_index, 2 * (6 + 30)), line.substr(0, 160));
    wide.replace(600, 2, u"\U0001F600");  // one character of two units
    const lp::LineIndex paired(units(u"first\n" + wide + u"\r\nlast"), true);
    EXPECT_EQ(lp::excerpt(paired, 2 * (6 + 500)), euro_at_80);
    EXPECT_EQ(lp::excerpt(paired, 2 * (6 + 990)), line.substr(840, 160));
    EXPECT_EQ(lp::excerpt(paired, 2 * (6 + 650)), line.substr(569, 31) + "\U0001F600" + line.substr(602, 128));
}

TEST(Excerpt, LongWideLinesShowEightyCharactersBefore) {
    // Character k of the long line is U+0100 + k, written in two bytes; the line runs from
    // unit 3 to unit 1003, a CR LF after it. A surrogate pair stands far from the windows of
    // the first three points and inside the window of the last one.
    std::u16string page = u"x\r\n";
    for (char16_t k = 0; k < 1000; ++k) page.push_back(static_cast<char16_t>(0x100 + k));
    page += u"\r\n\U0001F600y";
    const auto chars = [](std::size_t from, std::size_t to) {
        std::string out;
        for (std::size_t k = from; k < to; ++k) {
            out.push_back(static_cast<char>(0xC0 | ((0x100 + k) >> 6)));
            out.push_back(static_cast<char>(0x80 | ((0x100 + k) & 0x3F)));
        }
        return out;
    };
    const lp::LineIndex index(units(page), true);
    struct Case {
        std::size_t unit;
        std::string excerpt;
    };
    const Case cases[] = {
        {3 + 500, chars(420, 580)},
        {3 + 990, chars(840, 1000)},
        {3 + 30, chars(0, 160)},
        {3 + 1000, chars(840, 1000)},  // on the CR
        {3 + 1001, chars(840, 1000)},  // on the LF
        {3 + 1002, "\U0001F600y"},
        {1, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        EXPECT_EQ(lp::excerpt(index, 2 * c.unit), c.excerpt);
    }
}

TEST(Excerpt, WideLineWithASurrogateAnywhere) {
    // A lone surrogate at each place of a line of ten units (two groups of four and two more)
    // is shown as U+FFFD.
    for (std::size_t at = 0; at < 10; ++at) {
        SCOPED_TRACE(at);
        std::u16string line = u"abcdefghij";
        line[at] = static_cast<char16_t>(0xDBFF);
        std::string expected = "abcdefghij";
        expected.replace(at, 1, "\uFFFD");
        const lp::LineIndex index(units(line + u"\nz"), true);
        EXPECT_EQ(lp::excerpt(index, 2 * ((at + 5) % 10)), expected);
    }
}

TEST(DecodeSpan, BytesAreLatin1AndSurrogateUnitsAreReplaced) {
    const lp::LineIndex narrow(bytes_of("a\xE9\x93z"), false);
    EXPECT_EQ(lp::decode_span(narrow, 1, 3), "\u00E9\u0093");
    EXPECT_EQ(lp::decode_span(narrow, 2, 100), "\u0093z");
    EXPECT_EQ(lp::decode_span(narrow, 5, 100), "");

    const lp::LineIndex wide(units(u"a\xD800" u"b\U0001F600c"), true);
    EXPECT_EQ(lp::decode_span(wide, 0, 6), "a\uFFFDb");
    EXPECT_EQ(lp::decode_span(wide, 6, 10), "\uFFFD\uFFFD");  // even a pair
    EXPECT_EQ(lp::decode_span(wide, 0, 3), "a");              // a unit cut by the end is skipped

    const lp::LineIndex forms(units(u"x\u00E9\u07FF\u0800\u20AC\uFFFFy"), true);
    EXPECT_EQ(lp::decode_span(forms, 0, 14), "x\xC3\xA9\xDF\xBF\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBFy");
}

// Spans read eight bytes (four units) at a time where all are below 0x80: one character that is
// not, at each place of spans of every length and start up to past two such groups, is written
// as it is alone.
TEST(DecodeSpan, OneCharacterFromAboveAsciiAnywhereInTheGroups) {
    for (std::size_t size = 0; size <= 19; ++size) {
        for (std::size_t special = 0; special <= size; ++special) {
            for (std::size_t start = 0; start < 3; ++start) {
                SCOPED_TRACE(testing::Message() << size << " " << special << " " << start);
                std::string narrow_page(start + size + 2, 'q');
                std::u16string wide_page(start + size + 2, u'q');
                std::string narrow_expected(size, 'q');
                std::string wide_expected(size, 'q');
                if (special < size) {
                    narrow_page[start + special] = '\xE9';
                    narrow_expected.replace(special, 1, "\u00E9");
                    wide_page[start + special] = u'\u20AC';
                    wide_expected.replace(special, 1, "\u20AC");
                }
                const lp::LineIndex narrow(bytes_of(narrow_page), false);
                EXPECT_EQ(lp::decode_span(narrow, start, start + size), narrow_expected);
                const lp::LineIndex wide(units(wide_page), true);
                EXPECT_EQ(lp::decode_span(wide, 2 * start, 2 * (start + size)), wide_expected);
                // A unit cut by the end is left out.
                EXPECT_EQ(lp::decode_span(wide, 2 * start, 2 * (start + size) + 1), wide_expected);
                // A unit whose low byte is below 0x80 and high byte is not (U+0141) is no ASCII.
                if (special < size) {
                    wide_page[start + special] = u'\u0141';
                    wide_expected = std::string(size, 'q').replace(special, 1, "\u0141");
                    const lp::LineIndex high(units(wide_page), true);
                    EXPECT_EQ(lp::decode_span(high, 2 * start, 2 * (start + size)), wide_expected);
                }
            }
        }
    }
}

TEST(DiagnosticAt, PositionAndLineExcerpt) {
    const auto page = bytes_of("<p>\n&#150; x\x93");
    const lp::LineIndex index(page, false);
    const auto d = lp::diagnostic_at({page, index, false}, "D:\\site\\a.htm", "H0413", "message", 4);
    EXPECT_EQ(d.code, "H0413");
    EXPECT_EQ(d.severity, quorbel::lint::Severity::Note);
    EXPECT_EQ(d.file, "D:\\site\\a.htm");
    EXPECT_EQ(d.position, (quorbel::lint::Position{2, 1}));
    EXPECT_EQ(d.excerpt, "&#150; x\u201C");

    const auto wide_page = units(u"ab\n\xE9z");
    const lp::LineIndex wide_index(wide_page, true);
    const auto w = lp::diagnostic_at({wide_page, wide_index, true}, "b.htm", "H0410", "m", 8);
    EXPECT_EQ(w.position, (quorbel::lint::Position{2, 2}));
    EXPECT_EQ(w.excerpt, "\u00E9z");
}
