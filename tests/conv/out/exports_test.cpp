/*
 * Checks how the pages and anchors of a document builder are turned into an export table: page
 * names relative to the first target, their keys and order, the anchor runs, the size limits and
 * the errors. Each test fills a Doc, may then alter the builder's public data by hand, calls
 * export_table and compares the result. The helpers flatten the table into strings so that one
 * comparison covers content, order and count together. The order of Doc calls matters, because the
 * first target registered is the base for the page names.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "conv/out/exports.hpp"
#include "quorbel_format/names.hpp"
#include "support/builder.hpp"
#include "support/results.hpp"
#include "text.hpp"

namespace {

namespace b = quorbel::css::builder;
namespace out = quorbel::conv::out;
namespace qf = quorbel_format;
using quorbel::test::error_of;

struct Anchor {
    std::string name;
    std::uint32_t position;
};

// A document made the way the page loop makes one: each page registered as a target, begun,
// given some text and its anchors, ended.
struct Doc {
    b::DocumentBuilder builder;

    // Registers an address as a target without converting it (a first target that is no page).
    void target(std::string_view address) { quorbel::test::register_target(builder, address); }

    // Puts one 'x' before each anchor, so on the first page the n-th name stands at position n,
    // counted from 1, and position 0 is left to the top anchor. With {"Top", "abc"} the text is
    // "xx." and the anchors are at 1 and 2.
    void page(std::string_view address, const std::vector<std::string>& anchors = {}) {
        // An address registered earlier through target() is reused, so its place among the targets
        // stays as it was.
        if (!builder.find_target(qf::as_bytes(address)).index) target(address);
        // A failed ASSERT returns from page() only; the calling test runs on with a page begun but
        // not ended.
        ASSERT_EQ(builder.begin_page(qf::as_bytes(address), 0), 0u) << address;
        for (const std::string& name : anchors) {
            builder.text.push_back('x');
            ASSERT_EQ(builder.add_anchor(qf::as_bytes(name)).status, 0u) << name;
        }
        // Text after the last anchor, so that no name stands at the very end of the page; a page
        // without anchors still gets one character.
        builder.text.push_back('.');
        builder.end_page();
    }
};

std::string text(const qf::Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

std::vector<std::string> page_names(const out::ExportTable& table) {
    std::vector<std::string> names;
    for (const auto& p : table.pages) names.push_back(text(p.name));
    return names;
}

// A page owns the anchors from first_anchor up to first_anchor + anchor_count in the table's
// shared list. The at() call throws when a run reaches past that list, so a wrong run fails the
// test instead of reading stray memory.
std::vector<Anchor> anchors_of(const out::ExportTable& table, const out::ExportedPage& page) {
    std::vector<Anchor> anchors;
    for (std::uint64_t i = 0; i < page.anchor_count; ++i) {
        const auto& a = table.anchors.at(page.first_anchor + i);
        anchors.push_back({text(a.name), a.position});
    }
    return anchors;
}

// Two anchors "a" at 1 and the empty name at 0 give "[a@1][@0]"; a missing, extra or misplaced
// anchor changes the string.
std::string anchor_text(const std::vector<Anchor>& anchors) {
    std::string s;
    for (const auto& a : anchors) s += "[" + a.name + "@" + std::to_string(a.position) + "]";
    return s;
}

TEST(ExportTable, OnePageUnderItsOwnFileNameWithItsTopAnchorAndNames) {
    Doc doc;
    doc.page("file:///C:/Site/A.htm", {"Top", "abc"});
    const auto table = out::export_table(doc.builder);
    ASSERT_TRUE(table) << error_of(table);
    ASSERT_EQ(table->pages.size(), 1u);
    // The target's key is lowered already; the page's key is that of "a.htm".
    EXPECT_EQ(text(table->pages[0].name), "a.htm");
    EXPECT_EQ(table->pages[0].key, 0xB59Du);
    EXPECT_EQ(table->pages[0].first_anchor, 0u);
    // By key: "Top" 0xA6D5, "abc" 0xBE3D, the top anchor (empty, the page's start) 0xFFFF.
    EXPECT_EQ(anchor_text(anchors_of(*table, table->pages[0])), "[Top@1][abc@2][@0]");
    std::vector<std::uint16_t> keys;
    for (const auto& a : table->anchors) keys.push_back(a.key);
    EXPECT_EQ(keys, (std::vector<std::uint16_t>{0xA6D5, 0xBE3D, 0xFFFF}));
}

TEST(ExportTable, NamesRelativeToTheFirstPage) {
    struct Case {
        const char* what;
        const char* page;
        const char* name;
    };
    // The first target is http://h/Site/Index.htm (no page of its own here).
    const Case cases[] = {
        {"same folder", "http://h/Site/x.htm", "x.htm"},
        {"sub-folder", "http://h/Site/Sub/x.htm", "Sub/x.htm"},
        {"folder beside", "http://h/Folder/x.htm", "../Folder/x.htm"},
        {"the root folder", "http://h/x.htm", "../x.htm"},
        {"folders compared without case", "http://h/SITE/sub/x.htm", "sub/x.htm"},
        {"folder that only begins alike", "http://h/Sitemap/x.htm", "../Sitemap/x.htm"},
        {"scheme and host without case", "HTTP://H/Site/x.htm", "x.htm"},
        {"another host: whole address", "http://other/Site/x.htm", "http://other/Site/x.htm"},
        {"another scheme: whole address", "ftp://h/Site/x.htm", "ftp://h/Site/x.htm"},
        {"a query, never the fragment", "http://h/Site/q.htm?a=1#f", "q.htm?a=1"},
        {"an empty query adds nothing", "http://h/Site/q.htm?#f", "q.htm"},
        {"the start page's folder", "http://h/Site/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Doc doc;
        // Must come before page(): otherwise the page itself would be the first target and its
        // name would be taken relative to its own folder.
        doc.target("http://h/Site/Index.htm");
        doc.page(c.page);
        const auto table = out::export_table(doc.builder);
        ASSERT_TRUE(table) << error_of(table);
        // The expected list has one element, so this also shows that a target without a page gets
        // no entry.
        EXPECT_EQ(page_names(*table), std::vector<std::string>{c.name});
        // The name keeps its case while the key is taken from the lowered form: "Sub/x.htm" is
        // keyed as "sub/x.htm".
        EXPECT_EQ(table->pages[0].key, qf::names::name_key(qf::as_bytes(quorbel::text::ascii_lowered(c.name))));
    }
}

TEST(ExportTable, EmptyNameHasTheTopKey) {
    Doc doc;
    // The page is its own base here, and nothing follows the last slash, so the relative name is
    // empty.
    doc.page("http://h/s/");
    const auto table = out::export_table(doc.builder);
    ASSERT_TRUE(table) << error_of(table);
    EXPECT_EQ(page_names(*table), std::vector<std::string>{""});
    EXPECT_EQ(table->pages[0].key, 0xFFFFu);
}

TEST(ExportTable, PageNameOver1024BytesIsLeftOut) {
    for (const std::size_t length : {1024u, 1025u}) {
        SCOPED_TRACE(length);
        Doc doc;
        doc.page("http://h/s/a.htm", {"n"});
        doc.page("http://h/s/" + std::string(length, 'x'), {"m"});
        const auto table = out::export_table(doc.builder);
        ASSERT_TRUE(table) << error_of(table);
        EXPECT_EQ(table->pages.size(), length == 1024 ? 2u : 1u);
        EXPECT_EQ(table->anchors.size(), length == 1024 ? 4u : 2u);
    }
}

TEST(ExportTable, PagesDifferingInCaseAreKeptOnceWithTheAnchorsOfTheFirst) {
    Doc doc;
    doc.page("http://h/s/Page.htm", {"one"});
    doc.page("http://h/s/PAGE.htm", {"two", "three"});
    const auto table = out::export_table(doc.builder);
    ASSERT_TRUE(table) << error_of(table);
    EXPECT_EQ(page_names(*table), std::vector<std::string>{"Page.htm"});
    EXPECT_EQ(anchor_text(anchors_of(*table, table->pages[0])), "[one@1][@0]");
    // The second page's "two", "three" and top anchor are absent from the whole list, not merely
    // unreferenced.
    EXPECT_EQ(table->anchors.size(), 2u);
}

TEST(ExportTable, PageKeysFoldCaseAnchorKeysDoNot) {
    Doc doc;
    doc.page("http://h/s/ABC", {"ABC"});
    const auto table = out::export_table(doc.builder);
    ASSERT_TRUE(table) << error_of(table);
    EXPECT_EQ(text(table->pages[0].name), "ABC");
    EXPECT_EQ(table->pages[0].key, 0xBE3Du);  // the key of "abc"
    // The anchor's key comes from the name as written. Index 0 is the named anchor because the top
    // anchor's key, 0xFFFF, sorts last.
    EXPECT_EQ(table->anchors[0].key, qf::names::name_key(qf::as_bytes("ABC")));
    EXPECT_NE(table->anchors[0].key, 0xBE3Du);
}

TEST(ExportTable, PagesInKeyOrderAnchorRunsInBuilderOrder) {
    Doc doc;
    const std::vector<std::string> files = {"p1.htm", "p2.htm", "p3.htm", "p4.htm", "p5.htm", "p6.htm"};
    for (std::size_t i = 0; i < files.size(); ++i) doc.page("http://h/s/" + files[i], {"n" + std::to_string(i)});
    const auto table = out::export_table(doc.builder);
    ASSERT_TRUE(table) << error_of(table);
    ASSERT_EQ(table->pages.size(), files.size());
    for (std::size_t i = 1; i < table->pages.size(); ++i) {
        const auto& a = table->pages[i - 1];
        const auto& c = table->pages[i];
        // Pages with equal keys are ordered by name, so the order is fixed even when keys collide.
        EXPECT_TRUE(a.key < c.key || (a.key == c.key && text(a.name) < text(c.name))) << i;
    }
    // The run of the i-th page converted starts at 2 i, whatever its place among the pages.
    for (const auto& p : table->pages) {
        // Recovers the conversion order from the name, as the pages are now sorted by key. A name
        // not in the list gives i = 6 and an expected start of 12, which no run of these six pages
        // has.
        const auto i = static_cast<std::size_t>(std::find(files.begin(), files.end(), text(p.name)) - files.begin());
        EXPECT_EQ(p.first_anchor, 2 * i) << text(p.name);
        EXPECT_EQ(p.anchor_count, 2u);
    }
}

TEST(ExportTable, NamesAtNoPositionAreSkippedAndAnEmptyNameYieldsToTheTop) {
    Doc doc;
    doc.page("http://h/s/a.htm", {"gone", "", "kept"});
    // Takes "gone", which stood at 1, out of the export. The empty name at 2 gives way to the top
    // anchor at 0, so only one empty name remains.
    doc.builder.name_lists[0].entries[0].value = b::NONE;
    const auto table = out::export_table(doc.builder);
    ASSERT_TRUE(table) << error_of(table);
    EXPECT_EQ(anchor_text(anchors_of(*table, table->pages[0])), "[kept@3][@0]");
}

TEST(ExportTable, Failures) {
    struct Case {
        const char* what;
        void (*spoil)(Doc&);
        const char* error;
    };
    // The spoilers count on the two pages built below: target 0 is a.htm, the base, and target 1
    // is b.htm. Only b.htm has names, so name_lists[0] is its list, yet a name_list of 0 in a page
    // means that it has none. A count of 3 is one more than its two entries.
    const Case cases[] = {
        {"no target", [](Doc& d) { d.builder.targets.clear(); },
         "FUN_1001be00: no name entry 0: slot +0x10c answers 5 and FUN_100b1ed0 reads its buffer as it is"},
        {"no target names", [](Doc& d) { d.builder.target_names.clear(); },
         "FUN_1001be00: name entry 0 missing or past 0x800 bytes: the bound of slot +0x10c is not modelled"},
        {"first target name over 2048 bytes", [](Doc& d) { d.builder.target_names[0].resize(2049, 'x'); },
         "FUN_1001be00: name entry 0 missing or past 0x800 bytes: the bound of slot +0x10c is not modelled"},
        {"page target past the targets", [](Doc& d) { d.builder.pages[0].target = 7; }, "0xffffffff"},
        {"page address over 2048 bytes", [](Doc& d) { d.builder.target_names[1].resize(2049, 'x'); }, "0xffffffff"},
        {"names without a list", [](Doc& d) { d.builder.pages[1].name_list = 0; }, "0xffffffff"},
        {"list shorter than the count", [](Doc& d) { d.builder.pages[1].name_count = 3; }, "0xffffffff"},
        {"anchor name over 2048 bytes", [](Doc& d) { d.builder.name_lists[0].entries[0].name.resize(2049, 'n'); },
         "0xffffffff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh document for each case, so that one spoiled field can't cause the error expected
        // of the next.
        Doc doc;
        doc.page("http://h/s/a.htm");
        doc.page("http://h/s/b.htm", {"x", "y"});
        c.spoil(doc);
        EXPECT_EQ(error_of(out::export_table(doc.builder)), c.error);
    }
}

TEST(ExportTable, AnchorNameOf2048BytesIsExported) {
    Doc doc;
    doc.page("http://h/s/a.htm", {"x"});
    // The longest anchor name accepted; one byte more is the last case of the failures above. The
    // two anchors are this name and the top.
    doc.builder.name_lists[0].entries[0].name.assign(2048, 'n');
    const auto table = out::export_table(doc.builder);
    ASSERT_TRUE(table) << error_of(table);
    EXPECT_EQ(table->anchors.size(), 2u);
}

}  // namespace
