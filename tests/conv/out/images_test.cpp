#include "conv/out/images.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "conv/converter.hpp"
#include "conv/link/files.hpp"
#include "conv/out/loop.hpp"
#include "conv/out/setup.hpp"
#include "request.hpp"
#include "support/bmp_file.hpp"
#include "support/bytes.hpp"
#include "support/decoded_image.hpp"
#include "support/image_files.hpp"
#include "support/results.hpp"
#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"

namespace b = quorbel::css::builder;
namespace conv = quorbel::conv;
namespace out = quorbel::conv::out;
namespace qf = quorbel_format;
using b::NONE;
using quorbel::test::error_of;
using quorbel::test::hex;
using quorbel::test::to_hex;

namespace {

constexpr std::string_view SLOT_TEXT = "a builder slot met a case whose code is not established (css/builder)";

// A colour image of one colour, 8-bit.
conv::PixelImage filled(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t bl) {
    auto image = conv::PixelImage::make(width, height, conv::PIXEL_COLOUR).value();
    std::fill(image.planes[0].begin(), image.planes[0].end(), r);
    std::fill(image.planes[1].begin(), image.planes[1].end(), g);
    std::fill(image.planes[2].begin(), image.planes[2].end(), bl);
    return image;
}

// One plane's samples, row by row, `width` of each row `stride` apart.
std::string plane_of(const conv::PixelImage& image, std::size_t plane) {
    std::vector<std::uint8_t> samples;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) samples.push_back(image.planes[plane][image.position(x, y)]);
    }
    return to_hex(samples);
}

// ------------------------------------------------------------------------------------------
// The shrink.

