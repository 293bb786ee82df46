#include "conv/gif_in.hpp"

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
namespace gif_in = quorbel::conv::gif_in;
namespace qf = quorbel_format;
using quorbel::test::bytes_of;
using quorbel::test::cut;
using quorbel::test::DecodedImage;
using quorbel::test::gif_lzw;
using quorbel::test::hex;
using quorbel::test::join;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Four entries: 0 = 10 20 30, 1 = 40 50 60, 2 = 70 80 90, 3 = A0 B0 C0.
const Bytes TABLE_4 = hex("10 20 30  40 50 60  70 80 90  A0 B0 C0");

// "GIF89a", a logical screen (its size is not read) with `packed`, no background, no aspect.
Bytes screen(std::uint8_t packed) {
    Bytes out = bytes_of("GIF89a");
    const Bytes rest = {0x02, 0x00, 0x02, 0x00, packed, 0x00, 0x00};
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// A graphic control extension: packed (bit 0: transparent), delay 0, transparent index.
Bytes control(std::uint8_t packed, std::uint8_t index) { return {0x21, 0xF9, 0x04, packed, 0x00, 0x00, index, 0x00}; }

// An image descriptor at (0, 0) of the given sides and packed field (bit 7 local table,
// bit 6 interlaced, low bits the table size).
Bytes descriptor(std::uint16_t width, std::uint16_t height, std::uint8_t packed) {
    return {0x2C, 0x00, 0x00, 0x00, 0x00,
            static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(width >> 8),
            static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(height >> 8), packed};
}

// A file with the global table of four entries, one image and the trailer.
Bytes simple_gif(std::uint16_t width, std::uint16_t height, const Bytes& pixels, std::uint8_t image_packed = 0,
                 const Bytes& extensions = {}) {
    return join({screen(0x81), TABLE_4, extensions, descriptor(width, height, image_packed), gif_lzw(pixels, 2),
                 {0x3B}});
}

struct Fixture {
    const char* name;  // also the seed's file name under tests/data/fuzz/image_decode/
    Bytes file;
    std::uint32_t width, height;
    DecodedImage image;
};

std::vector<Fixture> fixtures() {
    // Pixel values of a 3 x 5 image by row: row r holds r % 4, (r + 1) % 4, (r + 2) % 4.
    Bytes in_file_order;  // interlaced: rows 0, 4 (pass 2), 2 (pass 3), 1, 3 (pass 4)
    for (unsigned row : {0u, 4u, 2u, 1u, 3u}) {
        for (unsigned x = 0; x < 3; ++x) in_file_order.push_back(static_cast<std::uint8_t>((row + x) % 4));
    }
    return {
        // Typed by hand: a 2 x 2 image 0 1 / 1 0, index 2 transparent. LZW with code size 2
        // (clear 4, end 5): codes 4 0 1 1 of 3 bits, the table then reaches 8 entries, so
        // 0 and 5 take 4 bits: 100 000 001 001 0000 0101, least significant bit first.
        {"gif_2x2.gif",
         hex("47 49 46 38 39 61  02 00 02 00  81 00 00"  // "GIF89a", screen, global table of 4
             "10 20 30  40 50 60  70 80 90  A0 B0 C0"
             "21 F9 04 01 00 00 02 00"         // graphic control: transparent index 2
             "2C 00 00 00 00 02 00 02 00 00"   // the image: 2 x 2, no local table
             "02 03 44 02 05 00"               // code size 2, one sub-block of 3 bytes, the end
             "3B"),
         2, 2, {std::nullopt, "10 40 40 10", "20 50 50 20", "30 60 60 30", "70 80 90"}},
        // Interlaced 3 x 5 with a transparent index 3 (unique: kept as it is).
        {"gif_interlaced.gif", simple_gif(3, 5, in_file_order, 0x40, control(0x01, 3)), 3, 5,
         {std::nullopt, "10 40 70 40 70 A0 70 A0 10 A0 10 40 10 40 70", "20 50 80 50 80 B0 80 B0 20 B0 20 50 20 50 80",
          "30 60 90 60 90 C0 90 C0 30 C0 30 60 30 60 90", "A0 B0 C0"}},
        // Two frames: the second (a local table of two entries, then pixels all 1) and the
        // trailer are never read.
        {"gif_animated.gif",
         join({screen(0x81), TABLE_4, control(0x00, 0), descriptor(2, 1, 0), gif_lzw({3, 2}, 2), control(0x01, 1),
               descriptor(2, 1, 0x80), hex("FF FF FF  EE EE EE"), gif_lzw({1, 1}, 2), {0x3B}}),
         2, 1, {std::nullopt, "A0 70", "B0 80", "C0 90"}},
        // A local table of two entries replaces the global one; value 3 is past it and stays
        // black. The transparent white entry 1 has a twin (entry 0), so it becomes grey 232
        // (entry 0's grey, 255, takes 248..255).
        {"gif_local.gif",
         join({screen(0x81), TABLE_4, control(0x01, 1), descriptor(3, 1, 0x80), hex("FF FF FF  FF FF FF"),
               gif_lzw({0, 1, 3}, 2), {0x3B}}),
         3, 1, {std::nullopt, "FF E8 00", "FF E8 00", "FF E8 00", "E8 E8 E8"}},
    };
}

const Fixture& fixture(std::string_view name) {
    static const std::vector<Fixture> all = fixtures();
    for (const auto& f : all) {
        if (f.name == name) return f;
    }
    throw std::invalid_argument("no fixture");
}

qf::ConversionError code(std::uint32_t c) { return qf::DllCode{c}; }

const qf::ConversionError SHORT_DESCRIPTOR = qf::PortRefusal{
    "FUN_10093130", "a short read of the image descriptor: the converter goes on with uninitialised bytes of its header"};
const qf::ConversionError SHORT_LOCAL_TABLE = qf::PortRefusal{
    "FUN_10093130", "a short read of the local colour table: the converter goes on with an uninitialised palette"};
const qf::ConversionError NO_TABLE = qf::PortRefusal{
    "FUN_10094080",
    "neither a global nor a local colour table: the converter reads an uninitialised palette and grey table"};

}  // namespace

