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
