/*
 * Checks how the builder's page entries become page starts and how these are sorted into classes.
 * page_records skips empty pages, refuses flags and starts outside its rules, and turns each
 * remaining page into a start and a flag; page_classes then numbers the flags by how many pages
 * have them. The last test runs both in that order. Refusals are compared word for word.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "css/cells/pages.hpp"
#include "sdoc/class_entries.hpp"
#include "support/results.hpp"

namespace cells = quorbel::css::cells;

TEST(PageClasses, ByPageCountThenFirstAppearance) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> flags;
        std::vector<std::uint8_t> classes;
        std::vector<std::uint32_t> class_index;
    };
    // classes lists the class values, most pages first and ties by first appearance; class_index
    // gives each page the position of its class in that list. With flags 9, 8, 7, 7, 7, 8, class 7
    // has three pages, 8 two and 9 one, so the first page gets index 2. Only the low byte counts:
    // 0x102 and 2 are one class.
    const Case cases[] = {
        {"tie, first seen first", {1, 0, 1, 0}, {1, 0}, {0, 1, 0, 1}},
        {"more pages of 1", {0, 1, 1}, {1, 0}, {1, 0, 0}},
        {"two pages, one each", {0, 1}, {0, 1}, {0, 1}},
        {"any byte values", {5, 3, 5, 3, 7}, {5, 3, 7}, {0, 1, 0, 1, 2}},
        {"last seen most used", {9, 8, 7, 7, 7, 8}, {7, 8, 9}, {2, 1, 0, 0, 0, 1}},
        {"the low byte is the class", {0x102, 2, 0x300}, {2, 0}, {0, 0, 1}},
        {"no pages", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<cells::PageStart> pages;
        // The starts are fillers; no expected value depends on them.
        for (std::size_t i = 0; i < c.flags.size(); ++i) pages.push_back({static_cast<std::uint32_t>(10 * i), c.flags[i]});
        EXPECT_EQ(cells::page_classes(pages), (cells::PageClasses{c.classes, c.class_index}));
    }
}

namespace {

namespace b = quorbel::css::builder;

b::PageEntry page(std::uint32_t start, std::uint32_t end, std::uint32_t flags) {
    b::PageEntry p{};
    p.start = start;
    p.end = end;
    p.flags = flags;
    return p;
}

const char* const NO_TEXT =
    "FUN_100bd1e0: no page with text: writer+0x444 = 0, section 1 is not written, where sdoc::assemble writes one "
    "record";
const char* const NO_GROWTH =
    "FUN_100c5030: a page start that does not grow below the text length: FUN_100c5030 wraps the key deltas and "
    "FUN_100bd1e0 ends the keys at the text length, which sdoc::run_tables writes unchanged, but no vErazO reference "
    "exercises such a page";
const char* const BACKGROUND =
    "FUN_1001bd70: a page background (record +0x1a8 & 1): its colour in the document object is not carried, B12";
const char* const OTHER_FLAG =
    "FUN_100bcef0: a page flag other than 1 and 2 (record +0x1a8): no writer of the builder is established for it";

std::string text_of(const quorbel_format::ConvResult<std::vector<cells::PageStart>>& result) {
    // A refusal takes the place of the list, so one string comparison covers both outcomes.
    if (!result) return quorbel::test::error_of(result);
    std::string out;
    for (const auto& p : *result) out += "(" + std::to_string(p.start) + "," + std::to_string(p.flag) + ")";
    return out;
}

}  // namespace

TEST(PageRecords, StartsClassesAndRefusals) {
    struct Case {
        const char* name;
        std::vector<b::PageEntry> pages;
        std::uint32_t text_length;
        std::string answer;
    };
    // Flags value 2 becomes flag 1, and 0 stays 0. A start must be below the text length, so 20 of
    // 20 is refused, and above the start before it. Emptiness is looked at first, then the flags,
    // then the start: page(3, 3, 1) is skipped, and page(5, 12, 4) is refused for its flag. If no
    // page is left, that is a refusal too.
    const Case cases[] = {
        {"two pages", {page(0, 10, 0), page(10, 20, 2)}, 20, "(0,0)(10,1)"},
        {"no pages", {}, 20, NO_TEXT},
        {"a lone empty page", {page(0, 0, 0)}, 20, NO_TEXT},
        {"empty pages are skipped unchecked",
         {page(0, 10, 2), page(3, 3, 1), page(0, 0, 4), page(10, 20, 0)}, 20, "(0,1)(10,0)"},
        {"a start at the text length, first page", {page(20, 25, 0)}, 20, NO_GROWTH},
        {"a start past the text length", {page(0, 10, 0), page(30, 40, 0)}, 20, NO_GROWTH},
        {"a start equal to the one before", {page(5, 10, 0), page(5, 12, 0)}, 20, NO_GROWTH},
        {"a start below the one before", {page(5, 10, 0), page(4, 12, 0)}, 20, NO_GROWTH},
        {"flags 1", {page(0, 10, 1)}, 20, BACKGROUND},
        {"flags 3: the background first", {page(0, 10, 3)}, 20, BACKGROUND},
        {"flags 4", {page(0, 10, 4)}, 20, OTHER_FLAG},
        {"flags before growth", {page(5, 10, 0), page(5, 12, 4)}, 20, OTHER_FLAG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text_of(cells::page_records(c.pages, c.text_length)), c.answer);
    }
}

TEST(PageRecords, ThePageCountIsCheckedFirst) {
    std::vector<b::PageEntry> pages;
    // 65534 is 0xfffe, the most allowed. The starts run from 0 to 65533, all below the text
    // length, so only the count is at its limit.
    for (std::uint32_t i = 0; i < 65534; ++i) pages.push_back(page(i, i + 1, 0));
    const auto accepted = cells::page_records(pages, 65534);
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(accepted->size(), 65534u);

    pages.push_back(page(0, 1, 1));  // would be refused for its background, but is never looked at
    EXPECT_EQ(text_of(cells::page_records(pages, 65535)),
              "FUN_100bcef0: more than 0xfffe page records: the writer fails with 0x85160002");
}

// The limit as the page loop asks for it: a count at the limit passes, one more is refused,
// naming the limit in hex.
TEST(PageRecords, ThePageCountRefusal) {
    // The limit is a parameter, so small values show the boundary without long lists: 3 of 3
    // passes, 4 of 3 does not. With a limit of 0, only a count of 0 passes.
    const struct {
        std::size_t count;
        std::size_t most;
        std::string answer;
    } cases[] = {
        {0xFFFE, cells::MAX_PAGES, "ok"},
        {0xFFFF, cells::MAX_PAGES, "FUN_100bcef0: more than 0xfffe page records: the writer fails with 0x85160002"},
        {3, 3, "ok"},
        {4, 3, "FUN_100bcef0: more than 0x3 page records: the writer fails with 0x85160002"},
        {0, 0, "ok"},
        {1, 0, "FUN_100bcef0: more than 0x0 page records: the writer fails with 0x85160002"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " of " + std::to_string(c.most));
        EXPECT_EQ(quorbel::test::error_of(cells::page_count_refusal(c.count, c.most)), c.answer);
    }
}

TEST(PageRecords, ClassesOfThePageList) {
    const auto list = cells::page_records(std::vector{page(0, 5, 0), page(5, 9, 2), page(9, 12, 2)}, 12);
    ASSERT_TRUE(list.has_value());
    // Flags 0, 2, 2 became 0, 1, 1. Class 1 has two pages and comes first, so the first page, of
    // class 0, gets index 1.
    EXPECT_EQ(cells::page_classes(*list), (cells::PageClasses{{1, 0}, {1, 0, 0}}));
}
