// Text files on every road: alone on the command line, through dir, as a source of a list and
// as a page a link reaches, by both engines. A text file behind a byte-order mark is read in
// the mark's charset and the mark is never shown; the legacy engine writes the lines the css
// engine writes; every walk takes a linked text page. The text of each document is read back
// as info shows it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/list_text.hpp"
#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace std::string_literals;
using quorbel::test::list_of;
using quorbel::test::run_cli;
using quorbel::test::TempDir;

namespace {

// The text of a written document as info shows it: what follows its "---" line.
std::string text_read_back(const fs::path& pdb) {
    const std::string out = run_cli({"info", pdb.native()}).out;
    const std::size_t rule = out.find("---\n");
    return rule == std::string::npos ? "(no text) " + out : out.substr(rule + 4);
}

// Converts with the arguments into `pdb` (replaced) and answers the document's text.
std::string text_of_conversion(const fs::path& pdb, std::vector<std::string> args) {
    args.insert(args.end(), {"-o", pdb.native(), "-q", "--force"});
    const auto r = run_cli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return text_read_back(pdb);
}

// "Grüße", a CR LF, a tab and "zwei" in UTF-16, in either byte order, behind its mark.
std::string utf16_file(bool big_endian) {
    const std::u16string text = u"Gr\u00FC\u00DFe\r\n\tzwei\n";
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : text) {
        const auto high = static_cast<char>(unit >> 8);
        const auto low = static_cast<char>(unit & 0xFF);
        bytes += big_endian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

}  // namespace

TEST(TextPages, ReadInTheCharsetOfTheirMarkOnEveryRoad) {
    const std::string page_text = "Gr\u00FC\u00DFe\n        zwei\n";
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"UTF-16LE", utf16_file(false)},
        {"UTF-16BE", utf16_file(true)},
        {"UTF-8 behind its mark", "\xEF\xBB\xBF" "Gr\xC3\xBC\xC3\x9F" "e\r\n\tzwei\n"},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        TempDir t;
        t.write("t.txt", file.bytes);
        t.write("d/t.txt", file.bytes);
        t.write("index.html", "<p><a href=\"t.txt\">link</a></p>\n");
        t.write("l.ixl", list_of({{{"t.txt"}, "L", ""}}));
        const std::string txt = (t / "t.txt").native();
        const std::string index = (t / "index.html").native();
        const std::string list = (t / "l.ixl").native();
        const struct {
            const char* name;
            std::vector<std::string> args;
            std::string text;
        } roads[] = {
            {"alone, css engine", {txt}, page_text},
            {"alone, legacy engine", {txt, "--engine", "legacy"}, page_text},
            {"a source of a list, css engine", {list}, page_text},
            {"a source of a list, legacy engine", {list, "--engine", "legacy"}, page_text},
            {"linked, css engine", {index, "--follow"}, "link\n" + page_text},
            {"linked, legacy engine", {index, "--follow", "--engine", "legacy"}, "link\n" + page_text},
        };
        for (const auto& road : roads) {
            SCOPED_TRACE(road.name);
            EXPECT_EQ(text_of_conversion(t / "out.pdb", road.args), road.text + "\n");
        }
        // dir: the index page of the folder comes first.
        const std::string folder = text_of_conversion(t / "out.pdb", {"dir", (t / "d").native()});
        EXPECT_TRUE(folder.ends_with("\n" + page_text + "\n")) << folder;
    }
}

// The legacy engine writes the lines of a text page as the css engine's text converter writes
// them: line ends (CR LF, CR alone, LF) as line feeds, blank lines kept, tabs to stops of 8,
// NULs dropped (whatever the charset the text is read in), no line end added after the text.
TEST(TextPages, TheLegacyEngineWritesTheLinesOfTheCssEngine) {
    const struct {
        const char* name;
        std::string bytes;
        std::string text;
    } files[] = {
        {"UTF-8", "one caf\xC3\xA9\n\ttab\r\nab\tc\r\rthree\n\nfour\0five\n  end"s,
         "one caf\u00E9\n        tab\nab      c\n\nthree\n\nfourfive\n  end"},
        {"8-bit", "one caf\xE9\n\ttab\r\nab\tc\r\rthree\n\nfour\0five\n  end"s,
         "one caf\u00E9\n        tab\nab      c\n\nthree\n\nfourfive\n  end"},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        TempDir t;
        t.write("t.txt", file.bytes);
        const std::string txt = (t / "t.txt").native();
        const std::string css = text_of_conversion(t / "css.pdb", {txt});
        EXPECT_EQ(css, file.text + "\n");
        EXPECT_EQ(text_of_conversion(t / "utf8.pdb", {txt, "--charset", "utf8"}), css);
        EXPECT_EQ(text_of_conversion(t / "legacy.pdb", {txt, "--engine", "legacy"}), css);
    }
}

// Every walk takes a linked text page as a page, searched for no link: --follow under either
// engine, and crawl, whose list then converts to a document holding it (no link of it left
// unresolved). An Exclude pattern leaves it out.
TEST(TextPages, EveryWalkTakesALinkedTextPage) {
    TempDir t;
    const std::string d = t.path().native();
    t.write("index.html", "<p><a href=\"notes.txt\">n</a> <a href=\"b.html\">b</a></p>\n");
    t.write("notes.txt", "notes <a href=\"hidden.html\">h</a>\n");
    t.write("hidden.html", "<p>hidden</p>\n");
    t.write("b.html", "<p>B</p>\n");
    const std::string all = "n b\nnotes <a href=\"hidden.html\">h</a>\nB\n\n";

    EXPECT_EQ(text_of_conversion(t / "css.pdb", {d + "/index.html", "--follow"}), all);
    auto r = run_cli({d + "/index.html", "--follow", "--engine", "legacy", "-o", d + "/legacy.pdb"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("Followed links: 3 pages, 0 links to other documents, 0 links excluded, "
                                  "0 missing files\nTitle: index\nWrote "))
        << r.out;
    EXPECT_EQ(text_read_back(t / "legacy.pdb"), all);
    EXPECT_EQ(text_of_conversion(t / "x.pdb", {d + "/index.html", "--follow", "--engine", "legacy", "--exclude", "*.txt"}),
              "n b\nB\n\n");

    r = run_cli({"crawl", d + "/index.html", "-o", d + "/c.ixl", "-q"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string list = quorbel::test::read_file(t / "c.ixl");
    EXPECT_NE(list.find("<Path>" + d + "/index.html</Path>\n        <Path>" + d + "/notes.txt</Path>\n        <Path>" +
                        d + "/b.html</Path>\n"),
              std::string::npos)
        << list;
    EXPECT_EQ(text_of_conversion(t / "crawled.pdb", {d + "/c.ixl"}), all);
    EXPECT_EQ(text_of_conversion(t / "crawled.pdb", {d + "/c.ixl", "--engine", "legacy"}), all);

    r = run_cli({"crawl", d + "/index.html", "-o", d + "/x.ixl", "-q", "--exclude", "*.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(quorbel::test::read_file(t / "x.ixl").find("notes.txt"), std::string::npos);
}
