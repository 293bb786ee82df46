/*
 * Checks how export_lists turns a flat map of keys such as "p0:top" into one entry per page with
 * its anchors. The digits pick the page by index, the text after the first colon is the anchor,
 * and an empty anchor gives the number of the page itself.
 */
#include "sdoc/exports.hpp"

#include <gtest/gtest.h>

namespace sdoc = quorbel::sdoc;
using quorbel_format::names::ExportedAnchor;
using quorbel_format::names::ExportedPage;

TEST(ExportLists, PagesWithTheirSortedAnchors) {
    const std::vector<std::string> pages = {"index.html", "b.html", "c.html"};
    // Page 1 has an anchor but no "p1:" key, so b.html is left out together with it. Page 2 has
    // only its own key and stays, with no anchors.
    const sdoc::NameMap map = {{"p0:", 5}, {"p0:top", 7}, {"p0:a", 9}, {"p2:", 11}, {"p1:x", 3}};
    const std::vector<ExportedPage> want = {
        {"index.html", 5, {{"a", 9}, {"top", 7}}},
        {"c.html", 11, {}},
    };
    EXPECT_EQ(sdoc::export_lists(pages, map), want);
}

TEST(ExportLists, KeysThatNameNoAnchor) {
    const std::vector<std::string> pages = {"only.html"};
    // The index must be plain decimal without a sign, leading zero or trailing letter. The last
    // key holds 2 to the power 64, which would wrap to page 0 in 64 bits.
    const sdoc::NameMap map = {
        {"p0:", 1},     {"p1:x", 2},  // index past the pages
        {"p:x", 3},     {"p+0:x", 4}, {"p-0:x", 5}, {"p00:x", 6}, {"p0x:y", 7}, {"q0:x", 8},
        {"p0", 9},      {"P0:x", 10},
        {"p0:a:b", 11},  // the anchor keeps everything after the first colon
        {"p18446744073709551616:x", 12},
    };
    const std::vector<ExportedPage> want = {{"only.html", 1, {{"a:b", 11}}}};
    EXPECT_EQ(sdoc::export_lists(pages, map), want);
}

TEST(ExportLists, AnchorsSortedAsBytes) {
    const std::vector<std::string> pages = {"p", "q"};
    // The number 0 still counts as present, so page q is listed. Byte 0xC3 must sort after "z",
    // which fails if chars are compared as signed.
    const sdoc::NameMap map = {{"p1:", 0}, {"p1:\xC3\xA9", 1}, {"p1:z", 2}, {"p1:Z", 3}, {"p1:zz", 4}};
    const std::vector<ExportedPage> want = {{"q", 0, {{"Z", 3}, {"z", 2}, {"zz", 4}, {"\xC3\xA9", 1}}}};
    EXPECT_EQ(sdoc::export_lists(pages, map), want);
}

TEST(ExportLists, Empty) {
    const std::vector<std::string> pages = {"a"};
    EXPECT_TRUE(sdoc::export_lists(pages, {}).empty());
    EXPECT_TRUE(sdoc::export_lists({}, {{"p0:", 1}}).empty());
}
