// The end of a document in the builder: links resolved to names and page starts, usemap
// references to their maps, links into other documents to their numbered targets, the
// Unresolved Links page and the web-link option, and handles that name nothing.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "css/builder.hpp"
#include "css/builder/finish.hpp"
#include "quorbel_format/bytes.hpp"
#include "support/builder.hpp"
#include "support/results.hpp"

namespace {

namespace b = quorbel::css::builder;
namespace ext = quorbel::css::externals;
using quorbel::test::error_of;
using quorbel::test::register_target;
using quorbel_format::as_bytes;
using quorbel_format::ByteView;

constexpr std::uint32_t NONE = b::NONE;
constexpr std::string_view HEADING = "Unresolved links:\n";

const std::string GENERIC = "a builder slot met a case whose code is not established (css/builder)";
const std::string FLUSH =
    "FUN_100160f0: FUN_10018370 (final flush) reaches a name of flag 8 without the object +0x738, a name key "
    "shorter than its 10 bytes X<hex8>: or longer than the 0x800 bytes of the store read, or a link record or "
    "fragment that cannot be read: what FUN_100160f0 does then is not established";
const std::string LONG_KEY =
    "FUN_1000e480: a target page or anchor of an ExternalDocuments link with a key longer than the 0x200 bytes of "
    "one pass of FUN_100324b0: a whole pass equal leaves the shorter key equal to the longer one, so the "
    "comparison is then no total order and which node the tree of DAT_10132198 (FUN_10033c00) answers depends on "
    "its shape";

// A document built by hand, page by page, through the builder's own operations.
struct Doc {
    b::DocumentBuilder builder;

    void page(std::string_view address, std::uint32_t charset = 0) {
        if (!builder.find_target(as_bytes(address)).index) register_target(builder, address);
        ASSERT_EQ(builder.begin_page(as_bytes(address), charset), 0u) << address;
    }
    void text(std::string_view bytes) { quorbel_format::put_bytes(builder.text, as_bytes(bytes)); }
    void anchor(std::string_view name) { ASSERT_EQ(builder.add_anchor(as_bytes(name)).status, 0u) << name; }

    // A text link of the open page (an empty address: the page itself); answers its handle.
    std::uint32_t link(std::string_view address, std::optional<std::string_view> fragment = std::nullopt,
                       std::uint32_t spec = NONE) {
        std::optional<ByteView> f;
        if (fragment) f = as_bytes(*fragment);
        EXPECT_EQ(builder.begin_link(as_bytes(address), false, f, spec), 0u) << address;
        const std::uint32_t handle = builder.link.marker;
        builder.close_link();
        return handle;
    }

    // A link without a page (a bookmark's, a map area's, an image's usemap reference), made as
    // the bookmarks converter makes one: appended at once, the open link left as it was.
    std::uint32_t pageless(std::string_view address, std::optional<std::string_view> fragment, std::uint32_t start,
                           std::uint32_t end) {
        const b::OpenLink saved = builder.link;
        std::optional<ByteView> f;
        if (fragment) f = as_bytes(*fragment);
        EXPECT_EQ(builder.begin_link(as_bytes(address), false, f, NONE), 0u) << address;
        b::LinkEntry entry = builder.link.entry;
        entry.page = NONE;
        entry.start = start;
        entry.end = end;
        entry.destination = NONE;
        builder.links.push_back(entry);
        const std::uint32_t handle = builder.link_total;
        builder.link_total += b::LINK_SIZE;
        builder.link = saved;
        return handle;
    }

    void bookmarks(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) builder.bookmarks.push_back({0, 0, NONE, NONE});
    }

    const b::LinkEntry& at(std::uint32_t handle) const { return builder.links.at(handle / b::LINK_SIZE); }
    std::uint32_t destination(std::uint32_t handle) const { return at(handle).destination; }
};

std::string text_of(const quorbel_format::Bytes& bytes, std::size_t from = 0) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end()};
}

std::optional<ByteView> heading() { return as_bytes(HEADING); }

// ---- Links into this document ----

