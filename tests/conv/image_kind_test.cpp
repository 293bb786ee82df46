/*
 * Checks that an image's format is recognised from its leading bytes alone. Most formats need just
 * a short signature, while a Palm bitmap has none and is accepted when its header fields agree
 * with each other, so a helper builds such headers field by field. One table runs valid, cut and
 * borderline heads through sniff_image. A second test takes bytes that satisfy two formats and
 * shows which one wins.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "conv/image_kind.hpp"
#include "support/bytes.hpp"

namespace conv = quorbel::conv;
using conv::ImageKind;
using quorbel::test::bytes_of;
using quorbel::test::hex;

namespace {

// A Palm bitmap header: width, height, row bytes, flags (big-endian words), pixel size,
// version, four bytes, the compression type, two zero bytes.
std::vector<std::uint8_t> palm(std::uint16_t w, std::uint16_t h, std::uint16_t row_bytes, std::uint16_t flags,
                               std::uint8_t size, std::uint8_t version = 2, std::uint8_t compression = 0,
                               std::uint8_t last = 0) {
    const auto hi = [](std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); };
    const auto lo = [](std::uint16_t v) { return static_cast<std::uint8_t>(v); };
    // The result is 16 bytes long: pixel size at offset 8, version at 9, compression at 13 and the
    // byte called last at 15, where a case sets it to 1 to have the header refused.
    return {hi(w), lo(w), hi(h), lo(h), hi(row_bytes), lo(row_bytes), hi(flags), lo(flags),
            size, version, 0, 0, 0, compression, 0, last};
}

}  // namespace

TEST(SniffImage, KindsByTheirFirstBytes) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        ImageKind kind;
    };
    const Case cases[] = {
        {"empty", {}, ImageKind::Unknown},
        {"BM alone", bytes_of("BM"), ImageKind::Bmp},
        {"B alone", bytes_of("B"), ImageKind::Unknown},
        {"GIF of any version", bytes_of("GIF00z"), ImageKind::Gif},
        {"JPEG with APP0", hex("FF D8 FF E0"), ImageKind::Jpeg},
        {"JPEG with APP15", hex("FF D8 FF EF"), ImageKind::Jpeg},
        {"JPEG with a comment", hex("FF D8 FF FE"), ImageKind::Jpeg},
        {"JPEG with DQT first", hex("FF D8 FF DB"), ImageKind::Unknown},
        {"JPEG with F0", hex("FF D8 FF F0"), ImageKind::Unknown},
        {"PNG signature", hex("89 50 4E 47 0D 0A 1A 0A"), ImageKind::Png},
        {"PNG signature cut", hex("89 50 4E 47 0D 0A 1A"), ImageKind::Unknown},
        {"Palm 10 wide at 8 bits, row 10", palm(10, 4, 10, 0, 8), ImageKind::PalmBitmap},
        {"Palm 10 wide at 1 bit, row 2", palm(10, 4, 2, 0, 1), ImageKind::PalmBitmap},
        {"Palm 10 wide at 4 bits, row 6", palm(10, 4, 6, 0, 4), ImageKind::PalmBitmap},
        {"Palm 10 wide at 4 bits, row 5", palm(10, 4, 5, 0, 4), ImageKind::Unknown},
        {"Palm 10 wide at 16 bits, row 20", palm(10, 4, 20, 0, 16), ImageKind::PalmBitmap},
        {"Palm 3 wide at 2 bits, row 2", palm(3, 4, 2, 0, 2), ImageKind::PalmBitmap},
        {"Palm pixel size 3", palm(8, 4, 4, 0, 3), ImageKind::Unknown},
        {"Palm compressed flag 0x8000", palm(10, 4, 10, 0x8000, 8), ImageKind::Unknown},
        {"Palm flags 0x6400", palm(10, 4, 10, 0x6400, 8), ImageKind::PalmBitmap},
        {"Palm version 3", palm(10, 4, 10, 0, 8, 3), ImageKind::Unknown},
        {"Palm compression 100", palm(10, 4, 10, 0, 8, 2, 100), ImageKind::PalmBitmap},
        {"Palm compression 255", palm(10, 4, 10, 0, 8, 2, 255), ImageKind::PalmBitmap},
        {"Palm compression 3", palm(10, 4, 10, 0, 8, 2, 3), ImageKind::Unknown},
        {"Palm byte 15 set", palm(10, 4, 10, 0, 8, 2, 0, 1), ImageKind::Unknown},
        {"Palm width 0", palm(0, 4, 0, 0, 8), ImageKind::Unknown},
        {"Palm 65530 bytes", palm(10, 6553, 10, 0, 8), ImageKind::PalmBitmap},
        {"Palm 65540 bytes", palm(10, 6554, 10, 0, 8), ImageKind::Unknown},
        {"ISX word 15", hex("49 53 58 00 0F 00"), ImageKind::Unknown},
        {"ISX word 16", hex("49 53 58 00 10 00"), ImageKind::Isx},
        {"ISX word 256", hex("49 53 58 00 00 01"), ImageKind::Isx},
        {"IS\\ word 16", hex("49 53 5C 00 10 00"), ImageKind::IsBackslash},
        {"IS\\ word 15", hex("49 53 5C 00 0F 00"), ImageKind::Unknown},
        {"BM that is also a Palm header", hex("42 4D 00 01 08 4A 00 00 01 00 00 00 00 00 00 00"), ImageKind::Bmp},
        {"past byte 16 not read", hex("49 53 58 00 0F 00 00 00 00 00 00 00 00 00 00 00 10 00"), ImageKind::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(conv::sniff_image(c.bytes), c.kind);
    }
}

TEST(SniffImage, TableOrderBreaksTies) {
    // 0x424D wide at 1 bit: 2122 row bytes, one row; the Palm test holds as well.
    conv::ImageHead head{};
    const auto bytes = hex("42 4D 00 01 08 4A 00 00 01 00 00 00 00 00 00 00");
    std::copy(bytes.begin(), bytes.end(), head.begin());
    // This has to hold for the test to mean anything: if the header were no valid Palm bitmap, the
    // Bmp answer would not show that the order decides. 0x424D is 16973 pixels, which at 1 bit
    // need 2122 bytes, the 08 4A in the header.
    EXPECT_TRUE(conv::is_palm_bitmap_head(head));
    EXPECT_EQ(conv::sniff_image(bytes), ImageKind::Bmp);
}
