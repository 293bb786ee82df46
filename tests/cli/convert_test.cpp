#include "cli/convert.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ixl/list.hpp"
#include "quorbel_format/parallel.hpp"
#include "support/build_paths.hpp"
#include "support/image_files.hpp"
#include "support/list_text.hpp"
#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"

using quorbel::cli::ConvertOptions;
using quorbel::test::run_cli;
using quorbel::test::TempDir;

namespace fs = std::filesystem;

namespace {

const std::string P0004_FORMAT_DOC =
    "warning: legacy engine chosen: --format doc is not ported to the css engine\n"
    "  option: --format doc\n"
    "  output: not identical to vErazO's\n"
    "  fix: remove the option for a document identical to vErazO's, or pass --engine legacy to keep this engine "
    "without this warning\n";
// The css engine refuses the title "dErev" before it reads any page: the end of a run that
// passed every check, under --engine css.
const std::string DEREV_REFUSAL =
    "FUN_10013af0: the document name 'dErev' (the legacy path adds a space, not read in the DLL)";
// The fix of a refusal under --engine css (P0001).
const std::string WITHOUT_ENGINE_CSS =
    "  fix: convert the document without --engine css (check converts as --engine css does): the legacy engine then "
    "takes over a document the css engine refuses, with the warning P0003\n";
const std::string REFUSED =
    "[doc 1/1 dErev]  converting...\nerror: --engine css: " + DEREV_REFUSAL + "\n" + WITHOUT_ENGINE_CSS;

// The start of a page that the markup checks of the check session pass.
const std::string STRICT =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\n";

// The walk's summary line.
std::string followed(int pages, int excluded = 0) {
    return "Followed links: " + std::to_string(pages) + " pages, 0 links to other documents, " +
           std::to_string(excluded) + " links excluded, 0 missing files\n";
}

std::string not_found(const fs::path& input) {
    return "error: input file not found\n  file: " + input.string() +
           "\n  referenced by: command line\n  fix: check the path and its spelling (a relative path starts from the "
           "current folder, " +
           fs::current_path().string() + ")\n";
}

std::string folder_not_found(const std::string& input) {
    return "error: input file not found\n  file: " + input +
           "\n  referenced by: command line\n  fix: the path names a folder (it ends in /, . or ..): give the path of a "
           "page, without the final /\n";
}

std::string output_names_folder(const std::string& output, const std::string& example) {
    return "error: cannot write the output: it names a folder, not a file\n  file: " + output +
           "\n  referenced by: command line\n  fix: give the file's name too, for example -o " + example + "\n";
}

std::string output_exists(const fs::path& output) {
    return "error: output file already exists (it is never replaced without --force)\n  file: " + output.string() +
           "\n  fix: add --force to replace it, or give another output path with -o\n";
}

}  // namespace

TEST(ConvertDriver, StepsInOrder) {
    TempDir dir;
    dir.write("Page.HTM", "<p>x");
    dir.write("taken.htm", "<p>x");
    dir.write("taken.pdb", "old");
    dir.write("taken.ixl", "old");
    dir.write("list.ixl", "<x/>");
    fs::create_directory(dir / "folder.htm");
    const std::string page = (dir / "Page.HTM").string();
    const std::string taken = (dir / "taken.htm").string();
    const std::string list = (dir / "list.ixl").string();

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        // The picture is named by --screenshot, which its fix names (-o plays no part).
        {"the screenshot checks no input", {"missing.htm", "--screenshot", (dir / "taken.pdb").string()}, "",
         "error: output file already exists (it is never replaced without --force)\n  file: " +
             (dir / "taken.pdb").string() +
             "\n  fix: add --force to replace it, or give another file to --screenshot\n"},
        {"info before the inputs", {"info", "missing.pdb", "--engine", "legacy"}, "",
         "error: cannot read the document (No such file or directory (os error 2))\n  file: " +
             (fs::current_path() / "missing.pdb").string() +
             "\n  referenced by: command line\n  fix: check the path of the .pdb file\n"},
        {"P0004 before no input", {"--charset", "latin1"}, "",
         "warning: legacy engine chosen: --charset is not ported to the css engine\n  option: --charset\n  output: "
         "not identical to vErazO's\n  fix: remove the option for a document identical to vErazO's, or pass "
         "--engine legacy to keep this engine without this warning\nerror: no input file given\n\n" +
             std::string(quorbel::cli::USAGE) + "\n"},
        {"a missing input", {page, (dir / "missing.htm").string()}, "", not_found(dir / "missing.htm")},
        {"a folder is not an input", {(dir / "folder.htm").string()}, "",
         "error: input file not found: the path names a folder, not a page\n  file: " + (dir / "folder.htm").string() +
             "\n  referenced by: command line\n  fix: convert the text and HTML files of the folder with: "
             "quorbel-builder dir \"" + (dir / "folder.htm").string() + "\"\n"},
        // Page.HTM stands there, but a final / names a folder, never a page (the file field
        // shows the path made absolute, without its final /).
        {"a final / names a folder", {(dir / "page.htm").string() + "/"}, "",
         folder_not_found((dir / "page.htm").string())},
        {"-o of a folder's form", {page, "-o", (dir / "out").string() + "/"}, "",
         output_names_folder((dir / "out").string(), (dir / "out/Page.pdb").string())},
        {"-o .", {page, "-o", "."}, "", output_names_folder(fs::current_path().string(), "./Page.pdb")},
        {"another letter case is accepted",
         {(dir / "page.htm").string(), "-o", (dir / "o.pdb").string(), "-t", "dErev", "--engine", "css"}, "", REFUSED},
        {"the default output exists", {taken}, "", output_exists(dir / "taken.pdb")},
        // An existing folder is no file, whatever its form: --force would not help.
        {"-o is a folder", {page, "-o", (dir / "folder.htm").string()}, "",
         output_names_folder((dir / "folder.htm").string(), (dir / "folder.htm/Page.pdb").string())},
        {"--force skips the check", {taken, "--force", "-t", "dErev", "--engine", "css"}, "", REFUSED},
        {"crawl skips the check of the document, not of its list", {"crawl", taken}, followed(1),
         "[doc 1/1 taken]  exploring links... 1 pages found\n" + output_exists(dir / "taken.ixl")},
        {"a list is read", {list}, "",
         "error: the list cannot be read as an vErazO list: the .ixl file has no <vErazODocument>\n  file: " + list +
             "\n  referenced by: command line\n  fix: fix the XML at the line:column given above (an "
             "<vErazODocumentList> of <vErazODocument> elements), or save the list again from vErazO\n"},
        {"a list first of two inputs is a page", {list, page, "-t", "dErev", "--engine", "css"}, "", REFUSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = run_cli(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_FALSE(fs::exists(dir / "shot.png"));
    EXPECT_FALSE(fs::exists(dir / "Page.pdb"));
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_FALSE(fs::exists(dir / "page.htm"));
}

// The legacy engine writes a document for the options only it honours, with the warning P0004
// unless it was chosen; --depth without --follow makes no walk.
TEST(ConvertDriver, TheLegacyEngineWritesDocuments) {
    TempDir dir;
    dir.write("Page.HTM", STRICT + "<html><head><title>T</title></head><body><h1>Stra\xC3\x9F" "e</h1><p>x <a "
                          "href=\"gone.htm\">gone</a></p></body></html>");
    const std::string page = (dir / "page.htm").string();
    const std::string out = (dir / "out.pdb").string();
    // The page as given, found in another letter case; its broken link before the writing.
    const std::string progress = "[doc 1/1 page]  100 %  page 1/1  page.htm\n"
                                 "warning: broken link in page.htm:2\n  link: gone.htm\n  target: " +
                                 (dir / "gone.htm").string() +
                                 "\n  reason: file not found\nwarning: 1 broken link (see warnings above)\n"
                                 "[doc 1/1 page]  converting...\n";
    auto wrote = [&](std::uint64_t bytes) {
        return "[doc 1/1 page]  writing " + out + "...\n[doc 1/1 page]  done, " + std::to_string(bytes) + " bytes  " +
               out + "\n";
    };
    // The page's encoding, judged by the legacy run's session: its UTF-8 in a page that declares
    // no charset, read as UTF-8 for its bytes.
    const std::string encoding =
        page + ":2:50: warning[H0402]: UTF-8 bytes C3 9F (\xC3\x9F) in a page that declares no charset\n"
               "  bytes: C3 9F\n"
               "  excerpt: <html><head><title>T</title></head><body><h1>Stra\xC3\x9F" "e</h1><p>x <a "
               "href=\"gone.htm\">gone</a></p></body></html>\n"
               "  cause: the page has no byte order mark nor meta charset: it is read as UTF-8 because its bytes are "
               "UTF-8 throughout, but a reader that takes such a page in 8 bits shows \xC3\x9F as \xC3\x83\xC5\xB8\n"
               "  fix: add <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"> in <head>, or a "
               "UTF-8 byte order mark\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;  // before the writing lines
        std::string facts;
    };
    const Case cases[] = {
        {"an unported option", {page, "--format", "doc"}, P0004_FORMAT_DOC + progress,
         "Palm Doc format, Windows-1252"},
        {"quiet hides P0004 and the links", {page, "--format", "doc", "-q"}, "", "Palm Doc format, Windows-1252"},
        {"--engine legacy chosen: no warning", {page, "--engine", "legacy", "--depth", "2"}, progress,
         "dErev format, UTF-8"},
        {"--charset", {page, "--charset", "utf-8", "--engine", "legacy"}, progress, "dErev format, UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", out, "--force"});
        const auto r = run_cli(args);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string bytes = quorbel::test::read_file(out);
        const bool doc = c.facts.starts_with("Palm");
        if (std::find(args.begin(), args.end(), "-q") == args.end()) {
            // The session thread's finding reaches standard error whole when it is ready: before,
            // between or after the engine's lines.
            std::string err = r.err;
            const std::size_t at = err.find(encoding);
            ASSERT_NE(at, std::string::npos) << r.err;
            err.erase(at, encoding.size());
            EXPECT_EQ(err, c.err + wrote(bytes.size()));
            EXPECT_NE(r.out.find(std::string(c.facts) + ")\n"), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out, "");
        }
        ASSERT_GE(bytes.size(), 78u);
        EXPECT_EQ(bytes.substr(60, 8), doc ? "TEXtREAd" : "SDocVorI");
    }
}

