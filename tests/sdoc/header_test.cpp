/*
 * Checks the fixed 212-byte header record of a document. One test compares every byte of a filled
 * sample, and the others change a single field of that sample and look at its bytes by offset.
 * Numbers are written high byte first, while the date travels as one packed 64-bit value with the
 * year in its low bits, so the date tests cover both the packing and the order in the record.
 */
#include <gtest/gtest.h>

#include "sdoc/header.hpp"
#include "support/bytes.hpp"

namespace sdoc = quorbel::sdoc;
using quorbel::test::hex;
using quorbel::test::to_hex;

namespace {

// Written apart from pack_date, so the sample does not depend on the function PackedDate tests.
// The 64-bit parameters matter, since shifting a 32-bit int by 32 or more is undefined.
constexpr std::uint64_t date(std::uint64_t y, std::uint64_t mo, std::uint64_t d, std::uint64_t h,
                             std::uint64_t mi, std::uint64_t s) {
    return y | mo << 16 | d << 24 | h << 32 | mi << 40 | s << 48;
}

// Fields differ so that swapped ones show up. Only the first two and last two of the 18 sections
// are filled; the rest must come out as zeros.
sdoc::DocumentHeader sample() {
    sdoc::DocumentHeader h;
    h.date = date(2024, 3, 5, 14, 7, 9);
    h.text_bytes = 0x00012345;
    h.page_count = 3;
    h.first_closing = 0x0010;
    h.text_mode = 2;
    h.exported_name_records = 1;
    h.link_target_records = 2;
    h.directory = 0x000D;
    h.paragraph_groups = 0x0005;
    h.table_groups = 0x0009;
    h.messages = 0x000E;
    h.sections[0] = {1, 2};
    h.sections[1] = {4, 1};
    h.sections[16] = {0x0F, 3};
    h.sections[17] = {0x0102, 0x0304};
    return h;
}

}  // namespace

TEST(DocumentHeader, EveryByteOfAFullHeader) {
    const auto bytes = sdoc::header_record(sample());
    ASSERT_EQ(bytes.size(), 212u);
    // The sections are split: all 18 firsts come before all 18 counts, so section 17 gives 01 02
    // at the end of one run and 03 04 at the end of the other. The first closing record is written
    // twice, as itself and plus one.
    EXPECT_EQ(to_hex(bytes), to_hex(hex(
        // version, tag
        "00 80 03 00  03 00 69 73 53 69 6C 6F"
        // date 2024-03-05 14:07:09, 0
        "07 E8 03 05 0E 07 09 00"
        // text bytes, 8, 0x1000, 0, pages, closing m and m + 1
        "00 01 23 45  00 08  10 00  00 00  00 03  00 10  00 11"
        // text flags, 8 reserved bytes
        "00 08  00 00 00 00 00 00 00 00"
        // 0x2E: constants, colour use, image byte, 1
        "06 15  F0 00  01 01  00 00  00 00 00 01"
        // 0x3A: charset 106, exported names, 0, link targets
        "00 6A  00 01  00 00  00 02"
        // 0x42 to 0x7F: zero
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
        // 0x80: 4, directory, paragraph groups, table groups, messages, 18
        "00 04  00 0D  00 05  00 09  00 0E  00 12"
        // firsts of sections 0-17
        "00 01 00 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 0F 01 02"
        // counts of sections 0-17
        "00 02 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 03 03 04")));
}

TEST(DocumentHeader, TextModeGivesFlagsAndCharset) {
    struct Case {
        std::uint8_t mode;
        const char* flags;
        const char* charset;
    };
    // Modes 0 and 1 share the flags and differ only in the charset; mode 2 changes both.
    for (const Case& c : {Case{0, "00 00", "00 00"}, Case{1, "00 00", "08 CC"}, Case{2, "00 08", "00 6A"}}) {
        SCOPED_TRACE(int{c.mode});
        auto h = sample();
        h.text_mode = c.mode;
        const auto bytes = sdoc::header_record(h);
        EXPECT_EQ(to_hex(bytes.data() + 0x24, 2), c.flags);
        EXPECT_EQ(to_hex(bytes.data() + 0x3A, 2), c.charset);
    }
}

TEST(DocumentHeader, PageCountSaturates) {
    // 0xFFFF is the largest count that fits. Cut to 16 bits, 0x10000 would read as 0 and 200000 as
    // 0x0D40.
    for (std::size_t pages : {std::size_t{0xFFFF}, std::size_t{0x10000}, std::size_t{200000}}) {
        SCOPED_TRACE(pages);
        auto h = sample();
        h.page_count = pages;
        // The temporary record lives until the end of the full expression, so the pointer into it
        // is still valid inside to_hex.
        EXPECT_EQ(to_hex(sdoc::header_record(h).data() + 0x1E, 2), "FF FF");
    }
}

TEST(DocumentHeader, UnknownTextModeIsAProgramFault) {
    quorbel_format::SilentInternalErrors quiet;
    auto h = sample();
    // Modes 0 to 2 have flags and a charset; 3 is the first without.
    h.text_mode = 3;
    EXPECT_THROW((void)sdoc::header_record(h), quorbel_format::InternalError);
}

TEST(DocumentHeader, PackedDate) {
    // Read from the low end: year 07E8, month 03, day 05, hour 0E, minute 07, second 09, and a top
    // byte of zero.
    EXPECT_EQ(sdoc::pack_date({2024, 3, 5, 14, 7, 9}), 0x0009070E050307E8u);
    // The largest 16-bit year fills its field without spilling into the month, 0C, just above it.
    EXPECT_EQ(sdoc::pack_date({65535, 12, 31, 23, 59, 59}), 0x003B3B171F0CFFFFu);
    sdoc::DocumentHeader h = sample();
    h.date = sdoc::pack_date({2024, 3, 5, 14, 7, 9});
    const auto bytes = sdoc::header_record(h);
    EXPECT_EQ(to_hex(std::vector<std::uint8_t>(bytes.begin() + 0x0C, bytes.begin() + 0x14)), "07 E8 03 05 0E 07 09 00");
}
