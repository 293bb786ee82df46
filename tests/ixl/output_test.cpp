/*
 * Checks where the file of a list document is written and which documents are refused before
 * writing. The output path comes from the destination, the title and the folder of the list;
 * check_title then tests the title as a file name, compares the path with those already taken in
 * the run and records it if both pass. Its errors name a line of the list, which title_position
 * finds by searching the text from the document's sources onward. The record of written paths and
 * the shared title search carry state from one document to the next, and several tests exist for
 * just that state.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag.hpp"
#include "ixl/output.hpp"
#include "support/temp_dir.hpp"
#include "text.hpp"

namespace {

namespace ixl = quorbel::ixl;
using quorbel::test::TempDir;

// Builds a document with the two fields that decide its path. The sources span stays unset unless
// a test fills it in, and then the title is searched from the start of the text.
ixl::ListDocument document(std::string title, std::optional<std::string> destination = std::nullopt) {
    ixl::ListDocument d;
    d.title = std::move(title);
    d.destination = std::move(destination);
    return d;
}

// The same destination text can mean a folder or a file depending on what exists on disk, so the
// test works in a real temporary folder.
TEST(ListOutput, DestinationsGiveTheOutputPath) {
    const TempDir dir;
    // This file is there to make lists/out an existing folder. The one below gives a destination
    // that exists but is no folder.
    dir.write("lists/out/keep", "");
    dir.write("lists/file.pdb", "");
    const std::filesystem::path list = dir / "lists/x.ixl";
    const std::string lists = (dir / "lists").string();
    struct Case {
        const char* name;
        ixl::ListDocument document;
        std::string path;
        bool is_folder;
    };
    // A trailing slash or backslash asks for a folder; if no such folder exists, the folder of the
    // list is used and the title names the file. Without the slash, a name that is no existing
    // folder is the file itself: none/ gives Site.pdb beside the list, none gives a file called
    // none. Of a path with a drive letter only the last part is kept.
    const std::vector<Case> cases = {
        {"no destination", document("Site"), lists + "/Site.pdb", true},
        {"no destination, empty title", document(""), lists + "/Untitled.pdb", true},
        {"out/ an existing folder", document("Site", "out/"), lists + "/out/Site.pdb", true},
        {"out\\ an existing folder", document("Site", "out\\"), lists + "/out/Site.pdb", true},
        {"out// like out/", document("Site", "out//"), lists + "/out/Site.pdb", true},
        {"none/ naming nothing goes by the list folder", document("Site", "none/"), lists + "/Site.pdb", true},
        {"file.pdb/ naming a file goes by the list folder", document("Site", "file.pdb/"), lists + "/Site.pdb",
         true},
        {"only slashes", document("Site", "/"), lists + "/Site.pdb", true},
        {"out an existing folder", document("Site", "out"), lists + "/out/Site.pdb", true},
        {"out naming nothing is the file", document("Site", "none"), lists + "/none", false},
        {"a file is the file", document("Site", "file.pdb"), lists + "/file.pdb", false},
        {"a drive path in the list folder", document("Site", "C:\\docs\\site.pdb"), lists + "/site.pdb", false},
        {"an absolute folder", document("Site", (dir / "lists/out").string()), lists + "/out/Site.pdb", true},
        {"a Windows absolute path", document("Site", "\\abs\\site.pdb"), "/abs/site.pdb", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The strings are compared and not the paths, because path equality treats out//Site.pdb
        // and out/Site.pdb as the same and would hide a doubled slash.
        EXPECT_EQ(ixl::output_path(c.document, list).string(), c.path);
        // This takes the folder of the list, whereas output_path takes the list file and has to
        // find the folder itself.
        EXPECT_EQ(ixl::destination_is_folder(c.document, dir / "lists"), c.is_folder);
    }
}

// A list given without a folder has an empty parent path, and the result must not gain a leading
// slash or dot from it.
TEST(ListOutput, ABareListNameKeepsPathsRelative) {
    EXPECT_EQ(ixl::output_path(document("Site"), "x.ixl"), "Site.pdb");
    EXPECT_EQ(ixl::output_path(document("Site", "a\\b.pdb"), "x.ixl"), "a/b.pdb");
}

// The advice is the same for each refused title, so it is kept once and the cases hold only the
// reason that differs.
constexpr std::string_view TITLE_FIX =
    "change the <Title> under <Destination> in the list (no / \\ : < > \" | ? * nor control character, not . or "
    ".., not a Windows device name such as CON or NUL), or name the file in <Destination>";

TEST(ListOutput, TitlesThatCannotBeFileNames) {
    // Neither this list nor the output path below has to exist, since the check gets the text
    // handed in.
    const std::filesystem::path list = "/lists/x.ixl";
    const std::string text = "<L>\n<vErazODocument>\n<Destination>\n<Title>t</Title>";
    struct Case {
        const char* title;
        std::optional<std::string> reason;  // none: accepted
        const char* shown = nullptr;        // the title in the message, its controls escaped; none: as given
    };
    // The first offending character decides the reason: x? followed by U+0001 reports the question
    // mark, and the other way round reports the control character. A device name is judged by the
    // part before the first dot, without trailing spaces and in upper case, so lpt9.a.b is refused
    // as LPT9 while .con, COM0 and COM10 pass.
    const Case cases[] = {
        {"a:b", "it contains ':'"},
        {"con.txt", "'CON' is a reserved device name on Windows"},
        {"COM1 ", "'COM1' is a reserved device name on Windows"},
        {"lpt9.a.b", "'LPT9' is a reserved device name on Windows"},
        {"Nul  .pdb", "'NUL' is a reserved device name on Windows"},
        {"COM", std::nullopt},
        {"COM10", std::nullopt},
        {"COM0", std::nullopt},
        {".con", std::nullopt},
        {"..", "'..' names a folder"},
        {".", "'.' names a folder"},
        {"...", std::nullopt},
        {"a\tb", "it contains the control character U+0009", "a\\tb"},
        {"a\x7F", "it contains the control character U+007F", "a\\u007f"},
        {"a\xC2\x9F", "it contains the control character U+009F", "a\\u009f"},
        {"a\xC2\xA0", std::nullopt},
        {"x?\x01", "it contains '?'", "x?\\u0001"},
        {"x\x01?", "it contains the control character U+0001", "x\\u0001?"},
        {"a\"b", "it contains '\"'"},
        {"a|b*c", "it contains '|'"},
        {"a/b", "it contains '/'"},
        {"a\\b", "it contains '\\'"},
        {"", std::nullopt},
        {"Caf\xC3\xA9", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Each case needs a fresh record, because they all use the same output path and a second
        // accepted title would be refused as a duplicate.
        ixl::WrittenOutputs written;
        const auto checked = ixl::check_title(document(c.title), list, text, true, "/out/x.pdb", written);
        if (!c.reason) {
            EXPECT_TRUE(checked.has_value()) << checked.error();
            // An accepted title is recorded by the check itself; the caller has no separate step
            // to do so.
            EXPECT_EQ(written.list().size(), 1U);
            continue;
        }
        // Stops here if the title was accepted, since error() below may be called only on a
        // failure.
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error(), "error: the title of document '" + std::string(c.shown ? c.shown : c.title) +
                                       "' cannot be its file name: " + *c.reason +
                                       "\n  file: /lists/x.ixl:4\n  fix: " + std::string(TITLE_FIX));
        // The code is found from the message without its first 7 characters, the length of the
        // prefix "error: ".
        EXPECT_EQ(quorbel::diag::code_of(checked.error().substr(7)), "E0013");
        EXPECT_TRUE(written.list().empty());
    }
}

// The false says that the destination names the file, so the colon in the title never reaches a
// file name and is let through.
TEST(ListOutput, ANamedFileSkipsTheNameChecks) {
    ixl::WrittenOutputs written;
    EXPECT_TRUE(ixl::check_title(document("a:b", "x.pdb"), "/l/x.ixl", "", false, "/l/x.pdb", written).has_value());
}

TEST(ListOutput, ASecondDocumentOfTheSameFileIsRefused) {
    const TempDir dir;
    const std::filesystem::path list = dir / "x.ixl";
    const std::string text =
        "<L>\n<vErazODocument><Destination><Title>Site</Title></Destination></vErazODocument>\n"
        "<vErazODocument><Source><Sources/></Source>\n<Destination><Title>site</Title></Destination></vErazODocument>\n"
        "</L>";
    ixl::ListDocument first = document("Site");
    ixl::ListDocument second = document("site");
    const std::size_t sources = text.find("<Sources/>") + 10;
    second.sources_span = ixl::xml::Range{sources, sources};
    ixl::WrittenOutputs written;
    ASSERT_TRUE(ixl::check_title(first, list, text, true, dir / "Site.pdb", written).has_value());
    // The path differs from the recorded one only in the case of one letter, which is enough for a
    // clash, since the two would be one file on a file system that ignores case.
    const auto refused = ixl::check_title(second, list, text, true, dir / "site.pdb", written);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "error: document 'site' would replace the file of document 'Site' written in this run"
                               "\n  file: " + (dir / "site.pdb").string() +
                                   "\n  referenced by: " + list.string() +
                                   ":4\n  fix: give the documents titles that differ by more than letter case, or "
                                   "different destinations");
    EXPECT_EQ(quorbel::diag::code_of(refused.error().substr(7)), "E0012");
    ASSERT_EQ(written.list().size(), 1U);
    // The record keeps the path in lower case for comparing and the title as written for the
    // message.
    EXPECT_EQ(written.list()[0],
              (ixl::WrittenOutput{quorbel::text::to_lower((dir / "Site.pdb").string()), "Site"}));
}

TEST(ListOutput, ARefusedTitleIsNeverRecorded) {
    ixl::WrittenOutputs written;
    // E0013 comes first, so the same path taken again later is still free.
    EXPECT_FALSE(ixl::check_title(document("a:b"), "/l/x.ixl", "", true, "/l/a.pdb", written).has_value());
    EXPECT_TRUE(ixl::check_title(document("a"), "/l/x.ixl", "", true, "/l/a.pdb", written).has_value());
    // The path is normalised as well as lowered before the comparison: /l/./A.PDB becomes
    // /l/a.pdb, which the line above has taken. An equal title is no excuse.
    EXPECT_FALSE(ixl::check_title(document("a"), "/l/x.ixl", "", true, "/l/./A.PDB", written).has_value());
}

// The position is the first title element at or after the start of the sources span. When there is
// none, or the offset cannot be used, the path stands alone without a line number.
TEST(ListOutput, TheTitlePositionFindsTheLineOrGivesThePathAlone) {
    const std::string text = "<L>\n<vErazODocument>\n<Title>a</Title>\n<Sources>\n\xC3\xA9</Sources>\n<Title>b</Title>";
    struct Case {
        const char* name;
        std::optional<ixl::xml::Range> span;
        std::string position;
    };
    // Spans count bytes. This is the first of the two bytes of the letter, so adding 1 lands
    // inside the sequence, where no search is started.
    const std::size_t e_acute = text.find('\xC3');
    const std::vector<Case> cases = {
        {"no sources span: from the start", std::nullopt, "/l/x.ixl:3"},
        {"from the sources", ixl::xml::Range{text.find("<Sources>"), text.size()}, "/l/x.ixl:6"},
        {"at the end of the text: no match", ixl::xml::Range{text.size(), text.size()}, "/l/x.ixl"},
        {"past the end", ixl::xml::Range{text.size() + 1, text.size() + 1}, "/l/x.ixl"},
        {"inside a UTF-8 sequence", ixl::xml::Range{e_acute + 1, e_acute + 1}, "/l/x.ixl"},
        {"at the start of a UTF-8 sequence", ixl::xml::Range{e_acute, e_acute}, "/l/x.ixl:6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ixl::ListDocument d = document("t");
        d.sources_span = c.span;
        EXPECT_EQ(ixl::title_position(d, "/l/x.ixl", text), c.position);
    }
    EXPECT_EQ(ixl::title_position(document("t"), "/l/x.ixl", "<L/>"), "/l/x.ixl");
}

}  // namespace

namespace {

// The documents of a list checked one after another share one search of the text: each answer
// is the one the document gets alone, in any order, and a document without a title of its own
// takes the next one, or the path alone.
TEST(ListOutput, TitlePositionsSharedAcrossDocumentsAreThoseOfEachAlone) {
    std::string text = "<L>\n";
    std::vector<ixl::ListDocument> documents;
    for (int i = 0; i < 6; ++i) {
        text += "<vErazODocument>\n<Source><Sources>";
        ixl::ListDocument d = document("d" + std::to_string(i));
        // Taken right after the opening Sources tag is appended; later text only grows behind it,
        // so the offset stays right.
        d.sources_span = ixl::xml::Range{text.size(), text.size()};
        text += "<Path>p</Path></Sources></Source>\n";
        if (i % 3 != 1) text += "<Destination>\n<Title>d" + std::to_string(i) + "</Title></Destination>\n";
        text += "</vErazODocument>\n";
        documents.push_back(std::move(d));
    }
    documents.push_back(document("no sources"));
    ixl::ListDocument last = document("after the last title");
    // Only the tail of the last closing tag follows this offset, so no title can be found from it.
    last.sources_span = ixl::xml::Range{text.size() - 5, text.size() - 5};
    documents.push_back(std::move(last));

    // Forward, backward and mixed with repeats: a search that could only move on from its last hit
    // would fail the second and third order.
    const std::vector<std::vector<std::size_t>> orders = {
        {0, 1, 2, 3, 4, 5, 6, 7}, {7, 6, 5, 4, 3, 2, 1, 0}, {3, 0, 5, 1, 7, 4, 2, 6, 3, 3}};
    for (const auto& order : orders) {
        // One search serves a whole order and starts fresh for the next, so an answer cannot be
        // right merely because an earlier order prepared it.
        ixl::TitleSearch search;
        for (const std::size_t i : order) {
            SCOPED_TRACE(documents[i].title);
            EXPECT_EQ(ixl::title_position(documents[i], "/l/x.ixl", text, search),
                      ixl::title_position(documents[i], "/l/x.ixl", text));
        }
    }
    // Another list (another path, another text) starts the search again.
    ixl::TitleSearch search;
    EXPECT_EQ(ixl::title_position(documents[5], "/l/x.ixl", text, search), "/l/x.ixl:26");
    const std::string other = "<L>\n\n\n" + text;
    EXPECT_EQ(ixl::title_position(documents[5], "/l/y.ixl", other, search), "/l/y.ixl:29");
    // Going back to the first list must not use what was remembered for the other one, whose line
    // would be 8.
    EXPECT_EQ(ixl::title_position(documents[0], "/l/x.ixl", text, search), "/l/x.ixl:5");
    EXPECT_EQ(ixl::title_position(documents[1], "/l/x.ixl", text), "/l/x.ixl:13");
    EXPECT_EQ(ixl::title_position(documents[7], "/l/x.ixl", text), "/l/x.ixl");
}

}  // namespace
