#include "dom/names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text.hpp"

namespace dom = quorbel::dom;

namespace {

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// Every row is a name, and the rows stand in the order that folds letters to upper case.
template <std::size_t N>
void expect_stored_order(const std::array<std::string_view, N>& table) {
    for (std::size_t i = 0; i < N; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(table[i].empty());
        if (i > 0) {
            EXPECT_LT(upper(table[i - 1]), upper(table[i]));
        }
    }
}

}  // namespace

TEST(Names, TablesHoldTheirRowsInStoredOrder) {
    EXPECT_EQ(dom::TAG_NAMES.size(), 113u);
    EXPECT_EQ(dom::ATTRIBUTE_NAMES.size(), 120u);
    expect_stored_order(dom::TAG_NAMES);
    expect_stored_order(dom::ATTRIBUTE_NAMES);
    EXPECT_EQ(dom::TAG_NAMES.front(), "a");
    EXPECT_EQ(dom::TAG_NAMES.back(), "_saved_from_url");
    EXPECT_EQ(dom::ATTRIBUTE_NAMES.front(), "abbr");
    EXPECT_EQ(dom::ATTRIBUTE_NAMES.back(), "width");
}

TEST(Names, KnownCodes) {
    struct Case {
        std::string_view name;
        std::uint32_t code;
    };
    const Case tags[] = {{"a", 1},       {"BODY", 15},    {"frameset", 38}, {"Hr", 46},     {"link", 62},
                         {"map", 64},    {"meta", 67},    {"p", 78},        {"pre", 81},    {"script", 87},
                         {"style", 95},  {"table", 98},   {"td", 100},      {"textarea", 101}, {"th", 103},
                         {"title", 105}, {"tr", 106},     {"xmp", 112},     {"caption", 18}};
    for (const Case& c : tags) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dom::tag_code(c.name), c.code);
    }
    const Case attributes[] = {{"abbr", 1},       {"accept", 2}, {"accept-charset", 3}, {"content", 31},
                               {"HTTP-EQUIV", 49}, {"id", 50},   {"Width", 120}};
    for (const Case& c : attributes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dom::attribute_code(c.name), c.code);
    }
}

// The search folds to lower case over a table stored folded to upper case: every row is found,
// in either case, except `_saved_from_url`, which the two orders place at opposite ends.
TEST(Names, EveryRowIsFoundButSavedFromUrl) {
    for (std::size_t i = 0; i < dom::TAG_NAMES.size(); ++i) {
        const std::string_view name = dom::TAG_NAMES[i];
        SCOPED_TRACE(name);
        const std::uint32_t expected = name == "_saved_from_url" ? 0 : static_cast<std::uint32_t>(i + 1);
        EXPECT_EQ(dom::tag_code(name), expected);
        EXPECT_EQ(dom::tag_code(upper(name)), expected);
    }
    for (std::size_t i = 0; i < dom::ATTRIBUTE_NAMES.size(); ++i) {
        const std::string_view name = dom::ATTRIBUTE_NAMES[i];
        SCOPED_TRACE(name);
        EXPECT_EQ(dom::attribute_code(name), i + 1);
        EXPECT_EQ(dom::attribute_code(upper(name)), i + 1);
    }
}

TEST(Names, UnknownNames) {
    for (const std::string_view name : {"", "h", "h7", "bodyx", "tabl", "?xml", "b ", "_SAVED_FROM_URL"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(dom::tag_code(name), 0u);
    }
    for (const std::string_view name : {"", "accept-", "data-x", "hrefs", "zzz"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(dom::attribute_code(name), 0u);
    }
}

// The probes: the middle of [lo, hi] rounded down. In a two-row table stored folded to upper
// case, the second row sorts first when folded to lower case, and the first probe (row 0)
// sends the search below it: the row is never found.
TEST(Names, ProbesTakeTheLowerMiddle) {
    const std::array<std::string_view, 2> table = {"ab", "a_"};
    EXPECT_EQ(dom::find_name(table, "ab"), 1u);
    EXPECT_EQ(dom::find_name(table, "a_"), 0u);
    const std::array<std::string_view, 0> empty{};
    EXPECT_EQ(dom::find_name(empty, "a"), 0u);
}

namespace {

// What the bisection of the stored rows answers, the search the tag and attribute codes must
// keep whatever table serves them.
template <std::size_t N>
std::uint32_t bisected(const std::array<std::string_view, N>& table, std::string_view key) {
    const std::size_t row = quorbel::text::index_upper_sorted(table, key);
    return row < N ? static_cast<std::uint32_t>(row + 1) : 0;
}

// Each key is also searched as a reader searches it, at the start of its name buffer, with
// bytes of every kind after it.
template <std::size_t N>
void expect_codes_of_bisection(const std::array<std::string_view, N>& table, std::uint32_t (*code)(std::string_view),
                               std::uint32_t (*buffered)(std::string_view, dom::NameKey)) {
    std::vector<std::string> keys = {"", "x", "zz", "h7", "_", "tablex", "a-", std::string(300, 'a')};
    for (const std::string_view row : table) {
        std::string mixed(row);
        for (std::size_t i = 0; i < mixed.size(); i += 2)
            if (mixed[i] >= 'a' && mixed[i] <= 'z') mixed[i] = static_cast<char>(mixed[i] - 'a' + 'A');
        keys.insert(keys.end(), {std::string(row), upper(row), mixed, std::string(row) + "s",
                                 std::string(row.substr(0, row.size() - 1)), "x" + std::string(row),
                                 static_cast<char>(row[0] | 0x80) + std::string(row.substr(1)),
                                 static_cast<char>(row[0] & ~0x20) + std::string(row.substr(1)),
                                 std::string(row) + '\0'});
    }
    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        const std::uint32_t expected = bisected(table, key);
        EXPECT_EQ(code(key), expected);
        for (const char after : {'\0', 'a', 'S', '-', '\xE1'}) {
            SCOPED_TRACE(static_cast<int>(after));
            const std::string buffer = key + std::string(16, after);
            EXPECT_EQ(buffered(std::string_view(buffer).substr(0, key.size()), dom::NameKey::of(key)), expected);
        }
    }
}

}  // namespace

TEST(Names, CodesAreThoseOfTheBisection) {
    expect_codes_of_bisection(dom::TAG_NAMES, dom::tag_code, dom::tag_code_buffered);
    expect_codes_of_bisection(dom::ATTRIBUTE_NAMES, dom::attribute_code, dom::attribute_code_buffered);
}
