/*
 * Checks the image decoder on BMP files built byte by byte, and the reading and replacing of image
 * references by handle. bmp() turns a header struct and hex text into a file; image_fixtures()
 * pairs such files with their expected red, green and blue planes, and several tests walk that
 * list. The edge cases copy a fixture and then overwrite or cut bytes, so their offsets and sizes
 * hold only while the fixtures keep their layout. Expected failures are whole error values, either
 * a numeric code or a refusal with a function name and a reason.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conv/imgload.hpp"
#include "support/bytes.hpp"
#include "support/decoded_image.hpp"

namespace conv = quorbel::conv;
namespace imgload = quorbel::conv::imgload;
namespace qf = quorbel_format;
using quorbel::test::bytes_of;
using quorbel::test::cut;
using quorbel::test::hex;
using quorbel::test::to_hex;

namespace {

using Bytes = std::vector<std::uint8_t>;
using qf::put_u16le;
using qf::put_u32le;

// The fixtures fill this struct by position, so the field order matters: {62, 10, 2, 1, 0, 2}
// means pixel data at byte 62, 10 x 2 pixels, 1 bit, uncompressed, two table entries.
struct BmpHeader {
    std::uint32_t off_bits;
    std::uint32_t width;
    std::uint32_t height;
    std::uint16_t bits;
    // 1 is RLE8 and 2 is RLE4. At 1, 4 and 8 bits a value that does not belong to the depth is
    // read as plain rows, while at 24 bits a 1 is an error.
    std::uint32_t compression;
    std::uint32_t clr_used;
};

// The 54 bytes of the two headers, then `rest` (colour table and pixel data) in hex.
Bytes bmp(const BmpHeader& h, std::string_view rest) {
    // The signature takes bytes 0 and 1. Calls to patched() rely on the positions that follow from
    // it: bfOffBits at 10, biWidth at 18, biHeight at 22 and biCompression at 30.
    Bytes out = bytes_of("BM");
    put_u32le(out, 0);              // bfSize (not read)
    put_u32le(out, 0);              // reserved
    put_u32le(out, h.off_bits);     // bfOffBits
    put_u32le(out, 40);             // biSize (not read: the table starts at 54)
    put_u32le(out, h.width);        // biWidth
    put_u32le(out, h.height);       // biHeight
    put_u16le(out, 1);              // biPlanes
    put_u16le(out, h.bits);         // biBitCount
    put_u32le(out, h.compression);  // biCompression
    put_u32le(out, 0);              // biSizeImage
    put_u32le(out, 2835);           // biXPelsPerMeter
    put_u32le(out, 2835);           // biYPelsPerMeter
    put_u32le(out, h.clr_used);     // biClrUsed
    put_u32le(out, 0);              // biClrImportant
    // Nothing is padded here, so callers write the filler bytes that bring an uncompressed row to
    // a multiple of 4.
    const Bytes tail = hex(rest);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// Colour tables: entry k is blue k1, green k2, red k3 (so red k3 shows the entry).
constexpr std::string_view TABLE_2 = "01 02 03 00 11 12 13 00";
// Three entries take 12 bytes, so pixel data behind this table start at 54 + 12 = 66; behind
// TABLE_2 they start at 62 and behind GREY_TABLE_4 at 70.
constexpr std::string_view TABLE_3 = "01 02 03 00 11 12 13 00 21 22 23 00";
constexpr std::string_view GREY_TABLE_4 = "01 02 03 00 11 12 13 00 21 22 23 00 31 32 33 00";

std::string with(std::string_view table, std::string_view data) { return std::string(table) + " " + std::string(data); }

// The planes run from the top although the file starts with the bottom row, so the first pixel
// data of a file appear at the end of these strings.
struct ImageFixture {
    const char* name;  // also the seed's file name under tests/data/fuzz/image_decode/
    Bytes file;
    const char* red;   // the expected planes, rows from the top
    const char* green;
    const char* blue;
};

// Every fixture decodes byte for byte; they are also the seeds of the fuzz target.
std::vector<ImageFixture> image_fixtures() {
    // An index past the colour table gives 00 in the three planes: the bottom row 2 3 1 of bmp4
    // has red 23 00 13. At 1 bit the high bit comes first, so 7F 80 is one 0, eight 1s and a 0.
    return {
        // 10 x 2 at 1 bit, rows of 4 bytes, bottom first: 0111111110, then 1010000011.
        {"bmp1.bmp", bmp({62, 10, 2, 1, 0, 2}, with(TABLE_2, "7F 80 00 00 A0 C0 00 00")),
         "13 03 13 03 03 03 03 03 13 13 03 13 13 13 13 13 13 13 13 03",
         "12 02 12 02 02 02 02 02 12 12 02 12 12 12 12 12 12 12 12 02",
         "11 01 11 01 01 01 01 01 11 11 01 11 11 11 11 11 11 11 11 01"},
        // 3 x 2 at 4 bits, three entries: bottom row 2 3 1 (3 is past the table), top 0 1 2.
        {"bmp4.bmp", bmp({66, 3, 2, 4, 0, 3}, with(TABLE_3, "23 10 00 00 01 20 00 00")),
         "03 13 23 23 00 13", "02 12 22 22 00 12", "01 11 21 21 00 11"},
        // 3 x 2 at 8 bits, four entries: bottom row 2 3 4 (4 is past the table), top 0 1 2.
        {"bmp8.bmp", bmp({70, 3, 2, 8, 0, 4}, with(GREY_TABLE_4, "02 03 04 00 00 01 02 00")),
         "03 13 23 23 33 00", "02 12 22 22 32 00", "01 11 21 21 31 00"},
        // 2 x 2 at 24 bits: blue, green, red per pixel, rows of 8 bytes, bottom first.
        {"bmp24.bmp", bmp({54, 2, 2, 24, 0, 0}, "A1 A2 A3 B1 B2 B3 00 00 C1 C2 C3 D1 D2 D3 00 00"),
         "C3 D3 A3 B3", "C2 D2 A2 B2", "C1 D1 A1 B1"},
        // 4 x 2 RLE4: run 3 of 1,2 on the bottom row; end of line; 5 literal pixels 2 0 1 3 2
        // (3 past the table, the fifth spilling onto the row below) and a pad byte; end.
        {"rle4.bmp", bmp({66, 4, 2, 4, 2, 3}, with(TABLE_3, "03 12 00 00 00 05 20 13 20 00 00 01")),
         "23 03 13 00 23 23 13 00", "22 02 12 00 22 22 12 00", "21 01 11 00 21 21 11 00"},
        // 4 x 3 RLE8: run 3 of 1 on the bottom row; end of line; literal 2 0 5 (5 past the
        // table) and a pad byte; run 2 of 3 from x = 3 (the second pixel lands on the row
        // below); end of line; delta 2, 0; run 1 of 1; end of bitmap; a run never read.
        {"rle8.bmp",
         bmp({70, 4, 3, 8, 1, 4}, with(GREY_TABLE_4, "03 01 00 00 00 03 02 00 05 00 02 03 00 00 00 02 02 00 01 01 00 01 01 02")),
         "00 00 13 00 23 03 00 33 33 13 13 00", "00 00 12 00 22 02 00 32 32 12 12 00",
         "00 00 11 00 21 01 00 31 31 11 11 00"},
    };
}

// Writes the value low byte first over four bytes of its own copy, so the shared fixture stays as
// it was. The index is not checked: at + 3 must lie inside the file. 16001 = 0x3E81 becomes 81 3E
// 00 00.
Bytes patched(Bytes bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    return bytes;
}

// The list is built once and lives until the program ends, so tests may hold the returned
// reference. An unknown name throws instead of returning a wrong file.
const ImageFixture& image_fixture(std::string_view name) {
    static const std::vector<ImageFixture> all = image_fixtures();
    for (const auto& f : all) {
        if (f.name == name) return f;
    }
    throw std::invalid_argument("no fixture");
}

qf::ConversionError result_code(std::uint32_t c) { return qf::DllCode{c}; }

}  // namespace

TEST(DecodeBmp, Fixtures) {
    for (const auto& f : image_fixtures()) {
        SCOPED_TRACE(f.name);
        const auto image = imgload::decode(f.file);
        // Stops before *image would read a result without an image. An ASSERT leaves the whole
        // test, so later fixtures are not tried in that run.
        ASSERT_TRUE(image.has_value()) << qf::to_text(image.error());
        quorbel::test::expect_image(*image, {std::nullopt, f.red, f.green, f.blue});
    }
}

TEST(DecodeBmp, SeedsAreTheFixtures) {
    for (const auto& f : image_fixtures()) {
        SCOPED_TRACE(f.name);
        quorbel::test::expect_image_seed(f.name, f.file);
    }
}

TEST(DecodeBmp, EdgeCases) {
    const Bytes& bmp8 = image_fixture("bmp8.bmp").file;
    const Bytes& bmp24 = image_fixture("bmp24.bmp").file;
    Bytes table_256;  // entry k: blue k, green 0, red 255 - k
    // Red falls as the index rises, so the pixel C8 (200) must come out as 255 - 200 = 55 = 0x37.
    for (unsigned k = 0; k < 256; ++k) {
        for (unsigned b : {k, 0u, 255 - k, 0u}) table_256.push_back(static_cast<std::uint8_t>(b));
    }
    const auto full_table = bmp({54 + 1024, 1, 1, 8, 0, 300}, to_hex(table_256) + " C8 00 00 00");

    struct Case {
        const char* name;
        Bytes file;
        // When set, decoding must fail with exactly this value and the fields below are not looked
        // at; nullopt means the size and the red plane are compared.
        std::optional<qf::ConversionError> error;
        const char* red = "";  // rows from the top
        // A side of 0 is not an error: the image keeps its size and its planes are empty, which
        // matches an empty red string.
        std::uint32_t width = 0, height = 0;
    };
    // Expected when the file is exactly one byte longer than bfOffBits at 8 bits, plain or RLE8.
    // bmp8 has 54 + 16 + 8 = 78 bytes, so an offset of 77 is refused, even with height 0, while 78
    // and beyond give black. At 24 bits the same distance gives black too.
    const qf::ConversionError window_refusal = qf::PortRefusal{
        "FUN_100956f0",
        "a BMP whose bfOffBits is one byte below its size: the pixel window is -1 bytes long and its reads pass the "
        "end of the file unchecked"};
    // Short pixel data count differently by depth. Cut to 72 bytes, bmp8 still shows the two
    // pixels left in its bottom row, 23 33; cut five bytes into its top row, bmp24 leaves that row
    // black although the first pixel is complete. In the RLE8 run of 10 on a 6 x 3 image, the end
    // of line and the delta 2, 0 lead to x = 2 of the middle row, so four pixels land there and
    // six on the bottom row.
    const Case cases[] = {
        {"shorter than the headers", cut(bmp8, 53), result_code(0x84020004)},
        {"depth 16", bmp({54, 1, 1, 16, 0, 0}, ""), result_code(0x84020004)},
        {"depth 32", bmp({54, 1, 1, 32, 0, 0}, "00 00 00 00"), result_code(0x84020004)},
        {"depth 24, height 0: blank", bmp({54, 5, 0, 24, 0, 0}, ""), std::nullopt, "", 5, 0},
        {"depth 24 compressed", bmp({54, 1, 1, 24, 1, 0}, "01 02 03 00"), result_code(0x80000000)},
        {"depth 8, width 0: blank", patched(bmp8, 18, 0), std::nullopt, "", 0, 2},
        {"biClrUsed 300 means 256 entries", full_table, std::nullopt, "37", 1, 1},
        {"256 entries cut by one byte", cut(full_table, 54 + 1023), result_code(0x84020004)},
        {"biClrUsed 2, value 2 stays black", bmp({62, 2, 1, 8, 0, 2}, with(TABLE_2, "01 02 00 00")), std::nullopt,
         "13 00", 2, 1},
        {"4 bits, 63 table bytes", cut(bmp({118, 1, 1, 4, 0, 0}, std::string(64 * 3, '0')), 54 + 63),
         result_code(0x84020004)},
        {"4 bits, 64 table bytes", bmp({118, 1, 1, 4, 0, 0}, std::string(64 * 3, '0')), std::nullopt, "00", 1, 1},
        {"1 bit with compression 1 is uncompressed", patched(image_fixture("bmp1.bmp").file, 30, 1), std::nullopt,
         image_fixture("bmp1.bmp").red, 10, 2},
        {"4 bits with compression 1 is uncompressed", patched(image_fixture("bmp4.bmp").file, 30, 1), std::nullopt,
         image_fixture("bmp4.bmp").red, 3, 2},
        {"8 bits with compression 2 is uncompressed", patched(bmp8, 30, 2), std::nullopt, image_fixture("bmp8.bmp").red,
         3, 2},
        {"height -2", patched(bmp8, 22, 0xFFFFFFFEu), result_code(0x84010001)},
        {"width 16001", patched(bmp8, 18, 16001), result_code(0x84010001)},
        {"8193 x 8192: more than 64 Mi pixels", patched(patched(bmp8, 18, 8193), 22, 8192), result_code(0x84010001)},
        {"bfOffBits one below the size, 8 bits", patched(bmp8, 10, 77), window_refusal},
        {"bfOffBits one below the size, 8 bits, height 0", patched(patched(bmp8, 10, 77), 22, 0), window_refusal},
        {"bfOffBits one below the size, RLE8", patched(image_fixture("rle8.bmp").file, 10, 93), window_refusal},
        {"bfOffBits one below the size, 24 bits: black", patched(bmp24, 10, 69), std::nullopt, "00 00 00 00", 2, 2},
        {"bfOffBits at the size: no pixel data", patched(bmp8, 10, 78), std::nullopt, "00 00 00 00 00 00", 3, 2},
        {"bfOffBits past the size", patched(bmp8, 10, 0xFFFFFFF0u), std::nullopt, "00 00 00 00 00 00", 3, 2},
        {"8 bits, the file ends in the bottom row", cut(bmp8, 72), std::nullopt, "00 00 00 23 33 00", 3, 2},
        {"8 bits, one byte of pixel data is the window of -1", cut(bmp8, 71), window_refusal},
        {"24 bits, the file ends in the top row", cut(bmp24, 54 + 8 + 5), std::nullopt, "00 00 A3 B3", 2, 2},
        {"RLE8 run of 10 from width - 4 spills into the row below",
         bmp({70, 6, 3, 8, 1, 4}, with(GREY_TABLE_4, "00 00 00 02 02 00 0A 01 00 01")), std::nullopt,
         "00 00 00 00 00 00 00 00 13 13 13 13 13 13 13 13 13 13", 6, 3},
        {"RLE8 without end of bitmap", cut(image_fixture("rle8.bmp").file, 70 + 12), std::nullopt,
         "00 00 00 00 23 03 00 33 33 13 13 00", 4, 3},
        {"RLE8 delta above the top row drops what follows",
         bmp({70, 2, 2, 8, 1, 4}, with(GREY_TABLE_4, "00 02 00 03 01 01 00 01")), std::nullopt, "00 00 00 00", 2, 2},
        {"RLE8 without pixel data", bmp({70, 2, 1, 8, 1, 4}, GREY_TABLE_4), std::nullopt, "00 00", 2, 1},
        {"RLE8 of one byte is the window of -1", bmp({70, 2, 1, 8, 1, 4}, with(GREY_TABLE_4, "01")), window_refusal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = imgload::decode(c.file);
        if (c.error) {
            ASSERT_FALSE(image.has_value());
            EXPECT_EQ(image.error(), *c.error);
            continue;
        }
        ASSERT_TRUE(image.has_value()) << qf::to_text(image.error());
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
        ASSERT_EQ(image->planes.size(), 3u);
        EXPECT_EQ(to_hex(image->planes[0]), c.red);
    }
}

// The fixtures cover 1, 4, 8 and 24 bits and both run-length forms, so their prefixes end in
// headers, colour tables, plain rows and coded runs.
TEST(DecodeBmp, EveryPrefixAnswers) {
    for (const auto& f : image_fixtures()) {
        SCOPED_TRACE(f.name);
        quorbel::test::expect_every_prefix_answers(f.file);
    }
}

TEST(Decode, ByKind) {
    struct Case {
        const char* name;
        Bytes file;
        qf::ConversionError error;
    };
    const Case cases[] = {
        {"unknown", bytes_of("hello, world"), result_code(0x84020004)},
        {"empty", {}, result_code(0x84020004)},
        {"ISX", hex("49 53 58 00 10 00 00 00"), result_code(0x80000000)},
        {"Palm bitmap", hex("00 0A 00 04 00 0A 00 00 08 02 00 00 00 00 00 00"),
         qf::PortRefusal{"FUN_1008b5f0", "a Palm bitmap (handler 5): its loader is not ported"}},
        {"IS\\", hex("49 53 5C 00 10 00 00 00"),
         qf::PortRefusal{"FUN_1008a370", "an IS\\ image (handler 7): its loader is not ported"}},
        {"GIF header alone", bytes_of("GIF89a"), result_code(0x84020004)},
        {"JPEG cut after its APP0 length", hex("FF D8 FF E0 00 10"), result_code(0x84020004)},
        {"PNG signature alone", hex("89 50 4E 47 0D 0A 1A 0A"), result_code(0x84020004)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = imgload::decode(c.file);
        ASSERT_FALSE(image.has_value());
        EXPECT_EQ(image.error(), c.error);
    }
}

// Handles go up in steps of 36: 0 is the first entry and 36 the second.
TEST(ImageReferences, ByHandle) {
    namespace builder = quorbel::css::builder;
    const auto reference = [](std::string_view address, std::uint32_t position) {
        return builder::ImageReference{bytes_of(address), builder::IMAGE_NO_USEMAP, 0, 0, builder::NONE, builder::NONE,
                                       position, 0, {0, 0, 0}};
    };
    std::vector<builder::ImageReference> list = {reference("a.bmp", 1), reference("b.bmp", 2)};
    const auto before = list;

    const auto second = imgload::get_reference(list, 36);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, list[1]);

    // 37 is no multiple of 36, 72 is the first multiple past a list of two, and the others lie far
    // beyond it. A refused write must leave the list equal to the copy taken above.
    for (std::uint32_t handle : {37u, 72u, 36000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(imgload::get_reference(list, handle).error(), result_code(0xFFFFFFFF));
        EXPECT_EQ(imgload::set_reference(list, handle, reference("c.bmp", 3)).error(), result_code(0xFFFFFFFF));
        EXPECT_EQ(list, before);
    }

    // Address length and other fields differ from the old entry, so the comparison shows that the
    // whole entry is replaced and its neighbour is not.
    auto changed = reference("a longer address.bmp", 9);
    changed.image_record = 16;
    changed.state = 3;
    ASSERT_TRUE(imgload::set_reference(list, 0, changed).has_value());
    EXPECT_EQ(list[0], changed);
    EXPECT_EQ(list[1], before[1]);
    EXPECT_EQ(imgload::get_reference(list, 0).value(), changed);
}
