// Every walk of a site (--follow with either engine, crawl, check --follow, init) takes a file
// once, whatever path reaches it: links through a symbolic link to the site's own folder end at
// once instead of doubling at every level. And no symbolic link leads a walk out of the site: a
// linked page that a link leads out of the start page's folder is left out with the warning of
// a page that cannot be opened, naming where it leads, and none of its text reaches a document.
// A linked sheet or image that a symbolic link leads out of the site is left out as one that
// is not there, with its warning naming the link and where it leads.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/env_guard.hpp"
#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using quorbel::test::read_file;
using quorbel::test::run_binary;
using quorbel::test::run_cli;
using quorbel::test::TempDir;

namespace {

// The number of times `part` stands in `text`.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// The text of a written document, as info shows it.
std::string info_text(const fs::path& pdb) { return run_cli({"info", pdb.native()}).out; }

const std::string DOCTYPE = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">"
                            "<html><head><title>t</title></head><body>";

}  // namespace

TEST(Walks, OneFileOnePageWhateverThePath) {
    // l1 and l2 lead back to the folder: at the default depth the walks never ended.
    TempDir t;
    t.write("loop2/index.html", DOCTYPE + "<p><a href=\"l1/index.html\">one</a> <a href=\"l2/index.html\">two</a>"
                                          " <a href=\".//index.html\">me</a></p></body></html>\n");
    fs::create_symlink(".", t / "loop2/l1");
    fs::create_symlink(".", t / "loop2/l2");
    const std::string index = (t / "loop2/index.html").native();

    for (const std::string engine : {"css", "legacy"}) {
        SCOPED_TRACE(engine);
        const fs::path pdb = t / (engine + ".pdb");
        const auto r = run_cli({index, "--follow", "--engine", engine, "-o", pdb.native()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(" records (1 pages, "), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find("L0004"), std::string::npos) << r.err;
    }

    const fs::path list = t / "pages.ixl";
    const auto crawled = run_cli({"crawl", index, "-o", list.native()});
    EXPECT_EQ(crawled.status, 0) << crawled.err;
    EXPECT_EQ(occurrences(read_file(list), "index.html</Path>"), 1u);

    const auto checked = run_cli({"check", index, "--follow"});
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_EQ(checked.err.find("L000"), std::string::npos) << checked.err;

    const auto init = run_binary({"init", "loop2/index.html"}, t.path(), {"SOURCE_DATE_EPOCH=1767225600"});
    EXPECT_EQ(init.status, 0) << init.err;
}

TEST(Walks, ALinkToThePageItselfThroughAnEmptyComponent) {
    // ".//index.html" names the page itself: the css engine took it once per level.
    TempDir t;
    t.write("index.html", DOCTYPE + "<p><a href=\".//index.html\">me</a> <a href=\"./index.html#x\">x</a></p>\n");
    const auto r = run_cli({(t / "index.html").native(), "--follow", "--engine", "css", "-o", (t / "d.pdb").native()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" records (1 pages, "), std::string::npos) << r.out;
}

TEST(Walks, NoLinkLeadsOutOfTheSite) {
    // notes.html is a link to a file of the user's, docs a link to a folder of the user's;
    // ../shared/s.html names a file beside the site by itself and is taken as before.
    TempDir t;
    t.write("home/any-file", "SECRET-TEXT\n");
    t.write("home/o.html", "<p>OTHER-TEXT</p>\n");
    t.write("shared/s.html", "<p>SHARED-TEXT</p>\n");
    t.write("site/index.html", DOCTYPE + "<p><a href=\"notes.html\">notes</a> <a href=\"docs/o.html\">o</a>"
                                         " <a href=\"b.html\">b</a> <a href=\"../shared/s.html\">s</a></p></body></html>\n");
    t.write("site/b.html", DOCTYPE + "<p>B-TEXT</p></body></html>\n");
    fs::create_symlink(t / "home/any-file", t / "site/notes.html");
    fs::create_symlink(t / "home", t / "site/docs");
    const std::string index = (t / "site/index.html").native();
    const std::string notes = (t / "site/notes.html").native();
    const std::string other = (t / "site/docs/o.html").native();
    const std::string secret = fs::canonical(t / "home/any-file").native();
    const std::string other_real = fs::canonical(t / "home/o.html").native();
    auto warning = [](const std::string& page, const std::string& target) {
        return "warning[P0007]: the page cannot be opened: it is not in the document\n"
               "  file: " + page + "\n  link: " + page + "\n  target: " + target +
               "\n  cause: a symbolic link leads it out of the folder of the start page: a walk follows no link out "
               "of the site\n  fix: copy the file into the site's folder, or name it as a page to convert\n";
    };

    for (const std::string engine : {"css", "legacy"}) {
        SCOPED_TRACE(engine);
        const fs::path pdb = t / (engine + ".pdb");
        const auto r = run_cli({index, "--follow", "--engine", engine, "-o", pdb.native()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(warning(notes, secret)), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(warning(other, other_real)), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("L0001"), std::string::npos) << r.err;
        const std::string text = info_text(pdb);
        EXPECT_NE(text.find("B-TEXT"), std::string::npos) << text;
        EXPECT_NE(text.find("SHARED-TEXT"), std::string::npos) << text;
        EXPECT_EQ(text.find("SECRET-TEXT"), std::string::npos) << text;
        EXPECT_EQ(text.find("OTHER-TEXT"), std::string::npos) << text;
    }

    const fs::path list = t / "pages.ixl";
    const auto crawled = run_cli({"crawl", index, "-o", list.native()});
    EXPECT_EQ(crawled.status, 0) << crawled.err;
    EXPECT_EQ(crawled.out, "Followed links: 3 pages, 0 links to other documents, 0 links excluded, 2 missing files\n"
                           "Wrote " + list.native() + " (3 pages)\n");
    EXPECT_EQ(read_file(list).find("notes.html"), std::string::npos);

    const auto checked = run_cli({"check", index, "--follow", "--diagnostics", "json"});
    EXPECT_EQ(checked.status, 1) << checked.out;
    EXPECT_NE(checked.out.find(
                  "{\"type\":\"diagnostic\",\"code\":\"P0007\",\"severity\":\"warning\",\"message\":\"the page cannot "
                  "be opened: it is not in the document\",\"file\":\"" + notes + "\",\"line\":null,\"column\":null,"
                  "\"excerpt\":null,\"cause\":\"a symbolic link leads it out of the folder of the start page: a walk "
                  "follows no link out of the site\",\"fix\":\"copy the file into the site's folder, or name it as a page to "
                  "convert\",\"referenced_by\":null,\"document\":\"index\",\"fields\":{\"link\":\"" + notes +
                  "\",\"target\":\"" + secret + "\"}}\n"),
              std::string::npos)
        << checked.out;

    // Named on the command line, the same file is a page of the document.
    const auto named = run_cli({index, notes, "--engine", "css", "-o", (t / "named.pdb").native()});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_NE(info_text(t / "named.pdb").find("SECRET-TEXT"), std::string::npos);
}

// A link above the site's folder is no link out of it: a site reached through one converts as
// it does by its real path, its page beside the site (by "..") included; a link inside the
// site that leads out is still left out.
TEST(Walks, ALinkAboveTheSiteLeadsNothingOut) {
    TempDir t;
    t.write("real/home/any-file", "SECRET-TEXT\n");
    t.write("real/shared/s.html", "<p>SHARED-TEXT</p>\n");
    t.write("real/site/index.html", DOCTYPE + "<p><a href=\"notes.html\">notes</a> <a href=\"b.html\">b</a>"
                                              " <a href=\"../shared/s.html\">s</a></p></body></html>\n");
    t.write("real/site/b.html", DOCTYPE + "<p>B-TEXT</p></body></html>\n");
    fs::create_symlink(t / "real/home/any-file", t / "real/site/notes.html");
    fs::create_symlink(t / "real", t / "via");
    const std::string index = (t / "via/site/index.html").native();

    for (const std::string engine : {"css", "legacy"}) {
        SCOPED_TRACE(engine);
        const fs::path pdb = t / (engine + ".pdb");
        const auto r = run_cli({index, "--follow", "--engine", engine, "-o", pdb.native()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(occurrences(r.err, "warning[P0007]"), 1u) << r.err;
        EXPECT_NE(r.err.find("  file: " + (t / "via/site/notes.html").native() + "\n"), std::string::npos) << r.err;
        const std::string text = info_text(pdb);
        EXPECT_NE(text.find("B-TEXT"), std::string::npos) << text;
        EXPECT_NE(text.find("SHARED-TEXT"), std::string::npos) << text;
        EXPECT_EQ(text.find("SECRET-TEXT"), std::string::npos) << text;
    }
    const fs::path list = t / "pages.ixl";
    const auto crawled = run_cli({"crawl", index, "-o", list.native()});
    EXPECT_EQ(crawled.status, 0) << crawled.err;
    EXPECT_NE(read_file(list).find("s.html</Path>"), std::string::npos);
    EXPECT_EQ(read_file(list).find("notes.html"), std::string::npos);
}

// A sheet and an image that symbolic links inside the site lead out of it are left out as if
// they were not there: the document is the one written without them, no check reads either
// file, and the css engine's warnings say where each link leads. A link that stays inside the
// site, and files beside the site named by "../", are read as before.
TEST(Walks, NoSheetOrImageIsReadThroughALinkOutOfTheSite) {
    const quorbel::test::EnvGuard date("SOURCE_DATE_EPOCH", "1767225600");
    TempDir t;
    const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff,\x00\x00\x00\x00\x01\x00\x01"
                          "\x00\x00\x02\x02\x44\x01\x00;",
                          35);
    // A sheet with a fault of its own, which the checks of a sheet they read report (C0101).
    const std::string sheet = "p { font-weight: bold; text-align: center } em { colr: red }\n";
    t.write("home/x.css", sheet);
    t.write("home/i.gif", gif);
    t.write("site/files/x.css", sheet);
    t.write("site/files/i.gif", gif);
    // A page of the sheet and the image at these addresses.
    auto page_of = [](const std::string& sheet_href, const std::string& image_src) {
        std::string text = DOCTYPE;
        text.insert(text.find("</head>"), "<link rel=\"stylesheet\" href=\"" + sheet_href + "\">");
        return text + "<p>Hi <em>there</em> <img src=\"" + image_src + "\" alt=\"i\"></p></body></html>\n";
    };
    t.write("site/index.html", page_of("s.css", "i.gif"));
    t.write("site/up.html", page_of("../home/x.css", "../home/i.gif"));
    const std::string sheet_real = fs::canonical(t / "home/x.css").native();
    const std::string image_real = fs::canonical(t / "home/i.gif").native();
    // s.css and i.gif of the site: links to `folder`'s files, copies of them, or absent.
    auto place = [&t](const std::string& folder, bool as_link) {
        for (const std::string name : {"x.css", "i.gif"}) {
            const fs::path at = t / "site" / (name == "x.css" ? "s.css" : "i.gif");
            fs::remove(at);
            if (folder.empty()) continue;
            if (as_link) {
                fs::create_symlink(t / folder / name, at);
            } else {
                fs::copy_file(t / folder / name, at);
            }
        }
    };
    int runs = 0;
    // The document of a page and the run's standard error.
    auto convert = [&](const std::string& page, const std::string& engine) {
        const fs::path pdb = t / ("d" + std::to_string(runs++) + ".pdb");
        const auto r = run_cli({(t / "site" / page).native(), "--engine", engine, "-o", pdb.native()});
        EXPECT_EQ(r.status, 0) << r.err;
        return std::pair{read_file(pdb), r.err};
    };

    for (const std::string engine : {"css", "legacy"}) {
        SCOPED_TRACE(engine);
        place("", false);
        const auto without = convert("index.html", engine);
        place("home", true);
        const auto [document, err] = convert("index.html", engine);
        EXPECT_TRUE(document == without.first);  // documents compared whole, not printed
        EXPECT_EQ(err.find("[C0101]"), std::string::npos) << err;  // no check read the sheet
        if (engine == "legacy") {
            EXPECT_EQ(err.find("x.css"), std::string::npos) << err;
        }

        // Links inside the site are files of the site: the document is the one of copies.
        place("site/files", true);
        const auto inside = convert("index.html", engine);
        place("site/files", false);
        const auto copied = convert("index.html", engine);
        EXPECT_TRUE(inside.first == copied.first);
        EXPECT_NE(inside.second.find("[C0101]"), std::string::npos) << inside.second;
        EXPECT_EQ(inside.second.find("out of the site"), std::string::npos) << inside.second;
        if (engine == "css") {
            EXPECT_TRUE(inside.first != without.first);
        }

        // Files named beside the site by "../" are taken as written.
        const auto up = convert("up.html", engine);
        EXPECT_NE(up.second.find("[C0101]"), std::string::npos) << up.second;
        EXPECT_EQ(up.second.find("out of the site"), std::string::npos) << up.second;
    }

    // The css engine's checks, of a conversion and of `check`, name the link and where it leads.
    place("home", true);
    const std::string sheet_warning =
        "warning[L0201]: the linked style sheet 's.css' cannot be read: it is out of the site\n  link: s.css\n"
        "  target: " + sheet_real + "\n";
    const std::string sheet_cause = "  cause: a symbolic link on the path " + (t / "site/s.css").native() +
                                    " leads it out of the folder of the start page: no sheet is read out of the "
                                    "site, and the page is converted without it\n  fix: copy the sheet into the site's "
                                    "folder\n";
    const std::string image_warning =
        "warning[L0101]: the image 'i.gif' cannot be read: it is out of the site\n  element: img\n  attribute: src\n"
        "  link: i.gif\n  target: " + image_real + "\n";
    const auto converted = convert("index.html", "css");
    const auto checked = run_cli({"check", (t / "site/index.html").native(), "--follow"});
    EXPECT_EQ(checked.status, 1);
    for (const std::string& err : {converted.second, checked.err}) {
        EXPECT_EQ(occurrences(err, "warning["), 2u) << err;
        EXPECT_NE(err.find(sheet_warning), std::string::npos) << err;
        EXPECT_NE(err.find(sheet_cause), std::string::npos) << err;
        EXPECT_NE(err.find(image_warning), std::string::npos) << err;
    }

    // The checks tell a link out before they look at the file it reaches: a pipe out of the site
    // is out of the site, not a sheet that is not there.
    fs::remove(t / "site/s.css");
    ASSERT_EQ(::mkfifo((t / "home/pipe.css").c_str(), 0600), 0);
    fs::create_symlink(t / "home/pipe.css", t / "site/s.css");
    const auto piped = run_cli({"check", (t / "site/index.html").native()});
    EXPECT_NE(piped.err.find("'s.css' cannot be read: it is out of the site"), std::string::npos) << piped.err;
}

// Two files whose names differ only in letter case are two pages: a name is looked up as written
// first, and without regard to case only when no file has it. Each text reaches the document
// once, whatever the engine, the walk or the command; a link in another case still finds its file.
TEST(Walks, NamesThatDifferOnlyInCaseAreTwoFiles) {
    TempDir t;
    t.write("txt/README.txt", "first text\n");
    t.write("txt/readme.txt", "second text\n");
    t.write("site/index.html", DOCTYPE + "<p><a href=\"Page.html\">upper</a> <a href=\"page.html\">lower</a> "
                                         "<a href=\"OTHER.HTML\">other</a></p></body></html>\n");
    t.write("site/Page.html", DOCTYPE + "<p>UPPER PAGE TEXT</p></body></html>\n");
    t.write("site/page.html", DOCTYPE + "<p>lower page text</p></body></html>\n");
    t.write("site/other.html", DOCTYPE + "<p>other page text</p></body></html>\n");
    const std::string index = (t / "site/index.html").native();
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> texts;
    } cases[] = {
        {"two text files, css engine",
         {(t / "txt/README.txt").native(), (t / "txt/readme.txt").native(), "--engine", "css"},
         {"first text", "second text"}},
        {"a folder of both", {"dir", (t / "txt").native()}, {"first text", "second text"}},
        {"linked pages, css engine", {index, "--follow", "--engine", "css"},
         {"UPPER PAGE TEXT", "lower page text", "other page text"}},
        {"linked pages, legacy engine", {index, "--follow", "--engine", "legacy"},
         {"UPPER PAGE TEXT", "lower page text", "other page text"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path pdb = t / "out.pdb";
        std::vector<std::string> args = c.args;
        for (const std::string a : {"-o", pdb.c_str(), "--force", "-q"}) args.push_back(a);
        const auto r = run_cli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string text = info_text(pdb);
        for (const std::string& expected : c.texts) EXPECT_EQ(occurrences(text, expected), 1u) << expected << "\n" << text;
    }
    // crawl lists both pages, and the page linked in another case by its own name.
    const fs::path list = t / "pages.ixl";
    ASSERT_EQ(run_cli({"crawl", index, "-o", list.native(), "-q"}).status, 0);
    const std::string listed = read_file(list);
    for (const std::string name : {"/Page.html<", "/page.html<", "/OTHER.HTML<"}) EXPECT_EQ(occurrences(listed, name), 1u) << listed;
}
