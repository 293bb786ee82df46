/*
 * Checks how the coordinate text of an image map area is parsed, and how the map elements of a
 * page end up in the document builder. The parser is run on bare strings. For the rest, a fixture
 * builds a tree from markup, registers and opens the page, runs the map reader over the tree, and
 * prints the builder's map names and areas as short strings to compare. Errors are compared as
 * text too, with "ok" for success. The page has to be open before the reader runs, otherwise it
 * answers with an error code.
 */
#include "conv/image/maps.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/builder.hpp"
#include "support/page_tree.hpp"
#include "support/results.hpp"

namespace b = quorbel::css::builder;
namespace conv = quorbel::conv;
namespace dom = quorbel::dom;
namespace image = quorbel::conv::image;
namespace qf = quorbel_format;
using b::NONE;
using quorbel::test::error_of;

namespace {

constexpr std::string_view PAGE = "file:///site/p.htm";

// Prints a parsed list as "[1 2%]", or the bare error text when parsing refuses, so one string
// comparison covers both outcomes. The percent mark is a bit inside the coordinate word, so it is
// masked off before the number is printed.
std::string coords_of(std::string_view value) {
    const auto read = image::read_coords(value);
    if (!read) return error_of(read);
    std::string out;
    for (const std::uint32_t c : *read) {
        if (!out.empty()) out += ' ';
        out += std::to_string(c & ~image::COORD_PERCENT);
        if ((c & image::COORD_PERCENT) != 0) out += '%';
    }
    return "[" + out + "]";
}

TEST(ReadCoords, Lists) {
    const std::string stopped =
        "FUN_1000a050: coords stopped by a byte other than a comma after a value: the attribute is read again from "
        "an offset that is not established";
    struct Case {
        std::string_view value;
        std::string expected;
    };
    // Where the stray byte stands decides the outcome: after the first value the list comes back
    // empty ("1;2"), after a later one the read refuses ("1,2 3"). The percent bit is the top bit
    // of the word, which is why 4294967295% keeps 2147483647.
    const std::vector<Case> cases = {
        {"0,0,10,10", "[0 0 10 10]"},
        {"10%,20", "[10% 20]"},
        {"1, 2 ,3", "[1 2 3]"},
        {" \t\n1 ,\r2\f,\v3 ", "[1 2 3]"},
        {"1 % , 2", "[1% 2]"},
        {"1 2 3 4", "[]"},   // blanks in place of commas: no coordinates
        {"1;2", "[]"},
        {"1,2 3", stopped},  // a byte after a later value refuses
        {"1,2,3x", stopped},
        {"1,2,", "[1 2]"},   // a final comma adds nothing
        {"1,2, ", "[1 2 0]"},  // blanks after it add a 0
        {"", "[0]"},
        {",5", "[0 5]"},
        {"4294967296", "[0]"},  // 32 bits, wrapping
        {"4294967295%", "[2147483647%]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(coords_of(c.value), c.expected);
    }
}

// A builder with the page PAGE open, and the page tree of `markup`.
struct MapPage {
    // Builds the tree, registers the target and opens the page, in that order. The checks are
    // EXPECT because a fatal assertion cannot be used in a constructor; a failed build is reported
    // and the test goes on. The target is registered even with page_open false, so that case
    // differs just by the missing begin_page.
    explicit MapPage(std::string_view markup, bool page_open = true) {
        EXPECT_EQ(error_of(quorbel::test::build(tree, markup)), "ok");
        quorbel::test::register_target(builder, PAGE);
        if (page_open) {
            EXPECT_EQ(builder.begin_page(qf::as_bytes(PAGE), 0), 0u);
        }
        address.page = qf::Bytes(PAGE.begin(), PAGE.end());
        address.second = address.page;
    }
    std::string read() { return error_of(image::image_map(builder, tree, dom::HEAD_MAP, address)); }

    // The page's map names with their keys.
    [[nodiscard]] std::string names() const {
        // The page stores the list's number counted from one, with 0 for no list, hence the minus
        // one when indexing below.
        if (builder.page.map_name_list == 0) return "none";
        std::string out;
        for (const auto& e : builder.name_lists.at(builder.page.map_name_list - 1).entries) {
            // A name can be kept although its map had no usable area. Its value is then NONE,
            // printed as "-", as in "m=-".
            out += std::string(b::key_of(e.name)) + "=" + (e.value == NONE ? "-" : std::to_string(e.value)) + " ";
        }
        return out;
    }
    // The kept maps: each area as shape, coordinates, address#fragment.
    [[nodiscard]] std::string maps() const {
        std::string out;
        for (const auto& map : builder.maps) {
            out += "{";
            for (const auto& area : map.areas) {
                out += "(" + std::to_string(area.shape);
                for (const std::uint32_t c : area.coordinates) out += " " + std::to_string(c);
                // An area without a link prints shape and coordinates alone. With a link the "#"
                // is printed even when the fragment is empty, so a link to a whole page ends in
                // "#".
                if (!area.address.empty() || !area.fragment.empty()) {
                    out += " " + std::string(b::key_of(area.address)) + "#" + std::string(b::key_of(area.fragment));
                }
                out += ")";
            }
            out += "}";
        }
        return out;
    }

    dom::Builder tree;
    b::DocumentBuilder builder;
    conv::PageAddress address;
};

TEST(ImageMap, AreasOfMaps) {
    struct Case {
        const char* name;
        std::string_view markup;
        std::string names;
        std::string maps;
    };
    // The shape codes seen here are 1 when no shape is given, 2 for circle and 0 for default. Maps
    // are shared by content and not by name: a and b hold the same area, so both get key 0 and a
    // single map is kept.
    const std::vector<Case> cases = {
        {"a rectangle to a page and a fragment of this page",
         "<map name=m><area coords=0,0,10,10 href=b.htm><area shape=circle coords=5,5,3 href=#top></map>", "m=0 ",
         "{(1 0 0 10 10 file:///site/b.htm#)(2 5 5 3 file:///site/p.htm#top)}"},
        {"one '#' dropped from the name", "<map name=#m><area coords=1,2,3,4></map>", "m=0 ", "{(1 1 2 3 4)}"},
        {"'##m' keeps one", "<map name=##m><area coords=1,2,3,4></map>", "#m=0 ", "{(1 1 2 3 4)}"},
        {"nohref: no link", "<map name=m><area nohref coords=1,2,3,4 href=b.htm></map>", "m=0 ", "{(1 1 2 3 4)}"},
        {"no coords, or none read: no area", "<map name=m><area href=b.htm><area coords=\"1 2 3 4\"></map>", "m=- ",
         ""},
        {"unknown shape words keep the last recognised one",
         "<map name=m><area shape=circle shape=oval coords=1,2,3></map>", "m=0 ", "{(2 1 2 3)}"},
        {"the last coords, the first href",
         "<map name=m><area coords=9 coords=1,2,3,4 href=a.htm href=b.htm></map>", "m=0 ",
         "{(1 1 2 3 4 file:///site/a.htm#)}"},
        {"default shape", "<map name=m><area shape=default coords=0 href=d.htm></map>", "m=0 ",
         "{(0 file:///site/d.htm#)}"},
        {"a second map of the same name is passed over with its areas",
         "<map name=m><area coords=1,2,3,4></map><map name=m><area coords=5,6,7,8></map>", "m=0 ", "{(1 1 2 3 4)}"},
        {"equal maps share one key",
         "<map name=a><area coords=1,2,3,4></map><map name=b><area coords=1,2,3,4></map>", "a=0 b=0 ",
         "{(1 1 2 3 4)}"},
        {"maps without a name, or an empty one, are passed over",
         "<map><area coords=1,2,3,4></map><map name=#><area coords=1,2,3,4></map>", "none", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapPage page(c.markup);
        ASSERT_EQ(page.read(), "ok");
        EXPECT_EQ(page.names(), c.names);
        EXPECT_EQ(page.maps(), c.maps);
        // The last map has no successor to end it, so the reader must do that itself before it
        // returns.
        EXPECT_FALSE(page.builder.pending_map.has_value());
    }
}

TEST(ImageMap, Refusals) {
    // One byte over the limit; the block at the end of this test covers exactly 0x800.
    const std::string long_value(0x801, 'x');
    struct Case {
        const char* name;
        std::string markup;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a name over 0x800 bytes", "<map name=" + long_value + "></map>",
         "FUN_1000a050: a map name longer than the 0x800 bytes read"},
        {"coords over 0x800 bytes", "<map name=m><area coords=" + long_value + "></map>",
         "FUN_1000a050: a coords value longer than the 0x800 bytes read"},
        {"an href over 0x800 bytes", "<map name=m><area href=" + long_value + "></map>",
         "FUN_1001ebe0: an area href longer than the 0x800 bytes read"},
        {"coords stopped after a later value", "<map name=m><area coords=\"1,2 3\"></map>",
         "FUN_1000a050: coords stopped by a byte other than a comma after a value: the attribute is read again "
         "from an offset that is not established"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapPage page(c.markup);
        EXPECT_EQ(page.read(), c.expected);
    }
    {
        SCOPED_TRACE("0x800 bytes are read");
        // Name, coords and href are each exactly 0x800 bytes: 7 bytes of numbers plus blanks, and
        // "#" plus 0x7FF letters. Blanks after the last value are harmless because no comma
        // precedes them.
        MapPage page("<map name=" + std::string(0x800, 'n') + "><area coords=\"1,2,3,4" + std::string(0x800 - 7, ' ') +
                     "\" href=#" + std::string(0x800 - 1, 'h') + "></map>");
        EXPECT_EQ(page.read(), "ok");
    }
    {
        SCOPED_TRACE("no page open");
        MapPage page("<map name=m></map>", false);
        EXPECT_EQ(page.read(), "0x85010004");
    }
}

TEST(ImageMap, APendingMapIsEndedFirst) {
    MapPage page("<map name=m><area coords=5,6,7,8></map>");
    // Opens a map by hand and gives it one area, as if it had been left unfinished. The two brace
    // groups expected below show that it is closed as a map of its own, ahead of the page's map
    // and not merged with it.
    page.builder.pending_map = b::PendingMap{};
    ASSERT_EQ(page.builder.add_map_area(1, std::nullopt, std::nullopt, std::vector<std::uint32_t>{1, 2, 3, 4}), 0u);
    ASSERT_EQ(page.read(), "ok");
    EXPECT_EQ(page.maps(), "{(1 1 2 3 4)}{(1 5 6 7 8)}");
}

TEST(ImageMap, MapNamesTakeBackTheirRecordWhenRepeated) {
    MapPage page("<map name=m><area coords=1,2,3,4></map><map name=m><area coords=5,6,7,8></map>");
    // Measured after the fixture has opened the page, so records written by begin_page do not
    // count towards the difference.
    const auto before = page.builder.records.bytes().size();
    ASSERT_EQ(page.read(), "ok");
    // One record of the name: a u16 length and its byte.
    EXPECT_EQ(page.builder.records.bytes().size(), before + 3);
    // The repeated map is not counted either, although its name was met twice.
    EXPECT_EQ(page.builder.page.map_count, 1u);
}

}  // namespace
