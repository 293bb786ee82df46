#include "lint/page_report.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "lint/codes.hpp"
#include "lint/emit.hpp"
#include "lint_pos.hpp"
#include "support/bytes.hpp"

namespace lint = quorbel::lint;
using lint::Diagnostic;
using lint::PageReport;
using lint::Position;
using lint::Severity;
using quorbel::lint_pos::LineIndex;
using quorbel::test::bytes_of;

namespace {

constexpr std::string_view PATH = "site/page.htm";

std::shared_ptr<const LineIndex> eight_bit(std::string_view page) {
    return std::make_shared<const LineIndex>(bytes_of(page), false);
}

// "code line:column" per diagnostic ("code -" without a position), one per line.
std::string layout(const std::vector<Diagnostic>& list) {
    std::string out;
    for (const Diagnostic& d : list) {
        out += std::string(d.code) + " ";
        out += d.position ? std::to_string(d.position->line) + ":" + std::to_string(d.position->column) : "-";
        out += "\n";
    }
    return out;
}

Diagnostic count_line(std::string_view code, Severity severity, std::string message, std::string hidden) {
    Diagnostic d;
    d.code = code;
    d.severity = severity;
    d.message = std::move(message);
    d.file = std::string(PATH);
    d.fields.emplace_back("hidden", std::move(hidden));
    return d;
}

// `n` diagnostics of one code at offset 0, each given a field.
std::vector<Diagnostic> reported(std::size_t n) {
    PageReport report(std::string(PATH), eight_bit("<font>"));
    for (std::size_t i = 0; i < n; ++i) {
        Diagnostic& d = report.report("H0201", 0, "the element font is not allowed");
        d.fields.emplace_back("element", "font");
        d.fix = "remove it";
    }
    std::vector<Diagnostic> list;
    std::move(report).finish(list);
    return list;
}

}  // namespace

TEST(PageReport, CapsEachCodeAt100WithOneCountLine) {
    struct Case {
        std::size_t reported;
        std::size_t kept;
        const char* hidden;  // nullptr: no count line
    };
    for (const Case c : {Case{100, 100, nullptr}, Case{101, 100, "1"}, Case{150, 100, "50"}}) {
        SCOPED_TRACE(c.reported);
        const std::vector<Diagnostic> list = reported(c.reported);
        ASSERT_EQ(list.size(), c.kept + (c.hidden != nullptr ? 1 : 0));
        // A kept diagnostic keeps what the caller gave it.
        EXPECT_EQ(list[c.kept - 1].fields, (std::vector<lint::Field>{{"element", "font"}}));
        EXPECT_EQ(list[c.kept - 1].fix, "remove it");
        if (c.hidden == nullptr) continue;
        // The fields given to the hidden ones are lost; the count line alone stands for them.
        EXPECT_EQ(list.back(), count_line("H0201", Severity::Warning,
                                          std::string("\u2026 and ") + c.hidden + " more H0201 in this page", c.hidden));
        EXPECT_EQ(lint::emit::hidden_count(list.back()), std::stoull(c.hidden));
    }
}

TEST(PageReport, SortsStablyByOffsetWithCountLinesLast) {
    // Lines start at 0, 4 and 8.
    PageReport report(std::string(PATH), eight_bit("abc\ndef\nghi"));
    for (int i = 0; i < 101; ++i) report.report("X0101", 9, "x");  // the 101st is hidden
    report.report("H0012", 5, "first at 5");
    report.report("H0010", 5, "second at 5");
    for (int i = 0; i < 102; ++i) report.report("H0010", 6, "y");  // 100 in all are kept
    report.report("C0001", 1, "reported last, sorts first");
    std::vector<Diagnostic> list;
    std::move(report).finish(list);

    ASSERT_EQ(list.size(), 1 + 100 + 1 + 100 + 2u);
    EXPECT_EQ(list[0].message, "reported last, sorts first");
    EXPECT_EQ(list[1].message, "first at 5");
    EXPECT_EQ(list[2].message, "second at 5");
    EXPECT_EQ(list[3].position, (Position{2, 3}));
    EXPECT_EQ(list[102].position, (Position{3, 2}));
    // Count lines in the order their codes were first reported, whatever their counts.
    EXPECT_EQ(list[202], count_line("X0101", Severity::Note, "\u2026 and 1 more X0101 in this page", "1"));
    EXPECT_EQ(list[203], count_line("H0010", Severity::Warning, "\u2026 and 3 more H0010 in this page", "3"));
}

