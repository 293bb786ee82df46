#include "lint/encoding.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "quorbel_format/mbcs.hpp"
#include "quorbel_format/utf8.hpp"
#include "support/bytes.hpp"

namespace enc = quorbel::lint::encoding;
using enc::Kind;
using quorbel::test::bytes_of;
using quorbel::test::long_line;

namespace {

std::string line_chars(std::string_view page, Kind kind, std::size_t offset) {
    const auto bytes = bytes_of(page);
    return enc::line_chars(bytes, bytes.size(), kind, offset);
}

}  // namespace

TEST(LineChars, LongLines) {
    const std::string line = long_line();
    const std::string page = "head\r\n" + line + "\ntail";
    for (const Kind kind : {Kind::Windows1252, Kind::Utf8}) {
        SCOPED_TRACE(static_cast<int>(kind));
        EXPECT_EQ(line_chars(page, kind, 6 + 500), line.substr(420, 160));
        EXPECT_EQ(line_chars(page, kind, 6 + 990), line.substr(840, 160));
        EXPECT_EQ(line_chars(page, kind, 6 + 30), line.substr(0, 160));
        EXPECT_EQ(line_chars(page, kind, 6), line.substr(0, 160));
    }
}

TEST(LineChars, LinesEndAtCrAndLf) {
    EXPECT_EQ(line_chars("ab\ncd\ref", Kind::Windows1252, 4), "cd");
    EXPECT_EQ(line_chars("ab\ncd\ref", Kind::Windows1252, 3), "cd");
    EXPECT_EQ(line_chars("ab\ncd\ref", Kind::Windows1252, 99), "ef");
    EXPECT_EQ(line_chars("ab\n\ncd", Kind::Windows1252, 3), "");
}

TEST(LineChars, Windows1252IsReadByteByByte) {
    // No UTF-8 attempt: an é written in UTF-8 reads as two characters.
    EXPECT_EQ(line_chars("\x93q\x81 \xC3\xA9", Kind::Windows1252, 0), "\u201Cq\u0081 \u00C3\u00A9");
}

TEST(LineChars, Utf8) {
    // Each byte of a broken sequence gives its own U+FFFD.
    EXPECT_EQ(line_chars("a\xE2\x82" "b\xC3\xA9\xED\xA0\x80", Kind::Utf8, 0),
              "a\uFFFD\uFFFDb\u00E9\uFFFD\uFFFD\uFFFD");
    // 320 bytes back from the offset lands on the second byte of a euro sign: it and the third
    // are skipped.
    std::string page;
    for (int k = 0; k < 150; ++k) page += "\u20AC";
    std::string expected;
    for (int k = 14; k < 150; ++k) expected += "\u20AC";
    EXPECT_EQ(line_chars(page, Kind::Utf8, 3 * 120), expected);
}

TEST(LineChars, Utf8EveryByteFrom0x80AfterAndBeforeOthers) {
    // Each byte from 0x80 up, alone and followed by continuation bytes, between ASCII letters: a
    // byte that starts no valid sequence is one U+FFFD of its own; the excerpt is the line read
    // character by character as the UTF-8 decoder reads it, whether the excerpt keeps the whole
    // line or starts inside it.
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (const std::string_view tail : {"", "\x80", "\x90\x80", "\x80\x80\x80", "\xA0\x80\x80", "\xBF\xBF\xBF\xBF"}) {
            std::string line = "a";
            line.push_back(static_cast<char>(lead));
            line.append(tail);
            line.append("b");
            std::string expected;
            std::size_t chars = 0;
            for (std::size_t at = 0; at < line.size(); ++chars) {
                const auto c = quorbel_format::utf8::decode_one(line, at);
                if (c.valid) {
                    expected.append(line, at, c.length);
                } else {
                    expected.append("\uFFFD");
                }
                at += c.valid ? c.length : 1;
            }
            SCOPED_TRACE(testing::Message() << std::hex << lead << " " << tail.size());
            EXPECT_EQ(line_chars(line, Kind::Utf8, 1), expected);
            // 200 letters before it: the excerpt is the line's last 160 characters.
            const std::string page = std::string(200, 'x') + line;
            EXPECT_EQ(line_chars(page, Kind::Utf8, 201), std::string(160 - chars, 'x') + expected);
        }
    }
}

