/*
 * Checks how a list is rewritten once the pages of its documents are known. The reader records
 * where each document's sources and depth value stand in the text, these places become splices,
 * and one pass applies them so that all other bytes stay as they were. Splices hold offsets into
 * the text the reader returned, so they must be applied to that text and no other. Further tests
 * cover the byte-order mark, the name of the new list, and the form in which a page's path is
 * written so that it leads back to the same file.
 */
#include "ixl/splice.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ixl/list.hpp"
#include "quorbel_format/bytes.hpp"

namespace {

namespace ixl = quorbel::ixl;

// A list that cannot be read fails the test but still returns an empty one, as a function with a
// result cannot use the ASSERT macros. The name has no folder, so sources come back as they are
// written, "index.htm" and not a longer path.
ixl::ParsedList read(const std::string& text) {
    auto list = ixl::read_list_bytes(quorbel_format::as_bytes(text), "site.ixl");
    EXPECT_TRUE(list) << list.error();
    return list ? std::move(*list) : ixl::ParsedList{};
}

// The pages at index i belong to the document at index i. The splices go onto list.text and not
// onto the argument, because the reader's offsets count in its own text.
std::string crawled(const std::string& text, const std::vector<std::vector<std::string>>& pages) {
    const ixl::ParsedList list = read(text);
    return ixl::apply_splices(list.text, ixl::crawl_splices(list.documents, pages));
}

// Everything outside the sources and the depth value of each document stays byte for byte:
// comments, CRLF line ends, other options, the destination.
TEST(CrawlSplices, TwoDocumentsKeepEveryOtherByte) {
    // Three documents: one with a blank inside its depth value, one whose depth is already 0, and
    // one without any Sources element.
    const std::string list =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<!-- site -->\r\n"
        "<vErazODocumentList>\r\n"
        "<vErazODocument><Source><Sources>\r\n"
        "  <Path>index.htm</Path> <!-- start -->\r\n"
        "</Sources></Source>\r\n"
        "<Destination><Title>One</Title><Files><Path>out/</Path></Files></Destination>\r\n"
        "<LinkOptions><MaximumDepth value=\" 2\"/></LinkOptions>\r\n"
        "<PageOptions><Images value=\"no\"/></PageOptions>\r\n"
        "</vErazODocument>\r\n"
        "<vErazODocument><Source><Sources><Path>b.htm</Path><Path>c.htm</Path></Sources></Source>"
        "<LinkOptions><MaximumDepth value=\"0\"/></LinkOptions></vErazODocument>\r\n"
        "<vErazODocument><Destination><Title>No sources</Title></Destination></vErazODocument>\r\n"
        "</vErazODocumentList>\r\n";
    // The comment beside the first path disappears because it stands between the Sources tags,
    // where everything is replaced. The new lines end in LF although the rest of the list uses
    // CRLF. Both depths are 0, as the pages are now all listed and no link needs to be followed
    // from them.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<!-- site -->\r\n"
        "<vErazODocumentList>\r\n"
        "<vErazODocument><Source><Sources>\n"
        "        <Path>index.htm</Path>\n"
        "        <Path>sub/Caf&#xE9;.htm</Path>\n"
        "      </Sources></Source>\r\n"
        "<Destination><Title>One</Title><Files><Path>out/</Path></Files></Destination>\r\n"
        "<LinkOptions><MaximumDepth value=\"0\"/></LinkOptions>\r\n"
        "<PageOptions><Images value=\"no\"/></PageOptions>\r\n"
        "</vErazODocument>\r\n"
        "<vErazODocument><Source><Sources>\n"
        "        <Path>b.htm</Path>\n"
        "        <Path>c.htm</Path>\n"
        "      </Sources></Source>"
        "<LinkOptions><MaximumDepth value=\"0\"/></LinkOptions></vErazODocument>\r\n"
        "<vErazODocument><Destination><Title>No sources</Title></Destination></vErazODocument>\r\n"
        "</vErazODocumentList>\r\n";
    // The third document is handed a page too, but it has no sources to replace, so "x" appears
    // nowhere in the result.
    const std::string written = crawled(list, {{"index.htm", "sub/Caf\xC3\xA9.htm"}, {"b.htm", "c.htm"}, {"x"}});
    EXPECT_EQ(written, expected);
    const ixl::ParsedList again = read(written);
    ASSERT_EQ(again.documents.size(), 3u);
    // The reference &#xE9; in the written path is read back as the two UTF-8 bytes C3 A9, so the
    // source equals the page that was passed in.
    EXPECT_EQ(again.documents[0].sources, (std::vector<std::string>{"index.htm", "sub/Caf\xC3\xA9.htm"}));
    EXPECT_EQ(again.documents[0].depth_value, 0u);
    EXPECT_EQ(again.documents[1].sources, (std::vector<std::string>{"b.htm", "c.htm"}));
}

// A document written inside another's sources goes with the sources it stands in: its own
// spans lie inside the outer replacement and are dropped, never applied to a stale text.
TEST(CrawlSplices, ANestedDocumentGoesWithItsOuterSources) {
    const std::string list =
        "<vErazODocumentList><vErazODocument><Source><Sources><Path>a.htm</Path>"
        "<vErazODocument><Source><Sources><Path>inner.htm</Path></Sources></Source>"
        "<LinkOptions><MaximumDepth value=\"5\"/></LinkOptions></vErazODocument>"
        "</Sources></Source><LinkOptions><MaximumDepth value=\"3\"/></LinkOptions></vErazODocument>"
        "</vErazODocumentList>";
    const ixl::ParsedList parsed = read(list);
    // The reader counts the inner document as one of its own, after the outer one, so pages needs
    // an entry for each.
    ASSERT_EQ(parsed.documents.size(), 2u);
    std::vector<std::vector<std::string>> pages(parsed.documents.size());
    pages[0] = {"a.htm", "b.htm"};
    pages[1] = {"inner.htm", "deeper.htm"};
    const std::string written = ixl::apply_splices(parsed.text, ixl::crawl_splices(parsed.documents, pages));
    // Neither inner.htm nor deeper.htm may appear, and the inner depth 5 goes with its document.
    // The outer depth lies after the sources, so its 3 still becomes 0.
    EXPECT_EQ(written,
              "<vErazODocumentList><vErazODocument><Source><Sources>\n"
              "        <Path>a.htm</Path>\n"
              "        <Path>b.htm</Path>\n"
              "      </Sources></Source><LinkOptions><MaximumDepth value=\"0\"/></LinkOptions></vErazODocument>"
              "</vErazODocumentList>");
}

// The sources are replaced after the whole start tag of Sources, whatever its attribute values
// hold: the rewritten list reads back with the new pages and its attributes intact. (An empty
// Sources has no sources, so no pages either: only the blanks of the closing line follow it.)
TEST(CrawlSplices, SourcesWithAGreaterThanInAnAttribute) {
    // XML allows '>' inside an attribute value. A search for the first '>' after "<Sources" would
    // stop inside "a>b" and put the new paths in the middle of the tag.
    const std::string list =
        "<vErazODocumentList>"
        "<vErazODocument><Source><Sources note=\"a>b\"><Path>a.htm</Path></Sources></Source></vErazODocument>"
        "<vErazODocument><Source><Sources note='c>d'/></Source></vErazODocument>"
        "</vErazODocumentList>";
    const std::string written = crawled(list, {{"a.htm", "b.htm"}, {}});
    EXPECT_EQ(written,
              "<vErazODocumentList>"
              "<vErazODocument><Source><Sources note=\"a>b\">\n"
              "        <Path>a.htm</Path>\n"
              "        <Path>b.htm</Path>\n"
              "      </Sources></Source></vErazODocument>"
              "<vErazODocument><Source><Sources note='c>d'/>\n      </Source></vErazODocument>"
              "</vErazODocumentList>");
    const ixl::ParsedList again = read(written);
    ASSERT_EQ(again.documents.size(), 2u);
    EXPECT_EQ(again.documents[0].sources, (std::vector<std::string>{"a.htm", "b.htm"}));
}

// A list that was UTF-8 by its byte-order mark alone gets the mark back, so that it is read as
// UTF-8 again; one declared UTF-8, or read as ASCII, is written as it was.
TEST(CrawlListText, TheMarkComesBackWhenTheTextNeedsIt) {
    // Plain ASCII, so its bytes read the same with or without a mark.
    const std::string body = "<vErazODocument><Source><Sources><Path>a.htm</Path></Sources></Source>"
                             "<Destination><Title>T</Title></Destination></vErazODocument>";
    const std::string bom = "\xEF\xBB\xBF";
    // The accented letter stands in the title, outside the replaced sources, so its raw bytes are
    // still there after the rewrite and depend on the encoding being recognised.
    const std::string accented = "<vErazODocument><Source><Sources><Path>a.htm</Path></Sources></Source>"
                                 "<Destination><Title>\xC3\xA9</Title></Destination></vErazODocument>";
    const std::string declared = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + accented;
    const std::string new_sources = "<Sources>\n        <Path>b.htm</Path>\n      </Sources>";
    // Each text has one document, so one list with one page is passed. None has a MaximumDepth,
    // and the expected texts show that the rewrite adds none.
    const auto rewrite = [](const std::string& bytes) {
        auto list = ixl::read_list_bytes(quorbel_format::as_bytes(bytes), "site.ixl");
        EXPECT_TRUE(list) << list.error();
        return list ? ixl::crawl_list_text(*list, {{"b.htm"}}) : std::string();
    };
    // Builds the expected text from a copy, so the originals can be used again. The text must
    // contain "<Sources>": otherwise find gives npos and replace throws.
    const auto replaced = [&](std::string text) {
        text.replace(text.find("<Sources>"), std::string("<Sources><Path>a.htm</Path></Sources>").size(), new_sources);
        return text;
    };
    EXPECT_EQ(rewrite(bom + accented), bom + replaced(accented));
    // The mark returns even when the text is plain ASCII; what counts is that it was there and no
    // encoding was declared.
    EXPECT_EQ(rewrite(bom + body), bom + replaced(body));
    EXPECT_EQ(rewrite(declared), replaced(declared));
    EXPECT_EQ(rewrite(body), replaced(body));
}

TEST(ApplySplices, OneForwardPass) {
    using S = ixl::ListSplice;
    // A splice is a begin, an end that is not included, and the new text. In "0123456789" each
    // digit equals its own offset, so {6, 8, "B"} takes out 6 and 7. After {2, 8, "X"} the range 3
    // to 4 is dropped because it lies inside, while 8 to 9 only touches the end and is applied:
    // "01XZ9". Offset 10 is a valid place to insert, but a range that ends at 11 is dropped whole.
    const struct {
        const char* name;
        std::vector<S> splices;
        std::string result;
    } cases[] = {
        {"none", {}, "0123456789"},
        {"given in any order", {{6, 8, "B"}, {1, 2, "A"}}, "0A2345B89"},
        {"an insertion and the whole text", {{0, 0, "<"}}, "<0123456789"},
        {"at the very end", {{10, 10, ">"}}, "0123456789>"},
        {"inside an earlier range: dropped", {{2, 8, "X"}, {3, 4, "Y"}, {8, 9, "Z"}}, "01XZ9"},
        {"same start, the wider range wins", {{4, 5, "short"}, {4, 7, "wide"}}, "0123wide789"},
        {"the same range twice: the first wins", {{4, 5, "a"}, {4, 5, "b"}}, "0123a56789"},
        {"past the text or backwards: dropped", {{8, 11, "X"}, {5, 4, "Y"}}, "0123456789"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ixl::apply_splices("0123456789", c.splices), c.result);
    }
}

TEST(CrawlListPath, StemAndPagesName) {
    // Without an output the last extension is cut and "_pages.ixl" added, so "my.site.ixl" keeps
    // its inner dot. A name that is just ".ixl" has no extension for std::filesystem, which is why
    // it stays whole. An output that is given is used unchanged, letter case included.
    const struct {
        const char* list;
        const char* output;
        const char* path;
    } cases[] = {
        {"site.ixl", nullptr, "site_pages.ixl"},
        {"dir/my.site.ixl", nullptr, "dir/my.site_pages.ixl"},
        {"/lists/.ixl", nullptr, "/lists/.ixl_pages.ixl"},
        {"lists/site", nullptr, "lists/site_pages.ixl"},
        {"a.b/.hidden.IXL", nullptr, "a.b/.hidden_pages.ixl"},
        {"site.ixl", "../out/Pages.IXL", "../out/Pages.IXL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        const std::optional<std::string> output = c.output ? std::optional<std::string>(c.output) : std::nullopt;
        EXPECT_EQ(ixl::crawl_list_path(c.list, output).native(), c.path);
    }
}

// A page as the new list names it: read back against the list's folder, the same file.
TEST(PathInList, ReadBackToTheSamePage) {
    namespace fs = std::filesystem;
    // A folder beside the current one can reach a page here only by going up and down again
    // through the current folder's name, which depends on where the test runs.
    const std::string here = fs::current_path().filename().string();
    // An absolute page stays absolute even when it lies in the list's folder. A relative page is
    // written relative to the folder where it can be: from "site" a.htm becomes "../a.htm". If the
    // folder is absolute and the current folder lies elsewhere, the page is written as an absolute
    // path.
    const struct {
        const char* page;
        std::string folder;
        std::string written;
    } cases[] = {
        {"site/a.htm", "site", "a.htm"},
        {"site/sub/b.htm", "site/", "sub/b.htm"},
        {"a.htm", "site", "../a.htm"},
        {"site/../other/a.htm", "site", "../other/a.htm"},
        {"x.htm", "../site", "../" + here + "/x.htm"},
        {"site/a.htm", "", "site/a.htm"},
        {"site/a.htm", ".", "site/a.htm"},
        {"/x/site/a.htm", "/x/site", "/x/site/a.htm"},
        {"/x/a.htm", "site", "/x/a.htm"},
        {"site/a.htm", (fs::current_path() / "site").string(), "a.htm"},
        {"a.htm", "/x/site", (fs::current_path() / "a.htm").string()},
    };
    // Compares paths as text after making them absolute and resolving "..", so none of the files
    // has to exist.
    const auto same = [](const fs::path& a, const fs::path& b) {
        return fs::absolute(a).lexically_normal() == fs::absolute(b).lexically_normal();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page + std::string(" in ") + c.folder);
        const std::string written = ixl::path_in_list(c.page, c.folder);
        EXPECT_EQ(written, c.written);
        // The rule behind the table: resolving the written path against the folder, as done for a
        // list's sources, must lead to the page again, whatever form it took.
        EXPECT_TRUE(same(ixl::list_path(written, c.folder), c.page));
    }
}

}  // namespace
