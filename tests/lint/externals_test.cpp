/*
 * Tests how externals::check judges the links of one document to others: first the specifications
 * that map link prefixes to documents, then the link targets themselves. A test fills an
 * ExternalsRecord, starting from record_of and spec, and passes it with an OtherDocuments, which
 * carries the exported names already known and the paths of documents held in memory. Names
 * entered in that cache stand in for reading a file; a document found on disk but absent from the
 * cache is read. The diagnostics are compared whole, or as short lines made by lines_of where
 * wording and place matter most. Their order is part of what is checked.
 */
#include "lint/externals.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "conv/out/convert.hpp"
#include "support/results.hpp"
#include "support/temp_dir.hpp"

namespace conv = quorbel::conv;
namespace externals = quorbel::lint::externals;
namespace lint = quorbel::lint;
namespace qf = quorbel_format;
using externals::ExternalsRecord;
using externals::ExternalLinkTarget;
using lint::Diagnostic;
using quorbel::ListSpecification;
using quorbel::test::TempDir;

namespace {

using Names = qf::ExternalNames::Names;

// The arguments come as prefix, path, but ListSpecification is filled path first, so the two are
// swapped here. Both are strings: a mix-up would still compile and quietly test the wrong field.
ListSpecification spec(std::string prefix, std::string path) { return {std::move(path), std::move(prefix), "", 0, 0}; }

// A record of the document "Book" in the list "list.ixl", without specifications or targets.
ExternalsRecord record_of(const std::filesystem::path& folder) {
    ExternalsRecord r;
    // The targets hold either a list or an error text. An empty list means the record was read and
    // has no links to judge, so a test about specifications gets no diagnostic from targets.
    r.targets = std::vector<ExternalLinkTarget>{};
    r.title = "Book";
    r.list_file = "list.ixl";
    r.output_folder = folder;
    return r;
}

// One line per diagnostic: code, file, position, fields and cause, with `folder` written
// "{out}".
std::vector<std::string> lines_of(const std::vector<Diagnostic>& list, const std::filesystem::path& folder) {
    // Message, severity, fix and excerpt are left out of the line, so a test that cares about them
    // must compare them on the diagnostic itself.
    std::vector<std::string> out;
    for (const Diagnostic& d : list) {
        std::string line(d.code);
        // A diagnostic without a file shows "-", which keeps the columns of the line in place.
        line += " " + d.file.value_or("-");
        // With a position the file reads like "/s/p.htm:3:9"; without one nothing follows the
        // name, so a line also tells whether the place was known.
        if (d.position) line += ":" + std::to_string(d.position->line) + ":" + std::to_string(d.position->column);
        for (const auto& [key, value] : d.fields) line += " " + std::string(key) + "=" + value;
        if (d.cause) line += " | " + std::string(*d.cause);
        const std::string text = folder.string();
        // The temporary folder differs from run to run, so its path is replaced wherever it
        // occurs, in fields and cause alike: with the folder /t/out, "other=/t/out/other.pdb"
        // becomes "other={out}/other.pdb". The folder must not be empty, since an empty text is
        // found at every place and the loop would never end.
        for (std::size_t at = line.find(text); at != std::string::npos; at = line.find(text, at)) {
            line.replace(at, text.size(), "{out}");
        }
        out.push_back(line);
    }
    return out;
}

}  // namespace

