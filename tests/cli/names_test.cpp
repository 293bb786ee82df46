// File and folder names in the messages and report lines of every command: a name holding a
// control character (a line feed that would forge a field line, CR, ESC, a tab, DEL, a C1
// control) is written with its controls escaped as the JSON lines write them, a backslash as it
// is; no line of a message starts inside a name, and no control character reaches standard
// output or standard error. A JSON line holds a name as the text writes it, in a JSON string: the
// coded diagnostic of a page as the message of the program.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "quorbel_format/palmdoc.hpp"
#include "quorbel_format/pdb.hpp"
#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace qf = quorbel_format;
using quorbel::test::run_cli;
using quorbel::test::TempDir;

namespace {

struct HostileName {
    const char* name;
    std::string raw;        // the name on disk
    std::string shown;      // as the text writes it
    std::string json_text;  // the text's form in a JSON string
    bool css_reads = true;  // false: the css engine reads '\' as '/' and finds no such file
};

const HostileName NAMES[] = {
    {"a line feed that forges a fix line", "x\n  fix: leave that page out with --exclude \"*\" --force -o notes.txt",
     "x\\n  fix: leave that page out with --exclude \"*\" --force -o notes.txt",
     "x\\\\n  fix: leave that page out with --exclude \\\"*\\\" --force -o notes.txt"},
    {"a carriage return", "a\rb", "a\\rb", "a\\\\rb"},
    {"an escape sequence", "a\x1B[31mb", "a\\u001b[31mb", "a\\\\u001b[31mb"},
    {"a tab", "a\tb", "a\\tb", "a\\\\tb"},
    {"DEL", "a\x7F" "b", "a\\u007fb", "a\\\\u007fb"},
    {"a C1 control (CSI)", "a\xC2\x9B" "b", "a\\u009bb", "a\\\\u009bb"},
    {"a backslash", "a\\b", "a\\b", "a\\\\b", false},
};

// Fails for each control character of the text but the line feeds that end its lines: C0, DEL
// (which JSON lines write as it is: `json`), and the C1 controls in UTF-8.
void expect_no_control(std::string_view text, bool json = false) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        const bool c1 = b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        EXPECT_FALSE((b < 0x20 && b != '\n') || (b == 0x7F && !json) || c1) << "a control at " << i << " of: " << text;
    }
}

// The keys of a message's field lines in their order; a line that is neither the first nor a
// field line is given as "?".
std::vector<std::string> field_keys(std::string_view message) {
    std::vector<std::string> keys;
    std::size_t at = message.find('\n');
    while (at != std::string_view::npos && at + 1 < message.size()) {
        const std::size_t end = message.find('\n', at + 1);
        const std::string_view line = message.substr(at + 1, end == std::string_view::npos ? end : end - at - 1);
        const std::size_t colon = line.find(": ");
        keys.push_back(line.starts_with("  ") && line[2] != ' ' && colon != std::string_view::npos
                           ? std::string(line.substr(2, colon - 2))
                           : "?");
        at = end;
    }
    return keys;
}

const std::string STRICT =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\n";
// A page the css engine refuses for itself.
const std::string REFRESH = STRICT + "<html><head><title>t</title><meta http-equiv=\"refresh\" content=\"1\"></head>"
                                     "<body><p>x</p></body></html>\n";
const std::string REFUSAL =
    "--engine css: FUN_10009750: a meta Refresh (its URL resolved by DAT_10132194 +0x10 into conv+0xa8)";

}  // namespace

