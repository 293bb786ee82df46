/*
 * Checks the text of a document list and of the contents and bookmarks pages, mostly by comparing
 * whole outputs with ones typed out here. The pages are entries built in memory under the folder
 * "/s". For a split site, a prefix index over parts and pages is built first; external_specs uses
 * it to find the texts by which one document refers to the pages of another, and these pairs go
 * into an InitDocument that list_text writes. One test sends the written list through the list
 * reader, so that writer and reader are held to the same format. The remaining tests cover path
 * checks, percent forms and the choice of encoding.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "init/files.hpp"
#include "ixl/list.hpp"

namespace {

namespace init = quorbel::init;
using quorbel::cli::ExternalPair;
using quorbel::dir::FolderEntry;
using quorbel::dir::PageEncoding;

// An empty folder stands for the site folder itself and adds no separator: page("", "x.htm") has
// the path "/s/x.htm", page("b", "c.htm") has "/s/b/c.htm". The braces fill FolderEntry by
// position, so the order of its fields matters here.
FolderEntry page(const std::string& folder, const std::string& name) {
    return {"/s/" + (folder.empty() ? name : folder + "/" + name), folder, name};
}

// One document of a list as it should read, typed line by line.
std::string expected_document(const std::vector<std::string>& sources, const std::string& name,
                              const std::vector<ExternalPair>& specs, bool use_file, const std::string& bookmarks,
                              const std::string& title, const std::string& version, const std::string& copyright,
                              const std::string& author, bool export_all) {
    // The arguments are put in without escaping, so a caller must pass text as it should read in
    // the file, for instance `R&amp;D`.
    std::string s = "  <vErazODocument>\n    <Source>\n      <Sources>\n";
    for (const std::string& source : sources) s += "        <Path>" + source + "</Path>\n";
    // The title inside Destination is the document's name. The readable title comes further down,
    // inside Messages. The destination folder is fixed, as both lists are written for "/s".
    s += "      </Sources>\n    </Source>\n    <Destination>\n      <Title>" + name +
         "</Title>\n      <Files>\n        <Path>/s/</Path>\n      </Files>\n    </Destination>\n"
         "    <LinkOptions>\n      <MaximumDepth value=\"99\"/>\n      <FollowOffsite value=\"yes\"/>\n"
         "      <MaximumOffsiteDepth value=\"1\"/>\n      <SubDirOnly value=\"no\"/>\n"
         "      <UnresolvedDetail value=\"include\"/>\n      <UnresolvedWebLink value=\"yes\"/>\n"
         "      <Exclude>\n        <Pattern>RE::https?://.*</Pattern>\n      </Exclude>\n";
    // A document without specifications has no ExternalDocuments element at all, not an empty one.
    if (!specs.empty()) {
        s += "      <ExternalDocuments>\n";
        for (const ExternalPair& spec : specs)
            s += "        <Specification>\n          <Path>" + spec.document + "</Path>\n          <Prefix>" +
                 spec.prefix +
                 "</Prefix>\n          <KeepPrefix value=\"yes\"/>\n          <Lookup value=\"ByName\"/>\n"
                 "        </Specification>\n";
        s += "      </ExternalDocuments>\n";
    }
    // The options up to the bookmarks are the same for every document, so a change to any default
    // the writer uses has to be repeated here. Wrapping the yes/no choice in std::string is needed
    // because it is added to a bare literal, and two character pointers can't be added.
    s += "    </LinkOptions>\n    <ImageOptions>\n      <AltText value=\"exclude\"/>\n"
         "      <Images value=\"include\"/>\n      <ResizeLargeImages value=\"yes\"/>\n"
         "      <ImproveContrast value=\"yes\"/>\n      <Dither value=\"yes\"/>\n"
         "      <MaximumWidth value=\"144\"/>\n      <MaximumHeight value=\"144\"/>\n      <Compress value=\"yes\"/>\n"
         "      <BitDepth1 value=\"exclude\"/>\n      <BitDepth2 value=\"exclude\"/>\n"
         "      <BitDepth4 value=\"exclude\"/>\n      <BitDepth8 value=\"exclude\"/>\n"
         "      <BitDepth16 value=\"include\"/>\n      <LossyLevel value=\"none\"/>\n"
         "      <LossyQuality value=\"75\"/>\n    </ImageOptions>\n"
         "    <TableOptions>\n      <IgnoreTables value=\"no\"/>\n      <AddSeparators value=\"no\"/>\n"
         "      <UseMinimumDepth value=\"no\"/>\n      <MinimumDepth value=\"1\"/>\n"
         "      <UseMaximumBottomReach value=\"no\"/>\n      <MaximumBottomReach value=\"1\"/>\n"
         "      <UnfoldFullPageTables value=\"no\"/>\n      <IgnorePixelWidths value=\"no\"/>\n    </TableOptions>\n"
         "    <ColorOptions>\n      <BackgroundColors value=\"keep\"/>\n      <TextColors value=\"keep\"/>\n"
         "    </ColorOptions>\n    <MarginOptions>\n      <LeftRightMargins value=\"keep\"/>\n"
         "      <LeftRightPadding value=\"keep\"/>\n    </MarginOptions>\n"
         "    <TextOptions>\n      <PreUseMonospaceFont value=\"yes\"/>\n"
         "      <PreSingleLineBreaks value=\"KeepAll\"/>\n      <ProcessLineBreaks value=\"yes\"/>\n"
         "      <ConvertSingleLineBreaks value=\"no\"/>\n      <Preformatted value=\"no\"/>\n"
         "      <UseMonospaceFont value=\"no\"/>\n      <MonospaceFontSize value=\"10\"/>\n"
         "      <TabStopWidth value=\"8\"/>\n    </TextOptions>\n"
         "    <DocumentOptions>\n      <PageBounds value=\"hard\"/>\n      <UseDefaultCategory value=\"no\"/>\n"
         "      <HomePageNumber value=\"1\"/>\n      <OpenHomePageOnDateChange value=\"no\"/>\n    </DocumentOptions>\n"
         "    <Bookmarks>\n      <Document>\n        <UseFile value=\"" +
         std::string(use_file ? "yes" : "no") + "\"/>\n        <Path>" + bookmarks +
         "</Path>\n        <UseNamedAnchors value=\"no\"/>\n        <NamedAnchorType value=\"WordWebPage\"/>\n"
         "        <UseIncludeFilter value=\"no\"/>\n        <UseExcludeFilter value=\"no\"/>\n      </Document>\n"
         "    </Bookmarks>\n    <Messages>\n      <Title>" +
         title + "</Title>\n      <Version>" + version + "</Version>\n      <Copyright>" + copyright +
         "</Copyright>\n      <AuthorName>" + author + "</AuthorName>\n    </Messages>\n"
         "    <Targets>\n      <Export value=\"" +
         (export_all ? "all" : "none") +
         "\"/>\n      <Lookup value=\"ByName\"/>\n      <GenerateMapFile value=\"no\"/>\n    </Targets>\n"
         "  </vErazODocument>\n";
    return s;
}

// HEAD and TAIL stand once around the whole list, however many documents lie between them.
const std::string HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vErazODocumentList>\n";
const std::string TAIL = "</vErazODocumentList>\n";

TEST(InitFiles, ListOfOneDocument) {
    init::InitDocument doc;
    doc.texts = {"site", "R&D <notes>", "Ann \"A\"", "1.0", "2026", "(c) 2026 Ann"};
    doc.sources = {"/s/sommaire.htm", "/s/index.htm"};
    doc.bookmarks_path = "/s/bookmarks.htm";
    doc.use_bookmarks = true;
    const std::string text = init::list_text({doc}, "/s");
    EXPECT_EQ(text, HEAD +
                        expected_document({"/s/sommaire.htm", "/s/index.htm"}, "site", {}, true, "/s/bookmarks.htm",
                                          "R&amp;D &lt;notes&gt;", "1.0", "(c) 2026 Ann", "Ann &quot;A&quot;", false) +
                        TAIL);
    EXPECT_EQ(text.find("2026</"), std::string::npos) << "the year is written only inside the copyright";
}

// A site of three documents: the site folder's pages, folder "a b/" and folder "é/", and a
// second part whose own start page sits in the site folder.
struct SplitSite {
    // Parts refer to these entries by index, so adding or moving a page means changing the numbers
    // in the constructor too.
    std::vector<FolderEntry> pages = {page("", "index.htm"), page("", "index2.htm"), page("", "x.htm"),
                                      page("a b", "p.htm"),  page("\xC3\xA9", "q.htm"), page("\xC3\xA9", "r.htm")};
    // Parts and names run side by side: the document of parts[d] is called names[d].
    std::vector<init::PartPlan> parts;
    std::vector<std::string> names = {"n", "n_part_2", "n_part_3"};
    SplitSite() {
        // The three parts show the three shapes a plan can take here: pages without a folder
        // entry, a whole folder written with its closing '/', and single pages of one folder, each
        // listed under folders by its full path.
        parts.resize(3);
        parts[0].pages = {0, 1, 2};
        parts[1].folders = {"a b/"};
        parts[1].pages = {3};
        parts[2].folders = {"\xC3\xA9/q.htm", "\xC3\xA9/r.htm"};
        parts[2].pages = {4, 5};
    }
};

// The pairs for document d cover the other documents only. The folder entries of the other parts
// come first, in part order; then, for a document that isn't the first, the first document's own
// pages. A text ending in '/' stays whole, while a page path loses its last character if no page
// of a third document starts with the result. Where a text has bytes that need percent signs, its
// percent form follows directly as a second pair.
TEST(InitFiles, SpecificationsOfASplitSite) {
    const SplitSite site;
    const init::PrefixIndex index(site.parts, site.pages);
    // This list is handed to all three calls and gathers the texts that got a percent form.
    std::vector<std::string> escaped;
    std::vector<std::vector<ExternalPair>> specs;
    for (std::size_t d = 0; d < 3; ++d)
        specs.push_back(init::external_specs(d, site.parts, site.names, site.pages, index, escaped));
    EXPECT_EQ(specs[0], (std::vector<ExternalPair>{
                            {"a b/", "n_part_2"},
                            {"a%20b/", "n_part_2"},
                            // Shortened "é/q.ht" takes in no page of another document than part 3.
                            {"\xC3\xA9/q.ht", "n_part_3"},
                            {"%C3%A9/q.ht", "n_part_3"},
                            {"\xC3\xA9/r.ht", "n_part_3"},
                            {"%C3%A9/r.ht", "n_part_3"},
                        }));
    // The second document leaves out its own "a b/". The names of the first document's pages are
    // plain ASCII without blanks, so each gives one pair instead of two.
    EXPECT_EQ(specs[1], (std::vector<ExternalPair>{
                            {"\xC3\xA9/q.ht", "n_part_3"},
                            {"%C3%A9/q.ht", "n_part_3"},
                            {"\xC3\xA9/r.ht", "n_part_3"},
                            {"%C3%A9/r.ht", "n_part_3"},
                            // The first document's own pages, each shortened by one character.
                            {"index.ht", "n"},
                            {"index2.ht", "n"},
                            {"x.ht", "n"},
                        }));
    // The texts are recorded unshortened and once each, although the two page paths of the third
    // part come up for the first document and again for the second.
    EXPECT_EQ(escaped, (std::vector<std::string>{"a b/", "\xC3\xA9/q.htm", "\xC3\xA9/r.htm"}));

    // A page of another document starting with the shortened text keeps the whole text.
    std::vector<FolderEntry> pages = {page("", "a.htm"), page("", "A.HTML"), page("b", "c.htm")};
    // The first part holds "a.htm", the second "A.HTML" and a page in folder b. Shortened to
    // "a.ht", the first name would also begin "A.HTML", since letter case is ignored, so
    // external_specs keeps "a.htm" as it is.
    std::vector<init::PartPlan> parts(2);
    parts[0].pages = {0};
    parts[1].folders = {"b/"};
    parts[1].pages = {1, 2};
    const init::PrefixIndex mixed(parts, pages);
    EXPECT_EQ(init::external_specs(1, parts, {"n", "m"}, pages, mixed, escaped),
              (std::vector<ExternalPair>{{"a.htm", "n"}}));
    // The number names the document whose pages don't count. Seen from document 0, "A.HT" finds
    // "A.HTML" and "B/" finds "b/c.htm", both in the second part. Seen from document 1, "b/" finds
    // nothing, because the only page below that folder is its own.
    EXPECT_TRUE(mixed.other_starts_with("A.HT", 0));
    EXPECT_TRUE(mixed.other_starts_with("B/", 0));
    EXPECT_FALSE(mixed.other_starts_with("b/", 1));
    EXPECT_FALSE(mixed.other_starts_with("z", 0));
}

// Writes a list of two documents that refer to each other, then reads it back. The bookmarks file
// is named but not switched on, so the path is written beside a UseFile of "no".
TEST(InitFiles, ListOfTwoParts) {
    std::vector<FolderEntry> pages = {page("", "index.htm"), page("a", "p.htm")};
    std::vector<init::PartPlan> parts(2);
    parts[0].pages = {0};
    parts[1].folders = {"a/"};
    parts[1].pages = {1};
    const std::vector<std::string> names = {"n", "n_part_2"};
    const init::PrefixIndex index(parts, pages);
    std::vector<std::string> escaped;
    init::InitDocument first;
    first.texts = {"n", "T", "", "1", "2000", ""};
    first.sources = {"/s/index.htm"};
    first.bookmarks_path = "/s/bookmarks.htm";
    first.export_names = true;
    first.specifications = init::external_specs(0, parts, names, pages, index, escaped);
    // The copy carries over the bookmarks path, version and export flag. Name, title, sources and
    // specifications have to be replaced; with the copied specifications the second document would
    // name itself as the target of "a/".
    init::InitDocument second = first;
    second.texts.name = "n_part_2";
    second.texts.title = "T (part 2)";
    second.sources = {"/s/sommaire_part_2.htm"};
    second.specifications = init::external_specs(1, parts, names, pages, index, escaped);
    const std::string text = init::list_text({first, second}, "/s");
    EXPECT_EQ(text, HEAD +
                        expected_document({"/s/index.htm"}, "n", {{"a/", "n_part_2"}}, false, "/s/bookmarks.htm", "T",
                                          "1", "", "", true) +
                        expected_document({"/s/sommaire_part_2.htm"}, "n_part_2", {{"index.ht", "n"}}, false,
                                          "/s/bookmarks.htm", "T (part 2)", "1", "", "", true) +
                        TAIL);
    // Neither "a/" nor "index.htm" has a byte that needs a percent sign, so nothing was recorded.
    EXPECT_TRUE(escaped.empty());

    // Read back, the list gives each document as written.
    const auto read = quorbel::ixl::read_list_bytes(quorbel_format::as_bytes(text), "/s");
    // The two ASSERT lines end the test on failure, because the lines below reach into the result
    // and index its documents.
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->documents.size(), 2u);
    EXPECT_EQ(read->documents[0].sources, (std::vector<std::string>{"/s/index.htm"}));
    // The reader's title is the one from Destination, the document's name "n", and not the "T"
    // written under Messages.
    EXPECT_EQ(read->documents[0].title, "n");
    EXPECT_EQ(read->documents[0].destination, "/s/");
    EXPECT_EQ(read->documents[0].externals, (std::vector<ExternalPair>{{"a/", "n_part_2"}}));
    EXPECT_TRUE(read->documents[0].export_all);
    EXPECT_EQ(read->documents[1].sources, (std::vector<std::string>{"/s/sommaire_part_2.htm"}));
    EXPECT_EQ(read->documents[1].externals, (std::vector<ExternalPair>{{"index.ht", "n"}}));
}

// An empty result means the path can be linked; é, a blank, '#' and even a control character are
// no obstacle. The UTF-8 check comes ahead of the one for the backslash: the third path has both,
// and the byte 0xFF is what gets reported.
TEST(InitFiles, UnlinkableReason) {
    EXPECT_EQ(init::unlinkable_reason("sub/caf\xC3\xA9 #1\x01.htm"), std::nullopt);
    EXPECT_EQ(init::unlinkable_reason("d\xE9.htm"), "its name is not valid UTF-8 (the byte 0xE9)");
    EXPECT_EQ(init::unlinkable_reason("a\\b/\xFF.htm"), "its name is not valid UTF-8 (the byte 0xFF)");
    EXPECT_EQ(init::unlinkable_reason("a\\b.htm"), "its path holds '\\', which the link reader reads as '/'");
}

// Bytes outside 0x21-0x7E become '%' and two upper-case hex digits, the rest stay: the blank 0x20
// gives %20, the tab %09, and the two bytes of é give %C3%A9. When nothing changes the result is
// empty, which is how external_specs ends up with one pair for such a text.
TEST(InitFiles, PercentVariants) {
    const struct {
        const char* prefix;
        std::optional<std::string> variant;
    } cases[] = {
        {"a-b.c/d_e", std::nullopt},
        {"a b/", "a%20b/"},
        {"\xC3\xA9t\xC3\xA9/", "%C3%A9t%C3%A9/"},
        {"tab\there", "tab%09here"},
        {"a+b", std::nullopt},  // every byte in 0x21-0x7E: the variant would equal the prefix
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(init::percent_variants(c.prefix), c.variant) << c.prefix;
}

const std::string DOCTYPE =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\n";
// This line belongs to the UTF-8 pages only; the ASCII ones go without it.
const std::string META = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n";
const std::string MARKER = "<!-- generated by quorbel-builder init -->\n";

// The contents page groups its links by folder, with the given label "root" as the heading for
// pages in the site folder. A link is made in two steps: '#' becomes %23, since a browser would
// otherwise read the rest as a fragment, and then '&' is escaped as `&amp;` for the attribute.
TEST(InitFiles, ContentsAndBookmarksPages) {
    const std::vector<FolderEntry> pages = {page("", "a.htm"), page("", "b#1.htm"), page("d&x", "c.htm")};
    const std::vector<std::string> titles = {"A", "B<", "\xC3\xA9t\xC3\xA9"};
    const std::vector<std::size_t> all = {0, 1, 2};
    const init::StartLink start{"index.htm", "Home"};
    const init::DocumentTexts texts{"n", "T\xC3\xA9", "Ann", "2", "2026", "(c)"};
    const std::string body = "<h2>root</h2>\n<ul>\n<li><a href=\"a.htm\">A</a></li>\n"
                             "<li><a href=\"b%231.htm\">B&lt;</a></li>\n</ul>\n"
                             "<h2>d&amp;x</h2>\n<ul>\n<li><a href=\"d&amp;x/c.htm\">\xC3\xA9t\xC3\xA9</a></li>\n</ul>\n"
                             "</body>\n</html>\n" + MARKER;
    EXPECT_EQ(init::contents_page(texts, start, pages, all, titles, "root", PageEncoding::Utf8),
              DOCTYPE + "<html>\n<head>\n" + META + "<title>T\xC3\xA9</title>\n</head>\n<body>\n<h1>T\xC3\xA9</h1>\n"
                  "<p>Ann<br>\nVersion 2<br>\n(c)</p>\n<p><a href=\"index.htm\">Home</a></p>\n" + body);
    // Empty author, version and copyright leave an empty paragraph; no meta line in ASCII.
    const std::string ascii = init::contents_page({"n", "T", "", "", "", ""}, start, pages, all, titles, "root",
                                                  PageEncoding::Ascii);
    EXPECT_EQ(ascii, DOCTYPE + "<html>\n<head>\n<title>T</title>\n</head>\n<body>\n<h1>T</h1>\n<p></p>\n"
                         "<p><a href=\"index.htm\">Home</a></p>\n" + body);
    // The ASCII page text still holds é as UTF-8, as the shared body shows. Only page_bytes turns
    // it into `&#233;`, so the text must pass through it before it is plain ASCII.
    const auto bytes = quorbel::dir::page_bytes(ascii, PageEncoding::Ascii);
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("&#233;t&#233;"), std::string::npos);

    // The bookmarks page has one link per folder, to the first page listed there: "b#1.htm" gets
    // none because "a.htm" already stands for the site folder. In UTF-8 this page starts with a
    // byte order mark, which the contents page above doesn't have.
    EXPECT_EQ(init::bookmarks_page(pages, "root", PageEncoding::Utf8),
              "\xEF\xBB\xBF" + DOCTYPE + "<html>\n<head>\n" + META +
                  "<title>Bookmarks</title>\n</head>\n<body>\n<p><a href=\"a.htm\">root</a>\n"
                  "<a href=\"d&amp;x/c.htm\">d&amp;x</a>\n</p>\n</body>\n</html>\n" + MARKER);
    EXPECT_EQ(init::bookmarks_page({page("", "a.htm")}, "site", PageEncoding::Ascii),
              DOCTYPE + "<html>\n<head>\n<title>Bookmarks</title>\n</head>\n<body>\n<p><a href=\"a.htm\">site</a>\n"
                        "</p>\n</body>\n</html>\n" + MARKER);
}

// A UTF-8 mark or a charset declaration, in either letter case, selects UTF-8, and so does having
// no bytes to look at. The page with a lone 0xE9 and no declaration gives ASCII.
TEST(InitFiles, PageEncodingAndNames) {
    const auto enc = [](std::string_view bytes) { return init::page_encoding(quorbel_format::as_bytes(bytes)); };
    EXPECT_EQ(enc("\xEF\xBB\xBF<p>"), PageEncoding::Utf8);
    EXPECT_EQ(enc("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">"), PageEncoding::Utf8);
    EXPECT_EQ(enc("<p>\xE9</p>"), PageEncoding::Ascii);
    EXPECT_EQ(init::page_encoding(std::nullopt), PageEncoding::Utf8);
    // Letter case is ignored, but the ending has to be ".htm": "bookmarks.html" is not taken for
    // the bookmarks page.
    EXPECT_TRUE(init::is_bookmarks_name("BookMarks.HTM"));
    EXPECT_FALSE(init::is_bookmarks_name("bookmarks.html"));
    EXPECT_EQ(init::create_folder_error("/x", "Permission denied (os error 13)"),
              "cannot create /x: Permission denied (os error 13)");
}

}  // namespace
