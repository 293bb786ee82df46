/*
 * Exercises the page and anchor targets kept for each specification: adding them to its table,
 * numbering them into one flat list and looking them up there. All calls share one State, and a
 * target has a position only if it was added before its specification was numbered. A lookup has
 * two layers: an error for a refused key or index, and an empty answer for a key without a
 * numbered target.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "css/externals.hpp"
#include "support/bytes.hpp"

namespace ext = quorbel::css::externals;
using quorbel::test::bytes_of;

namespace {

// A state with one specification (Path Other, Prefix other/).
ext::State one_spec() {
    ext::State state;
    ext::push_spec(state, bytes_of("Other"), bytes_of("other/"), bytes_of("map.txt"), 0x10001);
    return state;
}

void add(ext::State& state, std::uint32_t spec, const char* page, const char* anchor = "") {
    // A fatal assertion leaves only this helper, so the calling test goes on after a failed add.
    ASSERT_TRUE(ext::add_target(state, spec, bytes_of(page), bytes_of(anchor)).has_value()) << page << '#' << anchor;
}

ext::Lookup find(const ext::State& state, std::uint32_t spec, const char* page, const char* anchor = "") {
    // Tests that dereference the answer at once rely on the outer layer holding a value; what they
    // compare is the optional position inside it.
    return ext::find_target(state, spec, bytes_of(page), bytes_of(anchor));
}

// The flat list as text: "p" for a page target, "table.page.anchor" for an anchor.
std::string flat(const ext::State& state) {
    std::string out;
    for (const ext::FlatTarget& t : state.targets) {
        if (!out.empty()) out += ' ';
        if (std::holds_alternative<ext::PageTarget>(t)) {
            out += 'p';
        } else {
            // std::get throws if the variant holds anything but an anchor here, so a further kind
            // of target would fail loudly.
            const auto& a = std::get<ext::AnchorTarget>(t);
            out += std::to_string(a.table) + '.' + std::to_string(a.page) + '.' + std::to_string(a.anchor);
        }
    }
    return out;
}

// The lists in use as text: "spec:pages:targets" for each specification, then
// "table.page:targets" for each page.
std::string in_use(const ext::State& state) {
    std::string out;
    for (const ext::SpecInUse& s : state.specs_in_use)
        out += std::to_string(s.spec) + ':' + std::to_string(s.pages) + ':' + std::to_string(s.targets) + ' ';
    // The bar is written even when both lists are empty, so a state with nothing in use reads "|".
    out += '|';
    for (const ext::PageInUse& p : state.pages_in_use)
        out += ' ' + std::to_string(p.table) + '.' + std::to_string(p.page) + ':' + std::to_string(p.targets);
    return out;
}

}  // namespace

TEST(Externals, PushSpecStartsUnusedWithoutTable) {
    const ext::State state = one_spec();
    ASSERT_EQ(state.specs.size(), 1u);
    const ext::ExternalSpec& s = state.specs[0];
    EXPECT_EQ(s.path, bytes_of("Other"));
    EXPECT_EQ(s.prefix, bytes_of("other/"));
    EXPECT_EQ(s.map_file, bytes_of("map.txt"));
    EXPECT_EQ(s.use_flags, 0u);
    // No table exists until the first target is added, so the specification holds this value in
    // place of a table index.
    EXPECT_EQ(s.table, 0xFFFFFFFFu);
    EXPECT_EQ(s.flags, 0x10001u);
    EXPECT_TRUE(state.tables.empty());
}

TEST(Externals, PageBeforeItsAnchorsLastAnchorFirst) {
    ext::State state = one_spec();
    add(state, 0, "p.htm", "a");
    add(state, 0, "p.htm", "b");
    add(state, 0, "p.htm");
    // The page key folds to the existing page and the anchor is the same, so this adds nothing:
    // the totals below stay at three targets.
    add(state, 0, "P.HTM", "a");  // the same page and anchor again
    ASSERT_EQ(state.tables.size(), 1u);
    ASSERT_EQ(state.tables[0].pages.size(), 1u);
    // The page keeps the spelling of its first add, although later lookups ignore ASCII case.
    EXPECT_EQ(state.tables[0].pages[0].name, bytes_of("p.htm"));
    EXPECT_EQ(state.tables[0].pages[0].number, ext::NOT_NUMBERED);

    ASSERT_TRUE(ext::number_targets(state, 0).has_value());
    // The page comes first although it was added last. Anchor a has index 0 and b index 1, so last
    // first gives b, then a.
    EXPECT_EQ(flat(state), "p 0.0.1 0.0.0");
    // The stored numbers count from 1 while lookups answer from 0: anchor a is stored as 3 and
    // found at 2.
    EXPECT_EQ(state.tables[0].pages[0].number, 1);
    EXPECT_EQ((*state.tables[0].pages[0].anchors)[0].number, 3);
    EXPECT_EQ((*state.tables[0].pages[0].anchors)[1].number, 2);
    EXPECT_EQ(in_use(state), "0:1:3 | 0.0:3");
    EXPECT_EQ(state.specs[0].use_flags, ext::USE_NUMBERED);

    struct Case {
        const char* name;
        const char* page;
        const char* anchor;
        std::optional<std::uint32_t> index;
    };
    const Case cases[] = {
        {"the page", "p.htm", "", 0},
        {"page keys fold case", "P.HTM", "a", 2},
        {"anchor b", "p.htm", "b", 1},
        {"anchor keys are exact", "p.htm", "A", std::nullopt},
        {"unknown page", "q.htm", "", std::nullopt},
        {"unknown page's anchor", "q.htm", "a", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ext::Lookup got = find(state, 0, c.page, c.anchor);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.index);
    }
}

TEST(Externals, PagesLastFirstAndAnchorHoldersAreNoTargets) {
    ext::State state = one_spec();
    // Only anchors are added for q.htm, which creates the page entry without making the page
    // itself a target.
    add(state, 0, "q.htm", "q1");
    add(state, 0, "q.htm", "q2");
    add(state, 0, "r.htm");
    add(state, 0, "r.htm", "r1");
    ASSERT_TRUE(ext::number_targets(state, 0).has_value());
    // r, r's anchor, then q's anchors last first; q itself is only the holder of anchors.
    EXPECT_EQ(flat(state), "p 0.1.0 0.0.1 0.0.0");
    // Numbering marks the holder NOT_TARGET, so a lookup without an anchor finds nothing although
    // its anchors have positions.
    EXPECT_EQ(state.tables[0].pages[0].number, ext::NOT_TARGET);
    // The holder counts as one of the two pages in use but not among the four targets, which are
    // r, r1, q2 and q1.
    EXPECT_EQ(in_use(state), "0:2:4 | 0.1:2 0.0:2");
    EXPECT_EQ(*find(state, 0, "q.htm"), std::nullopt);
    EXPECT_EQ(*find(state, 0, "q.htm", "q1"), 3u);
}

TEST(Externals, NumberingContinuesAcrossSpecsAndHappensOnce) {
    ext::State state = one_spec();
    ext::push_spec(state, bytes_of("Third"), bytes_of("third/"), {}, 0);
    ext::push_spec(state, bytes_of("Second"), bytes_of("second/"), {}, 0);
    add(state, 0, "a.htm");
    add(state, 2, "b.htm", "x");

    // A specification without targets is neither numbered nor in use.
    ASSERT_TRUE(ext::number_targets(state, 1).has_value());
    EXPECT_EQ(state.specs[1].use_flags, 0u);
    EXPECT_EQ(in_use(state), "|");

    // Specification 2 is numbered before 0, so its anchor takes position 0 and a.htm follows at 1,
    // the reverse of the table order.
    ASSERT_TRUE(ext::number_targets(state, 2).has_value());
    ASSERT_TRUE(ext::number_targets(state, 0).has_value());
    // Tables are made in the order of the first targets; numbers in the order of numbering.
    EXPECT_EQ(state.specs[0].table, 0u);
    EXPECT_EQ(state.specs[2].table, 1u);
    EXPECT_EQ(flat(state), "1.0.0 p");
    EXPECT_EQ(*find(state, 0, "a.htm"), 1u);
    EXPECT_EQ(*find(state, 2, "b.htm", "x"), 0u);
    EXPECT_EQ(in_use(state), "2:1:1 0:1:1 | 1.0:1 0.0:1");

    // A numbered specification is left alone: a later target stays without a number.
    add(state, 0, "late.htm");
    // A repeated call succeeds without doing anything, so targets must all be added before the
    // first numbering that finds some.
    ASSERT_TRUE(ext::number_targets(state, 0).has_value());
    EXPECT_EQ(flat(state), "1.0.0 p");
    EXPECT_EQ(in_use(state), "2:1:1 0:1:1 | 1.0:1 0.0:1");
    // The late page is in the table but has no number, which reads as an empty answer and not as
    // an error.
    EXPECT_EQ(*find(state, 0, "late.htm"), std::nullopt);
}

TEST(Externals, KeyLimitsAndIndicesPastTheList) {
    ext::State state = one_spec();
    const std::string k512(512, 'k');
    const std::string k513(513, 'k');
    // Upper case checks that a key which needs folding meets the same length limit.
    const std::string upper513(513, 'K');
    struct Case {
        const char* name;
        std::string page;
        std::string anchor;
        std::uint32_t spec;
        std::optional<std::uint32_t> fails;  // the code of add and find
    };
    const Case cases[] = {
        {"512-byte page", k512, "", 0, std::nullopt},
        {"512-byte anchor", "p.htm", k512, 0, std::nullopt},
        {"513-byte page", k513, "", 0, 0xFFFFFFFFu},
        {"513-byte upper-case page", upper513, "", 0, 0xFFFFFFFFu},
        {"513-byte anchor", "p.htm", k513, 0, 0xFFFFFFFFu},
        {"index past the list", "p.htm", "", 1, 0x80000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one state, so pages from accepted cases stay for the later ones.
        const auto added = ext::add_target(state, c.spec, bytes_of(c.page), bytes_of(c.anchor));
        const auto found = ext::find_target(state, c.spec, bytes_of(c.page), bytes_of(c.anchor));
        if (c.fails) {
            ASSERT_FALSE(added.has_value());
            EXPECT_EQ(added.error(), *c.fails);
            ASSERT_FALSE(found.has_value());
            EXPECT_EQ(found.error(), *c.fails);
        } else {
            EXPECT_TRUE(added.has_value());
            // Nothing has been numbered yet, so only the success of the lookup is checked, not a
            // position.
            EXPECT_TRUE(found.has_value());
        }
    }
    // A refused key leaves nothing behind: the table holds the pages of the accepted cases.
    EXPECT_EQ(state.tables[0].pages.size(), 2u);
    const auto numbered = ext::number_targets(state, 1);
    ASSERT_FALSE(numbered.has_value());
    // Numbering reports an index past the list with its own code, 1, where adding and finding
    // answer 0x80000000.
    EXPECT_EQ(numbered.error(), 1u);
}

TEST(Externals, LookupKeyFoldsOnlyAsciiOfPageKeys) {
    // The literal is split because a hex escape takes in every hex digit after it, and the b of
    // "b.htm" is one.
    const std::unordered_map<std::string, std::uint32_t> map{{"\xC3\x84" "b.htm", 1}, {"\xE4", 2}, {"Top", 3}};
    struct Case {
        const char* name;
        ext::KeyKind kind;
        std::string key;
        std::optional<std::uint32_t> index;
    };
    // Only the searched key is lowered, never the map's keys, so page entries must be stored in
    // lower case: "Top" is looked up as "top" and misses.
    const Case cases[] = {
        {"page: A-Z lowered, other bytes kept", ext::KeyKind::Page, "\xC3\x84" "B.HTM", 1},
        {"page: Latin-1 capital not folded", ext::KeyKind::Page, "\xC4", std::nullopt},
        {"page key of upper case finds no upper-case entry", ext::KeyKind::Page, "Top", std::nullopt},
        {"anchor: exact", ext::KeyKind::Anchor, "Top", 3},
        {"anchor: case differs", ext::KeyKind::Anchor, "top", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ext::Lookup got = ext::lookup_key(c.kind, map, bytes_of(c.key));
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.index);
    }
    // The length limit also holds for anchor keys, which are not folded.
    const auto too_long = ext::lookup_key(ext::KeyKind::Anchor, map, bytes_of(std::string(513, 'x')));
    ASSERT_FALSE(too_long.has_value());
    EXPECT_EQ(too_long.error(), 0xFFFFFFFFu);
}