// Runs one specification at a time through the check and expects at most one diagnostic, told
// apart by its cause. A specification that cannot match is reported as malformed even if its use
// count is zero, so the two codes never come together for one specification.
TEST(ExternalsCheck, Specifications) {
    struct Case {
        std::string name;
        ListSpecification spec;
        // How many links the specification matched. Zero is what makes a well-formed one L0301;
        // the malformed cases mostly carry 3 to show that the count does not excuse them.
        std::uint64_t uses;
        std::string cause;  // of the one diagnostic, empty for none
    };
    const std::string no_prefix = "it has no Prefix: FUN_1000e170 skips it, no link ever matches it";
    const std::string space =
        "the Prefix starts with a space or holds a control character: the cleanup of the link drops its leading "
        "spaces, tabs and line breaks before matching (FUN_1001d630)";
    const std::string leading = "the Prefix starts with '.', '/' or '\\': FUN_1000e170 skips these bytes at the start "
                                "of the link, never of the prefix, so no link matches it";
    const std::string not_a_name = "the Path is not a document name: the reader looks for <Path>.pdb next to this "
                                   "document, so a folder, a drive or a .pdb extension in it leads nowhere";
    // This text also picks the expected code below: a case with this cause expects L0301, one with
    // another cause L0302.
    const std::string unused = "FUN_1000e170 matches the prefix, A-Z folded, against the start of each href of an "
                               "<a> (its leading '.', '/' and '\\' skipped), the first specification of the list "
                               "that matches winning: no link matched this one";
    // The cases fix the precedence as well as the rules. With both parts empty the missing Prefix
    // is named, not the Path; a space is refused at the start but accepted inside; ".PDB" is
    // refused in capitals too; and "./docs/" with zero uses gives the malformed cause alone.
    const std::vector<Case> cases = {
        {"no Prefix and no Path", spec("", ""), 0, no_prefix},
        {"no Path", spec("docs/", ""), 0, "it has no Path: FUN_1000e170 skips it, no link ever matches it"},
        {"a leading space", spec(" docs/", "other"), 3, space},
        {"an inner space", spec("docs /x", "other"), 3, ""},
        {"a leading ./", spec("./docs/", "other"), 3, leading},
        {"a leading /", spec("/docs/", "other"), 3, leading},
        {"a backslash", spec("docs\\x/", "other"), 3,
         "the Prefix holds a '\\': the link is matched after its cleanup, which writes '\\' as '/' (FUN_1001d630), so "
         "no link matches it"},
        {"a tab", spec("do\tcs/", "other"), 3, space},
        {"a .pdb Path", spec("docs/", "other.PDB"), 3, not_a_name},
        {"a folder in the Path", spec("docs/", "out/other"), 3, not_a_name},
        {"a drive", spec("docs/", "c:other"), 3, not_a_name},
        {"the Path ..", spec("docs/", ".."), 3, not_a_name},
        {"never applied", spec("docs/", "other"), 0, unused},
        {"malformed and never applied", spec("./docs/", "other"), 0, leading},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ExternalsRecord r = record_of(dir.path());
        r.specifications = {c.spec};
        // Use counts are matched to specifications by index, so both lists need the same length
        // and order.
        r.spec_uses = {c.uses};
        // A fresh OtherDocuments for each case keeps one case from answering for another.
        externals::OtherDocuments others;
        const std::vector<Diagnostic> list = externals::check(r, others);
        if (c.cause.empty()) {
            EXPECT_TRUE(list.empty());
            continue;
        }
        // Guards list[0] below. A failure here leaves the whole test, so the remaining cases are
        // not run.
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].cause, c.cause);
        EXPECT_EQ(list[0].code, c.cause == unused ? "L0301" : "L0302");
    }
}