TEST(FinishDocument, EveryLinkLeadsToANameOfItsPageOrItsStart) {
    for (const bool with_heading : {false, true}) {
        SCOPED_TRACE(with_heading ? "with the heading" : "without the heading");
        Doc d;
        d.bookmarks(2);
        d.page("a.htm");
        d.anchor("top");
        d.text("AAAA");
        const auto intro = d.link("page.htm", "intro");
        const auto missing = d.link("page.htm", "missing");
        const auto bare = d.link("page.htm");
        const auto self = d.link("", "top");
        d.page("page.htm");  // starts at 4
        d.text("hello");
        d.anchor("intro");  // at 9
        d.text("more");
        d.anchor("Intro");  // names are compared byte for byte
        const auto area = d.pageless("page.htm", "intro", 0, b::LINK_MAP_AREA + 1);
        const auto mark = d.pageless("page.htm", std::nullopt, 16, b::LINK_BOOKMARK);
        const auto text = d.builder.text;

        ASSERT_EQ(error_of(b::finish_document(d.builder, with_heading ? heading() : std::nullopt)), "ok");
        EXPECT_EQ(d.destination(intro), 9u);
        EXPECT_EQ(d.destination(missing), 4u);
        EXPECT_EQ(d.destination(bare), 4u);
        EXPECT_EQ(d.destination(self), 0u);
        EXPECT_EQ(d.destination(area), 9u);
        EXPECT_EQ(d.destination(mark), 4u);
        EXPECT_EQ(d.builder.bookmarks[0].destination, NONE);
        EXPECT_EQ(d.builder.bookmarks[1].destination, 4u);

        // No page is added and none is left open; the heading registers the page's address.
        EXPECT_EQ(d.builder.pages.size(), 2u);
        EXPECT_EQ(d.builder.text, text);
        EXPECT_EQ(d.builder.page.marker, NONE);
        EXPECT_EQ(d.builder.page.target, NONE);
        const auto registered = d.builder.find_target(as_bytes("Unresolved Links")).index;
        EXPECT_EQ(registered.has_value(), with_heading);
        if (registered) {
            EXPECT_EQ(d.builder.targets[*registered].page_slot, 144u);
        }
    }
}

TEST(FinishDocument, UsemapReferencesLeadToTheMapTheirNameKeysAndCountIt) {
    Doc d;
    d.page("a.htm");
    d.text("xy");
    // The image-map reader's list of map names: "m" names the second map kept, "later" a map
    // not ended yet.
    d.builder.name_lists.push_back(b::NameList{{{quorbel_format::Bytes{'m'}, 61}, {quorbel_format::Bytes{'l'}, NONE}},
                                               {{"m", 0}, {"l", 1}}});
    d.builder.page.map_name_list = static_cast<std::uint32_t>(d.builder.name_lists.size());
    d.builder.maps.push_back({{}, {}, 0, 0});
    d.builder.maps.push_back({{}, {}, 61, 0});
    const auto first = d.pageless("a.htm", "m", 0, b::LINK_USEMAP);
    const auto second = d.pageless("a.htm", "m", 0, b::LINK_USEMAP);
    const auto unknown = d.pageless("a.htm", "zz", 0, b::LINK_USEMAP);
    const auto unended = d.pageless("a.htm", "l", 0, b::LINK_USEMAP);
    d.builder.end_page();

    ASSERT_EQ(error_of(b::finish_document(d.builder, std::nullopt)), "ok");
    EXPECT_EQ(d.destination(first), 61u);
    EXPECT_EQ(d.destination(second), 61u);
    EXPECT_EQ(d.destination(unknown), NONE);
    EXPECT_EQ(d.destination(unended), NONE);
    EXPECT_EQ(d.builder.maps[0].use_count, 0u);
    EXPECT_EQ(d.builder.maps[1].use_count, 2u);
}

// ---- Links into other documents ----

