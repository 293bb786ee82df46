#include "cli/check.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "lint/diagnostic.hpp"
#include "lint/emit.hpp"
#include "progress.hpp"
#include "support/list_text.hpp"
#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace cli = quorbel::cli;
using quorbel::lint::RunEvent;
using quorbel::test::lines_starting;
using quorbel::test::list_of;
using quorbel::test::run_cli;
using quorbel::test::TempDir;

namespace {

using Doc = quorbel::test::ListDoc;

std::string page(std::string_view body) { return quorbel::test::valid_page(body); }

// A page the css engine refuses (an <input> element), with a link to a page that is not there.
const std::string REFUSED_PAGE = page("<p>x<input>\n<p><a href=\"gone.htm\">gone</a>\n");
const std::string INPUT_REFUSAL = "FUN_1001f5f0: tag handler of tag 0x35: not ported";

// The codes of the JSON diagnostic lines, in order.
std::vector<std::string> codes_of(const std::string& out) {
    const std::string head = "{\"type\":\"diagnostic\",\"code\":\"";
    std::vector<std::string> codes;
    for (const std::string& line : lines_starting(out, head)) codes.push_back(line.substr(head.size(), 5));
    return codes;
}

// Every path under a folder, the folder's own entries included.
std::set<std::string> tree(const fs::path& folder) {
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) paths.insert(entry.path().string());
    return paths;
}

}  // namespace

