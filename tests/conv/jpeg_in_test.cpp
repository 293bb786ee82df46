#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "conv/imgload.hpp"
#include "conv/jpeg_in.hpp"
#include "support/bytes.hpp"
#include "support/decoded_image.hpp"
#include "support/image_files.hpp"
#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"

namespace conv = quorbel::conv;
namespace jpeg_in = quorbel::conv::jpeg_in;
namespace qf = quorbel_format;
using quorbel::test::hex;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes jpeg_fixture(const std::string& name) {
    return quorbel::test::bytes_of(
        quorbel::test::read_file(quorbel::test::source_dir() / "tests" / "data" / "jpeg" / name));
}

// A binary PNM (P5 grey or P6 colour) as its sides and samples.
struct Pnm {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t channels = 0;
    Bytes samples;
};

Pnm read_pnm(const std::string& name) {
    const Bytes file = jpeg_fixture(name);
    Pnm pnm;
    std::size_t at = 0;
    const auto field = [&] {
        while (at < file.size() && std::isspace(file[at]) != 0) ++at;
        std::string text;
        while (at < file.size() && std::isspace(file[at]) == 0) text += static_cast<char>(file[at++]);
        return text;
    };
    const std::string magic = field();
    pnm.channels = magic == "P6" ? 3 : 1;
    pnm.width = static_cast<std::uint32_t>(std::stoul(field()));
    pnm.height = static_cast<std::uint32_t>(std::stoul(field()));
    (void)field();
    pnm.samples.assign(file.begin() + static_cast<std::ptrdiff_t>(at + 1), file.end());
    return pnm;
}

// The sample of plane p at (x, y).
std::uint8_t at(const conv::PixelImage& image, std::size_t p, std::uint32_t x, std::uint32_t y) {
    return image.planes[p][image.position(x, y)];
}

// The planes cut to the image's width and height, plane after plane.
Bytes visible(const conv::PixelImage& image) {
    Bytes out;
    for (std::size_t p = 0; p < image.planes.size(); ++p) {
        for (std::uint32_t y = 0; y < image.height; ++y) {
            for (std::uint32_t x = 0; x < image.width; ++x) out.push_back(at(image, p, x, y));
        }
    }
    return out;
}

conv::PixelImage decoded(const std::string& name) {
    const Bytes file = jpeg_fixture(name);
    auto image = conv::imgload::decode(file);
    EXPECT_TRUE(image.has_value()) << name << ": " << (image ? "" : qf::to_text(image.error()));
    return image ? std::move(*image) : conv::PixelImage{};
}

// ---- Hand-made streams ----

Bytes segment(std::uint8_t marker, const Bytes& body) {
    // Sized once and filled in place: growing the vector byte by byte here makes g++ 12's
    // optimizer report a false over-read.
    const auto length = static_cast<std::uint16_t>(body.size() + 2);
    Bytes out(body.size() + 4);
    out[0] = 0xFF;
    out[1] = marker;
    out[2] = static_cast<std::uint8_t>(length >> 8);
    out[3] = static_cast<std::uint8_t>(length);
    std::copy(body.begin(), body.end(), out.begin() + 4);
    return out;
}

Bytes operator+(const Bytes& a, const Bytes& b) { return quorbel::test::join({a, b}); }

const Bytes START = hex("FF D8") + segment(0xE0, hex("00 00"));
const Bytes END = hex("FF D9");

// Table 0 of all ones, one byte a value.
Bytes dqt_ones() { return segment(0xDB, Bytes{0x00} + Bytes(64, 1)); }

// DC table 0: code 0 is size 0, code 1 is size 1; AC table 0: code 0 is the end of block.
Bytes dht_small() {
    Bytes dc{0x00, 2};
    dc.resize(17, 0);
    dc = dc + hex("00 01");
    Bytes ac{0x10, 1};
    ac.resize(17, 0);
    ac.push_back(0x00);
    return segment(0xC4, dc + ac);
}

struct FrameComponent {
    std::uint8_t id;
    std::uint8_t hv;
};

Bytes sof(std::uint8_t marker, std::uint16_t width, std::uint16_t height, const std::vector<FrameComponent>& comps) {
    Bytes body{8};
    qf::put_u16be(body, height);
    qf::put_u16be(body, width);
    body.push_back(static_cast<std::uint8_t>(comps.size()));
    for (const auto& c : comps) body = body + Bytes{c.id, c.hv, 0};
    return segment(marker, body);
}

