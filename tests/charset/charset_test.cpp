#include "charset.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace charset = quorbel::charset;

namespace {

// The name with every ASCII letter's case swapped.
std::string swapped(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
}

// The five rows that a search folding to lower case never reaches in a table stored folded to
// upper case, with the middle of [low, high] rounded down.
const std::set<std::string_view> UNREACHABLE = {"GBK", "GB_1988-80", "KS_C_5601-1987", "KS_C_5601-1989", "MS_Kanji"};

TEST(CharsetNames, EveryRowButFiveIsFoundInAnyCase) {
    std::vector<std::string_view> missed;
    for (const charset::CharsetName& row : charset::CHARSET_NAMES) {
        SCOPED_TRACE(row.name);
        const auto own = charset::mib_of(row.name);
        const auto other = charset::mib_of(swapped(row.name));
        EXPECT_EQ(own, other);
        if (!own) {
            missed.push_back(row.name);
            continue;
        }
        // Several spellings of one charset may share a number, but a row found is this row's.
        EXPECT_EQ(*own, row.mib);
    }
    EXPECT_EQ(std::set<std::string_view>(missed.begin(), missed.end()), UNREACHABLE);
    EXPECT_EQ(missed.size(), UNREACHABLE.size());
}

TEST(CharsetNames, NumbersThatDecideHowAPageIsRead) {
    const std::vector<std::pair<std::string_view, charset::CharsetMib>> cases = {
        {"UTF-8", 106},         {"utf-8", 106},        {"UTF-16BE", 1013},       {"UTF-16LE", 1014},
        {"utf-16", 1015},       {"windows-1252", 2252}, {"WINDOWS-1252", 2252},  {"ISO-8859-1", 4},
        {"latin1", 4},          {"l1", 4},             {"CP819", 4},             {"ISO_8859-1:1987", 4},
        {"US-ASCII", 3},        {"us", 3},             {"ASCII", 3},             {"ISO_646.irv:1991", 3},
        {"KOI8-RU", 2088},      {"KOI8-U", 2088},      {"Shift-JIS", 17},        {"shift_jis", 17},
        {"windows-874", 8000},  {"ISO-8859-2", 5},     {"KOI8-R", 2084},         {"Big5", 2026},
        {"EUC-JP", 18},         {"GB2312", 2025},      {"windows-1251", 2251},   {"437", 2011},
    };
    for (const auto& [name, mib] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(charset::mib_of(name), std::optional<charset::CharsetMib>(mib));
    }
    for (const std::string_view name : {"", "utf8", "UTF-8 ", " UTF-8", "UTF", "x", "zzzz", "GBK", "MS_Kanji"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(charset::mib_of(name), std::nullopt);
    }
}

// The table as the search needs it: rows in strictly rising order of their bytes folded to upper
// case, 246 numbers among them, UTF-8 the only name of 106, and no row without a number.
TEST(CharsetNames, TableOrderAndNumbers) {
    const auto upper = [](std::string_view s) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return out;
    };
    std::set<charset::CharsetMib> numbers;
    for (std::size_t i = 0; i < charset::CHARSET_NAMES.size(); ++i) {
        const charset::CharsetName& row = charset::CHARSET_NAMES[i];
        SCOPED_TRACE(row.name);
        if (i > 0) {
            EXPECT_LT(upper(charset::CHARSET_NAMES[i - 1].name), upper(row.name));
        }
        EXPECT_NE(row.mib, 0u);
        EXPECT_EQ(row.mib == 106, row.name == "UTF-8");
        numbers.insert(row.mib);
    }
    EXPECT_EQ(charset::CHARSET_NAMES.size(), 606u);
    EXPECT_EQ(numbers.size(), 246u);
}

// Every parameter next_parameter finds in the text, `name=value` with the value as the cursor
// gives it, then `end` for the answer that stops.
std::string parameters(std::string_view text) {
    charset::ParameterCursor cursor{.remaining = text.size()};
    std::string out;
    for (int calls = 0; calls < 20; ++calls) {
        if (charset::next_parameter(text, cursor) != charset::PARAMETER_FOUND) return out + "end";
        out += std::string(text.substr(cursor.name_start, cursor.name_length)) + "=" +
               std::string(text.substr(cursor.value_start, cursor.value_length)) + " | ";
        EXPECT_EQ(cursor.position + cursor.remaining, text.size());
    }
    return out + "no end";
}

TEST(NextParameter, Cases) {
    struct Case {
        std::string_view name;
        std::string_view text;
        std::string_view found;
    };
    const Case cases[] = {
        {"the usual content", "text/html; charset=utf-8", "charset=utf-8 | end"},
        {"no parameter", "text/html", "end"},
        {"empty", "", "end"},
        {"no `;` before the name", "charset=utf-8", "end"},
        {"quoted value keeps its quotes", "text/html; charset=\"UTF-8\"", "charset=\"UTF-8\" | end"},
        {"backslash takes the next character", R"(a; q="x\"y"; r=2)", R"(q="x\"y" | r=2 | end)"},
        {"unclosed quote runs to the end", "a; q=\"open; r=2", "q=\"open; r=2 | end"},
        {"backslash at the very end", "a; q=\"x\\", "q=\"x\\ | end"},
        {"a comma ends the parameters", "a; charset=UTF-8, foo; b=1", "charset=UTF-8 | end"},
        {"a name without `=`", "a; name", "name= | end"},
        {"a name without `=`, more text after", "a; name; other", "name= | end"},
        {"nothing after the `;`", "a;", "= | end"},
        {"blanks around the value", "a; x = \t\v\f\r\n y ; z=1", "x=y | z=1 | end"},
        {"nothing after the `=`", "a; x=  ", "x= | end"},
        {"the value skips characters that are not token characters", "a; x=;y=2", "x=y | end"},
        {"the `=` is looked for past other parameters", "a; foo; charset=utf-8", "foo=utf-8 | end"},
        {"the name skips what is not a token character", "a;=v", "v= | end"},
        {"the value stops at a character that is not a token one", "a; x=ab/cd; y=1", "x=ab | y=1 | end"},
        {"several parameters", "a; p=1; q=\"2\"; r=3", "p=1 | q=\"2\" | r=3 | end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parameters(c.text), c.found);
    }
}

TEST(NextParameter, CursorOffsets) {
    const std::string_view text = "a; q=\"x\"";
    charset::ParameterCursor cursor{.remaining = text.size()};
    ASSERT_EQ(charset::next_parameter(text, cursor), charset::PARAMETER_FOUND);
    EXPECT_EQ(cursor.name_start, 3u);
    EXPECT_EQ(cursor.name_length, 1u);
    EXPECT_EQ(cursor.value_start, 5u);
    EXPECT_EQ(cursor.value_length, 3u);
    EXPECT_EQ(cursor.position, 8u);
    EXPECT_EQ(cursor.remaining, 0u);
    // Nothing remaining: the lengths are cleared and the answer is the end.
    EXPECT_EQ(charset::next_parameter(text, cursor), charset::NO_MORE_PARAMETERS);
    EXPECT_EQ(cursor.name_length, 0u);
    EXPECT_EQ(cursor.value_length, 0u);
}

}  // namespace
