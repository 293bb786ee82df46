/*
 * Pins the table of diagnostic codes, the severity lookup over it and the diagnostics built with
 * it. The first test writes the table out as text and compares it whole, so adding, removing or
 * moving a row, or changing a severity, means editing the expected text as well. The others cover
 * codes outside the table, the members that make sets or leaves unset, and the three severity
 * words.
 */
#include <gtest/gtest.h>

#include <string>

#include "lint/codes.hpp"
#include "lint/diagnostic.hpp"

namespace lint = quorbel::lint;
using lint::Severity;
using lint::codes::CATALOGUE;
using lint::codes::severity_of;

TEST(Catalogue, EveryRowInOrderWithItsSeverity) {
    // The whole table, in its order: each code with E (error), W (warning) or N (note).
    const std::string expected =
        "E0000 E  E0001 E  E0002 E  E0003 E  E0004 E  E0005 E  E0006 E  E0007 E\n"
        "E0008 E  E0009 E  E0010 E  E0011 E  E0012 E  E0013 E  E0014 E  E0015 W\n"
        "E0016 E  E0017 E  E0018 E  E0019 W  P0001 E  P0002 E  P0003 W  P0004 W\n"
        "P0005 W  P0006 E  P0007 W  P0008 N  P0009 N  H0001 W  H0002 W  H0003 W\n"
        "H0010 W  H0011 W  H0012 W  H0013 W  H0014 W  H0015 W  H0016 W  H0017 W\n"
        "H0101 W  H0102 W  H0103 N  H0201 W  H0202 W  H0203 W  H0204 W  H0210 W\n"
        "H0211 W  H0212 W  H0213 W  H0301 W  H0302 W  H0303 W  H0304 W  H0305 N\n"
        "H0310 W  H0320 W  H0321 W  H0322 W  H0323 W  H0401 W  H0402 W  H0403 W\n"
        "H0404 W  H0405 W  H0410 W  H0411 W  H0412 W  H0413 N  C0001 W  C0002 W\n"
        "C0003 W  C0004 W  C0005 W  C0006 W  C0007 W  C0008 W  C0009 W  C0010 W\n"
        "C0011 W  C0012 W  C0013 W  C0014 W  C0015 W  C0016 W  C0017 W  C0018 W\n"
        "C0019 W  C0020 W  C0021 W  C0022 W  C0023 W  C0024 W  C0025 W  C0026 W\n"
        "C0027 W  C0028 W  C0029 W  C0030 W  C0031 W  C0040 W  C0041 W  C0101 W\n"
        "C0102 W  L0001 W  L0002 W  L0003 W  L0004 N  L0005 W  L0101 W  L0102 W\n"
        "L0103 W  L0201 W  L0301 N  L0302 W  L0303 W  L0304 W  L0305 N  L0306 W\n"
        "X0001 N  X0002 N  X0003 N  X0101 N  X0102 N  X0103 N  X0104 N  X0105 N\n";
    const auto letter = [](Severity s) { return s == Severity::Error ? 'E' : s == Severity::Warning ? 'W' : 'N'; };
    std::string table;
    for (std::size_t i = 0; i < CATALOGUE.size(); ++i) {
        const auto& row = CATALOGUE[i];
        table.append(row.code).append(" ").push_back(letter(row.severity));
        // Eight rows make a line, as in the expected text: rows 7, 15 and so on end with a
        // newline, the others with two spaces. The 128 rows fill 16 lines, so the last one ends
        // with a newline too.
        table.append(i % 8 == 7 ? "\n" : "  ");
        // The lookup finds every row's own severity.
        EXPECT_EQ(severity_of(row.code), row.severity) << row.code;
    }
    EXPECT_EQ(table, expected);
}

TEST(Catalogue, UnknownCodesAreErrors) {
    // L0004 is in the table as a note, so Error for 'l0004' and 'L0004 ' shows that the match is
    // exact in case and length. 'L000' shows that the start of known codes is not enough.
    for (std::string_view code : {"Z0001", "E00010", "L000", "", "l0004", "L0004 "}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(severity_of(code), Severity::Error);
    }
}

TEST(Diagnostic, MakeFillsPositionAndSeverityOnly) {
    auto d = lint::Diagnostic::make("", "H0103", "a message", 3, 7, "<p>x");
    EXPECT_EQ(d.code, "H0103");
    EXPECT_EQ(d.severity, Severity::Note);
    EXPECT_EQ(d.message, "a message");
    // An empty file name is kept as a set value, not turned into no file.
    EXPECT_EQ(d.file, std::optional<std::string>(""));
    EXPECT_EQ(d.position, (lint::Position{3, 7}));
    EXPECT_EQ(d.excerpt, std::optional<std::string>("<p>x"));
    EXPECT_TRUE(d.fields.empty());
    EXPECT_FALSE(d.cause || d.fix || d.referenced_by || d.historic_text);
    // Q1234 is not in the table, so make falls back to Error as the lookup does.
    EXPECT_EQ(lint::Diagnostic::make("p.html", "Q1234", "m", 1, 1, "").severity, Severity::Error);
}

TEST(Diagnostic, SeverityWords) {
    EXPECT_EQ(lint::severity_word(Severity::Error), "error");
    EXPECT_EQ(lint::severity_word(Severity::Warning), "warning");
    EXPECT_EQ(lint::severity_word(Severity::Note), "note");
}
