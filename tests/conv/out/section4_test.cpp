/*
 * Checks how break marks and image references of a DocumentBuilder become the position-ordered
 * entries of section 4, along with two helpers tested on their own. Builders are filled by hand,
 * and the written image keys come from written_images, so an image's value can be predicted from
 * its key's index. Results are flattened to short strings, which lets one table hold both entries
 * and refusals. The helper tests cover the strict growth check and the sharing of page property
 * records.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "conv/out/section4.hpp"
#include "quorbel_format/internal_error.hpp"
#include "support/image_stream.hpp"
#include "support/results.hpp"

namespace b = quorbel::css::builder;
namespace cells = quorbel::css::cells;
namespace out = quorbel::conv::out;
using b::NONE;
using quorbel::test::error_of;

namespace {

// A key of NONE stands for a reference without an image record. The state bits default to 0, so a
// case names only the bit it is about.
b::ImageReference image(std::uint32_t position, std::uint32_t key, std::uint8_t state = 0) {
    b::ImageReference r{};
    r.previous = NONE;
    r.position = position;
    r.image_record = key;
    r.state = state;
    return r;
}

// Positions print in decimal and values in hex, so (3,10002) is position 3 with value 0x10002. The
// longest entry takes 21 characters and fits the buffer. A failed result gives its error text
// instead, comparable with the same expected string.
std::string entries_of(const quorbel_format::ConvResult<std::vector<quorbel::sdoc::ObjectEntry>>& result) {
    if (!result) return error_of(result);
    std::string text;
    for (const auto& e : *result) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "(%u,%x)", e.position, e.value);
        text += buf;
    }
    return text;
}

const char* const SEARCH_FAILS =
    "FUN_100b9710: an image record whose search FUN_100c2af0 fails: 100b993d jumps back to 100b9824 without reading "
    "the next record, the loop does not end";
const char* const NOT_GROWING =
    "FUN_100c5030: entries of section 4 whose positions do not grow: FUN_100c5030 wraps the key deltas and "
    "sdoc::table_record writes the wrap as is, but no vErazO reference exercises such entries";

}  // namespace

TEST(Section4Entries, BreakMarksAndImagesByPosition) {
    struct Case {
        const char* name;
        std::vector<b::BreakEntry> breaks;
        std::vector<b::ImageReference> images;
        std::string expected;
    };
    // A break gives its kind as the value, but only for kinds 1 to 5 and with a middle field of 0.
    // An image gives 0x10000 plus the index of its key: 300 is third in the keys, so 0x10002.
    // State bits 1 and 2 fail the search even though key 100 is written, yet a key of NONE is
    // dropped before that. Bit 4 changes nothing. Two entries at one position are refused, because
    // positions must strictly grow.
    const Case cases[] = {
        {"nothing", {}, {}, ""},
        {"break kinds 1 to 5; others and non-marks give nothing",
         {{1, 0, 1}, {2, 0, 5}, {3, 0, 6}, {4, 0, 0}, {5, 7, 2}},
         {},
         "(1,1)(2,5)"},
        {"images by their index among the written keys", {}, {image(3, 300), image(8, 100)}, "(3,10002)(8,10000)"},
        {"merged by position", {{5, 0, 2}, {9, 0, 3}}, {image(3, 200), image(7, 200)}, "(3,10001)(5,2)(7,10001)(9,3)"},
        {"an image without a key gives nothing", {}, {image(3, NONE)}, ""},
        {"the excluded bit is not read", {}, {image(3, 100, 4)}, "(3,10000)"},
        {"a break and an image at one position", {{4, 0, 1}}, {image(4, 100)}, NOT_GROWING},
        {"a key not written", {}, {image(3, 150)}, SEARCH_FAILS},
        {"a shared image (flag 1)", {}, {image(3, 100, 1)}, SEARCH_FAILS},
        {"a borrowed key (flag 2)", {}, {image(3, 100, 2)}, SEARCH_FAILS},
        {"a borrowed key of NONE gives nothing", {}, {image(3, NONE, 2)}, ""},
    };
    const std::vector<std::uint32_t> keys = {100, 200, 300};
    const auto written = quorbel::test::written_images(keys);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b::DocumentBuilder builder;
        builder.breaks = c.breaks;
        builder.images.references = c.images;
        EXPECT_EQ(entries_of(out::section4_entries(builder, written)), c.expected);
    }
}

TEST(Section4Entries, ImageRecordPast16BitsIsAProgramFault) {
    // A database holds fewer records than that: the index never wraps onto another image.
    std::vector<std::uint32_t> keys(0x10001);
    for (std::uint32_t i = 0; i < keys.size(); ++i) keys[i] = i;
    const auto written = quorbel::test::written_images(keys);
    b::DocumentBuilder builder;
    builder.images.references = {image(3, 0x10000)};
    // The fault is thrown, not returned as a refusal, so error_of could not see it; the cast
    // discards the unused result.
    EXPECT_THROW((void)out::section4_entries(builder, written), quorbel_format::InternalError);
}

TEST(FindNonIncreasing, StrictUnsignedGrowth) {
    const auto key = [](std::uint32_t v) { return v; };
    // 0x80000000 after 1 would count as a decrease in signed comparison, so this row proves the
    // keys are compared unsigned. Equal neighbours count as not growing, and an empty span has
    // nothing to report.
    const std::vector<std::uint32_t> growing = {0, 1, 0x80000000u, 0xFFFFFFFFu};
    const std::vector<std::uint32_t> equal = {1, 2, 2};
    const std::vector<std::uint32_t> wrapped = {0xFFFFFFFFu, 0};
    EXPECT_FALSE(out::find_non_increasing(std::span<const std::uint32_t>(growing), key));
    EXPECT_TRUE(out::find_non_increasing(std::span<const std::uint32_t>(equal), key));
    EXPECT_TRUE(out::find_non_increasing(std::span<const std::uint32_t>(wrapped), key));
    EXPECT_FALSE(out::find_non_increasing(std::span<const std::uint32_t>(), key));
}

TEST(InternPageProperties, PooledRecordsByUse) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> classes;
        cells::PageClasses expected;
    };
    // The first expected list holds each class once, the most used first; the second has one entry
    // per page. With classes 1, 0, 0, class 0 is used twice and takes the first record although
    // page 0 does not use it. Uses need not be adjacent to be counted, and at two uses each 0
    // stays ahead of 1.
    const Case cases[] = {
        {"two pages of one class share one record", {0, 0}, {{0}, {0, 0}}},
        {"the class used more comes first", {1, 0, 0}, {{0, 1}, {1, 0, 0}}},
        {"alternating classes count every page", {0, 1, 0, 1}, {{0, 1}, {0, 1, 0, 1}}},
        {"no pages", {}, {{}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<cells::PageStart> pages;
        // Each page gets its index as a distinct, growing start, so only the classes differ
        // between the cases.
        for (std::size_t i = 0; i < c.classes.size(); ++i) pages.push_back({static_cast<std::uint32_t>(i), c.classes[i]});
        EXPECT_EQ(out::intern_page_properties(pages).value(), c.expected);
    }
}
