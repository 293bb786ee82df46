/*
 * Checks how the links of a finished builder become link spans, resolved links and map areas. The
 * helpers build the kinds of LinkEntry, and the tests pass them to link_list, resolve_link and
 * map_areas. Links to maps are numbered by the position of the map's key among the kept maps:
 * link_list is given these keys, while map_areas takes them from the builder's maps. Refusals are
 * compared as full texts, so one changed word in a message fails a test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "css/builder.hpp"
#include "css/cells/links.hpp"
#include "support/results.hpp"

namespace b = quorbel::css::builder;
namespace cells = quorbel::css::cells;
namespace sdoc = quorbel::sdoc;
using b::NONE;
using quorbel::test::error_of;

namespace {

// Links as the finish leaves them: (target, fragment or kind word, previous, page, start,
// end or kind word, destination).
b::LinkEntry page_link(std::uint32_t start, std::uint32_t end, std::uint32_t destination) {
    return {0, NONE, NONE, 0, start, end, destination};
}
b::LinkEntry resolved(std::uint32_t kind_word, std::uint32_t start, std::uint32_t end, std::uint32_t destination) {
    // The kind word is in the second field, so start and end can both hold text positions.
    return {NONE, kind_word, NONE, NONE, start, end, destination};
}
// The end field holds the kind word here, so the entry has no end position and its span gets
// length 1.
b::LinkEntry map_reference(std::uint32_t at, std::uint32_t map_key) { return {0, NONE, NONE, NONE, at, 0x70000, map_key}; }
b::LinkEntry area_link(std::uint32_t area, std::uint32_t destination) {
    return {0, NONE, NONE, NONE, 0, 0x60000 + area, destination};
}

std::string spans_of(const quorbel_format::ConvResult<std::vector<sdoc::LinkSpan>>& result) {
    if (!result) return error_of(result);
    std::string out;
    for (const auto& s : *result) {
        // Two ten-digit numbers and eight hex digits take 32 characters and a closing zero, so 64
        // is enough for 32-bit values.
        char buf[64];
        std::snprintf(buf, sizeof buf, "(%u,%u,%08x)", s.start, s.length, s.target);
        out += buf;
    }
    return out;
}

const char* const NOT_GROWING =
    "FUN_100c5030: links whose starts do not grow: FUN_100c5030 wraps the key deltas and sdoc::table_record writes "
    "the wrap as is, but no vErazO reference exercises such links";
const char* const UNRESOLVED =
    "FUN_100b9250: a link whose target was never resolved (+0x1c8 = -1, no Unresolved Links page: UnresolvedDetail "
    "exclude): its target in section 5 is not established";
const char* const KIND_2 =
    "FUN_100badd0: a link record of kind 0x20000: its target table (FUN_100bad40) is not ported";
const char* const KIND_4 =
    "FUN_100c2fb0: a link record of kind 0x40000: its target table (FUN_100c2f40) is not ported";

}  // namespace

TEST(LinkList, KindsRangesTargetsAndRefusals) {
    struct Case {
        const char* name;
        std::vector<b::LinkEntry> links;
        std::string expected;
    };
    const std::vector<std::uint32_t> map_keys = {10, 20, 30};
    // A span is start, length and target: 5 to 9 gives length 4. Names add 0x40000000, so 12
    // becomes 4000000c; maps give 0x7ff10000 plus the position of their key, so 30 in {10, 20, 30}
    // gives 7ff10002. Starts must grow strictly, hence 40 after 40 is refused, while an empty link
    // is skipped before its target or start is checked.
    const Case cases[] = {
        {"a page link", {page_link(5, 9, 3)}, "(5,4,00000003)"},
        {"an empty link is skipped and not compared", {page_link(5, 5, 1), page_link(5, 9, 7)}, "(5,4,00000007)"},
        {"a name over a range gets 0x40000000", {resolved(0x50000, 5, 9, 12)}, "(5,4,4000000c)"},
        {"a name over an empty range is skipped", {resolved(0x50000, 5, 5, 12)}, ""},
        {"the third kept map", {map_reference(40, 30)}, "(40,1,7ff10002)"},
        {"an unknown map is written with NONE", {map_reference(40, 25)}, "(40,1,ffffffff)"},
        {"a map reference is kept whatever its target", {map_reference(40, NONE)}, "(40,1,ffffffff)"},
        {"area links and other kinds are left out", {area_link(1, 4), resolved(0x30000, 1, 5, 2)}, ""},
        {"two links at one start, a map reference first", {map_reference(40, 10), page_link(40, 45, 2)}, NOT_GROWING},
        {"a start below the one before", {page_link(9, 12, 1), page_link(5, 8, 2)}, NOT_GROWING},
        {"a target never resolved", {page_link(5, 9, NONE)}, UNRESOLVED},
        {"an unresolved name over an empty range is skipped first", {resolved(0x50000, 5, 5, NONE)}, ""},
        {"kind 2 refused", {resolved(0x20000, 1, 5, 2)}, KIND_2},
        {"kind 4 refused", {resolved(0x40000, 1, 5, 2)}, KIND_4},
        {"bit 31 of the kind word is not part of the kind", {resolved(0x80020000, 1, 5, 2)}, KIND_2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b::DocumentBuilder builder;
        builder.links = c.links;
        EXPECT_EQ(spans_of(cells::link_list(builder, map_keys)), c.expected);
    }
}

TEST(ResolveLink, ANumberPastTheLinksFails) {
    b::DocumentBuilder builder;
    builder.links = {page_link(1, 2, 3)};
    // The values are kind 0, start 1, end 2 and destination 3. With a single link, number 1 is
    // already the first past the end.
    EXPECT_EQ(cells::resolve_link(builder, {}, 0).value(), (cells::ResolvedLink{0, 1, 2, 3}));
    EXPECT_EQ(error_of(cells::resolve_link(builder, {}, 1)), "0xffffffff");
}

TEST(MapAreas, KeptMapsTheirLinkedAreasAndTheKeysOfKeptMapsOnly) {
    b::DocumentBuilder builder;
    builder.links = {area_link(0, 77), map_reference(0, 30)};
    const b::MapArea rect{1, {1, 2, 3, 4}, {}, {}, NONE};
    const b::MapArea circle{2, {5, 6, 7}, {}, {}, NONE};
    // Three areas, two links: the third area is cut; the second has no link.
    builder.maps.push_back({{rect, circle, rect}, {0, NONE}, 10, 1});
    builder.maps.push_back({{rect}, {0}, 20, 0});  // not kept
    // 28 selects the second link: these references are byte offsets, and a link is seven fields of
    // 4 bytes. The map with key 30 thus links to itself.
    builder.maps.push_back({{circle}, {28}, 30, 2});
    const auto slots = cells::map_areas(builder);
    ASSERT_TRUE(slots.has_value()) << error_of(slots);
    // Each map gets a slot, so the one not kept leaves an empty slot 1, and key 30 is in slot 2
    // although its number among the kept keys is 1.
    ASSERT_EQ(slots->size(), 3u);
    ASSERT_TRUE((*slots)[0].has_value());
    EXPECT_EQ((*slots)[0]->map_word, 10u);
    ASSERT_EQ((*slots)[0]->areas.size(), 2u);
    const sdoc::MapArea& linked = (*slots)[0]->areas[0];
    EXPECT_EQ(linked.shape, 1);
    EXPECT_EQ(linked.link_mark, 1u);
    EXPECT_EQ(linked.link_number, 77u);
    EXPECT_EQ(linked.coordinates, (std::vector<std::uint32_t>{1, 2, 3, 4}));
    const sdoc::MapArea& unlinked = (*slots)[0]->areas[1];
    EXPECT_EQ(unlinked.shape, 2);
    EXPECT_EQ(unlinked.link_mark, 0u);
    EXPECT_EQ(unlinked.link_number, 77u);  // the last linked area's target stays
    EXPECT_FALSE((*slots)[1].has_value());
    ASSERT_TRUE((*slots)[2].has_value());
    // Key 30 is the second kept map: the map not kept is not among the keys.
    EXPECT_EQ((*slots)[2]->areas.at(0).link_number, 0x7FF10001u);

    // The first area still refers to this link, so map_areas refuses the new kind with the same
    // text as link_list.
    builder.links[0] = resolved(0x40000, 1, 5, 2);
    EXPECT_EQ(error_of(cells::map_areas(builder)), KIND_4);
}