TEST(PageReport, PositionsAndExcerpts) {
    // At the text's end and past it: the line and column just past the last character.
    {
        PageReport report(std::string(PATH), eight_bit("one\ntwo"));
        report.report("H0011", 7, "at the end");
        report.report("H0011", 1000, "past the end");
        report.report("H0011", 4, "line start");
        std::vector<Diagnostic> list;
        std::move(report).finish(list);
        EXPECT_EQ(layout(list), "H0011 2:1\nH0011 2:4\nH0011 2:4\n");
        EXPECT_EQ(list[0].excerpt, "two");
        EXPECT_EQ(list[1].excerpt, "two");
        EXPECT_EQ(list[2].excerpt, "two");
        EXPECT_EQ(list[2].file, PATH);
        EXPECT_EQ(list[2].severity, Severity::Warning);
        EXPECT_TRUE(list[2].fields.empty());
        EXPECT_FALSE(list[2].cause.has_value());
    }
    // A wide page: columns count 16-bit units, entries still sort by byte offset.
    {
        const auto page = std::make_shared<const LineIndex>(bytes_of(u"ab\nc\u00E9d"), true);
        PageReport report(std::string(PATH), page);
        report.report("H0010", 10, "d");  // two units after the line start at byte 6
        report.report("H0010", 2, "b");
        std::vector<Diagnostic> list;
        std::move(report).finish(list);
        EXPECT_EQ(layout(list), "H0010 1:2\nH0010 2:3\n");
        EXPECT_EQ(list[1].excerpt, "c\u00E9d");
    }
    // A code outside the catalogue is an error.
    {
        PageReport report(std::string(PATH), eight_bit("x"));
        EXPECT_EQ(report.report("Z9999", 0, "unknown").severity, Severity::Error);
    }
}

TEST(PageReport, ExcerptsOfDiagnosticsAtOnePlace) {
    // Diagnostics at one offset, along one short line, and along a line too long for one window:
    // each has the excerpt of its own offset, however the ones before it were placed.
    std::string long_line;
    for (int i = 0; i < 90; ++i) long_line += "w" + std::to_string(i) + "\xE9 ";
    const std::string eight = "short \xE9 line\r\n" + long_line + "\r\nend";
    std::u16string wide_long;
    for (int i = 0; i < 400; ++i) wide_long += static_cast<char16_t>(u'a' + i % 26);
    const std::u16string wide = u"ab\u00E9\r\n" + wide_long + u"\nz";
    const std::size_t long_start = 14;
    const std::vector<std::size_t> offsets = {0, 0, 3, 12, 13, long_start, long_start, long_start + 5, long_start + 300,
                                              long_start + 300, long_start + 301, 3, long_start, eight.size() - 1,
                                              eight.size(), eight.size() + 5, 2};
    for (const auto& page : {eight_bit(eight), std::make_shared<const LineIndex>(bytes_of(wide), true)}) {
        PageReport report(std::string(PATH), page);
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            const std::size_t offset = page->wide() ? offsets[i] * 2 + (i % 2) : offsets[i];
            report.report("H0011", offset, "m");
            expected.push_back(quorbel::lint_pos::excerpt(*page, offset));
        }
        std::vector<Diagnostic> list;
        std::move(report).finish(list);
        ASSERT_EQ(list.size(), offsets.size());
        // Sorted by offset, equal offsets in the order reported: the expected ones sorted alike.
        std::vector<std::size_t> order(offsets.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const auto at = [&](std::size_t i) { return page->wide() ? offsets[i] * 2 + (i % 2) : offsets[i]; };
            return at(a) < at(b);
        });
        for (std::size_t k = 0; k < order.size(); ++k) EXPECT_EQ(list[k].excerpt, expected[order[k]]) << k;
        // The long line's excerpts differ with the offset.
        EXPECT_NE(expected[7], expected[8]);
    }
}