// Compares complete diagnostics, including message, severity, fields and fix, which the table of
// causes above does not cover.
TEST(ExternalsCheck, SpecificationDiagnosticsWhole) {
    TempDir dir;
    ExternalsRecord r = record_of(dir.path());
    // The second of two specifications with one Prefix never captures a link.
    r.specifications = {spec("docs/", "other"), spec("docs/", "second"), spec("", "x")};
    // The first specification took all four links. The second has the same Prefix and zero uses,
    // so it is L0301; the third also has zero uses, but its empty Prefix makes it L0302.
    r.spec_uses = {4, 0, 0};
    externals::OtherDocuments others;
    Diagnostic unused;
    unused.code = "L0301";
    unused.severity = lint::Severity::Note;
    unused.message = "the ExternalDocuments specification 2 (Prefix 'docs/', Path 'second') of the document 'Book' "
                     "is never applied: no link of its pages starts with the prefix";
    // Specifications are numbered from 1 in messages and fields: index 1 of the list is "2" here.
    unused.fields = {{"prefix", "docs/"}, {"path", "second"}, {"specification", "2"}};
    unused.file = "list.ixl";
    unused.cause = "FUN_1000e170 matches the prefix, A-Z folded, against the start of each href of an <a> (its "
                   "leading '.', '/' and '\\' skipped), the first specification of the list that matches winning: no "
                   "link matched this one";
    unused.fix = "nothing if no page links there; else write the Prefix as the links start (a relative link from the "
                 "pages), or remove the specification";
    Diagnostic malformed;
    malformed.code = "L0302";
    malformed.severity = lint::Severity::Warning;
    malformed.message =
        "the ExternalDocuments specification 3 (Prefix '', Path 'x') of the document 'Book' is malformed";
    malformed.fields = {{"prefix", ""}, {"path", "x"}, {"specification", "3"}};
    malformed.file = "list.ixl";
    malformed.cause = "it has no Prefix: FUN_1000e170 skips it, no link ever matches it";
    malformed.fix = "give the Prefix the links to the other document start with";
    EXPECT_EQ(externals::check(r, others), (std::vector<Diagnostic>{unused, malformed}));

    // Own link-target records that do not read: the specifications are still judged, then
    // one L0306 and nothing more.
    r.targets = tl::unexpected(std::string("04 10 record 9: truncated"));
    Diagnostic own;
    own.code = "L0306";
    own.severity = lint::Severity::Warning;
    own.message = "the links of 'Book' to other documents cannot be judged: its own 04 10 records do not read";
    own.file = "list.ixl";
    own.cause = "04 10 record 9: truncated";
    own.fix = "convert the document again; report the defect if it stays";
    EXPECT_EQ(externals::check(r, others), (std::vector<Diagnostic>{unused, malformed, own}));
}

