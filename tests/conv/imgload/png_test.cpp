/*
 * Feeds small PNG files built in memory to the decoder and compares the resulting planes, key
 * colour or error with what is expected. Whole pictures come from png_file, while png() strings
 * single chunks together in any order, so that damaged and misordered files can be made too. The
 * errors tell the stages apart: 0x84020004 comes from the walk over the chunks, 0x84010001 from
 * the size limits, and PLATFORM_FAILURE from the PNG library rejecting what the walk let through.
 * The last tests leave the file format aside and call the row helpers directly.
 */
#include "conv/imgload/png.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conv/imgload.hpp"
#include "support/bytes.hpp"
#include "support/decoded_image.hpp"
#include "support/image_files.hpp"

namespace conv = quorbel::conv;
namespace imgload = quorbel::conv::imgload;
namespace qf = quorbel_format;
using quorbel::test::cut;
using quorbel::test::DecodedImage;
using quorbel::test::hex;
using quorbel::test::join;
using quorbel::test::png_chunk;
using quorbel::test::png_file;
using quorbel::test::PngSpec;
using quorbel::test::to_hex;
using quorbel::test::zlib_stream;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The constants of this file are built at start-up in the order they are written. RGB_PIXEL calls
// png(), which reads SIGNATURE, and also uses IEND, so both must stay above it.
const Bytes SIGNATURE = hex("89 50 4E 47 0D 0A 1A 0A");

// A hand-built file: the signature, then the chunks.
Bytes png(std::initializer_list<Bytes> chunks) {
    Bytes out = SIGNATURE;
    for (const auto& c : chunks) out.insert(out.end(), c.begin(), c.end());
    return out;
}

Bytes ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colour_type,
           std::uint8_t interlace = 0, std::uint8_t compression = 0, std::uint8_t filter = 0) {
    Bytes data;
    qf::put_u32be(data, width);
    qf::put_u32be(data, height);
    // The bytes go out in the order the PNG header demands, with interlace last, although the
    // parameters put interlace before compression and filter. Together with the two sizes they
    // make the 13 bytes of an IHDR.
    for (std::uint8_t b : {depth, colour_type, compression, filter, interlace}) data.push_back(b);
    return png_chunk("IHDR", data);
}

// The image data of `rows` (each with its filter byte) in one IDAT.
Bytes idat(std::string_view rows) { return png_chunk("IDAT", zlib_stream(hex(rows))); }
const Bytes IEND = png_chunk("IEND", {});

// A 1 x 1 RGB image of 11 22 33.
const Bytes RGB_PIXEL = png({ihdr(1, 1, 8, 2), idat("00 11 22 33"), IEND});
// The offset just behind IHDR: 8 signature bytes, then 4 of length, 4 of type, 13 of data and 4 of
// CRC. AFTER_IHDR - 1 is therefore the last CRC byte.
constexpr std::size_t AFTER_IHDR = 8 + 25;

// `file` with `inserted` at `at`.
Bytes spliced(Bytes file, std::size_t at, const Bytes& inserted) {
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(), inserted.end());
    return file;
}

struct Fixture {
    const char* name;  // also the seed's file name under tests/data/fuzz/image_decode/
    Bytes file;
    std::uint32_t width, height;
    DecodedImage image;
};

// The pixel (x, y) of the interlaced picture: every pixel different.
Bytes picture_rows(std::uint32_t side) {
    Bytes rows;
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            // The cast wraps for large sides: at x = 16 and y = 0 the first value is 256 and
            // becomes 0, as at x = 0, but the second is 16 instead of 0 and still tells the two
            // pixels apart.
            for (std::uint32_t v : {16 * x + y, 16 * y + x, x * y}) rows.push_back(static_cast<std::uint8_t>(v));
        }
    }
    return rows;
}

