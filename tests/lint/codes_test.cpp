#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "lint/codes.hpp"
#include "lint/diagnostic.hpp"

namespace lint = quorbel::lint;
using lint::Severity;
using lint::codes::CATALOGUE;
using lint::codes::severity_of;

TEST(Catalogue, FamiliesAndSeverities) {
    std::map<char, int> family;
    std::map<Severity, int> severity;
    std::set<std::string_view> seen;
    for (const auto& row : CATALOGUE) {
        ASSERT_EQ(row.code.size(), 5u) << row.code;
        EXPECT_TRUE(seen.insert(row.code).second) << "twice: " << row.code;
        ++family[row.code[0]];
        ++severity[row.severity];
    }
    EXPECT_EQ(family, (std::map<char, int>{{'E', 20}, {'P', 9}, {'H', 41}, {'C', 35}, {'L', 15}, {'X', 8}}));
    EXPECT_EQ(severity[Severity::Error], 21);
    EXPECT_EQ(severity[Severity::Warning], 91);
    EXPECT_EQ(severity[Severity::Note], 16);
}

TEST(Catalogue, OrderedByFamilyThenNumber) {
    const std::string families = "EPHCLX";
    for (std::size_t i = 1; i < CATALOGUE.size(); ++i) {
        const auto& a = CATALOGUE[i - 1].code;
        const auto& b = CATALOGUE[i].code;
        SCOPED_TRACE(std::string(a) + " " + std::string(b));
        const auto fa = families.find(a[0]);
        const auto fb = families.find(b[0]);
        EXPECT_TRUE(fa < fb || (fa == fb && a.substr(1) < b.substr(1)));
    }
}

TEST(Catalogue, ExceptionsWithinFamilies) {
    std::set<std::string_view> e_warnings, p_notes;
    for (const auto& row : CATALOGUE) {
        if (row.code[0] == 'E' && row.severity != Severity::Error) e_warnings.insert(row.code);
        if (row.code[0] == 'P' && row.severity == Severity::Note) p_notes.insert(row.code);
        if (row.code[0] == 'X') {
            EXPECT_EQ(row.severity, Severity::Note) << row.code;
        }
        if (row.code[0] == 'C') {
            EXPECT_EQ(row.severity, Severity::Warning) << row.code;
        }
        EXPECT_EQ(severity_of(row.code), row.severity) << row.code;
    }
    EXPECT_EQ(e_warnings, (std::set<std::string_view>{"E0015", "E0019"}));
    EXPECT_EQ(p_notes, (std::set<std::string_view>{"P0008", "P0009"}));
    EXPECT_EQ(severity_of("E0019"), Severity::Warning);
    EXPECT_EQ(severity_of("P0006"), Severity::Error);
    EXPECT_EQ(severity_of("H0413"), Severity::Note);
    EXPECT_EQ(severity_of("L0305"), Severity::Note);
}

TEST(Catalogue, EveryCodeHasItsListedSeverity) {
    // The errors and the notes in full; every other code of the table is a warning.
    const std::set<std::string_view> errors = {
        "E0000", "E0001", "E0002", "E0003", "E0004", "E0005", "E0006", "E0007", "E0008", "E0009", "E0010",
        "E0011", "E0012", "E0013", "E0014", "E0016", "E0017", "E0018", "P0001", "P0002", "P0006"};
    const std::set<std::string_view> notes = {"P0008", "P0009", "H0103", "H0305", "H0413", "L0004",
                                              "L0301", "L0305", "X0001", "X0002", "X0003", "X0101",
                                              "X0102", "X0103", "X0104", "X0105"};
    const std::set<std::string_view> warnings = {
        "E0015", "E0019", "P0003", "P0004", "P0005", "P0007", "H0001", "H0002", "H0003", "H0010", "H0011",
        "H0012", "H0013", "H0014", "H0015", "H0016", "H0017", "H0101", "H0102", "H0201", "H0202", "H0203",
        "H0204", "H0210", "H0211", "H0212", "H0213", "H0301", "H0302", "H0303", "H0304", "H0310", "H0320",
        "H0321", "H0322", "H0323", "H0401", "H0402", "H0403", "H0404", "H0405", "H0410", "H0411", "H0412",
        "C0001", "C0002", "C0003", "C0004", "C0005", "C0006", "C0007", "C0008", "C0009", "C0010", "C0011",
        "C0012", "C0013", "C0014", "C0015", "C0016", "C0017", "C0018", "C0019", "C0020", "C0021", "C0022",
        "C0023", "C0024", "C0025", "C0026", "C0027", "C0028", "C0029", "C0030", "C0031", "C0040", "C0041",
        "C0101", "C0102", "L0001", "L0002", "L0003", "L0005", "L0101", "L0102", "L0103", "L0201", "L0302",
        "L0303", "L0304", "L0306"};
    ASSERT_EQ(errors.size() + notes.size() + warnings.size(), CATALOGUE.size());
    std::set<std::string_view> rows;
    for (const auto& row : CATALOGUE) {
        SCOPED_TRACE(row.code);
        rows.insert(row.code);
        const Severity listed = errors.contains(row.code)  ? Severity::Error
                                : notes.contains(row.code) ? Severity::Note
                                                           : Severity::Warning;
        EXPECT_TRUE(errors.contains(row.code) || notes.contains(row.code) || warnings.contains(row.code));
        EXPECT_EQ(row.severity, listed);
    }
    EXPECT_EQ(rows.size(), CATALOGUE.size());
}

TEST(Catalogue, UnknownCodesAreErrors) {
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
    EXPECT_EQ(d.file, std::optional<std::string>(""));
    EXPECT_EQ(d.position, (lint::Position{3, 7}));
    EXPECT_EQ(d.excerpt, std::optional<std::string>("<p>x"));
    EXPECT_TRUE(d.fields.empty());
    EXPECT_FALSE(d.cause || d.fix || d.referenced_by || d.historic_text);
    EXPECT_EQ(lint::Diagnostic::make("p.html", "Q1234", "m", 1, 1, "").severity, Severity::Error);
}

TEST(Diagnostic, SeverityWords) {
    EXPECT_EQ(lint::severity_word(Severity::Error), "error");
    EXPECT_EQ(lint::severity_word(Severity::Warning), "warning");
    EXPECT_EQ(lint::severity_word(Severity::Note), "note");
}
