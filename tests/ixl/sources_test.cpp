/*
 * Checks what happens to the sources of a list document: whether they exist, what conversion
 * request they give, and which pages a walk from them finds. The test of missing sources writes
 * real files and a list into a temporary folder, reads that list back, and compares the messages
 * sent and the error returned with their whole texts. The other tests fill a document by hand, so
 * they need no list file. Throughout, settings of the command line meet settings of the document,
 * and the expected values show which of the two wins or whether both count.
 */
#include "ixl.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "lint/run_event.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace ixl = quorbel::ixl;
namespace lint = quorbel::lint;
using quorbel::cli::ConvertOptions;
using quorbel::test::TempDir;

// A one-document list of the sources, with its MaximumDepth when given.
std::string list_text(const std::vector<std::string>& sources, std::optional<std::string> depth,
                      const std::string& title = "Site") {
    // The line breaks are part of what is tested: expected positions such as site.ixl:6 count
    // them, so a line added before the paths shifts them all.
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vErazODocument>\n  <Source>\n    <Sources>\n";
    // Names go in without escaping, so a source with '&' or '<' would make the list malformed.
    for (const std::string& source : sources) text += "      <Path>" + source + "</Path>\n";
    text += "    </Sources>\n  </Source>\n  <Destination><Title>" + title + "</Title></Destination>\n";
    // Without a depth the whole LinkOptions element is left out, so that case tests an absent
    // setting and not an empty one.
    if (depth) text += "  <LinkOptions><MaximumDepth value=\"" + *depth + "\"/></LinkOptions>\n";
    text += "</vErazODocument>\n";
    return text;
}

// The messages a check sends, and its error.
struct Checked {
    std::vector<std::string> messages;
    std::optional<std::string> error;
};

// Runs one list through the reader and the check. Each call writes to the same site.ixl, while the
// pages made by the test stay in the folder for the next call.
Checked check(const TempDir& dir, const std::string& text, const ConvertOptions& options) {
    dir.write("site.ixl", text);
    const auto parsed = ixl::read_list(dir / "site.ixl");
    // An ASSERT macro needs a function that returns nothing, so the failure is only recorded here
    // and the early return below keeps the empty result from being dereferenced.
    EXPECT_TRUE(parsed.has_value());
    Checked checked;
    if (!parsed) return checked;
    // Only message events are kept, each copied into a string of its own; other kinds of event
    // pass without a trace.
    const ixl::EventTarget target = [&](const lint::RunEvent& e) {
        if (const auto* m = std::get_if<lint::RunEvent::Message>(&e.value)) checked.messages.emplace_back(m->text);
    };
    auto result = ixl::check_sources(parsed->documents.front(), dir / "site.ixl", parsed->text, options, target);
    // The error stays empty on success, which tells a run that goes on with warnings from one that
    // ends.
    if (!result) checked.error = result.error().text;
    return checked;
}

// The whole warning for one missing source. The file is the source joined to the list's folder,
// the position is the list's path, a colon and a line number.
std::string e0015(const std::string& file, const std::string& position) {
    return "warning: source file of the list not found: skipped, the other sources are converted\n  file: " + file +
           "\n  referenced by: " + position +
           "\n  fix: correct the <Path> under <Sources> in the list, or restore the file";
}

// The first line is a parameter because it changes with the number of missing sources; the rest is
// the same for every error expected here.
std::string e0014(const std::string& message, const std::string& file, const std::string& position) {
    return "error: " + message + "\n  file: " + file + "\n  referenced by: " + position +
           "\n  fix: correct the <Path> under <Sources> in the list, or restore the file";
}

