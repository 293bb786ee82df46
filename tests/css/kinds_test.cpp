/*
 * Turns property entries written in hex into per-kind records and compares each record, printed as
 * text, with one written out by hand. A row's entries go into the list of its kind,
 * next_kind_record reads them through a cursor, and text_of flattens the result so that one string
 * comparison covers kind, headers and columns. The cursor carries the position between calls and
 * yields an empty optional once no list with entries is left.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "css/kinds.hpp"
#include "support/bytes.hpp"

namespace kinds = quorbel::css::kinds;
using quorbel::test::hex;
using quorbel::test::to_hex;

namespace {

// A record as text: "kind K | header, header | column 1 strings | column 2 | column 3",
// each string in hex, strings separated by ", " (an empty string shows as "()").
std::string text_of(const kinds::PropertyKindRecord& r) {
    auto list = [](const std::vector<std::vector<std::uint8_t>>& strings) {
        std::string out;
        // The separator depends on `out` already holding text, so an empty string has to print as
        // "()": at the front it would otherwise vanish together with its comma.
        for (const auto& s : strings) out += (out.empty() ? "" : ", ") + (s.empty() ? std::string("()") : to_hex(s));
        return out;
    };
    std::string out = "kind " + std::to_string(r.kind) + " | " + list(r.main);
    for (const auto& column : r.extra) out += " | " + list(column);
    return out;
}

std::string serialise(std::uint8_t kind, const std::vector<const char*>& entries) {
    kinds::KindLists lists;
    for (const char* e : entries) lists[kind].push_back(hex(e));
    kinds::KindCursor cursor{lists};
    auto record = kinds::next_kind_record(cursor);
    // An EXPECT because gtest's fatal assertions need a function that returns void. A missing
    // record therefore runs on to the return, which has to test it before reading it.
    EXPECT_TRUE(record.has_value());
    EXPECT_FALSE(kinds::next_kind_record(cursor).has_value());
    return record ? text_of(*record) : "";
}

}  // namespace

TEST(KindRecords, HeadersAndColumnsPerKind) {
    struct Case {
        const char* name;
        std::uint8_t kind;
        std::vector<const char*> entries;
        const char* record;
    };
    // The first header byte gets 0x10, 0x20 or 0x40 added for a string in column 1, 2 or 3. The
    // first paragraph row fills columns 1 and 3, so its own 0x01 becomes 0x51. A column holds
    // strings just for the headers that flag it: three padding headers, but two strings in column
    // 1 and one in column 2.
    const Case cases[] = {
        {"padding: all sums equal, s1 = s3 and s2 = s4, s3 differs", 4,
         {"00 05 05 05 05", "00 05 07 05 07", "00 05 07 06 07"},
         "kind 4 | 00 05, 10 05, 30 05 | 07, 07 | 06 07 | "},
        {"pair: second colour 0, then 5", 2, {"00 00 03 00 00 00", "00 00 03 00 05 00"}, "kind 2 | 00 03, 10 03 | 00 05 |  | "},
        {"pair: a high byte in each colour", 2, {"00 00 03 01 05 02"}, "kind 2 | 30 03 | 01 05 | 02 | "},
        {"font: its own bit 0x10 flags an empty column", 0, {"12 0C", "00 0A"}, "kind 0 | 12 0C, 00 0A | () |  | "},
        {"colour: the whole entry", 1, {"00 20 40 A0"}, "kind 1 | 00 20 40 A0 |  |  | "},
        {"margins: a1 and b1", 3, {"00 00 05 00 00 00 05 00 00 00"}, "kind 3 | 30 00 | 00 05 00 00 | 05 00 00 00 | "},
        {"margins: a2 alone stays in the header", 3, {"00 00 00 05 00 05 00 00 00 00"}, "kind 3 | 00 05 |  |  | "},
        {"borders: equal sides but the colours", 5, {"00 00 01 00 01 00 02 00 01 00 01 01 01 01 90 90 90 90"},
         "kind 5 | 20 01 01 90 |  | 00 01 00 02 00 01 | "},
        {"borders: one side only", 5, {"00 00 01 00 00 00 00 00 00 00 02 00 00 00 90 00 00 00"},
         "kind 5 | 30 01 02 90 | 00 00 00 00 00 00 00 00 | 00 00 00 00 00 00 | "},
        {"paragraph: borders, N and U", 6, {"01 02 03 00 00 00 04 00 00 00 00 07 02 01 00 00"},
         "kind 6 | 51 02 03 00 | 04 00 00 07 |  | 01 02 00 00"},
        {"paragraph: a high byte of the pair", 6, {"00 00 03 01 00 00 00 00 00 00 00 00 00 00 00 00"},
         "kind 6 | 20 00 03 00 |  | 01 00 00 00 | "},
        {"character: margins and padding", 7, {"01 00 01 00 00 00 02 00 00 00 03 00"},
         "kind 7 | 31 00 01 00 | 00 00 02 00 | 00 00 00 03 | "},
        {"character: the default font alone", 7, {"00 00 01 00 00 00 00 00 00 00 00 00"}, "kind 7 | 00 00 01 00 |  |  | "},
        {"cell: a pixel width of 120", 8, {"00 01 00 00 00 00 00 00 78 00"}, "kind 8 | 10 00 | 01 00 00 78 |  | "},
        {"cell: a vertical code alone", 8, {"03 00 00 00 00 00 00 00 00 00"}, "kind 8 | 03 00 |  |  | "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(serialise(c.kind, c.entries), c.record);
    }
}

TEST(KindRecords, TheCursorSkipsEmptyKindsInOrder) {
    kinds::KindLists lists;
    // Filled in the order 7, 0, so that the result 0, 7 must come from the cursor and not from the
    // order of insertion.
    lists[7].push_back(hex("00 00 01 00 00 00 00 00 00 00 00 00"));
    lists[0].push_back(hex("00 0A"));
    kinds::KindCursor cursor{lists};
    std::vector<std::uint8_t> seen;
    while (auto record = kinds::next_kind_record(cursor)) seen.push_back(record->kind);
    EXPECT_EQ(seen, (std::vector<std::uint8_t>{0, 7}));
    EXPECT_FALSE(kinds::next_kind_record(cursor).has_value());  // stays at the end
}
