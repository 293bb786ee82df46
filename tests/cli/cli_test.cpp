#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"

using quorbel::test::run_binary;
using quorbel::test::run_cli;
using quorbel::test::TempDir;

namespace {

const std::string USAGE_TEXT =
    "Quorbel Builder - convert HTML into an dErev document (.pdb)\n"
    "\n"
    "USAGE:\n"
    "    quorbel-builder <page.html> [more.html ...] [options]\n"
    "    quorbel-builder <start.html> --follow [--depth N] [options]\n"
    "    quorbel-builder <list.ixl> [options]\n"
    "    quorbel-builder crawl <start.html | list.ixl> [-o pages.ixl] [--depth N] [options]\n"
    "    quorbel-builder check <page.html | list.ixl> [-o folder] [options]\n"
    "    quorbel-builder info <document.pdb>\n"
    "    quorbel-builder init <index.htm> [-o project.ixl] [--name N] [--title T] [--author A]\n"
    "                         [--version V] [--year Y] [--copyright C] [--toc F | --no-toc]\n"
    "                         [--max-records N] [--force]\n"
    "    quorbel-builder dir <folder> [-o file.pdb] [-t title] [--no-toc] [--exclude names]\n"
    "                        [--include-build] [--force] [-q]\n"
    "    quorbel-builder capabilities [index|html|css|ixl|diagnostics|cli|all]\n"
    "                         [--format text|json]\n"
    "\n"
    "OPTIONS:\n"
    "    -o, --output <file.pdb>   Document to write (default: the first input's name with .pdb)\n"
    "    -t, --title <title>       Title of the document (default: the first page's title)\n"
    "    -f, --format <derev|doc>  dErev document (default) or Palm Doc text\n"
    "    -c, --charset <set>       Page charset: auto (default), latin1, cp1252 or utf8\n"
    "        --show-urls           Show the address of each link after its text\n"
    "        --follow              Also convert the local pages reached through links\n"
    "        --depth <N>           How many links deep --follow goes (default: 99)\n"
    "        --exclude <pattern>   Leave out the pages that match (may be repeated)\n"
    "        --external <prefix=doc>\n"
    "                              Links starting with prefix go to the other document doc\n"
    "        --export              Export the names of all pages and anchors\n"
    "        --force               Replace an existing output file\n"
    "        --engine <css|legacy> Conversion engine (default: css, falling back to legacy)\n"
    "    -q, --quiet               Print nothing but errors\n"
    "        --diagnostics <text|json>\n"
    "                              Diagnostics as text on standard error (default) or JSON lines\n"
    "        --no-group            Do not group defects repeated from page to page\n"
    "        --report json         Print the structure of each written document as JSON\n"
    "        --screenshot <png>    Draw a sample session as a PNG picture\n"
    "    -h, --help                Print this help\n"
    "    -V, --version             Print the version\n"
    "\n"
    "Several input files are joined into one document in the given order; links between them\n"
    "become links inside the document.\n"
    "\n"
    "An .ixl list converts each of its documents with its own sources, title, destination,\n"
    "MaximumDepth, Exclude patterns and ExternalDocuments prefixes. crawl writes an .ixl that\n"
    "lists every page found, in reading order, with MaximumDepth 0. check converts like\n"
    "--engine css, in memory, and writes no file: it reports coded diagnostics for each\n"
    "document under its title (a refused document is the error P0001); -o names a folder for\n"
    "the reports; its exit status is 0 without warning or error, 1 with a warning, 2 with an\n"
    "error. init and dir describe themselves with --help.\n"
    "\n"
    "Language models and scripts: run `quorbel-builder capabilities` first (text, or one JSON\n"
    "line per topic with --format json).\n";

const std::string NOT_UTF8 =
    "error: command-line argument is not valid UTF-8\n"
    "  argument: bad\xEF\xBF\xBD\xEF\xBF\xBDname.htm\n"
    "  fix: rename the file or folder so that its name is valid UTF-8\n";

const std::string FIX = "  fix: run quorbel-builder without arguments to see the usage\n";

}  // namespace

TEST(Cli, NoArgumentsPrintsTheUsage) {
    const auto r = run_cli({});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, USAGE_TEXT);
    EXPECT_EQ(r.err, "");
}

TEST(Cli, ArgumentThatIsNotUtf8) {
    // The error wins even after a command word, and for check too.
    for (const char* first : {"dir", "check", "page.htm"}) {
        SCOPED_TRACE(first);
        const auto r = run_cli({first, "ok", "bad\xFF\xFEname.htm", "\xC3"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, NOT_UTF8);
    }
}

TEST(Cli, OtherCommandLinesAreRefusedByTheirFirstArgument) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"page.htm"}, 1, "error: the command line starting with 'page.htm' is not available in this build\n" + FIX},
        {{"--no-such-option"}, 1,
         "error: the command line starting with '--no-such-option' is not available in this build\n" + FIX},
        {{"Check", "x"}, 1, "error: the command line starting with 'Check' is not available in this build\n" + FIX},
        {{"two\nlines", "x"}, 1,
         "error: the command line starting with 'two\\nlines' is not available in this build\n" + FIX},
        {{"check", "page.htm"}, 2, "error: the check command is not available in this build\n" + FIX},
        {{"check"}, 2, "error: the check command is not available in this build\n" + FIX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const auto r = run_cli(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

// A few runs of the real binary: the arguments, the streams and the status reach the process.
TEST(Cli, TheBinaryEndToEnd) {
    TempDir dir;
    auto r = run_binary({}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, USAGE_TEXT);
    EXPECT_EQ(r.err, "");

    r = run_binary({"page.htm", "bad\xFF\xFEname.htm"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, NOT_UTF8);

    r = run_binary({"check", "page.htm"}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: the check command is not available in this build\n" + FIX);
}