TEST(FinishDocument, ExternalDocumentsLinksLeadToTheirTargetsNumbers) {
    Doc d;
    d.builder.externals.emplace();
    ext::push_spec(*d.builder.externals, as_bytes("Other"), as_bytes("docs/"), {}, 0);
    d.page("a.htm");
    const auto a = d.link("p.htm#a", std::nullopt, 0);
    const auto bee = d.link("p.htm#b", std::nullopt, 0);
    const auto page = d.link("p.htm", std::nullopt, 0);
    const auto again = d.link("P.HTM#a", std::nullopt, 0);  // another target key, the same page there

    ASSERT_EQ(error_of(b::finish_document(d.builder, std::nullopt)), "ok");
    // A target's links register newest first (p, b, a); the page is numbered before its
    // anchors, the anchors from the last registered: p, a, b.
    EXPECT_EQ(d.destination(page), 0u);
    EXPECT_EQ(d.destination(a), 1u);
    EXPECT_EQ(d.destination(bee), 2u);
    EXPECT_EQ(d.destination(again), 1u);
    for (const auto handle : {a, bee, page, again}) {
        EXPECT_EQ(d.at(handle).target, NONE);
        EXPECT_EQ(d.at(handle).fragment, 0x50000u);
    }
    EXPECT_EQ(d.builder.externals->targets.size(), 3u);
}

// ---- The Unresolved Links page ----

TEST(FinishDocument, UnresolvedLinksAreListedOnALastPage) {
    Doc d;
    d.builder.option_flags = b::OPTION_CHARSET_FROM_PAGE;
    d.bookmarks(1);
    d.page("a.htm", 2252);
    d.text("Hello");
    const auto web = d.link("http://x.org/a.htm");
    const auto gone = d.link("gone.htm", "s\x80");  // U+0080 has no windows-1252 byte
    const auto mark = d.pageless("gone.htm", std::nullopt, 0, b::LINK_BOOKMARK);
    const auto self = d.link("", "nowhere");

    ASSERT_EQ(error_of(b::finish_document(d.builder, heading())), "ok");
    EXPECT_EQ(text_of(d.builder.text, 5),
              "Unresolved links:\nhttp://x.org/a.htm\ngone.htm#s?\ngone.htm\n");
    EXPECT_EQ(d.destination(self), 0u);  // a missing name of a converted page leads to its start
    EXPECT_EQ(d.destination(web), 5u);   // the first leads to the page's start
    EXPECT_EQ(d.destination(gone), 42u);
    EXPECT_EQ(d.destination(mark), 54u);
    EXPECT_EQ(d.builder.bookmarks[0].destination, 54u);

    ASSERT_EQ(d.builder.pages.size(), 2u);
    const auto target = d.builder.find_target(as_bytes("Unresolved Links")).index;
    ASSERT_TRUE(target);
    EXPECT_EQ(d.builder.targets[*target], (b::TargetEntry{0, 0, NONE, 0, 72, 0, 0}));
    const b::PageEntry& last = d.builder.pages[1];
    EXPECT_EQ(last.target, *target);
    EXPECT_EQ(last.target_again, *target);
    EXPECT_EQ(last.start, 5u);
    EXPECT_EQ(last.end, 63u);
    EXPECT_EQ(last.first_link, 4u * 28);
    EXPECT_EQ(last.link_count, 0u);
    EXPECT_EQ(last.title, NONE);
    EXPECT_EQ(d.builder.page.marker, NONE);

    // The page's formats: black on white, the text at size 10, from its start to its end.
    b::ParagraphFormat paragraph{};
    paragraph[12] = 3;
    paragraph[56] = paragraph[57] = paragraph[58] = 0xFF;
    b::CharacterFormat character{};
    character[4] = 10;
    character[8] = 3;
    character[52] = character[53] = character[54] = 0xFF;
    EXPECT_EQ(d.builder.paragraph_formats.records.find(paragraph), std::optional<std::uint32_t>(1));
    EXPECT_EQ(d.builder.character_formats.records.find(character), std::optional<std::uint32_t>(1));
    EXPECT_EQ(d.builder.paragraph_runs.runs, (std::vector<b::FormatRun>{{0, 0}, {5, 1}}));
    EXPECT_EQ(d.builder.character_runs.runs, (std::vector<b::FormatRun>{{0, 0}, {5, 1}}));
    EXPECT_EQ(d.builder.style, (b::StyleFrame{0, 0, 0}));
    EXPECT_TRUE(d.builder.style_stack.empty());
}