// The title line shows the controls of a page's title (which could drive the terminal) escaped,
// as every message writes names; the document keeps the title it had.
TEST(ConvertDriver, TitleLineShowsNoControl) {
    TempDir dir;
    dir.write("e.htm", STRICT + "<html><head><title>T\x1B[31mred\x07</title></head><body><p>x</p></body></html>");
    const auto r = run_cli({(dir / "e.htm").string(), "--engine", "legacy", "-o", (dir / "e.pdb").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("Title: T\\u001b[31mred\\u0007\nWrote ")) << r.out;
}

// The warning comes before the document opens (a null document) and counts in its summary.
TEST(ConvertDriver, P0004InJsonBelongsToNoDocument) {
    TempDir dir;
    dir.write("page.htm", STRICT + "<html><head><title>T</title></head><body><p>x</p></body></html>");
    const auto r = run_cli({(dir / "page.htm").string(), "--format", "doc", "--diagnostics", "json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              R"({"type":"diagnostic","code":"P0004","severity":"warning","message":"legacy engine chosen: --format doc )"
              R"(is not ported to the css engine","file":null,"line":null,"column":null,"excerpt":null,"cause":null,)"
              R"("fix":"remove the option for a document identical to vErazO's, or pass --engine legacy to keep this )"
              R"(engine without this warning","referenced_by":null,"document":null,"fields":{"option":"--format doc",)"
              R"("output":"not identical to vErazO's"}})"
              "\n"
              R"({"type":"summary","document":"page","errors":0,"warnings":1,"notes":0,"codes":{"P0004":1}})"
              "\n");
}

TEST(ConvertDriver, ListPaths) {
    struct Case {
        const char* path;
        bool list;
    };
    const Case cases[] = {
        {"a.ixl", true},   {"dir/A.IXL", true}, {"a.b.Ixl", true},    {".ixl", false},
        {"a.ixl.htm", false}, {"a.ixl/", false}, {"/", false},         {"..", false},
        {"a.ixls", false}, {"a.xl", false},      {"a.\xFFxl", false}, {"ixl", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(quorbel::cli::is_list_path(c.path), c.list);
    }
}

TEST(ConvertDriver, TitleAndOutputOfTheRun) {
    struct Case {
        const char* input;
        std::string title;
        std::string pdb;
    };
    const Case cases[] = {
        {"site/index.htm", "index", "site/index.pdb"},
        {"a.b.htm", "a.b", "a.b.pdb"},
        {".profile", ".profile", ".profile.pdb"},
        {"noext", "noext", "noext.pdb"},
        {"bad\xFF.htm", "bad\xEF\xBF\xBD", "bad\xFF.pdb"},
        {"site/", "", ""},  // no file name: no title (no such input passes the checks)
        {"..", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        ConvertOptions options;
        options.inputs = {c.input};
        EXPECT_EQ(quorbel::cli::run_title(options), c.title);
        if (!c.pdb.empty()) {
            EXPECT_EQ(quorbel::cli::output_path(options, "pdb").native(), c.pdb);
        }
    }
    ConvertOptions options;
    EXPECT_EQ(quorbel::cli::run_title(options), "");
    EXPECT_TRUE(quorbel::cli::output_path(options, "pdb").empty());
    options.inputs = {"x/index.htm"};
    options.title = "";
    options.output = "given.pdb";
    EXPECT_EQ(quorbel::cli::run_title(options), "");
    EXPECT_EQ(quorbel::cli::output_path(options, "ixl").native(), "given.pdb");
}

// The css engine refuses the title "dErev" before anything else: a refusal at every step.
TEST(ConvertDriver, AfterACssRefusal) {
    TempDir dir;
    // Pages the checks find nothing in: the session thread's diagnostics reach standard error as
    // they are ready, so a finding could come before or after the engine's lines.
    dir.write("page.htm", STRICT + "<title>p</title><p>x\n");
    dir.write("notes.txt", "text");
    dir.write("linking.htm", STRICT + "<title>l</title><p><a href=\"notes.txt\">notes</a>\n");
    const std::string page = (dir / "page.htm").string();
    const std::string& refusal = DEREV_REFUSAL;
    const std::string p0003 = "warning: legacy engine chosen: the css engine does not port this document\n"
                              "  reason: --engine css: " + refusal +
                              "\n  output: not identical to vErazO's\n"
                              "  fix: pass --engine legacy to keep this engine without this warning, or --engine "
                              "css to make it an error\n";
    const std::string converting = "[doc 1/1 dErev]  converting...\n";
    const auto walked = [](std::size_t pages) {
        return "[doc 1/1 dErev]  exploring links... " + std::to_string(pages) + " pages found\n";
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
        std::string out;
    };
    const Case cases[] = {
        {"--engine css makes it an error", {page, "-t", "dErev", "--engine", "css"},
         converting + "error: --engine css: " + refusal + "\n" + WITHOUT_ENGINE_CSS, ""},
        {"--engine css --format doc", {page, "--engine", "css", "--format", "doc"},
         "[doc 1/1 page]  converting...\nerror: --engine css writes dErev documents only\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = run_cli(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_FALSE(fs::exists(dir / "page.pdb"));

    // Without --engine css the legacy engine converts the refused document and writes it, after
    // the walk when one is asked for.
    const std::string out = (dir / "out.pdb").string();
    auto legacy_lines = [&](const std::vector<std::string>& pages) {
        std::string lines;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const std::string percent = std::to_string((i + 1) * 100 / pages.size());
            lines += "[doc 1/1 dErev]  " + std::string(3 - percent.size(), ' ') + percent + " %  page " +
                     std::to_string(i + 1) + "/" + std::to_string(pages.size()) + "  " + pages[i] + "\n";
        }
        return lines + "[doc 1/1 dErev]  converting...\n[doc 1/1 dErev]  writing " + out +
               "...\n[doc 1/1 dErev]  done, " + std::to_string(fs::file_size(out)) + " bytes  " + out + "\n";
    };
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool walks;
        std::vector<std::string> pages = {"page.htm"};
        int excluded = 0;
    } taken_over[] = {
        {"P0003, then the legacy engine", {page, "-t", "dErev"}, false},
        {"--follow walks after the refusal", {page, "-t", "dErev", "--follow"}, true},
        // The legacy engine converts text pages, given or linked.
        {"a text page given", {(dir / "notes.txt").string(), "-t", "dErev"}, false, {"notes.txt"}},
        {"a linked text page", {(dir / "linking.htm").string(), "-t", "dErev", "--follow"}, true,
         {"linking.htm", "notes.txt"}},
        {"--exclude '*.txt' leaves the linked text page out",
         {(dir / "linking.htm").string(), "-t", "dErev", "--follow", "--exclude", "*.txt"}, true, {"linking.htm"}, 1},
        {"--depth walks after the refusal", {page, "-t", "dErev", "--depth", "2"}, true},
    };
    for (const auto& c : taken_over) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", out, "--force"});
        const auto r = run_cli(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, converting + p0003 + (c.walks ? walked(c.pages.size()) : "") + legacy_lines(c.pages));
        const std::string walk_line = c.walks ? followed(static_cast<int>(c.pages.size()), c.excluded) : "";
        EXPECT_TRUE(r.out.starts_with(walk_line + "Title: dErev\nWrote " + out)) << r.out;
        EXPECT_EQ(quorbel::test::read_file(out).substr(0, 7), std::string("dErev \0", 7));
    }
    const auto quiet = run_cli({page, "-t", "dErev", "--follow", "-q", "-o", out, "--force"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
}

// A refusal names the page it was met at (a linked page here, not the start page): in the error
// under --engine css (P0001), in P0003 as its file, and in the report line as refusal_page. Its
// fix works when followed: without --engine css the legacy engine writes the document; for a
// page over http, the pattern that leaves such pages out keeps the css engine.
TEST(ConvertDriver, ARefusalNamesItsPage) {
    TempDir dir;
    const std::string d = dir.path().string();
    dir.write("index.htm", STRICT + "<title>i</title><p><a href=\"b.htm\">b</a>\n");
    dir.write("b.htm", STRICT + "<title>b</title><p>x<input>\n");
    dir.write("web.htm", STRICT + "<title>w</title><p><a href=\"http://example.org/x.html\">web</a>\n");
    const std::string input_refusal = "FUN_1001f5f0: tag handler of tag 0x35: not ported";
    const std::string web_refusal =
        "FUN_100102b0: a page over http: the result of the fetch is the one of the network, not ported (B12)";

    auto r = run_cli({d + "/index.htm", "--follow", "--engine", "css", "-q", "-o", d + "/i.pdb"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: --engine css: " + input_refusal + "\n  file: " + d + "/b.htm\n" + WITHOUT_ENGINE_CSS);
    r = run_cli({d + "/index.htm", "--follow", "-o", d + "/i.pdb", "--report", "json", "--diagnostics", "json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("{\"type\":\"diagnostic\",\"code\":\"P0003\",\"severity\":\"warning\",\"message\":\"legacy "
                         "engine chosen: the css engine does not port this document\",\"file\":\"" + d + "/b.htm\","),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"refusal\":\"" + input_refusal + "\",\"pages_seen\":null,\"pages_converted\":null,"
                         "\"pages_skipped\":null,\"pages_unopened\":null,\"refusal_page\":\"" + d +
                         "/b.htm\",\"refusal_file\":null,\"refusal_line\":null}"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(fs::exists(dir / "i.pdb"));

    r = run_cli({d + "/web.htm", "--follow", "--engine", "css", "-q", "-o", d + "/w.pdb"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: --engine css: " + web_refusal +
                         "\n  file: http://example.org/x.html\n  fix: leave the pages over http out of the document with "
                         "--exclude 'RE::https?://.*' (the css engine does not fetch them)\n");
    r = run_cli({d + "/web.htm", "--follow", "--engine", "css", "-q", "-o", d + "/w.pdb", "--exclude",
                 "RE::https?://.*", "--report", "json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"engine\":\"css\",\"fallback_reason\":null,\"refusal\":null,"), std::string::npos)
        << r.out;
    EXPECT_TRUE(fs::exists(dir / "w.pdb"));
}

// A refusal met in another file of a page names that file after the page: an image the page
// shows (a 4 x 4 PNG of 8-bit palette indices, with the page that shows it first, a linked page
// here), the sheet of an @import with the line of the @import (named as the page writes its href,
// in the page's folder as on disk), a sheet over http. In the error under --engine css (P0001), the
// warning P0003, the report line (refusal_page, refusal_file, refusal_line), check's P0001 and
// dir's error alike.
TEST(ConvertDriver, ARefusalNamesTheFileItStandsIn) {
    using quorbel::test::ImageBytes;
    using quorbel::test::png_chunk;
    TempDir dir;
    const std::string d = dir.path().string();
    ImageBytes icon = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    ImageBytes rows;
    const ImageBytes row = {0, 0, 1, 2, 1};  // filter 0, four indices
    for (int y = 0; y < 4; ++y) rows.insert(rows.end(), row.begin(), row.end());
    for (const ImageBytes& chunk : {png_chunk("IHDR", {0, 0, 0, 4, 0, 0, 0, 4, 8, 3, 0, 0, 0}),
                                    png_chunk("PLTE", {0, 0, 0, 255, 0, 0, 0, 0, 255}),
                                    png_chunk("IDAT", quorbel::test::zlib_stream(rows)), png_chunk("IEND", {})})
        icon.insert(icon.end(), chunk.begin(), chunk.end());
    dir.write("Site/Icon.png", std::string(icon.begin(), icon.end()));
    dir.write("Site/index.htm", STRICT + "<title>i</title>\n<p><a href=\"pics.htm\">pictures</a>\n");
    dir.write("Site/pics.htm", STRICT + "<title>p</title>\n<p>an icon:\n<img src=\"Icon.png\" alt=\"i\">\n");
    dir.write("Sheets/import.htm",
              STRICT + "<title>s</title>\n<link rel=\"stylesheet\" href=\"css/main.css\">\n<p>x\n");
    dir.write("Sheets/CSS/Main.CSS", "p { margin: 0 }\n\n@import \"more.css\";\n");
    dir.write("Web/web.htm",
              STRICT + "<title>w</title>\n<link rel=\"stylesheet\" href=\"http://example.org/s.css\">\n<p>x\n");
    const std::string palette = "FUN_1008e0a0: palette: the DLL unfilters index by index on a ring of width + 1";
    const std::string import =
        "FUN_10078dd0: an @import in a linked sheet: its url is resolved against a base resolve_url (rules) does not "
        "port";
    const std::string web =
        "FUN_100102b0: a linked sheet over http: the fetch of the session (and session +0x24) is not ported";
    struct Case {
        const char* name;
        std::vector<std::string> input;
        std::string refusal;
        std::string page;
        std::string field;   // the field that names the file, as the text writes it
        std::string report;  // the end of the report line
    };
    const Case cases[] = {
        {"an 8-bit palette PNG", {d + "/Site/index.htm", "--follow"}, palette, d + "/Site/pics.htm",
         "  image: " + d + "/Site/Icon.png\n",
         "\"refusal_page\":\"" + d + "/Site/pics.htm\",\"refusal_file\":\"" + d +
             "/Site/Icon.png\",\"refusal_line\":null}"},
        {"an @import in a linked sheet", {d + "/Sheets/import.htm"}, import, d + "/Sheets/import.htm",
         "  sheet: " + d + "/Sheets/css/main.css:3\n",
         "\"refusal_page\":\"" + d + "/Sheets/import.htm\",\"refusal_file\":\"" + d +
             "/Sheets/css/main.css\",\"refusal_line\":3}"},
        {"a linked sheet over http", {d + "/Web/web.htm"}, web, d + "/Web/web.htm",
         "  sheet: http://example.org/s.css\n",
         "\"refusal_page\":\"" + d + "/Web/web.htm\",\"refusal_file\":\"http://example.org/s.css\","
         "\"refusal_line\":null}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.input;
        args.insert(args.end(), {"--engine", "css", "-q", "--force", "-o", d + "/out.pdb"});
        auto r = run_cli(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "error: --engine css: " + c.refusal + "\n  file: " + c.page + "\n" + c.field +
                             WITHOUT_ENGINE_CSS);

        // Taken over by the legacy engine: the warning P0003 and the report line say where.
        args = c.input;
        args.insert(args.end(), {"--report", "json", "--force", "-o", d + "/out.pdb"});
        r = run_cli(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("warning: legacy engine chosen: the css engine does not port this document\n  reason: "
                             "--engine css: " + c.refusal + "\n  file: " + c.page + "\n" + c.field),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.out.find("\"refusal\":\"" + c.refusal + "\",\"pages_seen\":null,\"pages_converted\":null,"
                             "\"pages_skipped\":null,\"pages_unopened\":null," + c.report),
                  std::string::npos)
            << r.out;

        // check: P0001 with the file as a field, and the report line of the refused document.
        args = {"check"};
        args.insert(args.end(), c.input.begin(), c.input.end());
        args.insert(args.end(), {"--diagnostics", "json", "--report", "json"});
        r = run_cli(args);
        EXPECT_EQ(r.status, 2);
        const std::string key = c.field.substr(2, c.field.find(':') - 2);
        const std::string value = c.field.substr(c.field.find(": ") + 2, c.field.size() - c.field.find(": ") - 3);
        EXPECT_NE(r.out.find("\"code\":\"P0001\",\"severity\":\"error\",\"message\":\"--engine css: " + c.refusal +
                             "\",\"file\":\"" + c.page + "\","),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("\"fields\":{\"" + key + "\":\"" + value + "\"}}\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\"pages_unopened\":0," + c.report), std::string::npos) << r.out;
    }

    // dir names the image and the page that shows it.
    const auto r = run_cli({"dir", d + "/Site", "-q", "-o", d + "/site.pdb"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("error: the folder cannot be converted\n  file: " + d + "/Site/pics.htm\n  image: " +
                                  d + "/Site/Icon.png\n  reason: " + palette + "\n"))
        << r.err;
}

// The css engine converts a linked text page, then refuses a later page: the legacy engine takes
// the refused document over, its text page included; --exclude '*.txt' leaves that page out.
TEST(ConvertDriver, ATextPageTheCssEngineMetBeforeItsRefusal) {
    TempDir dir;
    const std::string d = dir.path().string();
    dir.write("index.htm", STRICT + "<title>i</title><p><a href=\"notes.txt\">n</a> <a href=\"b.htm\">b</a>\n");
    dir.write("notes.txt", "notes\n");
    dir.write("b.htm", STRICT + "<title>b</title><p>x<input>\n");
    auto r = run_cli({d + "/index.htm", "--follow", "-q", "-o", d + "/i.pdb"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    r = run_cli({"info", d + "/i.pdb"});
    EXPECT_TRUE(r.out.ends_with("---\nn b\nnotes\nx\n\n")) << r.out;
    r = run_cli({d + "/index.htm", "--follow", "-q", "-o", d + "/x.pdb", "--exclude", "*.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = run_cli({"info", d + "/x.pdb"});
    EXPECT_TRUE(r.out.ends_with("---\nn b\nx\n\n")) << r.out;
}

namespace {

// Runs the program as a user without privileges, whom the permissions of a folder bind (root
// may write into a read-only folder): as it is when the test is not run by root, else through
// setpriv as nobody. None when that cannot be done.
std::optional<quorbel::test::RunOutput> run_unprivileged(const std::vector<std::string>& args, const fs::path& cwd) {
    if (::geteuid() != 0) return quorbel::test::run_binary(args, cwd);
    const std::string setpriv = "/usr/bin/setpriv";
    if (::access(setpriv.c_str(), X_OK) != 0) return std::nullopt;
    std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                    quorbel::test::program_binary().native()};
    all.insert(all.end(), args.begin(), args.end());
    return quorbel::test::run_program(setpriv, all, cwd);
}

}  // namespace

// An output folder in which no file can be made is found before anything is converted or
// walked, naming the folder (the output's own, or the one its missing folders would be made
// in); the fix, another output path, works, and so does the command init then prints for a
// site folder no document can be made in. crawl makes the missing folders of its list, as a
// conversion does. The page's broken link would be a warning of crawl's walk: none is shown, as
// the walk does not run.
TEST(ConvertDriver, AnOutputFolderNoFileCanBeMadeIn) {
    TempDir dir;
    const std::string d = dir.path().string();
    dir.write("site/page.htm", STRICT + "<title>p</title><p>x <a href=\"gone.htm\">gone</a>\n");
    dir.write("locked/page.htm", STRICT + "<title>l</title><p>x\n");
    ASSERT_EQ(run_cli({"crawl", d + "/site/page.htm", "-o", d + "/site/l.ixl", "-q"}).status, 0);
    fs::create_directories(dir / "open");
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir / "site", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir / "open", fs::perms::all);
    const std::string denied = "Permission denied (os error 13)";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string output;
    };
    const Case cases[] = {
        {"the output's folder", {"site/page.htm", "-o", "locked/p.pdb"}, d + "/locked/p.pdb"},
        {"a missing folder in it", {"site/page.htm", "-o", "locked/new/p.pdb", "--follow"}, d + "/locked/new/p.pdb"},
        {"dir, before the walk", {"dir", "site", "-o", "locked/s.pdb"}, d + "/locked/s.pdb"},
        {"crawl, before the walk", {"crawl", "site/page.htm", "-o", "locked/p.ixl"}, d + "/locked/p.ixl"},
        {"crawl, a missing folder in it", {"crawl", "site/page.htm", "-o", "locked/new/p.ixl"}, d + "/locked/new/p.ixl"},
        {"crawl of a list, before the walk", {"crawl", "site/l.ixl", "-o", "locked/l.ixl"}, d + "/locked/l.ixl"},
        {"init, before the walk", {"init", "site/page.htm", "-o", "locked/p.ixl"}, d + "/locked/p.ixl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = run_unprivileged(c.args, dir.path());
        if (!r) GTEST_SKIP() << "no way to run the program without privileges";
        EXPECT_EQ(r->status, 1);
        EXPECT_EQ(r->out, "");
        // init's list is named by no "referenced by".
        const std::string referenced = c.args.front() == "init" ? "" : "\n  referenced by: command line";
        EXPECT_EQ(r->err, "error: cannot write the output: no file can be made in the folder " + d + "/locked (" +
                              denied + ")\n  file: " + c.output + referenced +
                              "\n  fix: give another output path with -o\n");
    }
    for (const std::vector<std::string>& args : {std::vector<std::string>{"crawl", "site/page.htm", "-o", "open/p.ixl", "-q"},
                                                std::vector<std::string>{"init", "site/page.htm", "-o", "open/i.ixl", "--no-toc"}}) {
        SCOPED_TRACE(args.front() + ", the fix followed");
        const auto r = run_unprivileged(args, dir.path());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 0) << r->err;
        EXPECT_TRUE(fs::is_regular_file(dir / args[3])) << args[3];
    }
    // init writes its start page and bookmarks page in the site folder: that one is checked
    // before the walk as well, and its fix works for a site of one document.
    const auto site_locked = run_unprivileged({"init", "locked/page.htm", "-o", "open/l.ixl"}, dir.path());
    ASSERT_TRUE(site_locked);
    EXPECT_EQ(site_locked->status, 1);
    EXPECT_EQ(site_locked->err, "error: cannot write the output: no file can be made in the folder " + d + "/locked (" +
                                    denied + ")\n  file: " + d +
                                    "/locked/sommaire.htm\n  fix: let files be made in the site folder, where init "
                                    "writes its generated pages (or give --no-toc for a site that fits in one "
                                    "document)\n");
    const auto no_toc = run_unprivileged({"init", "locked/page.htm", "-o", "open/l.ixl", "--no-toc"}, dir.path());
    ASSERT_TRUE(no_toc);
    EXPECT_EQ(no_toc->status, 0) << no_toc->err;
    EXPECT_TRUE(fs::is_regular_file(dir / "open/l.ixl"));
    // Its command converts into the folder -o gave the list, not into the site folder, where
    // the document could not be written.
    const std::string command = "Convert it with:\n  quorbel-builder \"" + d + "/open/l.ixl\" -o \"" + d + "/open\"\n";
    EXPECT_NE(no_toc->out.find(command), std::string::npos) << no_toc->out;
    const auto converted = run_unprivileged({d + "/open/l.ixl", "-o", d + "/open", "-q"}, dir.path());
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->status, 0) << converted->err;
    EXPECT_TRUE(fs::is_regular_file(dir / "open/locked.pdb"));

    const auto fixed = run_unprivileged({"site/page.htm", "-o", "open/new/p.pdb", "-q"}, dir.path());
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->status, 0) << fixed->err;
    EXPECT_TRUE(fs::exists(dir / "open/new/p.pdb"));
    EXPECT_FALSE(fs::exists(dir / "locked/new"));

    const auto crawled = run_cli({"crawl", d + "/site/page.htm", "-o", d + "/lists/new/p.ixl", "-q"});
    EXPECT_EQ(crawled.status, 0) << crawled.err;
    EXPECT_TRUE(fs::is_regular_file(dir / "lists/new/p.ixl"));
    fs::permissions(dir / "locked", fs::perms::owner_all);
}

// Mistakes of the command line say what was meant, and the command their fix suggests works: a
// folder given as the input (dir, or --follow from its start page; for check, check --follow),
// a first word one edit from a command word that names no file, info of a file that is not a
// Palm database, and info without its file.
TEST(ConvertDriver, CommandLineMistakesNameTheirFix) {
    TempDir dir;
    const std::string d = dir.path().string();
    dir.write("site/index.html", STRICT + "<title>i</title><p><a href=\"b.html\">b</a>\n");
    dir.write("site/b.html", STRICT + "<title>b</title><p>b\n");
    ASSERT_EQ(run_cli({d + "/site/index.html", "-o", d + "/doc.pdb", "-q"}).status, 0);
    // A file of a name one edit from a command word is an input like any other.
    dir.write("chek", "a text page\n");

    // The fix's command: the text after "with: " up to the next ";" or the line's end, or after
    // "? " for a mistyped command word.
    const auto suggested = [](const std::string& err, std::string_view after, std::size_t nth) {
        std::size_t at = 0;
        for (std::size_t i = 0; i <= nth; ++i) at = err.find(after, at) + after.size();
        const std::size_t end = err.find_first_of(";\n", at);
        return err.substr(at, end - at);
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
        std::vector<std::string> fixes;  // the commands the fix suggests, each run in turn
    };
    const std::string folder = "error: input file not found: the path names a folder, not a page\n  file: " + d +
                               "/site\n  referenced by: command line\n  fix: ";
    const Case cases[] = {
        {"a folder", {"site"}, folder + "convert the text and HTML files of the folder with: quorbel-builder dir "
                                        "\"site\"; or convert the pages its start page leads to with: quorbel-builder "
                                        "\"site/index.html\" --follow\n",
         {"quorbel-builder dir \"site\"", "quorbel-builder \"site/index.html\" --follow"}},
        {"a folder to check", {"check", "site"},
         folder + "check the pages its start page leads to with: quorbel-builder check \"site/index.html\" --follow\n",
         {"quorbel-builder check \"site/index.html\" --follow"}},
        {"crawll", {"crawll", "site/index.html"},
         "error: input file not found\n  file: " + d + "/crawll\n  referenced by: command line\n  fix: no file has "
         "that name: did you mean the command crawl? quorbel-builder crawl \"site/index.html\"\n",
         {"quorbel-builder crawl \"site/index.html\""}},
        {"ifno", {"ifno", "doc.pdb"},
         "error: input file not found\n  file: " + d + "/ifno\n  referenced by: command line\n  fix: no file has "
         "that name: did you mean the command info? quorbel-builder info \"doc.pdb\"\n",
         {"quorbel-builder info \"doc.pdb\""}},
        {"cheque is two edits away", {"cheque", "site/index.html"},
         "error: input file not found\n  file: " + d + "/cheque\n  referenced by: command line\n  fix: check the "
         "path and its spelling (a relative path starts from the current folder, " + d + ")\n",
         {}},
        {"info of a page", {"info", "site/index.html"},
         "error: cannot read the document: the file is not a Palm database (truncated record list)\n  file: " + d +
             "/site/index.html\n  referenced by: command line\n  fix: give info a .pdb file: a dErev document or a "
             "Palm Doc text that quorbel-builder wrote\n",
         {"quorbel-builder info doc.pdb"}},
        {"info alone", {"info"}, "error: info needs the .pdb file to describe: quorbel-builder info <document.pdb>\n",
         {"quorbel-builder info doc.pdb"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = quorbel::test::run_binary(c.args, dir.path());
        EXPECT_EQ(r.status, c.args.front() == "check" ? 2 : 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        for (std::size_t i = 0; i < c.fixes.size(); ++i) {
            const std::string& fix = c.fixes[i];
            if (c.err.find(fix) != std::string::npos) {
                EXPECT_EQ(suggested(c.err, c.err.find("with: ") != std::string::npos ? "with: " : "? ", i), fix);
            }
            const auto fixed = quorbel::test::run_suggested(fix + " -q --force", dir.path());
            EXPECT_EQ(fixed.status, 0) << fix << "\n" << fixed.err;
        }
    }
    const auto text_page = quorbel::test::run_binary({"chek", "-q"}, dir.path());
    EXPECT_EQ(text_page.status, 0) << text_page.err;
    EXPECT_TRUE(fs::exists(dir / "chek.pdb"));
}

// A name that no file has as written and several have in other letter cases tells none of them.
// Typed on the command line (a page to convert or check, a list), or in a list (a source, to
// convert, check or crawl; a bookmarks file), it ends the run before anything is read, naming the
// name and every file it could be, with the fix; a name as written is taken whatever else its
// folder holds. A link of a page in that case leaves its page out: the check session names the
// files (P0007), and the legacy engine's walk counts it missing and names them in its broken link.
TEST(ConvertDriver, ANameOfSeveralFilesInOtherLetterCases) {
    TempDir dir;
    const std::string d = dir.path().string();
    dir.write("site/Page.htm", STRICT + "<title>P</title><p>P\n");
    dir.write("site/page.htm", STRICT + "<title>p</title><p>p\n");
    dir.write("site/index.htm", STRICT + "<title>i</title><p><a href=\"B.htm\">B</a> <a href=\"b.htm\">b</a>\n");
    dir.write("site/b.htm", STRICT + "<title>b</title><p>b\n");
    dir.write("site/B.HTM", STRICT + "<title>B</title><p>B\n");
    const std::string listed = quorbel::test::list_of({{{"site/PAGE.htm"}, "T", ""}});
    dir.write("Site.ixl", listed);
    dir.write("site.ixl", listed);
    dir.write("marks.ixl", quorbel::test::list_of({{{"site/Page.htm"}, "B",
                                                    "<Bookmarks><Document><Path>site/PAGE.htm</Path></Document>"
                                                    "</Bookmarks>"}}));
    const std::string files = "it matches 2 files in other letter cases, " + d + "/site/Page.htm and " + d +
                              "/site/page.htm\n  file: " + d + "/site/PAGE.htm\n";
    const std::string typed = "error: input file not found as written: " + files +
                              "  referenced by: command line\n  fix: type the name in the letter case of the file "
                              "meant, as the disk writes it\n";
    const std::string in_list = " of document 'T' not found as written: " + files + "  referenced by: " + d +
                                "/Site.ixl:4\n  fix: write the <Path> in the list in the letter case of the file "
                                "meant, as the disk writes it\n";
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {"a page to convert", {d + "/site/PAGE.htm", "-q"}, 1, typed},
        {"a page to check", {"check", d + "/site/PAGE.htm", "-q"}, 2, typed},
        {"a list",
         {d + "/SITE.ixl", "-o", d + "/out", "-q"},
         1,
         "error: input file not found as written: it matches 2 files in other letter cases, " + d + "/Site.ixl and " +
             d + "/site.ixl\n  file: " + d + "/SITE.ixl\n  referenced by: command line\n  fix: type the name in the "
             "letter case of the file meant, as the disk writes it\n"},
        {"a source of a list", {d + "/Site.ixl", "-o", d + "/out", "-q"}, 1, "error: source file" + in_list},
        {"a source of a list to check", {"check", d + "/Site.ixl", "-q"}, 2, "error: source file" + in_list},
        {"a source of a list to crawl", {"crawl", d + "/Site.ixl", "-q"}, 1, "error: source file" + in_list},
        {"a bookmarks file",
         {d + "/marks.ixl", "-o", d + "/out", "-q"},
         1,
         "error: bookmarks file of document 'B' not found as written: " + files + "  referenced by: " + d +
             "/marks.ixl:6\n  fix: write the <Path> in the list in the letter case of the file meant, as the disk "
             "writes it\n"},
        {"a page as written", {d + "/site/Page.htm", "-o", d + "/page.pdb", "-q"}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = run_cli(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_FALSE(fs::exists(dir / "Site_pages.ixl"));

    const std::string linked = "it matches 2 files in other letter cases, " + d + "/site/B.HTM and " + d + "/site/b.htm";
    const auto checked = run_cli({"check", d + "/site/index.htm", "--follow"});
    EXPECT_NE(checked.err.find("warning[P0007]: the page cannot be opened: it is not in the document\n  file: " + d +
                               "/site/B.htm\n  cause: no file has its name as written, and " + linked +
                               "\n  fix: write the link in the letter case of the file meant, as the disk writes "
                               "it\n"),
              std::string::npos)
        << checked.err;
    const auto legacy = run_cli({d + "/site/index.htm", "--follow", "--engine", "legacy", "-o", d + "/l.pdb"});
    EXPECT_EQ(legacy.status, 0) << legacy.err;
    EXPECT_NE(legacy.err.find("\n  link: B.htm\n  target: " + d + "/site/B.htm\n  reason: file not found as written: " +
                              linked + "\n"),
              std::string::npos)
        << legacy.err;
}

// A page larger than the 256 MiB a page may hold is named with its size and the limit (P0002,
// final: the legacy engine reads no larger page either); the fix, the page left out, works.
TEST(ConvertDriver, APageTooLargeIsNamed) {
    TempDir dir;
    const std::string d = dir.path().string();
    dir.write("index.htm", STRICT + "<title>i</title><p><a href=\"big.htm\">big</a>\n");
    dir.write("big.htm", "");
    fs::resize_file(dir / "big.htm", (std::uint64_t{1} << 28) + 1);  // sparse: nothing of it is written
    const std::string said = ": the page holds 268435457 bytes, more than the 268435456 (256 MiB) a page may hold\n"
                             "  file: " + d + "/big.htm\n  fix: split the page into smaller pages, or leave it out "
                             "of the document (--exclude leaves out a linked page)\n";
    auto r = run_cli({d + "/index.htm", "--follow", "-q", "-o", d + "/i.pdb"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: the css engine stopped with the DLL code 0x8007000e" + said);
    r = run_cli({d + "/index.htm", "--follow", "-q", "-o", d + "/i.pdb", "--engine", "css", "--diagnostics", "json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("{\"type\":\"diagnostic\",\"code\":\"P0002\",\"severity\":\"error\",\"message\":\"--engine "
                         "css: the DLL code 0x8007000e: the page holds 268435457 bytes,"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(dir / "i.pdb"));
    r = run_cli({d + "/index.htm", "--follow", "-q", "-o", d + "/i.pdb", "--exclude", "*/big.htm"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "i.pdb"));
}

// After a refusal of the css engine, a table the legacy engine cannot hold names its page, the
// first words of the table and the --exclude pattern that leaves the page out; the run given
// that pattern writes the document, and its last line, after the Wrote line, says that the
// legacy engine wrote it and how many images (of distinct sources) it left out.
TEST(ConvertDriver, WhatAFallBackLeavesOut) {
    TempDir dir;
    dir.write("site/index.html", "<html><body bgcolor=red><p><img src=a.png alt=a> <img src=b.png alt=b> "
                                 "<img src=a.png alt=again> <a href=\"sub/wide.html\">wide</a></p></body></html>");
    std::string wide = "<table><tr><th>Name</th>";
    for (int i = 1; i < 256; ++i) wide += "<td>v" + std::to_string(i) + "</td>";
    dir.write("site/sub/wide.html", wide + "</tr></table>");

    auto r = quorbel::test::run_binary({"site/index.html", "--follow", "-o", "s.pdb", "-q"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "error: --engine legacy: the cell count of a row group is 256, over the 255 its 8-bit field holds; "
              "split the table, or convert with --engine css (the default engine, which splits tables like vErazO) "
              "unless that engine already refused this document\n"
              "  file: " + (dir / "site/sub/wide.html").native() + "\n"
              "  table: Name v1 v2 v3 v4 v5 v6 v7\u2026\n"
              "  fix: leave that page out with --exclude \"WC:C:file://" + dir.path().native() +
                  "/site/sub/wide.html\"\n");
    EXPECT_FALSE(fs::exists(dir / "s.pdb"));

    const std::string printed = "WC:C:file://" + dir.path().native() + "/site/sub/wide.html";
    r = quorbel::test::run_binary({"site/index.html", "--follow", "-o", "s.pdb", "--exclude", printed}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string size = std::to_string(fs::file_size(dir / "s.pdb"));
    EXPECT_TRUE(r.out.ends_with("\nWrote s.pdb: " + size + " bytes, 15 records (1 pages, 1 blocks, 0 links, dErev "
                                "format, Latin-1)\nWritten by the legacy engine, 2 images left out: the css engine "
                                "does not port this document (P0003)\n"))
        << r.out;

    // Quiet or JSON runs print no result lines, so not this one either; --engine legacy is no
    // fall-back.
    r = quorbel::test::run_binary({"site/index.html", "--follow", "-o", "q.pdb", "-q", "--exclude", "*/wide.html"},
                                  dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    r = quorbel::test::run_binary({"site/index.html", "-o", "l.pdb", "--engine", "legacy"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("Written by"), std::string::npos) << r.out;
}

// crawl walks the site, prints what it found, reports the broken links of the pages found and
// writes the pages as a list of one document.
TEST(ConvertDriver, CrawlWritesTheList) {
    TempDir dir;
    dir.write("index.htm", "<a href='a.htm'>a</a> <a href='B.HTM'>b</a> <a href='private/x.htm'>x</a>");
    dir.write("a.htm", "<a href='index.htm'>back</a> <a href='gone.htm'>gone</a>");
    dir.write("b.htm", "<a href='../other/index.htm'>other</a>");
    const std::string index = (dir / "index.htm").string();
    const fs::path list = dir / "index.ixl";

    const auto plain = run_cli({"crawl", index, "--depth", "1"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, "Followed links: 3 pages, 0 links to other documents, 0 links excluded, 1 missing files\n"
                         "Wrote " + list.string() + " (3 pages)\n");
    EXPECT_NE(plain.err.find("gone.htm"), std::string::npos) << plain.err;
    EXPECT_TRUE(plain.err.ends_with("warning: 3 broken links (see warnings above)\n")) << plain.err;
    auto read = quorbel::ixl::read_list(list);
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->documents.size(), 1u);
    const quorbel::ixl::ListDocument& document = read->documents.front();
    EXPECT_EQ(document.sources,
              (std::vector<std::string>{index, (dir / "a.htm").string(), (dir / "B.HTM").string()}));
    EXPECT_EQ(document.title, "index");
    EXPECT_EQ(document.destination, dir.path().string() + "/");
    EXPECT_EQ(document.excludes, std::vector<std::string>{"RE::https?://.*"});
    EXPECT_TRUE(document.externals.empty());
    EXPECT_EQ(document.depth_value, 0u);

    const auto again = run_cli({"crawl", index, "--depth", "1"});
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(again.err.ends_with(output_exists(list))) << again.err;

    const fs::path pages = dir / "pages.ixl";
    const auto left_out = run_cli({"crawl", index, "--exclude", "*/private/*", "--external", "other/=o.pdb", "-o",
                                   pages.string(), "-t", "Site", "-q"});
    EXPECT_EQ(left_out.status, 0) << left_out.err;
    EXPECT_EQ(left_out.out, "");
    read = quorbel::ixl::read_list(pages);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->documents.front().title, "Site");
    EXPECT_EQ(read->documents.front().excludes, std::vector<std::string>{"WC::*/private/*"});
    EXPECT_EQ(read->documents.front().externals,
              (std::vector<quorbel::cli::ExternalPair>{{"other/", "o.pdb"}}));

    const auto bad = run_cli({"crawl", index, "--exclude", "re::(", "--force"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_TRUE(bad.err.starts_with("error: bad pattern 're::(': ")) << bad.err;
}

// A page whose name a list cannot hold so that its reader finds the same file (a control
// character, bytes that are not UTF-8) is left out of the crawl's list with a warning naming
// it; the list written reads back.
TEST(ConvertDriver, CrawlLeavesOutThePagesItsListCannotName) {
    TempDir dir;
    dir.write("index.htm", "<a href='c\x01.htm'>c</a> <a href='b%FF.htm'>b</a> <a href='e%C3%A9.htm'>e</a>");
    dir.write("c\x01.htm", "<p>c");
    dir.write("b\xFF.htm", "<p>b");
    dir.write("e\xC3\xA9.htm", "<p>e");
    const std::string index = (dir / "index.htm").string();
    const fs::path list = dir / "pages.ixl";

    const auto r = run_cli({"crawl", index, "-o", list.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with("Wrote " + list.string() + " (2 pages)\n")) << r.out;
    const std::string fix =
        "  fix: rename the file and the links to it (a name in UTF-8 without control characters nor '\\', and no "
        "white space at either end), then crawl again\n";
    EXPECT_NE(r.err.find("warning: page left out of the list: its name holds U+0001, which XML 1.0 cannot hold\n"
                         "  file: " + dir.path().string() + "/c\\u0001.htm\n" + fix),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("warning: page left out of the list: its name is not valid UTF-8 (the byte 0xFF)\n"
                         "  file: " + dir.path().string() + "/b\xEF\xBF\xBD.htm\n" + fix),
              std::string::npos)
        << r.err;
    const auto read = quorbel::ixl::read_list(list);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->documents.front().sources, (std::vector<std::string>{index, (dir / "e\xC3\xA9.htm").string()}));

    // In JSON the warnings are lines of their own, the quiet run leaves them out.
    const auto json = run_cli({"crawl", index, "-o", list.string(), "--force", "--diagnostics", "json"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find(R"("severity":"warning","message":"page left out of the list: its name holds U+0001)"),
              std::string::npos)
        << json.out;
    const auto quiet = run_cli({"crawl", index, "-o", list.string(), "--force", "-q"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, "");
}

TEST(ConvertDriver, TheCssRequest) {
    ConvertOptions options;
    options.inputs = {"a.htm", "b.htm"};
    options.excludes = {"*.pdf", "RE:x"};
    const quorbel::ConversionRequest plain = quorbel::cli::css_request(options, "T");
    EXPECT_EQ(plain.sources, options.inputs);
    EXPECT_EQ(plain.title, "T");
    EXPECT_EQ(plain.excludes, (std::vector<std::string>{"WC::*.pdf", "RE:x"}));
    EXPECT_TRUE(plain.memory_pages.empty());
    EXPECT_EQ(plain.depth, 0u);
    EXPECT_FALSE(plain.command_line_externals);
    EXPECT_FALSE(plain.export_all);
    EXPECT_TRUE(plain.sniff_text);
    EXPECT_EQ(plain.workers, nullptr);
    EXPECT_TRUE(plain.count_sources_first);
    quorbel_format::WorkerPool workers(2);
    options.workers = &workers;
    EXPECT_EQ(quorbel::cli::css_request(options, "T").workers, &workers);
    options.workers = nullptr;
    EXPECT_EQ(plain.options.link_options, quorbel::ListOptions::defaults().link_options);

    options.follow = true;
    EXPECT_EQ(quorbel::cli::css_request(options, "T").depth, 99u);
    options.depth = 2;
    EXPECT_EQ(quorbel::cli::css_request(options, "T").depth, 2u);
    options.follow = false;
    EXPECT_EQ(quorbel::cli::css_request(options, "T").depth, 2u);  // --depth alone is followed
    options.externals = {{"http://x/", "x"}};
    options.export_all = true;
    const quorbel::ConversionRequest other = quorbel::cli::css_request(options, "T");
    EXPECT_TRUE(other.command_line_externals);
    EXPECT_TRUE(other.export_all);
}

// One page converted by the program itself, in its own folder: the lines, the file, the refusal
// of a second run, the legacy engine.
TEST(ConvertDriver, APageEndToEnd) {
    // A fixed date, so that two runs write the same bytes.
    const std::vector<std::string> fixed_date = {"SOURCE_DATE_EPOCH=1000000000"};
    TempDir dir;
    dir.write("page.html", "<html><head><title>A page</title></head><body><p>Hello <b>world</b>.</p></body></html>");
    auto r = quorbel::test::run_binary({"page.html", "-o", "page.pdb"}, dir.path(), fixed_date);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string bytes = quorbel::test::read_file(dir / "page.pdb");
    ASSERT_GE(bytes.size(), 78u);
    EXPECT_EQ(bytes.substr(60, 8), "SDocVorI");
    const std::string records = std::to_string((static_cast<unsigned char>(bytes[76]) << 8) |
                                               static_cast<unsigned char>(bytes[77]));
    EXPECT_EQ(r.out, "Title: page\nWrote page.pdb: " + std::to_string(bytes.size()) + " bytes, " + records +
                         " records (1 pages, 0 blocks, 0 links, dErev format, Windows-1252)\n");
    EXPECT_EQ(r.err, "[doc 1/1 page]  converting...\n"
                     "page.html:1:1: warning[H0001]: the page has no DOCTYPE: it is read as HTML 4.01 Transitional\n"
                     "  excerpt: <html><head><title>A page</title></head><body><p>Hello <b>world</b>.</p></body></html>\n"
                     "  fix: begin the page with <!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
                     "\"http://www.w3.org/TR/html4/strict.dtd\">\n"
                     "[doc 1/1 page]  writing page.pdb...\n[doc 1/1 page]  done, " +
                         std::to_string(bytes.size()) + " bytes  page.pdb\n");

    r = quorbel::test::run_binary({"page.html", "-o", "page.pdb"}, dir.path(), fixed_date);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, output_exists(dir / "page.pdb"));

    // Quiet: nothing on standard output, and the file is written.
    r = quorbel::test::run_binary({"page.html", "-o", "quiet.pdb", "-q"}, dir.path(), fixed_date);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(quorbel::test::read_file(dir / "quiet.pdb"), bytes);

    // The report line follows the written document.
    r = quorbel::test::run_binary({"page.html", "-o", "page.pdb", "--force", "-q", "--report", "json"}, dir.path(),
                                  fixed_date);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with(R"({"type":"report")")) << r.out;
    EXPECT_NE(r.out.find(R"("engine":"css","fallback_reason":null,"refusal":null,"pages_seen":1,)"
                         R"("pages_converted":1,"pages_skipped":0,"pages_unopened":0,"refusal_page":null,)"
                         R"("refusal_file":null,"refusal_line":null})"),
              std::string::npos)
        << r.out;

    r = quorbel::test::run_binary({"page.html", "-o", "legacy.pdb", "--engine", "legacy", "-q"}, dir.path(),
                                  fixed_date);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(quorbel::test::read_file(dir / "legacy.pdb").substr(60, 8), "SDocVorI");
}

// The Wrote line of a css document counts the pages converted and the link entries written;
// its blocks stay 0.
TEST(ConvertDriver, TheWroteLineCountsThePagesAndLinksOfTheDocument) {
    TempDir dir;
    dir.write("a.htm", "<p><a href=\"b.htm\">b</a> <a href=\"c.htm\">c</a>");
    dir.write("b.htm", "<p><a href=\"c.htm\">c</a> <a href=\"a.htm\">a</a>");
    dir.write("c.htm", "<p>end");
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string counts;
    };
    const Case cases[] = {
        {"no walk", {}, " (1 pages, 0 blocks, 2 links, dErev format, Windows-1252)\n"},
        {"--follow", {"--follow"}, " (3 pages, 0 blocks, 4 links, dErev format, Windows-1252)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {(dir / "a.htm").string(), "-o", (dir / "a.pdb").string(), "--force"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = run_cli(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out.ends_with(c.counts)) << r.out;
    }
}

// The css engine follows links to --depth, to 99 with --follow, and not at all without either.
TEST(ConvertDriver, LinkDepth) {
    TempDir dir;
    dir.write("a.htm", "<p><a href=\"b.htm\">b</a>");
    dir.write("b.htm", "<p><a href=\"c.htm\">c</a>");
    dir.write("c.htm", "<p><a href=\"d.htm\">d</a>");
    dir.write("d.htm", "<p>end");
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string counts;
    };
    const Case cases[] = {
        {"no walk", {}, R"("pages_seen":2,"pages_converted":1,"pages_skipped":1,)"},
        {"--depth 2 alone", {"--depth", "2"}, R"("pages_seen":4,"pages_converted":3,"pages_skipped":1,)"},
        {"--follow", {"--follow"}, R"("pages_seen":4,"pages_converted":4,"pages_skipped":0,)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {(dir / "a.htm").string(), "-o", (dir / "a.pdb").string(),
                                         "--force", "-q", "--report", "json"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = run_cli(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.counts), std::string::npos) << r.out;
    }
}

// The encoding checks of a page reach the run's diagnostics: a reference vErazO reads as
// windows-1252 is one H0413 note, as a JSON line and in text.
TEST(ConvertDriver, EncodingNotesOfAPage) {
    TempDir dir;
    dir.write("page.htm", "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><title>T</title><p>x &#150; y");
    const std::string page = (dir / "page.htm").string();
    const std::string out = (dir / "out.pdb").string();
    const auto json = run_cli({page, "-o", out, "--force", "--diagnostics", "json"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find(
                  "{\"type\":\"diagnostic\",\"code\":\"H0413\",\"severity\":\"note\",\"message\":\"numeric character "
                  "reference &#150; is read as windows-1252 by vErazO: \u2013 (U+2013)\",\"file\":\"" +
                  page +
                  "\",\"line\":1,\"column\":72,\"excerpt\":\"<!DOCTYPE HTML PUBLIC \\\"-//W3C//DTD HTML 4.01//EN\\\">"
                  "<title>T</title><p>x &#150; y\",\"cause\":\"U+0096 is a C1 control in HTML 4; vErazO (FUN_1006be60, "
                  "FUN_1006be40) reads 0x80 to 0x9F as windows-1252, other browsers may not\",\"fix\":\"write "
                  "&#8211;\",\"referenced_by\":null,\"document\":\"page\",\"fields\":{\"entity\":\"&#150;\"}}\n"),
              std::string::npos)
        << json.out;
    const auto text = run_cli({page, "-o", out, "--force"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.err.find(page + ":1:72: note[H0413]: numeric character reference &#150; is read as windows-1252 "
                                   "by vErazO: \u2013 (U+2013)\n  entity: &#150;\n"),
              std::string::npos)
        << text.err;
    EXPECT_NE(text.err.find("\n  fix: write &#8211;\n"), std::string::npos);
}
