/*
 * Checks the program's command line by exact text: a list of arguments goes in, and the exit
 * status, standard output and standard error that come back are compared with expected strings.
 * Tables of cases go through run_cli, and a few runs go through run_binary to cover a real
 * process. Two tests call quorbel::cli::run directly, one because the folder listings live in the
 * process, the other to hand it a stream that fails. The expected strings come from the constants
 * and helpers at the top, and some of them contain the current folder, so the runs must share that
 * folder with the test. Errors give status 1, or 2 under check, except that an argument that is
 * not UTF-8 gives 1 there too.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "cli.hpp"
#include "cli/options.hpp"
#include "dir.hpp"
#include "files/lookup.hpp"

#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"

using quorbel::test::run_binary;
using quorbel::test::run_cli;
using quorbel::test::TempDir;

namespace {

// The usage is written out in full here instead of being taken from the program, so a change to
// the help text fails these tests until it is made here as well. The final newline is part of the
// expected output.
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
    "    -t, --title <title>       Title of the document (default: the first input's file name\n"
    "                              without its extension)\n"
    "    -f, --format <derev|doc>  dErev document (default) or Palm Doc text\n"
    "    -c, --charset <set>       Charset of the document written (not of the pages): auto\n"
    "                              (default: the first page's), latin1, cp1252 or utf8\n"
    "        --show-urls           Show the address of each link after its text\n"
    "        --follow              Also convert the local pages reached through links\n"
    "        --depth <N>           How many links deep --follow goes (default: 99)\n"
    "        --exclude <pattern>   Leave out the pages that match (may be repeated)\n"
    "        --external <prefix=doc>  Links starting with prefix go to the other document doc\n"
    "        --export              Export the names of all pages and anchors\n"
    "        --force               Replace an existing output file\n"
    "        --engine <css|legacy> Conversion engine (default: css, falling back to legacy)\n"
    "    -q, --quiet               No progress line, warnings or result lines (errors are shown)\n"
    "        --diagnostics <text|json>  Diagnostics as text on standard error (default) or\n"
    "                              as JSON lines on standard output\n"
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

// The tests pass the bytes FF FE inside the name, and each of them is shown as its own U+FFFD (EF
// BF BD), so the message stays valid UTF-8 whatever the argument held.
const std::string NOT_UTF8 =
    "error: command-line argument is not valid UTF-8\n"
    "  argument: bad\xEF\xBF\xBD\xEF\xBF\xBDname.htm\n"
    "  fix: rename the file or folder so that its name is valid UTF-8\n";

// The JSON line of an error that has no file, no document and no field but `fix`.
std::string json_error(const std::string& code, const std::string& message) {
    // Both parameters are pasted in without escaping, so they must hold no double quote, backslash
    // or control character; the single quotes of '--bogus' are fine. The last "\n" is an ordinary
    // literal because a raw string would keep it as a backslash and an n.
    return R"({"type":"diagnostic","code":")" + code + R"(","severity":"error","message":")" + message +
           R"(","file":null,"line":null,"column":null,"excerpt":null,"cause":null,"fix":null,)"
           R"("referenced_by":null,"document":null,"fields":{}})"
           "\n";
}

// The error line of an input that names no file, relative to the current folder.
std::string not_found(const std::string& input) {
    // The folder is read at the time of the call and appears twice, in the file field and in the
    // fix: with /work as the current folder, page.htm gives /work/page.htm. The cases that use
    // this need a current folder that holds no file of that name.
    const std::string cwd = std::filesystem::current_path().string();
    return "error: input file not found\n  file: " + cwd + "/" + input +
           "\n  referenced by: command line\n  fix: check the path and its spelling (a relative path starts from the "
           "current folder, " + cwd + ")\n";
}

// The error line of an info document that names no file, relative to the current folder.
std::string cannot_read(const std::string& document) {
    // The system's own text and number for a missing file are part of the message, 2 being ENOENT
    // on Linux. As with not_found, the expectation holds only while the current folder has no such
    // document.
    return "error: cannot read the document (No such file or directory (os error 2))\n  file: " +
           std::filesystem::current_path().string() + "/" + document +
           "\n  referenced by: command line\n  fix: check the path of the .pdb file\n";
}

}  // namespace

// A command forgets the folders it listed to find names in another case: the next command
// of the same process lists them again.
TEST(Cli, ACommandForgetsItsFolderListings) {
    TempDir dir;
    dir.write("Data/Page.HTM", "");
    // The path differs from the disk in both the folder's and the file's letter case, so on a
    // case-sensitive file system it can be found only by listing folders, which is what fills the
    // cache under test.
    const std::string asked = (dir / "data/page.htm").native();
    ASSERT_EQ(quorbel::crawl::find_path_nocase(asked), dir / "Data/Page.HTM");
    std::filesystem::rename(dir / "Data/Page.HTM", dir / "Data/PAGE.htm");
    // The file no longer has this name, so the old answer proves that a listing was kept. Without
    // this step the last expectation would also pass if nothing were ever cached.
    ASSERT_EQ(quorbel::crawl::find_path_nocase(asked), dir / "Data/Page.HTM");  // the listing kept
    std::ostringstream out;
    std::ostringstream err;
    // A command that needs no page at all is enough to drop the listings. It has to run in this
    // process, since a child process would leave this one's cache as it was.
    EXPECT_EQ(quorbel::cli::run({"--version"}, out, err), 0);
    EXPECT_EQ(quorbel::crawl::find_path_nocase(asked), dir / "Data/PAGE.htm");
}

// An empty command line counts as a request for help: status 0 and the text on standard output.
// The same usage after "no input file given" is an error instead, as the case "check alone" shows
// with status 2 and standard error.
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
        // Two arguments are invalid, the last being a UTF-8 lead byte with nothing after it, yet
        // only the first bad one is reported. The missing page.htm and the word "ok" are not
        // mentioned, so this check comes before any input is looked up.
        const auto r = run_cli({first, "ok", "bad\xFF\xFEname.htm", "\xC3"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, NOT_UTF8);
    }
    // With JSON diagnostics, one JSON line and nothing on standard error.
    auto r = run_cli({"check", "--diagnostics", "json", "bad\xFF\xFEname.htm"});
    // The status is 1 although the command is check, whose other errors end with 2.
    EXPECT_EQ(r.status, 1);
    // The argument stands between two raw strings as an ordinary literal, because its \x escapes
    // would not be read inside a raw one. Here the bad bytes are replaced as in the text form,
    // which keeps the line valid JSON.
    EXPECT_EQ(r.out,
              R"({"type":"diagnostic","code":"E0004","severity":"error",)"
              R"("message":"command-line argument is not valid UTF-8",)"
              R"("file":null,"line":null,"column":null,"excerpt":null,"cause":null,)"
              R"("fix":"rename the file or folder so that its name is valid UTF-8","referenced_by":null,)"
              R"("document":null,"fields":{"argument":")"
              "bad\xEF\xBF\xBD\xEF\xBF\xBDname.htm"
              R"("}})"
              "\n");
    EXPECT_EQ(r.err, "");
    // For that choice an argument that is not UTF-8 reads as an empty text: here the value of
    // the last --diagnostics, which is then not json.
    r = run_cli({"--diagnostics", "json", "--diagnostics", "bad\xFF\xFEname.htm"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, NOT_UTF8);
}

TEST(Cli, CommandLines) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    // The usage follows the message after an empty line. A command word alone gets this error,
    // while no argument at all just prints the usage.
    const std::string no_input = "error: no input file given\n\n" + USAGE_TEXT;
    // The JSON choice must be known before parsing ends: in "--bogus --diagnostics json" the
    // parser fails on the first word, yet the error comes out as JSON. A scan ahead of the parser
    // therefore looks for the last --diagnostics that has a value. A later "x" turns the choice
    // back to text, while a final --diagnostics without a value leaves the earlier json in force.
    // Once parsing succeeds, the parser's own reading counts, which accepts "JSON" in capitals.
    const Case cases[] = {
        {"a page", {"page.htm"}, 1, "", not_found("page.htm")},
        // An input still, which names no file and is one letter from the command word.
        {"Check is an input", {"Check", "page.htm"}, 1, "",
         "error: input file not found\n  file: " + (std::filesystem::current_path() / "Check").string() +
             "\n  referenced by: command line\n  fix: no file has that name: did you mean the command check? "
             "quorbel-builder check \"page.htm\"\n"},
        {"check", {"check", "page.htm"}, 2, "", not_found("page.htm")},
        {"check alone", {"check"}, 2, "", no_input},
        {"crawl", {"crawl", "a.htm"}, 1, "", not_found("a.htm")},
        {"info", {"info", "doc.pdb"}, 1, "", cannot_read("doc.pdb")},
        // init never writes JSON either.
        {"init", {"init", "--diagnostics", "json"}, 1, "",
         "error: unknown option '--diagnostics' for init (see quorbel-builder init --help)\n"},
        // dir never writes JSON: the option is unknown to it.
        {"dir", {"dir", "--diagnostics", "json"}, 1, "",
         "error: unknown option '--diagnostics'\n\n" + std::string(quorbel::dir::DIR_USAGE) + "\n"},
        {"help", {"page.htm", "--help"}, 0, USAGE_TEXT, ""},
        {"info help", {"info", "-h"}, 0, USAGE_TEXT, ""},
        {"check help", {"check", "-h"}, 0, USAGE_TEXT, ""},
        {"version before help", {"page.htm", "-V", "-h"}, 0, "Quorbel Builder 0.1.29\n", ""},
        {"unknown option before version", {"page.htm", "--bogus", "-V"}, 1, "", "error: unknown option '--bogus'\n"},
        {"unknown option of check", {"check", "-x"}, 2, "", "error: unknown option '-x'\n"},
        {"missing value", {"info"}, 1, "", "error: info needs the .pdb file to describe: quorbel-builder info <document.pdb>\n"},
        {"unknown option in json", {"--bogus", "--diagnostics", "json"}, 1,
         json_error("E0003", "unknown option '--bogus'"), ""},
        {"unknown option of check in json", {"check", "--bogus", "--diagnostics", "json"}, 2,
         json_error("E0003", "unknown option '--bogus'"), ""},
        {"a value option last, json read before it", {"page.htm", "--diagnostics", "json", "--diagnostics"}, 1,
         json_error("E0003", "--diagnostics needs a value"), ""},
        {"-o last", {"page.htm", "--diagnostics", "json", "-o"}, 1, json_error("E0003", "-o needs a value"), ""},
        {"an unknown format word is text for the pre-scan", {"page.htm", "--diagnostics", "json", "--diagnostics", "x"},
         1, "", "error: unknown diagnostics format 'x' (use text or json)\n"},
        {"the parser's choice wins", {"info", "a.pdb", "--diagnostics", "JSON"}, 1,
         R"({"type":"diagnostic","code":"E0000","severity":"error",)"
         R"j("message":"cannot read the document (No such file or directory (os error 2))","file":")j" +
             std::filesystem::current_path().string() +
             R"(/a.pdb","line":null,"column":null,"excerpt":null,"cause":null,"fix":"check the path of the .pdb file",)"
             R"("referenced_by":{"file":"command line","line":null,"column":null},"document":null,"fields":{}})"
             "\n",
         ""},
        {"json then text", {"info", "a.pdb", "--diagnostics", "json", "--diagnostics", "text"}, 1, "",
         cannot_read("a.pdb")},
    };
    for (const Case& c : cases) {
        // The expectations below are the same lines for each row, so this name is what tells in a
        // failure which case it was. They are EXPECT and not ASSERT so that one bad row does not
        // hide the rows after it.
        SCOPED_TRACE(c.name);
        const auto r = run_cli(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// An unknown long option one edit from an option of its command (a letter dropped, added or
// changed, two neighbours swapped) names that option as the fix, in every command; the option
// meant then runs.
TEST(Cli, AMistypedOptionNamesTheOneMeant) {
    // init adds this hint to the message line itself, so it stands before the fix, whereas the
    // usage of dir comes after the fix.
    const std::string init_see = " for init (see quorbel-builder init --help)";
    const std::string dir_usage = "\n\n" + std::string(quorbel::dir::DIR_USAGE) + "\n";
    // There is no column for standard output, as each of these runs must leave it empty. Two
    // swapped neighbours count as one edit, so --depht leads to --depth, but --folw lacks two
    // letters of --follow and gets no guess. Each command compares with its own options only:
    // --max-records belongs to init, so convert does not suggest anything for it.
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {"convert, a letter dropped", {"page.htm", "--folow"}, 1,
         "error: unknown option '--folow'\n  fix: did you mean --follow?\n"},
        {"convert, a value option with a letter added", {"page.htm", "--outpput", "a.pdb"}, 1,
         "error: unknown option '--outpput'\n  fix: did you mean --output?\n"},
        {"convert, two letters swapped", {"page.htm", "--depht", "2"}, 1,
         "error: unknown option '--depht'\n  fix: did you mean --depth?\n"},
        {"convert, a letter in the other case", {"page.htm", "--Force"}, 1,
         "error: unknown option '--Force'\n  fix: did you mean --force?\n"},
        {"crawl", {"crawl", "a.htm", "--exlude", "x"}, 1,
         "error: unknown option '--exlude'\n  fix: did you mean --exclude?\n"},
        {"check", {"check", "a.htm", "--no-grup"}, 2,
         "error: unknown option '--no-grup'\n  fix: did you mean --no-group?\n"},
        {"info", {"info", "a.pdb", "--diagnostic", "json"}, 1,
         "error: unknown option '--diagnostic'\n  fix: did you mean --diagnostics?\n"},
        {"init", {"init", "a.htm", "--max-record", "9"}, 1,
         "error: unknown option '--max-record'" + init_see + "\n  fix: did you mean --max-records?\n"},
        {"dir", {"dir", "site", "--no-tok"}, 1, "error: unknown option '--no-tok'\n  fix: did you mean --no-toc?" + dir_usage},
        {"capabilities", {"capabilities", "--fromat", "json"}, 1,
         "error: unknown option '--fromat'\n  fix: did you mean --format?\n\n"
         "quorbel-builder capabilities [index|html|css|ixl|diagnostics|cli|all] [--format text|json]\n"},
        // No guess: two edits away, an option of another command, a short option, too short.
        {"two edits", {"page.htm", "--folw"}, 1, "error: unknown option '--folw'\n"},
        {"an option of init given to convert", {"page.htm", "--max-records", "9"}, 1,
         "error: unknown option '--max-records'\n"},
        {"a short option", {"page.htm", "-Q"}, 1, "error: unknown option '-Q'\n"},
        {"a dash and one letter after two", {"page.htm", "--o", "a.pdb"}, 1, "error: unknown option '--o'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = run_cli(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    // As JSON, the guess is the diagnostic's fix.
    const auto r = run_cli({"check", "a.htm", "--folow", "--diagnostics", "json"});
    EXPECT_EQ(r.status, 2);
    // The line is spelled out because json_error writes a null fix, and here the fix carries the
    // guess.
    EXPECT_EQ(r.out, R"({"type":"diagnostic","code":"E0003","severity":"error","message":"unknown option '--folow'",)"
                     R"("file":null,"line":null,"column":null,"excerpt":null,"cause":null,"fix":"did you mean --follow?",)"
                     R"("referenced_by":null,"document":null,"fields":{}})"
                     "\n");

    // The fix followed: the option it names converts the linked page too.
    TempDir dir;
    dir.write("a.htm", "<p>a <a href=\"b.htm\">b</a>\n");
    dir.write("b.htm", "<p>linked page\n");
    const std::string a = (dir / "a.htm").string();
    const std::string out = (dir / "a.pdb").string();
    const auto mistyped = run_cli({a, "--folow", "-o", out, "-q"});
    EXPECT_EQ(mistyped.status, 1);
    EXPECT_NE(mistyped.err.find("\n  fix: did you mean --follow?\n"), std::string::npos) << mistyped.err;
    // This run has no --force and would be refused if a.pdb existed, so its success also shows
    // that the mistyped run wrote no document.
    EXPECT_EQ(run_cli({a, "--follow", "-o", out, "-q"}).status, 0);
    const auto info = run_cli({"info", out});
    // These words stand only in b.htm, so finding them in what info prints proves that the link
    // was followed and its page converted.
    EXPECT_NE(info.out.find("linked page"), std::string::npos) << info.out;
}

// Every option the conversion commands name as a guess is one their parser reads.
TEST(Cli, TheGuessedOptionsAreOptions) {
    // Each flag is parsed alone, without an input page, so a missing input must not be an error of
    // the parser itself.
    for (const std::string_view option : quorbel::cli::FLAG_OPTIONS) {
        SCOPED_TRACE(option);
        const auto parsed = quorbel::cli::parse_convert_options({std::string(option)});
        EXPECT_TRUE(parsed) << parsed.error();
    }
    for (const std::string_view option : quorbel::cli::VALUE_OPTIONS) {
        SCOPED_TRACE(option);
        const auto parsed = quorbel::cli::parse_convert_options({std::string(option), "json"});
        // The value json suits some of these options and not others, so a refusal of the value is
        // accepted. Only "unknown option" fails the test, since it would mean that a guess names
        // an option the parser does not read.
        if (!parsed) {
            EXPECT_EQ(parsed.error().find("unknown option"), std::string::npos) << parsed.error();
        }
    }
}

// A few runs of the real binary: the arguments, the streams and the status reach the process.
TEST(Cli, TheBinaryEndToEnd) {
    // The folder is new and empty, and serves as the current folder of each run, so page.htm
    // cannot exist there by chance.
    TempDir dir;
    auto r = run_binary({}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, USAGE_TEXT);
    EXPECT_EQ(r.err, "");

    r = run_binary({"page.htm", "bad\xFF\xFEname.htm"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, NOT_UTF8);

    for (const bool check : {false, true}) {
        std::vector<std::string> args = {"--bogus", "--diagnostics", "json"};
        // The command word has to come first to be taken as one, so the second pass runs "check
        // --bogus --diagnostics json" and expects status 2 with the same JSON line.
        if (check) args.insert(args.begin(), "check");
        r = run_binary(args, dir.path());
        EXPECT_EQ(r.status, check ? 2 : 1);
        EXPECT_EQ(r.out, json_error("E0003", "unknown option '--bogus'"));
        EXPECT_EQ(r.err, "");
    }
}

// Standard output on a full disk: every write fails.
class FullBuffer : public std::streambuf {
protected:
    // No buffer area is ever set, so the first character written already lands here. Returning eof
    // makes the stream go bad at once, not at some later flush.
    int_type overflow(int_type) override { return traits_type::eof(); }
};

// Output that could not be delivered turns a status of 0 into 1, so a script that saves the help
// or a JSON line to a file learns that it is incomplete.
TEST(Cli, FailedWriteToStandardOutputIsNoSuccess) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // This line stands alone on standard error: when a JSON diagnostic is lost, its text is not
    // repeated there, and the status stays the one of the original error, 1 or 2 for check.
    const std::string lost = "error: standard output could not be written\n";
    const Case cases[] = {
        {"usage", {}, 1, lost},
        {"help", {"--help"}, 1, lost},
        {"version", {"-V"}, 1, lost},
        {"json error line", {"page.htm", "--diagnostics", "json"}, 1, lost},
        {"check json error line", {"check", "--diagnostics", "json", "page.htm"}, 2, lost},
        // Nothing goes to standard output: the outcome stands alone.
        {"text error", {"info", "a.pdb"}, 1, cannot_read("a.pdb")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FullBuffer full;
        // The stream keeps a pointer to the buffer, so the buffer is declared first and is
        // destroyed after it. Both are made anew for each case because a stream that has failed
        // stays failed.
        std::ostream out(&full);
        std::ostringstream err;
        EXPECT_EQ(quorbel::cli::run(c.args, out, err), c.status);
        EXPECT_EQ(err.str(), c.err);
    }
}