// Written by the PNG library.
std::vector<Fixture> fixtures() {
    // Samples of 16 bits keep their high byte, so 12 34 becomes 12, and the key colour from tRNS
    // is cut the same way. For 8-bit grey the key is the low byte: 0x0034 gives 34. Alpha is
    // dropped without touching the colour, even where it is 0.
    return {
        {"png_rgba8.png", png_file({2, 2, 8, 6, false, {}, hex("01 02 03 00  04 05 06 80  07 08 09 FF  0A 0B 0C 01")}),
         2, 2, {std::nullopt, "01 04 07 0A", "02 05 08 0B", "03 06 09 0C"}},
        {"png_grey16_trns.png", png_file({2, 1, 16, 0, false, {0x1234}, hex("12 34  AB CD")}), 2, 1,
         {std::nullopt, "12 AB", "12 AB", "12 AB", "12 12 12"}},
        {"png_grey8_trns.png", png_file({2, 1, 8, 0, false, {0x0034}, hex("34 56")}), 2, 1,
         {std::nullopt, "34 56", "34 56", "34 56", "34 34 34"}},
        {"png_grey_alpha8.png", png_file({2, 1, 8, 4, false, {}, hex("10 FF  20 00")}), 2, 1,
         {std::nullopt, "10 20", "10 20", "10 20"}},
        {"png_rgb16_trns.png",
         png_file({2, 1, 16, 2, false, {0x1234, 0x5678, 0x9ABC}, hex("12 34 56 78 9A BC  DE F0 01 02 03 04")}), 2, 1,
         {std::nullopt, "12 DE", "56 01", "9A 03", "12 56 9A"}},
        {"png_rgb8_interlaced.png", png_file({3, 3, 8, 2, true, {}, picture_rows(3)}), 3, 3,
         {std::nullopt, "00 10 20 01 11 21 02 12 22", "00 01 02 10 11 12 20 21 22", "00 00 00 00 01 02 00 02 04"}},
    };
}

qf::ConversionError code(std::uint32_t c) { return qf::DllCode{c}; }
qf::ConversionError refusal(const char* function, const char* reason) { return qf::PortRefusal{function, reason}; }

// Expected where the chunk walk finds nothing wrong but the library fails, for example on a bad
// CRC or damaged compressed data. The walk's own findings carry a numeric code instead.
const qf::ConversionError PLATFORM_FAILURE =
    refusal("FUN_1008bbe0", "the converter accepts the file and the PNG decoder refuses it");
const qf::ConversionError PALETTE =
    refusal("FUN_1008e0a0", "palette: the DLL unfilters index by index on a ring of width + 1");

}  // namespace

TEST(DecodePng, Fixtures) {
    for (const auto& f : fixtures()) {
        SCOPED_TRACE(f.name);
        const auto image = imgload::decode(f.file);
        // A failed decode has no image to look into, so the test must stop here; this ends the
        // whole test and skips the fixtures that follow.
        ASSERT_TRUE(image.has_value()) << qf::to_text(image.error());
        EXPECT_EQ(image->width, f.width);
        EXPECT_EQ(image->height, f.height);
        quorbel::test::expect_image(*image, f.image);
        quorbel::test::expect_image_seed(f.name, f.file);
        quorbel::test::expect_every_prefix_answers(f.file);
    }
}

// Every pass of the interlacing, with sides that leave some passes short or empty.
TEST(DecodePng, InterlacedEqualsItsPlainTwin) {
    // The seven passes work on blocks of 8 x 8 pixels. Side 1 fills the first pass alone, side 5
    // is the smallest that gives each pass a pixel, and 9 and 17 end in a block that is one pixel
    // wide.
    for (std::uint32_t side : {1u, 5u, 9u, 17u}) {
        SCOPED_TRACE(side);
        const Bytes rows = picture_rows(side);
        const auto interlaced = imgload::decode(png_file({side, side, 8, 2, true, {}, rows}));
        const auto plain = imgload::decode(png_file({side, side, 8, 2, false, {}, rows}));
        ASSERT_TRUE(interlaced.has_value() && plain.has_value());
        EXPECT_EQ(interlaced->planes, plain->planes);
        // Equality of the two images would also hold if both were wrong in the same way, so the
        // first plane is checked against the source as well. The source has three bytes per pixel,
        // hence 3 * i.
        for (std::uint32_t i = 0; i < side * side; ++i) ASSERT_EQ(interlaced->planes[0][i], rows[3 * i]) << i;
    }
}

