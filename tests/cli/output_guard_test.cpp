// What every command writes lands where it says and replaces nothing it must not: never one of
// the run's own inputs (a page, a style sheet, an image, a list, a start page), by whatever path
// or link, --force or not; never anything but a regular file (a folder, a FIFO, a device); a
// list's destination only a Palm database an earlier run wrote; dir nothing inside its folder,
// through links too; init's list never where init writes a page; and every fix these refusals
// suggest works when it is followed.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/list_text.hpp"
#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using quorbel::test::read_file;
using quorbel::test::run_cli;
using quorbel::test::TempDir;

namespace {

std::string guard_refusal(const std::string& message, const fs::path& output,
                          const std::optional<std::string>& referenced_by, const std::string& fix) {
    return "error: " + message + "\n  file: " + output.native() +
           (referenced_by ? "\n  referenced by: " + *referenced_by : std::string()) + "\n  fix: " + fix + "\n";
}

std::string guard_same_file(const std::string& role, const fs::path& input) {
    return "cannot write the output: it is the same file as the " + role + " " + input.native();
}

const std::string GUARD_OTHER_PATH = "give another output path with -o";
const std::string GUARD_DESTINATION_FIX =
    "add -o <folder> to write the documents there, or change the document's <Destination> in the list";

// A list of one document whose <Destination> names a file (its <Title> on line 5).
std::string guard_list_to(const std::string& source, const std::string& destination) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vErazODocumentList>\n  <vErazODocument>\n"
           "    <Source><Sources><Path>" + source + "</Path></Sources></Source>\n"
           "    <Destination><Title>D</Title><Files><Path>" + destination + "</Path></Files></Destination>\n"
           "  </vErazODocument>\n</vErazODocumentList>\n";
}

// A site of a start page with a link, a linked sheet and an image.
struct GuardSite {
    TempDir t;
    fs::path site = t / "site";
    fs::path index = site / "index.htm";
    fs::path b = site / "b.htm";
    fs::path sheet = site / "s.css";
    fs::path image = site / "i.gif";
    GuardSite() {
        t.write("site/index.htm",
                "<html><head><title>i</title><link rel=\"stylesheet\" type=\"text/css\" href=\"s.css\"></head>"
                "<body><p><a href=\"b.htm\">b</a> <img src=\"i.gif\" alt=\"i\"></p></body></html>\n");
        t.write("site/b.htm", "<html><body><p>b</p></body></html>\n");
        t.write("site/s.css", "p { color: red }\n");
        t.write("site/i.gif", "GIF89a, not quite");
    }
};

}  // namespace

TEST(OutputGuard, NoInputIsReplacedThroughAnyPath) {
    GuardSite s;
    const fs::path& t = s.t.path();
    fs::create_symlink(s.b, t / "link.pdb");
    fs::create_hard_link(s.index, t / "hard.pdb");
    fs::create_symlink(s.site, t / "linked");
    s.t.write("one.ixl", quorbel::test::list_of({{{s.index.native()}, "One", ""}}));
    s.t.write("dest.ixl", guard_list_to(s.index.native(), s.index.native()));
    const std::vector<std::pair<fs::path, std::string>> inputs = {
        {s.index, read_file(s.index)}, {s.b, read_file(s.b)},           {s.sheet, read_file(s.sheet)},
        {s.image, read_file(s.image)}, {t / "one.ixl", read_file(t / "one.ixl")}, {t / "dest.ixl", read_file(t / "dest.ixl")}};
    const std::string cl = "command line";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"the page given", {s.index, "-o", s.index, "--force", "-q"},
         guard_refusal(guard_same_file("page", s.index), s.index, cl, GUARD_OTHER_PATH)},
        {"the page given, without --force", {s.index, "-o", s.index, "-q"},
         guard_refusal(guard_same_file("page", s.index), s.index, cl, GUARD_OTHER_PATH)},
        {"the page given, by a hard link", {s.index, "-o", t / "hard.pdb", "--force", "-q"},
         guard_refusal(guard_same_file("page", s.index), t / "hard.pdb", cl, GUARD_OTHER_PATH)},
        {"the page given, through a linked folder", {s.index, "-o", t / "linked/index.htm", "--force", "-q"},
         guard_refusal(guard_same_file("page", s.index), t / "linked/index.htm", cl, GUARD_OTHER_PATH)},
        {"a page followed", {s.index, "--follow", "-o", s.b, "--force", "-q"},
         guard_refusal(guard_same_file("page", s.b), s.b, cl, GUARD_OTHER_PATH)},
        {"a page followed, by a link to it", {s.index, "--follow", "-o", t / "link.pdb", "--force", "-q"},
         guard_refusal(guard_same_file("page", s.b), t / "link.pdb", cl, GUARD_OTHER_PATH)},
        {"the style sheet", {s.index, "-o", s.sheet, "--force", "-q"},
         guard_refusal(guard_same_file("style sheet", s.sheet), s.sheet, cl, GUARD_OTHER_PATH)},
        {"the image", {s.index, "-o", s.image, "--force", "-q"},
         guard_refusal(guard_same_file("image", s.image), s.image, cl, GUARD_OTHER_PATH)},
        {"a page the legacy engine followed", {s.index, "--follow", "--engine", "legacy", "-o", s.b, "--force", "-q"},
         guard_refusal(guard_same_file("page", s.b), s.b, cl, GUARD_OTHER_PATH)},
        {"a page crawl found", {"crawl", s.index, "-o", s.b, "--force", "-q"},
         guard_refusal(guard_same_file("page", s.b), s.b, cl, GUARD_OTHER_PATH)},
        {"the list as its document", {t / "one.ixl", "-o", t / "one.ixl", "--force", "-q"},
         guard_refusal(guard_same_file("list", t / "one.ixl"), t / "one.ixl", cl, GUARD_OTHER_PATH)},
        {"the list as its crawl", {"crawl", t / "one.ixl", "-o", t / "one.ixl", "--force", "-q"},
         guard_refusal(guard_same_file("list", t / "one.ixl"), t / "one.ixl", cl, GUARD_OTHER_PATH)},
        {"a list's destination", {t / "dest.ixl", "--force", "-q"},
         guard_refusal(guard_same_file("page", s.index), s.index, (t / "dest.ixl").native() + ":5", GUARD_DESTINATION_FIX)},
        {"a file of dir's folder, by a hard link", {"dir", s.site, "-o", t / "hard.pdb", "--force", "-q"},
         guard_refusal(guard_same_file("page", s.index), t / "hard.pdb", cl, GUARD_OTHER_PATH)},
        {"init's start page", {"init", s.index, "-o", s.index, "--force"},
         guard_refusal(guard_same_file("start page", s.index), s.index, std::nullopt, GUARD_OTHER_PATH)},
        {"a page init lists", {"init", s.index, "-o", t / "linked/b.htm", "--force"},
         guard_refusal(guard_same_file("page", s.b), t / "linked/b.htm", std::nullopt, GUARD_OTHER_PATH)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = run_cli(c.args);
        EXPECT_EQ(r.status, 1);
        // init's notes of the values it was not given come first.
        const std::size_t error = r.err.find("error: ");
        EXPECT_EQ(error == std::string::npos ? r.err : r.err.substr(error), c.err);
        for (const auto& [path, bytes] : inputs) EXPECT_EQ(read_file(path), bytes) << path;
    }
    EXPECT_TRUE(fs::is_symlink(t / "link.pdb"));
}