TEST(DecodeGif, Fixtures) {
    for (const auto& f : fixtures()) {
        SCOPED_TRACE(f.name);
        const auto image = conv::imgload::decode(f.file);
        ASSERT_TRUE(image.has_value()) << qf::to_text(image.error());
        EXPECT_EQ(image->width, f.width);
        EXPECT_EQ(image->height, f.height);
        quorbel::test::expect_image(*image, f.image);
        quorbel::test::expect_image_seed(f.name, f.file);
        quorbel::test::expect_every_prefix_answers(f.file);
    }
}

TEST(DecodeGif, Cases) {
    const Bytes hand = fixture("gif_2x2.gif").file;
    const std::size_t hand_image_at = 13 + 12 + 8;       // the 0x2C of the hand-typed file
    const std::size_t hand_data_at = hand_image_at + 10;  // its code size byte
    const Bytes two_by_two = {0, 1, 1, 0};
    // A 2 x 1 image that is `pixels` long, with the global table and `packed` for the image.
    const auto wide = [&](const Bytes& pixels, std::uint8_t packed) { return simple_gif(2, 1, pixels, packed); };

    struct Case {
        const char* name;
        Bytes file;
        std::optional<qf::ConversionError> error;
        const char* red = "";  // rows from the top
        const char* key = "";  // the colour key, or "" for none
    };
    const Case cases[] = {
        // Header and blocks.
        {"12 bytes", cut(hand, 12), code(0x84020004)},
        {"global table cut short", cut(hand, 13 + 11), code(0x84020004)},
        {"the end of the file after the table", cut(hand, 13 + 12), code(0x84020004)},
        {"the trailer first", join({screen(0x81), TABLE_4, {0x3B}}), code(0x84020004)},
        {"a zero byte between blocks", join({screen(0x81), TABLE_4, {0x00}, descriptor(2, 2, 0)}), code(0x84020004)},
        {"an extension with its label alone", join({screen(0x81), TABLE_4, hex("21 F9")}), code(0x84020004)},
        {"a graphic control block of 4 cut short", join({screen(0x81), TABLE_4, hex("21 F9 04 01 00 00")}),
         code(0x84020004)},
        {"an extension without its closing 0", join({screen(0x81), TABLE_4, hex("21 FE 02 68 69")}), code(0x84020004)},
        {"a comment and an application block are passed",
         simple_gif(2, 2, two_by_two, 0, hex("21 FE 02 68 69 00  21 FF 03 41 42 43 01 00 00")), std::nullopt,
         "10 40 40 10"},

        // Transparency.
        {"index 5 of 4 entries: no key", simple_gif(2, 2, two_by_two, 0, control(0x01, 5)), std::nullopt,
         "10 40 40 10"},
        {"a later control block wins", simple_gif(2, 2, two_by_two, 0, join({control(0x01, 1), control(0x01, 3)})),
         std::nullopt, "10 40 40 10", "A0 B0 C0"},
        {"a later block without bit 0 keeps the index",
         simple_gif(2, 2, two_by_two, 0, join({control(0x01, 1), control(0x00, 3)})), std::nullopt, "10 40 40 10",
         "40 50 60"},
        {"a control block of another size is passed", simple_gif(2, 2, two_by_two, 0, hex("21 F9 03 01 00 02 00")),
         std::nullopt, "10 40 40 10"},

        // The image descriptor and the tables, in the order they are checked.
        {"image descriptor cut short", cut(hand, hand_image_at + 9), SHORT_DESCRIPTOR},
        {"local table cut short", join({screen(0x81), TABLE_4, descriptor(2, 2, 0x81), hex("FF FF FF  EE EE EE 00")}),
         SHORT_LOCAL_TABLE},
        {"no table", join({screen(0x01), descriptor(2, 2, 0), gif_lzw(two_by_two, 2)}), NO_TABLE},
        {"no table and width 16001", join({screen(0x01), descriptor(16001, 1, 0)}), NO_TABLE},
        {"width 16001", join({screen(0x81), TABLE_4, descriptor(16001, 1, 0)}), code(0x84010001)},
        {"8193 x 8192: more than 64 Mi pixels", join({screen(0x81), TABLE_4, descriptor(8193, 8192, 0)}),
         code(0x84010001)},
        {"no code size byte", cut(hand, hand_data_at), code(0x80000000)},
        {"code size 0", join({screen(0x81), TABLE_4, descriptor(1, 1, 0), hex("00 00")}), code(0x80000000)},
        {"code size 9", join({screen(0x81), TABLE_4, descriptor(1, 1, 0), hex("09 00")}), code(0x80000000)},
        {"a local table alone", join({screen(0x00), descriptor(2, 1, 0x80), hex("01 02 03 04 05 06"), gif_lzw({1, 0}, 2)}),
         std::nullopt, "04 01"},

        // LZW data that ends early: the pixels so far.
        {"the file ends in the data", cut(hand, hand_data_at + 3), std::nullopt, "10 00 00 00", "70 80 90"},
        {"no end code and no trailer", cut(join({screen(0x81), TABLE_4, descriptor(2, 2, 0), gif_lzw(two_by_two, 2, false)}),
                                           13 + 12 + 10 + 4),
         std::nullopt, "10 40 40 10"},
        {"an empty sub-block first", join({screen(0x81), TABLE_4, descriptor(2, 2, 0), hex("02 00 03 44 02 05 00")}),
         std::nullopt, "00 00 00 00"},
        // Codes of 3 bits: clear, 1, then 7 (past the next free code, 6): 100 001 111.
        {"a code past the next free one", join({screen(0x81), TABLE_4, descriptor(2, 2, 0), hex("02 02 CC 01 00")}),
         std::nullopt, "40 00 00 00"},
        // Clear, then 6 (the next free code with no previous code): 100 011.
        {"the next free code first", join({screen(0x81), TABLE_4, descriptor(2, 2, 0), hex("02 01 34 00")}),
         std::nullopt, "00 00 00 00"},

        // Rows.
        {"pixels past the last row are dropped", simple_gif(1, 2, {1, 2, 3, 3}), std::nullopt, "40 70"},
        {"interlaced, height 1", wide({0, 1}, 0x40), std::nullopt, "10 40"},
        // Decoding ends once width x height pixels are placed, dropped ones included.
        {"interlaced, height 1: pixels past the image end decoding", wide({0, 1, 2, 2, 2, 2, 2, 2, 3, 0, 1}, 0x40),
         std::nullopt, "10 40"},
        // Rows 0, 4 (dropped: start rows are not checked), 2; then the image's 3 pixels are placed.
        {"interlaced, height 3: row 1 stays black", simple_gif(1, 3, {1, 2, 3, 3, 3}, 0x40), std::nullopt,
         "40 00 A0"},
        {"interlaced, height 0: nothing is placed", simple_gif(1, 0, {0, 1, 2, 3, 0, 1}, 0x40), std::nullopt, ""},
        {"width 0", simple_gif(0, 2, {0, 1, 2, 3}), std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quorbel::test::expect_decoded(c.file, {c.error, c.red, "", "", c.key});
    }
}

// A long image through the whole code table: the LZW encoder of the tests and the decoder
// agree on every width change and on the full table.
TEST(DecodeGif, LongImagesRoundTrip) {
    for (unsigned code_size : {2u, 8u}) {
        SCOPED_TRACE(code_size);
        Bytes pixels = quorbel::test::random_bytes(20000, code_size, code_size == 2 ? 4 : 256);
        // Long runs too, so that strings grow long.
        pixels.insert(pixels.end(), 30000, 3);
        Bytes file = join({screen(0x87), Bytes(3 * 256, 0)});
        for (unsigned k = 0; k < 256; ++k) file[13 + 3 * k] = static_cast<std::uint8_t>(k);  // red k
        const Bytes rest = join({descriptor(500, 100, 0), gif_lzw(pixels, code_size)});
        file.insert(file.end(), rest.begin(), rest.end());
        const auto image = conv::imgload::decode(file);
        ASSERT_TRUE(image.has_value()) << qf::to_text(image.error());
        EXPECT_EQ(image->planes[0], pixels);
    }
}

// LZW data that goes on producing pixels (about 8.4 million a fill of the code table) ends
// with the image's last pixel: a 1 x 1 image of 100 fills, interlaced or not, is its first pixel.
TEST(DecodeGif, DataPastTheLastPixelIsNotDecoded) {
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced);
        quorbel::test::expect_decoded(quorbel::test::gif_flood(1, 1, interlaced, 100), {std::nullopt, "10", "", ""});
        // 3 x 2, interlaced: row 0, then row 4 (dropped) take the image's 6 pixels; row 1 stays black.
        quorbel::test::expect_decoded(quorbel::test::gif_flood(3, 2, interlaced, 100),
                                      {std::nullopt, interlaced ? "10 10 10 00 00 00" : "10 10 10 10 10 10", "", ""});
    }
}