// Targets against the names of the other documents: the cache holds names under existing empty
// files, so no real document is needed.
TEST(ExternalsCheck, TargetsAgainstTheExportedNames) {
    TempDir dir;
    const std::filesystem::path out = dir / "out";
    // The file has to exist for the document to be found in the output folder, but its content
    // does not matter, because its names are entered in the cache below.
    dir.write("out/other.pdb", "");
    dir.write("out/Mixed.PDB", "");
    // Left out of the cache on purpose, so the check has to open it and fails at the header.
    dir.write("out/broken.pdb", "not a database");
    // Bears the very name that is looked for, which shows that a path being there is not enough:
    // it must not be a folder.
    std::filesystem::create_directories(out / "folder.pdb");
    externals::OtherDocuments others;
    Names names;
    // The key is the page, the values its exported anchors, and the empty anchor stands for the
    // page itself. So a.htm can be reached with no fragment or with "#top".
    names.pages["a.htm"] = {"", "top"};
    names.pages["b.htm"] = {"x"};  // anchors, not the page itself
    // Keys are kept folded and escaped. The target "C d.htm" is folded to "c d.htm", then its
    // space is written %20, which gives this key.
    names.pages["c%20d.htm"] = {""};
    others.cache.enter(out / "other.pdb", qf::ExternalNames{names});
    // Entered under the spelling on disk, while the target says "mixed": the file is found
    // whatever the case of its letters. NoNames is a document that reads but exports nothing,
    // which gives L0306 rather than an L0303 for its target.
    others.cache.enter(out / "Mixed.PDB", qf::ExternalNames{qf::ExternalNames::NoNames{}});
    // A document of the run, held in memory only.
    others.in_memory = {out / "held.pdb", dir / "elsewhere" / "gone.pdb"};
    others.cache.enter(out / "held.pdb", qf::ExternalNames{names});

    ExternalsRecord r = record_of(out);
    // Nothing uses the second specification, so L0301 comes first in the expected lines. The
    // target in "held" is judged all the same, as targets do not depend on the use counts.
    r.specifications = {spec("o/", "other"), spec("h/", "held")};
    r.spec_uses = {3, 0};
    // The order here sets the order of the report. A document that cannot be judged is reported
    // once, at its first target: "missing" is the eighth and the eleventh, so its L0305 comes
    // before that of "mixed" and counts 2 targets. The target "bad/name" leaves no line at all.
    r.targets = std::vector<ExternalLinkTarget>{
        {"other", "a.htm", ""},       // reached
        {"other", "A.HTM", "top"},    // reached: the page is A-Z folded
        {"other", "a.htm", "Top"},    // the anchor keeps its case: L0304
        {"other", "b.htm", ""},       // anchors without the page itself: L0303
        {"other", "b.htm", "y"},      // L0303
        {"other", "C d.htm", ""},     // reached: the page key escapes the space
        {"other", "gone.htm", ""},    // L0303, at its link
        {"missing", "a.htm", ""},     // L0305 once for its two targets
        {"mixed", "a.htm", ""},       // found as Mixed.PDB: no exported name
        {"bad/name", "a.htm", ""},    // passed over
        {"missing", "b.htm", ""},
        {"broken", "a.htm", ""},      // not a database
        {"folder", "a.htm", ""},      // a folder is not a document: L0305
        {"held", "a.htm", "nope"},    // held in memory: L0304
        {"gone", "a.htm", ""},        // held in memory, but in another folder: L0305
    };
    using Note = quorbel::lint::session::ExternalLinkNote;
    // The places in the pages where links were met. A failed target is reported once for each note
    // with its page and anchor, at that file, line and column: a.htm#Top has two notes, hence two
    // L0304. A target without a note, such as b.htm, falls back to the list file.
    r.external_links = {
        Note{"/s/p.htm", "<a href=o/a.htm#Top>", "o/a.htm#Top", "a.htm", "Top", 3, 9, 0},
        Note{"/s/q.htm", "<a href=o/gone.htm>", "o/gone.htm", "gone.htm", "", 7, 9, 0},
        Note{"/s/q.htm", "x <a href=o/a.htm#Top>", "o/a.htm#Top", "a.htm", "Top", 8, 11, 0},
    };
    r.spec_uses = {3, 0};
    const std::vector<std::string> expected = {
        "L0301 list.ixl prefix=h/ path=held specification=2 | FUN_1000e170 matches the prefix, A-Z folded, against "
        "the start of each href of an <a> (its leading '.', '/' and '\\' skipped), the first specification of the "
        "list that matches winning: no link matched this one",
        "L0304 /s/p.htm:3:9 link=o/a.htm#Top document=Book other={out}/other.pdb page=a.htm anchor=Top | "
        "{out}/other.pdb exports the page a.htm but no anchor 'Top' in it (names compared byte for byte, letter case "
        "included): the link reaches the top of the page at best",
        "L0304 /s/q.htm:8:11 link=o/a.htm#Top document=Book other={out}/other.pdb page=a.htm anchor=Top | "
        "{out}/other.pdb exports the page a.htm but no anchor 'Top' in it (names compared byte for byte, letter case "
        "included): the link reaches the top of the page at best",
        "L0303 list.ixl document=Book other={out}/other.pdb page=b.htm | {out}/other.pdb exports no page named b.htm "
        "(its names are relative to its own start page): the link leads nowhere in it",
        "L0303 list.ixl document=Book other={out}/other.pdb page=b.htm | {out}/other.pdb exports no page named b.htm "
        "(its names are relative to its own start page): the link leads nowhere in it",
        "L0303 /s/q.htm:7:9 link=o/gone.htm document=Book other={out}/other.pdb page=gone.htm | {out}/other.pdb "
        "exports no page named gone.htm (its names are relative to its own start page): the link leads nowhere in it",
        "L0305 list.ixl other={out}/missing.pdb | no missing.pdb in {out}: it is written by another list, or later",
        "L0306 list.ixl other={out}/Mixed.PDB | it has no 04 0f record: a link of another document reaches a page or "
        "an anchor only by the names the document exports",
        "L0306 list.ixl other={out}/broken.pdb | truncated file: PDB header",
        "L0305 list.ixl other={out}/folder.pdb | no folder.pdb in {out}: it is written by another list, or later",
        "L0304 list.ixl document=Book other={out}/held.pdb page=a.htm anchor=nope | {out}/held.pdb exports the page "
        "a.htm but no anchor 'nope' in it (names compared byte for byte, letter case included): the link reaches the "
        "top of the page at best",
        "L0305 list.ixl other={out}/gone.pdb | no gone.pdb in {out}: it is written by another list, or later",
    };
    const std::vector<Diagnostic> list = externals::check(r, others);
    EXPECT_EQ(lines_of(list, out), expected);

    // The messages and fixes of each kind.
    ASSERT_EQ(list.size(), expected.size());
    EXPECT_EQ(list[1].message, "the anchor '#Top' of the page 'a.htm' is not exported by 'other'");
    EXPECT_EQ(list[1].fix, "add id=\"Top\" (or <a name=\"Top\">) to the page of 'other' the link must reach and "
                           "convert it again, or correct the fragment of the link");
    // The excerpt is the one of the note, so it is there only when the place of the link is known.
    EXPECT_EQ(list[1].excerpt, "<a href=o/a.htm#Top>");
    EXPECT_EQ(list[3].message, "the page 'b.htm' is not exported by 'other'");
    EXPECT_EQ(list[3].fix, "correct the link or the Prefix of its specification so that the page is the one 'other' "
                           "holds, or add the page to the sources of 'other'");
    // This target has no note, so the diagnostic names the list file and must not invent a line
    // and column.
    EXPECT_FALSE(list[3].position);
    EXPECT_EQ(list[6].message,
              "the other document 'missing' that 'Book' links to is not in the output folder: its 2 targets are not "
              "checked");
    EXPECT_EQ(list[6].fix, "convert 'missing' into the same folder, then convert again to check the links to it");
    // A document that is not there yet may simply be converted later, so this is a note and not a
    // warning.
    EXPECT_EQ(list[6].severity, lint::Severity::Note);
    EXPECT_EQ(list[7].message,
              "the other document 'mixed' that 'Book' links to exports no name: none of its 1 targets can be reached");
    EXPECT_EQ(list[7].fix, "convert 'mixed' with <Targets><Export value=\"all\"/></Targets> in its entry of the list");
    EXPECT_EQ(list[8].message,
              "the other document 'broken' that 'Book' links to cannot be read: its targets are not checked");
    EXPECT_EQ(list[8].fix,
              "convert 'broken' again into the output folder (an dErev .pdb written by vErazO or Quorbel Builder)");

    // Each other document is read once per run: a second call answers from the cache.
    dir.write("out/broken.pdb", "");
    EXPECT_EQ(lines_of(externals::check(r, others), out), expected);
}

