// The bookmark record: names cut and counted, the padding, the destinations.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "css/builder.hpp"
#include "css/builder/bookmarks.hpp"
#include "support/bytes.hpp"

namespace {

namespace b = quorbel::css::builder;
using quorbel::test::hex;

// A builder whose bookmarks have these names and destinations.
b::DocumentBuilder with_bookmarks(const std::vector<std::pair<std::string, std::uint32_t>>& marks) {
    b::DocumentBuilder builder;
    for (const auto& [name, destination] : marks) {
        // The start is the size of the shared text before this name is added, so the entry must be
        // pushed before the insert. "Intro" gets start 0 and length 5, "Chapter One" start 5 and
        // length 11.
        builder.bookmarks.push_back({static_cast<std::uint32_t>(builder.bookmark_text.size()),
                                     static_cast<std::uint32_t>(name.size()), 0, destination});
        builder.bookmark_text.insert(builder.bookmark_text.end(), name.begin(), name.end());
    }
    return builder;
}

TEST(BookmarkRecord, RecordsTypedByHand) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::uint32_t>> marks;
        std::string record;
    };
    // A record is four fixed bytes, a two-byte count, the two-byte S, the names each ended by a
    // zero byte, a pad byte when S is odd, then four-byte destinations, high byte first. S counts
    // the zero bytes: 5 + 1 + 11 + 1 = 18 = 0x12. The cut name gives 31 + 1 = 32 = 0x20.
    const std::vector<Case> cases = {
        {"two names, S even",
         {{"Intro", 0x10}, {"Chapter One", 0xFFFFFFFF}},
         "00 08 00 00 | 00 02 | 00 12 |"
         "49 6E 74 72 6F 00 | 43 68 61 70 74 65 72 20 4F 6E 65 00 |"
         "00 00 00 10 | FF FF FF FF"},
        {"one name, S odd: one pad byte S does not count",
         {{"abcd", 0x01020304}},
         "00 08 00 00 | 00 01 | 00 05 | 61 62 63 64 00 | 00 | 01 02 03 04"},
        {"a name of 40 bytes cut to 31",
         {{std::string(31, 'x') + "123456789", 7}},
         "00 08 00 00 | 00 01 | 00 20 |"
         "78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 00 |"
         "00 00 00 07"},
        {"an empty name", {{"", 5}}, "00 08 00 00 | 00 01 | 00 01 | 00 | 00 | 00 00 00 05"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = b::write_bookmark_names(with_bookmarks(c.marks));
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(*record, hex(c.record));
    }
}

TEST(BookmarkRecord, HoldsTheFirst1024Bookmarks) {
    std::vector<std::pair<std::string, std::uint32_t>> marks;
    // The remainder keeps each name at two bytes, so S is easy to work out, while the destination
    // i tells which bookmark an entry came from.
    for (std::uint32_t i = 0; i < 1500; ++i) marks.emplace_back(std::string("m") + std::to_string(i % 10), i);
    const auto record = b::write_bookmark_names(with_bookmarks(marks));
    ASSERT_TRUE(record.has_value());
    // 1024 names of 2 bytes and their zero bytes: S = 3072, even.
    ASSERT_EQ(record->size(), 8u + 3072 + 4 * 1024);
    // The count is 0x0400 = 1024, not 1500, and S is 0x0C00 = 3072.
    EXPECT_EQ(std::vector<std::uint8_t>(record->begin(), record->begin() + 8), hex("00 08 00 00 04 00 0C 00"));
    // The last destination is 0x3FF = 1023, that of the 1024th bookmark; the 476 after it are
    // dropped without failing the call.
    EXPECT_EQ(std::vector<std::uint8_t>(record->end() - 4, record->end()), hex("00 00 03 FF"));
}

// An empty list gives no value at all rather than a record with a count of 0.
TEST(BookmarkRecord, NoBookmarkNoRecord) { EXPECT_FALSE(b::write_bookmark_names(b::DocumentBuilder{}).has_value()); }

}  // namespace