Bytes sos(const std::vector<std::uint8_t>& ids, std::uint8_t ss = 0, std::uint8_t se = 63, std::uint8_t ahal = 0) {
    Bytes body{static_cast<std::uint8_t>(ids.size())};
    for (const auto id : ids) body = body + Bytes{id, 0x00};
    return segment(0xDA, body + Bytes{ss, se, ahal});
}

// A baseline grey stream of blocks all 128 (every code 0), entropy data of `data` zeros.
Bytes grey(std::uint16_t width, std::uint16_t height, std::size_t data = 8) {
    return START + dqt_ones() + sof(0xC0, width, height, {{1, 0x11}}) + dht_small() + sos({1}) + Bytes(data, 0) + END;
}

// "image", the result code in hex, or the refusal's function.
std::string outcome(const Bytes& file) {
    const auto image = conv::imgload::decode(file);
    if (image) return "image";
    if (const auto* code = std::get_if<qf::DllCode>(&image.error())) {
        char text[16];
        std::snprintf(text, sizeof text, "%08X", code->code);
        return text;
    }
    return std::get<qf::PortRefusal>(image.error()).function;
}

TEST(JpegMarkers, FileStartSegmentsAndFrames) {
    const Bytes frame = sof(0xC0, 8, 8, {{1, 0x11}});
    const Bytes rest = frame + dht_small() + sos({1}) + Bytes(4, 0) + END;
    const Bytes dqt_wide = segment(0xDB, Bytes{0x20} + hex("00 50") + Bytes(126, 0));
    Bytes overfull_dc{0x00, 3};
    overfull_dc.resize(17, 0);
    overfull_dc = overfull_dc + hex("00 01 02");
    Bytes too_many_nodes{0x00};
    too_many_nodes.resize(17, 0);
    too_many_nodes[16] = 255;  // 255 codes of length 16 need 262 inner nodes
    for (int i = 0; i < 255; ++i) too_many_nodes.push_back(static_cast<std::uint8_t>(i));

    struct Case {
        const char* name;
        Bytes file;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a plain stream", START + dqt_ones() + rest, "image"},
        {"under six bytes", hex("FF D8 FF E0 00"), "84020004"},
        {"no APPn after SOI", hex("FF D8") + dqt_ones() + rest, "84020004"},
        {"comment then DQT", hex("FF D8") + segment(0xFE, hex("41")) + dqt_ones() + rest, "84020004"},
        {"comment then APP0", hex("FF D8") + segment(0xFE, hex("41")) + segment(0xE0, {}) + dqt_ones() + rest, "image"},
        {"a second APPn and fill bytes", START + hex("FF FF") + segment(0xE1, hex("01 02 03")) + dqt_ones() + rest,
         "image"},
        {"DHT of length 2", START + segment(0xC4, {}) + dqt_ones() + rest, "image"},
        {"DHT of length 10", START + segment(0xC4, Bytes(8, 0)) + dqt_ones() + rest, "84020004"},
        {"DHT with a bad class", START + segment(0xC4, Bytes{0x20} + Bytes(17, 0)) + dqt_ones() + rest, "84020004"},
        {"DHT code past its length", START + segment(0xC4, overfull_dc) + dqt_ones() + rest, "FUN_1008f900"},
        {"DHT of 262 inner nodes", START + segment(0xC4, too_many_nodes) + dqt_ones() + rest, "FUN_1008f900"},
        {"DQT of table 4", START + segment(0xDB, Bytes{0x04} + Bytes(64, 1)) + rest, "84020004"},
        {"DQT short", START + segment(0xDB, Bytes{0x00} + Bytes(63, 1)) + rest, "84020004"},
        {"DQT of 16-bit values", START + dqt_wide + rest, "image"},
        {"DRI of length 5", START + segment(0xDD, hex("00 01 00")) + dqt_ones() + rest, "84020004"},
        {"DAC conditioning checked", START + segment(0xCC, hex("00 12")) + dqt_ones() + rest, "84020004"},
        {"DAC accepted", START + segment(0xCC, hex("00 21 1F 05")) + dqt_ones() + rest, "image"},
        {"lossless process", START + dqt_ones() + sof(0xC3, 8, 8, {{1, 0x11}}) + dht_small() + sos({1}) + END,
         "84020004"},
        {"H of 5", START + dqt_ones() + sof(0xC0, 8, 8, {{1, 0x11}, {2, 0x51}, {3, 0x11}}) + dht_small() + sos({1}) + END,
         "84020004"},
        {"precision 12", START + dqt_ones() + segment(0xC0, hex("0C 00 08 00 08 01 01 11 00")) + dht_small() +
                             sos({1}) + END,
         "84020004"},
        {"a scan of an unknown component", START + dqt_ones() + frame + dht_small() + sos({7}) + END, "84020004"},
        {"a scan before the frame", START + dqt_ones() + dht_small() + sos({1}) + frame + END, "84020004"},
        {"EOI before any scan", START + END, "FUN_10091350"},
        {"cut in a segment", START + hex("FF DB 00 43 00"), "84020004"},
        {"a side over 16000", START + dqt_ones() + sof(0xC0, 16001, 8, {{1, 0x11}}) + dht_small() + sos({1}) + END,
         "84010001"},
        // Three components of 534 bytes would otherwise take gigabytes.
        {"8192 x 8193: more than 64 Mi pixels once rounded to 8",
         START + dqt_ones() + sof(0xC2, 8192, 8193, {{1, 0x11}, {2, 0x11}, {3, 0x11}}) + dht_small() + sos({1}, 0, 0) +
             END,
         "84010001"},
        // 8008 x 8376 fits; its coefficients, rounded to 16 (8016 x 8384), do not.
        {"a progressive frame whose coefficients pass 64 Mi",
         START + dqt_ones() + sof(0xC2, 8008, 8376, {{1, 0x11}}) + dht_small() + sos({1}, 0, 0) + END, "84010001"},
        {"a partial interleaved scan",
         START + dqt_ones() + sof(0xC0, 8, 8, {{1, 0x11}, {2, 0x11}, {3, 0x11}}) + dht_small() + sos({1, 2}) + END,
         "FUN_10091660"},
        {"a frame change between progressive scans",
         START + dqt_ones() + sof(0xC2, 8, 8, {{1, 0x11}}) + dht_small() + sos({1}, 0, 0) + Bytes(2, 0) +
             sof(0xC2, 8, 8, {{1, 0x11}, {2, 0x11}}) + sos({1}, 0, 0) + END,
         "FUN_100920c0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.file), c.expected);
    }
}

TEST(JpegMarkers, SixteenBitQuantisationValuesScaleTheBlock) {
    // DC code 1 then the bit 1: a difference of +1, times the quantisation value 0x0050 = 80,
    // is 10 above 128 after the transform.
    const Bytes file = START + segment(0xDB, Bytes{0x20} + hex("00 50") + Bytes(126, 0)) +
                       sof(0xC0, 8, 8, {{1, 0x11}}) + dht_small() + sos({1}) + hex("C0") + END;
    const auto image = conv::imgload::decode(file);
    ASSERT_TRUE(image.has_value());
    for (std::size_t p = 0; p < 3; ++p) EXPECT_EQ(at(*image, p, 3, 5), 138);
}

TEST(JpegMarkers, SidesOfSeventeenByNineDecodeOnTwentyFourBySixteen) {
    const auto image = conv::imgload::decode(grey(17, 9));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 17u);
    EXPECT_EQ(image->height, 9u);
    EXPECT_EQ(image->stride, 24u);
    EXPECT_EQ(image->rows, 16u);
    EXPECT_EQ(image->flags, conv::PIXEL_COLOUR);
    EXPECT_EQ(image->marks & conv::MARK_FROM_JPEG, conv::MARK_FROM_JPEG);
    ASSERT_EQ(image->planes.size(), 3u);
    for (const auto& plane : image->planes) {
        EXPECT_EQ(plane.size(), 24u * 16u);
        EXPECT_EQ(std::count(plane.begin(), plane.end(), 128), 24 * 16);
    }
}