TEST(PageReport, ExcerptsAlongLongLinesOfEachForm) {
    // Diagnostics walking along a line far longer than a window, on and back, on pages of each
    // form an excerpt is written from: each has the excerpt of its own offset, whether it is
    // the one before it again (near the line's start, where the excerpts of close offsets are
    // one text) or not.
    std::string ascii;
    std::string utf8;
    std::string cp1252;
    std::u16string units;
    std::u16string surrogates;
    for (int i = 0; i < 120; ++i) {
        const std::string word = "w" + std::to_string(i);
        ascii += word + " ";
        utf8 += word + "\u00E9 ";
        cp1252 += word + "\xE9 ";
        for (const char c : word) units += static_cast<char16_t>(c);
        units += u"\u20AC ";
        surrogates += units.substr(units.size() - word.size() - 2);
        if (i % 7 == 3) surrogates += static_cast<char16_t>(0xDC00);
    }
    struct Case {
        std::string_view name;
        std::shared_ptr<const LineIndex> page;
    };
    const std::vector<Case> cases = {
        {"ascii", eight_bit("head\n" + ascii + "\nend")},
        {"utf8", eight_bit("head\n" + utf8 + "\nend")},
        {"cp1252", eight_bit("head\n" + cp1252 + "\nend")},
        {"units", std::make_shared<const LineIndex>(bytes_of(u"head\n" + units + u"\nend"), true)},
        {"surrogates", std::make_shared<const LineIndex>(bytes_of(u"head\n" + surrogates + u"\nend"), true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t unit = c.page->wide() ? 2 : 1;
        const std::size_t size = c.page->text().size();
        std::vector<std::size_t> offsets;
        for (std::size_t at = 0; at < size; at += 11 * unit) offsets.push_back(at);
        for (std::size_t at = size; at > 0; at -= std::min(at, 29 * unit)) offsets.push_back(at);
        ASSERT_LE(offsets.size(), lint::PAGE_CODE_CAP);
        PageReport report(std::string(PATH), c.page);
        std::vector<std::string> expected;
        for (const std::size_t offset : offsets) {
            report.report("H0011", offset, "m");
            expected.push_back(quorbel::lint_pos::excerpt(*c.page, offset));
        }
        std::vector<Diagnostic> list;
        std::move(report).finish(list);
        ASSERT_EQ(list.size(), offsets.size());
        std::vector<std::size_t> order(offsets.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return offsets[a] < offsets[b]; });
        for (std::size_t k = 0; k < order.size(); ++k) EXPECT_EQ(list[k].excerpt, expected[order[k]]) << k;
        // Close offsets at the long line's start share an excerpt; far along it they do not.
        EXPECT_EQ(quorbel::lint_pos::excerpt(*c.page, 6 * unit), quorbel::lint_pos::excerpt(*c.page, 11 * unit));
        EXPECT_NE(quorbel::lint_pos::excerpt(*c.page, 300 * unit), quorbel::lint_pos::excerpt(*c.page, 305 * unit));
    }
}

TEST(PageReport, CountsEachCodeByItsBytes) {
    // The same code from texts of their own counts as one; codes apart in their first four bytes
    // or only in their last count apart, reported interleaved, each with its catalogue severity.
    const std::string h10 = "H0010";
    const std::string h10_again = "H0010";
    const std::string h11 = "H0011";
    const std::string x10 = "X0010";
    const std::string x101 = "X0101";
    PageReport report(std::string(PATH), eight_bit("abc"));
    for (int i = 0; i < 101; ++i) {
        report.report(i % 2 == 0 ? std::string_view(h10) : std::string_view(h10_again), 0, "a");
        report.report(h11, 0, "b");
        if (i < 100) report.report(x10, 0, "c");
        report.report(x101, 0, "d");
    }
    report.report("H0012", 1, "e");
    // A code at its cap is counted by its bytes too; one within it, or never reported, is not.
    EXPECT_TRUE(report.counted_past_cap(std::string("H0011")));
    EXPECT_TRUE(report.counted_past_cap(std::string("H0011")));
    EXPECT_TRUE(report.counted_past_cap(std::string("X0010")));
    EXPECT_FALSE(report.counted_past_cap(std::string("H0012")));
    EXPECT_FALSE(report.counted_past_cap(std::string("H0013")));
    std::vector<Diagnostic> list;
    std::move(report).finish(list);

    ASSERT_EQ(list.size(), 4 * 100 + 1 + 4u);
    EXPECT_EQ(list[400].code, "H0012");
    EXPECT_EQ(list[401], count_line("H0010", Severity::Warning, "\u2026 and 1 more H0010 in this page", "1"));
    EXPECT_EQ(list[402], count_line("H0011", Severity::Warning, "\u2026 and 3 more H0011 in this page", "3"));
    EXPECT_EQ(list[403], count_line("X0010", Severity::Error, "\u2026 and 1 more X0010 in this page", "1"));
    EXPECT_EQ(list[404], count_line("X0101", Severity::Note, "\u2026 and 1 more X0101 in this page", "1"));
    for (std::size_t i = 0; i < 400; ++i) {
        SCOPED_TRACE(i);
        const std::string_view expected[] = {"H0010", "H0011", "X0010", "X0101"};
        EXPECT_EQ(list[i].code, expected[i % 4]);
        EXPECT_EQ(list[i].severity, lint::codes::severity_of(list[i].code));
    }
}
