// Link targets, links, anchors and the link filter of the document builder.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "css/builder.hpp"
#include "quorbel_format/bytes.hpp"
#include "support/builder.hpp"
#include "support/bytes.hpp"

namespace {

namespace b = quorbel::css::builder;
using quorbel::test::register_target;
using quorbel_format::as_bytes;
using quorbel_format::ByteView;

// One value stands for each kind of absence checked here: no specification given to a link, no
// fragment, no previous link in a chain and no link open.
constexpr std::uint32_t NO_LINK_KEY = b::NONE;

// The text of the record at an offset of the record stream.
std::string record_at(const b::DocumentBuilder& builder, std::uint32_t offset) {
    // A missing record becomes a text that the expected keys and fragments never equal, so a wrong
    // offset shows up as a readable mismatch instead of a read through an empty result.
    const auto record = builder.records.read(offset);
    if (!record) return "<no record>";
    return {reinterpret_cast<const char*>(record->data()), record->size()};
}

std::string name_of(const b::DocumentBuilder& builder, std::uint32_t target) {
    // The bounds-checked at() makes a wrong target index fail the test with an exception rather
    // than read past the list.
    const auto& name = builder.target_names.at(target);
    return {name.begin(), name.end()};
}

// A builder with the page a.htm registered at `depth` and open, as page number 4.
b::DocumentBuilder on_page(std::uint32_t depth = 0) {
    // The page takes target index 0, so the first new address a test links to becomes index 1. The
    // EXPECT macros are needed because the ASSERT ones return without a value and do not compile
    // in a function that returns a builder.
    b::DocumentBuilder builder;
    builder.page_number = 4;
    // The initializer gives, in order, the depth, the number of the page that first met the
    // target, the marker of its last link, its link count and its specification; the last value is
    // the flags. A page that nothing links to yet therefore has no last link and a count of 0.
    EXPECT_TRUE(builder.intern_target(as_bytes("a.htm"), b::TargetEntry{depth, 0, NO_LINK_KEY, 0, NO_LINK_KEY, 0, 0}));
    EXPECT_EQ(builder.begin_page(as_bytes("a.htm"), 0), 0u);
    return builder;
}

// Answers the status of begin_link and leaves a successful link open, so that a test can look at
// builder.link. Call close_link before opening the next one. After a failure the marker is
// NO_LINK_KEY and there is nothing to close.
std::uint32_t link_to(b::DocumentBuilder& builder, std::string_view address, bool followed = true,
                      std::optional<std::string_view> fragment = std::nullopt, std::uint32_t spec = NO_LINK_KEY) {
    // An absent fragment and an empty one are passed on as different arguments. The view points
    // into the caller's text, so that text must live until begin_link returns; a temporary in the
    // call expression does.
    std::optional<ByteView> f;
    if (fragment) f = as_bytes(*fragment);
    return builder.begin_link(as_bytes(address), followed, f, spec);
}

// ---- Target keys ----

TEST(BuilderTargets, KeysOfFileAddressesFoldCaseOthersAreTheirOwnBytes) {
    struct Case {
        const char* address;
        const char* key;
    };
    // File addresses are brought to one spelling: letters lower, backslashes turned to slashes,
    // the drive colon written as %3a and a space as %20. The web address and the relative one keep
    // every byte, since case can matter there.
    const std::vector<Case> cases = {
        {"file:///C:/Site/A.HTM", "file:///c%3a/site/a.htm"},
        {"FILE:///c:\\Site\\a b.htm", "file:///c%3a/site/a%20b.htm"},
        {"http://Example.org/A.htm", "http://Example.org/A.htm"},
        {"Pages/Index.HTM", "Pages/Index.HTM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        b::DocumentBuilder builder;
        const auto interned = builder.intern_target(as_bytes(c.address), b::TargetEntry{});
        ASSERT_TRUE(interned);
        EXPECT_EQ(name_of(builder, interned->index), c.key);
        // The key is also written to the record stream, as its newest record.
        EXPECT_EQ(record_at(builder, builder.records.last_record()), c.key);
        // Looking up the finished key has to lead back to the same entry. If the % of an escape
        // were escaped again, %3a would become %253a and the lookup would miss.
        EXPECT_EQ(builder.find_target(as_bytes(c.key)).index, std::optional<std::uint32_t>(0));
    }
}

TEST(BuilderTargets, LinksToFileAddressesDifferingInCaseShareATargetWebAddressesDoNot) {
    auto builder = on_page();
    // The order fixes the indexes checked below: both file spellings fall on index 1, then B.htm
    // takes 2 and b.htm takes 3.
    for (const char* address : {"file:///c:/site/b.htm", "file:///C:/SITE/B.htm", "http://x.org/B.htm",
                                "http://x.org/b.htm"}) {
        SCOPED_TRACE(address);
        ASSERT_EQ(link_to(builder, address), 0u);
        builder.close_link();
    }
    ASSERT_EQ(builder.targets.size(), 4u);  // a.htm, the file page, the two web pages
    EXPECT_EQ(builder.targets[1].link_count, 2u);
    EXPECT_EQ(name_of(builder, 2), "http://x.org/B.htm");
    EXPECT_EQ(name_of(builder, 3), "http://x.org/b.htm");
}

TEST(BuilderTargets, RegisteringAgainAnswersTheIndexAndTakesTheKeyRecordBack) {
    b::DocumentBuilder builder;
    const b::TargetEntry first{0, 7, NO_LINK_KEY, 0, NO_LINK_KEY, 0, 0};
    ASSERT_EQ(builder.intern_target(as_bytes("file:///c:/a.htm"), first)->status, 0u);
    ASSERT_EQ(builder.intern_target(as_bytes("b.htm"), first)->index, 1u);
    const auto stream = builder.records.bytes();

    // The second entry is filled with nines so that a single field copied over the first one would
    // show in the comparison below. The address differs only in case, so it folds to the key
    // already held.
    const auto again = builder.intern_target(as_bytes("FILE:///C:/A.HTM"), b::TargetEntry{9, 9, 9, 9, 9, 9, 9});
    ASSERT_TRUE(again);
    // A repeat is not an error result: it still holds a value, with a status of its own beside the
    // existing index.
    EXPECT_EQ(again->status, 0x80140001u);
    EXPECT_EQ(again->index, 0u);
    EXPECT_EQ(builder.records.bytes(), stream);
    EXPECT_EQ(builder.targets.size(), 2u);
    EXPECT_EQ(builder.targets[0], first);
}

TEST(BuilderTargets, KeyLengthLimits) {
    struct Case {
        const char* name;
        std::string address;
        bool registers;
    };
    const std::vector<Case> cases = {
        {"file key of 2048 bytes", "file:///" + std::string(2040, 'a'), true},
        {"file key of 2049 bytes", "file:///" + std::string(2041, 'a'), false},
        {"file key growing past 2048 by escapes", "file:///" + std::string(681, ' '), false},
        {"other key of 32000 bytes", std::string(32000, 'a'), true},
        {"other key of 32001 bytes", std::string(32001, 'a'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The open page is already target 0, so a size of 1 below means that the refused address
        // added nothing.
        auto builder = on_page();
        const auto stream = builder.records.bytes();
        const auto interned = builder.intern_target(as_bytes(c.address), b::TargetEntry{});
        EXPECT_EQ(interned.has_value(), c.registers);
        if (c.registers) continue;
        EXPECT_EQ(interned.error(), 0x80000000u);
        EXPECT_EQ(builder.records.bytes(), stream);
        EXPECT_EQ(builder.targets.size(), 1u);
        // begin_link hands on the same code and opens no link.
        EXPECT_EQ(link_to(builder, c.address), 0x80000000u);
        EXPECT_EQ(builder.link.marker, NO_LINK_KEY);
        EXPECT_EQ(builder.targets.size(), 1u);
    }
    b::DocumentBuilder builder;
    // A lookup refuses an overlong key with the same code, even when no target is registered.
    EXPECT_EQ(builder.find_target(as_bytes("file:///" + std::string(2041, 'a'))).status, 0x80000000u);
}

// ---- Links ----

TEST(BuilderLinks, LinksIntoOtherDocumentsAreKeyedByTheirSpecification) {
    struct Case {
        std::uint32_t spec;
        const char* address;
        const char* key;
        std::optional<std::string> fragment;
    };
    // The key is X, the specification as eight upper-case hex digits, a colon and the address up
    // to its last #. What follows that # is the fragment, and nothing after it means none:
    // r.htm#a#b splits into r.htm#a and b. The address is not folded here, even for a file
    // address, and a.htm does not fall together with the open page of that name.
    const std::vector<Case> cases = {
        {5, "p.htm#s3", "X00000005:p.htm", "s3"},
        {0x2A, "a.htm", "X0000002A:a.htm", std::nullopt},
        {7, "q.htm#", "X00000007:q.htm", std::nullopt},
        {7, "r.htm#a#b", "X00000007:r.htm#a", "b"},
        {0xABCDEF01, "FILE:///C:/A.htm", "XABCDEF01:FILE:///C:/A.htm", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto builder = on_page(2);
        // The caller's fragment is not used.
        ASSERT_EQ(link_to(builder, c.address, true, "caller", c.spec), 0u);
        EXPECT_EQ(name_of(builder, builder.link.entry.target), c.key);
        // The page has depth 2, so the target gets 3. It is the builder's first link, hence marker
        // 0 and a count of 1.
        EXPECT_EQ(builder.targets.back(), (b::TargetEntry{3, 4, 0, 1, c.spec, 0, b::TARGET_EXTERNAL}));
        if (c.fragment) {
            EXPECT_EQ(record_at(builder, builder.link.entry.fragment), *c.fragment);
        } else {
            EXPECT_EQ(builder.link.entry.fragment, NO_LINK_KEY);
        }
    }
}

// Three links to b.htm from page a, and one to a.htm itself with a fragment: each link to b
// points back at the one before, newest first from the target.
TEST(BuilderLinks, LinksToOneTargetFormAChain) {
    auto builder = on_page();
    // Markers run on from this total in steps of 28, so the links below get 280, 308, 336 and 364,
    // while builder.links is indexed from 0.
    builder.link_total = 280;  // links of earlier pages
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(link_to(builder, "b.htm"), 0u);
        EXPECT_EQ(builder.link.marker, 280u + 28u * static_cast<std::uint32_t>(i));
        builder.close_link();
    }
    // An empty address means the open page itself, which is target 0.
    ASSERT_EQ(link_to(builder, "", true, "top"), 0u);
    EXPECT_EQ(builder.link.entry.target, 0u);
    EXPECT_EQ(record_at(builder, builder.link.entry.fragment), "top");
    builder.close_link();

    // The target keeps the newest marker. From 336 the chain runs through links[2] to 308, through
    // links[1] to 280, and ends at links[0], which has no previous link.
    EXPECT_EQ(builder.targets[1], (b::TargetEntry{1, 4, 336, 3, NO_LINK_KEY, 0, 0}));
    EXPECT_EQ(builder.targets[0].last_link, 364u);
    EXPECT_EQ(builder.targets[0].link_count, 1u);
    ASSERT_EQ(builder.links.size(), 4u);
    EXPECT_EQ(builder.links[0].previous, NO_LINK_KEY);
    EXPECT_EQ(builder.links[1].previous, 280u);
    EXPECT_EQ(builder.links[2].previous, 308u);
    // The link to a.htm starts a chain of its own: previous follows the target, not the order in
    // which links were made.
    EXPECT_EQ(builder.links[3].previous, NO_LINK_KEY);
    EXPECT_EQ(builder.links[2].fragment, NO_LINK_KEY);
    // The link holds 0 for its page although page_number is 4, so the two must not be mixed up.
    EXPECT_EQ(builder.links[2].page, 0u);
}

TEST(BuilderLinks, DepthComesFromTheFirstFollowedLink) {
    auto builder = on_page(2);
    ASSERT_EQ(link_to(builder, "c.htm"), 0u);
    builder.close_link();
    ASSERT_EQ(link_to(builder, "d.htm", false), 0u);  // a bookmark's link
    builder.close_link();
    // A followed link gives its target the page's depth plus one, here 2 + 1 = 3. A link that is
    // not followed leaves the depth at 0 but is still counted and chained, at marker 28.
    EXPECT_EQ(builder.targets[1], (b::TargetEntry{3, 4, 0, 1, NO_LINK_KEY, 0, 0}));
    EXPECT_EQ(builder.targets[2], (b::TargetEntry{0, 4, 28, 1, NO_LINK_KEY, 0, 0}));

    // Met again from a source page (depth 0) as page 9: only the chain changes.
    register_target(builder, "e.htm");
    ASSERT_EQ(builder.begin_page(as_bytes("e.htm"), 0), 0u);
    builder.page_number = 9;
    ASSERT_EQ(link_to(builder, "c.htm"), 0u);
    // A link from depth 0 would give 1, yet the 3 from the first meeting stays, and so does page
    // number 4 in spite of the 9. Only the last marker, 2 * 28 = 56, and the count move.
    EXPECT_EQ(builder.targets[1], (b::TargetEntry{3, 4, 56, 2, NO_LINK_KEY, 0, 0}));
}

TEST(BuilderLinks, ALinkToTheCurrentPageNeedsAPage) {
    b::DocumentBuilder builder;
    // Without an open page an empty address has no target to stand for, and the fragment does not
    // change that.
    EXPECT_EQ(link_to(builder, "", true, "top"), 0xFFFFFFFFu);
    EXPECT_EQ(builder.link.marker, NO_LINK_KEY);
}

TEST(BuilderLinks, FragmentsUpTo32000Bytes) {
    auto builder = on_page();
    const std::string longest(32000, 'f');
    ASSERT_EQ(link_to(builder, "b.htm", true, longest), 0u);
    EXPECT_EQ(record_at(builder, builder.link.entry.fragment), longest);
    builder.close_link();

    const auto stream = builder.records.bytes();
    // One byte over the limit refuses the link. No fragment record is written and no link is left
    // open, which is why the next link_to needs no close_link before it.
    EXPECT_EQ(link_to(builder, "b.htm", true, longest + "f"), 0x80000000u);
    EXPECT_EQ(builder.link.marker, NO_LINK_KEY);
    EXPECT_EQ(builder.link.entry.fragment, NO_LINK_KEY);
    EXPECT_EQ(builder.records.bytes(), stream);
    EXPECT_EQ(builder.targets[1].link_count, 2u);  // the target counted the link first

    // A present but empty fragment is accepted and treated like an absent one.
    EXPECT_EQ(link_to(builder, "c.htm", true, ""), 0u);
    EXPECT_EQ(builder.link.entry.fragment, NO_LINK_KEY);
}

// ---- Anchors ----

TEST(BuilderAnchors, NamesArePerPageAndByteExact) {
    b::DocumentBuilder builder;
    // An anchor needs an open page. Without one the call answers a failure code and creates no
    // name list.
    EXPECT_EQ(builder.add_anchor(as_bytes("intro")), (b::AnchorAnswer{0x85010004, NO_LINK_KEY}));
    EXPECT_TRUE(builder.name_lists.empty());

    register_target(builder, "a.htm");
    register_target(builder, "b.htm");
    register_target(builder, "c.htm");
    ASSERT_EQ(builder.begin_page(as_bytes("a.htm"), 0), 0u);
    // An anchor's position is the length of the text when it is added, so both names on this page
    // are recorded at 5.
    builder.text.assign(5, 'x');
    EXPECT_EQ(builder.add_anchor(as_bytes("intro")), (b::AnchorAnswer{0, 0}));
    const auto stream = builder.records.bytes();
    // A repeated name answers the index it already has and writes no record. Names are compared
    // with their case, so Intro is a new name with index 1.
    EXPECT_EQ(builder.add_anchor(as_bytes("intro")), (b::AnchorAnswer{0x05010001, 0}));
    EXPECT_EQ(builder.records.bytes(), stream);
    EXPECT_EQ(builder.add_anchor(as_bytes("Intro")), (b::AnchorAnswer{0, 1}));

    ASSERT_EQ(builder.begin_page(as_bytes("b.htm"), 0), 0u);
    ASSERT_EQ(builder.begin_page(as_bytes("c.htm"), 0), 0u);
    // The text runs on across pages: this byte makes it 6 long, and that is the position recorded
    // for the anchor of c.htm. The name index starts again at 0.
    builder.text.push_back('y');
    EXPECT_EQ(builder.add_anchor(as_bytes("intro")), (b::AnchorAnswer{0, 0}));
    builder.end_page();

    // Page b.htm has no anchors and gets no list, so three pages leave two lists.
    ASSERT_EQ(builder.name_lists.size(), 2u);
    EXPECT_EQ(builder.name_lists[0].entries,
              (std::vector<b::NameEntry>{{quorbel::test::bytes_of("intro"), 5}, {quorbel::test::bytes_of("Intro"), 5}}));
    EXPECT_EQ(builder.name_lists[1].entries, (std::vector<b::NameEntry>{{quorbel::test::bytes_of("intro"), 6}}));
    ASSERT_EQ(builder.pages.size(), 3u);
    // Pages number the lists from 1 and use 0 for none: value 1 means name_lists[0], and c.htm
    // holds 2.
    EXPECT_EQ(builder.pages[0].name_list, 1u);
    EXPECT_EQ(builder.pages[0].name_count, 2u);
    EXPECT_EQ(builder.pages[1].name_list, 0u);
    EXPECT_EQ(builder.pages[2].name_list, 2u);
    EXPECT_EQ(builder.pages[2].name_count, 1u);
}

TEST(BuilderAnchors, ANameOver32000BytesIsRefused) {
    auto builder = on_page();
    EXPECT_EQ(builder.add_anchor(as_bytes(std::string(32000, 'n'))), (b::AnchorAnswer{0, 0}));
    EXPECT_EQ(builder.add_anchor(as_bytes(std::string(32001, 'n'))), (b::AnchorAnswer{0x80000000, NO_LINK_KEY}));
}

// ---- The link filter ----

struct FilterCase {
    const char* name;
    std::vector<std::string> exclude;
    std::vector<std::string> include;
    std::string address;
    std::uint32_t answer;  // 0 pass, 256 excluded, else the failure code
};

TEST(BuilderFilter, Patterns) {
    constexpr std::uint32_t PASS = 0;
    constexpr std::uint32_t OUT = 256;
    // A pattern is a two-letter kind, a colon, option letters, a colon and the text. Some cases
    // guard narrow mistakes: ababa is too short for two separate aba, and adding 32 to @ and [
    // would give ` and {, so a fold reaching beyond the letters would match. With O the slashes
    // only enclose the expression, as index.htm has none. The expression *a merely never matches
    // and lets the next pattern run, while a** fails the filter even for an address without an a.
    const std::vector<FilterCase> cases = {
        {"no patterns", {}, {}, "a.htm", PASS},
        {"case folded", {"WC::*.gif"}, {}, "photo.GIF", OUT},
        {"not anchored at the end", {"WC::*.gif"}, {}, "photo.gif.html", OUT},
        {"C keeps case: same case", {"WC:C:*.gif"}, {}, "photo.gif", OUT},
        {"C keeps case: other case", {"WC:C:*.gif"}, {}, "photo.GIF", PASS},
        {"kind and letters in any case", {"wc:c:*.GIF"}, {}, "photo.gif", PASS},
        {"unknown letters ignored", {"WC:xyz:*.GIF"}, {}, "photo.gif", OUT},
        {"? is one byte", {"WC::a?c"}, {}, "xxabcxx", OUT},
        {"? is not zero bytes", {"WC::a?c"}, {}, "xxacxx", PASS},
        {"not anchored at the start", {"WC::abc*"}, {}, "zabcz", OUT},
        {"segments in order", {"WC::b*a"}, {}, "ab", PASS},
        {"segments do not overlap", {"WC::aba*aba"}, {}, "ababa", PASS},
        {"only letters fold", {"WC::@["}, {}, "`{", PASS},
        {"stars match everything", {"WC::***"}, {}, "", OUT},
        {"an empty pattern matches nothing", {"WC::"}, {}, "a", PASS},
        {"an empty text matches nothing", {""}, {}, "a", PASS},
        {"unknown kind", {"XY::a"}, {}, "a", 0x80180002},
        {"first colon too early", {"W:C:a"}, {}, "a", 0x80180002},
        {"first colon too late", {"WCX:a"}, {}, "a", 0x80180002},
        {"no colon", {"WC"}, {}, "a", 0x80180002},
        {"no second colon", {"WC:a"}, {}, "a", 0x80180003},
        {"bare kind", {"WC:"}, {}, "a", 0x80180003},
        {"malformed first fails every address", {"XY::a", "WC::*"}, {}, "b.htm", 0x80180002},
        {"malformed after a match is not tried", {"WC::*.gif", "XY::a"}, {}, "p.gif", OUT},
        {"malformed after no match fails", {"WC::*.gif", "XY::a"}, {}, "p.htm", 0x80180002},
        {"re-included", {"WC::*.gif"}, {"WC::keep"}, "keep.gif", PASS},
        {"not re-included", {"WC::*.gif"}, {"WC::keep"}, "drop.gif", OUT},
        {"re-include list tried only after a match", {"WC::*.gif"}, {"XY::a"}, "p.htm", PASS},
        {"malformed re-include", {"WC::*.gif"}, {"XY::a"}, "p.gif", 0x80180002},
        {"RE plural", {"RE::/drafts?/.*"}, {}, "site/drafts/a.htm", OUT},
        {"RE singular", {"RE::/drafts?/.*"}, {}, "site/draft/a.htm", OUT},
        {"RE other folder", {"RE::/drafts?/.*"}, {}, "site/draftss/a.htm", PASS},
        {"RE case folded", {"RE::/drafts?/.*"}, {}, "site/DRAFT/a.htm", OUT},
        {"RE slashed with O", {"RE:O:/Index/i"}, {}, "index.htm", OUT},
        {"RE standard error never matches", {"RE::*a", "WC::*.gif"}, {}, "a.gif", OUT},
        {"RE standard error on its own", {"RE::*a"}, {}, "aaa", PASS},
        {"RE refused", {"RE::a**"}, {}, "b.htm", 0xFFFFFFFE},
        {"wildcard against a hostile address", {"WC::*a*a*a*a*a*b"}, {}, std::string(32000, 'a'), PASS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new builder for each case keeps patterns and compiled expressions from carrying over.
        b::DocumentBuilder builder;
        for (const auto& p : c.exclude) builder.exclude_patterns.push_back(quorbel::test::bytes_of(p));
        for (const auto& p : c.include) builder.include_patterns.push_back(quorbel::test::bytes_of(p));
        // filter_code turns a pass, an exclusion and a failure into one number, so a single column
        // can hold all three.
        EXPECT_EQ(b::filter_code(builder.filter_link(as_bytes(c.address))), c.answer);
    }
}

TEST(BuilderFilter, ExpressionsAreCompiledOncePerDocument) {
    b::DocumentBuilder builder;
    builder.exclude_patterns = {quorbel::test::bytes_of("RE::/drafts?/.*"), quorbel::test::bytes_of("RE:C:x")};
    // The first address stops at the first pattern and the other two try both, which makes five
    // uses of an expression for two compilations.
    for (const char* address : {"a/drafts/b", "a/b", "c/d"}) (void)builder.filter_link(as_bytes(address));
    EXPECT_EQ(builder.pattern_cache.compilations(), 2u);
}

// Only followed links to new page targets meet the filter; an Exclude list that fails every
// address shows which do.
TEST(BuilderFilter, OnlyNewFollowedPageLinksAreFiltered) {
    auto builder = on_page();
    builder.exclude_patterns = {quorbel::test::bytes_of("WC::*.gif")};
    // An excluded address is no failure: the link opens and its target is registered, marked by
    // the flag.
    ASSERT_EQ(link_to(builder, "p.gif"), 0u);
    EXPECT_EQ(builder.targets.back().flags, b::TARGET_EXCLUDED);
    builder.close_link();

    builder.exclude_patterns = {quorbel::test::bytes_of("XY::a")};
    const auto stream = builder.records.bytes();
    // The filter runs before anything is stored, so its failure leaves the targets and the record
    // stream as they were.
    EXPECT_EQ(link_to(builder, "q.htm"), 0x80180002u);
    EXPECT_EQ(builder.link.marker, NO_LINK_KEY);
    EXPECT_EQ(builder.targets.size(), 2u);
    EXPECT_EQ(builder.records.bytes(), stream);

    struct Case {
        const char* address;
        bool followed;
        std::uint32_t spec;
        std::uint16_t flags;
    };
    // Each of these would fail if it met the malformed pattern. The first target is already
    // registered and keeps its flag, the second link is not followed, and the third leads into
    // another document.
    for (const Case& c : {Case{"p.gif", true, NO_LINK_KEY, b::TARGET_EXCLUDED}, Case{"bookmark.htm", false, NO_LINK_KEY, 0},
                          Case{"other.htm", true, 3, b::TARGET_EXTERNAL}}) {
        SCOPED_TRACE(c.address);
        ASSERT_EQ(link_to(builder, c.address, c.followed, std::nullopt, c.spec), 0u);
        EXPECT_EQ(builder.targets.at(builder.link.entry.target).flags, c.flags);
        builder.close_link();
    }

    // The refusal of an expression also comes out of begin_link as its status.
    builder.exclude_patterns = {quorbel::test::bytes_of("RE::a**")};
    EXPECT_EQ(link_to(builder, "r.htm"), 0xFFFFFFFEu);
}

TEST(BuilderFilter, TheRefusalOfAnExpressionOutsideTheSubset) {
    const auto refusal = b::pattern_refusal();
    // Both texts are compared whole, so a change to their wording has to be made here as well.
    EXPECT_EQ(refusal.function, "FUN_100303e0");
    EXPECT_EQ(refusal.reason,
              "a link pattern RE:: reached by the filter FUN_100150f0 outside the ported PCRE subset (literals, '.', "
              "greedy '?' and '*'; pcre_compile FUN_1003fcd0, pcre_exec FUN_100423d0)");
}

}  // namespace
