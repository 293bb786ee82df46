// Files that are no text, read as pages on every road: given on the command line, as a source
// of a list, reached by a link, crawled and checked, by both engines. Each is refused with an
// error that names the file, what it is and a fix (E0007 in check), nothing is written and an
// output already there is kept. Files of other kinds that a link names are no pages, and text
// with a few NULs, or in UTF-16, still converts.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/list_text.hpp"
#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace std::string_literals;
using quorbel::test::list_of;
using quorbel::test::read_file;
using quorbel::test::run_cli;
using quorbel::test::TempDir;

namespace {

// A page of HTML 4.01 that the checks find nothing in, linking `href`.
std::string linking_page(const std::string& href) {
    return "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\n"
           "<html><head><title>Index</title></head><body><p><a href=\"" +
           href + "\">it</a></p></body></html>\n";
}

std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// The text of a document as info shows it: what follows its "---" line.
std::string info_text(const fs::path& pdb) {
    const std::string out = run_cli({"info", pdb.native()}).out;
    const std::size_t rule = out.find("---\n");
    return rule == std::string::npos ? "(no text) " + out : out.substr(rule + 4);
}

}  // namespace

TEST(BinaryPages, RefusedOnEveryRoadThatReadsThemAsPages) {
    const struct {
        const char* name;
        const char* file;
        std::string bytes;
        const char* what;
        const char* fix;
        bool linked_is_page;  // a link to it is followed as to a page
    } files[] = {
        {"a gzip file named .html", "b.html",
         "\x1F\x8B\x08\x08\x9E\xDB\x24\x6B\x00\x03page.html\0\xB3\xC9\x28\xC9\xCD\xB1"s, "a gzip file",
         "gunzip it first, and convert the file it holds", true},
        {"a PDF document named .htm", "m.htm", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<<>>\nendobj\n",
         "a PDF document", "save it as HTML or text first, or leave it out", true},
        {"a program named .html", "p.html", "\x7F" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0\x3E\0"s,
         "a program (an ELF executable)", "leave it out: a program is no page", true},
        {"binary data named .txt", "d.txt", repeat("\0\x01\x02" "ab"s, 10),
         "binary data (10 NUL bytes and 20 control bytes in its first 50 bytes)",
         "leave it out, or save it as HTML or text first", true},
        // A name of no kind: read as a page when given, never followed.
        {"a gzip file of no kind", "page.html.gz", "\x1F\x8B\x08\0\0\0\0\0\0\x03\xB3\xC9\x28"s, "a gzip file",
         "gunzip it first, and convert the file it holds", false},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        TempDir t;
        t.write(std::string("site/") + f.file, f.bytes);
        t.write("site/index.html", linking_page(f.file));
        const std::string file = (t / "site" / f.file).native();
        const std::string index = (t / "site" / "index.html").native();
        t.write("l.ixl", list_of({{{file}, "L", ""}}));
        const std::string list = (t / "l.ixl").native();
        const std::string out = (t / "out.pdb").native();
        const std::string crawled = (t / "out.ixl").native();

        const std::string message = "error: the page is not text but "s + f.what + "\n  file: " + file + "\n";
        const std::string error = message + "  fix: " + f.fix + "\n";
        const std::string linked_error = message + "  referenced by: " + index + "\n  fix: " + f.fix +
                                         " (--exclude leaves out a linked page)\n";
        const struct {
            const char* name;
            std::vector<std::string> args;
            bool linked;
        } roads[] = {
            {"alone, css engine", {file, "-o", out}, false},
            {"alone, legacy engine", {file, "--engine", "legacy", "-o", out}, false},
            {"alone, Palm Doc", {file, "--format", "doc", "-o", out}, false},
            {"a list, css engine", {list, "-o", out}, false},
            {"a list, legacy engine", {list, "--engine", "legacy", "-o", out}, false},
            {"linked, css engine", {index, "--follow", "-o", out}, true},
            {"linked, legacy engine", {index, "--follow", "--engine", "legacy", "-o", out}, true},
            {"crawled", {"crawl", index, "-o", crawled}, true},
        };
        for (const auto& road : roads) {
            if (road.linked && !f.linked_is_page) continue;
            SCOPED_TRACE(road.name);
            t.write("out.pdb", "old");
            t.write("out.ixl", "old");
            std::vector<std::string> args = road.args;
            args.insert(args.end(), {"--force", "-q"});
            const auto r = run_cli(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, road.linked ? linked_error : error);
            EXPECT_EQ(read_file(t / "out.pdb"), "old");
            EXPECT_EQ(read_file(t / "out.ixl"), "old");
        }

        auto r = run_cli({"check", file, "-q"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, error);
        if (f.linked_is_page) {
            r = run_cli({"check", index, "--follow", "-q"});
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, linked_error);
        }
        r = run_cli({"check", file, "--diagnostics", "json"});
        EXPECT_EQ(r.status, 2);
        const std::string document = fs::path(f.file).stem().native();
        EXPECT_EQ(r.out, "{\"type\":\"diagnostic\",\"code\":\"E0007\",\"severity\":\"error\",\"message\":\"the page is "
                         "not text but "s + f.what + "\",\"file\":\"" + file +
                             "\",\"line\":null,\"column\":null,\"excerpt\":null,\"cause\":null,\"fix\":\"" + f.fix +
                             "\",\"referenced_by\":null,\"document\":\"" + document +
                             "\",\"fields\":{}}\n{\"type\":\"summary\",\"document\":\"" + document +
                             "\",\"errors\":1,\"warnings\":0,\"notes\":0,\"codes\":{\"E0007\":1}}\n");
    }
}

