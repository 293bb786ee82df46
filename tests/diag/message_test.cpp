/*
 * The tests follow a diagnostic in both directions: from its parts to the text shown to the user,
 * and from such a text back to a record with a code, a severity and fields. Rendering is checked
 * with render_message(), file_error() and broken_link(), and reading back with from_message(). The
 * codes themselves are pinned by the table for code_of(). Expected values are whole strings, so
 * the order of lines counts as much as their content.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag.hpp"
#include "lint/codes.hpp"

namespace diag = quorbel::diag;
namespace lint = quorbel::lint;

namespace {

// One line per part of a record, so a whole record compares as one string.
std::string describe(const lint::Diagnostic& d) {
    // Absent optional parts add no line, so an expected string also proves that nothing else was
    // set. The code is made a std::string first so that `+` can join the pieces.
    std::string out = std::string(d.code) + " " + std::string(lint::severity_word(d.severity)) + "\n";
    out += "message=" + d.message + "\n";
    // Named fields are written in stored order, so swapping two of them makes a comparison fail.
    for (const auto& [key, value] : d.fields) out += "field " + std::string(key) + "=" + value + "\n";
    if (d.file) out += "file=" + *d.file + "\n";
    // Only the presence of a position is recorded here, not its numbers; the same holds for the
    // referrer's position below.
    if (d.position) out += "position\n";
    if (d.excerpt) out += "excerpt=" + *d.excerpt + "\n";
    if (d.cause) out += "cause=" + std::string(*d.cause) + "\n";
    if (d.fix) out += "fix=" + std::string(*d.fix) + "\n";
    if (d.referenced_by) {
        out += "referenced_by=" + d.referenced_by->file + (d.referenced_by->position ? " with position" : "") + "\n";
    }
    return out;
}

}  // namespace

TEST(RenderMessage, FieldLinesAndNoFinalLineFeed) {
    // Without fields the result is just the severity word and the message, with no line feed at
    // the end. A caller that prints it has to add one.
    EXPECT_EQ(diag::render_message("error", "input file not found"), "error: input file not found");
    // A value stays on its line: its line feed is written as `\n`.
    EXPECT_EQ(diag::render_message("warning", "m", {{"link", "a.htm"}, {"fix", "two\nlines"}}),
              "warning: m\n  link: a.htm\n  fix: two\\nlines");
}

TEST(FileError, FieldOrderWithAndWithoutReferrer) {
    // Without a referrer its line is left out altogether, not written empty.
    EXPECT_EQ(diag::file_error("input file not found", "/site/a.htm", std::nullopt, "give a page"),
              "error: input file not found\n  file: /site/a.htm\n  fix: give a page");
    // The path is normalised before it is shown: in `/site/./b/../a.htm` the `.` goes and `b/..`
    // cancels out, leaving `/site/a.htm`. The referrer comes between the file and the fix.
    EXPECT_EQ(diag::file_error("input file not found", "/site/./b/../a.htm", "/l.ixl:4", "give a page"),
              "error: input file not found\n  file: /site/a.htm\n  referenced by: /l.ixl:4\n  fix: give a page");
    // The system's reason goes in parentheses inside the message, so the nested parentheses at its
    // end are expected.
    EXPECT_EQ(diag::cannot_read_page("/p/x.htm", "No such file or directory (os error 2)"),
              "error: cannot read page (No such file or directory (os error 2))\n  file: /p/x.htm\n"
              "  fix: check that the file exists and is readable, or remove it from the pages to convert");
}

TEST(FileError, OsErrorText) {
    // The error number is repeated after the system's wording; 2 is ENOENT and 17 is EEXIST.
    EXPECT_EQ(diag::os_error_text(2), "No such file or directory (os error 2)");
    EXPECT_EQ(diag::os_error_text(17), "File exists (os error 17)");
}

TEST(BrokenLink, RecordAndHistoricText) {
    diag::BrokenLink entry{12, "/site/a.htm", "b.htm#x", "b.htm", "file not found"};
    auto d = diag::broken_link(entry);
    // The line number 12 appears only in the message: the record has no position, or describe()
    // would have added a `position` line. The page is held in the message and in the file part as
    // well.
    EXPECT_EQ(describe(d),
              "L0001 warning\nmessage=broken link in /site/a.htm:12\nfield link=b.htm#x\nfield target=b.htm\n"
              "field reason=file not found\nfile=/site/a.htm\n");
    // The historic text has no `file:` line, because the message already names the page.
    EXPECT_EQ(d.historic_text,
              "warning: broken link in /site/a.htm:12\n  link: b.htm#x\n  target: b.htm\n  reason: file not found");

    // The line is optional. Once it is reset, the `:12` suffix disappears from the message too,
    // not just the number.
    entry.line.reset();
    entry.reason = "a folder, not a file";
    d = diag::broken_link(entry);
    EXPECT_EQ(d.message, "broken link in /site/a.htm");
    EXPECT_FALSE(d.position);
    // Read back, the text gives the same code, message and fields (the page is in the message).
    auto back = diag::from_message(*d.historic_text);
    // Unlike the record built directly, this one has no `file=` line: the text it was read from
    // holds none, and the reader does not take the page out of the message.
    EXPECT_EQ(describe(back),
              "L0001 warning\nmessage=broken link in /site/a.htm\nfield link=b.htm#x\nfield target=b.htm\n"
              "field reason=a folder, not a file\n");
}

// The lookup takes the last component of the path, searches for it from a byte offset and gives a
// line number counted from 1. Whatever cannot be found gives no value rather than a guess.
TEST(LineInList, FindsTheNameAtOrAfterTheCursor) {
    const std::string list = "<Source>a.htm</Source>\n<Source>d\xC3\xA9j\xC3\xA0.htm</Source>\n<Source>a.htm</Source>\n";
    struct Case {
        const char* name;
        std::size_t offset;
        std::string path;
        std::optional<std::uint64_t> line;
    };
    const std::size_t second = list.find("d\xC3\xA9");
    const Case cases[] = {
        {"first occurrence", 0, "site/a.htm", 1},
        {"cursor past the first", 10, "/x/a.htm", 3},
        {"non-ASCII name", 0, "d\xC3\xA9j\xC3\xA0.htm", 2},
        {"inside a character", second + 2, "a.htm", std::nullopt},
        {"offset at the end", list.size(), "a.htm", std::nullopt},
        {"offset past the text", list.size() + 1, "a.htm", std::nullopt},
        {"trailing slash names the folder", 0, "x/a.htm/", 1},
        {"parent component", 0, "x/..", std::nullopt},
        {"root", 0, "/", std::nullopt},
        {"empty", 0, "", std::nullopt},
        {"absent name", 0, "zz.htm", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(diag::line_in_list(list, c.offset, c.path), c.line);
    }
}

// The first line is split at its first colon and blank. The word before it sets the severity:
// `warning` and `note` are kept and another word counts as an error, but a message that matches a
// known code takes that code's severity instead. If the word is empty or holds a blank, or the
// first line has no such split, the whole text stays the message, later lines included.
TEST(FromMessage, Table) {
    struct Case {
        const char* name;
        std::string text;
        std::string record;
    };
    // A field line is two blanks, a key, a colon and a blank. The first value of a known key is
    // stored; a repeated or unknown key goes into the message as written. Other lines continue the
    // preceding field, or the message if there is none yet, which is why `   third: no field` with
    // three blanks stays in the cause. An empty line, or one holding only CR, ends the reading.
    const Case cases[] = {
        {"input file not found with file and fix",
         "error: input file not found\n  file: /s/a.htm\n  fix: give one",
         "E0001 error\nmessage=input file not found\nfile=/s/a.htm\nfix=give one\n"},
        {"CR before each LF is dropped",
         "error: input file not found\r\n  file: /s/a.htm\r\n  fix: give one",
         "E0001 error\nmessage=input file not found\nfile=/s/a.htm\nfix=give one\n"},
        {"warning word, unmatched message", "warning: something odd", "E0000 warning\nmessage=something odd\n"},
        {"note word, unmatched message", "note: by the way", "E0000 note\nmessage=by the way\n"},
        {"other word, unmatched message", "fatal: stop", "E0000 error\nmessage=stop\n"},
        {"matched code takes the catalogue severity", "note: input file not found",
         "E0001 error\nmessage=input file not found\n"},
        {"no colon-blank", "something broke\n  fix: x", "E0000 error\nmessage=something broke\n  fix: x\n"},
        {"empty word", ": x", "E0000 error\nmessage=: x\n"},
        {"blank in the word", "bad thing: x", "E0000 error\nmessage=bad thing: x\n"},
        {"colon-blank only on a later line", "plain\nerror: x", "E0000 error\nmessage=plain\nerror: x\n"},
        {"broken link keeps its line in the message",
         "warning: broken link in /s/a.htm:12\n  link: b.htm\n  target: b.htm\n  reason: file not found",
         "L0001 warning\nmessage=broken link in /s/a.htm:12\nfield link=b.htm\nfield target=b.htm\n"
         "field reason=file not found\n"},
        {"unknown key and second fix go into the message",
         "error: input file not found\n  colour: red\n  fix: one\n  fix: two",
         "E0001 error\nmessage=input file not found\n  colour: red\n  fix: two\nfix=one\n"},
        {"second named field goes into the message", "warning: x\n  link: a\n  link: b",
         "E0000 warning\nmessage=x\n  link: b\nfield link=a\n"},
        {"continuation lines", "error: cannot write x: y\n  cause: first\nsecond\n   third: no field",
         "E0006 error\nmessage=cannot write x: y\ncause=first\nsecond\n   third: no field\n"},
        {"continuation before any field joins the message", "error: no input file given\nmore words",
         "E0002 error\nmessage=no input file given\nmore words\n"},
        {"field line needs a key", "error: m\n  : v", "E0000 error\nmessage=m\n  : v\n"},
        {"field line needs colon-blank", "error: m\n  key:v", "E0000 error\nmessage=m\n  key:v\n"},
        {"empty line ends the reading", "error: input file not found\n  fix: a\n\n  file: /x\nmore",
         "E0001 error\nmessage=input file not found\nfix=a\n"},
        {"CR-only line is empty", "error: input file not found\r\n\r\n  fix: a",
         "E0001 error\nmessage=input file not found\n"},
        {"referenced by and named fields",
         "error: source file of document 'D' not found\n  file: /a\n  referenced by: /l.ixl:3\n  record count: 9\n"
         "  excerpt: <p>\n  cause: c\n  argument: z",
         "E0014 error\nmessage=source file of document 'D' not found\nfield record count=9\nfield argument=z\n"
         "file=/a\nexcerpt=<p>\ncause=c\nreferenced_by=/l.ixl:3\n"},
        {"option without its value", "error: --depth needs a number", "E0003 error\nmessage=--depth needs a number\n"},
        {"DLL code after the engine prefix", "error: --engine css: the DLL code 0x80000000",
         "P0002 error\nmessage=--engine css: the DLL code 0x80000000\n"},
        {"option after the engine prefix", "error: --engine css: --format doc",
         "E0018 error\nmessage=--engine css: --format doc\n"},
        {"refusal after the engine prefix", "error: --engine css: FUN_1009b210: a reason",
         "P0001 error\nmessage=--engine css: FUN_1009b210: a reason\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = diag::from_message(c.text);
        EXPECT_EQ(describe(d), c.record);
        // The original text is kept byte for byte, even where the record differs from it: CRs that
        // were dropped and lines after an empty line are still here.
        EXPECT_EQ(d.historic_text, c.text);
        // A position is not made up from text, even when the message ends in `:12`.
        EXPECT_FALSE(d.position);
    }
}

// The input is the message without its severity word. E0000 is the answer when no rule matches, so
// the near misses in this table matter as much as the matches.
TEST(CodeOf, Rows) {
    struct Case {
        std::string_view message;
        std::string_view code;
    };
    // Some rules match a beginning and others need the end too: `the image x cannot be converted`
    // is P0001, but adding ` now` gives E0000. Case counts, as the two spellings of `Unsupported
    // content type` show. After `--engine css: `, the DLL code and option rules must win over the
    // general P0001, or P0002 and E0018 could not be reached there. For missing values, `-o` and
    // `info` are accepted, while a single `-`, `infos`, or two blanks before `needs` are not.
    const Case cases[] = {
        {"input file not found: x", "E0001"},
        {"no input file given", "E0002"},
        {"unknown option '--x'", "E0003"},
        {"unknown topic 'q'", "E0003"},
        {"capabilities takes one topic (got 2)", "E0003"},
        {"unknown format 'x'", "E0003"},
        {"unknown charset 'x'", "E0003"},
        {"unknown engine 'x'", "E0003"},
        {"unknown diagnostics format 'x'", "E0003"},
        {"unknown report format 'x'", "E0003"},
        {"bad pattern '['", "E0003"},
        {"--depth needs a number", "E0003"},
        {"-- needs x", "E0003"},
        {"--a:b needs a number", "E0000"},
        {"--depth  needs a number", "E0000"},
        {"-o needs a value", "E0003"},
        {"- needs a value", "E0000"},
        {"info needs a value", "E0003"},
        {"info needs the .pdb file to describe: quorbel-builder info <document.pdb>", "E0003"},
        {"infos needs a value", "E0000"},
        {"--depth", "E0000"},
        {"command-line argument is not valid UTF-8", "E0004"},
        {"output file already exists (it is never replaced without --force)", "E0005"},
        {"cannot write a: b", "E0006"},
        {"cannot create d: e", "E0006"},
        {"cannot read page (x)", "E0007"},
        {"no page to convert", "E0008"},
        {"cannot read the list (x)", "E0009"},
        {"the list cannot be read as an vErazO list", "E0010"},
        {"no output folder given", "E0011"},
        {"document 'a' would replace the file of document 'b'", "E0012"},
        {"document 'a' is fine", "E0000"},
        {"the title of document 'a'", "E0013"},
        {"source file of document 'a'", "E0014"},
        {"source file of the list not found", "E0015"},
        {"the document needs 70000 records", "E0016"},
        {"the document is too large", "E0016"},
        {"the document's data ends past the 4 GiB", "E0017"},
        {"--engine css writes dErev documents only", "E0018"},
        {"--engine css: --follow", "E0018"},
        {"the document has 9 table instances, more than the 8", "E0019"},
        {"--engine css: the DLL code 0x8007000B", "P0002"},
        {"the css engine stopped with the DLL code 0x1", "P0002"},
        {"the conversion of the page stopped with the DLL code 0x1", "P0002"},
        {"the css engine does not port this document, which holds a text page", "P0006"},
        {"--engine css: anything", "P0001"},
        {"the image x cannot be converted", "P0001"},
        {"the image x cannot be converted now", "E0000"},
        {"legacy engine chosen: the css engine does not port x", "P0003"},
        {"legacy engine chosen: frames is not ported to the css engine", "P0004"},
        {"Unsupported content type", "P0005"},
        {"unsupported content type", "E0000"},
        {"broken link in a.htm", "L0001"},
        {"", "E0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(diag::code_of(c.message), c.code);
    }
}