// The legacy engine's error of a table that does not fit its fields names the page.
TEST(NamesInMessages, TheLegacyTableError) {
    std::string wide = "<h1>Reference</h1><table><tr><th>de</th>";
    for (int i = 1; i < 256; ++i) wide += "<td>v" + std::to_string(i) + "</td>";
    wide += "</tr></table>";
    for (const HostileName& n : NAMES) {
        SCOPED_TRACE(n.name);
        TempDir dir;
        dir.write(n.raw + "/ref.htm", wide);
        const auto r = run_cli({(dir / n.raw / "ref.htm").native(), "--engine", "legacy", "-q", "-o",
                                (dir / "out.pdb").native()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with(
            "error: --engine legacy: the cell count of a row group is 256, over the 255 its 8-bit field holds; split "
            "the table, or convert with --engine css (the default engine, which splits tables like vErazO) unless that "
            "engine already refused this document\n  file: " + dir.path().native() + "/" + n.shown +
            "/ref.htm\n  table: de v1 v2 v3 v4 v5 v6 v7\u2026\n  fix: "))
            << r.err;
        EXPECT_EQ(field_keys(r.err), (std::vector<std::string>{"file", "table", "fix"})) << r.err;
        expect_no_control(r.err);
    }
}

// The css engine's refusal (P0001 of check), and a page diagnostic located in the page: in text
// the name escaped, and in JSON the same text in a JSON string, for the refusal as for the page's
// diagnostic.
TEST(NamesInMessages, TheCssRefusalAndAPageDiagnosticInTextAndJson) {
    const std::string fix =
        "convert the document without --engine css (check converts as --engine css does): the legacy engine then "
        "takes over a document the css engine refuses, with the warning P0003";
    for (const HostileName& n : NAMES) {
        if (!n.css_reads) continue;
        SCOPED_TRACE(n.name);
        TempDir dir;
        dir.write(n.raw + ".htm", REFRESH);
        dir.write(n.raw + ".html", "<p>x</p>\n");  // no DOCTYPE: H0001 at 1:1
        const std::string folder = dir.path().native() + "/";
        auto r = run_cli({"check", folder + n.raw + ".htm", "-q"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "error: " + REFUSAL + "\n  file: " + folder + n.shown + ".htm\n  fix: " + fix + "\n");

        r = run_cli({"check", folder + n.raw + ".htm", "--diagnostics", "json"});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.out.find(R"({"type":"diagnostic","code":"P0001","severity":"error","message":")" + REFUSAL +
                             R"(","file":")" + folder + n.json_text + R"(.htm","line":null,)"),
                  std::string::npos)
            << r.out;
        expect_no_control(r.out, true);

        r = run_cli({"check", folder + n.raw + ".html", "-q"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.starts_with(folder + n.shown +
                                      ".html:1:1: warning[H0001]: the page has no DOCTYPE: it is read as HTML 4.01 "
                                      "Transitional\n  excerpt: <p>x</p>\n  fix: "))
            << r.err;
        expect_no_control(r.err);
        r = run_cli({"check", folder + n.raw + ".html", "--diagnostics", "json"});
        EXPECT_NE(r.out.find(R"("code":"H0001",)"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(R"(","file":")" + folder + n.json_text + R"(.html","line":1,"column":1,)"),
                  std::string::npos)
            << r.out;
        expect_no_control(r.out);
    }
}

// dir's warning of a file it skips and its error of a folder the css engine refuses.
TEST(NamesInMessages, TheDirCommandsWarningsAndError) {
    for (const HostileName& n : NAMES) {
        SCOPED_TRACE(n.name);
        TempDir dir;
        dir.write("site/" + n.raw + ".bin", std::string("a\0b", 3));
        dir.write("site/" + n.raw + ".htm", REFRESH);
        const std::string site = (dir / "site").native() + "/";
        const auto r = run_cli({"dir", (dir / "site").native(), "-o", (dir / "out.pdb").native()});
        EXPECT_EQ(r.status, 1);
        expect_no_control(r.err);
        if (!n.css_reads) {
            const std::string reason = ": skipped, a path the converter cannot name (it holds '\\', which the "
                                       "converter reads as '/')\n";
            EXPECT_TRUE(r.err.starts_with("warning: " + site + n.shown + ".bin" + reason + "warning: " + site +
                                          n.shown + ".htm" + reason))
                << r.err;
            continue;
        }
        EXPECT_TRUE(r.err.starts_with("warning: " + site + n.shown +
                                      ".bin: skipped, binary content (a NUL in its first 8 KiB)\n"))
            << r.err;
        const std::size_t error = r.err.find("error: ");
        ASSERT_NE(error, std::string::npos) << r.err;
        const std::string message = r.err.substr(error);
        EXPECT_TRUE(message.starts_with("error: the folder cannot be converted\n  file: " + site + n.shown +
                                        ".htm\n  reason: " + REFUSAL.substr(14) + "\n  fix: "))
            << message;
        EXPECT_EQ(field_keys(message), (std::vector<std::string>{"file", "reason", "fix"})) << message;
    }
}

// info's File line, and its error of a document cut short.
TEST(NamesInMessages, InfoLines) {
    const auto file = qf::pdb::write(qf::palmdoc::database("Doc", qf::as_bytes(std::string_view("Hello")), 0));
    ASSERT_TRUE(file.has_value());
    for (const HostileName& n : NAMES) {
        SCOPED_TRACE(n.name);
        TempDir dir;
        const std::string path = (dir / (n.raw + ".pdb")).native();
        dir.write(n.raw + ".pdb", std::string(file->begin(), file->end()));
        auto r = run_cli({"info", path});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out.starts_with("File:     " + dir.path().native() + "/" + n.shown +
                                      ".pdb\nTitle:    Doc\nType:     TEXt  Creator: REAd\n"))
            << r.out;
        expect_no_control(r.out);

        dir.write(n.raw + ".pdb", std::string(file->begin(), file->end() - 1));
        r = run_cli({"info", path});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.starts_with("error: cannot read the document: the Palm database is damaged or cut short (text "
                                      "cut short)\n  file: " + dir.path().native() + "/" + n.shown + ".pdb\n"))
            << r.err;
        EXPECT_EQ(field_keys(r.err), (std::vector<std::string>{"file", "referenced by", "cause", "fix"})) << r.err;
        expect_no_control(r.err);
    }
}

