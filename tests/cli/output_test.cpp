/*
 * Checks what happens when a finished document is put on disk and what the user is told: the
 * record-limit error with its ready-made command, the report and events of a successful write, and
 * refusals that must leave the folder as it was. Expected messages are spelled out here, so
 * rewording one in the program fails these tests until both agree. limit_fix builds the longest
 * message, css_document supplies a small document that can be written, and Recorder turns the
 * events of a write into lines to compare. The write tests each work in a TempDir of their own;
 * the record-limit tests only compare returned text.
 */
#include "cli/output.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "support/temp_dir.hpp"

using quorbel::cli::check_record_limit;
using quorbel::cli::ConvertOptions;
using quorbel::cli::create_output_file;
using quorbel::cli::OutputDocument;
using quorbel::cli::write_document;
using quorbel::lint::RunEvent;
using quorbel::test::read_file;
using quorbel::test::TempDir;

namespace fs = std::filesystem;

namespace {

// The fix of the record-limit error with its values filled in by hand, as the user reads it.
std::string limit_fix(const std::string& input, const std::string& stem_arg, const std::string& max,
                      const std::string& list_arg, const std::string& name, const std::string& stem) {
    // input, stem_arg and list_arg must arrive already quoted for the shell, since they go into
    // the command as they are. name and stem go into the prose around it, without quotes.
    return "split the site into several documents: run `quorbel-builder init " + input + " --name " + stem_arg +
           " --max-records " + max + " -o " + list_arg +
           "` (a value under the 60000 default; if init already wrote sommaire.htm, bookmarks.htm or "
           "sommaire_part_<k>.htm beside the start page, add --force: they are regenerated, and the list named by -o "
           "stays separate from yours) and convert the new list " + name + ": it writes " + stem + ", " + stem +
           "_part_2, " + stem +
           "_part_3\xE2\x80\xA6 one group of folders each, linked to one another; or split the .ixl by hand the same "
           "way: one <vErazODocument> per group of folders, each with <Targets><Export value=\"all\"/>, and in its "
           "<LinkOptions><ExternalDocuments> one <Specification> per folder of the other documents (<Path> = the name "
           "of that document, <Prefix> = the folder from the start page's folder, followed by /, <KeepPrefix "
           "value=\"yes\"/>, <Lookup value=\"ByName\"/>); then copy all the .pdb files together to the device";
}

// The events a write sends, one line each.
struct Recorder {
    std::vector<std::string> lines;
    // The returned function holds a pointer to this Recorder, so the Recorder must stay in place
    // and outlive the write that uses it.
    quorbel::cli::EventTarget target() {
        return [this](const RunEvent& e) {
            if (const auto* step = std::get_if<RunEvent::Step>(&e.value)) {
                lines.push_back("step " + std::string(step->label));
            } else if (const auto* done = std::get_if<RunEvent::Done>(&e.value)) {
                lines.push_back("done " + std::to_string(done->bytes) + " " + std::string(done->path));
            } else {
                // An event of any other kind still leaves a line, so an unexpected one shows up in
                // the comparisons and counts instead of passing unnoticed.
                lines.emplace_back("other");
            }
        };
    }
};

// The zero in the middle shows that the write goes by length: output that stopped at a zero byte
// would hold only "doc".
const std::vector<std::uint8_t> BYTES = {'d', 'o', 'c', 0, 1, 2};

OutputDocument css_document() {
    // The values are positional. After the title come records, pages, blocks and links, as the
    // report prints them: 5 records, 2 pages, 0 blocks, 0 links.
    return OutputDocument{BYTES, "My Title", 5, 2, 0, 0, "UTF-8"};
}

}  // namespace

TEST(RecordLimit, CountsAndSuggestedMaximum) {
    // 65535 is the last count accepted; the first case below, 65536, is the first one refused.
    EXPECT_EQ(check_record_limit(65535, "/docs/big.pdb", fs::path("/site/index.htm")), std::nullopt);

    struct Case {
        std::uint64_t records;
        const char* max;
    };
    // The expected maxima fit 3,600,000,000 divided by the record count, cut down to a whole
    // thousand and never below 1000. For 65536 records the quotient is 54931, which gives 54000;
    // for 120000 it is exactly 30000.
    const Case cases[] = {
        {65536, "54000"},
        {120000, "30000"},
        {4000000, "1000"},       // a quotient of 900 is raised to 1000
        {3600000001, "1000"},    // above the budget the quotient is 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        const auto error = check_record_limit(c.records, "/docs/big.pdb", fs::path("/site/index.htm"));
        ASSERT_TRUE(error.has_value());
        // The stem "big" comes from the output's file name, but the new list goes into the folder
        // of the first input, /site, not into the output's /docs.
        EXPECT_EQ(*error, "error: the document needs " + std::to_string(c.records) +
                              " records, more than the 65535 a .pdb can hold\n  file: /docs/big.pdb\n  fix: " +
                              limit_fix("\"/site/index.htm\"", "\"big\"", c.max, "\"/site/big_split.ixl\"",
                                        "big_split.ixl", "big"));
    }
}