TEST(FinishDocument, RefusalsOfTheUnresolvedLinksPage) {
    struct Case {
        const char* name;
        std::uint32_t charset;
        bool holds_the_address;
        bool unresolved;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"the address is a target already", 2252, true, false, "FUN_10017290: " + GENERIC},
        {"a charset the encoders do not serve", 17, false, true, "FUN_10016940: " + GENERIC},
        {"that charset, nothing to write", 17, false, false, "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Doc d;
        d.builder.option_flags = b::OPTION_CHARSET_FROM_PAGE;
        d.page("a.htm", c.charset);
        d.text("abc");
        if (c.holds_the_address) d.link("Unresolved Links", "x");
        if (c.unresolved) d.link("gone.htm");
        EXPECT_EQ(error_of(b::finish_document(d.builder, heading())), c.error);
    }
}

// ---- The web-link option ----

TEST(FinishDocument, UnresolvedWebLinksLeadIntoDocumentsNamedAfterTheirSites) {
    Doc d;
    d.builder.link_options = b::LINK_OPTION_WEB_LINKS;
    d.builder.externals.emplace();
    ext::push_spec(*d.builder.externals, as_bytes("Manual"), as_bytes("manual/"), {}, 0);
    d.page("a.htm");
    d.text("abc");
    const auto deep = d.link("http://site.org/docs/a.htm");
    const auto anchor = d.link("http://site.org/b.htm", "top");
    const auto mark = d.pageless("http://site.org/c.htm", std::nullopt, 0, b::LINK_BOOKMARK);
    const auto bare = d.link("http://bare.net");
    d.bookmarks(1);

    ASSERT_EQ(error_of(b::finish_document(d.builder, std::nullopt)), "ok");
    const auto& specs = d.builder.externals->specs;
    ASSERT_EQ(specs.size(), 3u);
    EXPECT_EQ(text_of(specs[1].path), "http://site.org/");
    EXPECT_EQ(text_of(specs[1].prefix), "http://site.org/");
    EXPECT_TRUE(specs[1].map_file.empty());
    EXPECT_EQ(specs[1].flags, 0x20000u);
    EXPECT_EQ(text_of(specs[2].prefix), "http://bare.net");  // a site without a path is the whole key
    EXPECT_EQ(d.builder.spec_lowest, 1u);
    EXPECT_EQ(d.builder.spec_highest, 2u);

    // Site one numbers c, then b's anchor, then docs/a.htm; site two its page after them.
    EXPECT_EQ(d.destination(mark), 0u);
    EXPECT_EQ(d.destination(anchor), 1u);
    EXPECT_EQ(d.destination(deep), 2u);
    EXPECT_EQ(d.destination(bare), 3u);
    for (const auto handle : {deep, anchor, bare}) {
        EXPECT_EQ(d.at(handle).target, NONE);
        EXPECT_EQ(d.at(handle).fragment, 0x50000u);
    }
    // A link without a page keeps its target and fragment and is marked in its end field.
    EXPECT_NE(d.at(mark).target, NONE);
    EXPECT_EQ(d.at(mark).fragment, NONE);
    EXPECT_EQ(d.at(mark).end, 0x80010000u);
    EXPECT_EQ(d.builder.pages.size(), 1u);
    EXPECT_EQ(d.builder.text.size(), 3u);
}