// A link to a file whose name gives it another kind than a page's (a compressed page, a PDF
// document) names no page: the walks leave it out and the document is written.
TEST(BinaryPages, LinkedFilesOfOtherKindsAreNoPages) {
    TempDir t;
    t.write("site/page.html.gz", "\x1F\x8B\x08\0\0\0\0\0\0\x03\xB3\xC9\x28"s);
    t.write("site/manual.pdf", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    t.write("site/index.html", "<p><a href=\"page.html.gz\">gz</a> <a href=\"manual.pdf\">pdf</a></p>\n");
    const std::string index = (t / "site" / "index.html").native();
    const std::string out = (t / "out.pdb").native();
    for (const auto& engine : {"css", "legacy"}) {
        SCOPED_TRACE(engine);
        const auto r = run_cli({index, "--follow", "--engine", engine, "-o", out, "--force", "-q"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The css engine lists them among the unresolved links.
        EXPECT_TRUE(info_text(t / "out.pdb").starts_with("gz pdf\n")) << info_text(t / "out.pdb");
    }
    const auto r = run_cli({"crawl", index, "-o", (t / "out.ixl").native(), "-q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(t / "out.ixl").find(".gz"), std::string::npos);
}

// Text with stray NULs, a block of them, or UTF-16 with or without its mark converts as every
// other page, on both engines, alone and linked (the css engine drops a NUL of an HTML page, the
// legacy engine shows it as U+FFFD); check reports its NULs as it always has.
TEST(BinaryPages, TextWithNulsStillConverts) {
    const struct {
        const char* name;
        const char* file;
        std::string bytes;
        std::string css_text;
        std::string legacy_text;
    } files[] = {
        {"eight stray NULs in a page", "n.html", "<p>" + repeat("a\0b"s, 8) + "</p>\n", repeat("ab", 8) + "\n",
         repeat("ab", 8) + "\n"},
        {"a block of NULs in a page", "k.html", "<p>a"s + std::string(300, '\0') + "b</p>\n", "ab\n", "ab\n"},
        {"UTF-16LE text without its mark", "u.txt", "h\0e\0l\0l\0o\0 \0w\0o\0r\0l\0d\0\n\0"s, "hello world\n",
         "hello world\n"},
        {"UTF-16BE text behind its mark", "v.txt", "\xFE\xFF\0h\0e\0l\0l\0o\0 \0w\0o\0r\0l\0d\0\n"s,
         "hello world\n", "hello world\n"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        TempDir t;
        t.write(f.file, f.bytes);
        t.write("index.html", "<p><a href=\""s + f.file + "\">it</a></p>\n");
        const std::string file = (t / f.file).native();
        const std::string index = (t / "index.html").native();
        const std::string out = (t / "out.pdb").native();
        const struct {
            const char* name;
            std::vector<std::string> args;
            std::string text;
        } roads[] = {
            {"alone, css engine", {file}, f.css_text},
            {"alone, legacy engine", {file, "--engine", "legacy"}, f.legacy_text},
            {"linked, css engine", {index, "--follow"}, "it\n" + f.css_text},
            {"linked, legacy engine", {index, "--follow", "--engine", "legacy"}, "it\n" + f.legacy_text},
        };
        for (const auto& road : roads) {
            SCOPED_TRACE(road.name);
            std::vector<std::string> args = road.args;
            args.insert(args.end(), {"-o", out, "--force", "-q"});
            const auto r = run_cli(args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(info_text(t / "out.pdb"), road.text + "\n");
        }
        const auto r = run_cli({"check", file, "-q"});
        EXPECT_LT(r.status, 2) << r.err;
        EXPECT_EQ(r.err.find("E0007"), std::string::npos) << r.err;
    }
}