TEST(LineChars, Utf8WindowCountsCharactersBeforeThePoint) {
    // 100 'x', then 200 two-byte characters U+0100 + k. The window starts at the line's start
    // up to offset 320, later 320 bytes back (offset 401: byte 81, an 'x', so 19 x come first).
    // It keeps 160 characters from 80 before the point's (the first character that starts at
    // or after the offset), slid back from the line's end.
    const auto wide = [](int from, int count) {
        std::string out;
        for (int k = from; k < from + count; ++k) {
            const int c = 0x100 + k;
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        return out;
    };
    const std::string page = std::string(100, 'x') + wide(0, 200);
    struct Case {
        const char* name;
        std::size_t offset;
        int first;  // the first wide character kept
    };
    const Case cases[] = {
        {"point on character 100: 200 before it", 300, 20},
        {"point inside character 100: character 101 is the point's", 301, 21},
        {"point on character 101", 302, 21},
        {"point inside character 150: slid back from the end", 401, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(line_chars(page, Kind::Utf8, c.offset), wide(c.first, 160));
    }
}

TEST(LineChars, Utf16) {
    const auto le = quorbel::test::hex("61 00 0A 00 3D D8 00 DE 00 D8 62 00 0D 00 63 00 FF");
    EXPECT_EQ(enc::line_chars(le, le.size(), Kind::Utf16Le, 4), "\U0001F600\uFFFDb");
    EXPECT_EQ(enc::line_chars(le, le.size(), Kind::Utf16Le, 99), "c");  // the odd byte is no unit
    EXPECT_EQ(enc::line_chars(le, 2, Kind::Utf16Le, 99), "a");           // only `length` bytes count
    const auto be = quorbel::test::hex("00 61 00 E9 DC 00 00 0A");
    EXPECT_EQ(enc::line_chars(be, be.size(), Kind::Utf16Be, 2), "a\u00E9\uFFFD");
}

TEST(LineChars, EightBitExcerptsAreTheWindowOfTheDecodedLine) {
    // The excerpt copies runs of ASCII bytes and writes other characters one by one: at every
    // offset it must be the window over the line decoded character by character. The lines mix
    // runs longer and shorter than a machine word with windows-1252 bytes from 0x80 up, UTF-8
    // characters of 2 to 4 bytes, broken sequences and NULs, and pass 160 characters so that
    // the window starts and ends inside a run or a character.
    std::string mixed;
    for (int k = 0; k < 40; ++k) {
        mixed += std::string(static_cast<std::size_t>(k % 11), static_cast<char>('a' + k % 26));
        mixed += k % 5 == 0 ? "\xC3\xA9" : k % 5 == 1 ? "\xE2\x82\xAC" : k % 5 == 2 ? "\xF0\x9F\x98\x80" : k % 5 == 3 ? "\xE2\x82" : std::string("\x81\0", 2);
    }
    const std::string pages[] = {
        mixed,
        "x" + mixed + "\r\n" + mixed.substr(7) + "\n" + std::string(300, 'q'),
        std::string(200, '\x93') + std::string(200, 'a') + std::string(50, '\xE9'),
        std::string(450, 'z'),
    };
    for (const std::string& page : pages) {
        const auto bytes = bytes_of(page);
        for (const Kind kind : {Kind::Windows1252, Kind::Utf8}) {
            for (std::size_t offset = 0; offset <= bytes.size() + 1; ++offset) {
                SCOPED_TRACE(::testing::Message() << "kind " << static_cast<int>(kind) << ", offset " << offset);
                // The line as the excerpt bounds it: 320 bytes back, 640 forward, cut at CR and LF,
                // a UTF-8 line starting after the continuation bytes it begins with.
                const std::size_t at = std::min(offset, bytes.size());
                std::size_t start = at;
                while (start > 0 && at - start < 320 && bytes[start - 1] != '\n' && bytes[start - 1] != '\r') --start;
                std::size_t end = at;
                while (end < bytes.size() && end - at < 640 && bytes[end] != '\n' && bytes[end] != '\r') ++end;
                for (int k = 0; kind == Kind::Utf8 && k < 3 && start < bytes.size() && (bytes[start] & 0xC0) == 0x80; ++k)
                    ++start;
                std::vector<enc::PlacedChar> chars;
                enc::decode_line(bytes, start, end, kind, chars);
                ASSERT_EQ(enc::line_chars(bytes, bytes.size(), kind, offset), enc::excerpt_window(chars, at));
            }
        }
    }
}

TEST(LineExcerpts, EveryExcerptIsTheOneOfLineChars) {
    // The excerpts of a walk keep the line they read last: at every offset, taken forwards,
    // backwards and skipping about, of every kind and of a shorter `length`, each must be the
    // excerpt line_chars reads alone. The pages have lines shorter and longer than the 320 bytes
    // back and 640 forward (cut windows are read again), CR, LF and CR LF, NULs, UTF-8
    // characters, broken sequences, surrogates of UTF-16 whole and alone, and an odd last byte.
    std::string mixed;
    for (int k = 0; k < 30; ++k) {
        mixed += std::string(static_cast<std::size_t>(k % 7), static_cast<char>('a' + k % 26));
        mixed += k % 4 == 0 ? "\xC3\xA9" : k % 4 == 1 ? "\xF0\x9F\x98\x80" : k % 4 == 2 ? "\xE2\x82" : std::string("\x81\0", 2);
    }
    const std::string pages[] = {
        "ab\ncd\r\nef\rgh\n\n" + mixed + "\r\n" + mixed + mixed + "\n" + std::string(700, 'q') + "\r" +
            std::string(1500, '\x93') + "\n\x80\x80z",
        std::string("\0\n\0\r\0\xD8\x3D\xDE\x00\x00\xD8\x0A\x00\x0D\x00xy", 17),
        mixed + "\n" + std::string(400, 'z') + "\x0A",
        "",
    };
    for (const std::string& page : pages) {
        const auto bytes = bytes_of(page);
        for (const Kind kind : {Kind::Windows1252, Kind::Utf8, Kind::Utf16Le, Kind::Utf16Be}) {
            for (const std::size_t length : {bytes.size(), bytes.size() / 2 + 1}) {
                std::vector<std::size_t> offsets;
                for (std::size_t at = 0; at <= bytes.size() + 1; ++at) offsets.push_back(at);
                for (std::size_t at = bytes.size() + 2; at-- > 0;) offsets.push_back(at);
                for (std::size_t at = 0; at <= bytes.size(); at += 97) offsets.push_back((at * 7919) % (bytes.size() + 1));
                enc::LineExcerpts excerpts;
                for (const std::size_t offset : offsets) {
                    SCOPED_TRACE(::testing::Message() << "kind " << static_cast<int>(kind) << ", length " << length
                                                      << ", offset " << offset);
                    ASSERT_EQ(excerpts.line_chars(bytes, length, kind, offset), enc::line_chars(bytes, length, kind, offset));
                }
            }
        }
    }
}

TEST(LineChars, SixteenBitExcerptsAreTheWindowOfTheDecodedLine) {
    // The excerpt of a UTF-16 line is counted and written without a list of its characters: at
    // every offset it must be the window over the line decoded into one.
    std::string page;
    for (int k = 0; k < 300; ++k) {
        page += k % 9 == 0 ? std::string("\x3D\xD8\x00\xDE", 4) : k % 13 == 0 ? std::string("\x00\xDC", 2)
              : k % 17 == 0 ? std::string("\x0A\x00", 2) : std::string(1, static_cast<char>('a' + k % 26)) + '\0';
    }
    const auto bytes = bytes_of(page);
    for (std::size_t offset = 0; offset <= bytes.size(); ++offset) {
        const std::size_t at = offset / 2 * 2;
        std::size_t start = at;
        while (start >= 2 && at - start < 320 && !(bytes[start - 2] == 0x0A && bytes[start - 1] == 0)) start -= 2;
        std::size_t end = at;
        while (end + 2 <= bytes.size() && end - at < 640 && !(bytes[end] == 0x0A && bytes[end + 1] == 0)) end += 2;
        std::vector<enc::PlacedChar> chars;
        enc::decode_line(bytes, start, end, Kind::Utf16Le, chars);
        ASSERT_EQ(enc::line_chars(bytes, bytes.size(), Kind::Utf16Le, offset), enc::excerpt_window(chars, at))
            << "offset " << offset;
    }
}

TEST(Cp1252Utf8, EveryByteWhereverTheWordsFall) {
    // The bytes are read eight at a time, then the last few one by one: each of the 256 bytes,
    // at every place of a word and among the last few, is its windows-1252 character (the five
    // bytes windows-1252 leaves undefined as the C1 controls of the same values).
    const auto form = [](std::uint8_t b) {
        std::string out;
        quorbel_format::mbcs::append_utf8(out, quorbel_format::mbcs::cp1252_char(b));
        return out;
    };
    EXPECT_EQ(form(0x80), "\u20AC");
    EXPECT_EQ(form(0x81), "\u0081");
    EXPECT_EQ(form(0xE9), "\u00E9");
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        for (std::size_t before = 0; before <= 8; ++before) {
            for (const std::size_t after : {std::size_t{0}, std::size_t{9}}) {
                SCOPED_TRACE(::testing::Message() << "byte " << b << " after " << before << " bytes, before " << after);
                const std::string text = std::string(before, 'a') + static_cast<char>(byte) + std::string(after, 'z');
                EXPECT_EQ(enc::cp1252_utf8(text), std::string(before, 'a') + form(byte) + std::string(after, 'z'));
            }
        }
    }
    // A text of high bytes only, of every length about a word's: three bytes each at most.
    for (std::size_t n = 0; n <= 17; ++n) {
        std::string expected;
        for (std::size_t k = 0; k < n; ++k) expected += form(0x80);
        EXPECT_EQ(enc::cp1252_utf8(std::string(n, '\x80')), expected) << n;
    }
}

TEST(DecodeLine, EndPastTheBytesStopsAtTheirEnd) {
    // The buffer is exactly the page: an `end` beyond it must not be read (AddressSanitizer).
    struct Case {
        const char* name;
        Kind kind;
        std::size_t start;
        std::size_t end;
        std::vector<std::size_t> offsets;
    };
    const Case cases[] = {
        {"cp1252 end past", Kind::Windows1252, 1, 50, {1, 2, 3}},
        {"utf8 end past", Kind::Utf8, 0, 50, {0, 1, 2}},
        {"utf16le end past", Kind::Utf16Le, 0, 50, {0, 2}},
        {"utf16be end at max", Kind::Utf16Be, 2, SIZE_MAX, {2}},
        {"start past the end", Kind::Utf8, 9, 50, {}},
        {"start after end", Kind::Windows1252, 3, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> page = bytes_of("ab\xC3\xA9");
        std::vector<enc::PlacedChar> out;
        enc::decode_line(page, c.start, c.end, c.kind, out);
        std::vector<std::size_t> offsets;
        for (const enc::PlacedChar& pc : out) offsets.push_back(pc.offset);
        EXPECT_EQ(offsets, c.offsets);
    }
}