TEST(Shrink, AveragesTheCoveredSamplesByHand) {
    struct Case {
        const char* name;
        std::uint32_t width, height, stride;
        std::string samples;  // the first plane, `stride` a row
        std::uint32_t new_width;
        std::string expected;  // the first plane after, `width` a row
        std::uint32_t new_height;
    };
    // 3 -> 2 columns: new column 0 covers old 0 whole (weight 2 of 2) and half of old 1
    // (weight 1), new column 1 the other half of old 1 and old 2; the divisor is 3.
    // 4 x 4 -> 3 x 3: the weights are 3 1 | 2 2 | 1 3 across and down, the divisor 16, and an
    // 8 at (1, 1) gives 8 x 1 / 16 = 0.5 at (0, 0), rounded up.
    const std::vector<Case> cases = {
        {"3 x 1 -> 2 x 1: 1/3 down, 5/3 up", 3, 1, 3, "00 01 02", 2, "00 02", 1},
        {"3 x 1 -> 2 x 1", 3, 1, 3, "0A 14 28", 2, "0D 21", 1},
        {"4 x 4 -> 3 x 3: a half rounds up", 4, 4, 4,
         "00 00 00 00  00 08 00 00  00 00 00 00  00 00 00 00", 3, "01 01 00  01 02 00  00 00 00", 3},
        {"4 x 4 -> 3 x 3 in rows 5 apart", 4, 4, 5,
         "00 00 00 00 EE  00 08 00 00 EE  00 00 00 00 EE  00 00 00 00 EE", 3, "01 01 00  01 02 00  00 00 00", 3},
        {"2 x 3 -> 1 x 2: height ceil(3 / 2)", 2, 3, 2, "FF FF  00 00  FF FF", 1, "AA AA", 2},
        {"4 x 1 -> 1 x 1", 4, 1, 4, "01 02 03 04", 1, "03", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = conv::PixelImage::make(c.stride, c.height, conv::PIXEL_COLOUR).value();
        const auto samples = hex(c.samples);
        for (auto& plane : image.planes) plane = samples;
        image.width = c.width;
        ASSERT_EQ(error_of(out::shrink(image, c.new_width)), "ok");
        EXPECT_EQ(image.width, c.new_width);
        EXPECT_EQ(image.height, c.new_height);
        EXPECT_EQ(image.stride, c.stride);
        for (std::size_t p = 0; p < 3; ++p) EXPECT_EQ(plane_of(image, p), to_hex(hex(c.expected)));
    }
}

TEST(Shrink, KeepsTheRestOfTheRowsAndItsUnusedSamples) {
    // 4 x 4 with rows 5 apart: the padding column and the samples past the new rows stay.
    auto image = conv::PixelImage::make(5, 4, 0).value();
    image.planes[0] = hex("00 00 00 00 EE  00 08 00 00 EE  00 00 00 00 EE  00 00 00 00 EE");
    image.width = 4;
    ASSERT_EQ(error_of(out::shrink(image, 3)), "ok");
    EXPECT_EQ(to_hex(image.planes[0]), "01 01 00 00 EE 01 02 00 00 EE 00 00 00 00 EE 00 00 00 00 EE");
}

TEST(Shrink, SumsOfLargeImagesDoNotWrap) {
    // 255 x 16000 x 1100 is above 2^32: a 32-bit sum would wrap and darken the pixel.
    auto image = conv::PixelImage::make(16000, 1100, 0).value();
    std::fill(image.planes[0].begin(), image.planes[0].end(), 255);
    ASSERT_EQ(error_of(out::shrink(image, 1)), "ok");
    EXPECT_EQ(image.width, 1u);
    EXPECT_EQ(image.height, 1u);
    EXPECT_EQ(image.planes[0][0], 255);
}

TEST(Shrink, RefusesAZeroWidthAndKeepsAWidthNotBelow) {
    auto image = filled(3, 2, 1, 2, 3);
    EXPECT_EQ(error_of(out::shrink(image, 0)), "FUN_10017930: " + std::string(SLOT_TEXT));
    ASSERT_EQ(error_of(out::shrink(image, 3)), "ok");
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
}

// ------------------------------------------------------------------------------------------
// The loader.

// Files by address for `fetch`; every address fetched is counted.
struct Site {
    std::map<std::string, std::vector<std::uint8_t>, std::less<>> files;
    std::vector<std::string> fetched;
    std::vector<std::string> unloaded;  // "address code"

    out::FetchImage fetch() {
        return [this](std::string_view address) -> qf::ConvResult<std::optional<std::string>> {
            fetched.emplace_back(address);
            if (address.starts_with("http:")) return qf::refuse("FUN_fetch", "network");
            const auto it = files.find(address);
            if (it == files.end()) return std::optional<std::string>();
            return std::optional<std::string>(std::in_place, it->second.begin(), it->second.end());
        };
    }
    out::ImageUnloaded report() {
        return [this](qf::ByteView address, std::int32_t code) {
            char text[16];
            std::snprintf(text, sizeof text, " %08x", static_cast<std::uint32_t>(code));
            unloaded.push_back(std::string(b::key_of(address)) + text);
        };
    }
    qf::ConvResult<void> load(b::DocumentBuilder& builder, bool follow_offsite = false, std::uint32_t depth = 0) {
        return out::load_images(builder, follow_offsite, depth, fetch(), report());
    }
};

// One use of an image, recorded as the image tag handler records it: a new address makes an
// entry, a known one chains the reference to its latest.
std::uint32_t use(b::DocumentBuilder& builder, std::string_view address, std::uint32_t width, std::uint32_t height,
                  std::uint32_t flags = b::IMAGE_NO_USEMAP, std::array<std::uint8_t, 3> colour = {}) {
    auto& images = builder.images;
    const std::uint32_t id = images.reference_bytes;
    b::ImageReference r{qf::Bytes(address.begin(), address.end()), flags, width, height, NONE, NONE, 0, 0, colour};
    const auto it = images.by_address.find(address);
    if (it == images.by_address.end()) {
        images.by_address.emplace(std::string(address), static_cast<std::uint32_t>(images.entries.size()));
        images.entries.push_back({r.address, id, 1, NONE, 1, 0});
    } else {
        b::ImageEntry& e = images.entries[it->second];
        r.previous = e.latest_reference;
        e.latest_reference = id;
        ++e.reference_count;
        ++e.pending_references;
    }
    images.references.push_back(r);
    images.reference_bytes += b::IMAGE_SIZE;
    return id;
}

const b::ImageReference& ref(const b::DocumentBuilder& builder, std::uint32_t id) {
    return builder.images.references.at(id / b::IMAGE_SIZE);
}

// The 40 bytes of header and fixed body of the record at `offset`.
std::string record_at(const b::DocumentBuilder& builder, std::uint32_t offset) {
    const auto& s = builder.images.stream;
    if (offset + 40 > s.size()) return "past the stream";
    return to_hex(std::vector<std::uint8_t>(s.begin() + offset, s.begin() + offset + 40));
}

// The samples of the record at `offset` (after its 40 bytes), `count` of them.
std::string samples_at(const b::DocumentBuilder& builder, std::uint32_t offset, std::uint32_t count) {
    const auto& s = builder.images.stream;
    return to_hex(std::vector<std::uint8_t>(s.begin() + offset + 40, s.begin() + offset + 40 + count));
}

TEST(LoadImages, OneImageAtTwoWidthsMakesTwoVersionsTheLatestFirst) {
    Site site;
    site.files["file:///a.bmp"] = quorbel::test::bmp24_file(filled(200, 4, 0x10, 0x20, 0x30));
    b::DocumentBuilder builder;
    const auto at_100 = use(builder, "file:///a.bmp", 100, 0);
    const auto at_50 = use(builder, "file:///a.bmp", 50, 0);
    ASSERT_EQ(error_of(site.load(builder)), "ok");

    EXPECT_EQ(builder.images.stream_count, 2u);
    // 50 x 1: 16 + 24 + 150 bytes; then 100 x 2.
    EXPECT_EQ(record_at(builder, 0),
              to_hex(hex("00 00 00 00  02 00 00 00  AE 00 00 00  00 00 00 00"    // entry 0, flags 2, body 174, scale 0
                         "00 00 00 00  32 00 00 00  01 00 00 00  03 00 00 00"    // 0, width 50, height 1, 3 planes
                         "00 00 00 00  00 00 00 00")));                          // marks, key
    EXPECT_EQ(samples_at(builder, 0, 3), "10 10 10");
    EXPECT_EQ(samples_at(builder, 0 + 40 + 50, 1), "20");
    EXPECT_EQ(samples_at(builder, 0 + 40 + 100, 1), "30");
    EXPECT_EQ(record_at(builder, 190),
              to_hex(hex("00 00 00 00  02 00 00 00  70 02 00 00  00 00 00 00"    // body 24 + 600
                         "00 00 00 00  64 00 00 00  02 00 00 00  03 00 00 00"
                         "00 00 00 00  00 00 00 00")));
    EXPECT_EQ(builder.images.stream_end, 190u + 640u);
    EXPECT_EQ(builder.images.stream.size(), 830u);
    EXPECT_EQ(ref(builder, at_50).image_record, 0u);
    EXPECT_EQ(ref(builder, at_100).image_record, 190u);
    EXPECT_EQ(builder.images.entries[0].pending_references, 0u);
    EXPECT_EQ(builder.images.entries[0].reference_count, 2u);
    EXPECT_TRUE(site.unloaded.empty());

    // Served entries are not fetched again.
    site.fetched.clear();
    ASSERT_EQ(error_of(site.load(builder)), "ok");
    EXPECT_TRUE(site.fetched.empty());
    EXPECT_EQ(builder.images.stream_count, 2u);
}

TEST(LoadImages, UsesAlikeShareOneVersion) {
    Site site;
    site.files["file:///a.bmp"] = quorbel::test::bmp24_file(filled(4, 2, 1, 2, 3));
    site.files["file:///b.bmp"] = site.files["file:///a.bmp"];
    b::DocumentBuilder builder;
    const auto a1 = use(builder, "file:///a.bmp", 0, 0);
    const auto b1 = use(builder, "file:///b.bmp", 0, 0);
    const auto a2 = use(builder, "file:///a.bmp", 0, 0);
    const auto a3 = use(builder, "file:///a.bmp", 0, 0, 0);  // a usemap: other flags
    ASSERT_EQ(error_of(site.load(builder)), "ok");
    // a3 first (the latest), then a1 and a2 together; b is fetched and written on its own.
    EXPECT_EQ(builder.images.stream_count, 3u);
    EXPECT_EQ(site.fetched, (std::vector<std::string>{"file:///a.bmp", "file:///b.bmp"}));
    EXPECT_EQ(ref(builder, a3).image_record, 0u);
    EXPECT_EQ(ref(builder, a2).image_record, 64u);
    EXPECT_EQ(ref(builder, a1).image_record, 64u);
    EXPECT_EQ(ref(builder, b1).image_record, 128u);
    EXPECT_EQ(record_at(builder, 128).substr(0, 11), "01 00 00 00");  // entry 1
    for (const auto id : {a1, a2, a3, b1}) EXPECT_EQ(ref(builder, id).state, 0);
}

TEST(LoadImages, EnlargedUsesShareTheNaturalSizeAsPrimariesAndSecondaries) {
    Site site;
    site.files["file:///s.bmp"] = quorbel::test::bmp24_file(filled(40, 30, 9, 9, 9));
    b::DocumentBuilder builder;
    const auto big = use(builder, "file:///s.bmp", 100, 100);
    const auto first = use(builder, "file:///s.bmp", 80, 60);
    const auto latest = use(builder, "file:///s.bmp", 80, 60);
    ASSERT_EQ(error_of(site.load(builder)), "ok");
    EXPECT_EQ(builder.images.stream_count, 1u);
    EXPECT_EQ(record_at(builder, 0).substr(60, 23), "28 00 00 00 1E 00 00 00");  // 40 x 30
    EXPECT_EQ(ref(builder, latest).state, 1);
    EXPECT_EQ(ref(builder, latest).image_record, 0u);
    EXPECT_EQ(ref(builder, first).state, 2);
    EXPECT_EQ(ref(builder, first).image_record, latest);
    EXPECT_EQ(ref(builder, big).state, 1);
    EXPECT_EQ(ref(builder, big).image_record, 0u);
    EXPECT_EQ(builder.images.entries[0].pending_references, 0u);
}

TEST(LoadImages, EnlargedGroupsLeaveTheNextVersionsInTheirOrder) {
    // Uses from the oldest: 10 wide, 100 x 100, 90 x 90, 20 wide, natural. The natural one is
    // made first and the two enlarged uses share it, each the primary of its size; the 90 x 90
    // is found first, then, from the latest, the 100 x 100. The walk then goes on after it:
    // the 10-wide version comes before the 20-wide one.
    Site site;
    site.files["file:///s.bmp"] = quorbel::test::bmp24_file(filled(40, 30, 9, 9, 9));
    b::DocumentBuilder builder;
    const auto narrow = use(builder, "file:///s.bmp", 10, 0);
    const auto large = use(builder, "file:///s.bmp", 100, 100);
    const auto larger = use(builder, "file:///s.bmp", 90, 90);
    const auto wider = use(builder, "file:///s.bmp", 20, 0);
    const auto natural = use(builder, "file:///s.bmp", 0, 0);
    ASSERT_EQ(error_of(site.load(builder)), "ok");
    EXPECT_EQ(builder.images.stream_count, 3u);
    EXPECT_EQ(ref(builder, natural).image_record, 0u);
    for (const auto id : {large, larger}) {
        EXPECT_EQ(ref(builder, id).state, 1);
        EXPECT_EQ(ref(builder, id).image_record, 0u);
    }
    // 40 + 40 x 30 x 3 bytes, then 40 + 10 x 8 x 3.
    EXPECT_EQ(ref(builder, narrow).image_record, 3640u);
    EXPECT_EQ(ref(builder, wider).image_record, 3920u);

    // Many enlarged uses of a few sizes: the newest of each size is its primary.
    b::DocumentBuilder many;
    std::vector<std::uint32_t> ids;
    for (std::uint32_t i = 0; i < 30; ++i) ids.push_back(use(many, "file:///s.bmp", 50 + i % 3, 50));
    ASSERT_EQ(error_of(site.load(many)), "ok");
    EXPECT_EQ(many.images.stream_count, 1u);
    for (std::uint32_t i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        const b::ImageReference& r = ref(many, ids[i]);
        if (i >= 27) {
            EXPECT_EQ(r.state, 1);
            EXPECT_EQ(r.image_record, 0u);
        } else {
            EXPECT_EQ(r.state, 2);
            EXPECT_EQ(r.image_record, ids[27 + i % 3]);
        }
    }
}

TEST(LoadImages, DisplaySizesAndResizeLargeImages) {
    struct Case {
        const char* name;
        std::uint32_t image_width, image_height;
        std::uint32_t width, height;  // asked
        std::uint32_t options, max_width, max_height;
        std::string sides_and_scale;  // width, height, scale byte
    };
    const std::vector<Case> cases = {
        {"natural size", 5, 4, 0, 0, 0, 0, 0, "5 4 0"},
        {"1 x 1 at 0 x 0", 1, 1, 0, 0, 0x20, 144, 144, "1 1 0"},
        {"width: the height follows, ceil", 10, 5, 3, 0, 0, 0, 0, "3 2 0"},
        {"height only: the width follows, ceil; the shrink keeps the proportions", 10, 6, 0, 4, 0, 0, 0, "7 5 0"},
        {"both: the height then cuts the width", 10, 10, 5, 2, 0, 0, 0, "2 2 0"},
        {"larger than the image: natural", 5, 4, 9, 9, 0, 0, 0, "5 4 0"},
        {"288 x 100 within 144 wide", 288, 100, 0, 0, 0x20, 144, 0, "144 50 128"},
        {"without the option the maximum is not used", 288, 100, 0, 0, 0, 144, 0, "288 100 0"},
        {"taller than the maximum height: scale of the height", 20, 40, 0, 0, 0x20, 0, 10, "5 10 64"},
        {"within the maximum: no scale", 20, 10, 0, 0, 0x20, 20, 10, "20 10 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Site site;
        site.files["file:///i.bmp"] = quorbel::test::bmp24_file(filled(c.image_width, c.image_height, 7, 7, 7));
        b::DocumentBuilder builder;
        builder.image_options = c.options;
        builder.max_image_width = c.max_width;
        builder.max_image_height = c.max_height;
        (void)use(builder, "file:///i.bmp", c.width, c.height);
        ASSERT_EQ(error_of(site.load(builder)), "ok");
        const auto record = b::read_image_stream_record(builder.images.stream, 0);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(std::to_string(record->body.width) + " " + std::to_string(record->body.height) + " " +
                      std::to_string(record->header.scale),
                  c.sides_and_scale);
        EXPECT_EQ(record->header.body_size, 24 + record->body.width * record->body.height * 3);
    }
}

// A 1 x 1 BMP of 16 bits a pixel: "BM", the file size, 0, the offset 54 of the pixels; a header
// of 40 bytes: 1 x 1, one plane, 16 bits, no compression; one pixel and its padding.
const std::vector<std::uint8_t> BMP16 =
    hex("42 4D 3A 00 00 00 00 00 00 00 36 00 00 00  28 00 00 00 01 00 00 00 01 00 00 00 01 00 10 00"
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  00 00 00 00");

// A 2 x 1 GIF of indices 0 and 1 (10 20 30 and 40 50 60), index 0 transparent.
std::vector<std::uint8_t> keyed_gif() {
    return quorbel::test::join({hex("47 49 46 38 39 61  02 00 01 00  81 00 00"  // "GIF89a", a table of 4
                                    "10 20 30  40 50 60  70 80 90  A0 B0 C0"
                                    "21 F9 04 01 00 00 00 00"          // transparent index 0
                                    "2C 00 00 00 00 02 00 01 00 00"),  // the image: 2 x 1
                                quorbel::test::gif_lzw({0, 1}, 2), hex("3B")});
}

TEST(LoadImages, TheColourKeyTakesTheParagraphBackgroundInThatVersionOnly) {
    Site site;
    site.files["file:///k.gif"] = keyed_gif();
    b::DocumentBuilder builder;
    const auto yellow = use(builder, "file:///k.gif", 0, 0, b::IMAGE_NO_USEMAP | b::IMAGE_BACKGROUND, {0xFF, 0xFF, 0});
    const auto plain = use(builder, "file:///k.gif", 0, 0);
    ASSERT_EQ(error_of(site.load(builder)), "ok");
    ASSERT_EQ(builder.images.stream_count, 2u);
    EXPECT_EQ(ref(builder, plain).image_record, 0u);
    EXPECT_EQ(ref(builder, yellow).image_record, 46u);
    // The marks hold the colour key bit, and the key 10 20 30 stays in both headers.
    EXPECT_EQ(record_at(builder, 0).substr(96), "04 00 00 00 30 20 10 00");
    EXPECT_EQ(samples_at(builder, 0, 6), "10 40 20 50 30 60");
    EXPECT_EQ(record_at(builder, 46).substr(0, 11), "00 00 00 00");
    EXPECT_EQ(record_at(builder, 46).substr(12, 11), "03 00 00 00");  // flags: no usemap, background
    EXPECT_EQ(record_at(builder, 46).substr(96), "04 00 00 00 30 20 10 00");
    EXPECT_EQ(samples_at(builder, 46, 6), "FF 40 FF 50 00 60");
}

TEST(LoadImages, AddressLimitsAndSkippedEntries) {
    const auto bmp = quorbel::test::bmp24_file(filled(1, 1, 1, 1, 1));
    {
        SCOPED_TRACE("2047 bytes are loaded");
        Site site;
        const std::string address = "file:///" + std::string(2047 - 8, 'a');
        site.files[address] = bmp;
        b::DocumentBuilder builder;
        (void)use(builder, address, 0, 0);
        ASSERT_EQ(error_of(site.load(builder)), "ok");
        EXPECT_EQ(builder.images.stream_count, 1u);
    }
    {
        SCOPED_TRACE("2048 bytes refuse, nothing further is loaded");
        Site site;
        const std::string address = "file:///" + std::string(2048 - 8, 'a');
        b::DocumentBuilder builder;
        (void)use(builder, address, 0, 0);
        (void)use(builder, "file:///later.bmp", 0, 0);
        EXPECT_EQ(error_of(site.load(builder)),
                  "FUN_10019280: an image url of 0x800 bytes or more: the copy of the store slot +0x10 is not read");
        EXPECT_TRUE(site.fetched.empty());
    }
    {
        SCOPED_TRACE("excluded, served and not found: passed over silently");
        Site site;
        site.files["file:///ok.bmp"] = bmp;
        b::DocumentBuilder builder;
        (void)use(builder, "file:///excluded.bmp", 0, 0);
        builder.images.entries[0].excluded = 1;
        (void)use(builder, "file:///served.bmp", 0, 0);
        builder.images.entries[1].pending_references = 0;
        (void)use(builder, "file:///missing.bmp", 0, 0);
        (void)use(builder, "file:///ok.bmp", 0, 0);
        ASSERT_EQ(error_of(site.load(builder)), "ok");
        EXPECT_EQ(site.fetched, (std::vector<std::string>{"file:///missing.bmp", "file:///ok.bmp"}));
        EXPECT_TRUE(site.unloaded.empty());
        EXPECT_EQ(builder.images.entries[2].pending_references, 1u);
        EXPECT_EQ(builder.images.stream_count, 1u);
        EXPECT_EQ(record_at(builder, 0).substr(0, 11), "03 00 00 00");  // entry 3
    }
    {
        SCOPED_TRACE("an error of fetch stops the loading");
        Site site;
        b::DocumentBuilder builder;
        (void)use(builder, "http://host/a.bmp", 0, 0);
        EXPECT_EQ(error_of(site.load(builder)), "FUN_fetch: network");
    }
}

TEST(LoadImages, OffsiteImages) {
    struct Case {
        const char* name;
        std::string address;
        bool follow_offsite;
        std::uint32_t depth;
        bool loaded;
    };
    const std::vector<Case> cases = {
        {"same site", "file:///site/i.bmp", false, 0, true},
        {"another host", "file://other/i.bmp", false, 0, false},
        {"FollowOffsite with depth 0", "file://other/i.bmp", true, 0, false},
        {"FollowOffsite with depth 1", "file://other/i.bmp", true, 1, true},
        {"depth 1 without FollowOffsite", "file://other/i.bmp", false, 1, false},
        {"a data source is not tested", "vErazO://DS1", false, 0, true},
        {"11 bytes are tested", "vErazO://DS", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Site site;
        site.files[c.address] = quorbel::test::bmp24_file(filled(1, 1, 1, 1, 1));
        b::DocumentBuilder builder;
        builder.target_names.push_back(quorbel::test::bytes_of("file:///site/a.htm"));
        (void)use(builder, c.address, 0, 0);
        builder.images.entries[0].first_page = 0;
        ASSERT_EQ(error_of(site.load(builder, c.follow_offsite, c.depth)), "ok");
        EXPECT_EQ(builder.images.stream_count, c.loaded ? 1u : 0u);
        EXPECT_EQ(builder.images.entries[0].pending_references, c.loaded ? 0u : 1u);
    }
}

TEST(LoadImages, ImagesTheLoaderCannotTakeAreToldAndLeftOut) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        std::string result;
        std::vector<std::string> unloaded;
    };
    const std::vector<Case> cases = {
        {"a 16-bit BMP", BMP16, "ok", {"file:///i 84020004"}},
        {"not an image", hex("00 01 02"), "ok", {"file:///i 84020004"}},
        {"an ISX image", hex("49 53 58 00 10 00"), "ok", {"file:///i 80000000"}},
        {"an IS\\ image refuses", hex("49 53 5C 00 10 00"), "FUN_1008a370: an IS\\ image (handler 7): its loader is not ported",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Site site;
        site.files["file:///i"] = c.file;
        site.files["file:///next.bmp"] = quorbel::test::bmp24_file(filled(1, 1, 1, 1, 1));
        b::DocumentBuilder builder;
        (void)use(builder, "file:///i", 0, 0);
        (void)use(builder, "file:///next.bmp", 0, 0);
        EXPECT_EQ(error_of(site.load(builder)), c.result);
        EXPECT_EQ(site.unloaded, c.unloaded);
        EXPECT_EQ(builder.images.entries[0].pending_references, 1u);
        EXPECT_EQ(builder.images.stream_count, c.result == "ok" ? 1u : 0u);
    }
}

TEST(LoadImages, AStreamPastTwoGigabytesLeavesTheImageOut) {
    Site site;
    site.files["file:///a.bmp"] = quorbel::test::bmp24_file(filled(2, 2, 1, 1, 1));
    b::DocumentBuilder builder;
    builder.images.stream_end = 0x7FFFFFFF - 40 - 12 + 1;  // its end one past 2^31 - 1
    (void)use(builder, "file:///a.bmp", 0, 0);
    ASSERT_EQ(error_of(site.load(builder)), "ok");
    EXPECT_EQ(site.unloaded, (std::vector<std::string>{"file:///a.bmp 8007000b"}));
    EXPECT_EQ(builder.images.stream_count, 0u);
    EXPECT_TRUE(builder.images.stream.empty());

}

// What the decoders of a document write is bounded: each image is charged its three planes
// (a JPEG image's sides rounded up to 8) and, for a PNG file, the rows inflated from it, less
// its file's share (`per_file_byte` a byte of the file); the rest draws on the document's total.
// An image charged more than is left is not decoded and is told with E_OUT_OF_MEMORY, as an
// image whose planes cannot be had; a later image that fits in what is left is still loaded.
TEST(LoadImages, TheDecodeBudgetOfTheDocumentLeavesImagesOut) {
    EXPECT_EQ(conv::MAX_DOCUMENT_DECODE_BYTES, std::uint64_t{512} << 20);
    EXPECT_EQ(conv::DECODE_BYTES_PER_FILE_BYTE, 256u);
    const auto bmp = [](std::uint32_t w, std::uint32_t h) { return quorbel::test::bmp24_file(filled(w, h, 1, 2, 3)); };
    // A 4 x 4 GIF of one colour in a table of two, its 16 pixels in a few LZW codes.
    std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0x80, 0, 0, 10, 20, 30, 40, 50, 60,
                                     0x2C, 0, 0, 0, 0, 4, 0, 4, 0, 0};
    const auto lzw = quorbel::test::gif_lzw(std::vector<std::uint8_t>(16, 0), 2);
    gif.insert(gif.end(), lzw.begin(), lzw.end());
    gif.push_back(0x3B);
    // 48 bytes of planes and 4 rows of 12 bytes inflated.
    const auto png = quorbel::test::png_file({4, 4, 8, 2, false, {}, std::vector<std::uint8_t>(4 * 4 * 3, 9)});
    const auto jpeg = quorbel::test::jpeg_scan_storm(4, 4, 0, true);
    ASSERT_LT(gif.size(), 48u);  // a file smaller than its planes
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
        out::DecodeLimits limits;
        std::vector<std::string> unloaded;
    };
    const std::uint64_t bmp_size = bmp(4, 4).size();
    const std::vector<Case> cases = {
        {"a total over the images",
         {{"file:///a", bmp(2, 3)}, {"file:///b", bmp(3, 2)}, {"file:///c", bmp(2, 2)}, {"file:///d", bmp(1, 1)}},
         {30, 0},
         {"file:///b 8007000e", "file:///d 8007000e"}},
        {"a BMP one byte over", {{"file:///a", bmp(4, 4)}}, {47, 0}, {"file:///a 8007000e"}},
        {"a BMP that fits exactly", {{"file:///a", bmp(4, 4)}}, {48, 0}, {}},
        {"a GIF one byte over", {{"file:///a", gif}}, {47, 0}, {"file:///a 8007000e"}},
        {"a GIF that fits exactly", {{"file:///a", gif}}, {48, 0}, {}},
        {"a PNG one byte over its planes and rows", {{"file:///a", png}}, {95, 0}, {"file:///a 8007000e"}},
        {"a PNG that fits exactly", {{"file:///a", png}}, {96, 0}, {}},
        {"a JPEG one byte over its 8 x 8", {{"file:///a", jpeg}}, {191, 0}, {"file:///a 8007000e"}},
        {"a JPEG that fits exactly", {{"file:///a", jpeg}}, {192, 0}, {}},
        {"no budget left", {{"file:///a", bmp(1, 1)}}, {0, 0}, {"file:///a 8007000e"}},
        {"the file's share pays", {{"file:///a", bmp(4, 4)}, {"file:///b", bmp(4, 4)}}, {0, 1}, {}},
        {"the file's share and the total", {{"file:///a", gif}}, {48 - gif.size(), 1}, {}},
        {"the file's share and one byte too few", {{"file:///a", gif}}, {47 - gif.size(), 1}, {"file:///a 8007000e"}},
        // What a file's share leaves over is not kept for the next image.
        {"a share is not carried over",
         {{"file:///a", bmp(4, 4)}, {"file:///b", gif}},
         {0, 1},
         {"file:///b 8007000e"}},
        {"a share that pays for the image takes nothing from the total",
         {{"file:///a", bmp(4, 4)}, {"file:///b", gif}},
         {48, 1},
         {}},
        {"a share past 64 bits", {{"file:///a", bmp(4, 4)}}, {0, UINT64_MAX / bmp_size + 1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Site site;
        b::DocumentBuilder builder;
        for (const auto& [address, file] : c.files) {
            site.files[address] = file;
            (void)use(builder, address, 0, 0);
        }
        ASSERT_EQ(error_of(out::load_images(builder, false, 0, site.fetch(), site.report(), c.limits)), "ok");
        EXPECT_EQ(site.unloaded, c.unloaded);
        EXPECT_EQ(builder.images.stream_count, c.files.size() - c.unloaded.size());
    }
}

// A small file that claims the most pixels of 16-bit RGBA samples (64 Mi pixels: 192 MiB of
// planes and 512 MiB of rows to inflate) is past the default bounds however alone it is: it is
// told with E_OUT_OF_MEMORY before any plane is made.
TEST(LoadImages, ASmallFileOfTheMostSixteenBitPixelsIsLeftOutAlone) {
    const auto header_only = [](std::uint8_t depth) {
        std::vector<std::uint8_t> ihdr = {0, 0, 0x20, 0, 0, 0, 0x20, 0, depth, 6, 0, 0, 0};
        std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        for (const auto& chunk :
             {quorbel::test::png_chunk("IHDR", ihdr), quorbel::test::png_chunk("IDAT", {0x78, 0x9C})}) {
            file.insert(file.end(), chunk.begin(), chunk.end());
        }
        return file;
    };
    Site site;
    b::DocumentBuilder builder;
    site.files["file:///a"] = header_only(16);
    (void)use(builder, "file:///a", 0, 0);
    ASSERT_EQ(error_of(out::load_images(builder, false, 0, site.fetch(), site.report())), "ok");
    EXPECT_EQ(site.unloaded, std::vector<std::string>{"file:///a 8007000e"});
}

TEST(LoadImages, BrokenChainsRefuseOrGiveUp) {
    const auto bmp = quorbel::test::bmp24_file(filled(1, 1, 1, 1, 1));
    {
        SCOPED_TRACE("a latest reference that names no reference");
        Site site;
        site.files["file:///a.bmp"] = bmp;
        b::DocumentBuilder builder;
        (void)use(builder, "file:///a.bmp", 0, 0);
        builder.images.entries[0].latest_reference = 37;
        EXPECT_EQ(error_of(site.load(builder)), "FUN_10019340: " + std::string(SLOT_TEXT));
    }
    {
        SCOPED_TRACE("more pending than references without an image");
        Site site;
        site.files["file:///a.bmp"] = bmp;
        b::DocumentBuilder builder;
        (void)use(builder, "file:///a.bmp", 0, 0);
        builder.images.entries[0].pending_references = 2;
        ASSERT_EQ(error_of(site.load(builder)), "ok");
        EXPECT_EQ(site.unloaded, (std::vector<std::string>{"file:///a.bmp 80000000"}));
        EXPECT_EQ(builder.images.stream_count, 1u);  // the version made stays
        EXPECT_EQ(builder.images.entries[0].pending_references, 2u);
    }
}

// The run's own files and sink: the files are read from disk and what is left out reaches the
// sink; FollowOffsite is the link options' bit value 1.
TEST(Images, ReadsFilesAndTellsTheSink) {
    struct Sink final : conv::PageSink {
        std::vector<std::string> unloaded;
        void page(const conv::ObservedPage& /*page*/) override {}
        void image_unloaded(qf::ByteView address, std::int32_t code) override {
            unloaded.push_back(std::string(b::key_of(address)) + " " + std::to_string(code));
        }
    };
    quorbel::test::TempDir dir;
    const auto bmp = quorbel::test::bmp24_file(filled(3, 1, 1, 2, 3));
    dir.write("site/a.bmp", std::string(bmp.begin(), bmp.end()));
    dir.write("site/b16.bmp", std::string(BMP16.begin(), BMP16.end()));
    dir.write("other/c.bmp", std::string(bmp.begin(), bmp.end()));
    const std::string page = quorbel::conv::link::source_url((dir / "site/p.htm").string()).value();
    const std::string a = quorbel::conv::link::source_url((dir / "site/a.bmp").string()).value();
    const std::string b16 = quorbel::conv::link::source_url((dir / "site/b16.bmp").string()).value();
    const std::string missing = quorbel::conv::link::source_url((dir / "site/none.bmp").string()).value();
    const std::string c = "file://elsewhere" + quorbel::conv::link::source_url((dir / "other/c.bmp").string()).value().substr(7);

    for (const std::uint32_t link_options : {0u, 1u}) {
        SCOPED_TRACE(link_options);
        b::DocumentBuilder builder;
        builder.target_names.push_back(quorbel::test::bytes_of(page));
        for (const auto& address : {b16, missing, a, c}) (void)use(builder, address, 0, 0);
        for (auto& entry : builder.images.entries) entry.first_page = 0;
        Sink sink;
        ASSERT_EQ(error_of(out::images(builder, link_options, 1, {}, sink)), "ok");
        // -2080243708 is 0x84020004: a BMP of 16 bits is not loaded.
        EXPECT_EQ(sink.unloaded, (std::vector<std::string>{b16 + " -2080243708"}));
        // The offsite image is fetched only with FollowOffsite, and then not found.
        EXPECT_EQ(builder.images.stream_count, 1u);
        EXPECT_EQ(builder.images.entries[2].pending_references, 0u);
    }
}

// A page converted through the page loop, then its images loaded: the builder's stream as the
// writer close finds it.
TEST(Images, APageWithOneImageAtTwoWidths) {
    quorbel::test::TempDir dir;
    const auto bmp = quorbel::test::bmp24_file(filled(200, 4, 0x10, 0x20, 0x30));
    dir.write("img/pic.bmp", std::string(bmp.begin(), bmp.end()));
    dir.write("page.htm", "<p>One <img src=img/pic.bmp width=100> two <img src=img/pic.bmp#x width=50>");
    quorbel::ConversionRequest request;
    request.sources = {(dir / "page.htm").string()};
    conv::Converter converter(request.options);
    ASSERT_EQ(error_of(out::set_up_converter(converter, request)), "ok");
    conv::NullSink sink;
    bool text_page = false;
    quorbel::conv::RefusalPlace place;
    ASSERT_EQ(error_of(out::run_page_loop(converter, request, sink, text_page, place)), "ok");
    b::DocumentBuilder& builder = converter.builder;
    ASSERT_EQ(builder.images.entries.size(), 1u);
    ASSERT_EQ(error_of(out::images(builder, request.options.link_options, request.options.maximum_offsite_depth, {}, sink)),
              "ok");
    ASSERT_EQ(builder.images.stream_count, 2u);
    // The latest use first: 50 x 1, then 100 x 2 at 16 + 24 + 150.
    EXPECT_EQ(record_at(builder, 0),
              to_hex(hex("00 00 00 00  02 00 00 00  AE 00 00 00  00 00 00 00"
                         "00 00 00 00  32 00 00 00  01 00 00 00  03 00 00 00"
                         "00 00 00 00  00 00 00 00")));
    EXPECT_EQ(record_at(builder, 190),
              to_hex(hex("00 00 00 00  02 00 00 00  70 02 00 00  00 00 00 00"
                         "00 00 00 00  64 00 00 00  02 00 00 00  03 00 00 00"
                         "00 00 00 00  00 00 00 00")));
    EXPECT_EQ(builder.images.references.at(1).image_record, 0u);
    EXPECT_EQ(builder.images.references.at(0).image_record, 190u);
}

// From the command line: the only image of the page is a BMP of 16 bits, which is not loaded;
// the document is written without it.
TEST(Images, APageWhoseOnlyImageIsNotLoadedConverts) {
    quorbel::test::TempDir dir;
    dir.write("b16.bmp", std::string(BMP16.begin(), BMP16.end()));
    dir.write("page.htm", "<p>Text <img src=b16.bmp>");
    const auto r = quorbel::test::run_cli({(dir / "page.htm").string(), "--engine", "css", "-q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "page.pdb"));
}

}  // namespace