TEST(IsolateTransparentColour, Cases) {
    using Entries = std::vector<std::array<std::uint8_t, 3>>;
    struct Case {
        const char* name;
        Entries entries;
        std::uint32_t count;
        std::int32_t transparent;
        std::array<std::uint8_t, 3> expected;  // the transparent entry afterwards
    };
    // Twins of grey 1 and entries of the greys 136, 152, ..., 248: every candidate from 248
    // down to 136 is taken.
    Entries upper = {{5, 0, 0}, {5, 0, 0}};
    for (std::uint8_t g = 136; g >= 136; g = static_cast<std::uint8_t>(g + 16)) upper.push_back({g, g, g});
    Entries all_taken = upper;
    for (std::uint8_t g = 16; g <= 112; g = static_cast<std::uint8_t>(g + 16)) all_taken.push_back({g, g, g});
    const Case cases[] = {
        {"black with a black twin: 248", {{0, 0, 0}, {0, 0, 0}, {9, 9, 9}, {200, 200, 200}}, 4, 1, {248, 248, 248}},
        // The twin's grey, 255, lies in 248..255.
        {"white with a white twin: 232", {{255, 255, 255}, {255, 255, 255}}, 2, 0, {232, 232, 232}},
        {"a unique colour stays, even with the grey of another", {{255, 0, 0}, {77, 77, 77}, {255, 0, 0}, {1, 2, 3}},
         4, 3, {1, 2, 3}},
        {"a twin past the count", {{1, 2, 3}, {9, 9, 9}, {1, 2, 3}}, 2, 0, {1, 2, 3}},
        {"index 5 of 4 entries", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {7, 7, 7}, {7, 7, 7}}, 4, 5, {7, 7, 7}},
        {"136 and above taken: 112 (no 120 or 128)", upper, 16, 0, {112, 112, 112}},
        {"every candidate taken", all_taken, 32, 0, {5, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gif_in::GifPalette palette;
        palette.count = c.count;
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            palette.entries[i] = c.entries[i];
            palette.greys[i] = static_cast<std::uint8_t>((77 * c.entries[i][0] + 150 * c.entries[i][1] + 28 * c.entries[i][2]) / 255);
        }
        palette.transparent = c.transparent;
        gif_in::isolate_transparent_colour(palette);
        const auto t = static_cast<std::size_t>(c.transparent);
        EXPECT_EQ(palette.entries[t], c.expected);
        EXPECT_EQ(palette.greys[t], (77 * c.expected[0] + 150 * c.expected[1] + 28 * c.expected[2]) / 255);
    }
}