TEST(DecodePng, Cases) {
    // An RGBA pixel 01 02 03 04.
    const Bytes rgba = png_file({1, 1, 8, 6, false, {}, hex("01 02 03 04")});
    // Kept for the case of a 12-byte IHDR: skipping 8 bytes drops length and type, and leaving off
    // 5 drops the CRC and the last data byte.
    const Bytes ihdr_rgb = ihdr(1, 1, 8, 2);
    const Bytes zlib = zlib_stream(hex("00 11 22 33"));
    // The stream without its first byte. Put behind an IDAT that holds just that byte, it splits
    // the two-byte zlib header across chunks, which must decode; with IEND in its place the header
    // stays incomplete and the file is refused.
    const Bytes idat_rest = png_chunk("IDAT", Bytes(zlib.begin() + 1, zlib.end()));
    const Bytes plte_2 = png_chunk("PLTE", hex("11 22 33  44 55 66"));
    // One entry more than plte_2. When tRNS follows plte_2, the alpha table is filled for two
    // entries; a later plte_3 brings a third without alpha and is refused for that, while a second
    // plte_2 gets no further than the usual palette refusal.
    const Bytes plte_3 = png_chunk("PLTE", hex("11 22 33  44 55 66  77 88 99"));
    const auto other_chunks = [](std::size_t n) {
        Bytes out;
        const Bytes one = png_chunk("quXx", {});  // ancillary, private: passed over
        // An empty chunk takes 12 bytes. The cases use 31999 of them, which still decode, and
        // 32000, which are refused.
        for (std::size_t i = 0; i < n; ++i) out.insert(out.end(), one.begin(), one.end());
        return out;
    };

    struct Case {
        const char* name;
        // Cut files end at a counted place. AFTER_IHDR + 8 + 5 keeps a chunk's length and type and
        // five of its six data bytes; AFTER_IHDR + 18 + 8 + 1 first passes a PLTE of two entries,
        // 8 + 6 + 4 bytes, and then keeps one of the two tRNS bytes.
        Bytes file;
        DecodedImage expect;
    };
    // The order of the checks shows in cases with two faults. A palette image 16001 wide reports
    // its size and not its palette, and its IDAT holds nothing but a zlib header, so the size is
    // judged before any pixel is unpacked. 8193 x 8192 is 67117056 pixels, 8192 above the 64 Mi
    // allowed, though neither side is too long. Damage behind the last IDAT does no harm: the
    // final case cuts into IEND and adds stray bytes.
    const Case cases[] = {
        {"a plain pixel", RGB_PIXEL, {std::nullopt, "11"}},

        // The header.
        {"the first chunk is not IHDR", png({png_chunk("IHDX", cut(ihdr(1, 1, 8, 2), 13)), idat("00 11 22 33"), IEND}),
         {code(0x84020004)}},
        {"IHDR of length 12", png({png_chunk("IHDR", Bytes(ihdr_rgb.begin() + 8, ihdr_rgb.end() - 5)), idat("00 11 22 33"), IEND}),
         {code(0x84020004)}},
        {"IHDR without its CRC", cut(RGB_PIXEL, AFTER_IHDR - 1), {code(0x84020004)}},
        {"RGB at depth 4", png({ihdr(1, 1, 4, 2), idat("00 11 22 33"), IEND}), {code(0x84020004)}},
        {"palette at depth 16", png({ihdr(1, 1, 16, 3), plte_2, idat("00 00 00"), IEND}), {code(0x84020004)}},
        {"grey at depth 3", png({ihdr(1, 1, 3, 0), idat("00 00"), IEND}), {code(0x84020004)}},
        {"colour type 1", png({ihdr(1, 1, 8, 1), idat("00 00"), IEND}), {code(0x84020004)}},
        {"compression method 1", png({ihdr(1, 1, 8, 2, 0, 1), idat("00 11 22 33"), IEND}), {code(0x84020004)}},
        {"filter method 1", png({ihdr(1, 1, 8, 2, 0, 0, 1), idat("00 11 22 33"), IEND}), {code(0x84020004)}},
        {"interlace method 2", png({ihdr(1, 1, 8, 2, 2), idat("00 11 22 33"), IEND}), {code(0x84020004)}},
        // A bad CRC is not our walk's business; the platform decoder refuses it.
        {"a bad IHDR CRC", [&] { Bytes f = RGB_PIXEL; f[AFTER_IHDR - 1] ^= 1; return f; }(), {PLATFORM_FAILURE}},

        // The chunks before the image data.
        {"the file ends before IDAT", png({ihdr(1, 1, 8, 2)}), {code(0x84020004)}},
        {"a chunk header cut short", cut(RGB_PIXEL, AFTER_IHDR + 7), {code(0x84020004)}},
        {"bKGD of an RGB image cut short", cut(png({ihdr(1, 1, 8, 2), png_chunk("bKGD", hex("00 01 00 02 00 03"))}),
                                              AFTER_IHDR + 8 + 5),
         {code(0x84020004)}},
        {"bKGD of a palette image without its byte", cut(png({ihdr(1, 1, 8, 3), png_chunk("bKGD", hex("00"))}),
                                                        AFTER_IHDR + 8),
         {code(0x84020004)}},
        {"bKGD and an unknown chunk are passed",
         png({ihdr(1, 1, 8, 2), png_chunk("bKGD", hex("00 01 00 02 00 03")), png_chunk("quXx", hex("01 02")),
              idat("00 11 22 33"), IEND}),
         {std::nullopt, "11"}},
        {"PLTE cut short", cut(png({ihdr(1, 1, 8, 2), plte_3}), AFTER_IHDR + 8 + 8), {code(0x84020004)}},
        {"a suggested palette of an RGB image is read and not used",
         png({ihdr(1, 1, 8, 2), plte_3, idat("00 11 22 33"), IEND}), {std::nullopt, "11"}},
        {"a palette image", png({ihdr(1, 1, 8, 3), plte_2, idat("00 01"), IEND}), {PALETTE}},
        {"a palette image with tRNS", png({ihdr(1, 1, 8, 3), plte_2, png_chunk("tRNS", hex("00")), idat("00 01"), IEND}),
         {PALETTE}},
        {"tRNS before PLTE in a palette image",
         png({ihdr(1, 1, 8, 3), png_chunk("tRNS", hex("00")), plte_2, idat("00 01"), IEND}),
         {refusal("FUN_1008bbe0",
                  "a tRNS before PLTE in a palette image: the converter's alpha table is left uninitialised")}},
        {"PLTE after tRNS with more entries",
         png({ihdr(1, 1, 8, 3), plte_2, png_chunk("tRNS", hex("00")), plte_3, idat("00 01"), IEND}),
         {refusal("FUN_1008bbe0",
                  "a PLTE after tRNS with more entries than the alpha table was filled for: the rest of the "
                  "converter's alpha table is left uninitialised")}},
        {"PLTE after tRNS with as many entries",
         png({ihdr(1, 1, 8, 3), plte_2, png_chunk("tRNS", hex("00")), plte_2, idat("00 01"), IEND}), {PALETTE}},
        {"tRNS of a palette image cut short",
         cut(png({ihdr(1, 1, 8, 3), plte_2, png_chunk("tRNS", hex("00 00"))}), AFTER_IHDR + 18 + 8 + 1),
         {code(0x84020004)}},
        {"tRNS in an RGBA image: no key", spliced(rgba, AFTER_IHDR, png_chunk("tRNS", hex("00 01 00 02 00 03"))),
         {std::nullopt, "01"}},
        {"tRNS of an RGB image cut short",
         cut(png({ihdr(1, 1, 8, 2), png_chunk("tRNS", hex("00 11 00 22 00 33"))}), AFTER_IHDR + 8 + 5),
         {code(0x84020004)}},
        // The flag counts: a grey tRNS too short for its value keys the value it leaves, 0.
        {"tRNS of one byte in a grey image", png({ihdr(1, 1, 8, 0), png_chunk("tRNS", hex("34")), idat("00 80"), IEND}),
         {std::nullopt, "80", "", "", "00 00 00"}},
        {"31999 chunks before IDAT", png({ihdr(1, 1, 8, 2), other_chunks(31999), idat("00 11 22 33"), IEND}),
         {std::nullopt, "11"}},
        {"32000 chunks before IDAT", png({ihdr(1, 1, 8, 2), other_chunks(32000), idat("00 11 22 33"), IEND}),
         {refusal("FUN_1008bbe0", "32000 chunks before IDAT: the DLL reads the last one as image data")}},

        // The zlib header.
        {"a first IDAT of one byte, then IEND", png({ihdr(1, 1, 8, 2), png_chunk("IDAT", {zlib[0]}), IEND}),
         {code(0x84020004)}},
        {"a first IDAT of one byte, then the rest",
         png({ihdr(1, 1, 8, 2), png_chunk("IDAT", {zlib[0]}), idat_rest, IEND}), {std::nullopt, "11"}},
        {"an empty IDAT first", png({ihdr(1, 1, 8, 2), png_chunk("IDAT", {}), idat("00 11 22 33"), IEND}),
         {std::nullopt, "11"}},
        {"compression method 7", png({ihdr(1, 1, 8, 2), png_chunk("IDAT", hex("77 9C 00")), IEND}), {code(0x84020004)}},
        {"a preset dictionary", png({ihdr(1, 1, 8, 2), png_chunk("IDAT", hex("78 BC 00")), IEND}), {code(0x84020004)}},
        {"IDAT data cut short", cut(RGB_PIXEL, AFTER_IHDR + 8 + 1), {code(0x84020004)}},

        // Decoding, in order.
        {"width 16001", png({ihdr(16001, 1, 8, 2), png_chunk("IDAT", hex("78 9C"))}), {code(0x84010001)}},
        {"8193 x 8192: more than 64 Mi pixels", png({ihdr(8193, 8192, 16, 6), png_chunk("IDAT", hex("78 9C"))}),
         {code(0x84010001)}},
        {"width 16001 of a palette image", png({ihdr(16001, 1, 8, 3), plte_2, png_chunk("IDAT", hex("78 9C"))}),
         {code(0x84010001)}},
        {"grey of 4 bits", png({ihdr(2, 1, 4, 0), idat("00 1F"), IEND}),
         {refusal("FUN_1008dc70", "grey in 1, 2 or 4 bits: the DLL filters the expanded samples again")}},
        {"width 0: the platform decoder refuses it", png({ihdr(0, 1, 8, 2), idat("00"), IEND}), {PLATFORM_FAILURE}},
        {"damaged image data", png({ihdr(1, 1, 8, 2), png_chunk("IDAT", hex("78 9C FF FF FF FF")), IEND}),
         {PLATFORM_FAILURE}},
        {"too few rows", png({ihdr(1, 2, 8, 2), idat("00 11 22 33"), IEND}), {PLATFORM_FAILURE}},
        {"the file cut after its last IDAT", cut(RGB_PIXEL, RGB_PIXEL.size() - IEND.size()), {std::nullopt, "11"}},
        {"damage after the image data", join({cut(RGB_PIXEL, RGB_PIXEL.size() - 5), hex("FF FF FF FF FF FF")}),
         {std::nullopt, "11"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quorbel::test::expect_decoded(c.file, c.expect);
    }
}

TEST(DecodePng, ThePlatformDecodersBudget) {
    const Bytes file = png_file({64, 64, 8, 2, true, {}, Bytes(64 * 64 * 3, 0x5A)});
    // The pixels take 64 * 64 * 3 = 12288 bytes, yet 20000 is still too little, so the budget has
    // to cover more than the pixels. Running out gives the same error as a damaged file, with no
    // code of its own.
    for (std::size_t budget : {std::size_t{0}, std::size_t{2000}, std::size_t{20000}}) {
        SCOPED_TRACE(budget);
        const auto image = imgload::decode_png(file, budget);
        ASSERT_FALSE(image.has_value());
        EXPECT_EQ(image.error(), PLATFORM_FAILURE);
    }
    // The same file decodes under the normal budget, which shows that the failures above came from
    // the budget and not from the file.
    EXPECT_TRUE(imgload::decode_png(file, imgload::PNG_MEMORY_BUDGET).has_value());
}

TEST(PngRows, RowSample) {
    const Bytes row = hex("B4 1E");  // 1011 0100 0001 1110
    struct Case {
        std::uint32_t depth;
        std::size_t n;
        std::uint32_t sample;
    };
    // Samples are counted from the high bits down: at 2 bits, B4 splits into 10 11 01 00, so
    // sample 0 is 2 and sample 3 is 0. The last three cases ask for the first sample behind the
    // two bytes and must get 0, not a read past the row.
    const Case cases[] = {
        {1, 0, 1}, {1, 1, 0}, {1, 5, 1}, {1, 15, 0}, {2, 0, 2}, {2, 3, 0}, {2, 7, 2}, {4, 0, 0xB},
        {4, 3, 0xE}, {8, 1, 0x1E}, {16, 0, 0xB41E}, {8, 2, 0}, {16, 1, 0}, {1, 16, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.depth) + " bits, sample " + std::to_string(c.n));
        EXPECT_EQ(imgload::row_sample(row, c.depth, c.n), c.sample);
    }
}

TEST(PngRows, WriteRow) {
    imgload::PngHeader header;
    header.width = 3;
    header.height = 1;
    // Three samples of 2 bits need 6 bits, so a row is a single byte and its two lowest bits are
    // padding.
    header.bit_depth = 2;
    header.colour_type = imgload::PNG_PALETTE;
    header.palette_count = 2;
    header.palette[0] = {1, 2, 3};
    header.palette[1] = {4, 5, 6};
    auto image = conv::PixelImage::make(3, 1, conv::PIXEL_COLOUR).value();
    // Indices 1, 2 (past the palette), 0.
    ASSERT_TRUE(imgload::write_row(header, hex("60"), 0, 1, image).has_value());
    // 0x60 is 01 10 00 and padding. Index 1 gives 04 and index 0 gives 01, while index 2, with
    // just two palette entries, gives 00 instead of failing.
    EXPECT_EQ(to_hex(image.planes[0]), "04 00 01");
    EXPECT_EQ(to_hex(image.planes[2]), "06 00 03");

    header.colour_type = imgload::PNG_GREY;
    // 0x6C is 01 10 11 and padding. Grey is stretched to the full byte range, a factor of 85 for 2
    // bits, so 1, 2 and 3 become 55, AA and FF. The write replaces the palette colours left in the
    // same image.
    ASSERT_TRUE(imgload::write_row(header, hex("6C"), 0, 1, image).has_value());  // 1, 2, 3
    EXPECT_EQ(to_hex(image.planes[0]), "55 AA FF");
    // The same header and row bytes were accepted just above; with 1 instead of 0 as the third
    // argument, on an image one row high, the call must answer with a code.
    EXPECT_EQ(imgload::write_row(header, hex("6C"), 1, 1, image).error(), code(0x84010003));
}
