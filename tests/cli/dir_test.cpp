/*
 * Tests the command that turns a folder into one document, first by direct calls to its parser and
 * helper predicates, then by whole runs. A typical run test writes a small tree in a temporary
 * folder, runs the command, compares exit status and error text, and then reads the written
 * document back with the info command. Error texts are mostly compared whole, so wording, order of
 * lines and final line breaks are part of what is fixed here. Several tests also rebuild the
 * command line a refusal suggests, and two of them execute it to prove that it converts the same
 * files. The runs through run_binary pass a working directory, which is how relative folders and
 * default output names are exercised.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/dir_command.hpp"
#include "dir.hpp"
#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace dir = quorbel::dir;
using quorbel::test::run_binary;
using quorbel::test::run_cli;
using quorbel::test::TempDir;

// Expected errors are built from the program's own usage text, so rewording an option leaves them
// valid; the layout itself is pinned separately in UsageText.
const std::string USAGE(dir::DIR_USAGE);

// Rebuilds the error block line by line: message, file, optional reference line, fix. Passing
// false for referenced drops the "referenced by" line, as the refusal of an already existing
// output needs. The result ends in a line break, so it compares equal to the whole of standard
// error, or can be appended to the warnings expected before it.
std::string file_error(const std::string& message, const fs::path& file, const std::string& fix,
                       bool referenced = true) {
    return "error: " + message + "\n  file: " + file.native() + (referenced ? "\n  referenced by: command line" : "") +
           "\n  fix: " + fix + "\n";
}

// Ends in a line break so that several warnings can be joined with + in the order the run prints
// them.
std::string skipped(const fs::path& file, const std::string& reason) {
    return "warning: " + file.native() + ": skipped, " + reason + "\n";
}

// Arguments go straight to the parser, without the leading "dir" that the run tests pass. No
// folder is created: the parser accepts "s" or even an empty name without looking at the disk, and
// existence is judged later, in the run.
TEST(DirCommandLine, Parse) {
    using quorbel::cli::DirHelp;
    // A row either expects an error or expects options, never both. Rows with an error leave
    // expected as {}, which is not read. The values inside expected follow the declaration order
    // of DirOptions, so a field added in the middle of that struct shifts them; quiet is the last
    // one, as the long-forms row shows by setting it alone.
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string error;  // empty: parsed
        dir::DirOptions expected;
    } cases[] = {
        {"flags and values", {"site", "-o", "x.pdb", "--title", "T", "--include-build", "--force", "--no-toc", "-q"}, "",
         {"site", {}, "x.pdb", "T", true, true, true, true}},
        {"long forms, the last value counts", {"--output", "a", "-t", "A", "-o", "b", "--quiet", "s"}, "",
         {"s", {}, "b", "A", false, false, false, true}},
        {"exclude pieces trimmed, repeated", {"s", "--exclude", "obj, bin", "--exclude", " x "}, "",
         {"s", {"obj", "bin", "x"}, {}, {}}},
        {"a value is taken whatever it is", {"-o", "-h", "-t", "--force", "s"}, "", {"s", {}, "-h", "--force"}},
        {"- and the empty text are folders", {"-"}, "", {"-", {}, {}, {}}},
        {"the empty folder", {""}, "", {"", {}, {}, {}}},
        {"a second folder", {"a", "b"}, "dir takes one folder ('b' is a second one)", {}},
        {"a value option last", {"a", "--title"}, "--title needs a value", {}},
        {"two commas in a row", {"a", "--exclude", "x,,y"}, "--exclude needs a folder name\n\n" + USAGE, {}},
        {"a final comma", {"--exclude", "x,"}, "--exclude needs a folder name\n\n" + USAGE, {}},
        {"a slash in a piece", {"--exclude", "ok, a/b "},
         "dir --exclude takes folder names, not patterns or paths ('a/b')\n\n" + USAGE, {}},
        {"a pattern", {"--exclude", "*.bak"},
         "dir --exclude takes folder names, not patterns or paths ('*.bak')\n\n" + USAGE, {}},
        {"an unknown option", {"a", "--bogus"}, "unknown option '--bogus'\n\n" + USAGE, {}},
        {"an error before -h wins", {"a", "b", "-h"}, "dir takes one folder ('b' is a second one)", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = quorbel::cli::parse_dir_options(c.args);
        // The continue matters: a failed parse holds no options, so the comparisons below must not
        // be reached for these rows.
        if (!c.error.empty()) {
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error(), c.error);
            continue;
        }
        ASSERT_TRUE(parsed) << parsed.error();
        // A successful parse holds either options or a help request. std::get throws when it is
        // the help request, so the row with "-o", "-h" also proves that -h after -o is consumed as
        // a file name and not as a call for help.
        const auto& o = std::get<dir::DirOptions>(*parsed);
        EXPECT_EQ(o.folder, c.expected.folder);
        EXPECT_EQ(o.exclude, c.expected.exclude);
        EXPECT_EQ(o.output, c.expected.output);
        EXPECT_EQ(o.title, c.expected.title);
        EXPECT_EQ(o.include_build, c.expected.include_build);
        EXPECT_EQ(o.force, c.expected.force);
        EXPECT_EQ(o.no_toc, c.expected.no_toc);
        EXPECT_EQ(o.quiet, c.expected.quiet);
    }
    // Arguments are judged from left to right and help ends the parse: --bogus after -h goes
    // unreported. The last row of the table is the mirror case, where the second folder is met
    // before -h and the error stands.
    const auto help = quorbel::cli::parse_dir_options({"a", "--exclude", "x", "-h", "--bogus"});
    ASSERT_TRUE(help);
    EXPECT_TRUE(std::holds_alternative<DirHelp>(*help));
}

// Pins the opening of the text and the order of the entries, not the descriptions, which can be
// reworded freely. The blanks after each name are part of the match, so indentation is held too.
TEST(DirCommandLine, UsageText) {
    EXPECT_TRUE(USAGE.starts_with("Quorbel Builder dir - convert the text and HTML files of a folder into one dErev "
                                  "document\n\nUSAGE:\n    quorbel-builder dir <folder> [-o file.pdb] [options]\n\n"
                                  "OPTIONS:\n    -o, --output <file.pdb>   "));
    // Each search starts where the previous entry was found, so an entry that is present but moved
    // above its predecessor fails just like a missing one.
    std::size_t at = 0;
    for (const char* entry : {"\n    -t, --title <title>  ", "\n        --no-toc  ", "\n        --exclude <names>  ",
                              "\n        --include-build  ", "\n        --force  ", "\n    -q, --quiet  ",
                              "\n    -h, --help  ", "\n\nThe folder is read"}) {
        SCOPED_TRACE(entry);
        const std::size_t found = USAGE.find(entry, at);
        ASSERT_NE(found, std::string::npos);
        at = found;
    }
    // The text carries no final line break because the places that print it add one, as the USAGE
    // + "\n" comparisons in the next test show.
    EXPECT_FALSE(USAGE.ends_with("\n"));
}

// The same two options are given in both orders: whichever comes first decides between status 1
// with the text on standard error and status 0 with the usage on standard output.
TEST(DirCommand, HelpAndUsageErrors) {
    auto r = run_cli({"dir", "--bogus", "--help"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: unknown option '--bogus'\n\n" + USAGE + "\n");
    r = run_cli({"dir", "--help", "--bogus"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, USAGE + "\n");
    EXPECT_EQ(r.err, "");
    // A missing folder argument is an error of its own, distinct from the empty name, which the
    // parser accepts as a folder.
    r = run_cli({"dir"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: no folder given\n\n" + USAGE + "\n");
}

// The refusals that come before the walk, each with its exact text.
TEST(DirCommand, ChecksBeforeTheWalk) {
    TempDir tmp;
    // The capital S matters. The row that writes to site/out.pdb names a path that differs from
    // this folder in letter case alone, and it must still be refused as lying inside it.
    tmp.write("Site/page.htm", "<p>x</p>");
    tmp.write("Site/image.png", "\x89PNG\r\n");
    tmp.write("taken.pdb", "");
    tmp.write("other/keep.txt", "");
    const fs::path site = tmp / "Site";
    // The paths in err are the resolved ones, not those typed: other/../Site/x.pdb is reported as
    // Site/x.pdb, and Site/. as Site. A row that copied its argument into the expected text would
    // fail there.
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"folder not found", {"dir", (tmp / "none").native()},
         file_error("folder not found", tmp / "none", "give the path of an existing folder")},
        {"a file is no folder", {"dir", (tmp / "taken.pdb").native()},
         file_error("folder not found", tmp / "taken.pdb", "give the path of an existing folder")},
        {"an empty -t", {"dir", site.native(), "-t", ""},
         file_error("the title given with -t is empty", site,
                    "give a title that is not empty with -t, or leave -t out to use the folder name")},
        {"the root has no title", {"dir", "/"},
         file_error("the document needs a title, and the folder has no name to give it", "/", "give a title with -t")},
        {"the root has no name for the output", {"dir", "/", "-t", "All"},
         file_error("the folder has no name to give the document", "/", "give the output file with -o")},
        {"-o inside, in another letter case", {"dir", site.native(), "-o", (tmp / "site/out.pdb").native()},
         file_error("the output file is inside the source folder (nothing is written there)", tmp / "site/out.pdb",
                    "give an output path outside the folder with -o")},
        {"-o climbing back inside", {"dir", site.native(), "-o", (tmp / "other/../Site/x.pdb").native()},
         file_error("the output file is inside the source folder (nothing is written there)", site / "x.pdb",
                    "give an output path outside the folder with -o")},
        {"-o the folder itself", {"dir", site.native(), "-o", site.native() + "/."},
         file_error("the output file is inside the source folder (nothing is written there)", site,
                    "give an output path outside the folder with -o")},
        // The folder holds a file that would be skipped: no warning is printed before this error.
        {"an existing output", {"dir", site.native(), "-o", (tmp / "taken.pdb").native()},
         file_error("output file already exists (it is never replaced without --force)", tmp / "taken.pdb",
                    "add --force to replace it, or give another output path with -o", false)},
        // A folder is no output, with --force or without: the fix gives it a file name.
        {"an existing folder, quiet", {"dir", "-q", site.native(), "-o", (tmp / "other").native()},
         file_error("cannot write the output: it names a folder, not a file", tmp / "other",
                    "give the file's name too, for example -o " + (tmp / "other/Site.pdb").native())},
    };
    // Comparing the whole of standard error also proves that nothing else was printed, neither a
    // progress line nor a warning about image.png.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = run_cli(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    // Site.pdb beside the folder is where the document goes when no -o is given, so a refusal that
    // came too late would leave it behind. The second path would also reveal a folder created for
    // the output.
    EXPECT_FALSE(fs::exists(tmp / "Site.pdb"));
    EXPECT_FALSE(fs::exists(tmp / "site/out.pdb"));
}

// Every file here is skipped because of its type, which leaves the document without a page. The
// run must then fail instead of writing one that holds an index alone.
TEST(DirCommand, NothingToConvert) {
    TempDir tmp;
    tmp.write("pics/a.png", "\x89PNG");
    tmp.write("pics/b.pdb", "x");
    tmp.write("pics/c.gif", "GIF89a");
    const fs::path pics = tmp / "pics";
    const std::string error = file_error("no text or HTML file to convert in the folder", pics,
                                         "give a folder holding .txt, .htm or other text files");
    // The warnings come first, in name order, and the error last, so the reader sees why each file
    // was passed over before being told that none is left.
    auto r = run_cli({"dir", pics.native(), "-o", (tmp / "out.pdb").native()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, skipped(pics / "a.png", "a type the converter does not convert (FUN_10009500)") +
                         skipped(pics / "b.pdb", "a type the converter does not convert (FUN_100082e0)") +
                         skipped(pics / "c.gif", "a type the converter does not convert (FUN_10009500)") + error);
    // Quiet removes the warnings but not the error: the same run now prints the last block alone,
    // with the same status.
    r = run_cli({"dir", pics.native(), "-o", (tmp / "out.pdb").native(), "-q"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, error);
    EXPECT_FALSE(fs::exists(tmp / "out.pdb"));
}

// Calls the classifier directly, one file at a time. An empty optional means that the file is
// converted; otherwise the text is the reason that a skip warning prints after "skipped, ".
TEST(DirCommand, FilesJudged) {
    TempDir tmp;
    const fs::path site = tmp / "site";
    tmp.write("site/a.py", "print('x')\n");
    tmp.write("site/b.log", "line\n");
    tmp.write("site/empty.txt", "");
    // The length is given because a string built from a bare literal would stop at the NUL and the
    // file would hold just "ab", which is plain text.
    tmp.write("site/nul.txt", std::string("ab\0c", 4));
    tmp.write("site/one-nul", std::string(1, '\0'));
    tmp.write("site/utf16.txt", "\xFF\xFEh\0i\0");
    tmp.write("site/utf16be", "\xFE\xFF\0h");
    tmp.write("site/utf16.htm", "\xFF\xFE<\0p\0>\0");
    // Four bytes: the three of <p> and the NUL, which the explicit length keeps.
    tmp.write("site/nul.html", std::string("<p>\0", 4));
    // The letters fill offsets 0 to 8191, so the NUL at offset 8192 is the first byte past the 8
    // KiB examined and the file counts as text. With one letter fewer it would be refused.
    tmp.write("site/late-nul.txt", std::string(8192, 'a') + std::string(1, '\0'));
    tmp.write("site/manual.pdf", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n");  // no NUL in its head
    // The length of 20 is ten header bytes, nine for page.html and its closing NUL. Both the
    // signature and the NULs could refuse this file; the reason expected below settles which test
    // speaks first.
    tmp.write("site/page.html.gz", std::string("\x1F\x8B\x08\x08\x00\x00\x00\x00\x00\x03page.html\0", 20));
    tmp.write("site/bad\xFF.txt", "x");
    tmp.write("site/a\\b.htm", "x");
    // The assertion guards the FIFO row: had the pipe not been made, the classifier would report a
    // missing file, and the failure would point at the wrong cause.
    ASSERT_EQ(::mkfifo((site / "pipe.txt").c_str(), 0600), 0);  // a FIFO met after the walk never blocks
    // Some rows name files that are never written. gone.txt must give the system's own error,
    // while gone.xml must be refused for its type, which shows that the name is judged before the
    // disk is touched.
    const struct {
        const char* name;
        fs::path file;
        std::optional<std::string> reason;
    } cases[] = {
        {"a .py file of text", site / "a.py", std::nullopt},
        {"a .log file of text", site / "b.log", std::nullopt},
        {"an empty file", site / "empty.txt", std::nullopt},
        {"a NUL past 8 KiB", site / "late-nul.txt", std::nullopt},
        {"a NUL", site / "nul.txt", "binary content (a NUL in its first 8 KiB)"},
        {"a lone NUL byte", site / "one-nul", "binary content (a NUL in its first 8 KiB)"},
        {"a UTF-16 mark: text whose NULs are expected", site / "utf16.txt", std::nullopt},
        {"a big-endian mark, a file of unknown kind", site / "utf16be", std::nullopt},
        {"a UTF-16 mark in an HTML page", site / "utf16.htm", "binary content (a UTF-16 byte-order mark in an HTML page)"},
        {"a NUL in an HTML page", site / "nul.html", "binary content (a NUL in its first 8 KiB)"},
        {"a PDF document without a NUL: by its signature", site / "manual.pdf", "binary content (a PDF document)"},
        {"a gzip file: its NULs first", site / "page.html.gz", "binary content (a NUL in its first 8 KiB)"},
        {"not UTF-8", site / "bad\xFF.txt", "a path the converter cannot name (not UTF-8)"},
        {"a '\\' in the name", site / "a\\b.htm",
         "a path the converter cannot name (it holds '\\', which the converter reads as '/')"},
        {"a missing file", site / "gone.txt", "cannot read it (No such file or directory (os error 2))"},
        {"a folder", site, "cannot read it (Is a directory (os error 21))"},
        {"a FIFO", site / "pipe.txt", "cannot read it (not a regular file)"},
        {"a refused type, before any open", site / "gone.xml", "a type the converter does not convert (FUN_10007ce0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dir::classify_file(c.file), c.reason);
    }
    // The part below site is 200+1+199+1+199+1+1443+4 = 2048 bytes, so whatever the temporary
    // folder adds in front takes the whole path over the limit. Nothing is created at this path: a
    // name of 1447 bytes is more than usual Linux file systems accept, so the length has to be
    // judged from the path alone, before any open.
    const fs::path deep = site / (std::string(200, 'd') + "/" + std::string(199, 'd') + "/" + std::string(199, 'd') + "/" +
                                  std::string(1443, 'd') + ".txt");
    // Guards the arithmetic above: if the path were shortened by an edit, this fails instead of
    // the next check giving a puzzling reason.
    EXPECT_GT(deep.native().size(), 2048u);
    EXPECT_EQ(dir::classify_file(deep), "a path the converter cannot name (over 2048 bytes)");
}

// The limit of 65534 counts pages, not files. With false as the second argument one page is added
// to the files, so 65533 files make 65534 pages and pass, while 65534 make 65535 and fail. With
// true nothing is added and the border moves up by one file.
TEST(DirCommand, PageCount) {
    const fs::path folder = "/data/site";
    // One text serves both failing calls, since 65534 files plus one page and 65535 files alone
    // both come to 65535. It has no final line break, unlike the blocks from file_error.
    const std::string too_many = "error: too many files for one document: 65535 pages, a document holds at most "
                                 "65534\n  file: /data/site\n  referenced by: command line\n  fix: convert the "
                                 "subfolders one by one";
    EXPECT_EQ(dir::page_count_error(65533, false, folder), std::nullopt);
    EXPECT_EQ(dir::page_count_error(65534, false, folder), too_many);
    EXPECT_EQ(dir::page_count_error(65534, true, folder), std::nullopt);
    EXPECT_EQ(dir::page_count_error(65535, true, folder), too_many);
}

// The first argument is the path, the second the folder. The comparison goes by whole path
// components and ignores letter case, so an output is refused even where the two spellings could
// be different folders on disk.
TEST(DirCommand, InsideCompare) {
    EXPECT_TRUE(dir::lies_inside("/a/B/c.pdb", "/a/b"));
    // The folder counts as lying inside itself, which is what lets -o naming the source folder be
    // refused by the same rule.
    EXPECT_TRUE(dir::lies_inside("/a/b", "/A/B"));
    // Case is ignored beyond ASCII too: C3 89 and C3 A9 are the UTF-8 forms of the capital and the
    // small letter.
    EXPECT_TRUE(dir::lies_inside("/\xC3\x89t\xC3\xA9/x", "/\xC3\xA9T\xC3\xA9"));
    // The root already ends in its separator, so a rule that asked for another '/' after the
    // folder's text would wrongly answer no.
    EXPECT_TRUE(dir::lies_inside("/anything", "/"));
    // "/a/b" is a textual prefix of "/a/bc.pdb", but the match ends in the middle of a name. A
    // plain prefix test would refuse a valid output here.
    EXPECT_FALSE(dir::lies_inside("/a/bc.pdb", "/a/b"));
    EXPECT_FALSE(dir::lies_inside("/a", "/a/b"));
}

// A whole run: the note, the warnings and the progress on standard error, the result lines on
// standard output, and a document that opens on the index page.
TEST(DirCommand, ConvertsAFolderBehindItsIndex) {
    // The tree mixes files to convert with three that must stay out, each in its own way: pic.png
    // gets a warning, the build folder bin is counted in one note, and .hidden.txt is dropped
    // without a word.
    TempDir tmp;
    tmp.write("site/a.txt", "Hello text\n");
    tmp.write("site/b.htm", "<html><head><title>B</title></head><body><p>B page</p></body></html>");
    tmp.write("site/sub/c.txt", "C text\n");
    tmp.write("site/pic.png", "\x89PNG");
    tmp.write("site/bin/x.txt", "x");
    tmp.write("site/.hidden.txt", "x");
    // A regular file takes the index page's first name in another case; it is converted itself.
    tmp.write("site/Quorbel-Index.HTM", "<p>mine</p>");
    const fs::path site = tmp / "site";
    const fs::path out = tmp / "out.pdb";
    auto r = run_cli({"dir", site.native(), "-o", out.native()});
    // An assertion, because the size of the output file is read just below and the info run needs
    // the document.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("Title: site\nWrote " + out.native() + ": ")) << r.out;
    // The size is taken from the disk after the run, so the byte count in the "done" line must
    // match the finished file. The whole text is compared, which also fixes the order: note,
    // warnings, then progress.
    EXPECT_EQ(r.err, "note: 1 folder left out (bin); --include-build reads the build folders\n" +
                         skipped(site / "pic.png", "a type the converter does not convert (FUN_10009500)") +
                         "[doc 1/1 site]  converting...\n[doc 1/1 site]  writing " + out.native() +
                         "...\n[doc 1/1 site]  done, " + std::to_string(fs::file_size(out)) + " bytes  " +
                         out.native() + "\n");
    // Nothing was written in the source folder.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(site)) names.push_back(e.path().filename().native());
    // A directory iterator gives no fixed order, so the names are sorted before comparing. This is
    // byte order, with capitals before small letters, and not the order of the document, where
    // Quorbel-Index.HTM comes after b.htm.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden.txt", "Quorbel-Index.HTM", "a.txt", "b.htm", "bin", "pic.png",
                                               "sub"}));

    r = run_cli({"info", out.native()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The document's text starts after this separator line, whose four bytes are skipped by text +
    // 4 below. The rest is compared to the end, so an extra page or a lost one shows up.
    const std::size_t text = r.out.find("---\n");
    ASSERT_NE(text, std::string::npos) << r.out;
    // The title twice (title and heading), then one section per folder in walk order, then the
    // files in the same order.
    EXPECT_EQ(r.out.substr(text + 4), "site\nsite\n\n a.txt\n\n b.htm\n\n Quorbel-Index.HTM\nsub\n\n c.txt\n"
                                      "Hello text\nB page\nmine\nC text\n\n")
        << r.out;

    // Quiet: nothing printed; an existing output refused; --force replaces it.
    r = run_cli({"dir", "-q", site.native(), "-o", out.native()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, file_error("output file already exists (it is never replaced without --force)", out,
                                "add --force to replace it, or give another output path with -o", false));
    // Uses the same output path as the refused run above, so success depends on --force. The skip
    // warning for pic.png must vanish under -q, hence the empty standard error.
    r = run_cli({"dir", "-q", site.native(), "-o", out.native(), "--force", "--no-toc", "--include-build"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    r = run_cli({"info", out.native()});
    // Without an index the first file's text directly follows the separator. In the first run the
    // title and the list of files stood there, so this also shows that the old document was really
    // replaced.
    EXPECT_NE(r.out.find("---\nHello text\n"), std::string::npos) << r.out;
}

// File names that a link would lose bytes of (a TAB, a line break, a blank at the start) or
// read as a URL scheme (ab:c) are linked from the index all the same: the document has no
// unresolved link.
TEST(DirCommand, IndexLinksEveryName) {
    TempDir tmp;
    // The words number the files in the order they are written here, not in the order they are
    // walked, so their sequence in the output tells the page order. A TAB sorts before 'b', which
    // puts a<TAB>b.txt ahead of ab:c.txt.
    tmp.write("site/a\tb.txt", "one\n");
    tmp.write("site/c\nd.txt", "two\n");
    tmp.write("site/e\rf.txt", "three\n");
    tmp.write("site/ g.txt", "four\n");
    // The blank at the start is in the folder's name here, so the folder part of a link is tested
    // as well as the file part.
    tmp.write("site/ sub/h i.txt", "five\n");
    tmp.write("site/ab:c.txt", "six\n");
    const fs::path out = tmp / "out.pdb";
    auto r = run_cli({"dir", "-q", (tmp / "site").native(), "-o", out.native()});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run_cli({"info", out.native()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("Unresolved"), std::string::npos) << r.out;
    // In walk order: " g.txt" sorts first.
    EXPECT_NE(r.out.find("four\none\nsix\ntwo\nthree\nfive\n"), std::string::npos) << r.out;
}

// A refusal caused by the title has a fix of its own: it asks for another title and does not offer
// the command for the legacy engine. The middle of the reason is left unchecked; its start and the
// closing fix line are fixed.
TEST(DirCommand, RefusedTitleAsksForAnother) {
    TempDir tmp;
    tmp.write("site/a.txt", "x");
    const auto r = run_cli({"dir", (tmp / "site").native(), "-o", (tmp / "o.pdb").native(), "-t", "dErev", "-q"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("error: the folder cannot be converted\n  reason: FUN_10013af0: ")) << r.err;
    EXPECT_TRUE(r.err.ends_with("\n  fix: give another title with -t\n")) << r.err;
    EXPECT_FALSE(fs::exists(tmp / "o.pdb"));
}

// The start of the fix of a folder the css engine refuses.
const std::string LEGACY_COMMAND_FIX =
    "  fix: dir converts with the css engine only; convert the pages given on the command line, where the legacy "
    "engine takes over a document the css engine refuses: ";

// A file the css engine refuses is named by the path a Linux user can paste (absolute, with
// '/'), never by its Windows form (\\tmp\\...\\a.htm).
TEST(DirCommand, RefusedFileNamedByItsLinuxPath) {
    // The folder and the output are given relative to the working directory, yet the error and the
    // suggested command must show them as absolute paths, so that the command works from any
    // folder.
    TempDir tmp;
    tmp.write("inp/a.htm", "<html><body><form><input name=x></form></body></html>\n");
    const auto r = run_binary({"dir", "inp", "-o", "inp.pdb", "-q"}, tmp.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // No title was given, so the command passes the folder's name as -t; without it the suggested
    // run would not be told the title dir had chosen. Paths and title are quoted so that the shell
    // keeps each as one argument.
    EXPECT_EQ(r.err, "error: the folder cannot be converted\n  file: " + (tmp / "inp/a.htm").native() +
                         "\n  reason: FUN_1001f5f0: tag handler of tag 0x35: not ported\n" + LEGACY_COMMAND_FIX +
                         "quorbel-builder \"" + (tmp / "inp/a.htm").native() + "\" -t \"inp\" -o \"" +
                         (tmp / "inp.pdb").native() + "\"\n");
    EXPECT_FALSE(fs::exists(tmp / "inp.pdb"));
}

// dir keeps the css engine. When every page shares the sheet the engine refuses (an @import in
// it, or the page background it sets), moving a page out never helps: the error names the
// first refusing page and its reason, and its fix the command that converts the folder's pages
// given on the command line, each by its path in dir's order (the folder's own files by name
// without regard to case, then its subfolders), where the legacy engine takes over, text files
// included. That command, run by the shell, writes the document, its pages in that order.
TEST(DirCommand, ARefusedFolderGetsACommandThatConvertsIt) {
    struct Case {
        const char* name;
        // File name and text of each sheet, written under site/ next to the pages that every case
        // shares.
        std::vector<std::pair<std::string, std::string>> sheets;
        const char* reason;
        std::vector<std::string> files;  // in dir's order, after "site/"
        // Null when the error has no "sheet:" line. Otherwise the line number is part of the text:
        // "s.css:2" for the @import, which stands on the second line of the sheet.
        const char* sheet;               // the sheet and line the error names, after "site/"
    };
    // Sheets are listed among the files because dir converts them as pages too. Ignoring case puts
    // Notes.txt before one.html and README between one.html and s.css, while sub/three.htm comes
    // last, since subfolders follow the folder's own files.
    const Case cases[] = {
        {"an @import in the shared sheet",
         {{"s.css", "p { margin: 0 }\n@import \"b.css\";\n"}, {"b.css", "p { color: red }\n"}},
         "FUN_10078dd0: an @import in a linked sheet: its url is resolved against a base resolve_url (rules) does "
         "not port",
         {"b.css", "Notes.txt", "one.html", "README", "s.css", "two.html", "sub/three.htm"}, "s.css:2"},
        {"a page background in the shared sheet", {{"s.css", "body { background: #FFFFFF }\n"}},
         "FUN_1001bd70: a page background (record +0x1a8 & 1): its colour in the document object is not carried, B12",
         {"Notes.txt", "one.html", "README", "s.css", "two.html", "sub/three.htm"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        // The head is left open so that each page can add its own link to the sheet before closing
        // it.
        const std::string head = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<html><head><title>t</title>";
        tmp.write("site/one.html", head + "<link rel=\"stylesheet\" href=\"s.css\"></head><body><p>one</p></body></html>");
        tmp.write("site/two.html", head + "<link rel=\"stylesheet\" href=\"s.css\"></head><body><p>two</p></body></html>");
        // The link climbs one level to reach the same sheet, so the refusal covers a page in a
        // subfolder too.
        tmp.write("site/sub/three.htm",
                  head + "<link rel=\"stylesheet\" href=\"../s.css\"></head><body><p>three</p></body></html>");
        tmp.write("site/Notes.txt", "notes\n");
        tmp.write("site/README", "read me\n");
        for (const auto& [name, text] : c.sheets) tmp.write("site/" + name, text);
        const fs::path site = tmp / "site";
        // No -o is passed to the run, so this is the default place, beside the folder and named
        // after it; the suggested command must spell it out.
        const fs::path out = tmp / "site.pdb";

        const auto r = run_binary({"dir", "site", "-q"}, tmp.path());
        EXPECT_EQ(r.status, 1);
        std::string command = "quorbel-builder";
        for (const std::string& file : c.files) command += " \"" + (site / file).native() + "\"";
        command += " -t \"site\" -o \"" + out.native() + "\"";
        const std::string sheet = c.sheet != nullptr ? "\n  sheet: " + (site / c.sheet).native() : "";
        // Notes.txt comes first in order but uses no sheet, so the file named is one.html, the
        // first page that meets the refusal.
        EXPECT_EQ(r.err, "error: the folder cannot be converted\n  file: " + (site / "one.html").native() + sheet +
                             "\n  reason: " + c.reason + "\n" + LEGACY_COMMAND_FIX + command + "\n");
        EXPECT_FALSE(fs::exists(out));

        // The fix followed: every file, in dir's order.
        const auto fixed = quorbel::test::run_suggested(command + " -q", tmp.path());
        EXPECT_EQ(fixed.status, 0) << fixed.err;
        EXPECT_EQ(fixed.err, "");
        const auto info = run_cli({"info", out.native()});
        EXPECT_EQ(info.status, 0) << info.err;
        std::size_t at = 0;
        // Each search begins at the last hit, which checks the page order as well as presence.
        // "read me" between "one" and "two" is the README page, placed by its name without regard
        // to case.
        for (const char* text : {"notes", "one", "read me", "two", "three"}) {
            const std::size_t found = info.out.find(text, at);
            EXPECT_NE(found, std::string::npos) << text << " in order in " << info.out;
            // After a miss the position stays where it was; storing npos would make the remaining
            // searches fail as well and hide which text was absent.
            if (found != std::string::npos) at = found;
        }
    }
}

// A refused folder of more pages, or longer paths, than one command line should carry: the fix
// says what to run instead of naming them all.
TEST(DirCommand, ARefusedFolderTooLargeForACommandLine) {
    // The braces stand for the page count and are filled in per case below; everything else must
    // match word for word.
    const std::string fix =
        "  fix: dir converts with the css engine only, and the {} pages of the folder are too many to give on one "
        "command line to the legacy engine, which takes over a document the css engine refuses: move that file out "
        "of the folder and run dir again, or convert the subfolders one by one with quorbel-builder dir, whose fix "
        "names the pages of a smaller folder\n";
    // Each case reaches the refusal by one limit alone. The first has MAX_COMMAND_PAGES text files
    // plus a.htm, 301 pages in all, which is one too many. The second has 151 pages, well below
    // that count, so it is the length of the paths that rules the command out.
    const struct {
        const char* name;
        std::size_t files;
        std::size_t name_length;
        const char* pages;
    } cases[] = {
        {"more files than a command names", dir::MAX_COMMAND_PAGES, 8, "301"},
        {"long names", 150, 200, "151"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        tmp.write("site/a.htm", "<html><body><form><input name=x></form></body></html>\n");
        for (std::size_t i = 0; i < c.files; ++i) {
            // The number comes first and the name is then padded with 'x', so "t7" becomes
            // "t7xxxxxx" at length 8. Numbers of different lengths still give different names, and
            // the count of files stays exact.
            std::string name = "t" + std::to_string(i);
            name.resize(c.name_length, 'x');
            tmp.write("site/" + name + ".txt", "text\n");
        }
        const auto r = run_binary({"dir", "site", "-q"}, tmp.path());
        EXPECT_EQ(r.status, 1);
        std::string expected = fix;
        expected.replace(expected.find("{}"), 2, c.pages);
        EXPECT_EQ(r.err, "error: the folder cannot be converted\n  file: " + (tmp / "site/a.htm").native() +
                             "\n  reason: FUN_1001f5f0: tag handler of tag 0x35: not ported\n" + expected);
    }
}

// The command of a refused folder names exactly the files dir converts, each by its path.
// Symbolic links (one leading nowhere), a file dir skips as binary, a hidden file and a build
// folder stay out of it, and the command runs as printed.
TEST(DirCommand, TheCommandOfARefusedFolderNamesExactlyItsFiles) {
    TempDir tmp;
    const std::string head = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<html><head><title>t</title>";
    // The page background the css engine refuses.
    tmp.write("site/s.css", "body { background: #FFFFFF }\n");
    for (const char* page : {"one", "two"}) {
        // Both pages link the sheet whose background is refused, so taking a single page out of
        // the folder would not help.
        tmp.write(std::string("site/") + page + ".html",
                  head + "<link rel=\"stylesheet\" href=\"s.css\"></head><body><p>" + page + "</p></body></html>");
    }
    tmp.write("site/sub/three.htm", head + "<link rel=\"stylesheet\" href=\"../s.css\"></head><body><p>three</p>");
    tmp.write("site/sub/.draft.htm", "<p>hidden draft</p>");
    tmp.write("site/bin/built.html", "<p>built page</p>");
    tmp.write("site/notes.txt", "notes\n");
    // The explicit length keeps the NUL inside the file. Its .txt name alone would let it through,
    // so it is the content that must keep it out of the command.
    tmp.write("site/blob.txt", std::string("bl\0b", 4));
    // The target is relative to the link's own folder, so this leads to one.html. Following it
    // would put the same page into the document twice.
    fs::create_symlink("one.html", tmp / "site/link.html");
    fs::create_symlink("gone.html", tmp / "site/dangling.html");
    const fs::path site = tmp / "site";
    const fs::path out = tmp / "site.pdb";

    const auto r = run_binary({"dir", "site", "-q"}, tmp.path());
    EXPECT_EQ(r.status, 1);
    // Five paths for the files dir converts, in its order: the folder's own files by name, then
    // the subfolder. Because the error is compared whole, one path too many fails as surely as one
    // too few.
    const std::string command = "quorbel-builder \"" + (site / "notes.txt").native() + "\" \"" +
                                (site / "one.html").native() + "\" \"" + (site / "s.css").native() + "\" \"" +
                                (site / "two.html").native() + "\" \"" + (site / "sub/three.htm").native() +
                                "\" -t \"site\" -o \"" + out.native() + "\"";
    EXPECT_EQ(r.err, "error: the folder cannot be converted\n  file: " + (site / "one.html").native() +
                         "\n  reason: FUN_1001bd70: a page background (record +0x1a8 & 1): its colour in the document "
                         "object is not carried, B12\n" + LEGACY_COMMAND_FIX + command + "\n");

    const auto fixed = quorbel::test::run_suggested(command + " -q", tmp.path());
    EXPECT_EQ(fixed.status, 0) << fixed.err;
    EXPECT_EQ(fixed.err, "");
    const auto info = run_cli({"info", out.native()});
    EXPECT_EQ(info.status, 0) << info.err;
    for (const char* text : {"one", "two", "three", "notes"}) EXPECT_NE(info.out.find(text), std::string::npos) << text;
    // The opposite check to the line above: the texts of the hidden file and of the build folder
    // must not reach the document. A followed link would not show here, since its text is that of
    // one.html; the exact command above covers it.
    for (const char* text : {"hidden draft", "built page"}) EXPECT_EQ(info.out.find(text), std::string::npos) << text;
}

// dir and init leave out a subfolder whose path is longer than the system opens, with a
// warning naming it, and convert or list the rest of the folder.
TEST(DirCommand, ASubfolderWhosePathIsTooLongIsLeftOut) {
    TempDir tmp;
    tmp.write("site/index.htm", "<title>Home</title><p>home\n");
    tmp.write("site/a.txt", "text of a\n");
    // The nesting goes well past PATH_MAX, so that there are folders on both sides of the limit.
    const std::vector<std::string> nested = quorbel::test::nest_folders(tmp / "site", PATH_MAX + 300);
    // PATH_MAX counts the closing NUL, so 4095 bytes is the longest path that can be opened and
    // one of exactly 4096 is already too long, hence >= and not >.
    const auto first_long =
        std::find_if(nested.begin(), nested.end(), [](const std::string& path) { return path.size() >= PATH_MAX; });
    // Must stop the test here: the iterator is dereferenced in the next statement, which is not
    // allowed at the end of the vector.
    ASSERT_NE(first_long, nested.end());
    const std::string warning =
        "warning: " + *first_long + ": folder left out, its path is longer than the 4096 bytes the system opens\n";

    const fs::path out = tmp / "site.pdb";
    auto r = run_cli({"dir", (tmp / "site").native(), "-o", out.native()});
    EXPECT_EQ(r.status, 0) << r.err;
    // Searched for and not compared whole, because without -q the run also prints its progress on
    // standard error.
    EXPECT_NE(r.err.find(warning), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(out));
    r = run_cli({"info", out.native()});
    EXPECT_NE(r.out.find("text of a"), std::string::npos) << r.out;

    // The init command meets the same deep tree and must print the very same warning, so a change
    // of its wording has to hold for both commands.
    r = run_cli({"init", (tmp / "site/index.htm").native(), "--name", "site", "--title", "Site", "--author", "A",
                 "--version", "1", "--year", "2026"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(warning), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(tmp / "site/site.ixl"));
}

// Run from inside the folder: "." is named after the folder, and the document goes beside it.
TEST(DirCommand, DotFromInsideTheFolder) {
    TempDir tmp;
    tmp.write("My Site/sub/page.txt", "x");
    // The working directory is the source folder itself. "." has no usable name, so it has to be
    // resolved to its real path before the title and the output name are taken from it. The blank
    // in the folder's name must survive in both.
    auto r = run_binary({"dir", ".", "-q"}, tmp / "My Site");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::exists(tmp / "My Site.pdb"));
    EXPECT_FALSE(fs::exists(tmp / "My Site/My Site.pdb"));
    // From a subfolder the default lies inside too: beside the folder again, which now exists.
    r = run_binary({"dir", "..", "-q"}, tmp / "My Site/sub");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, file_error("output file already exists (it is never replaced without --force)",
                                tmp / "My Site.pdb", "add --force to replace it, or give another output path with -o",
                                false));
}

}  // namespace
