/*
 * Tests the PalmDoc text compressor and the database built around it. The compressor is held
 * against listed codes, against plain_compress, a slow search that must arrive at the same bytes,
 * and against decompress, which must give the text back. The database tests check record zero, the
 * split of the text into pieces of 4096 bytes compressed one by one, and the dates and record list
 * of the written file. The last test hands a file to an outside decoder if one is installed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "quorbel_format/palmdoc.hpp"
#include "support/bytes.hpp"
#include "support/temp_dir.hpp"

namespace qf = quorbel_format;
namespace palmdoc = quorbel_format::palmdoc;
using quorbel::test::bytes_of;
using quorbel::test::hex;
using quorbel::test::to_hex;

namespace {

// The compressor written the plain way: every candidate from the nearest back to 2047
// bytes away, the first strictly longest kept, stopping at length 10.
qf::Bytes plain_compress(const qf::Bytes& t) {
    const std::size_t n = t.size();
    qf::Bytes out;
    std::size_t a = 0;
    // These values have a meaning of their own in the compressed form, as a run length or the
    // start of a code, so as text they must go into a counted run.
    auto run_byte = [](std::uint8_t b) { return (b >= 1 && b <= 8) || b >= 0x80; };
    while (a < n) {
        // The shortest copy is 3 bytes, so the last one or two bytes of the text are not searched.
        if (a + 3 <= n) {
            std::size_t best = 0, dist = 0;
            // Three bits hold the length less 3, which allows 3 to 10; near the end the remaining
            // text is the limit.
            const std::size_t limit = std::min<std::size_t>(n - a, 10);
            // The test compares i before lowering it, so the body sees a - 1 down to the bound
            // itself. For a = 3000 that is 2999 to 953, distances 1 to 2047; for a = 0 the body
            // does not run.
            for (std::size_t i = a; i-- > (a > 2047 ? a - 2047 : 0);) {
                // A match may run on past a into the bytes being coded, which is how ten z become
                // one literal and a copy of 9 from distance 1.
                std::size_t len = 0;
                while (len < limit && t[i + len] == t[a + len]) ++len;
                // Strictly longer, so among equal lengths the nearest stays.
                if (len > best) {
                    best = len;
                    dist = a - i;
                }
                if (best == 10) break;
            }
            if (best >= 3) {
                // Distance 3 and length 9 give 8000 + 18 + 6 = 801E in hex. The largest code, for
                // distance 2047 and length 10, is BFFF, so the first byte stays within 80 to BF
                // and below the space codes.
                const unsigned code = 0x8000u + static_cast<unsigned>(dist << 3) + static_cast<unsigned>(best - 3);
                out.push_back(static_cast<std::uint8_t>(code >> 8));
                out.push_back(static_cast<std::uint8_t>(code));
                a += best;
                continue;
            }
        }
        const std::uint8_t c = t[a];
        // A space and a byte from 40 to 7F share one byte from C0 to FF: " x" becomes 78 ^ 80 =
        // F8.
        if (c == 0x20 && a + 1 < n && t[a + 1] >= 0x40 && t[a + 1] <= 0x7F) {
            out.push_back(static_cast<std::uint8_t>(t[a + 1] ^ 0x80));
            a += 2;
        } else if (run_byte(c)) {
            // The run has at least the byte c and at most 8, and no match is looked for inside it.
            // Nine high bytes become 08 with eight of them, then 01 with the last.
            std::size_t r = 0;
            while (r < 8 && a + r < n && run_byte(t[a + r])) ++r;
            out.push_back(static_cast<std::uint8_t>(r));
            out.insert(out.end(), t.begin() + static_cast<std::ptrdiff_t>(a), t.begin() + static_cast<std::ptrdiff_t>(a + r));
            a += r;
        } else {
            out.push_back(c);
            ++a;
        }
    }
    return out;
}

// Decodes the compressed form, to check that it gives the text back.
qf::Bytes decompress(const qf::Bytes& c) {
    qf::Bytes out;
    // The header has no step because each branch moves i by the length of its own code.
    for (std::size_t i = 0; i < c.size();) {
        const std::uint8_t b = c[i++];
        if (b >= 1 && b <= 8) {
            out.insert(out.end(), c.begin() + static_cast<std::ptrdiff_t>(i), c.begin() + static_cast<std::ptrdiff_t>(i + b));
            i += b;
        } else if (b < 0x80) {
            out.push_back(b);
        } else if (b >= 0xC0) {
            out.push_back(0x20);
            out.push_back(static_cast<std::uint8_t>(b ^ 0x80));
        } else {
            const unsigned v = (static_cast<unsigned>(b) << 8) | c[i++];
            // The mask drops the marker bit at the top: 801E shifted by 3 is 1003, which leaves
            // distance 3, and the low bits 6 give length 9.
            const std::size_t dist = (v >> 3) & 0x7FF, len = (v & 7) + 3;
            // Copies byte by byte, since the source may overlap what is being written: at distance
            // 1 each new byte is the source of the next.
            for (std::size_t k = 0; k < len; ++k) out.push_back(out[out.size() - dist]);
        }
    }
    return out;
}

}  // namespace

TEST(PalmDocCompress, KnownCodes) {
    struct Case {
        const char* label;
        qf::Bytes text;
        const char* compressed;
    };
    std::string abc4;
    for (int i = 0; i < 4; ++i) abc4 += "abc";
    // In the last case the final "abcd" meets "abc" at distance 4 first, but takes the 4 bytes at
    // distance 9: 9 * 8 + 1 = 49 in hex. Twelve z are a literal, a copy of 10 and one byte too few
    // to search.
    const std::vector<Case> cases = {
        {"empty", {}, ""},
        {"abc four times", bytes_of(abc4), "61 62 63 80 1E"},
        {"space and letter", bytes_of(" x"), "F8"},
        {"space and digit", bytes_of(" 1"), "20 31"},
        {"space at the end", bytes_of("a "), "61 20"},
        {"space and high byte", hex("20 E9"), "20 01 E9"},
        {"two high bytes", hex("E9 E8"), "02 E9 E8"},
        {"nine high bytes", hex("80 81 82 83 84 85 86 87 88"), "08 80 81 82 83 84 85 86 87 01 88"},
        {"low control bytes", hex("01 08 09 00 7F"), "02 01 08 09 00 7F"},
        {"ten z", bytes_of(std::string(10, 'z')), "7A 80 0E"},
        {"twelve z: length 10 then a literal", bytes_of(std::string(12, 'z')), "7A 80 0F 7A"},
        {"two bytes never searched", bytes_of("aa"), "61 61"},
        {"nearest of equal matches", bytes_of("abcXabcYabc"), "61 62 63 58 80 20 59 80 20"},
        {"longer farther match wins", bytes_of("abcdQabcRabcd"), "61 62 63 64 51 80 28 52 80 49"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(to_hex(palmdoc::compress(c.text)), c.compressed);
    }
}

TEST(PalmDocCompress, MatchesThePlainSearchAndRoundTrips) {
    // The fixed seed gives the same texts on each run, so a failing round can be repeated.
    std::mt19937 rng(11);
    const std::string words[] = {"<p>", "</p>", " the ", "class=\"x\"", "\xE9t\xE9 ", "\n", "  ", "<a href=\"#n\">",
                                 "zzzzzzzzzzzz", "\x01\x02", " W", "abcabcab"};
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        qf::Bytes text;
        // The first five rounds have 0, 3, 6, 9 and 12 bytes, to cover the empty text and the
        // smallest searches.
        const std::size_t target = round < 5 ? static_cast<std::size_t>(round) * 3 : 4096;
        while (text.size() < target) {
            if (rng() % 4 == 0) {
                // Every third round draws from all 256 values, which makes counted runs; the
                // others draw from a to d, which makes many short matches.
                text.push_back(static_cast<std::uint8_t>(rng() % (round % 3 == 0 ? 256 : 4) + (round % 3 == 0 ? 0 : 0x61)));
            } else {
                const auto& w = words[rng() % std::size(words)];
                text.insert(text.end(), w.begin(), w.end());
            }
        }
        text.resize(target);
        const auto got = palmdoc::compress(text);
        // Equal output shows that the same matches were chosen; decoding shows separately that
        // those codes are right.
        EXPECT_EQ(got, plain_compress(text));
        EXPECT_EQ(decompress(got), text);
    }
}

TEST(PalmDocCompress, DistanceStopsAt2047) {
    // "abc" at 0, then filler with no 3-byte repeat, then "abc" exactly 2047 and 2048 bytes on.
    for (std::size_t gap : {2047u, 2048u}) {
        SCOPED_TRACE(gap);
        qf::Bytes text = bytes_of("abc");
        // The filler stays within 30 to 5A in hex, so the only earlier "abc" is the one at 0.
        for (std::size_t i = 3; i < gap; ++i) text.push_back(static_cast<std::uint8_t>(i % 2 ? 0x30 + (i / 2) % 40 : 0x5A));
        text.insert(text.end(), {'a', 'b', 'c'});
        const auto got = palmdoc::compress(text);
        EXPECT_EQ(got, plain_compress(text));
        // A copy at the end leaves a byte from 80 to BF in the last place but one. Without it the
        // text ends in three literals and that byte is "b".
        const bool referenced = got.size() >= 2 && got[got.size() - 2] >= 0x80 && got[got.size() - 2] < 0xC0;
        EXPECT_EQ(referenced, gap == 2047);
    }
}

TEST(PalmDocDatabase, RecordZeroAndTextRecords) {
    struct Case {
        const char* label;
        std::size_t length;
        const char* record0;
        std::vector<std::size_t> pieces;
    };
    // The length and the number of text records change with the case: 4097 bytes appear as 00 00
    // 10 01 and 00 02. An empty text has record zero and no text record.
    const std::vector<Case> cases = {
        {"empty text", 0, "00 02 00 00 00 00 00 00 00 00 10 00 00 00 00 00", {}},
        {"one byte", 1, "00 02 00 00 00 00 00 01 00 01 10 00 00 00 00 00", {1}},
        {"4096 bytes", 4096, "00 02 00 00 00 00 10 00 00 01 10 00 00 00 00 00", {4096}},
        {"4097 bytes", 4097, "00 02 00 00 00 00 10 01 00 02 10 00 00 00 00 00", {4096, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        qf::Bytes text(c.length);
        // The index stays below 12, the number of characters, so the closing zero of the literal
        // is not used.
        for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>("Lorem ipsum."[i % 12]);
        const auto db = palmdoc::database("title", text, 0);
        EXPECT_EQ(db.name, "title");
        EXPECT_EQ(db.type, palmdoc::TYPE);
        EXPECT_EQ(db.creator, palmdoc::CREATOR);
        EXPECT_FALSE(db.fixed_stamps);
        EXPECT_FALSE(db.app_info);
        ASSERT_EQ(db.records.size(), c.pieces.size() + 1);
        EXPECT_EQ(to_hex(db.records[0]), c.record0);
        std::size_t at = 0;
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            const qf::Bytes piece(text.begin() + static_cast<std::ptrdiff_t>(at),
                                  text.begin() + static_cast<std::ptrdiff_t>(at + c.pieces[i]));
            // Each piece is compressed by itself, so no copy reaches back into the record before
            // it.
            EXPECT_EQ(db.records[i + 1], palmdoc::compress(piece));
            at += c.pieces[i];
        }
    }
}

TEST(PalmDocDatabase, WrittenWithWallClockStamps) {
    const auto db = palmdoc::database("t", bytes_of("hello"), 86400);
    auto file = qf::pdb::write(db);
    ASSERT_TRUE(file);
    // Database dates count seconds from 1904, so one day after the start of 1970 is 2082844800 +
    // 86400. Creation and modification date are the same.
    EXPECT_EQ(to_hex(file->data() + 36, 8), "7C 27 02 00 7C 27 02 00");  // 1970-01-02 as a database date
    EXPECT_EQ(to_hex(file->data() + 60, 12), "54 45 58 74 52 45 41 64 00 00 00 05");
    // Two entries of 8 bytes from 78 and two bytes of padding put record zero at 96 (60 in hex);
    // it has 16 bytes, so the text record starts at 112 (70).
    EXPECT_EQ(to_hex(file->data() + 78, 16), "00 00 00 60 00 00 00 01 00 00 00 70 00 00 00 03");
}

TEST(PalmDocDatabase, ReadBackByAnIndependentReader) {
    // txt2pdbdoc (Debian package of the same name, installed by scripts/setup) decodes Palm Doc
    // texts on its own; a machine without it skips this check.
    if (std::system("command -v txt2pdbdoc >/dev/null 2>&1") != 0) GTEST_SKIP() << "txt2pdbdoc is not installed";
    qf::Bytes text;
    const std::string words[] = {"<p>Caf\xE9 ", "the quick brown fox ", "\n", "  x", " 1", "\x85\x80\x81\x82", "zzzzzzzzzzzz"};
    std::mt19937 rng(5);
    // The 100 bytes beyond three full records force a fourth, shorter one, so the reader has to
    // join several pieces.
    while (text.size() < 3 * palmdoc::RECORD_SIZE + 100) {
        const auto& w = words[rng() % std::size(words)];
        text.insert(text.end(), w.begin(), w.end());
    }
    auto file = qf::pdb::write(palmdoc::database("read back", text, 0));
    ASSERT_TRUE(file);
    quorbel::test::TempDir dir;
    const std::string written(file->begin(), file->end());
    dir.write("doc.pdb", written);
    // The quotes keep a path with spaces as one argument for the shell.
    const std::string command = "txt2pdbdoc -d '" + (dir / "doc.pdb").string() + "' '" + (dir / "doc.txt").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // The comparison is on raw bytes, so the high bytes of the text must come back unchanged too.
    EXPECT_EQ(quorbel::test::read_file(dir / "doc.txt"), std::string(text.begin(), text.end()));
}
