#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "css/cells/pages.hpp"

namespace cells = quorbel::css::cells;

TEST(PageClasses, ByPageCountThenFirstAppearance) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> flags;
        std::vector<std::uint8_t> classes;
        std::vector<std::uint32_t> class_index;
    };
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
        for (std::size_t i = 0; i < c.flags.size(); ++i) pages.push_back({static_cast<std::uint32_t>(10 * i), c.flags[i]});
        EXPECT_EQ(cells::page_classes(pages), (cells::PageClasses{c.classes, c.class_index}));
    }
}