// The exit status of a page: notes only 0, a warning 1, an error 2; the stand-ins of the run
// (no input, an input not found) end it with 2 before anything is checked.
// Each kind of page check reports through the command: attributes, encodings and CSS.
TEST(Check, EveryKindOfPageCheck) {
    const TempDir dir;
    const std::string d = dir.path().string();
    struct Case {
        const char* page;
        std::string body;
        int status;
        std::vector<std::string> codes;
    };
    const std::vector<Case> cases = {
        {"attribute.htm", "<p><span href=\"x\">x</span>\n", 1, {"H0302"}},
        {"encoding.htm", "<p>a &#150; b\n", 0, {"H0413"}},
        {"style.htm", "<p style=\"colour: red\">x\n", 1, {"C0101"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        dir.write(c.page, page(c.body));
        const auto r = run_cli({"check", d + "/" + c.page, "--diagnostics", "json"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(codes_of(r.out), c.codes) << r.out;
    }
}

TEST(Check, ExitStatusOfAPage) {
    const TempDir dir;
    const std::string d = dir.path().string();
    dir.write("clean.htm", page("<p>x\n"));
    dir.write("note.htm", page("<p><a href=\"clean.htm\">outside the document</a>\n"));  // L0004
    dir.write("warning.htm", "<p>no DOCTYPE\n");                                          // H0001
    dir.write("error.htm", REFUSED_PAGE);                                              // P0001
    struct Case {
        const char* page;
        int status;
        std::vector<std::string> codes;
    };
    const std::vector<Case> cases = {
        {"clean.htm", 0, {}},
        {"note.htm", 0, {"L0004"}},
        {"warning.htm", 1, {"H0001"}},
        {"error.htm", 2, {"P0001"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        // -o shapes no path of a page document: nothing is made there.
        const auto r = run_cli({"check", d + "/" + c.page, "--diagnostics", "json", "-o", d + "/out/x.pdb"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(codes_of(r.out), c.codes) << r.out;
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(tree(dir.path()).size(), 4u);  // nothing written beside the pages

    // L0004 of pages given on the command line names its options; followed, the fix takes the
    // linked page into the document, with --follow or with --depth alone, as its cause says.
    const auto outside = run_cli({"check", d + "/note.htm", "-q"});
    EXPECT_NE(outside.err.find("  cause: the page is past the depth of the links followed: without --follow or "
                               "--depth no link is followed, and --follow alone goes 99 links deep; the loop of the "
                               "pages skips it (FUN_10011530)\n"
                               "  fix: nothing if this is meant; else convert with --follow (and --depth N to follow "
                               "links N deep), or change the --exclude patterns\n"),
              std::string::npos)
        << outside.err;
    for (const std::vector<std::string>& options : {std::vector<std::string>{"--follow"}, {"--depth", "1"}}) {
        SCOPED_TRACE(options.front());
        std::vector<std::string> args = {"check", d + "/note.htm", "--diagnostics", "json"};
        args.insert(args.end(), options.begin(), options.end());
        const auto followed = run_cli(args);
        EXPECT_EQ(followed.status, 0);
        EXPECT_EQ(codes_of(followed.out), std::vector<std::string>{}) << followed.out;
    }

    const auto none = run_cli({"check"});
    EXPECT_EQ(none.status, 2);
    EXPECT_TRUE(none.err.starts_with("error: no input file given\n\nQuorbel Builder")) << none.err;
    const auto missing = run_cli({"check", d + "/gone.htm", d + "/clean.htm"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(missing.err.starts_with("error: input file not found\n  file: " + d + "/gone.htm\n")) << missing.err;
}

// A C1 control of a page (U+009B, which a terminal reads as the start of a command) is escaped
// in the JSON lines as \u009b, as text mode shows it as U+FFFD: neither form writes it raw.
TEST(Check, ControlsOfAPageAreNeverWrittenRaw) {
    const TempDir dir;
    const std::string d = dir.path().string();
    dir.write("csi.htm", "<p>red \xC2\x9B" "31m text\n");  // no DOCTYPE: H0001 quotes the line
    const auto json = run_cli({"check", d + "/csi.htm", "--diagnostics", "json"});
    EXPECT_EQ(json.status, 1);
    EXPECT_NE(json.out.find(R"("excerpt":"<p>red \u009b31m text",)"), std::string::npos) << json.out;
    EXPECT_EQ(json.out.find("\xC2\x9B"), std::string::npos);
    const auto text = run_cli({"check", d + "/csi.htm", "-q"});
    EXPECT_NE(text.err.find("  excerpt: <p>red \xEF\xBF\xBD" "31m text\n"), std::string::npos) << text.err;
    EXPECT_EQ(text.err.find("\xC2\x9B"), std::string::npos);
}

// An e-mail address, a telephone number, a news group or an ftp address is no page to open: a
// walk that meets them gives no P0007, counts no page it could not open, and check ends with 0.
TEST(Check, LinksToNoPage) {
    const TempDir dir;
    const std::string d = dir.path().string();
    dir.write("contact.htm", page("<p><a href=\"mailto:ann@example.org\">mail</a> <a href=\"tel:+4412345\">call</a>\n"
                                  "<p><a href=\"news:comp.lang.c\">news</a> <a href=\"ftp://example.org/f.txt\">ftp</a>\n"));
    const auto r = run_cli({"check", d + "/contact.htm", "--follow", "--diagnostics", "json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(codes_of(r.out), std::vector<std::string>{}) << r.out;
    EXPECT_EQ(r.err, "");
    const auto text = run_cli({"check", d + "/contact.htm", "--follow", "-q"});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.err, "");

    const auto converted = run_cli({d + "/contact.htm", "--follow", "-q", "--report", "json", "-o", d + "/c.pdb"});
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_NE(converted.out.find("\"pages_seen\":1,\"pages_converted\":1,\"pages_skipped\":0,\"pages_unopened\":0,"),
              std::string::npos)
        << converted.out;
}

// Two files whose names differ only in letter case are two pages of the document and of its
// checks: each is judged (its C0101 named by its own path), and each link with an anchor is
// judged against the file it names: page.html#low is sound, page.html#up is not.
TEST(Check, EachFileIsItsOwnPage) {
    const TempDir dir;
    const std::string d = dir.path().string();
    dir.write("index.html", page("<p><a href=\"Page.html\">up</a> <a href=\"page.html\">low</a>\n"
                                 "<p><a href=\"page.html#low\">low</a> <a href=\"page.html#up\">up</a>\n"));
    dir.write("Page.html", page("<p style=\"colour: red\"><a name=\"up\">up</a>\n"));
    dir.write("page.html", page("<p style=\"colour: red\"><a name=\"low\">low</a>\n"));
    const auto r = run_cli({"check", d + "/index.html", "--follow", "--no-group", "--diagnostics", "json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    // Each diagnostic line up to its message, with its file.
    std::vector<std::string> found;
    for (const std::string& line : lines_starting(r.out, "{\"type\":\"diagnostic\"")) {
        const std::size_t code = line.find("\"code\":\"") + 8;
        const std::size_t file = line.find("\"file\":\"") + 8;
        found.push_back(line.substr(code, 5) + " " + line.substr(file, line.find('"', file) - file));
    }
    EXPECT_EQ(found, (std::vector<std::string>{"C0101 " + d + "/Page.html", "C0101 " + d + "/page.html",
                                               "L0003 " + d + "/index.html"}))
        << r.out;
    EXPECT_NE(r.out.find("\"message\":\"the anchor '#up' is not in the page " + d + "/page.html\""),
              std::string::npos)
        << r.out;
}

// A page and its image are named as the disk writes their files, in the form the command line
// gives them, by their diagnostics and by the refusal met at the page, whichever road reaches
// it: given with the file's own letter case or linked in another, checked or converted (the
// legacy engine then takes over), given absolute or relative. Its sheet is named as the page
// writes it (style.css for the file Style.CSS), in the page's folder as on disk. The css engine
// keys a page's address, and so the URL of its sheet, in lower case.
TEST(Check, APageNamedAsTheDiskWritesIt) {
    const TempDir dir;
    const std::string d = dir.path().string();
    // The css engine refuses the background of the page.
    dir.write("APIchunk7.html",
              "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n<html><head><title>t</title>"
              "<link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\"></head><body bgcolor=\"red\">\n"
              "<p style=\"colour: red\">x <img src=\"img/bad.bmp\" alt=\"b\">\n</body></html>\n");
    dir.write("Style.CSS", "p { colour: red }\n");
    dir.write("Img/Bad.bmp", "BM");  // an image the converter cannot load: L0103 names its file
    dir.write("Index.html", page("<p><a href=\"apichunk7.html\">chunk</a>\n"));
    const std::string background =
        "FUN_1001bd70: a page background (record +0x1a8 & 1): its colour in the document object is not carried, B12";
    const auto refusal = [&background](const std::string& file) {
        return "error: --engine css: " + background + "\n  file: " + file +
               "\n  fix: convert the document without --engine css (check converts as --engine css does): the "
               "legacy engine then takes over a document the css engine refuses, with the warning P0003\n";
    };
    const std::string colour = "warning[C0101]: 'colour' is not a property of CSS 2: the declaration is ignored\n";
    // The text of a run names the page, its sheet and the refusal's page the disk's way alone.
    const auto named_as_on_disk = [&](const quorbel::test::RunOutput& r, const std::string& folder) {
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("\n" + folder + "APIchunk7.html:3:11: " + colour), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(folder + "style.css:1:5: " + colour), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(refusal(folder + "APIchunk7.html")), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\n  file: " + folder + "Img/Bad.bmp\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("apichunk7"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Style.CSS"), std::string::npos) << r.err;
    };

    named_as_on_disk(run_cli({"check", d + "/APIchunk7.html", "-q"}), d + "/");
    named_as_on_disk(run_cli({"check", d + "/Index.html", "--follow", "-q"}), d + "/");
    named_as_on_disk(run_cli({"check", d + "/INDEX.HTML", "--follow", "-q"}), d + "/");
    // Given relative, named relative.
    named_as_on_disk(quorbel::test::run_binary({"check", "index.html", "--follow", "-q"}, dir.path()), "");

    // In JSON lines: the diagnostics, P0001 and the report.
    const auto linked = run_cli({"check", d + "/Index.html", "--follow", "--diagnostics", "json", "--report", "json"});
    EXPECT_EQ(linked.status, 2);
    const std::string file = "\"file\":\"" + d + "/APIchunk7.html\",";
    EXPECT_NE(linked.out.find("\"code\":\"P0001\",\"severity\":\"error\",\"message\":\"--engine css: " + background +
                              "\"," + file),
              std::string::npos)
        << linked.out;
    const std::string refused_page =
        "\"refusal_page\":\"" + d + "/APIchunk7.html\",\"refusal_file\":null,\"refusal_line\":null}";
    EXPECT_NE(linked.out.find(refused_page), std::string::npos) << linked.out;
    EXPECT_EQ(linked.out.find("apichunk7"), std::string::npos) << linked.out;

    // Converted, the legacy engine takes over: the warning P0003 and the report name the page.
    const auto converted =
        run_cli({d + "/Index.html", "--follow", "--report", "json", "-o", d + "/chunk.pdb", "--diagnostics", "json"});
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_NE(converted.out.find("\"code\":\"P0003\",\"severity\":\"warning\",\"message\":\"legacy engine chosen: the "
                                 "css engine does not port this document\"," + file),
              std::string::npos)
        << converted.out;
    EXPECT_NE(converted.out.find(refused_page), std::string::npos)
        << converted.out;
    EXPECT_EQ(converted.out.find("apichunk7"), std::string::npos) << converted.out;
}

// Links to missing anchors are held until the document is kept, then shown as they were found,
// byte for byte, in text and in JSON lines: an anchor named like the words of the message too.
TEST(Check, HeldMissingAnchorsAreShownAsFound) {
    const TempDir dir;
    const std::string d = dir.path().string();
    dir.write("a.htm", page("<p><a href=\"#nowhere\">x</a> <a href=\"b.htm#page\">y</a>\n"));
    dir.write("b.htm", page("<p>b\n"));
    const std::string excerpt = "<p><a href=\"#nowhere\">x</a> <a href=\"b.htm#page\">y</a>";
    const auto text = run_cli({"check", d + "/a.htm", "--follow", "-q"});
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.err,
              d + "/a.htm:3:13: warning[L0003]: the anchor '#nowhere' is not in the page " + d + "/a.htm\n"
              "  element: a\n"
              "  attribute: href\n"
              "  link: #nowhere\n"
              "  target: " + d + "/a.htm\n"
              "  anchor: nowhere\n"
              "  excerpt: " + excerpt + "\n"
              "  cause: the page has no <a name=\"nowhere\"> and no element with id=\"nowhere\" (vErazO compares the "
              "names byte for byte, letter case included): the link cannot reach it\n"
              "  fix: add id=\"nowhere\" to the element the link must reach, or correct the fragment of the link\n" +
              d + "/a.htm:3:38: warning[L0003]: the anchor '#page' is not in the page " + d + "/b.htm\n"
              "  element: a\n"
              "  attribute: href\n"
              "  link: b.htm#page\n"
              "  target: " + d + "/b.htm\n"
              "  anchor: page\n"
              "  excerpt: " + excerpt + "\n"
              "  cause: the page has no <a name=\"page\"> and no element with id=\"page\" (vErazO compares the "
              "names byte for byte, letter case included): the link cannot reach it\n"
              "  fix: add id=\"page\" to the element the link must reach, or correct the fragment of the link\n");

    const auto json = run_cli({"check", d + "/a.htm", "--follow", "--diagnostics", "json"});
    EXPECT_EQ(json.status, 1);
    const std::string json_excerpt = R"(<p><a href=\"#nowhere\">x</a> <a href=\"b.htm#page\">y</a>)";
    EXPECT_EQ(json.out,
              R"({"type":"diagnostic","code":"L0003","severity":"warning","message":"the anchor '#nowhere' is not in the page )" +
                  d + R"(/a.htm","file":")" + d + R"(/a.htm","line":3,"column":13,"excerpt":")" + json_excerpt +
                  R"(","cause":"the page has no <a name=\"nowhere\"> and no element with id=\"nowhere\" (vErazO compares the names byte for byte, letter case included): the link cannot reach it","fix":"add id=\"nowhere\" to the element the link must reach, or correct the fragment of the link","referenced_by":null,"document":"a","fields":{"element":"a","attribute":"href","link":"#nowhere","target":")" +
                  d + R"(/a.htm","anchor":"nowhere"}})" "\n"
                  R"({"type":"diagnostic","code":"L0003","severity":"warning","message":"the anchor '#page' is not in the page )" +
                  d + R"(/b.htm","file":")" + d + R"(/a.htm","line":3,"column":38,"excerpt":")" + json_excerpt +
                  R"(","cause":"the page has no <a name=\"page\"> and no element with id=\"page\" (vErazO compares the names byte for byte, letter case included): the link cannot reach it","fix":"add id=\"page\" to the element the link must reach, or correct the fragment of the link","referenced_by":null,"document":"a","fields":{"element":"a","attribute":"href","link":"b.htm#page","target":")" +
                  d + R"(/b.htm","anchor":"page"}})" "\n"
                  R"({"type":"summary","document":"a","errors":0,"warnings":2,"notes":0,"codes":{"L0003":2}})" "\n");
}

// A page in text mode: the note, the progress line, the diagnostics, the count line at the end;
// -q drops the progress line only: the same diagnostics and the same status.
TEST(Check, QuietHidesOnlyTheProgressLine) {
    const TempDir dir;
    const std::string d = dir.path().string();
    dir.write("warning.htm", page("<p><a href=\"gone.htm\">gone</a>\n"));
    const auto r = run_cli({"check", d + "/warning.htm", "--follow"});
    const auto quiet = run_cli({"check", d + "/warning.htm", "--follow", "-q"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(quiet.out, "");
    const std::string progress = "[doc 1/1 warning]  converting...\n";
    ASSERT_TRUE(r.err.starts_with(progress)) << r.err;
    EXPECT_EQ(r.err.substr(progress.size()), quiet.err);
    EXPECT_NE(quiet.err.find("L0001"), std::string::npos) << quiet.err;
    EXPECT_EQ(quiet.err.find("[doc"), std::string::npos) << quiet.err;
}

// A refused page is the error P0001, its broken link dropped with it; its report line names
// the refusal without the head "--engine css: ". The title "dErev" is refused too.
TEST(Check, ARefusedPage) {
    const TempDir dir;
    const std::string d = dir.path().string();
    dir.write("input.htm", REFUSED_PAGE);
    dir.write("dErev.htm", page("<p>x\n"));
    struct Case {
        const char* page;
        const char* title;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"input.htm", "input", INPUT_REFUSAL},
        {"dErev.htm", "dErev", "FUN_10013af0: the document name 'dErev' (the legacy path adds a space, not read in the DLL)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const auto r = run_cli({"check", d + "/" + c.page, "--diagnostics", "json", "--report", "json"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(codes_of(r.out), std::vector<std::string>{"P0001"}) << r.out;
        const auto reports = lines_starting(r.out, "{\"type\":\"report\"");
        ASSERT_EQ(reports.size(), 1u) << r.out;
        EXPECT_TRUE(reports[0].starts_with("{\"type\":\"report\",\"title\":\"" + std::string(c.title) + "\",\"kind\":\"\""))
            << reports[0];
        EXPECT_NE(reports[0].find("\"engine\":\"css\",\"fallback_reason\":null,\"refusal\":\"" + c.refusal + "\","),
                  std::string::npos)
            << reports[0];
    }
    // In text mode the error reads as the refusal it is, at its page, with the fix: the same page
    // converted without --engine css is written by the legacy engine.
    const auto text = run_cli({"check", d + "/input.htm", "-q"});
    EXPECT_EQ(text.status, 2);
    EXPECT_NE(text.err.find("error: --engine css: " + INPUT_REFUSAL + "\n  file: " + d +
                            "/input.htm\n  fix: convert the document without --engine css (check converts as "
                            "--engine css does): the legacy engine then takes over a document the css engine "
                            "refuses, with the warning P0003\n"),
              std::string::npos)
        << text.err;
    const auto fixed = run_cli({d + "/input.htm", "-q", "-o", d + "/input.pdb"});
    EXPECT_EQ(fixed.status, 0) << fixed.err;
    EXPECT_TRUE(std::filesystem::exists(d + "/input.pdb"));
}

// A page that declares a charset this program cannot read is read as one that declares nothing,
// and the run warns of it once per charset (its name with ASCII case ignored), naming the first
// page that declares it: in check and its JSON lines, and in a loud conversion whose document the
// legacy engine writes because the css engine refuses a page of it.
TEST(Check, ACharsetThisProgramCannotReadIsNamedOncePerRun) {
    const TempDir dir;
    const std::string d = dir.path().string();
    const auto declaring = [](std::string_view charset, std::string_view body) {
        return "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\n"
               "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=" +
               std::string(charset) + "\"><title>t</title></head><body>\n" + std::string(body) + "</body></html>\n";
    };
    dir.write("u1.htm", declaring("x-bogus", "<p>caf\xE9</p>\n"));
    dir.write("u2.htm", declaring("X-Bogus", "<p>na\xEFve</p>\n"));
    dir.write("u3.htm", declaring("x-other", "<p>x</p>\n"));
    dir.write("r.htm", declaring("x-bogus", "<p>x<input></p>\n"));
    dir.write("site.ixl", list_of({{{"u1.htm", "u2.htm", "u3.htm"}, "T", ""}}));
    const auto warning = [&d](std::string_view charset, std::string_view page) {
        return "warning: the page declares the charset \"" + std::string(charset) +
               "\", which this program cannot read: it is read as 8-bit text (windows-1252), and its letters beyond "
               "ASCII may be wrong\n  file: " +
               d + "/" + std::string(page) +
               "\n  cause: other pages that declare this charset are read the same way, without this warning\n  fix: "
               "save the page in UTF-8 and declare that with <meta http-equiv=\"Content-Type\" "
               "content=\"text/html; charset=utf-8\">\n";
    };
    const auto json_line = [&d](std::string_view charset, std::string_view page, std::string_view document) {
        return "{\"type\":\"diagnostic\",\"code\":\"E0000\",\"severity\":\"warning\",\"message\":\"the page declares "
               "the charset \\\"" +
               std::string(charset) +
               "\\\", which this program cannot read: it is read as 8-bit text (windows-1252), and its letters "
               "beyond ASCII may be wrong\",\"file\":\"" +
               d + "/" + std::string(page) +
               "\",\"line\":null,\"column\":null,\"excerpt\":null,\"cause\":\"other pages that declare this charset "
               "are read the same way, without this warning\",\"fix\":\"save the page in UTF-8 and declare that "
               "with <meta http-equiv=\\\"Content-Type\\\" content=\\\"text/html; charset=utf-8\\\">\","
               "\"referenced_by\":null,\"document\":\"" +
               std::string(document) + "\",\"fields\":{}}";
    };
    const auto count = [](const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };
    const std::string any = "which this program cannot read";

    const auto text = run_cli({"check", d + "/site.ixl", "-q"});
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(count(text.err, any), 2u) << text.err;
    EXPECT_EQ(count(text.err, warning("x-bogus", "u1.htm")), 1u) << text.err;
    EXPECT_EQ(count(text.err, warning("x-other", "u3.htm")), 1u) << text.err;

    const auto json = run_cli({"check", d + "/site.ixl", "--diagnostics", "json"});
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(lines_starting(json.out, "{\"type\":\"diagnostic\",\"code\":\"E0000\""),
              (std::vector<std::string>{json_line("x-bogus", "u1.htm", "T"), json_line("x-other", "u3.htm", "T")}))
        << json.out;

    // The legacy road: r.htm is refused by the css engine, so the legacy engine reads all three.
    const auto legacy = run_cli({d + "/r.htm", d + "/u2.htm", d + "/u3.htm", "-o", d + "/r.pdb", "--diagnostics",
                                 "json"});
    EXPECT_EQ(legacy.status, 0) << legacy.err;
    EXPECT_EQ(lines_starting(legacy.out, "{\"type\":\"diagnostic\",\"code\":\"P0003\"").size(), 1u) << legacy.out;
    EXPECT_EQ(lines_starting(legacy.out, "{\"type\":\"diagnostic\",\"code\":\"E0000\""),
              (std::vector<std::string>{json_line("x-bogus", "r.htm", "r"), json_line("x-other", "u3.htm", "r")}))
        << legacy.out;
    const auto legacy_text = run_cli({d + "/r.htm", d + "/u2.htm", d + "/u3.htm", "-o", d + "/r2.pdb"});
    EXPECT_EQ(legacy_text.status, 0);
    EXPECT_EQ(count(legacy_text.err, any), 2u) << legacy_text.err;
    EXPECT_EQ(count(legacy_text.err, warning("x-bogus", "r.htm")), 1u) << legacy_text.err;
}

// The end of a document counts every finding of a code that no line shows, in text and in JSON:
// the page's cap holds back all but 100 of a page's findings, and the document's cap holds back
// the count line of the rest as it holds back the findings of later pages.
TEST(Check, TheHiddenCountIsEveryFindingNotShown) {
    const TempDir dir;
    const std::string d = dir.path().string();
    // Pages that declare no charset and are read as UTF-8: each "é" is one H0402.
    const auto accents = [](std::size_t n) {
        std::string body = "<p>";
        for (std::size_t k = 0; k < n; ++k) body += "\xC3\xA9";
        return page(body + "</p>\n");
    };
    dir.write("e3000.htm", accents(3000));
    dir.write("e150a.htm", accents(150));
    dir.write("e150b.htm", accents(150));
    const struct {
        const char* name;
        std::vector<std::string> pages;
        std::uint64_t total;
        std::uint64_t hidden;
    } cases[] = {
        {"one page of 3,000", {"e3000.htm"}, 3000, 2900},
        // 100 shown of the first page; its count line (50), and the second page whole (150), held back.
        {"two pages of 150", {"e150a.htm", "e150b.htm"}, 300, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"check"};
        for (const std::string& p : c.pages) args.push_back(d + "/" + p);
        args.push_back("-t");
        args.push_back("T");
        args.push_back("-q");
        const auto text = run_cli(args);
        EXPECT_EQ(text.status, 1);
        EXPECT_TRUE(text.err.ends_with("\nwarning[H0402]: " + std::to_string(c.hidden) +
                                       " more diagnostics with this code are not shown (the first 100 of the document "
                                       "are shown above)\n"))
            << text.err;
        args.back() = "--diagnostics";
        args.push_back("json");
        const auto json = run_cli(args);
        EXPECT_EQ(json.status, 1);
        EXPECT_EQ(lines_starting(json.out, "{\"type\":\"cap\""),
                  std::vector<std::string>{R"({"type":"cap","document":"T","code":"H0402","severity":"warning",)"
                                           R"("shown":100,"hidden":)" + std::to_string(c.hidden) + "}"});
        EXPECT_EQ(lines_starting(json.out, "{\"type\":\"summary\""),
                  std::vector<std::string>{R"({"type":"summary","document":"T","errors":0,"warnings":)" +
                                           std::to_string(c.total) + R"(,"notes":0,"codes":{"H0402":)" +
                                           std::to_string(c.total) + "}}"});
    }
}

// A list of three whose second is refused: the first and the third are checked and reported,
// the second has its P0001 and its report line, and the run ends with 2. The refused document
// keeps its P0007 (a source not there) and drops the link-target judgement of its pages
// (L0004); a title that cannot be a file name is reported (E0013) and its document checked.
TEST(CheckList, ARefusedDocumentInTheMiddle) {
    const TempDir dir;
    const std::string d = dir.path().string();
    dir.write("a.htm", page("<p>a\n"));
    dir.write("c.htm", REFUSED_PAGE);
    dir.write("n.htm", "<p>no DOCTYPE\n");
    dir.write("site.ixl", list_of({{{"a.htm"}, "A", ""}, {{"gone.htm", "c.htm"}, "C", ""}, {{"n.htm"}, "x/y", ""}}));
    const auto before = tree(dir.path());

    const auto r = run_cli({"check", d + "/site.ixl", "--diagnostics", "json", "--report", "json"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "");
    // Each line up to its second key: the type, then the title, document or code.
    std::vector<std::string> heads;
    for (const std::string& line : lines_starting(r.out, "{"))
        heads.push_back(line.substr(0, line.find(",\"", line.find(",\"") + 1)));
    EXPECT_EQ(heads, (std::vector<std::string>{
                         "{\"type\":\"report\",\"title\":\"A\"",
                         "{\"type\":\"summary\",\"document\":\"A\"",
                         "{\"type\":\"diagnostic\",\"code\":\"P0007\"",
                         "{\"type\":\"diagnostic\",\"code\":\"P0001\"",
                         "{\"type\":\"report\",\"title\":\"C\"",
                         "{\"type\":\"summary\",\"document\":\"C\"",
                         "{\"type\":\"diagnostic\",\"code\":\"E0013\"",
                         "{\"type\":\"diagnostic\",\"code\":\"H0001\"",
                         "{\"type\":\"report\",\"title\":\"x/y\"",
                         "{\"type\":\"summary\",\"document\":\"x/y\"",
                     }))
        << r.out;
    // P0001 and the report name the refused page.
    EXPECT_NE(r.out.find("\"message\":\"--engine css: " + INPUT_REFUSAL + "\",\"file\":\"" + d + "/c.htm\","),
              std::string::npos);
    EXPECT_NE(r.out.find("\"refusal\":\"" + INPUT_REFUSAL + "\""), std::string::npos);
    EXPECT_NE(r.out.find("\"refusal_page\":\"" + d + "/c.htm\",\"refusal_file\":null,\"refusal_line\":null}"),
              std::string::npos);
    EXPECT_EQ(tree(dir.path()), before);
}

// A quiet text run shows no progress line, and the lines that close a document (here its group
// of a defect repeated from page to page) come before the next document's diagnostics.
TEST(CheckList, QuietRunClosesEachDocument) {
    const TempDir dir;
    const std::string d = dir.path().string();
    for (const char* name : {"m1.htm", "m2.htm", "m3.htm"}) dir.write(name, "<p>no DOCTYPE\n");
    dir.write("c.htm", REFUSED_PAGE);
    dir.write("site.ixl", list_of({{{"m1.htm", "m2.htm", "m3.htm"}, "G", ""}, {{"c.htm"}, "C", ""}}));
    const auto r = run_cli({"check", d + "/site.ixl", "-q"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find("[doc"), std::string::npos) << r.err;
    const std::size_t group = r.err.find("note[P0009]: 3 pages, 3 occurrences of H0001");
    const std::size_t refusal = r.err.find("error: --engine css: " + INPUT_REFUSAL);
    ASSERT_NE(group, std::string::npos) << r.err;
    ASSERT_NE(refusal, std::string::npos) << r.err;
    EXPECT_LT(group, refusal);
}

// The links of a document into a later document of the list are judged after the last one
// against that document's bytes in memory, never against a file of the -o folder (here an
// unreadable one), and nothing is written there. The session counted the specification's use
// (no L0301) and noted the link (the L0304 stands at it).
TEST(CheckList, LinksIntoALaterDocumentHeldInMemory) {
    const TempDir dir;
    const std::string d = dir.path().string();
    dir.write("a.htm", page("<p>x\n<p><a href=\"http://b/b.htm#missing\">to b</a>\n"));
    dir.write("b.htm", page("<p><a name=\"here\">b</a>\n"));
    dir.write("out/B.pdb", "not a document");
    const std::string specs = "<LinkOptions><ExternalDocuments>"
                              "<Specification><Prefix>http://b/</Prefix><Path>B</Path></Specification>"
                              "</ExternalDocuments></LinkOptions>";
    dir.write("site.ixl",
              list_of({{{"a.htm"}, "A", specs}, {{"b.htm"}, "B", "<Targets><Export value=\"all\"/></Targets>"}}));
    const auto before = tree(dir.path());

    for (const std::string& output : {d + "/out", d + "/out/"}) {
        SCOPED_TRACE(output);
        const auto r = run_cli({"check", d + "/site.ixl", "-o", output, "--diagnostics", "json"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "");
        const std::vector<std::string> lines = lines_starting(r.out, "{");
        ASSERT_EQ(lines.size(), 4u) << r.out;
        EXPECT_EQ(lines[0],
                  "{\"type\":\"summary\",\"document\":\"A\",\"errors\":0,\"warnings\":0,\"notes\":0,\"codes\":{}}");
        EXPECT_EQ(lines[1],
                  "{\"type\":\"summary\",\"document\":\"B\",\"errors\":0,\"warnings\":0,\"notes\":0,\"codes\":{}}");
        const std::string other = (fs::path(output) / "B.pdb").string();
        EXPECT_EQ(lines[2],
                  "{\"type\":\"diagnostic\",\"code\":\"L0304\",\"severity\":\"warning\",\"message\":\"the anchor "
                  "'#missing' of the page 'b.htm' is not exported by 'B'\",\"file\":\"" + d + "/a.htm\",\"line\":4,"
                  "\"column\":13,\"excerpt\":\"<p><a href=\\\"http://b/b.htm#missing\\\">to b</a>\",\"cause\":\"" +
                      other + " exports the page b.htm but no anchor 'missing' in it (names compared byte for byte, "
                  "letter case included): the link reaches the top of the page at best\",\"fix\":\"add "
                  "id=\\\"missing\\\" (or <a name=\\\"missing\\\">) to the page of 'B' the link must reach and convert "
                  "it again, or correct the fragment of the link\",\"referenced_by\":null,\"document\":\"A\","
                  "\"fields\":{\"link\":\"http://b/b.htm#missing\",\"document\":\"A\",\"other\":\"" + other +
                      "\",\"page\":\"b.htm\",\"anchor\":\"missing\"}}");
        EXPECT_EQ(lines[3], "{\"type\":\"summary\",\"document\":\"A\",\"errors\":0,\"warnings\":1,\"notes\":0,\"codes\":"
                            "{\"L0304\":1},\"part\":\"externals\"}");
    }
    EXPECT_EQ(tree(dir.path()), before);

    // Without -o the documents are looked for in the list's folder, where B is held in memory.
    const auto beside = run_cli({"check", d + "/site.ixl", "--diagnostics", "json"});
    EXPECT_EQ(beside.status, 1);
    EXPECT_EQ(codes_of(beside.out), std::vector<std::string>{"L0304"}) << beside.out;
    EXPECT_EQ(tree(dir.path()), before);
}

// The check feed of a quiet text run: a document's start shows the closing lines of the one
// before on the message line; the progress events are dropped.
TEST(CheckFeed, QuietTextRun) {
    std::ostringstream progress_text;
    std::ostringstream messages_text;
    std::ostringstream out;
    const auto never = [] { return quorbel::progress::Clock::time_point{}; };
    quorbel::progress::ProgressLine progress(progress_text, false, false, never);
    quorbel::progress::ProgressLine messages(messages_text, true, false, never);
    quorbel::lint::emit::DiagnosticSink sink({.json = false, .group = true, .report = false});
    cli::CheckFeed feed{false, true, progress, messages, sink, out};

    cli::check_feed(feed, RunEvent::DocumentStart{1, 2, "One"});
    cli::check_feed(feed, RunEvent::Step{"converting"});
    cli::check_feed(feed, RunEvent::PageProgress{1, 1, "a.htm"});
    cli::check_feed(feed, RunEvent::CodeCount{3, "H0001"});
    cli::check_feed(feed, RunEvent::Message{"warning: a message"});
    cli::check_feed(feed, RunEvent::Done{10, "x.pdb"});
    cli::check_feed(feed, RunEvent::DocumentStart{2, 2, "Two"});
    cli::report_error([&feed](const RunEvent& e) { cli::check_feed(feed, e); }, "no such thing");

    EXPECT_EQ(progress_text.str(), "");
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(messages_text.str(),
              "warning: a message\n"
              "warning[H0001]: 3 more diagnostics with this code are not shown (the first 100 of the document are "
              "shown above)\n"
              "error: no such thing\n");
    EXPECT_EQ(sink.run_warnings(), 3u);  // the counted H0001; the message is not counted
    EXPECT_EQ(sink.run_errors(), 1u);    // the reported error
}