// A document whose links reach every target, and whose specifications are all used, says
// nothing; the other document here is one the css engine wrote, with its names exported.
TEST(ExternalsCheck, ReadsADocumentTheEngineWrote) {
    // Goes the whole way with nothing entered in the cache: converts a page, writes the bytes to
    // disk, and lets the check read the exported names back from that file.
    TempDir dir;
    // One anchor comes from an id and one from an <a name>, so both ways of naming a place are
    // covered; the capital in "Low" serves the letter-case check at the end.
    dir.write("site/page.htm", "<html><body><p id=sec>Section</p><p><a name=\"Low\">low</a></p></body></html>");
    quorbel::ConversionRequest request;
    request.sources = {(dir / "site" / "page.htm").native()};
    request.title = "Other";
    request.options.targets = quorbel::TARGETS_EXPORT_ALL | quorbel::TARGETS_LOOKUP_BY_NAME;
    request.export_all = true;
    bool text_page = false;
    quorbel::conv::RefusalPlace current;
    conv::NullSink sink;
    auto converted = conv::out::convert_to_pdb(request, text_page, current, sink);
    // The result is dereferenced below, which is valid only if the conversion succeeded; on
    // failure its error is printed instead.
    ASSERT_TRUE(converted) << quorbel::test::error_of(converted);
    std::filesystem::create_directories(dir / "out");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the check opens the file. Binary mode keeps the bytes from being changed on platforms that
    // translate line ends.
    std::ofstream(dir / "out" / "other.pdb", std::ios::binary)
        .write(reinterpret_cast<const char*>(converted->bytes.data()),
               static_cast<std::streamsize>(converted->bytes.size()));

    ExternalsRecord r = record_of(dir / "out");
    r.specifications = {spec("other/", "other")};
    r.spec_uses = {3};
    // "Page.htm" is folded to the exported page.htm, whereas "Low" must match as it is written.
    r.targets = std::vector<ExternalLinkTarget>{{"other", "page.htm", ""}, {"other", "page.htm", "sec"},
                                        {"other", "Page.htm", "Low"}};
    externals::OtherDocuments others;
    EXPECT_EQ(externals::check(r, others), std::vector<Diagnostic>{});

    // The same record with two targets that fail: "low" differs from "Low" in one letter's case,
    // and none.htm was never converted. No link notes are given, so both are reported on list.ixl.
    r.targets = std::vector<ExternalLinkTarget>{{"other", "page.htm", "low"}, {"other", "none.htm", ""}};
    EXPECT_EQ(lines_of(externals::check(r, others), dir / "out"),
              (std::vector<std::string>{
                  "L0304 list.ixl document=Book other={out}/other.pdb page=page.htm anchor=low | {out}/other.pdb "
                  "exports the page page.htm but no anchor 'low' in it (names compared byte for byte, letter case "
                  "included): the link reaches the top of the page at best",
                  "L0303 list.ixl document=Book other={out}/other.pdb page=none.htm | {out}/other.pdb exports no "
                  "page named none.htm (its names are relative to its own start page): the link leads nowhere in it",
              }));
}

