#include <gtest/gtest.h>

#include <string>

#include "conv/kind.hpp"

namespace {

namespace kind = quorbel::conv::kind;

// The kind as one word, with the converter of a refusal.
std::string name_of(const kind::ContentKind& k) {
    struct Namer {
        std::string operator()(const kind::Html&) const { return "Html"; }
        std::string operator()(const kind::Text&) const { return "Text"; }
        std::string operator()(const kind::Refused& r) const { return "Refused " + std::string(r.converter); }
        std::string operator()(const kind::Untyped&) const { return "Untyped"; }
    };
    return std::visit(Namer{}, k);
}

TEST(Classify, EveryExtensionOfTheTable) {
    const struct {
        const char* extension;
        const char* kind;
    } rows[] = {
        {"asf", "Untyped"},
        {"avi", "Untyped"},
        {"bmp", "Refused FUN_10009500"},
        {"css", "Untyped"},
        {"doc", "Untyped"},
        {"dot", "Untyped"},
        {"epub", "Untyped"},
        {"gif", "Refused FUN_10009500"},
        {"htm", "Html"},
        {"html", "Html"},
        {"ixl", "Untyped"},
        {"jpe", "Refused FUN_10009500"},
        {"jpeg", "Refused FUN_10009500"},
        {"jpg", "Refused FUN_10009500"},
        {"mov", "Untyped"},
        {"mp2", "Untyped"},
        {"mp2v", "Untyped"},
        {"mp3", "Untyped"},
        {"mpa", "Untyped"},
        {"mpe", "Untyped"},
        {"mpeg", "Untyped"},
        {"mpg", "Untyped"},
        {"mpv2", "Untyped"},
        {"pct", "Untyped"},
        {"pdb", "Refused FUN_100082e0"},
        {"pdf", "Untyped"},
        {"pic", "Untyped"},
        {"pict", "Untyped"},
        {"png", "Refused FUN_10009500"},
        {"prc", "Refused FUN_100082e0"},
        {"rtf", "Untyped"},
        {"shtm", "Html"},
        {"shtml", "Html"},
        {"tif", "Untyped"},
        {"tiff", "Untyped"},
        {"txt", "Text"},
        {"vcf", "Refused FUN_10008010"},
        {"vcs", "Refused FUN_10008010"},
        {"xhtm", "Html"},
        {"xhtml", "Html"},
        {"xml", "Refused FUN_10007ce0"},
        {"xsl", "Refused FUN_10007ce0"},
        {"zip", "Untyped"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.extension);
        EXPECT_EQ(name_of(kind::classify(std::string("file:///C:/d/page.") + row.extension)), row.kind);
    }
}

TEST(Classify, Addresses) {
    const struct {
        std::string url;
        const char* kind;
    } cases[] = {
        {"file:///C:/docs/Read.Me.TXT", "Text"},
        {"file:///C:/notes.d/readme", "Untyped"},
        {"file:///C:/page.html?x=1", "Html"},
        {"file:///C:/page.html#top", "Untyped"},
        {"file:///C:/a.", "Untyped"},
        {"file:///C:/a", "Untyped"},
        {"file:///C:a.htm", "Html"},
        {"file:///C:.htm", "Html"},
        {"file:///d\\x.d\\a", "Untyped"},
        {"http://example.org/a.htm", "Refused FUN_100102b0"},
        {"HTTPS://example.org/", "Refused FUN_100102b0"},
        {"ftp://h/a.htm", "Untyped"},
        {"mailto:a.htm", "Untyped"},
        {"a.htm", "Untyped"},
        {"x.html", "Untyped"},
        {"file:x.html", "Untyped"},
        {"FILE:///C:/A.HTM", "Html"},
        {"file:///C:/a%2Etxt", "Text"},
        {"file:///C:/a%2etXt", "Text"},
        {"file://srv/share/a.xhtml", "Html"},
        {"file:///" + std::string(256, 'a') + ".htm", "Untyped"},
        {"file:///" + std::string(255, 'a') + ".htm", "Html"},
        {"file:///a.htmx", "Untyped"},
        {"file:///a.ht", "Untyped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.substr(0, 40));
        EXPECT_EQ(name_of(kind::classify(c.url)), c.kind);
    }
}

TEST(TableNumber, HalvingWithFoldedCase) {
    EXPECT_EQ(kind::table_number(kind::MIME_MAJOR_TYPES, "application"), 1u);
    EXPECT_EQ(kind::table_number(kind::MIME_MAJOR_TYPES, "TEXT"), 7u);
    EXPECT_EQ(kind::table_number(kind::MIME_MAJOR_TYPES, "Video"), 8u);
    EXPECT_EQ(kind::table_number(kind::MIME_MAJOR_TYPES, "tex"), 0u);
    EXPECT_EQ(kind::table_number(kind::MIME_MAJOR_TYPES, ""), 0u);
    EXPECT_EQ(kind::table_number(kind::MIME_SUBTYPES, "AVI"), 1u);
    EXPECT_EQ(kind::table_number(kind::MIME_SUBTYPES, "html"), 8u);
    EXPECT_EQ(kind::table_number(kind::MIME_SUBTYPES, "x-vcal"), 40u);
    EXPECT_EQ(kind::table_number(kind::MIME_SUBTYPES, "x-vcalendar"), 41u);
    EXPECT_EQ(kind::table_number(kind::MIME_SUBTYPES, "zip"), 49u);
    EXPECT_EQ(kind::table_number(kind::MIME_SUBTYPES, "x-ms-asf"), 0u);
}

}  // namespace