TEST(RecordLimit, ValuesTheShellWouldReadAreSingleQuoted) {
    struct Case {
        const char* name;
        const char* output;
        // Without a first input the command shows the placeholder <index.htm>, and the list name
        // carries no folder.
        std::optional<fs::path> first_input;
        std::string input_arg;
        std::string stem_arg;
        std::string list_arg;
        std::string stem;
    };
    // Plain values get double quotes; the others get single quotes, where the shell leaves $,
    // backquote and backslash alone. A single quote cannot stand inside them, so it closes them,
    // follows as \' and opens them again: it's$x becomes 'it'\''s$x'.
    const Case cases[] = {
        {"no first input", "/d/big.pdb", std::nullopt, "<index.htm>", "\"big\"", "\"big_split.ixl\"", "big"},
        {"a double quote", "/d/a\"b.pdb", fs::path("/s/i.htm"), "\"/s/i.htm\"", "'a\"b'", "'/s/a\"b_split.ixl'",
         "a\"b"},
        {"a dollar and a quote", "/d/it's$x.pdb", fs::path("/s/i.htm"), "\"/s/i.htm\"", "'it'\\''s$x'",
         "'/s/it'\\''s$x_split.ixl'", "it's$x"},
        {"a backquote in the input", "/d/big.pdb", fs::path("/s`x`/i.htm"), "'/s`x`/i.htm'", "\"big\"",
         "'/s`x`/big_split.ixl'", "big"},
        // The shell reads the line break back from the command; the prose shows it escaped.
        {"a line break", "/d/a\nb.pdb", fs::path("/s/i.htm"), "\"/s/i.htm\"", "'a'$'\\012''b'", "'/s/a'$'\\012''b_split.ixl'",
         "a\\nb"},
        {"a backslash", "/d/a\\b.pdb", fs::path("/s/i.htm"), "\"/s/i.htm\"", "'a\\b'", "'/s/a\\b_split.ixl'", "a\\b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = check_record_limit(120000, c.output, c.first_input);
        ASSERT_TRUE(error.has_value());
        const std::string fix =
            limit_fix(c.input_arg, c.stem_arg, "30000", c.list_arg, c.stem + "_split.ixl", c.stem);
        // The marker "\n  fix: " is 8 characters long, so the comparison starts at the first word
        // of the fix.
        EXPECT_EQ(error->substr(error->find("\n  fix: ") + 8), fix);
    }
}

TEST(WriteDocument, WritesAndReports) {
    TempDir dir;
    // Neither out nor sub exists yet, so the write has to make both folders.
    const fs::path output = dir / "out" / "sub" / "doc.pdb";
    ConvertOptions options;
    Recorder recorder;
    std::ostringstream out;
    ASSERT_TRUE(write_document(output, css_document(), options, std::nullopt, recorder.target(), out));
    // The length 6 is given because a string built from the literal alone would end at its zero
    // byte.
    EXPECT_EQ(read_file(output), std::string("doc\0\1\2", 6));
    EXPECT_EQ(out.str(), "Title: My Title\nWrote " + output.string() +
                             ": 6 bytes, 5 records (2 pages, 0 blocks, 0 links, dErev format, UTF-8)\n");
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"step writing " + output.string(),
                                                        "done 6 " + output.string()}));
    // The folders were made with 0777 under the umask.
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out").c_str(), &st), 0);
    // umask can only be read by setting it, so it is set to 0 and put back at once. With a mask of
    // 022 the folder is expected to have mode 0755.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0777 & ~mask);

    // Palm Doc and a legacy charset name; quiet and JSON print nothing, the events still come.
    options.format = quorbel::cli::OutputFormat::Doc;
    // The first write left a file at this path, and without force the second would be refused.
    options.force = true;
    out.str("");
    OutputDocument legacy{BYTES, "T", 3, 1, 7, 4, "windows-1252"};
    ASSERT_TRUE(write_document(output, legacy, options, std::nullopt, recorder.target(), out));
    EXPECT_EQ(out.str(), "Title: T\nWrote " + output.string() +
                             ": 6 bytes, 3 records (1 pages, 7 blocks, 4 links, Palm Doc format, windows-1252)\n");
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json);
        // Each round sets just one of the two options, so each is shown to silence the report by
        // itself.
        options.quiet = !json;
        options.json = json;
        out.str("");
        // The recorder keeps adding lines from write to write; cleared here, it must hold just the
        // step and the done of this round.
        recorder.lines.clear();
        ASSERT_TRUE(write_document(output, css_document(), options, std::nullopt, recorder.target(), out));
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(recorder.lines.size(), 2u);
    }
}