// A document of the run written as a bare file name: its output folder is ".", and it is found
// among the documents held in memory, not looked for on disk.
TEST(ExternalsCheck, HeldDocumentOfTheCurrentFolder) {
    externals::OtherDocuments others;
    Names names;
    names.pages["a.htm"] = {""};
    // The path has no folder while the record says ".", and the two must be taken as the same
    // place. If they were not, both targets would end in one L0305 instead of a single L0303 for
    // b.htm.
    others.in_memory = {"held-only-in-memory.pdb"};
    others.cache.enter("held-only-in-memory.pdb", qf::ExternalNames{names});
    ExternalsRecord r = record_of(".");
    r.specifications = {spec("h/", "held-only-in-memory")};
    r.spec_uses = {1};
    r.targets = std::vector<ExternalLinkTarget>{{"held-only-in-memory", "a.htm", ""},
                                                {"held-only-in-memory", "b.htm", ""}};
    // The real folder "." cannot be passed here, since lines_of would then replace every dot in
    // the lines; a folder that occurs nowhere leaves them as they are.
    EXPECT_EQ(lines_of(externals::check(r, others), "/not-in-any-line"),
              (std::vector<std::string>{
                  "L0303 list.ixl document=Book other=held-only-in-memory.pdb page=b.htm | held-only-in-memory.pdb "
                  "exports no page named b.htm (its names are relative to its own start page): the link leads "
                  "nowhere in it",
              }));
}

TEST(ExternalsCheck, DocumentNames) {
    // "x.pdb" passes here although a Path with that extension is malformed, so the extension is
    // refused by the specification check and not by this function. A lone 0xFF byte passes too:
    // names need not be valid UTF-8.
    for (const char* name : {"other", "a b", "x.pdb", "\xFF"}) EXPECT_TRUE(externals::is_document_name(name)) << name;
    // The last name is built with its length: without it the string would end at the zero byte and
    // be "a", which is a valid name.
    for (const std::string& name : std::vector<std::string>{"", ".", "..", "a/b", "a\\b", "c:x", std::string("a\0b", 3)}) {
        EXPECT_FALSE(externals::is_document_name(name)) << name;
    }
}