// ---- Pieces with exact values ----

TEST(JpegPieces, DcOnlyBlocksAreAnEighthOfTheirValueAboveMidGreyAndClamped) {
    std::array<std::uint16_t, 64> quant{};
    quant.fill(1);
    struct Case {
        std::int32_t dc;
        std::uint8_t sample;
    };
    for (const Case c : {Case{80, 138}, Case{-80, 118}, Case{4, 129}, Case{3, 128}, Case{1600, 255}, Case{-1600, 0},
                         Case{8 * 900, 255}}) {
        SCOPED_TRACE(c.dc);
        jpeg_in::Block block{};
        block[0] = c.dc;
        const auto samples = jpeg_in::idct(block, quant);
        EXPECT_EQ(std::count(samples.begin(), samples.end(), c.sample), 64);
    }
}

TEST(JpegPieces, TriangularUpsamplingOfOneBlock) {
    jpeg_in::Samples columns{};
    jpeg_in::Samples rows{};
    for (std::size_t i = 0; i < 64; ++i) {
        columns[i] = static_cast<std::uint8_t>(16 * (i % 8));
        rows[i] = static_cast<std::uint8_t>(16 * (i / 8));
    }
    const auto across = jpeg_in::upsample_2x2(columns);
    const std::vector<std::uint8_t> expected_row = {0, 4, 12, 20, 28, 36, 44, 52, 60, 68, 76, 84, 92, 100, 108, 112};
    for (std::size_t r = 0; r < 16; ++r) {
        EXPECT_EQ(std::vector<std::uint8_t>(across.begin() + 16 * r, across.begin() + 16 * r + 16), expected_row);
    }
    const auto down = jpeg_in::upsample_2x2(rows);
    const std::vector<std::uint8_t> expected_column = {0, 4, 12, 20, 28, 36, 44, 52, 60, 68, 76, 84, 92, 100, 108, 112};
    for (std::size_t r = 0; r < 16; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(down[16 * r], expected_column[r]);
        EXPECT_EQ(down[16 * r + 15], expected_column[r]);
    }
}

