// The property model: the property and keyword tables, their lookups without ASCII case, the
// places of the slots in the value block and the widths of the value kinds.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "css/syntax/properties.hpp"

namespace {

namespace css = quorbel::css;

// Checks the property model's fixed tables against numbers typed by hand, so that a row added,
// dropped or moved shows up here. Ids are the common thread: a name looks up to an id counted from
// 1, with 0 for no match, and an id leads to its row. A property's row holds its analyser and the
// set of slots it covers, and the later tests check where those slots lie in the value block and
// how wide each value kind is. The tests share no state and can run in any order.
TEST(Properties, TableCountsAndRows) {
    std::size_t with_analyser = 0;
    for (const css::PropertyRow& row : css::CSS_PROPERTIES)
        if (row.analyser != 0) ++with_analyser;
    // The two counts add up to 122 rows, which agrees with z-index having id 122 and with id 123
    // being refused below.
    EXPECT_EQ(with_analyser, 93u);
    EXPECT_EQ(css::CSS_PROPERTIES.size() - with_analyser, 29u);

    // `slots` has to be listed in ascending order, because the loop below collects a row's slots
    // by counting up from 0 and compares the two vectors element by element.
    struct Row {
        std::string_view name;
        std::uint32_t id;
        std::uint32_t analyser;
        std::vector<std::uint32_t> slots;
    };
    const Row rows[] = {
        {"azimuth", 1, 0, {}},
        {"background", 2, 0x1007e070, {52, 53, 54, 55, 56}},
        {"border-left", 15, 0x1007b280, {12, 16, 20}},
        {"cursor", 41, 0, {}},
        {"font", 47, 0x1007ea40, {38, 57, 58, 59, 60, 61, 62, 63}},
        {"list-style", 59, 0x1007d650, {48, 49, 50}},
        {"widows", 119, 0, {}},
        {"z-index", 122, 0x1007ba10, {29}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const css::PropertyRow* p = css::property_row(row.id);
        // ASSERT rather than EXPECT: it ends the test here, so a missing row is not dereferenced
        // on the next line.
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->name, row.name);
        EXPECT_EQ(p->analyser, row.analyser);
        std::vector<std::uint32_t> slots;
        // Asks about every slot number, not just the expected ones, so a slot set by mistake fails
        // the comparison as surely as a missing one.
        for (std::uint32_t s = 0; s < css::SLOT_COUNT; ++s)
            if (p->slots.has(s)) slots.push_back(s);
        EXPECT_EQ(slots, row.slots);
    }
    // The ids just outside both ends of the table give null. Since 0 is also the answer for an
    // unknown name, a failed name lookup passed on to `property_row` gives no row.
    EXPECT_EQ(css::property_row(0), nullptr);
    EXPECT_EQ(css::property_row(123), nullptr);
}

TEST(Properties, NamesAreFoundWithoutAsciiCase) {
    EXPECT_EQ(css::property_id("Z-INDEX"), 122u);
    EXPECT_EQ(css::property_id("Background-Color"), 4u);
    // A near miss and an empty name both give 0, which no row uses as its id.
    EXPECT_EQ(css::property_id("colour"), 0u);
    EXPECT_EQ(css::property_id(""), 0u);
    EXPECT_EQ(css::keyword_id("above"), 1u);
    EXPECT_EQ(css::keyword_id("activeborder"), 3u);
    EXPECT_EQ(css::keyword_id("INHERIT"), 97u);
    EXPECT_EQ(css::keyword_id("aliceblue"), 0u);
}

TEST(Properties, KeywordIdsTheAnalysersUse) {
    struct Id {
        std::uint32_t id;
        std::string_view word;
    };
    const Id ids[] = {
        {8, "aqua"}, {10, "attr"}, {12, "auto"}, {15, "baseline"}, {18, "bidi-override"}, {19, "black"},
        {20, "blink"}, {21, "block"}, {22, "blue"}, {23, "bold"}, {24, "bolder"}, {25, "both"}, {26, "bottom"},
        {35, "center"}, {41, "close-quote"}, {43, "collapse"}, {47, "counter"}, {48, "counters"}, {52, "cursive"},
        {53, "dashed"}, {59, "dotted"}, {60, "double"}, {62, "embed"}, {67, "fantasy"}, {73, "fixed"},
        {74, "fuchsia"}, {76, "gray"}, {78, "green"}, {79, "groove"}, {83, "hidden"}, {84, "hide"},
        {97, "inherit"}, {100, "inset"}, {101, "inside"}, {102, "invert"}, {103, "italic"}, {104, "justify"},
        {110, "left"}, {114, "lighter"}, {115, "lime"}, {116, "line-through"}, {125, "lowercase"}, {126, "ltr"},
        {129, "maroon"}, {130, "medium"}, {136, "monospace"}, {139, "navy"}, {141, "no-close-quote"},
        {142, "no-open-quote"}, {143, "no-repeat"}, {144, "none"}, {145, "normal"}, {146, "nowrap"},
        {148, "oblique"}, {149, "olive"}, {151, "open-quote"}, {152, "outset"}, {153, "outside"},
        {154, "overline"}, {157, "pre"}, {160, "purple"}, {161, "rect"}, {162, "red"}, {163, "relative"},
        {164, "repeat"}, {165, "repeat-x"}, {166, "repeat-y"}, {167, "ridge"}, {168, "right"}, {171, "rtl"},
        {174, "sans-serif"}, {176, "scroll"}, {181, "separate"}, {182, "serif"}, {183, "show"}, {185, "silver"},
        {189, "small-caps"}, {193, "solid"}, {196, "static"}, {198, "sub"}, {199, "super"}, {210, "teal"},
        {212, "text-bottom"}, {213, "text-top"}, {214, "thick"}, {215, "thin"}, {221, "top"},
        {222, "transparent"}, {227, "underline"}, {231, "uppercase"}, {232, "visible"}, {235, "white"},
        {250, "yellow"},
    };
    for (const Id& k : ids) {
        SCOPED_TRACE(k.word);
        // Ids count from 1 and the array from 0: "aqua" has id 8 and sits at index 7. The
        // comparison is exact, so the table must hold these words in lower case. The next line
        // goes the other way, from word to id.
        EXPECT_EQ(css::VALUE_KEYWORDS[k.id - 1].name, k.word);
        EXPECT_EQ(css::keyword_id(k.word), k.id);
    }
}

// Every byte of the value block belongs to exactly one slot but for the two gaps after slots
// 52 and 77; slot 0 shares slot 1's place.
TEST(Properties, SlotAreasCoverTheBlock) {
    // One counter for each byte of the block: each slot adds 1 to the bytes it covers, so 2 means
    // an overlap and 0 a gap.
    std::vector<int> owners(css::VALUE_BLOCK_SIZE, 0);
    // Starts at 1 because slot 0 has the same place as slot 1, and any width it had would count
    // those bytes twice.
    for (std::uint32_t s = 1; s < css::SLOT_COUNT; ++s)
        for (std::uint32_t i = 0; i < css::SLOT_WIDTHS[s]; ++i) ++owners[css::SLOT_PLACES[s] + i];
    std::vector<std::size_t> free;
    for (std::size_t i = 0; i < owners.size(); ++i) {
        // Only overlaps fail here. Bytes without an owner are gathered and compared as a whole
        // list after the loop, so a new gap and a vanished one both fail.
        EXPECT_LE(owners[i], 1) << "byte " << i;
        if (owners[i] == 0) free.push_back(i);
    }
    // Bytes 850 and 851 form the first gap, and byte 1163 alone is the second.
    EXPECT_EQ(free, (std::vector<std::size_t>{850, 851, 1163}));
    EXPECT_EQ(css::SLOT_PLACES[0], css::SLOT_PLACES[1]);
    // The places don't follow the order of these checks: BOTTOM is at 348, LEFT 24 bytes on at 372
    // and RIGHT another 24 on at 396.
    EXPECT_EQ(css::SLOT_PLACES[css::slot::RIGHT], 396);
    EXPECT_EQ(css::SLOT_PLACES[css::slot::BOTTOM], 348);
    EXPECT_EQ(css::SLOT_PLACES[css::slot::LEFT], 372);
    EXPECT_EQ(css::SLOT_PLACES[css::slot::COLOR], 844);
}

TEST(Properties, KindWidths) {
    struct Width {
        std::uint32_t kind;
        // An empty optional and a width of 0 are different answers: kind 0 has a width, which is
        // 0, while kind 9 has none. The optionals are compared whole, so one can't pass for the
        // other.
        std::optional<std::uint32_t> width;
    };
    const Width widths[] = {
        {0, 0},  {1, 8},   {2, 4},  {3, 0},  {8, 28}, {9, std::nullopt}, {10, std::nullopt}, {11, std::nullopt},
        {12, 12}, {17, 12}, {20, 0}, {25, 0}, {26, 24}, {27, 48}, {30, 56}, {31, 16}, {32, 112}, {34, 3},
        {35, 8}, {38, 84}, {40, 0}, {42, 8}, {45, 4}, {46, std::nullopt},
    };
    for (const Width& w : widths) {
        SCOPED_TRACE(w.kind);
        EXPECT_EQ(css::kind_width(w.kind), w.width);
    }
}

}  // namespace