TEST(WriteDocument, RefusalsWriteNothing) {
    TempDir dir;
    dir.write("taken.pdb", "old");
    fs::create_directory(dir / "folder.pdb");
    const ConvertOptions options;
    const std::string exists_fix = "\n  fix: add --force to replace it, or give another output path with -o";

    struct Case {
        const char* name;
        fs::path output;
        OutputDocument document;
        // Left empty where only the refusal matters; the wording of the record-limit error is
        // compared in the RecordLimit tests.
        std::string error;
    };
    OutputDocument empty = css_document();
    // A document without bytes is reported as one whose data ends past 4 GiB, not as an empty
    // file.
    empty.bytes = {};
    OutputDocument too_many = css_document();
    too_many.records = 65536;
    const Case cases[] = {
        {"an existing file", dir / "taken.pdb", css_document(),
         "error: output file already exists (it is never replaced without --force)\n  file: " +
             (dir / "taken.pdb").string() + exists_fix},
        // A folder is never replaced, --force or not: the fix does not suggest it.
        {"an existing folder", dir / "folder.pdb", css_document(),
         "error: cannot write the output: it names a folder, not a file\n  file: " + (dir / "folder.pdb").string() +
             "\n  fix: give another output path with -o"},
        {"empty bytes make no folder", dir / "new" / "doc.pdb", empty,
         "error: the document's data ends past the 4 GiB a .pdb can address\n  file: " +
             (dir / "new" / "doc.pdb").string() +
             "\n  fix: split the pages into several documents linked with ExternalDocuments (see the .ixl), as vErazO "
             "lists do"},
        {"too many records make no folder", dir / "new" / "doc.pdb", too_many, ""},
        {"a file where a folder is needed", dir / "taken.pdb" / "doc.pdb", css_document(),
         "cannot create " + (dir / "taken.pdb").string() + ": Not a directory (os error 20)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        std::ostringstream out;
        const auto written = write_document(c.output, c.document, options, std::nullopt, recorder.target(), out);
        ASSERT_FALSE(written);
        if (!c.error.empty()) {
            EXPECT_EQ(written.error().text, c.error);
        }
        // Not even the "writing" step is sent, so a refusal comes before the first event.
        EXPECT_TRUE(recorder.lines.empty());
        EXPECT_EQ(out.str(), "");
    }
    EXPECT_EQ(read_file(dir / "taken.pdb"), "old");
    // Two cases name a path under new, and neither may create it: the document is judged before
    // folders are made.
    EXPECT_FALSE(fs::exists(dir / "new"));
}

TEST(CreateOutputFile, NeverReplacesUnaskedAndMakesNoFolder) {
    TempDir dir;
    dir.write("list.ixl", "old");
    const std::vector<std::uint8_t> bytes = {'n', 'e', 'w'};
    // The second argument plays the part of --force: the same call with true replaces the file
    // below.
    auto r = create_output_file(dir / "list.ixl", false, bytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "error: output file already exists (it is never replaced without --force)\n  file: " +
                                  (dir / "list.ixl").string() +
                                  "\n  fix: add --force to replace it, or give another output path with -o");
    EXPECT_EQ(read_file(dir / "list.ixl"), "old");
    ASSERT_TRUE(create_output_file(dir / "list.ixl", true, bytes));
    EXPECT_EQ(read_file(dir / "list.ixl"), "new");
    r = create_output_file(dir / "missing" / "list.ixl", false, bytes);
    ASSERT_FALSE(r);
    // Only the start is compared, which leaves the reason after the colon open. Unlike
    // write_document, this function does not make the missing folder.
    EXPECT_TRUE(r.error().text.starts_with("cannot write " + (dir / "missing" / "list.ixl").string() + ": "));
    EXPECT_FALSE(fs::exists(dir / "missing"));
}
