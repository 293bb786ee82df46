/*
 * Drives the init command through three doors and checks what it prints and writes: options are
 * parsed alone, the command runs in-process on string streams, or the built program runs as a
 * child process. The tests that touch files build a small site in their own temporary folder, run
 * init on its start page, then compare exit status, exact messages and the files left on disk.
 * Several go one step further and read the written list back or convert it, so the output is
 * checked by its consumer as well as by its text. Steps inside a test often depend on the files an
 * earlier step left, so their order matters. Paths and expected file errors are those of a POSIX
 * system.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/init_command.hpp"
#include "init.hpp"
#include "ixl/list.hpp"
#include "support/env_guard.hpp"
#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace init = quorbel::init;
using quorbel::test::EnvGuard;
using quorbel::test::run_binary;
using quorbel::test::run_cli;
using quorbel::test::TempDir;

// A value for each of the five options that init otherwise fills with a default and a note. The
// name "n" also decides the list's file name, so tests that append these look for n.ixl; the title
// "t" shows up in the generated pages.
const std::string FIXED_TEXTS[] = {"--name", "n", "-t", "t", "--author", "a", "--version", "1", "--year", "2000"};

using quorbel::test::read_file;

// Every file under a folder, relative, sorted.
std::vector<std::string> files_under(const fs::path& root) {
    // Folders are listed as entries of their own, so a site with one subfolder gives "site",
    // "site/a" and "site/a/p.htm". A stray empty folder therefore shows up in a comparison too.
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) out.push_back(fs::relative(entry.path(), root));
    // The directory iterator gives entries in no specified order; without the sort, comparisons
    // with a literal list would depend on the file system. The order is by bytes, so
    // "site/a/p.htm" comes before "site/bookmarks.htm".
    std::sort(out.begin(), out.end());
    return out;
}

// What one in-process run leaves: its exit status and the full text of each stream, kept apart so
// that a test can require one of them to be empty.
struct InitRun {
    int status;
    std::string out;
    std::string err;
};

// init run in-process without a terminal: no question is asked.
InitRun run_init(const std::vector<std::string>& args) {
    // The arguments are those after the word init, unlike run_cli, which is given the whole
    // command line with "init" first.
    std::ostringstream out;
    std::ostringstream err;
    const int status = quorbel::cli::run_init_command(args, nullptr, out, err);
    return {status, out.str(), err.str()};
}

// The lines of a text that start with "note: ".
std::vector<std::string> notes_of(const std::string& err) {
    // Notes keep their prefix and the order they were printed in, so callers can compare the whole
    // vector or index into it. Lines of progress, warnings and errors are dropped.
    std::vector<std::string> notes;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("note: ")) notes.push_back(line);
    return notes;
}

// Each case compares the complete options structure, so a value stored in the wrong field, or a
// field changed without being asked for, fails as surely as a missing value.
TEST(InitCommandLine, Parse) {
    using Options = init::InitOptions;
    // Starts from default-constructed options and lets the case change just the fields it is
    // about; the fields it doesn't touch must come out of the parser at their defaults.
    const auto with = [](const std::function<void(Options&)>& set) {
        Options o;
        set(o);
        return o;
    };
    const struct {
        const char* name;
        std::vector<std::string> args;
        Options expected;
    } cases[] = {
        {"every option",
         {"i.htm", "-o", "p.ixl", "--name", "n", "-t", "t", "--author", "a", "--version", "v", "--year", "2026",
          "--copyright", "c", "--toc", "toc.htm", "--max-records", "500", "--force"},
         with([](Options& o) {
             o = {"i.htm", "p.ixl", "n", "t", "a", "v", "2026", "c", "toc.htm", false, 500, true};
         })},
        {"long forms, the last value counts",
         {"--output", "a", "--name", "x", "--name", "y", "--title", "T", "--no-toc"}, with([](Options& o) {
             o.output = "a";
             o.name = "y";
             o.title = "T";
             o.no_toc = true;
         })},
        {"a value is taken whatever it is", {"--title", "--force", "-"}, with([](Options& o) {
             // --title consumes the next argument without looking at it, so --force becomes the
             // title and the force flag stays off. The lone "-" that follows is then taken as the
             // start page, not as an option.
             o.start_page = "-";
             o.title = "--force";
         })},
        {"--max-records with a plus", {"--max-records", "+500"}, with([](Options& o) { o.max_records = 500; })},
        {"--max-records between blanks", {"--max-records", " 500 "}, with([](Options& o) { o.max_records = 500; })},
        {"--year between blanks is kept as given", {"--year", " 2026 "}, with([](Options& o) { o.year = " 2026 "; })},
        {"the empty start page", {""}, with([](Options& o) { o.start_page = ""; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = quorbel::cli::parse_init_options(c.args);
        // Stops the case here on a parse error, because the next line dereferences the result.
        ASSERT_TRUE(parsed) << parsed.error();
        // The parser returns a variant; std::get throws if it holds something other than options,
        // which fails the test instead of comparing nonsense.
        EXPECT_EQ(std::get<init::InitOptions>(*parsed), c.expected);
    }
}

// These go through the whole command line, so the exit status and the printed form of the error
// are checked along with the parser's message. The last cases fix precedence: an unknown option
// stops the parse before a later --help is seen, and a bad year is reported ahead of the --toc and
// --no-toc conflict. The 20-digit number is 2 to the power 64, the first value an unsigned 64-bit
// integer can't hold.
TEST(InitCommandLine, Errors) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {"a second start page", {"a.htm", "b.htm"}, "init takes one start page, 'b.htm' is a second one (see quorbel-builder init --help)"},
        {"a value option last", {"a.htm", "--toc"}, "--toc needs a value"},
        {"-t last", {"-t"}, "-t needs a value"},
        {"--max-records 0", {"--max-records", "0"}, "--max-records needs a whole number above 0, not '0'"},
        {"--max-records -5", {"--max-records", "-5"}, "--max-records needs a whole number above 0, not '-5'"},
        {"--max-records +", {"--max-records", "+"}, "--max-records needs a whole number above 0, not '+'"},
        {"--max-records 5e3", {"--max-records", "5e3"}, "--max-records needs a whole number above 0, not '5e3'"},
        {"--max-records ++5", {"--max-records", "++5"}, "--max-records needs a whole number above 0, not '++5'"},
        {"--max-records past 64 bits", {"--max-records", "18446744073709551616"},
         "--max-records needs a whole number above 0, not '18446744073709551616'"},
        {"a five-digit year", {"--year", "12345", "index.htm"}, "--year needs a year, not '12345'"},
        {"a Roman year", {"--year", " MMXXVI"}, "--year needs a year, not ' MMXXVI'"},
        {"an unknown option", {"a.htm", "--bogus"}, "unknown option '--bogus' for init (see quorbel-builder init --help)"},
        {"--help after an unknown option", {"-x", "--help"}, "unknown option '-x' for init (see quorbel-builder init --help)"},
        {"the year before the toc conflict", {"--toc", "t.htm", "--no-toc", "--year", "x"}, "--year needs a year, not 'x'"},
        {"the toc conflict", {"--no-toc", "--toc", "t.htm"}, "--toc and --no-toc cannot be given together"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"init"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = run_cli(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // An exact comparison: one error line and nothing else, so neither the usage text nor a
        // note may creep in beside it.
        EXPECT_EQ(r.err, "error: " + c.error + "\n");
    }
}

TEST(InitCommandLine, Help) {
    // Arguments are read from left to right and help ends the reading, so the unknown option after
    // it is not reported. With the two swapped, the error would win, as the cases above show.
    for (const char* help : {"-h", "--help"}) {
        const auto r = run_cli({"init", "a.htm", help, "--bogus"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, std::string(init::INIT_USAGE) + "\n");
        EXPECT_EQ(r.err, "");
    }
    // The usage is laid out for an 80-column terminal.
    std::istringstream lines{std::string(init::INIT_USAGE)};
    std::vector<std::string> entries;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 92u) << line;
        // An entry: the option from column 5 (9 for a long option alone), its help from column 31.
        if (line.starts_with("    -") || line.starts_with("        --")) {
            const std::size_t end = line.find("  ", line.find('-'));
            entries.push_back(line.substr(line.find('-'), end - line.find('-')));
        }
    }
    // Its eleven entries, in this order: no -h, --help among them (-h and --help still print it).
    EXPECT_EQ(entries, (std::vector<std::string>{"-o, --output <file.ixl>", "--name <name>", "--title <title>",
                                                 "--author <author>", "--version <version>", "--year <year>",
                                                 "--copyright <text>", "--toc <page.htm>", "--no-toc",
                                                 "--max-records <N>", "--force"}));
}

TEST(InitCommand, WithoutTerminalEveryDefaultIsNamed) {
    // Fixes the date that the default year is derived from; otherwise the expected note would
    // change with the clock. The guard is a named object so that it lasts through the run below.
    const EnvGuard epoch("SOURCE_DATE_EPOCH", "1767225600");  // 2026-01-01
    TempDir root;
    // The title has a line break and a character reference to show what happens before it becomes
    // the default: white space is folded to one blank and &amp; is decoded, giving "Home & away".
    root.write("site/index.htm", "<title>Home\n &amp; away</title><a href=\"a/p.htm\">p</a>");
    root.write("site/a/p.htm", "<p>p</p>");
    const InitRun r = run_init({(root / "site/index.htm").native()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(notes_of(r.err), (std::vector<std::string>{
                                   "note: --name not given, using \"site\"",
                                   "note: --title not given, using \"Home & away\"",
                                   "note: --author not given, using \"\"",
                                   "note: --version not given, using \"1.0\"",
                                   "note: --year not given, using \"2026\"",
                               }));
    EXPECT_NE(r.out.find("Convert it with:"), std::string::npos) << r.out;
    // Besides the two pages of the site, init has added exactly three files: the contents, the
    // bookmarks and the list, which is named after the default name "site".
    EXPECT_EQ(files_under(root.path()), (std::vector<std::string>{"site", "site/a", "site/a/p.htm", "site/bookmarks.htm",
                                                                  "site/index.htm", "site/site.ixl", "site/sommaire.htm"}));
}

TEST(InitCommand, ControlCharactersOfTheFolderNameAreNotShown) {
    // The folder's name is the default name (and title): noted with its escape sequence as
    // U+FFFD. A list cannot hold the control characters of the folder's path, not even as
    // character references, so init refuses before it writes anything, and no path it shows
    // holds the controls either.
    const EnvGuard epoch("SOURCE_DATE_EPOCH", "1767225600");
    TempDir root;
    // An ESC that begins a screen-clearing sequence and a BEL, which a terminal would act on if
    // they were printed raw.
    const std::string folder = "s\x1B[2Jite\x07";
    // EF BF BD is U+FFFD in UTF-8. One of them replaces each control character, while the harmless
    // rest of the sequence, "[2J", stays as ordinary text.
    const std::string name = "s\xEF\xBF\xBD[2Jite\xEF\xBF\xBD";
    root.write(folder + "/index.htm", "<p>no title</p>");
    const InitRun r = run_init({(root / folder / "index.htm").native()});
    EXPECT_EQ(r.status, 1) << r.err;
    const std::vector<std::string> notes = notes_of(r.err);
    // Guards the two indexed reads below; further notes may follow these.
    ASSERT_GE(notes.size(), 2u) << r.err;
    EXPECT_EQ(notes[0], "note: --name not given, using \"" + name + "\"");
    EXPECT_EQ(notes[1], "note: --title not given, using \"" + name + "\"");
    EXPECT_TRUE(r.err.ends_with("error: cannot write a list that names this page: its name holds U+001B, which XML "
                                "1.0 cannot hold\n  file: " + root.path().native() + "/s\\u001b[2Jite\\u0007/index.htm\n  fix: " +
                                std::string(init::UNLISTED_INIT_FIX) + "\n"))
        << r.err;
    EXPECT_EQ(fs::directory_iterator(root / folder)->path().filename(), "index.htm");
    // The folder must still hold just its one page, which proves that the refusal came before the
    // contents, the bookmarks or the list was created.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / folder), fs::directory_iterator()), 1);
    for (const std::string* shown : {&r.out, &r.err}) {
        EXPECT_EQ(shown->find('\x1B'), std::string::npos) << *shown;
        EXPECT_EQ(shown->find('\x07'), std::string::npos) << *shown;
    }
}

TEST(InitCommand, SuggestedCommandNamesAFolderThatIsNotUtf8ByItsBytes) {
    // A folder named in Latin-1: the report shows its name with U+FFFD, the suggested command
    // gives its real bytes (escaped), so that it converts the list init wrote.
    TempDir root;
    // The single byte E9 is e-acute in Latin-1 but an incomplete sequence in UTF-8, so the name
    // can be used for opening files yet can't be printed as it is.
    const std::string folder = "caf\xE9";
    const std::string name = "caf\xEF\xBF\xBD";
    root.write(folder + "/index.htm", "<title>t</title>");
    const InitRun r = run_init({(root / folder / "index.htm").native()});
    EXPECT_EQ(r.status, 0) << r.err;
    // The list's own file name is made from the cleaned name, so on disk a file with U+FFFD in its
    // name lies in a folder with the raw byte in its name. The suggested command has to get both
    // right.
    ASSERT_TRUE(fs::exists(root / folder / (name + ".ixl")));
    const std::string shown_folder = root.path().native() + "/" + name;
    EXPECT_TRUE(r.out.starts_with("Wrote " + shown_folder + "/" + name + ".ixl (vErazO list, 1 document)\n")) << r.out;
    // Shell quoting in three pieces: a quoted part up to "caf", then $'\351' for the raw byte (E9
    // is 351 in octal), then a quote that is opened and left open. What is appended below has to
    // close it: "/name.ixl'" for the list, and a bare quote for the -o folder, which ends in an
    // empty pair.
    const std::string escaped_folder = "'" + root.path().native() + "/caf'$'\\351''";
    EXPECT_TRUE(r.out.ends_with("Convert it with:\n  quorbel-builder " + escaped_folder + "/" + name + ".ixl' -o " +
                                escaped_folder + "'\n"))
        << r.out;
}

TEST(InitCommand, StartPageInAnotherLetterCase) {
    TempDir root;
    root.write("Site/index.htm", "<a href=\"a/p.htm\">p</a> <a href=\"https://example.com/x.htm\">web</a>");
    root.write("Site/a/p.htm", "<p>p</p>");
    // Both the folder and the file are given in another case than on disk. All five texts are
    // supplied so that no default is derived and no note may appear.
    const InitRun r = run_init({(root / "site/INDEX.HTM").native(), "--name", "n", "-t", "t", "--author", "a",
                            "--version", "1", "--year", "2000"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(notes_of(r.err).empty()) << r.err;
    // The walk starts from the file's own spelling and reaches both pages.
    EXPECT_NE(r.err.find("[doc 1/1 n]  exploring links... 2 pages found\n"), std::string::npos) << r.err;
}

TEST(InitCommand, RefusedBeforeAnythingIsDone) {
    TempDir root;
    root.write("site/index.htm", "x");
    const fs::path folder = root / "site";
    // With no start page at all, the usage follows the error after a blank line; other argument
    // errors refer to --help instead.
    const InitRun none = run_init({});
    EXPECT_EQ(none.err, "error: init needs the start page (index.htm)\n\n" + std::string(init::INIT_USAGE) + "\n");
    EXPECT_EQ(none.status, 1);

    const InitRun missing = run_init({(folder / "nothing.htm").native()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.starts_with("error: input file not found\n  file: " + (folder / "nothing.htm").native() +
                                        "\n  referenced by: command line\n"))
        << missing.err;
    // No text option was given, so notes would be due; their absence shows that the start page is
    // looked up before any default is worked out.
    EXPECT_TRUE(notes_of(missing.err).empty());

    // A folder found by the case-insensitive look-up is no start page.
    const InitRun a_folder = run_init({(root / "SITE").native()});
    EXPECT_TRUE(a_folder.err.starts_with("error: input file not found\n")) << a_folder.err;

    // The start page is good here, so the run gets as far as the --toc check. Matching the end of
    // the output leaves room for whatever was printed before the error.
    const InitRun toc = run_init({(folder / "index.htm").native(), "--toc", (folder / "toc.htm").native(), "--name", "n",
                              "-t", "t", "--author", "a", "--version", "1", "--year", "1"});
    EXPECT_EQ(toc.status, 1);
    EXPECT_TRUE(toc.err.ends_with("error: table of contents not found\n  file: " + (folder / "toc.htm").native() +
                                  "\n  referenced by: command line (--toc)\n  fix: check the path given to --toc, or "
                                  "leave --toc out to generate one\n"))
        << toc.err;

    // A FIFO or a folder given to --toc is said to be one; the fix, --toc left out, works.
    ASSERT_EQ(::mkfifo((folder / "toc.fifo").c_str(), 0600), 0);
    fs::create_directories(folder / "toc.d");
    const struct {
        const char* toc;
        const char* what;
    } specials[] = {{"toc.fifo", "a FIFO (named pipe)"}, {"toc.d", "a folder"}};
    for (const auto& c : specials) {
        SCOPED_TRACE(c.toc);
        const InitRun special = run_init({(folder / "index.htm").native(), "--toc", (folder / c.toc).native(), "--name",
                                          "n", "-t", "t", "--author", "a", "--version", "1", "--year", "1"});
        EXPECT_EQ(special.status, 1);
        EXPECT_TRUE(special.err.ends_with("error: the table of contents given with --toc is " + std::string(c.what) +
                                          ", not a page\n  file: " + (folder / c.toc).native() +
                                          "\n  referenced by: command line (--toc)\n  fix: give --toc the page of the "
                                          "site's table of contents, or leave --toc out to generate one\n"))
            << special.err;
    }
    // The same arguments without --toc succeed, and without --force. That would fail if one of the
    // refused runs had left a generated page or a list behind.
    const InitRun without = run_init({(folder / "index.htm").native(), "--name", "n", "-t", "t", "--author", "a",
                                      "--version", "1", "--year", "1"});
    EXPECT_EQ(without.status, 0) << without.err;
}

TEST(InitCommand, CountUnreached) {
    // Four pages, of which b.htm is not linked. The links include near misses that must not count:
    // b.htm on another site, a page that doesn't exist, and a text file. The link to d.htm carries
    // a fragment, which must be ignored when the file is looked up, and the link back to the start
    // must not loop or count twice.
    TempDir site;
    site.write("index.htm",
               "<a href=\"a/p.htm\">p</a> <a href=\"https://example.com/b.htm\">web</a> <a href=\"gone.htm\">x</a>");
    site.write("a/p.htm", "<a href=\"../d.htm#top\">d</a> <a href='b.txt'>text</a>");
    site.write("b.htm", "not linked");
    site.write("d.htm", "<a href=\"index.htm\">back</a>");
    // Filled by the folder walk and not examined here; the same vector serves both walks.
    std::vector<std::filesystem::path> too_long;
    auto walked = quorbel::dir::walk_folder(site.path(), init::page_filter, too_long);
    ASSERT_TRUE(walked);
    ASSERT_EQ(walked->size(), 4u);
    std::vector<std::string> events;
    // Keeps just the event with the total of the link walk, written as text so that the expected
    // sequence can be compared directly; other kinds of event are ignored.
    const auto show = [&events](const quorbel::lint::RunEvent& e) {
        if (const auto* found = std::get_if<quorbel::lint::RunEvent::LinksFound>(&e.value))
            events.push_back("found " + std::to_string(found->found));
    };
    // Reached are index.htm, a/p.htm and d.htm, so 4 pages listed less 3 reached leaves 1. The
    // reported total of 3 includes the start page itself.
    EXPECT_EQ(init::count_unreached(site / "index.htm", *walked, show), 1u);  // b.htm
    EXPECT_EQ(events, (std::vector<std::string>{"found 3"}));

    // Links in another letter case than the files reach them.
    TempDir cased;
    cased.write("index.htm", "<a href=\"A.HTM\">a</a> <a href=\"Sub/B.htm\">b</a>");
    cased.write("a.htm", "a");
    cased.write("sub/b.htm", "b");
    cased.write("sub/c.htm", "not linked");
    auto listed = quorbel::dir::walk_folder(cased.path(), init::page_filter, too_long);
    ASSERT_TRUE(listed);
    // Again 4 pages and 3 reached: A.HTM leads to a.htm and Sub/B.htm to sub/b.htm. Comparing
    // paths exactly as written would report 3 unreached pages instead of 1.
    EXPECT_EQ(init::count_unreached(cased / "index.htm", *listed, show), 1u);  // sub/c.htm
}

TEST(InitCommand, ProgramWithClosedStandardInput) {
    // The real program, standard input at its end (not a terminal): no question, no wait.
    TempDir root;
    root.write("site/index.htm", "<title>Home</title>");
    // The start page is relative, so it is resolved against the working folder passed here. The
    // fixed date goes in through the child's environment, not through a guard in this process.
    const auto r = run_binary({"init", "site/index.htm"}, root.path(), {"SOURCE_DATE_EPOCH=1767225600"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(notes_of(r.err).size(), 5u) << r.err;
    EXPECT_EQ(files_under(root.path()), (std::vector<std::string>{"site", "site/bookmarks.htm", "site/index.htm",
                                                                  "site/site.ixl", "site/sommaire.htm"}));
}

// Every file under a folder with its bytes and modification time.
std::vector<std::pair<std::string, std::pair<std::string, fs::file_time_type>>> snapshot(const fs::path& root) {
    // Folders are skipped because they have no bytes to read. With the modification time included,
    // comparing two snapshots also reveals a file that was rewritten with the same content.
    std::vector<std::pair<std::string, std::pair<std::string, fs::file_time_type>>> out;
    for (const std::string& name : files_under(root))
        if (fs::is_regular_file(root / name))
            out.push_back({name, {read_file(root / name), fs::last_write_time(root / name)}});
    return out;
}

TEST(InitCommand, RerunRefusedWithoutForceAndRewrittenWithIt) {
    TempDir root;
    root.write("site/index.htm", "<title>Home</title><a href=\"a/p.htm\">p</a>");
    root.write("site/a/p.htm", "<p>p</p>");
    std::vector<std::string> args = {(root / "site/index.htm").native()};
    args.insert(args.end(), std::begin(FIXED_TEXTS), std::end(FIXED_TEXTS));
    // The reference run. Its output, its messages and the snapshot after it are what the later
    // runs are measured against.
    const InitRun first = run_init(args);
    ASSERT_EQ(first.status, 0) << first.err;
    const auto written = snapshot(root.path());

    // Refused on the list, the first file checked, before the walk and before any write.
    const InitRun again = run_init(args);
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, "");
    EXPECT_TRUE(again.err.ends_with("error: output file already exists (it is never replaced without --force)\n  file: " +
                                    (root / "site/n.ixl").native() +
                                    "\n  fix: add --force to replace it, or give another output path with -o\n"))
        << again.err;
    EXPECT_EQ(again.err.find("exploring links"), std::string::npos) << again.err;
    // Names, bytes and times are all unchanged, so the refused run did not even rewrite a file
    // with identical content.
    EXPECT_EQ(snapshot(root.path()), written);

    // Without the list, the generated start page is the next one refused.
    fs::remove(root / "site/n.ixl");
    const InitRun no_list = run_init(args);
    EXPECT_NE(no_list.err.find("  file: " + (root / "site/sommaire.htm").native() + "\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(root / "site/n.ixl"));

    // With --force the marker keeps the generated pages out of the page list: same plan, same files.
    args.push_back("--force");
    const InitRun forced = run_init(args);
    EXPECT_EQ(forced.status, 0) << forced.err;
    // The report counts the site's pages, so it would differ if the generated contents and
    // bookmarks were now taken for pages of the site.
    EXPECT_EQ(forced.out, first.out);
    // Its walk of the links goes first, for the files the pages name, but what it shows comes
    // where a first run shows it: after the pages are read.
    EXPECT_EQ(forced.err, first.err);
    const auto rewritten = snapshot(root.path());
    // The sizes must agree before the loop indexes both snapshots. Only names and bytes are
    // compared in it, since a forced run writes the files again and their times may differ.
    ASSERT_EQ(rewritten.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(rewritten[i].first, written[i].first);
        EXPECT_EQ(rewritten[i].second.first, written[i].second.first) << written[i].first;
    }
}

TEST(InitCommand, PagesInTheStartPagesEncoding) {
    // The same accented title in two encodings. The generated pages follow the start page: one
    // that declares UTF-8 gets UTF-8 pages, and one with a plain E9 byte gets pages that don't
    // claim UTF-8.
    const struct {
        const char* name;
        std::string start;
        bool utf8;
    } cases[] = {
        {"declared UTF-8",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><title>\xC3\xA9t\xC3\xA9</title>", true},
        {"8-bit", "<title>\xE9t\xE9</title>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        root.write("site/index.htm", c.start);
        // The title is the one text left out, so it must be read and decoded from the start page.
        // An empty value counts as given.
        const InitRun r = run_init({(root / "site/index.htm").native(), "--name", "n", "--author", "", "--version", "",
                                    "--year", "2000", "--copyright", ""});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string contents = read_file(root / "site/sommaire.htm");
        const std::string bookmarks = read_file(root / "site/bookmarks.htm");
        // In UTF-8 the letter is written as its two bytes; in the other case the byte E9 becomes
        // the reference &#233;, its value in decimal.
        EXPECT_NE(contents.find("<h1>" + std::string(c.utf8 ? "\xC3\xA9t\xC3\xA9" : "&#233;t&#233;") + "</h1>\n<p></p>\n"),
                  std::string::npos)
            << contents;
        EXPECT_EQ(contents.find("charset=utf-8") != std::string::npos, c.utf8);
        // The bookmarks mark UTF-8 with a byte order mark at the start, whereas the contents page
        // declares it in its charset.
        EXPECT_EQ(bookmarks.starts_with("\xEF\xBB\xBF"), c.utf8);
        // One section and one bookmark, headed by the site folder's name.
        EXPECT_NE(contents.find("<h2>site</h2>\n<ul>\n<li><a href=\"index.htm\">"), std::string::npos) << contents;
        EXPECT_NE(bookmarks.find("<p><a href=\"index.htm\">site</a>\n</p>"), std::string::npos) << bookmarks;
        if (!c.utf8) {
            // No byte has its top bit set, so the page is pure ASCII and reads the same under any
            // 8-bit character set that extends ASCII. A single accented byte left raw would break
            // that.
            EXPECT_TRUE(std::all_of(contents.begin(), contents.end(), [](char ch) { return (ch & 0x80) == 0; }));
        }
    }
}

TEST(InitCommand, SplitSiteListReadBack) {
    TempDir root;
    root.write("site/index.htm", "<a href=\"a b/p.htm\">p</a>");
    root.write("site/a b/p.htm", "<p>p</p>");
    root.write("site/\xC3\xA9/q.htm", "<p>q</p>");
    // A limit of one record is too small for two folders to share a document, so the site is cut
    // into three: its root, "a b/" and the accented folder. The page in the last one isn't linked
    // from anywhere and still gets its place.
    std::vector<std::string> args = {(root / "site/index.htm").native(), "--max-records", "1"};
    args.insert(args.end(), std::begin(FIXED_TEXTS), std::end(FIXED_TEXTS));
    const InitRun r = run_init(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("a b/, \xC3\xA9/"), std::string::npos) << r.out;  // the report's warning
    EXPECT_TRUE(fs::exists(root / "site/sommaire_part_2.htm"));
    EXPECT_TRUE(fs::exists(root / "site/sommaire_part_3.htm"));
    // Reading the list back with the program's own reader checks the values after escaping and
    // parsing, which a comparison of the raw text would not.
    const auto list = quorbel::ixl::read_list(root / "site/n.ixl");
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->documents.size(), 3u);
    const std::string folder = (root / "site").native();
    const auto& first = list->documents[0];
    // The first document names its contents page and then the start page. A later part names just
    // its own contents page, which leads to the pages of its folder.
    EXPECT_EQ(first.sources, (std::vector<std::string>{folder + "/sommaire.htm", folder + "/index.htm"}));
    EXPECT_EQ(first.title, "n");
    EXPECT_EQ(first.destination, folder + "/");
    // Each pair maps the beginning of a link to the document that holds its target. A folder
    // appears twice, as it is spelled and percent-encoded, because a page may link to it either
    // way: "a b/" and "a%20b/", or the bytes C3 A9 and "%C3%A9/".
    EXPECT_EQ(first.externals, (std::vector<quorbel::cli::ExternalPair>{{"a b/", "n_part_2"},
                                                                         {"a%20b/", "n_part_2"},
                                                                         {"\xC3\xA9/", "n_part_3"},
                                                                         {"%C3%A9/", "n_part_3"}}));
    EXPECT_TRUE(first.export_all);
    const auto& second = list->documents[1];
    EXPECT_EQ(second.sources, (std::vector<std::string>{folder + "/sommaire_part_2.htm"}));
    EXPECT_EQ(second.title, "n_part_2");
    // The second part has no pair for its own folder "a b/", whose links stay inside the document;
    // it lists the other part and the way back to the first document.
    EXPECT_EQ(second.externals, (std::vector<quorbel::cli::ExternalPair>{{"\xC3\xA9/", "n_part_3"},
                                                                          {"%C3%A9/", "n_part_3"},
                                                                          {"index.ht", "n"}}));
    EXPECT_TRUE(second.export_all);
    // The page's title is built from --title, "t", while the document's title above is built from
    // --name, "n".
    EXPECT_NE(read_file(root / "site/sommaire_part_2.htm").find("<title>t (part 2)</title>"), std::string::npos);
}

TEST(InitCommand, HostileNamesLinkedToTheirFileOrLeftOut) {
    // Controls in a name are escaped, and the list converts every such page through the
    // contents; a name that is not UTF-8 or holds '\\' no link can reach: left out, with a warning.
    TempDir root;
    root.write("site/index.htm", "<title>t</title>");
    // Three names with control characters (U+0001, U+0085 and DEL), two with a lone Latin-1 byte,
    // and one with a backslash. The first three must end up in the contents, the last three must
    // not.
    for (const std::string name : {"c\x01", "e\xC2\x85", "f\x7F", "d\xE9", "d\xE8", "a\\b"})
        root.write("site/" + name + ".htm", "<p>page</p>");
    std::vector<std::string> args = {(root / "site/index.htm").native()};
    args.insert(args.end(), std::begin(FIXED_TEXTS), std::end(FIXED_TEXTS));
    const InitRun r = run_init(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string folder = (root / "site").native();
    const std::string fix =
        "  fix: rename the file or its folders (names in UTF-8 without '\\') and the links to it, then run init again\n";
    // Both names that aren't UTF-8 are displayed as the same "d" with U+FFFD, so the byte quoted
    // in the warning is what tells the two files apart. Each warning is searched for separately;
    // their order is not fixed here.
    for (const std::string& warning :
         {"warning: page left out of the contents: its path holds '\\', which the link reader reads as '/'\n  file: " +
              folder + "/a\\b.htm\n" + fix,
          "warning: page left out of the contents: its name is not valid UTF-8 (the byte 0xE8)\n  file: " + folder +
              "/d\xEF\xBF\xBD.htm\n" + fix,
          "warning: page left out of the contents: its name is not valid UTF-8 (the byte 0xE9)\n  file: " + folder +
              "/d\xEF\xBF\xBD.htm\n" + fix})
        EXPECT_NE(r.err.find(warning), std::string::npos) << r.err;
    const std::string contents = read_file(root / "site/sommaire.htm");
    // In the link each awkward byte is percent-encoded, while the visible text keeps U+0001 and
    // DEL raw and writes U+0085 as &#133;. Pages without a title are shown by file name, the start
    // page by its title. The match runs from the opening to the closing list tag, so an entry for
    // one of the pages left out would break it.
    EXPECT_NE(contents.find("<ul>\n<li><a href=\"c%01.htm\">c\x01.htm</a></li>\n<li><a href=\"e%C2%85.htm\">e&#133;.htm</a></li>\n"
                            "<li><a href=\"f%7F.htm\">f\x7F.htm</a></li>\n<li><a href=\"index.htm\">t</a></li>\n</ul>\n"),
              std::string::npos)
        << contents;
    for (const char* engine : {"css", "legacy"}) {
        SCOPED_TRACE(engine);
        // Without "init" in front, this is an ordinary conversion of the list just written. Each
        // engine gets its own output folder, so the second run doesn't meet the files of the
        // first.
        const quorbel::test::RunOutput converted =
            run_cli({folder + "/n.ixl", "-o", (root / engine).native(), "--engine", engine});
        ASSERT_EQ(converted.status, 0) << converted.err;
        // The contents, the start page and the three pages; no link left without its page.
        EXPECT_NE(converted.out.find("(5 pages, "), std::string::npos) << converted.out;
        EXPECT_EQ(converted.err.find("cannot be opened"), std::string::npos) << converted.err;
        EXPECT_EQ(converted.err.find("broken link"), std::string::npos) << converted.err;
    }
}

TEST(InitCommand, TocNamingTheStartPage) {
    TempDir root;
    root.write("site/index.htm", "<p>x</p>");
    // One file is given in both roles, so it has to appear once in the sources and not twice. With
    // a contents page supplied, none is generated.
    std::vector<std::string> args = {(root / "site/index.htm").native(), "--toc", (root / "site/index.htm").native()};
    args.insert(args.end(), std::begin(FIXED_TEXTS), std::end(FIXED_TEXTS));
    const InitRun r = run_init(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(root / "site/sommaire.htm"));
    const auto list = quorbel::ixl::read_list(root / "site/n.ixl");
    ASSERT_TRUE(list) << list.error();
    // at() throws if the list came back without documents; once it has succeeded, the plain
    // indexing below is in range.
    EXPECT_EQ(list->documents.at(0).sources, (std::vector<std::string>{(root / "site/index.htm").native()}));
    EXPECT_FALSE(list->documents[0].export_all);
    EXPECT_TRUE(list->documents[0].externals.empty());
}

}  // namespace

// A run that fails on its last file leaves nothing it created behind, and says so: the next run
// needs no --force. What stood there before (the pages an earlier run generated) stays.
TEST(InitCommand, AFailedRunRemovesWhatItCreated) {
    TempDir root;
    root.write("site/index.htm", "<title>Home</title><a href=\"a/p.htm\">p</a>");
    root.write("site/a/p.htm", "<p>p</p>");
    // The list's folder cannot be made: a file stands where its parent would be.
    root.write("blocker", "a file");
    const std::string sommaire = (root / "site/sommaire.htm").native();
    const std::string bookmarks = (root / "site/bookmarks.htm").native();
    const std::string removed = "note: removed what this run had written before the error: ";
    // The output path is element 2, after the start page and -o. Later steps replace that element
    // to aim the same run elsewhere, so the other options have to be appended behind it.
    std::vector<std::string> args = {(root / "site/index.htm").native(), "-o", (root / "blocker/new/n.ixl").native()};
    args.insert(args.end(), std::begin(FIXED_TEXTS), std::end(FIXED_TEXTS));
    const auto before = files_under(root.path());
    const InitRun failed = run_init(args);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
    // Creating a folder below a regular file fails with ENOTDIR, number 20. By then the contents
    // and the bookmarks exist, and the note names them in the order they were written.
    EXPECT_TRUE(failed.err.ends_with("error: cannot create " + (root / "blocker/new").native() +
                                     ": Not a directory (os error 20)\n" + removed + sommaire + ", " + bookmarks + "\n"))
        << failed.err;
    EXPECT_EQ(files_under(root.path()), before);

    // The list itself cannot be written (its name is too long for the system): the folders the
    // run made for it go too.
    const fs::path made = root / "made";
    // With its extension the name has 304 bytes, beyond the 255 that common file systems allow.
    // Both new folders can be made, so the failure comes one step later than before, when the list
    // itself is opened.
    args[2] = (made / "sub" / (std::string(300, 'n') + ".ixl")).native();
    const InitRun unwritten = run_init(args);
    EXPECT_EQ(unwritten.status, 1);
    EXPECT_NE(unwritten.err.find("File name too long"), std::string::npos) << unwritten.err;
    // The note names the outer folder before the inner one, in the order they were created. The
    // comparison of the tree that follows confirms that both are really gone.
    EXPECT_TRUE(unwritten.err.ends_with(removed + sommaire + ", " + bookmarks + ", " + made.native() + ", " +
                                        (made / "sub").native() + "\n"))
        << unwritten.err;
    EXPECT_EQ(files_under(root.path()), before);

    // The next run, without --force, writes the project.
    args[2] = (root / "lists/n.ixl").native();
    // Success without --force is the real proof of the clean-up, as a leftover contents or
    // bookmarks page would have made this run refuse.
    const InitRun next = run_init(args);
    EXPECT_EQ(next.status, 0) << next.err;
    const auto written = files_under(root.path());

    // With --force the generated pages that stood there are replaced, and never removed.
    args[2] = (root / "blocker/new/n.ixl").native();
    args.push_back("--force");
    const InitRun forced = run_init(args);
    EXPECT_EQ(forced.status, 1);
    // The run replaced files that already existed and created none before it failed, so it has
    // nothing to remove and prints no such note. Deleting by name alone would have destroyed the
    // pages of the earlier, successful run.
    EXPECT_EQ(forced.err.find("note: removed"), std::string::npos) << forced.err;
    EXPECT_EQ(files_under(root.path()), written);
}

// The command init prints converts the site, whatever engine takes it: a folder of pages whose
// table instances together go past what the legacy engine writes in one document (10922) is cut
// into runs of its pages, each a document of its own.
TEST(InitCommand, ThePrintedCommandConvertsPastTheLegacyTableLimit) {
    TempDir root;
    root.write("site/index.htm", "<title>Home</title><p><a href=\"t/p1.htm\">1</a> <a href=\"t/p2.htm\">2</a> "
                                 "<a href=\"t/p3.htm\">3</a></p>");
    std::string tables;
    // Each page has 4000 tables. Two pages together make 8000, which fits; the third would bring
    // the total to 12000, past 10922. The cut must therefore fall between the second and third
    // page of the same folder.
    for (int k = 0; k < 4000; ++k) tables += "<table><tr><td>x</td></tr></table>\n";
    for (int k = 1; k <= 3; ++k) root.write("site/t/p" + std::to_string(k) + ".htm", "<title>p</title>" + tables);
    std::vector<std::string> args = {(root / "site/index.htm").native()};
    args.insert(args.end(), std::begin(FIXED_TEXTS), std::end(FIXED_TEXTS));
    const InitRun planned = run_init(args);
    ASSERT_EQ(planned.status, 0) << planned.err;
    EXPECT_NE(planned.out.find("split: over the 10922 table instances a document holds"), std::string::npos)
        << planned.out;
    // The folder t/ is divided, so the plan gives the range of its pages that the part takes: from
    // 3 to 3, the third page alone.
    EXPECT_NE(planned.out.find("  part 2: n_part_2 - folders: t/ (its own pages, 3 to 3); 1 page;"), std::string::npos)
        << planned.out;
    // Uses the engine that has the limit. The trailing slash gives -o as a folder, and each
    // document of the list becomes a file in it, named after the document.
    const auto converted = run_cli({(root / "site/n.ixl").native(), "-o", (root / "out").native() + "/", "--engine",
                                    "legacy", "-q"});
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_TRUE(fs::exists(root / "out/n.pdb"));
    EXPECT_TRUE(fs::exists(root / "out/n_part_2.pdb"));
}