TEST(JpegPieces, YCbCrToRgbInDoubles) {
    struct Case {
        std::uint8_t y, cb, cr;
        std::uint8_t r, g, b;
    };
    for (const Case c : {Case{255, 128, 255, 255, 164, 255}, Case{100, 50, 200, 201, 75, 0}, Case{0, 128, 128, 0, 0, 0},
                         Case{128, 128, 128, 128, 128, 128}}) {
        SCOPED_TRACE(int{c.y});
        auto image = conv::PixelImage::make(1, 1, conv::PIXEL_COLOUR).value();
        image.planes[0][0] = c.y;
        image.planes[1][0] = c.cb;
        image.planes[2][0] = c.cr;
        jpeg_in::ycbcr_to_rgb(image);
        EXPECT_EQ(image.planes[0][0], c.r);
        EXPECT_EQ(image.planes[1][0], c.g);
        EXPECT_EQ(image.planes[2][0], c.b);
    }
}

TEST(JpegPieces, ReadBitsTakesFfZeroAsOneByteAndStopsAtAMarker) {
    const Bytes data = hex("FF FF 00 A5 FF D0");
    jpeg_in::JpegState state;
    state.data = data;
    EXPECT_EQ(jpeg_in::read_bits(state, 12), 0xFFAu);
    EXPECT_EQ(jpeg_in::read_bits(state, 4), 0x5u);
    EXPECT_FALSE(jpeg_in::read_bits(state, 1).has_value());
    EXPECT_FALSE(jpeg_in::read_bits(state, 16).has_value());

    const Bytes tail = hex("81");
    jpeg_in::JpegState exhausted;
    exhausted.data = tail;
    EXPECT_EQ(jpeg_in::read_bits(exhausted, 12), 0x818u);  // the last byte again
}

// ---- Fixtures ----

TEST(JpegFixtures, GreyBaselineAndProgressiveEqualTheIntegerTransform) {
    const Pnm expected = read_pnm("grey.pgm");
    for (const char* name : {"grey.jpg", "grey-progressive.jpg"}) {
        SCOPED_TRACE(name);
        const auto image = decoded(name);
        ASSERT_EQ(image.width, expected.width);
        ASSERT_EQ(image.height, expected.height);
        EXPECT_EQ(image.stride, 24u);
        EXPECT_EQ(image.rows, 24u);
        EXPECT_EQ(image.marks & conv::MARK_FROM_JPEG, conv::MARK_FROM_JPEG);
        const Bytes planes = visible(image);
        const Bytes thrice = expected.samples + expected.samples + expected.samples;
        EXPECT_EQ(planes, thrice);
    }
}

TEST(JpegFixtures, ColourCodingsOfTheSameCoefficientsDecodeAlike) {
    const Bytes baseline = visible(decoded("colour-420.jpg"));
    ASSERT_EQ(baseline.size(), 3u * 32 * 32);
    for (const char* name : {"colour-420-progressive.jpg", "colour-420-restart.jpg", "colour-420-restart-progressive.jpg"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(visible(decoded(name)), baseline);
    }
}

// Each sample within `most` of the reference and on average within `mean`.
void expect_near(const conv::PixelImage& image, const Pnm& reference, int most, double mean) {
    ASSERT_EQ(image.width, reference.width);
    ASSERT_EQ(image.height, reference.height);
    long total = 0;
    int worst = 0;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            for (std::size_t p = 0; p < 3; ++p) {
                const int diff = std::abs(at(image, p, x, y) - reference.samples[3 * (x + y * image.width) + p]);
                total += diff;
                worst = std::max(worst, diff);
            }
        }
    }
    EXPECT_LE(worst, most);
    EXPECT_LE(static_cast<double>(total) / (3.0 * image.width * image.height), mean);
}

