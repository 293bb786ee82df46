// Each page of a document starts on a line of its own. A hand-written page often ends with text
// after its last block ("<hr>Copyright 2003 <a href=...>next</a></body>"); when another page
// follows it, that text's line is ended as a block would end it, on both engines and on every
// road, and the next page's first words no longer run into it. A page whose text ends in a
// block keeps its document as it was. The text of each document is read back as info shows it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/env_guard.hpp"
#include "support/list_text.hpp"
#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"

using quorbel::test::list_of;
using quorbel::test::run_cli;
using quorbel::test::TempDir;
using quorbel::test::text_of_conversion;

namespace {

// The last text of the page stands outside a block.
const std::string LOOSE_END =
    "<html><body><h1>Heading one</h1><p>Text.</p><hr>Copyright 2003 <a href=\"b.html\">next</a></body></html>\n";
const std::string NEXT_PAGE = "<html><body><h1>Heading two</h1><p>More.</p></body></html>\n";

}  // namespace

TEST(PageEnds, TextAfterThePagesLastBlockEndsItsLineOnEveryRoad) {
    TempDir t;
    t.write("a.html", LOOSE_END);
    t.write("b.html", NEXT_PAGE);
    t.write("l.ixl", list_of({{{"a.html", "b.html"}, "L", ""}}));
    t.write("d/a.html", LOOSE_END);
    t.write("d/b.html", NEXT_PAGE);
    const std::string a = (t / "a.html").native();
    const std::string b = (t / "b.html").native();
    const std::string list = (t / "l.ixl").native();
    // The css engine writes an empty line after a rule; the legacy engine draws none.
    const std::string css = "Heading one\nText.\n\nCopyright 2003 next\nHeading two\nMore.\n\n";
    const std::string legacy = "Heading one\nText.\nCopyright 2003 next\nHeading two\nMore.\n\n";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string text;
    } roads[] = {
        {"css engine", {a, b}, css},
        {"legacy engine", {a, b, "--engine", "legacy"}, legacy},
        // A Palm Doc text ends every block's line already, whatever ended the block.
        {"Palm Doc text", {a, b, "--format", "doc"},
         "HEADING ONE\n\nText.\n\n----------\n\nCopyright 2003 next\n\nHEADING TWO\n\nMore.\n\n\n"},
        {"--follow, css engine", {a, "--follow"}, css},
        {"--follow, legacy engine", {a, "--follow", "--engine", "legacy"}, legacy},
        {"a list, css engine", {list}, css},
        {"a list, legacy engine", {list, "--engine", "legacy"}, legacy},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        EXPECT_EQ(text_of_conversion(t / "out.pdb", road.args), road.text);
    }
    // dir: the index page of the folder (which ends in a block) comes first.
    const std::string folder = text_of_conversion(t / "dir.pdb", {"dir", (t / "d").native()});
    EXPECT_TRUE(folder.ends_with("\n b.html\n" + css)) << folder;

    // Followed by a text page, and by the page of unresolved links, which only the css engine
    // writes.
    t.write("e.html", "<p>Text.</p>See <a href=\"missing.html\">this</a>\n");
    t.write("f.txt", "notes\n");
    const std::string e = (t / "e.html").native();
    const std::string f = (t / "f.txt").native();
    std::string text = text_of_conversion(t / "out.pdb", {e, f});
    EXPECT_TRUE(text.starts_with("Text.\nSee this\nnotes\nUnresolved links:\nfile:///")) << text;
    EXPECT_EQ(text_of_conversion(t / "out.pdb", {e, f, "--engine", "legacy"}), "Text.\nSee this\nnotes\n\n");
    text = text_of_conversion(t / "out.pdb", {e, "--follow"});
    EXPECT_TRUE(text.starts_with("Text.\nSee this\nUnresolved links:\nfile:///")) << text;
    EXPECT_TRUE(text.ends_with("/missing.html\n\n")) << text;
}

// The line end is the one an empty block after that text would write: the document is, byte for
// byte, that of the same pages where "<div></div>" ends the first page's text, on both engines.
TEST(PageEnds, TheLineEndIsTheOneABlockAfterTheTextWrites) {
    const quorbel::test::EnvGuard epoch("SOURCE_DATE_EPOCH", "1767225600");  // both documents written then
    TempDir t;
    t.write("x/a.html", LOOSE_END);
    std::string closed = LOOSE_END;
    closed.insert(closed.find("</body>"), "<div></div>");
    t.write("y/a.html", closed);
    for (const char* folder : {"x", "y"}) t.write(std::string(folder) + "/b.html", NEXT_PAGE);
    for (const char* engine : {"css", "legacy"}) {
        SCOPED_TRACE(engine);
        for (const char* folder : {"x", "y"}) {
            const auto r = run_cli({(t / folder / "a.html").native(), (t / folder / "b.html").native(), "--engine",
                                    engine, "-o", (t / (std::string(folder) + ".pdb")).native(), "-q", "--force"});
            ASSERT_EQ(r.status, 0) << r.err;
        }
        EXPECT_EQ(quorbel::test::read_file(t / "x.pdb"), quorbel::test::read_file(t / "y.pdb"));
    }
}

// Pages whose text ends in a block get no line end of their own: their documents are as they
// were, with no empty line between the pages that the engine does not write inside a page.
TEST(PageEnds, PagesEndingInABlockKeepTheirLines) {
    TempDir t;
    t.write("a.html",
            "<html><body><h1>Heading one</h1><p>Text.</p><hr><p>Copyright 2003 <a href=\"b.html\">next</a></p>"
            "</body></html>\n");
    t.write("b.html", NEXT_PAGE);
    t.write("c.html", "<ul><li>one<li>two</ul>\n<table><tr><td>cell</td></tr></table>  \n");
    const std::string a = (t / "a.html").native();
    const std::string b = (t / "b.html").native();
    const std::string c = (t / "c.html").native();
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string text;
    } cases[] = {
        {"a paragraph, css engine", {a, b}, "Heading one\nText.\n\nCopyright 2003 next\nHeading two\nMore.\n\n"},
        {"a paragraph, legacy engine", {a, b, "--engine", "legacy"},
         "Heading one\nText.\nCopyright 2003 next\nHeading two\nMore.\n\n"},
        {"a paragraph, Palm Doc text", {a, b, "--format", "doc"},
         "HEADING ONE\n\nText.\n\n----------\n\nCopyright 2003 next\n\nHEADING TWO\n\nMore.\n\n\n"},
        // Blanks after the last block are no text.
        {"a list and a table, css engine", {c, b}, "\n one\n\n two\n\ncell\n\nHeading two\nMore.\n\n"},
        {"a list and a table, legacy engine", {c, b, "--engine", "legacy"},
         "\n\n\none\n\n\n\ntwo\n\ncell\n\nHeading two\nMore.\n\n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(text_of_conversion(t / "out.pdb", k.args), k.text);
    }
}
