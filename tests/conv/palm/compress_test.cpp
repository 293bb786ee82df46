/*
 * Feeds small pixel buffers to the scanline, RLE and PackBits encoders and compares the results
 * byte for byte with worked hex. A further test checks which of the three `compress` picks, or
 * that it declines when too little is saved. The last test sends larger mixed rows through each
 * encoder and then palmtopnm, so an independent reader has to agree. Buffers are whole packed
 * rows, one after another, described by a row length in bytes and a height.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "conv/palm.hpp"
#include "conv/palm/compress.hpp"
#include "support/bytes.hpp"
#include "support/palmtopnm.hpp"

namespace palm = quorbel::conv::palm;
namespace qf = quorbel_format;
using quorbel::test::hex;
using quorbel::test::to_hex;

namespace {

// Joins the copies with single spaces, so results can be nested and parsed by `hex`; zero copies
// give an empty string.
std::string repeat(const std::string& hex_text, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += (i == 0 ? "" : " ") + hex_text;
    return out;
}

}  // namespace

// In a scanline row each group of up to eight bytes starts with a flag byte, top bit first, whose
// set bits mark the bytes that follow; the first row stores all its bytes. RLE is pairs of count
// and value. In PackBits a header h below 0x80 precedes h + 1 literal elements, while a higher one
// repeats the next element 257 - h times: 200 equal bytes give 0x82 (127) and 0xB8 (73).
TEST(PalmCompress, Encoders) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> pixels;
        std::uint32_t row_bytes;
        std::uint32_t height;
        // The depth goes to PackBits alone, whose elements are two-byte pixels at 16 bits; the
        // other two encoders work on bytes.
        std::uint32_t depth;
        std::string scanline;
        std::string rle;
        std::string packbits;
    };
    const Case cases[] = {
        {"2 rows of 4 zero bytes", hex("00 00 00 00 00 00 00 00"), 4, 2, 8, "F0 00 00 00 00 00", "04 00 04 00",
         "FD 00 FD 00"},
        {"200 equal bytes", hex(repeat("AB", 200)), 200, 1, 8, "", "C8 AB", "82 AB B8 AB"},
        {"two equal bytes then another are a literal", hex("AB AB CD 00"), 4, 1, 8, "F0 AB AB CD 00",
         "02 AB 01 CD 01 00", "03 AB AB CD 00"},
        {"a literal stops before a run of three", hex("01 02 03 03 03 04"), 6, 1, 8, "", "", "01 01 02 FE 03 00 04"},
        {"runs and literals stop at the row's end", hex("05 05 05 07 07 07"), 3, 2, 8, "E0 05 05 05 E0 07 07 07",
         "03 05 03 07", "FE 05 FE 07"},
        {"later scanline rows flag the bytes that differ from the row above",
         hex("01 02 03 04 05 06 07 08 09 0A  01 22 03 04 05 06 07 08 09 3A"), 10, 2, 8,
         "FF 01 02 03 04 05 06 07 08 C0 09 0A 40 22 40 3A", "", ""},
        {"depth 16: three equal pixels are a run", hex("12 34 12 34 12 34 56 78"), 8, 1, 16, "", "",
         "FE 12 34 00 56 78"},
        {"depth 16: equal bytes of unequal pixels are a literal", hex("AA AA AA AA AA BB 00 00"), 8, 1, 16, "", "",
         "03 AA AA AA AA AA BB 00 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.scanline.empty()) {
            EXPECT_EQ(to_hex(palm::encode_scanline(c.pixels, c.row_bytes, c.height)), c.scanline);
        }
        if (!c.rle.empty()) {
            EXPECT_EQ(to_hex(palm::encode_rle(c.pixels, c.row_bytes, c.height)), c.rle);
        }
        if (!c.packbits.empty()) {
            EXPECT_EQ(to_hex(palm::encode_packbits(c.pixels, c.row_bytes, c.height, c.depth)), c.packbits);
        }
    }
}

// The limit counts elements, so at depth 16 one group can cover 254 bytes. RLE has its own limit
// of 255 per pair.
TEST(PalmCompress, GroupsHoldAtMost127Elements) {
    std::vector<std::uint8_t> bytes;
    for (unsigned i = 0; i < 130; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
    const auto literal = palm::encode_packbits(bytes, 130, 1, 8);
    // A header with 127 literals, then a header with the last three; the size must hold before the
    // lines below index into the result.
    ASSERT_EQ(literal.size(), 1 + 127 + 1 + 3u);
    EXPECT_EQ(literal[0], 0x7E);
    EXPECT_EQ(to_hex(std::vector<std::uint8_t>(literal.begin() + 128, literal.end())), "02 7F 80 81");

    const std::vector<std::uint8_t> pixels(2 * 130, 0x5A);  // 130 equal 16-bit pixels
    EXPECT_EQ(to_hex(palm::encode_packbits(pixels, 260, 1, 16)), "82 5A 5A FE 5A 5A");
    const std::vector<std::uint8_t> zeros(300, 0);
    EXPECT_EQ(to_hex(palm::encode_rle(zeros, 300, 1)), "FF 00 2D 00");
}

TEST(PalmCompress, Choice) {
    // A 1-bit tile of equal rows: scanline is one row plus a flag byte per group and row.
    const std::vector<std::uint8_t> equal_rows = hex(repeat("01 02 03 04 05 06 07 08 09 0A", 3));
    EXPECT_EQ(palm::encode_scanline(equal_rows, 10, 3).size(), 10 + 3 * 2u);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> pixels;
        std::uint32_t row_bytes;
        std::uint32_t height;
        std::uint32_t depth;
        int type;  // -1: stays uncompressed
        const char* data;
    };
    // A winner's length + 2 has to be below the uncompressed size. Ties go to scanline, then RLE,
    // then PackBits. In the three-way tie each row costs RLE and PackBits 4 bytes, 32 in all,
    // while scanline needs 18 for the first row and 2 for each of the other seven, also 32.
    const Case cases[] = {
        {"RLE wins its tie with PackBits", hex("00 00 00 00 00 00 00 00"), 4, 2, 8, palm::COMPRESS_RLE, "04 00 04 00"},
        {"scanline wins a tie of all three", hex(repeat(repeat("00", 8) + " " + repeat("01", 8), 8)), 16, 8, 8,
         palm::COMPRESS_SCANLINE, nullptr},
        {"PackBits when shortest, 5 + 2 < 8", hex("00 00 00 00 00 00 01 02"), 8, 1, 8, palm::COMPRESS_PACKBITS,
         "FB 00 01 01 02"},
        {"6 + 2 is not below 8", hex("00 00 00 00 00 01 02 03"), 8, 1, 8, -1, nullptr},
        {"no run at all", hex("01 02 03 04 05 06 07 08"), 8, 1, 8, -1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = palm::compress(c.pixels, c.row_bytes, c.height, c.depth);
        if (c.type < 0) {
            EXPECT_FALSE(got.has_value());
            continue;
        }
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->type, c.type);
        if (c.data != nullptr) {
            EXPECT_EQ(to_hex(got->data), c.data);
        }
    }
}

// Each encoding of packed rows, read back by palmtopnm, gives the pixels of the uncompressed bitmap.
TEST(PalmCompress, ReadBackByPalmtopnm) {
    if (!quorbel::test::palmtopnm_installed()) GTEST_SKIP() << "netpbm is not installed";
    const quorbel::test::TempDir dir;
    constexpr std::uint16_t W = 40;
    constexpr std::uint16_t H = 6;
    for (const std::uint8_t depth : {std::uint8_t{1}, std::uint8_t{4}, std::uint8_t{8}, std::uint8_t{16}}) {
        SCOPED_TRACE(static_cast<int>(depth));
        // Rows are padded to 16-bit words: 40 pixels at 1 bit need 5 bytes and take 6.
        const auto row_bytes = static_cast<std::uint16_t>(((W * depth + 15) >> 3) & ~1u);
        // Runs, literals and rows equal to the one above, all at once.
        std::vector<std::uint8_t> rows(std::size_t{row_bytes} * H);
        const auto noise = quorbel::test::random_bytes(rows.size(), 5, 4);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::size_t row = i / row_bytes;
            // Row 2 copies row 1, which is already filled because i ascends. Elsewhere the left
            // half repeats one byte and the right half is noise.
            rows[i] = row == 2 ? rows[i - row_bytes] : i % row_bytes < row_bytes / 2 ? std::uint8_t{0x31} : noise[i];
        }
        // The reference is what the tool reads from the uncompressed rows, so its palette affects
        // both sides of the comparison alike.
        const auto plain = quorbel::test::run_palmtopnm(dir, quorbel::test::palm_bitmap(W, H, row_bytes, depth, rows));
        ASSERT_TRUE(plain);
        const std::pair<std::uint8_t, qf::Bytes> encodings[] = {
            {palm::COMPRESS_SCANLINE, palm::encode_scanline(rows, row_bytes, H)},
            {palm::COMPRESS_RLE, palm::encode_rle(rows, row_bytes, H)},
            {palm::COMPRESS_PACKBITS, palm::encode_packbits(rows, row_bytes, H, depth)},
        };
        for (const auto& [type, data] : encodings) {
            SCOPED_TRACE(static_cast<int>(type));
            std::string error;
            const auto read = quorbel::test::run_palmtopnm(
                dir, quorbel::test::palm_bitmap(W, H, row_bytes, depth, data, type), &error);
            ASSERT_TRUE(read) << error;
            EXPECT_EQ(read->pixels, plain->pixels);
        }
    }
}