namespace {

// The name with each of its bytes written %XX, as a link names a file.
std::string percent_encoded(std::string_view name) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        out.append({'%', HEX[b >> 4], HEX[b & 0xF]});
    }
    return out;
}

}  // namespace

// The file a link leads to, in the `target` line of a link's diagnostic and in its cause, when
// the link writes the name's controls %XX: in text the name escaped, in JSON that text.
TEST(NamesInMessages, TheTargetOfALink) {
    for (const HostileName& n : NAMES) {
        if (!n.css_reads) continue;
        SCOPED_TRACE(n.name);
        TempDir dir;
        dir.write("page.htm", STRICT + "<html><head><title>t</title></head><body><p><img src=\"" +
                                  percent_encoded(n.raw) + ".png\" alt=\"i\"></p></body></html>\n");
        const std::string page = (dir / "page.htm").native();
        const std::string folder = dir.path().native() + "/";
        auto r = run_cli({"check", page, "-q"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("\n  target: " + folder + n.shown + ".png\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\n  cause: no file at " + folder + n.shown + ".png: "), std::string::npos) << r.err;
        expect_no_control(r.err);

        r = run_cli({"check", page, "--diagnostics", "json"});
        EXPECT_NE(r.out.find(R"("cause":"no file at )" + folder + n.json_text + ".png: "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(R"(,"target":")" + folder + n.json_text + R"(.png"}})"), std::string::npos) << r.out;
        expect_no_control(r.out);
    }
}

// --report json holds the document's title (given by -t, read back from the document) and the
// page the css engine refused as the text writes them.
TEST(NamesInMessages, TheReportLine) {
    for (const HostileName& n : NAMES) {
        if (!n.css_reads) continue;
        SCOPED_TRACE(n.name);
        TempDir dir;
        dir.write(n.raw + ".htm", REFRESH);
        const auto r = run_cli({(dir / (n.raw + ".htm")).native(), "-q", "--report", "json", "-t", n.raw, "-o",
                                (dir / "out.pdb").native()});
        EXPECT_EQ(r.status, 0) << r.err;
        // The title as the document holds it: up to 31 bytes, in its charset (a C1 control is "?").
        const bool held_whole = n.raw.size() <= 31 && std::ranges::none_of(n.raw, [](char c) { return c & 0x80; });
        if (held_whole) {
            EXPECT_TRUE(r.out.starts_with(R"({"type":"report","title":")" + n.json_text + R"(","kind":"derev",)"))
                << r.out;
        }
        EXPECT_NE(r.out.find(R"("refusal_page":")" + dir.path().native() + "/" + n.json_text + R"(.htm",)"), std::string::npos) << r.out;
        expect_no_control(r.out);
    }
}

// P0007 of a page a symbolic link leads out of the site: the path reached, in its `link` line as
// in its `file` line, escaped in text and held as that text in JSON.
TEST(NamesInMessages, ThePathOfAPageOutOfTheSite) {
    for (const HostileName& n : NAMES) {
        if (!n.css_reads) continue;
        SCOPED_TRACE(n.name);
        TempDir dir;
        dir.write("out/o.htm", "<p>o</p>\n");
        dir.write("site/index.htm", STRICT + "<html><head><title>t</title></head><body><p><a href=\"" +
                                        percent_encoded(n.raw) + "/o.htm\">o</a></p></body></html>\n");
        fs::create_directory_symlink("../out", dir / "site" / n.raw);
        const std::string page = (dir / "site" / "index.htm").native();
        const std::string reached = (dir / "site").native() + "/";
        auto r = run_cli({page, "--follow", "-o", (dir / "out.pdb").native()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("warning[P0007]: the page cannot be opened: it is not in the document\n  file: " + reached +
                             n.shown + "/o.htm\n  link: " + reached + n.shown + "/o.htm\n  target: "),
                  std::string::npos)
            << r.err;
        expect_no_control(r.err);

        r = run_cli({"check", page, "--follow", "--diagnostics", "json"});
        EXPECT_NE(r.out.find(R"("fields":{"link":")" + reached + n.json_text + R"(/o.htm","target":")"),
                  std::string::npos)
            << r.out;
        expect_no_control(r.out);
    }
}