TEST(FinishDocument, WebLinksWithTheHeadingAreListedWithoutItAndChained) {
    Doc d;
    d.builder.link_options = b::LINK_OPTION_WEB_LINKS;
    d.builder.externals.emplace();
    // A list specification for the site, numbered by a link through it before step four.
    ext::push_spec(*d.builder.externals, as_bytes("Other"), as_bytes("http://site.org/"), {}, 0);
    d.page("a.htm");
    d.text("abc");
    const auto through = d.link("p.htm", std::nullopt, 0);
    const auto late = d.link("http://site.org/x.htm");  // its site is numbered: nothing finds it
    const auto fresh = d.link("http://web.net/y.htm");
    const auto formats = d.builder.paragraph_formats.records.size();

    ASSERT_EQ(error_of(b::finish_document(d.builder, heading())), "ok");
    EXPECT_EQ(d.destination(through), 0u);
    EXPECT_EQ(d.destination(late), fresh);  // left in the chain: the next link's handle
    EXPECT_EQ(d.destination(fresh), 1u);
    EXPECT_EQ(d.at(late).fragment, NONE);
    EXPECT_EQ(d.at(fresh).fragment, 0x50000u);
    EXPECT_EQ(d.builder.spec_lowest, 0u);
    EXPECT_EQ(d.builder.spec_highest, 1u);

    ASSERT_EQ(d.builder.pages.size(), 2u);
    EXPECT_EQ(text_of(d.builder.text, 3), "http://site.org/x.htm\nhttp://web.net/y.htm\n");
    EXPECT_EQ(d.builder.paragraph_formats.records.size(), formats);  // nothing pushed
    // The pop met an empty stack: no format is current.
    EXPECT_EQ(d.builder.style, (b::StyleFrame{0, NONE, NONE}));
}

// ---- Handles and records that name nothing ----

TEST(FinishDocument, CorruptHandlesAreRefusedNotFollowed) {
    struct Case {
        const char* name;
        std::function<void(Doc&)> corrupt;
        std::string error;
    };
    const std::string flush = "FUN_10018370: " + GENERIC;
    const std::vector<Case> cases = {
        {"a page slot past the pages", [](Doc& d) { d.builder.targets[0].page_slot = 72 * 5; }, flush},
        {"a page slot between two pages", [](Doc& d) { d.builder.targets[0].page_slot = 36; }, flush},
        {"a bookmark start not a multiple of 16", [](Doc& d) { d.builder.links[1].start = 8; }, flush},
        {"a bookmark start past the list", [](Doc& d) { d.builder.links[1].start = 32; }, flush},
        {"a chain leaving the link table", [](Doc& d) { d.builder.targets[0].last_link = 28 * 99; }, flush},
        {"a chain looping on itself",
         [](Doc& d) {
             d.builder.links[0].previous = 0;
             d.builder.targets[0].link_count = 1000000;
         },
         flush},
        {"a fragment outside the record stream", [](Doc& d) { d.builder.links[0].fragment = 1u << 30; }, flush},
        {"a name list that is not there", [](Doc& d) { d.builder.pages[0].name_list = 9; }, flush},
        {"an external target without the externals state",
         [](Doc& d) { d.builder.targets[0].flags = b::TARGET_EXTERNAL; }, FLUSH},
        {"an external target's specification past the list",
         [](Doc& d) {
             d.builder.externals.emplace();
             d.builder.targets[0].flags = b::TARGET_EXTERNAL;
             d.builder.targets[0].page_slot = 0;
         },
         "0x85030001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Doc d;
        d.bookmarks(2);
        d.page("a.htm");  // target 0, page 0, links 0 and 1
        d.anchor("top");
        d.link("", "top");
        d.pageless("a.htm", std::nullopt, 16, b::LINK_BOOKMARK);
        d.builder.end_page();
        c.corrupt(d);
        EXPECT_EQ(error_of(b::finish_document(d.builder, std::nullopt)), c.error);
    }
}

TEST(FinishDocument, ExternalKeysAndFragmentsOverTheirLimitsAreRefused) {
    struct Case {
        const char* name;
        std::string address;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"a page of 2038 bytes", std::string(2038, 'p'), LONG_KEY},  // registered, then too long a key
        {"a page of 2039 bytes", std::string(2039, 'p'), FLUSH},
        {"a fragment of 0x800 bytes", "p.htm#" + std::string(0x800, 'f'), LONG_KEY},
        {"a fragment of 0x801 bytes", "p.htm#" + std::string(0x801, 'f'), FLUSH},
        {"a page of 512 bytes", std::string(512, 'p'), "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Doc d;
        d.builder.externals.emplace();
        ext::push_spec(*d.builder.externals, as_bytes("Other"), as_bytes("docs/"), {}, 0);
        d.page("a.htm");
        d.link(c.address, std::nullopt, 0);
        EXPECT_EQ(error_of(b::finish_document(d.builder, std::nullopt)), c.error);
    }
}

}  // namespace
