/*
 * These tests cover the making of an HTML index page for a list of files: encoding the text,
 * escaping the links, grouping the entries by folder, building the page and choosing a free name
 * for it. Most of them compare exact bytes, because a name passes through several layers of
 * escaping and a wrong order would still look plausible. Only the test for the name touches the
 * disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dir/index.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace dir = quorbel::dir;
using quorbel::test::TempDir;

std::string as_string(const quorbel_format::Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(PageBytes, BothEncodings) {
    const std::string text = "a<\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F";  // a < é € 😀 DEL
    EXPECT_EQ(as_string(dir::page_bytes(text, dir::PageEncoding::Utf8)), text);
    // Characters above U+007F become decimal references to whole code points: the four bytes of
    // the emoji give one `&#128512;`. The `<` is untouched, so markup has to be escaped before
    // this step.
    EXPECT_EQ(as_string(dir::page_bytes(text, dir::PageEncoding::Ascii)), "a<&#233;&#8364;&#128512;\x7F");
    EXPECT_EQ(as_string(dir::page_bytes("", dir::PageEncoding::Ascii)), "");
}

TEST(EscapeHref, UrlCharactersAndWhatALinkDrops) {
    EXPECT_EQ(dir::escape_href("a#b%c?d &\xC3\xA9/e f"), "a%23b%25c%3Fd &\xC3\xA9/e f");
    // The input is a literal file name, not a finished URL, so a `%` is escaped even when it looks
    // like an escape already.
    EXPECT_EQ(dir::escape_href("%23"), "%2523");
    // TAB, line breaks and a blank at the start would be dropped from the link, the other
    // controls (C1 ones too: both bytes) would read as other characters; blanks elsewhere and
    // the other characters above U+007F are kept.
    EXPECT_EQ(dir::escape_href("a\tb\nc\rd\x01" "e\x7F f "), "a%09b%0Ac%0Dd%01e%7F f ");
    // U+0080 to U+009F are escaped as both of their bytes, while U+00A0 is just past that range
    // and stays. A C2 byte without its second byte is passed through, and the DEL after it is
    // still escaped by itself.
    EXPECT_EQ(dir::escape_href("\xC2\x80\xC2\x85\xC2\x9F\xC2\xA0\xC2\x7F\xC2"), "%C2%80%C2%85%C2%9F\xC2\xA0\xC2%7F\xC2");
    // Only the very first blank needs it: once that is `%20`, the second no longer starts the
    // link.
    EXPECT_EQ(dir::escape_href("  sub/ x.txt"), "%20 sub/ x.txt");
    // A ':' before the first '/' would read as the end of a URL scheme.
    EXPECT_EQ(dir::escape_href("ab:c.txt"), "ab%3Ac.txt");
    // The colon after the slash stays, since it can no longer end a scheme.
    EXPECT_EQ(dir::escape_href("n:1/x:y.htm"), "n%3A1/x:y.htm");
}

TEST(GroupByFolder, RunsInListOrder) {
    const std::vector<dir::FolderEntry> entries = {
        {"", "", "a"}, {"", "", "b"}, {"", "x", "c"}, {"", "x/y", "d"}, {"", "x/y", "e"}, {"", "x", "f"},
    };
    // The numbers are indexes into the entry list. Folder `x` appears twice because only
    // neighbouring entries are joined; merging the two runs would change the order of the list.
    const std::vector<dir::FolderRun> expected = {{"", {0, 1}}, {"x", {2}}, {"x/y", {3, 4}}, {"x", {5}}};
    EXPECT_EQ(dir::group_by_folder(entries), expected);
    EXPECT_TRUE(dir::group_by_folder({}).empty());
}

TEST(IndexPage, ExactBytes) {
    const std::vector<dir::FolderEntry> entries = {
        {"", "", "R\xC3\xA9sum\xC3\xA9 #1 100%?.txt"},
        {"", "", "a&b.htm"},
        {"", "d\xC3\xA9j\xC3\xA0", "x.htm"},
        {"", "d\xC3\xA9j\xC3\xA0/<q>", "\"q\".txt"},
    };
    // The escapes must be applied in this order: URL characters, then markup, then references for
    // non-ASCII characters. In the other order the `#` of `&#233;` would itself become `%23`.
    // Visible text skips the URL step, so it keeps `#1 100%?`. Entries with an empty folder go
    // under the heading given by the caller, and their links have no folder part.
    const std::string expected =
        "<html>\n<head>\n<title>Notes &amp; &lt;more&gt; &#8364;</title>\n</head>\n<body>\n"
        "<h1>Notes &amp; &lt;more&gt; &#8364;</h1>\n"
        "<h2>my&amp;site</h2>\n<ul>\n"
        "<li><a href=\"R&#233;sum&#233; %231 100%25%3F.txt\">R&#233;sum&#233; #1 100%?.txt</a></li>\n"
        "<li><a href=\"a&amp;b.htm\">a&amp;b.htm</a></li>\n"
        "</ul>\n"
        "<h2>d&#233;j&#224;</h2>\n<ul>\n"
        "<li><a href=\"d&#233;j&#224;/x.htm\">x.htm</a></li>\n"
        "</ul>\n"
        "<h2>d&#233;j&#224;/&lt;q&gt;</h2>\n<ul>\n"
        "<li><a href=\"d&#233;j&#224;/&lt;q&gt;/&quot;q&quot;.txt\">&quot;q&quot;.txt</a></li>\n"
        "</ul>\n"
        "</body>\n</html>\n";
    EXPECT_EQ(as_string(dir::build_index_page("Notes & <more> \xE2\x82\xAC", "my&site", entries)), expected);
}

TEST(IndexPageName, FirstNameNoRegularFileTakes) {
    // Names are compared without regard to case, and numbering starts at 2. The first gap is used:
    // with the plain name, 2 and 4 taken, the result is 3.
    const struct {
        const char* name;
        std::vector<std::string> files;
        std::vector<std::string> folders;
        std::string expected;
    } cases[] = {
        {"free", {"page.htm"}, {}, "quorbel-index.htm"},
        {"taken exactly", {"quorbel-index.htm"}, {}, "quorbel-index-2.htm"},
        {"taken in another case", {"Quorbel-Index.HTM"}, {}, "quorbel-index-2.htm"},
        {"a folder does not take it", {}, {"quorbel-index.htm"}, "quorbel-index.htm"},
        {"numbers go on", {"quorbel-index.htm", "QUORBEL-INDEX-2.htm", "quorbel-index-4.htm"}, {}, "quorbel-index-3.htm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so files from an earlier one cannot take a name.
        TempDir tmp;
        fs::create_directories(tmp / "site");
        for (const auto& f : c.files) tmp.write("site/" + f, "x");
        for (const auto& f : c.folders) fs::create_directories(tmp / ("site/" + f));
        EXPECT_EQ(dir::index_page_name(tmp / "site"), tmp / ("site/" + c.expected));
        // Nothing is created in the folder.
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp / "site")) ++count;
        EXPECT_EQ(count, c.files.size() + c.folders.size());
    }
}

}  // namespace
