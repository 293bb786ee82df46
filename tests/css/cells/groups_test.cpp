/*
 * Checks the group pass, which turns nested group records into a flat list of entries, counts the
 * uses of each paragraph format and gathers statistics. The tests hand formats and records to
 * run_pass, then compare its result text and, where the pass succeeds, mostly the writer state
 * too. They cover which formats keep a group, how the children of a dropped group move up, when
 * neighbours merge and which input fails. The next values in the lists are 20 times the position
 * of the following sibling, so 40 names the third item.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "css/builder.hpp"
#include "css/cells/groups.hpp"
#include "support/results.hpp"

namespace b = quorbel::css::builder;
namespace cells = quorbel::css::cells;
using b::NONE;
using quorbel::test::error_of;

namespace {

constexpr std::uint16_t CHILDREN = b::GROUP_HAS_CHILDREN;
constexpr std::uint16_t KEEP = b::GROUP_KEEP_ALWAYS;
constexpr std::uint32_t KEPT_CHILD = cells::GROUP_HAS_KEPT_CHILD;

// A paragraph format with the given bytes set.
b::ParagraphFormat format(std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes) {
    // Bytes not listed stay zero, so a case shows the effect of just the bytes it names. If a
    // position is listed twice, the later value wins.
    b::ParagraphFormat f{};
    for (const auto& [at, value] : bytes) f[at] = value;
    return f;
}

// Second colour given (property flags bit value 2) and its bytes.
b::ParagraphFormat coloured(std::uint8_t red) { return format({{12, 0x02}, {56, red}, {57, 0x10}, {58, 0x20}}); }

// Builder and state come back together with the result, which is the text ok or an error code in
// hex.
struct Passed {
    b::DocumentBuilder builder;
    cells::WriterState state;
    std::string result;
};

// Interns `formats` (numbered from 1: format 0 is the default), installs `groups` (next,
// start, end, format, depth, kind) and runs the pass.
Passed run_pass(const std::vector<b::ParagraphFormat>& formats, std::vector<b::GroupRecord> groups) {
    Passed r;
    for (const auto& f : formats) (void)r.builder.intern_paragraph_format(f);
    r.builder.groups.records = std::move(groups);
    // Sized after interning, because there is one counter for each format in the table, the
    // default included: one format passed in gives two counters.
    r.state.paragraph_uses.resize(r.builder.paragraph_formats.records.size());
    r.result = error_of(cells::group_pass(r.builder, r.state));
    return r;
}

std::vector<std::uint32_t> uses_of(const cells::WriterState& state) {
    std::vector<std::uint32_t> out;
    for (const auto& u : state.paragraph_uses) out.push_back(u.uses);
    return out;
}

}  // namespace

// One group over bytes 0-10 with a format that tests one decision of the pass.
TEST(GroupPass, WhichFormatsKeepALoneGroup) {
    struct Case {
        const char* name;
        b::ParagraphFormat format;
        bool kept;
    };
    // Margin pairs start at byte 16 and padding pairs at byte 24, two bytes each. Pairs 1 and 3
    // keep a group by themselves, pairs 2 and 4 do not. A border needs both its width (from byte
    // 32) and its style (from byte 48), again for sides 1 and 3 only. The second colour counts
    // only while its flag in byte 12 is set.
    const Case cases[] = {
        {"margin pair 1, first byte", format({{16, 4}}), true},
        {"margin pair 1, second byte", format({{17, 4}}), true},
        {"margin pair 2 alone", format({{18, 4}, {19, 4}}), false},
        {"margin pair 3", format({{21, 4}}), true},
        {"margin pair 4 alone", format({{22, 4}, {23, 4}}), false},
        {"padding pair 1", format({{25, 2}}), true},
        {"padding pair 2 alone", format({{26, 2}, {27, 2}}), false},
        {"padding pair 3", format({{28, 2}}), true},
        {"padding pair 4 alone", format({{30, 2}, {31, 2}}), false},
        {"border 1 width and style", format({{32, 1}, {48, 1}}), true},
        {"border 1 width without style", format({{32, 1}}), false},
        {"border 1 style without width", format({{48, 1}}), false},
        {"border 3 width and style", format({{34, 1}, {50, 1}}), true},
        {"border 2 width and style", format({{33, 1}, {49, 1}}), false},
        {"border 4 width and style", format({{35, 1}, {51, 1}}), false},
        {"second colour given", coloured(0x80), true},
        {"second colour bytes, flag clear", format({{56, 0x80}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No sibling, depth 0 and no kind bits, so the format alone decides.
        const Passed r = run_pass({c.format}, {{NONE, 0, 10, 1, 0, 0}});
        ASSERT_EQ(r.result, "ok");
        if (c.kept) {
            EXPECT_EQ(r.state.groups, (std::vector<cells::GroupEntry>{{NONE, 0, 0, 10, 1}}));
            EXPECT_EQ(r.state.group_stats, (cells::GroupStats{1, 1, 0, 1}));
            EXPECT_EQ(uses_of(r.state), (std::vector<std::uint32_t>{0, 1}));
        } else {
            // A dropped group leaves no trace: no entry, untouched statistics and no use counted
            // for its format.
            EXPECT_TRUE(r.state.groups.empty());
            EXPECT_EQ(r.state.group_stats, cells::GroupStats{});
            EXPECT_EQ(uses_of(r.state), (std::vector<std::uint32_t>{0, 0}));
        }
    }
}

TEST(GroupPass, NoGroupsLeaveEverythingEmpty) {
    const Passed r = run_pass({}, {});
    EXPECT_EQ(r.result, "ok");
    EXPECT_TRUE(r.state.groups.empty());
    EXPECT_EQ(r.state.group_stats, cells::GroupStats{});
}

// Format 1 draws a border, format 2 a margin.
TEST(GroupPass, AnEmptyKeptGroupPassesItsChildrenUp) {
    // The border would keep a group with text, and KEEP is set as well, yet the empty range 5-5
    // wins over both. The child at depth 1 becomes an entry at level 0, and format 1 stays at zero
    // uses.
    const Passed r = run_pass({format({{32, 1}, {48, 1}}), format({{16, 3}})},
                           {
                               {NONE, 5, 5, 1, 0, KEEP | CHILDREN},  // empty: nothing, whatever its kind
                               {NONE, 5, 9, 2, 1, 0},                // takes level 0
                           });
    ASSERT_EQ(r.result, "ok");
    EXPECT_EQ(r.state.groups, (std::vector<cells::GroupEntry>{{NONE, 0, 5, 9, 2}}));
    EXPECT_EQ(r.state.group_stats, (cells::GroupStats{1, 1, 0, 1}));
    EXPECT_EQ(uses_of(r.state), (std::vector<std::uint32_t>{0, 0, 1}));
}

TEST(GroupPass, TouchingSiblingsOfOneColourMerge) {
    // Format 1 and 2: the same second colour; format 3: another one.
    const std::vector<b::ParagraphFormat> formats = {coloured(0x80), format({{12, 0x03}, {56, 0x80}, {57, 0x10}, {58, 0x20}}),
                                                     coloured(0x81)};
    struct Case {
        const char* name;
        std::vector<b::GroupRecord> groups;
        std::vector<cells::GroupEntry> entries;
        std::vector<std::uint32_t> uses;
    };
    // Formats 1 and 2 differ in byte 12 but share their colour bytes, so a merge goes by the
    // colour and not by the format number. The merged entry keeps the start and format of the
    // first group and takes the end and next of the last: 0-10 and 10-20 become 0-20 with format 1
    // and NONE. Only the first group's format gets a use.
    const Case cases[] = {
        {"touching, same colour: one entry to the second's end",
         {{20, 0, 10, 1, 0, 0}, {NONE, 10, 20, 2, 0, 0}},
         {{NONE, 0, 0, 20, 1}},
         {0, 1, 0, 0}},
        {"one byte between: two entries",
         {{20, 0, 10, 1, 0, 0}, {NONE, 11, 20, 2, 0, 0}},
         {{20, 0, 0, 10, 1}, {NONE, 0, 11, 20, 2}},
         {0, 1, 1, 0}},
        {"touching, another colour: two entries",
         {{20, 0, 10, 1, 0, 0}, {NONE, 10, 20, 3, 0, 0}},
         {{20, 0, 0, 10, 1}, {NONE, 0, 10, 20, 3}},
         {0, 1, 0, 1}},
        {"three touching: all merge into the first",
         {{20, 0, 10, 1, 0, 0}, {40, 10, 20, 1, 0, 0}, {NONE, 20, 30, 2, 0, 0}},
         {{NONE, 0, 0, 30, 1}},
         {0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Passed r = run_pass(formats, c.groups);
        ASSERT_EQ(r.result, "ok");
        EXPECT_EQ(r.state.groups, c.entries);
        EXPECT_EQ(uses_of(r.state), c.uses);
        EXPECT_EQ(r.state.group_stats.level, 0u);  // every level closed again
    }
}

TEST(GroupPass, TheEnclosingColourDropsAGroupAndItsChildrenMoveUp) {
    // Format 1: a second colour; format 2: a margin.
    const Passed r = run_pass({coloured(0x80), format({{16, 3}})},
                           {
                               {NONE, 0, 30, 1, 0, CHILDREN},  // kept, level 0
                               {NONE, 0, 30, 1, 1, CHILDREN},  // same colour as level 0: nothing
                               {NONE, 0, 10, 2, 2, 0},         // its child, kept at level 1
                           });
    ASSERT_EQ(r.result, "ok");
    // The third group has depth 2 but level 1, since the dropped group takes no level. It still
    // marks the level 0 entry, its nearest kept ancestor, with KEPT_CHILD. Format 1 is in two
    // records and is counted once.
    EXPECT_EQ(r.state.groups, (std::vector<cells::GroupEntry>{{NONE, 0 | KEPT_CHILD, 0, 30, 1}, {NONE, 1, 0, 10, 2}}));
    EXPECT_EQ(r.state.group_stats, (cells::GroupStats{2, 2, 0, 1}));
    EXPECT_EQ(uses_of(r.state), (std::vector<std::uint32_t>{0, 1, 1}));
}

TEST(GroupPass, NestedKeptGroupsTakeLevelsAndMarkTheirParents) {
    const Passed r = run_pass({format({{16, 1}})},
                           {
                               {NONE, 0, 30, 1, 0, CHILDREN},
                               {NONE, 0, 20, 1, 1, CHILDREN},
                               {NONE, 0, 10, 1, 2, 0},
                           });
    ASSERT_EQ(r.result, "ok");
    EXPECT_EQ(r.state.groups, (std::vector<cells::GroupEntry>{
                                  {NONE, 0 | KEPT_CHILD, 0, 30, 1},
                                  {NONE, 1 | KEPT_CHILD, 0, 20, 1},
                                  {NONE, 2, 0, 10, 1},
                              }));
    EXPECT_EQ(r.state.group_stats, (cells::GroupStats{3, 3, 0, 1}));
    EXPECT_EQ(uses_of(r.state), (std::vector<std::uint32_t>{0, 3}));

    // Two parents, each with a child: the unwind after the first child closes its parent, so
    // the second parent is a sibling at level 0 and its child starts a fresh level-1 list.
    const Passed siblings = run_pass({format({{16, 1}})},
                                  {
                                      {40, 0, 10, 1, 0, CHILDREN},
                                      {NONE, 0, 10, 1, 1, 0},
                                      {NONE, 10, 20, 1, 0, CHILDREN},
                                      {NONE, 10, 20, 1, 1, 0},
                                  });
    ASSERT_EQ(siblings.result, "ok");
    EXPECT_EQ(siblings.state.groups, (std::vector<cells::GroupEntry>{
                                         {40, 0 | KEPT_CHILD, 0, 10, 1},
                                         {NONE, 1, 0, 10, 1},
                                         {NONE, 0 | KEPT_CHILD, 10, 20, 1},
                                         {NONE, 1, 10, 20, 1},
                                     }));
    // The numbers match four entries on two levels, with two parents at level 0. The parents touch
    // at byte 10 yet stay apart; their format has a margin and no second colour.
    EXPECT_EQ(siblings.state.group_stats, (cells::GroupStats{4, 2, 0, 2}));
}

TEST(GroupPass, FailureCodes) {
    struct Case {
        const char* name;
        std::vector<b::GroupRecord> groups;
        const char* error;
    };
    // The table holds formats 0 and 1, so 2 is the first number past it. With KEEP, a format of
    // NONE is an error; without it, NONE counts as all zero and the group is dropped. Emptiness is
    // tested before the format is read, so 7 passes for the range 3-3 and fails for 0-10.
    const Case cases[] = {
        {"first group not at depth 0", {{NONE, 0, 10, 1, 1, 0}}, "0x80000000"},
        {"a child without its parent's children bit", {{NONE, 0, 10, 1, 0, 0}, {NONE, 0, 5, 1, 1, 0}}, "0x80000000"},
        {"kept always with format -1", {{NONE, 0, 10, NONE, 0, KEEP}}, "0x80000000"},
        {"kept always, format past the table", {{NONE, 0, 10, 2, 0, KEEP}}, "0xfffffffe"},
        {"format past the table", {{NONE, 0, 10, 7, 0, 0}}, "0xfffffffe"},
        {"an empty group's format is never read", {{NONE, 3, 3, 7, 0, 0}}, "ok"},
        {"format -1 without keep: all zero, nothing", {{NONE, 0, 10, NONE, 0, 0}}, "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_pass({format({{16, 1}})}, c.groups).result, c.error);
    }

    // 257 nested groups: the depth passes 255.
    std::vector<b::GroupRecord> deep;
    // Depths run from 0 to 256 in steps of one with the children bit set, so the nesting itself is
    // valid. Format 0 is the default and in the table, which rules out the format error that
    // shares this code.
    for (std::uint16_t d = 0; d < 257; ++d) deep.push_back({NONE, 0, 10, 0, d, CHILDREN});
    EXPECT_EQ(run_pass({}, deep).result, "0xfffffffe");
}