TEST(JpegFixtures, ColourAgainstAGeneralDecoder) {
    // Full-size chroma differs only by the rounding of the colour conversion; horizontally
    // subsampled chroma also at the edges of blocks, where this decoder does not look into
    // the neighbouring block.
    expect_near(decoded("colour-444.jpg"), read_pnm("colour-444.ppm"), 2, 0.6);
    expect_near(decoded("colour-422.jpg"), read_pnm("colour-422.ppm"), 40, 2.0);
}

TEST(JpegFixtures, VerticalOnlySubsamplingLeavesChromaZero) {
    // Cb = Cr = 0 gives B = Y - 226.8 and R = Y - 179.5, whatever Y is.
    const auto image = decoded("colour-440.jpg");
    ASSERT_EQ(image.width, 32u);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            EXPECT_LE(at(image, 0, x, y), 76);
            EXPECT_LE(at(image, 2, x, y), 29);
        }
    }
}

// The position of the first `a b` pair after `from`.
std::size_t find_pair(const Bytes& file, std::uint8_t a, std::uint8_t b, std::size_t from = 0) {
    for (std::size_t i = from; i + 1 < file.size(); ++i) {
        if (file[i] == a && file[i + 1] == b) return i;
    }
    return file.size();
}

TEST(JpegFixtures, ARestartMarkerOfAnotherNumberIsTaken) {
    Bytes file = jpeg_fixture("colour-420-restart.jpg");
    const std::size_t rst = find_pair(file, 0xFF, 0xD0, find_pair(file, 0xFF, 0xDA));
    ASSERT_LT(rst, file.size());
    file[rst + 1] = 0xD3;
    const auto image = conv::imgload::decode(file);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(visible(*image), visible(decoded("colour-420.jpg")));
}

TEST(JpegFixtures, AProgressiveScanOfBadBandsLeavesThePlanesZero) {
    Bytes file = jpeg_fixture("grey-progressive.jpg");
    const std::size_t sos_at = find_pair(file, 0xFF, 0xDA);
    ASSERT_LT(sos_at + 8, file.size());
    ASSERT_EQ(file[sos_at + 4], 1);  // one component: Ss follows its two bytes
    file[sos_at + 7] = 1;            // Ss 1, Se 0
    const auto image = conv::imgload::decode(file);
    ASSERT_TRUE(image.has_value());
    const Bytes planes = visible(*image);
    EXPECT_EQ(std::count(planes.begin(), planes.end(), 0), static_cast<long>(planes.size()));
}

// The progressive scans of a frame visit at most 100 times its blocks: a 16 x 16 image has 4,
// so 99 scans over every block leave a last DC scan its 4 visits (every sample 130), and 100
// leave none (every sample stays 128), as if the data ended there.
TEST(JpegScans, ProgressiveScansVisitAtMostAHundredTimesTheBlocks) {
    struct Case {
        const char* name;
        std::uint16_t side;
        unsigned scans;
        bool dc_last;
        std::uint8_t sample;
    };
    const Case cases[] = {
        {"99 refinement scans, then the DC scan", 16, 99, true, 130},
        {"100 refinement scans: the DC scan is not read", 16, 100, true, 128},
        {"the DC scan alone", 16, 0, true, 130},
        // 15,625 blocks: 2,000 scans that would each pass over all of them in one run.
        {"1000 x 1000, 2,000 refinement scans", 1000, 2000, false, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = conv::imgload::decode(quorbel::test::jpeg_scan_storm(c.side, c.side, c.scans, c.dc_last));
        ASSERT_TRUE(image.has_value()) << qf::to_text(image.error());
        ASSERT_EQ(image->width, c.side);
        const Bytes planes = visible(*image);
        EXPECT_EQ(std::count(planes.begin(), planes.end(), c.sample), static_cast<long>(planes.size()));
    }
}

TEST(JpegFixtures, EveryPrefixAndSomeCorruptionsAnswerInBoundedTime) {
    for (const char* name : {"grey.jpg", "grey-progressive.jpg", "colour-420.jpg", "colour-420-progressive.jpg",
                             "colour-420-restart.jpg", "colour-420-restart-progressive.jpg", "colour-422.jpg",
                             "colour-440.jpg", "colour-444.jpg"}) {
        SCOPED_TRACE(name);
        const Bytes file = jpeg_fixture(name);
        ASSERT_FALSE(file.empty());
        quorbel::test::expect_every_prefix_answers(file);
        for (std::size_t i = 2; i < file.size(); i += 7) {
            Bytes corrupt = file;
            corrupt[i] = static_cast<std::uint8_t>(corrupt[i] ^ 0x5A);
            const std::string result = outcome(corrupt);
            EXPECT_FALSE(result.empty());
        }
    }
}

}  // namespace