// Whatever engine converts a page, and whether it reads them or not, the files the page names as
// a sheet, an image, a background, an object or a script are the run's own: -o --force replaces
// none of them. The legacy engine reads no sheet and no image, and neither engine reads a
// background, an object or a script.
TEST(OutputGuard, NoFileAPageNamesIsReplaced) {
    TempDir t;
    t.write("site/index.htm",
            "<html><head><title>i</title><link rel=\"stylesheet\" type=\"text/css\" href=\"s.css\">"
            "<script type=\"text/javascript\" src=\"j.js\"></script></head>\n<body background=\"bg.gif\">"
            "<table background=\"tb.gif\"><tr><td style=\"background-image: url('cell.gif')\">x</td></tr></table>\n"
            "<object data=\"o.swf\" type=\"application/x-shockwave-flash\"></object><p><img src=\"i.gif\" "
            "alt=\"i\"></p></body></html>\n");
    // The css engine refuses an @import: the legacy engine takes the page over.
    t.write("site/import.htm",
            "<html><head><title>m</title><style type=\"text/css\">@import \"imp.css\";</style>"
            "<link rel=\"stylesheet\" type=\"text/css\" href=\"outer.css\"></head><body><p>m</p></body></html>\n");
    t.write("site/outer.css", "@import url(deep.css);\np { background-image: url(\"sheet.gif\") }\n");
    const std::vector<std::string> victims = {"s.css", "j.js", "bg.gif", "tb.gif", "cell.gif", "o.swf", "i.gif",
                                              "imp.css", "deep.css", "sheet.gif"};
    for (const std::string& name : victims) t.write("site/" + name, "victim " + name + "\n");
    t.write("site/s.css", "p { color: red }\n");
    const fs::path site = t / "site";
    const std::string cl = "command line";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string role;
        std::string victim;
    } cases[] = {
        {"a script, css engine", {"index.htm"}, "script", "j.js"},
        {"a body background, css engine", {"index.htm"}, "image", "bg.gif"},
        {"a table background, css engine", {"index.htm"}, "image", "tb.gif"},
        {"a background-image of a style attribute, css engine", {"index.htm"}, "image", "cell.gif"},
        {"an object, css engine", {"index.htm"}, "object", "o.swf"},
        {"a linked sheet, legacy engine", {"index.htm", "--engine", "legacy"}, "style sheet", "s.css"},
        {"an image, legacy engine", {"index.htm", "--engine", "legacy"}, "image", "i.gif"},
        {"a script, legacy engine", {"index.htm", "--engine", "legacy"}, "script", "j.js"},
        {"a background, legacy engine", {"index.htm", "--engine", "legacy"}, "image", "bg.gif"},
        {"an @import of a style element, after the css engine refused", {"import.htm"}, "style sheet", "imp.css"},
        {"a sheet a linked sheet imports", {"import.htm"}, "style sheet", "deep.css"},
        {"an image of a linked sheet", {"import.htm"}, "image", "sheet.gif"},
        {"a list's page names it", {"l.ixl"}, "script", "j.js"},
    };
    t.write("l.ixl", quorbel::test::list_of({{{(site / "index.htm").native()}, "L", ""}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The input is a file of the site, or the list beside it; the options follow as given.
        std::vector<std::string> args = c.args;
        args.front() = (args.front() == "l.ixl" ? t / args.front() : site / args.front()).native();
        const fs::path victim = site / c.victim;
        for (const std::string& a : {std::string("-o"), victim.native(), std::string("--force"), std::string("-q")})
            args.push_back(a);
        const auto r = run_cli(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, guard_refusal(guard_same_file(c.role, victim), victim, cl, GUARD_OTHER_PATH));
        EXPECT_EQ(read_file(victim), c.victim == "s.css" ? "p { color: red }\n" : "victim " + c.victim + "\n");
    }
    // init's list replaces no sheet of the site either.
    const auto init = run_cli({"init", (site / "index.htm").native(), "-o", (site / "s.css").native(), "--force"});
    EXPECT_EQ(init.status, 1);
    const std::size_t error = init.err.find("error: ");
    EXPECT_EQ(error == std::string::npos ? init.err : init.err.substr(error),
              guard_refusal(guard_same_file("style sheet", site / "s.css"), site / "s.css", std::nullopt,
                            GUARD_OTHER_PATH));
    EXPECT_EQ(read_file(site / "s.css"), "p { color: red }\n");
    // The fix works: another output is written.
    EXPECT_EQ(run_cli({(site / "index.htm").native(), "-o", (t / "out.pdb").native(), "--force", "-q"}).status, 0);
}

// Every road that writes refuses an output over any file the run reads or would read: the start
// page, a linked page, a linked text page, a sheet, an @import, an image, a background, an
// object, a script, with --force too. Each row is one road and the kinds of file it reads; each
// file is the output in turn, and it keeps its bytes.
TEST(OutputGuard, NoRoadReplacesAnyKindOfFileTheRunReads) {
    TempDir t;
    const fs::path site = t / "site";
    const fs::path shared = t / "shared";
    t.write("site/index.htm",
            "<html><head><title>i</title><link rel=\"stylesheet\" type=\"text/css\" href=\"../shared/s.css\">"
            "<script type=\"text/javascript\" src=\"../shared/j.js\"></script></head>\n"
            "<body background=\"../shared/bg.gif\"><p><a href=\"more/b.htm\">b</a> <a href=\"notes.txt\">n</a> "
            "<img src=\"../shared/i.gif\" alt=\"i\"></p>\n<object data=\"../shared/o.swf\" "
            "type=\"application/x-shockwave-flash\"></object></body></html>\n");
    // The css engine refuses an @import: the legacy engine takes the document over.
    t.write("site/more/b.htm",
            "<html><head><title>b</title><style type=\"text/css\">@import \"../../shared/imp.css\";</style></head>"
            "<body><p>b</p></body></html>\n");
    t.write("site/notes.txt", "my notes\n");
    for (const char* name : {"s.css", "imp.css", "i.gif", "bg.gif", "o.swf", "j.js"})
        t.write("shared/" + std::string(name), "victim " + std::string(name) + "\n");
    const struct {
        char kind;  // the letter the roads name it by
        const char* name;
        fs::path file;
        const char* role;  // as the run's own refusal names it
    } kinds[] = {
        {'P', "the start page", site / "index.htm", "page"},
        {'L', "a linked page", site / "more/b.htm", "page"},
        {'T', "a linked text page", site / "notes.txt", "page"},
        {'S', "a linked sheet", shared / "s.css", "style sheet"},
        {'M', "an @import", shared / "imp.css", "style sheet"},
        {'I', "an image", shared / "i.gif", "image"},
        {'B', "a background", shared / "bg.gif", "image"},
        {'O', "an object", shared / "o.swf", "object"},
        {'J', "a script", shared / "j.js", "script"},
    };
    std::vector<std::pair<fs::path, std::string>> before;
    for (const auto& k : kinds) before.emplace_back(k.file, read_file(k.file));
    // A list of one document, its links followed: -o names its file.
    const fs::path list = t / "l.ixl";
    t.write("l.ixl", quorbel::test::list_of({{{(site / "index.htm").native()}, "D",
                                              "<LinkOptions><MaximumDepth value=\"9\"/></LinkOptions>"}}));
    const std::string start = (site / "index.htm").native();
    const std::string cl = "command line";
    const std::string inside = "the output file is inside the source folder (nothing is written there)";
    const struct {
        const char* name;
        std::vector<std::string> args;  // the output and --force follow
        const char* kinds;              // the files the road reads, by their letters
        std::optional<std::string> referenced_by;
    } roads[] = {
        {"the css engine", {start}, "PSIBOJ", cl},
        {"the default engine, links followed", {start, "--follow"}, "PLTSMIBOJ", cl},
        {"the legacy engine, links followed", {start, "--follow", "--engine", "legacy"}, "PLTSMIBOJ", cl},
        {"crawl", {"crawl", start}, "PLTSMIBOJ", cl},
        {"init", {"init", start}, "PLTSMIBOJ", std::nullopt},
        // dir writes nothing inside its folder; b.htm's folder is left out.
        {"dir", {"dir", site.native(), "--exclude", "more"}, "PTSIBOJ", cl},
        {"a list's document, links followed", {list.native()}, "PLTSMIBOJ", cl},
    };
    for (const auto& road : roads) {
        for (const auto& k : kinds) {
            if (std::string_view(road.kinds).find(k.kind) == std::string_view::npos) continue;
            SCOPED_TRACE(std::string(road.name) + " over " + k.name);
            std::vector<std::string> args = road.args;
            std::string err = guard_refusal(guard_same_file(k.role, k.file), k.file, road.referenced_by, GUARD_OTHER_PATH);
            args.insert(args.end(), {"-o", k.file.native()});
            if (args.front() == "init" && k.kind == 'P')
                err = guard_refusal(guard_same_file("start page", k.file), k.file, std::nullopt, GUARD_OTHER_PATH);
            if (args.front() == "dir" && k.file.native().starts_with(site.native()))
                err = guard_refusal(inside, k.file, cl, "give an output path outside the folder with -o");
            if (args.front() != "init") args.push_back("-q");
            args.push_back("--force");
            const auto r = run_cli(args);
            EXPECT_EQ(r.status, 1);
            // init's notes of the values it was not given come first.
            const std::size_t error = r.err.find("error: ");
            EXPECT_EQ(error == std::string::npos ? r.err : r.err.substr(error), err);
            for (const auto& [path, bytes] : before) EXPECT_EQ(read_file(path), bytes) << path;
        }
    }
}

// init --force finds the files named by the pages it lists whether its walk of the links reaches
// them or not: a page no link reaches and the table of contents name files too. A file named in
// two roles is named by the role of the first page in the list's order, reached or not.
TEST(OutputGuard, InitForceGuardsWhatUnreachedPagesName) {
    TempDir t;
    const fs::path site = t / "site";
    // The list's order: a-first.htm, b-reached.htm, c-last.htm, index.htm (contents.htm is the
    // table of contents). Only b-reached.htm is linked.
    t.write("site/index.htm",
            "<html><head><title>i</title></head><body><p><a href=\"b-reached.htm\">b</a></p></body></html>\n");
    t.write("site/a-first.htm",
            "<html><head><title>a</title><link rel=\"stylesheet\" href=\"orphan.css\"></head>"
            "<body><p><img src=\"two.dat\" alt=\"\"></p></body></html>\n");
    t.write("site/b-reached.htm",
            "<html><head><title>b</title><script type=\"text/javascript\" src=\"two.dat\"></script>"
            "<script type=\"text/javascript\" src=\"three.dat\"></script></head><body><p>b</p></body></html>\n");
    t.write("site/c-last.htm",
            "<html><head><title>c</title><style type=\"text/css\">p { background: url(three.dat) }</style></head>"
            "<body><p>c</p></body></html>\n");
    t.write("site/contents.htm",
            "<html><head><title>t</title></head><body background=\"toc.gif\"><p>t</p></body></html>\n");
    for (const char* name : {"orphan.css", "two.dat", "three.dat", "toc.gif"})
        t.write("site/" + std::string(name), "victim " + std::string(name) + "\n");
    const struct {
        const char* name;
        const char* victim;
        const char* role;
    } cases[] = {
        {"a sheet of a page no link reaches", "orphan.css", "style sheet"},
        {"named by an unreached page first, then by a reached one", "two.dat", "image"},
        {"named by a reached page first, then by an unreached one", "three.dat", "script"},
        {"a background of the table of contents", "toc.gif", "image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path victim = site / c.victim;
        const auto r = run_cli({"init", (site / "index.htm").native(), "-o", victim.native(), "--force"});
        EXPECT_EQ(r.status, 1);
        const std::size_t error = r.err.find("error: ");
        EXPECT_EQ(error == std::string::npos ? r.err : r.err.substr(error),
                  guard_refusal(guard_same_file(c.role, victim), victim, std::nullopt, GUARD_OTHER_PATH));
        EXPECT_EQ(read_file(victim), "victim " + std::string(c.victim) + "\n");
    }
}

// A picture replaces none of the files the command line names, as -o does not: a page, a list,
// the document given to info.
TEST(OutputGuard, TheScreenshotReplacesNoFileTheCommandLineNames) {
    GuardSite s;
    const fs::path& t = s.t.path();
    s.t.write("one.ixl", quorbel::test::list_of({{{s.index.native()}, "One", ""}}));
    s.t.write("doc.pdb", "a document");
    const std::string fix = "give another file to --screenshot";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string role;
        fs::path victim;
    } cases[] = {
        {"the page given", {s.index, "--screenshot", s.index}, "page", s.index},
        {"the second page given", {s.index, s.b, "--screenshot", s.b}, "page", s.b},
        {"the list given", {t / "one.ixl", "--screenshot", t / "one.ixl"}, "list", t / "one.ixl"},
        {"the document of info", {"info", t / "doc.pdb", "--screenshot", t / "doc.pdb"}, "document", t / "doc.pdb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = read_file(c.victim);
        std::vector<std::string> args = c.args;
        args.push_back("--force");
        const auto r = run_cli(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, guard_refusal(guard_same_file(c.role, c.victim), c.victim, std::nullopt, fix));
        EXPECT_EQ(read_file(c.victim), before);
    }
    // Following the fix: another file takes the picture.
    const auto r = run_cli({s.index.native(), "--screenshot", (t / "shot.png").native(), "--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(t / "shot.png").substr(1, 3), "PNG");
}

TEST(OutputGuard, NothingButARegularFileIsReplaced) {
    GuardSite s;
    const fs::path& t = s.t.path();
    ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", t / "null");
    fs::create_directory(t / "folder");
    s.t.write("one.ixl", quorbel::test::list_of({{{s.index.native()}, "One", ""}}));
    const std::string cl = "command line";
    const std::string fifo = "cannot write the output: it is a FIFO (named pipe), not a regular file";
    const std::string device = "cannot write the output: it is a character device, not a regular file";
    const std::string folder = "cannot write the output: it names a folder, not a file";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"a FIFO", {s.index, "-o", t / "fifo"}, guard_refusal(fifo, t / "fifo", cl, GUARD_OTHER_PATH)},
        {"a device", {s.index, "-o", t / "null"}, guard_refusal(device, t / "null", cl, GUARD_OTHER_PATH)},
        {"a folder", {s.index, "-o", t / "folder"},
         guard_refusal(folder, t / "folder", cl, "give the file's name too, for example -o " + (t / "folder").native() +
                                                    "/index.pdb")},
        {"crawl to a FIFO", {"crawl", s.index, "-o", t / "fifo"}, guard_refusal(fifo, t / "fifo", cl, GUARD_OTHER_PATH)},
        {"a list's one document to a device", {t / "one.ixl", "-o", t / "null"},
         guard_refusal(device, t / "null", cl, GUARD_OTHER_PATH)},
        {"dir to a FIFO", {"dir", s.site, "-o", t / "fifo"}, guard_refusal(fifo, t / "fifo", cl, GUARD_OTHER_PATH)},
        {"init's list to a device", {"init", s.index, "-o", t / "null"},
         guard_refusal(device, t / "null", std::nullopt, GUARD_OTHER_PATH)},
        {"the screenshot to a FIFO", {"--screenshot", t / "fifo"},
         guard_refusal(fifo, t / "fifo", std::nullopt, "give another file to --screenshot")},
    };
    for (const auto& c : cases) {
        for (const bool force : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (force ? " --force" : ""));
            std::vector<std::string> args = c.args;
            args.push_back("-q");
            if (args.front() == "init") args.pop_back();
            if (force) args.push_back("--force");
            const auto r = run_cli(args);
            EXPECT_EQ(r.status, 1);
            const std::size_t error = r.err.find("error: ");
            EXPECT_EQ(error == std::string::npos ? r.err : r.err.substr(error), c.err);
        }
    }
    EXPECT_TRUE(fs::is_fifo(t / "fifo"));
    EXPECT_TRUE(fs::is_symlink(t / "null"));
    EXPECT_TRUE(fs::is_empty(t / "folder"));
}

TEST(OutputGuard, ListDestinationsReplaceOnlyTheirDocuments) {
    GuardSite s;
    const fs::path& t = s.t.path();
    s.t.write("victim.txt", "victim");
    s.t.write("lists/readme.txt", "readme");
    ASSERT_EQ(::mkfifo((t / "lists/fifo.pdb").c_str(), 0600), 0);
    const fs::path list = t / "lists/l.ixl";
    const std::string position = list.native() + ":5";
    const std::string foreign =
        "cannot write the output: it is a file but not a Palm database (a list's destination replaces only a "
        "document an earlier run wrote)";
    const struct {
        const char* name;
        std::string destination;
        fs::path output;
        std::string message;  // empty: written
    } cases[] = {
        {"a new file", "doc.pdb", t / "lists/doc.pdb", ""},
        {"the document an earlier run wrote", "doc.pdb", t / "lists/doc.pdb", ""},
        {"its source page", s.index.native(), s.index, guard_same_file("page", s.index)},
        {"the list itself", "l.ixl", list, guard_same_file("list", list)},
        {"a file outside, not a database", "../victim.txt", t / "victim.txt", foreign},
        {"a file beside, not a database", "readme.txt", t / "lists/readme.txt", foreign},
        {"a FIFO", "fifo.pdb", t / "lists/fifo.pdb",
         "cannot write the output: it is a FIFO (named pipe), not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.t.write("lists/l.ixl", guard_list_to(s.index.native(), c.destination));
        const auto r = run_cli({list.native(), "--force", "-q"});
        if (c.message.empty()) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(read_file(c.output).substr(0, 2), std::string("D\0", 2));
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, guard_refusal(c.message, c.output, position, GUARD_DESTINATION_FIX));
        // Without --force the run names -o alone: --force would not help.
        const auto unforced = run_cli({list.native(), "-q"});
        EXPECT_EQ(unforced.status, 1);
        EXPECT_NE(unforced.err.find("\n  fix: add -o <folder> to write the documents there\n"), std::string::npos)
            << unforced.err;
    }
    EXPECT_EQ(read_file(t / "victim.txt"), "victim");
    EXPECT_EQ(read_file(t / "lists/readme.txt"), "readme");
    EXPECT_TRUE(fs::is_fifo(t / "lists/fifo.pdb"));
    EXPECT_TRUE(read_file(s.index).starts_with("<html>"));

    // A document cut short (as `info` tells of it) is written again whole, as info's fix says;
    // a page of more than a header's 78 bytes stays refused.
    const std::string whole = read_file(t / "lists/doc.pdb");
    ASSERT_GT(whole.size(), 300u);
    s.t.write("lists/doc.pdb", whole.substr(0, 300));
    s.t.write("lists/l.ixl", guard_list_to(s.index.native(), "doc.pdb"));
    auto r = run_cli({"info", (t / "lists/doc.pdb").native()});
    EXPECT_TRUE(r.err.starts_with("error: cannot read the document: the Palm database is damaged or cut short")) << r.err;
    r = run_cli({list.native(), "--force", "-q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(t / "lists/doc.pdb").size(), whole.size());
    EXPECT_EQ(run_cli({"info", (t / "lists/doc.pdb").native()}).status, 0);
    const std::string page = "<html><head><title>Notes</title></head><body><p>" + std::string(100, 'x') + "</p></body></html>";
    s.t.write("lists/notes.pdb", page);
    s.t.write("lists/l.ixl", guard_list_to(s.index.native(), "notes.pdb"));
    r = run_cli({list.native(), "--force", "-q"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, guard_refusal(foreign, t / "lists/notes.pdb", position, GUARD_DESTINATION_FIX));
    EXPECT_EQ(read_file(t / "lists/notes.pdb"), page);

    // So is a document whose record count (bytes 76-77) is damaged.
    std::string damaged = whole;
    damaged[76] = '\xFF';
    damaged[77] = '\xFF';
    s.t.write("lists/doc.pdb", damaged);
    s.t.write("lists/l.ixl", guard_list_to(s.index.native(), "doc.pdb"));
    r = run_cli({"info", (t / "lists/doc.pdb").native()});
    EXPECT_TRUE(r.err.starts_with("error: cannot read the document: the Palm database is damaged or cut short")) << r.err;
    r = run_cli({list.native(), "--force", "-q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(t / "lists/doc.pdb").size(), whole.size());
    EXPECT_EQ(run_cli({"info", (t / "lists/doc.pdb").native()}).status, 0);
}

// The documents of a list are one run: a later document's output replaces no file an earlier
// document read (here the first document's image, named as the second document's file), and the
// refusal comes before the first document is written.
TEST(OutputGuard, NoDocumentOfAListReplacesWhatAnEarlierOneRead) {
    GuardSite s;
    s.t.write("site/index.htm", "<html><body><p><img src=\"B.pdb\" alt=\"i\"></p></body></html>\n");
    s.t.write("site/B.pdb", "GIF89a, not quite");
    const fs::path list = s.t / "l.ixl";
    s.t.write("l.ixl", quorbel::test::list_of({{{s.index.native()}, "A", ""}, {{s.b.native()}, "B", ""}}));
    const auto r = run_cli({list.native(), "-o", s.site.native(), "--force", "-q"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, guard_refusal(guard_same_file("image", s.site / "B.pdb"), s.site / "B.pdb", "command line",
                                   GUARD_OTHER_PATH));
    EXPECT_EQ(read_file(s.site / "B.pdb"), "GIF89a, not quite");
    EXPECT_FALSE(fs::exists(s.site / "A.pdb"));
}

// A list of documents, each on five lines (its <Title> on the third, so document k's stands on
// line 5 + 5k), with a <Destination> file when one is given and the rest of its element as written.
struct GuardDoc {
    std::string source;
    std::string title;
    std::string destination;
    std::string more;
};

std::string guard_list(const std::vector<GuardDoc>& docs) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vErazODocumentList>\n";
    for (const GuardDoc& d : docs) {
        text += "  <vErazODocument>\n    <Source><Sources><Path>" + d.source + "</Path></Sources></Source>\n";
        text += "    <Destination><Title>" + d.title + "</Title>";
        if (!d.destination.empty()) text += "<Files><Path>" + d.destination + "</Path></Files>";
        text += "</Destination>\n    " + d.more + "\n  </vErazODocument>\n";
    }
    return text + "</vErazODocumentList>\n";
}

// Before the first document of a list is converted, every document's output is held against
// every file the list names (the sources and bookmarks files of all its documents, the list),
// in either order and through any link; the pages a document's walk reads are held against the
// outputs of the documents after it before it is written. A refusal writes nothing. An output
// where nothing stands yet, or where a file no document reads stands, is written as before.
TEST(OutputGuard, NoDocumentOfAListReplacesWhatALaterOneReads) {
    const std::string walk = "<LinkOptions><MaximumDepth value=\"1\"/></LinkOptions>";
    const struct {
        const char* name;
        std::vector<GuardDoc> docs;  // sources and destinations below the test's folder
        bool to_out;                 // -o out, else the list's destinations
        std::string refused_output;  // the output refused, below the folder; empty: written
        std::string role;
        std::string input;           // the file the refusal names, below the folder
        std::size_t refused_doc;     // the document whose output is refused (without a refused output:
                                     // 1 when the second document refuses its page as no text)
    } cases[] = {
        {"a later document's source", {{"site/index.htm", "One", "", ""}, {"out/One.pdb", "Two", "", ""}}, true,
         "out/One.pdb", "page", "out/One.pdb", 0},
        {"an earlier document's source", {{"out/One.pdb", "Two", "", ""}, {"site/index.htm", "One", "", ""}}, true,
         "out/One.pdb", "page", "out/One.pdb", 1},
        {"a later source through a hard link", {{"site/index.htm", "One", "", ""}, {"site/hard.htm", "Two", "", ""}},
         true, "out/One.pdb", "page", "site/hard.htm", 0},
        {"a later bookmarks file",
         {{"site/index.htm", "One", "", ""},
          {"site/b.htm", "Two", "", "<Bookmarks><Document><Path>out/One.pdb</Path></Document></Bookmarks>"}},
         true, "out/One.pdb", "bookmarks file", "out/One.pdb", 0},
        {"the list as a later destination", {{"site/index.htm", "One", "one.pdb", ""}, {"site/b.htm", "Two", "l.ixl", ""}},
         false, "l.ixl", "list", "l.ixl", 1},
        {"a page an earlier document's walk reads",
         {{"site/index.htm", "One", "one.pdb", walk}, {"site/index.htm", "Two", "site/b.htm", ""}}, false,
         "site/b.htm", "page", "site/b.htm", 1},
        // Not refused: the later document reads the database the earlier one wrote, and refuses
        // it as no page.
        {"an output where nothing stands, named as a later source",
         {{"site/index.htm", "New", "", ""}, {"out/New.pdb", "Two", "", ""}}, true, "", "", "", 1},
        {"an output over a file no document reads", {{"site/index.htm", "One", "", ""}, {"site/b.htm", "Two", "", ""}},
         true, "", "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuardSite s;
        const fs::path& t = s.t.path();
        s.t.write("out/One.pdb", "<html><body><p>one</p></body></html>\n");
        fs::create_hard_link(t / "out/One.pdb", t / "site/hard.htm");
        std::vector<GuardDoc> docs = c.docs;
        for (GuardDoc& d : docs) {
            d.source = (t / d.source).native();
            if (!d.destination.empty()) d.destination = (t / d.destination).native();
        }
        const fs::path list = t / "l.ixl";
        const std::string text = guard_list(docs);
        s.t.write("l.ixl", text);
        const std::string one = read_file(t / "out/One.pdb");
        std::vector<std::string> args = {list.native(), "--force", "-q"};
        if (c.to_out) args.insert(args.end(), {"-o", (t / "out").native()});
        const auto r = run_cli(args);
        if (c.refused_output.empty() && c.refused_doc != 0) {
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(r.err.starts_with("error: the page is not text but binary data (")) << r.err;
            EXPECT_TRUE(fs::exists(t / "out" / (c.docs[0].title + ".pdb")));
            EXPECT_FALSE(fs::exists(t / "out" / (c.docs[1].title + ".pdb")));
            continue;
        }
        if (c.refused_output.empty()) {
            EXPECT_EQ(r.status, 0) << r.err;
            for (const GuardDoc& d : c.docs) EXPECT_TRUE(fs::exists(t / "out" / (d.title + ".pdb"))) << d.title;
            continue;
        }
        EXPECT_EQ(r.status, 1);
        const std::string position = list.native() + ":" + std::to_string(5 + 5 * c.refused_doc);
        EXPECT_EQ(r.err, guard_refusal(guard_same_file(c.role, t / c.input), t / c.refused_output,
                                       c.to_out ? std::string("command line") : position,
                                       c.to_out ? GUARD_OTHER_PATH : GUARD_DESTINATION_FIX));
        // Nothing is written: no document, and every file read keeps its bytes.
        EXPECT_FALSE(fs::exists(t / "out/Two.pdb"));
        EXPECT_FALSE(fs::exists(t / "one.pdb"));
        EXPECT_EQ(read_file(t / "out/One.pdb"), one);
        EXPECT_EQ(read_file(list), text);
        EXPECT_EQ(read_file(s.b), "<html><body><p>b</p></body></html>\n");
    }
}

TEST(OutputGuard, DirWritesNothingInsideItsFolderThroughLinks) {
    TempDir t;
    t.write("d/src/a.txt", "hello");
    fs::create_symlink("src", t / "d/link");
    fs::create_symlink("src/a.txt", t / "d/to-a.txt");
    fs::create_symlink(t / "elsewhere", t / "d/src/out");
    fs::create_directory(t / "elsewhere");
    const std::string inside = "the output file is inside the source folder (nothing is written there)";
    const std::string fix = "give an output path outside the folder with -o";
    const struct {
        const char* name;
        std::vector<std::string> args;
        fs::path output;
    } cases[] = {
        // The two commands of the report: a new name and a source file, through a linked folder.
        {"a new file through a linked folder", {"dir", t / "d/src", "-o", t / "d/link/inside.pdb"},
         t / "d/link/inside.pdb"},
        {"a source file through a linked folder", {"dir", t / "d/src", "-o", t / "d/link/a.txt", "--force"},
         t / "d/link/a.txt"},
        {"the folder given through its link", {"dir", t / "d/link", "-o", t / "d/src/x.pdb"}, t / "d/src/x.pdb"},
        {"folders to make below a linked folder", {"dir", t / "d/src", "-o", t / "d/link/new/sub/x.pdb"},
         t / "d/link/new/sub/x.pdb"},
        {"a link to a file inside", {"dir", t / "d/src", "-o", t / "d/to-a.txt", "--force"}, t / "d/to-a.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = run_cli(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, guard_refusal(inside, c.output, "command line", fix));
    }
    EXPECT_EQ(read_file(t / "d/src/a.txt"), "hello");
    EXPECT_FALSE(fs::exists(t / "d/src/new"));

    // A path inside the folder as written stays refused, though a link there leads out of it.
    auto r = run_cli({"dir", t / "d/src", "-o", t / "d/src/out/x.pdb", "-q"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(t / "elsewhere/x.pdb"));
    r = run_cli({"dir", t / "d/src", "-o", t / "d/elsewhere.pdb", "-q"});
    EXPECT_EQ(r.status, 0) << r.err;

    // Run from inside the folder reached through its link, the document goes beside it.
    const auto from_inside = quorbel::test::run_binary({"dir", "../link", "-q"}, t / "d/src");
    EXPECT_EQ(from_inside.status, 0) << from_inside.err;
    EXPECT_TRUE(fs::exists(t / "d/link.pdb"));
    EXPECT_EQ(std::set<std::string>({"a.txt", "out"}), [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(t / "d/src")) names.insert(entry.path().filename().string());
        return names;
    }());
}

TEST(OutputGuard, InitFilesStayWhereThePlanSays) {
    GuardSite s;
    const fs::path& t = s.t.path();
    // A link standing at the name of a generated page is replaced by the page; what it pointed to
    // keeps its bytes.
    s.t.write("outside.htm", "outside");
    fs::create_symlink(t / "outside.htm", s.site / "sommaire.htm");
    auto r = run_cli({"init", s.index, "--force"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::is_symlink(s.site / "sommaire.htm"));
    EXPECT_NE(read_file(s.site / "sommaire.htm").find("<!-- generated by quorbel-builder init -->"), std::string::npos);
    EXPECT_EQ(read_file(t / "outside.htm"), "outside");

    // A link there to a page of the site is that page: refused, --force or not, before anything
    // is written.
    for (const char* written : {"sommaire.htm", "bookmarks.htm", "site.ixl"}) fs::remove(s.site / written);
    fs::create_symlink("b.htm", s.site / "sommaire.htm");
    for (const bool force : {false, true}) {
        std::vector<std::string> args = {"init", s.index};
        if (force) args.push_back("--force");
        r = run_cli(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.substr(r.err.find("error: ")),
                  guard_refusal(guard_same_file("page", s.b), s.site / "sommaire.htm", std::nullopt,
                                "move it out of the site folder, where init writes this page"));
        EXPECT_FALSE(fs::exists(s.site / "site.ixl"));
        EXPECT_FALSE(fs::exists(s.site / "bookmarks.htm"));
    }
    fs::remove(s.site / "sommaire.htm");

    // The list placed where init writes one of its pages, by its name or through a linked
    // folder: the one would replace the other, so it is refused before anything is written.
    s.t.write("site/a/p.htm", "<p>a</p>\n");
    fs::create_symlink(s.site, t / "linked");
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string what;
        fs::path page;
    } lists[] = {
        {"the start page", {"-o", s.site / "sommaire.htm"}, "generated start page", s.site / "sommaire.htm"},
        {"the bookmarks page through a linked folder", {"-o", t / "linked/bookmarks.htm", "--force"},
         "generated bookmarks page", s.site / "bookmarks.htm"},
        {"a part's start page", {"-o", t / "linked/sommaire_part_2.htm", "--max-records", "1", "--force"},
         "generated start page of part 2", s.site / "sommaire_part_2.htm"},
    };
    for (const auto& c : lists) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"init", s.index};
        args.insert(args.end(), c.args.begin(), c.args.end());
        r = run_cli(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.substr(r.err.find("error: ")),
                  guard_refusal("cannot write the output: it is the same file as the " + c.what + " " +
                                    c.page.native(),
                                c.args[1], std::nullopt, GUARD_OTHER_PATH));
        for (const char* page : {"sommaire.htm", "bookmarks.htm", "sommaire_part_2.htm"})
            EXPECT_FALSE(fs::exists(s.site / page)) << page;
    }
}

TEST(OutputGuard, EverySuggestedFixWorks) {
    // Each row: a command that fails, the fix it prints, and the command that follows the fix
    // (after the step, if any, that the fix asks of the user), which must then succeed.
    GuardSite s;
    const fs::path& t = s.t.path();
    s.t.write("taken.pdb", "old");
    s.t.write("taken.png", "old");
    fs::create_directory(t / "folder");
    ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0600), 0);
    s.t.write("lists/ok.ixl", guard_list_to(s.index.native(), "ok.pdb"));
    s.t.write("lists/bad.ixl", guard_list_to(s.index.native(), s.b.native()));
    s.t.write("site2/index.htm", "<html><body><p>i</p></body></html>\n");
    s.t.write("site2/sommaire.htm", "<p>x</p><!-- generated by quorbel-builder init -->\n");
    s.t.write("site3/index.htm", "<html><body><p>i</p></body></html>\n");
    s.t.write("site4/index.htm", "<html><body><p>i</p></body></html>\n");
    s.t.write("site4/sommaire.htm", "<p>x</p><!-- generated by quorbel-builder init -->\n");
    fs::create_symlink("index.htm", t / "site3/sommaire.htm");
    const auto move_out = [&t](const char* site) {
        return [&t, site] { fs::rename(t / site / "sommaire.htm", t / (std::string(site) + "-sommaire.htm")); };
    };
    const std::string exists_fix = "add --force to replace it, or give another output path with -o";
    const struct {
        const char* name;
        std::vector<std::string> failing;
        std::string fix;
        std::vector<std::string> followed;
        std::function<void()> step;
    } cases[] = {
        {"an existing output: --force", {s.index, "-o", t / "taken.pdb"}, exists_fix,
         {s.index, "-o", t / "taken.pdb", "--force"}, {}},
        {"an existing output: -o", {s.index, "-o", t / "taken.pdb"}, exists_fix, {s.index, "-o", t / "new1.pdb"}, {}},
        {"a folder", {s.index, "-o", t / "folder"},
         "give the file's name too, for example -o " + (t / "folder/index.pdb").native(),
         {s.index, "-o", t / "folder/index.pdb"}, {}},
        {"a FIFO", {s.index, "-o", t / "fifo", "--force"}, GUARD_OTHER_PATH, {s.index, "-o", t / "new2.pdb", "--force"}, {}},
        {"an input", {s.index, "-o", s.sheet, "--force"}, GUARD_OTHER_PATH, {s.index, "-o", t / "new3.pdb", "--force"}, {}},
        {"crawl to a folder", {"crawl", s.index, "-o", t / "folder"},
         "give the file's name too, for example -o " + (t / "folder/index.ixl").native(),
         {"crawl", s.index, "-o", t / "folder/index.ixl"}, {}},
        {"the screenshot over a file: --force", {"--screenshot", t / "taken.png"},
         "add --force to replace it, or give another file to --screenshot", {"--screenshot", t / "taken.png", "--force"},
         {}},
        {"the screenshot over a file: another file", {"--screenshot", t / "taken.png"},
         "add --force to replace it, or give another file to --screenshot", {"--screenshot", t / "new.png"}, {}},
        {"the screenshot to a folder", {"--screenshot", t / "folder", "--force"}, "give another file to --screenshot",
         {"--screenshot", t / "new2.png", "--force"}, {}},
        {"dir to a folder", {"dir", s.site, "-o", t / "folder", "--force"},
         "give the file's name too, for example -o " + (t / "folder/site.pdb").native(),
         {"dir", s.site, "-o", t / "folder/site.pdb", "--force"}, {}},
        {"dir inside its folder", {"dir", s.site, "-o", s.site / "x.pdb"},
         "give an output path outside the folder with -o", {"dir", s.site, "-o", t / "dir.pdb"}, {}},
        {"a list without -o: -o", {t / "lists/ok.ixl"},
         "add -o <folder> to write the documents there, or --force to write them to the list's destination",
         {t / "lists/ok.ixl", "-o", t / "out"}, {}},
        {"a list without -o: --force", {t / "lists/ok.ixl"},
         "add -o <folder> to write the documents there, or --force to write them to the list's destination",
         {t / "lists/ok.ixl", "--force"}, {}},
        {"a list whose destination is refused", {t / "lists/bad.ixl"}, "add -o <folder> to write the documents there",
         {t / "lists/bad.ixl", "-o", t / "out2"}, {}},
        {"a list's destination that is an input", {t / "lists/bad.ixl", "--force"}, GUARD_DESTINATION_FIX,
         {t / "lists/bad.ixl", "-o", t / "out3"}, {}},
        {"init's generated page exists: --force", {"init", t / "site2/index.htm"},
         "add --force to replace it, or move it out of the site folder", {"init", t / "site2/index.htm", "--force"},
         {}},
        {"init's generated page exists: moved out", {"init", t / "site4/index.htm"},
         "add --force to replace it, or move it out of the site folder", {"init", t / "site4/index.htm"},
         move_out("site4")},
        {"init's generated page is a page", {"init", t / "site3/index.htm", "--force"},
         "move it out of the site folder, where init writes this page", {"init", t / "site3/index.htm", "--force"},
         move_out("site3")},
        {"init's list to a folder", {"init", s.index, "-o", t / "folder"},
         "give the file's name too, for example -o " + (t / "folder/site.ixl").native(),
         {"init", s.index, "-o", t / "folder/site.ixl"}, {}},
        {"init's list on its start page", {"init", s.index, "-o", s.site / "sommaire.htm", "--force"}, GUARD_OTHER_PATH,
         {"init", s.index, "-o", t / "site.ixl", "--force"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto failed = run_cli(c.failing);
        EXPECT_EQ(failed.status, 1);
        EXPECT_NE(failed.err.find("\n  fix: " + c.fix + "\n"), std::string::npos) << failed.err;
        if (c.step) c.step();
        const auto followed = run_cli(c.followed);
        EXPECT_EQ(followed.status, 0) << followed.err;
    }
}