TEST(ListSources, MissingSourcesWarnOrEndTheRun) {
    const TempDir dir;
    dir.write("a.htm", "<p>a");
    // On disk the name is in capitals while the lists ask for c.htm, and no case expects it to be
    // reported.
    dir.write("C.HTM", "<p>c");
    // It exists under the name of a page but is a directory, so an existence test alone would
    // wrongly accept it as a source.
    std::filesystem::create_directory(dir / "folder.htm");
    const std::string d = dir.path().string();
    const std::string list = d + "/site.ixl";
    ConvertOptions quiet;
    quiet.quiet = true;
    ConvertOptions quiet_json = quiet;
    quiet_json.json = true;
    // A depth of 0 given here is not the same as no depth: left out, the document's own value
    // counts.
    ConvertOptions depth_0;
    depth_0.depth = 0;

    struct Case {
        const char* name;
        std::vector<std::string> sources;
        std::optional<std::string> depth;
        ConvertOptions options;
        std::vector<std::string> messages;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        {"all there, c.htm in another letter case", {"a.htm", "c.htm"}, std::nullopt, {}, {}, std::nullopt},
        // The list's lines: 1 declaration, 2 document, 3 Source, 4 Sources, 5.. the paths.
        {"the second of three missing with depth 2", {"a.htm", "b.htm", "c.htm"}, "2", {}, {e0015(d + "/b.htm", list + ":6")},
         std::nullopt},
        {"the same with depth 0", {"a.htm", "b.htm", "c.htm"}, "0", {}, {},
         e0014("source file of document 'Site' not found", d + "/b.htm", list + ":6")},
        {"no MaximumDepth is depth 0", {"a.htm", "b.htm"}, std::nullopt, {}, {},
         e0014("source file of document 'Site' not found", d + "/b.htm", list + ":6")},
        {"--depth 0 over MaximumDepth 5", {"a.htm", "b.htm"}, "5", depth_0, {},
         e0014("source file of document 'Site' not found", d + "/b.htm", list + ":6")},
        {"two of two missing whatever the depth", {"x.htm", "y.htm"}, "5", {}, {},
         e0014("source file of document 'Site' not found (1 other sources of it are missing too)", d + "/x.htm",
               list + ":5")},
        {"a folder is missing", {"a.htm", "folder.htm"}, "1", {}, {e0015(d + "/folder.htm", list + ":6")},
         std::nullopt},
        {"quiet in text mode warns of nothing", {"a.htm", "b.htm"}, "1", quiet, {}, std::nullopt},
        {"quiet with JSON warns", {"a.htm", "b.htm"}, "1", quiet_json, {e0015(d + "/b.htm", list + ":6")},
         std::nullopt},
        // The name is looked for from the document's sources on: "a.htm" stands in "ba.htm" first.
        {"the first place of the name", {"ba.htm", "a.htm", "zz/a.htm"}, "1", {},
         {e0015(d + "/ba.htm", list + ":5"), e0015(d + "/zz/a.htm", list + ":5")}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Checked checked = check(dir, list_text(c.sources, c.depth), c.options);
        EXPECT_EQ(checked.messages, c.messages);
        EXPECT_EQ(checked.error, c.error);
    }
}

TEST(ListSources, ARequestOfTheDocument) {
    // The two depths differ on purpose: the request is expected to take 3 from the options, not 7
    // from depth_value.
    ixl::ListDocument document;
    document.sources = {"lists/index.htm", "lists/more.htm"};
    document.title = "";
    document.excludes = {"WC:*.pdf"};
    document.options.maximum_depth = 3;
    document.depth_value = 7;

    // Default options add nothing, so the first half shows the document's values alone, an empty
    // title included.
    ConvertOptions options;
    auto request = ixl::conversion_request(document, options);
    EXPECT_EQ(request.sources, document.sources);
    EXPECT_EQ(request.title, "");
    EXPECT_EQ(request.excludes, (std::vector<std::string>{"WC:*.pdf"}));
    EXPECT_EQ(request.depth, 3U);
    EXPECT_FALSE(request.command_line_externals);
    EXPECT_FALSE(request.export_all);
    EXPECT_FALSE(request.sniff_text);
    EXPECT_TRUE(request.memory_pages.empty());
    EXPECT_TRUE(request.count_sources_first);

    // A title and a depth replace those of the document, while patterns are appended after its
    // own. A bare "foo" becomes "WC::foo"; "re:^a" already has a prefix and stays as typed.
    options.title = "X";
    options.excludes = {"foo", "re:^a"};
    options.depth = 0;
    options.externals = {{"http://a/", "a.pdb"}};
    options.export_all = true;
    request = ixl::conversion_request(document, options);
    EXPECT_EQ(request.title, "X");
    EXPECT_EQ(request.excludes, (std::vector<std::string>{"WC:*.pdf", "WC::foo", "re:^a"}));
    EXPECT_EQ(request.depth, 0U);
    EXPECT_TRUE(request.command_line_externals);
    EXPECT_TRUE(request.export_all);

    // The document's own setting is enough: the options passed here are fresh ones without
    // export_all.
    document.export_all = true;
    EXPECT_TRUE(ixl::conversion_request(document, ConvertOptions{}).export_all);
}

TEST(ListSources, PagesAtDepth0AreTheSources) {
    ixl::ListDocument document;
    // Neither file is created, and they are not in alphabetical order: at depth 0 the pages must
    // be the sources as given, in the same order, with nothing written to the output.
    document.sources = {"b.htm", "a.htm"};
    document.depth_value = 4;
    ConvertOptions options;
    options.depth = 0;
    std::ostringstream out;
    const auto pages = ixl::gather_pages(document, options, [](const lint::RunEvent&) {}, out);
    ASSERT_TRUE(pages.has_value());
    EXPECT_EQ(pages->pages, document.sources);
    EXPECT_EQ(out.str(), "");
}

// The walk takes the list's Exclude patterns, then --exclude as typed (not as list patterns).
TEST(ListSources, TheWalkTakesBothPatterns) {
    const TempDir dir;
    dir.write("index.htm", "<a href=\"a.htm\">a</a><a href=\"foo.htm\">f</a><a href=\"b.htm\">b</a>");
    // All three targets exist, so a page absent from the result was left out by a pattern and not
    // because its file is missing.
    for (const char* name : {"a.htm", "foo.htm", "b.htm"}) dir.write(name, "<p>x");
    ixl::ListDocument document;
    document.sources = {(dir / "index.htm").string()};
    document.excludes = {"b.htm"};
    document.depth_value = 1;
    ConvertOptions options;
    options.excludes = {"foo.htm"};
    options.quiet = true;
    std::ostringstream out;
    const auto pages = ixl::gather_pages(document, options, [](const lint::RunEvent&) {}, out);
    ASSERT_TRUE(pages.has_value()) << pages.error().text;
    EXPECT_EQ(pages->pages, (std::vector<std::string>{(dir / "index.htm").string(), (dir / "a.htm").string()}));
    // One link is dropped by the list's b.htm and one by foo.htm of the options; index.htm and
    // a.htm remain.
    EXPECT_EQ(pages->links_excluded, 2U);
}

}  // namespace
