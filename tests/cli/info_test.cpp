// The info command over databases built here (record 0, text records, name records and PalmDoc
// records laid out by the writers or by hand), run through the command line with its output
// captured, and over every truncation and flipped byte of a document.

#include "cli/info.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "format/read_fixture.hpp"
#include "quorbel_format/names.hpp"
#include "quorbel_format/palmdoc.hpp"
#include "quorbel_format/pdb.hpp"
#include "quorbel_format/text_record.hpp"
#include "support/bytes.hpp"
#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"

namespace qf = quorbel_format;
namespace names = quorbel_format::names;
namespace fs = std::filesystem;
using quorbel::test::bytes_of;
using quorbel::test::run_cli;
using quorbel::test::TempDir;

namespace {

const qf::pdb::FourCc SDOC = {'S', 'D', 'o', 'c'};
const qf::pdb::FourCc VORI = {'V', 'o', 'r', 'I'};

qf::Bytes database(const qf::pdb::FourCc& type, const qf::pdb::FourCc& creator, std::vector<qf::Bytes> records,
                   std::string name = "Doc") {
    qf::pdb::PalmDatabase db;
    db.name = std::move(name);
    db.type = type;
    db.creator = creator;
    db.fixed_stamps = true;
    db.records = std::move(records);
    auto file = qf::pdb::write(db);
    EXPECT_TRUE(file);
    return file ? *file : qf::Bytes{};
}

// Record 0 of a dErev document of `size` bytes (212 or more hold the text fields): the first
// text record at 140, their number at 176, the flags at 37, the charset number at 58.
qf::Bytes record0(std::size_t size, std::uint16_t first, std::uint16_t count, std::uint8_t flags,
                  std::uint16_t charset) {
    qf::Bytes r(std::max<std::size_t>(size, 212), 0);
    r[37] = flags;
    qf::set_u16be(r, 58, charset);
    qf::set_u16be(r, 140, first);
    qf::set_u16be(r, 176, count);
    r.resize(size);
    return r;
}

qf::Bytes text_record(std::string_view text) { return qf::deflate::build_text_record(bytes_of(text)); }

// The report of a file's bytes under the name "doc.pdb", or the error text.
std::string info_of(const qf::Bytes& file) {
    std::ostringstream out;
    const auto outcome = quorbel::cli::info_report_of("doc.pdb", file, out);
    return outcome ? out.str() : "error: " + outcome.error().text;
}

std::string head(std::size_t records, std::string_view title = "Doc") {
    return "File:     doc.pdb\nTitle:    " + std::string(title) + "\nType:     SDoc  Creator: VorI\nRecords:  " +
           std::to_string(records) + "\nKind:     dErev document\n";
}

// A keyed first-level chunk naming the given names (each with a count of 1).
qf::Bytes keyed(const std::vector<std::string>& list) {
    std::vector<names::CountedName> counted;
    for (const auto& n : list) counted.push_back({bytes_of(n), 1});
    return names::keyed_chunk(8, counted, std::nullopt);
}

qf::Bytes exported_names(const std::vector<std::string>& pages) {
    const std::vector<std::vector<qf::Bytes>> levels = {{keyed(pages)}, {}};
    return names::write_name_record(0x0F, qf::Bytes(10, 0), levels);
}

qf::Bytes link_targets(const std::vector<std::string>& documents) {
    const std::vector<std::vector<qf::Bytes>> levels = {{keyed(documents)}, {}, {}};
    return names::write_name_record(0x10, qf::Bytes(12, 0), levels);
}

// A keyed chunk of one name "A", typed out: type 8, 0, one name, the sum 1, a zero word, the
// count 1, then the name string (length 1, "A", NUL). 13 bytes: stored as it is.
const std::string CHUNK_A = std::string("\x08\x00\x00\x01\x00\x01\x00\x00\x00\x01\x01" "A", 12) + '\0';

}  // namespace

TEST(InfoReport, ReadErrorsEndTheRun) {
    TempDir dir;
    dir.write("short.pdb", "tiny");
    const fs::path missing = fs::current_path() / "no-such-folder" / "doc.pdb";
    auto r = run_cli({"info", "no-such-folder/./../no-such-folder/doc.pdb"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: cannot read the document (No such file or directory (os error 2))\n  file: " +
                         missing.string() + "\n  referenced by: command line\n  fix: check the path of the .pdb file\n");

    r = run_cli({"info", dir.path().string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("error: cannot read the document (Is a directory (os error 21))\n")) << r.err;

    r = run_cli({"info", (dir / "short.pdb").string(), "--engine", "legacy"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: cannot read the document: the file is not a Palm database (file too small to be a Palm "
                     "database)\n  file: " + (dir / "short.pdb").string() +
                     "\n  referenced by: command line\n  fix: give info a .pdb file: a dErev document or a Palm Doc "
                     "text that quorbel-builder wrote\n");
}

// A document cut short, or damaged after its header, is named for what its header says, with
// the reader's error and a fix that writes it again; a file whose header is no database's is
// "not a Palm database".
TEST(InfoReport, ADamagedDocumentIsNotCalledSomethingElse) {
    TempDir dir;
    // 4 records: the list ends at 78 + 32 + 2 = 112; record 0 (212 bytes) at 112, record 1 at 324.
    const qf::Bytes whole = database(SDOC, VORI, {record0(212, 1, 1, 0, 0), text_record("Hello"), qf::Bytes{1, 2},
                                                  qf::Bytes{3}},
                                     "My site");
    const std::string cut_head = "error: cannot read the document: the Palm database is damaged or cut short (";
    const auto cut_tail = [&](const fs::path& file, std::size_t size, std::size_t records) {
        return ")\n  file: " + file.string() +
               "\n  referenced by: command line\n  cause: its header names the database \"My site\" of type SDoc and "
               "creator VorI, with " + std::to_string(records) + " records, but the file's " + std::to_string(size) +
               " bytes do not hold its record list and its records whole\n  fix: write the document again (convert its "
               "pages with --force to replace this file); if it is a copy, copy it again whole from where it came, "
               "since a copy or download that stopped leaves the file cut short\n";
    };
    const std::string not_database_fix =
        "\n  referenced by: command line\n  fix: give info a .pdb file: a dErev document or a Palm Doc text that "
        "quorbel-builder wrote\n";
    qf::Bytes offsets_back = whole;
    offsets_back[78 + 8 + 2] = 0x00;  // record 1 at 0x60 = 96, before record 0: damaged, not cut
    offsets_back[78 + 8 + 3] = 0x60;
    // The record count (bytes 76-77) damaged: the header still names a dErev document.
    const auto counted = [&whole](std::uint8_t high, std::uint8_t low) {
        qf::Bytes f = whole;
        f[76] = high;
        f[77] = low;
        return f;
    };
    const struct {
        const char* name;
        qf::Bytes file;
        std::string err;  // after the file's path
        std::size_t records = 4;
    } cases[] = {
        {"cut inside the record list", qf::Bytes(whole.begin(), whole.begin() + 90), "truncated record list"},
        {"cut after the list", qf::Bytes(whole.begin(), whole.begin() + 112), "record 0 has bad bounds"},
        {"cut inside record 0, as head -c 300 does", qf::Bytes(whole.begin(), whole.begin() + 300),
         "record 0 has bad bounds"},
        {"offsets going back", offsets_back, "record 0 has bad bounds"},
        {"a record count of 65535", counted(0xFF, 0xFF), "truncated record list", 65535},
        {"a record count of 5", counted(0, 5), "record 3 has bad bounds", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("cut.pdb", std::string(c.file.begin(), c.file.end()));
        const auto r = run_cli({"info", (dir / "cut.pdb").string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, cut_head + c.err + cut_tail(dir / "cut.pdb", c.file.size(), c.records));
    }

    // Files whose first 78 bytes are no database header.
    const struct {
        const char* name;
        std::string file;
        std::string reason;
    } others[] = {
        {"an HTML page", "<!DOCTYPE html>\n<html><head><title>A long enough title</title></head><body><p>Hi.</p>"
                         "</body></html>\n",
         "truncated record list"},
        {"an empty file", "", "file too small to be a Palm database"},
        {"a document's first 77 bytes", std::string(whole.begin(), whole.begin() + 77),
         "file too small to be a Palm database"},
    };
    for (const auto& c : others) {
        SCOPED_TRACE(c.name);
        dir.write("other.pdb", c.file);
        const auto r = run_cli({"info", (dir / "other.pdb").string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "error: cannot read the document: the file is not a Palm database (" + c.reason +
                             ")\n  file: " + (dir / "other.pdb").string() + not_database_fix);
    }
    // As JSON, the cause and the fix are fields of the diagnostic.
    dir.write("cut.pdb", std::string(whole.begin(), whole.begin() + 300));
    const auto r = run_cli({"info", (dir / "cut.pdb").string(), "--diagnostics", "json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(R"("cause":"its header names the database \"My site\" of type SDoc and creator VorI, with 4 )"
                         R"(records, but the file's 300 bytes do not hold its record list and its records whole")"),
              std::string::npos)
        << r.out;

    // The fix followed: a document cut short is written again over it with --force.
    dir.write("page.htm", "<p>Hello</p>\n");
    const std::string doc = (dir / "doc.pdb").string();
    ASSERT_EQ(run_cli({(dir / "page.htm").string(), "-o", doc, "-q"}).status, 0);
    fs::resize_file(doc, 100);
    EXPECT_TRUE(run_cli({"info", doc}).err.starts_with(cut_head + "truncated record list)")) << run_cli({"info", doc}).err;
    const auto again = run_cli({(dir / "page.htm").string(), "-o", doc, "-q", "--force"});
    EXPECT_EQ(again.status, 0) << again.err;
    const auto read = run_cli({"info", doc});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_NE(read.out.find("Hello"), std::string::npos) << read.out;

    // So is a document of either kind whose record count is damaged.
    for (const std::vector<std::string>& format : {std::vector<std::string>{}, std::vector<std::string>{"--format", "doc"}}) {
        SCOPED_TRACE(format.empty() ? "dErev" : "Palm Doc");
        std::vector<std::string> convert{(dir / "page.htm").string(), "-o", doc, "-q", "--force"};
        convert.insert(convert.end(), format.begin(), format.end());
        ASSERT_EQ(run_cli(convert).status, 0);
        std::fstream file(doc, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(76);
        file.write("\xFF\xFF", 2);
        file.close();
        const auto damaged = run_cli({"info", doc});
        EXPECT_EQ(damaged.status, 1);
        EXPECT_TRUE(damaged.err.starts_with(cut_head + "truncated record list)")) << damaged.err;
        EXPECT_EQ(run_cli(convert).status, 0);
        EXPECT_EQ(run_cli({"info", doc}).status, 0);
    }
}

// A dErev document holds record 0, then its text and its two closing records (8 bytes or more
// each, named by record 0); a Palm Doc text holds its 16-byte record 0 and the text records it
// counts, whose bytes make the text's length. A record count of 0 or 1, or a file cut inside
// its last record, is damaged or cut short, as a record list the file does not hold is; nothing
// is printed on standard output.
TEST(InfoReport, ADocumentLackingWhatItsKindHoldsIsDamaged) {
    TempDir dir;
    // Record 0 names records 2 and 3 as its closing records, the last 8 bytes of the file.
    qf::Bytes r0 = record0(212, 1, 1, 0, 0);
    qf::set_u16be(r0, 0x20, 2);
    qf::set_u16be(r0, 0x22, 3);
    const qf::Bytes derev = database(SDOC, VORI, {r0, text_record("Hello"), qf::Bytes(8, 1), qf::Bytes(8, 2)});
    qf::Bytes far = r0;
    qf::set_u16be(far, 0x22, 9);
    const auto cut = [](const qf::Bytes& file, std::size_t bytes) { return qf::Bytes(file.begin(), file.end() - static_cast<std::ptrdiff_t>(bytes)); };

    // Palm Doc record 0: the compression (1 stored, 2 PalmDoc), 0, the text's length (10), the
    // number of text records (1), the record size (4096), 0.
    const auto palm_record0 = [](std::uint8_t compression, std::uint8_t records) {
        return qf::Bytes{0, compression, 0, 0, 0, 0, 0, 10, 0, records, 0x10, 0, 0, 0, 0, 0};
    };
    const qf::pdb::FourCc text_type = {'T', 'E', 'X', 't'};
    const qf::pdb::FourCc read_creator = {'R', 'E', 'A', 'd'};
    // Ten letters: stored as they are, or under the PalmDoc compression, where each is itself.
    const qf::Bytes stored = database(text_type, read_creator, {palm_record0(1, 1), bytes_of("abcdefghij")});
    const qf::Bytes compressed = database(text_type, read_creator, {palm_record0(2, 1), bytes_of("abcdefghij")});

    struct Case {
        std::string name;
        qf::Bytes file;
        std::string reason;
        std::string header;  // "{type} and creator {creator}, with {n}"
        std::string lacks;
    };
    std::vector<Case> cases = {
        {"a dErev document of no record", database(SDOC, VORI, {}), "no record 0", "SDoc and creator VorI, with 0",
         "a dErev document begins with its record 0"},
        {"a dErev document of record 0 alone", database(SDOC, VORI, {r0}), "record 0 alone",
         "SDoc and creator VorI, with 1",
         "a dErev document holds its text and its closing records after its record 0"},
        {"a closing record past the last", database(SDOC, VORI, {far, text_record("Hello"), qf::Bytes(8, 1)}),
         "closing record 9 missing", "SDoc and creator VorI, with 3",
         "its record 0 names record 9 as a closing record, past its last record"},
        {"a Palm Doc text of no record", database(text_type, read_creator, {}), "no record 0",
         "TEXt and creator REAd, with 0", "a Palm Doc text begins with its record 0"},
        {"a Palm Doc record 0 of 15 bytes", database(text_type, {'X', 'X', 'X', 'X'}, {qf::Bytes(15, 0)}),
         "record 0 cut short", "TEXt and creator XXXX, with 1",
         "its record 0 holds 15 bytes, fewer than the 16 of a Palm Doc record 0"},
        {"a Palm Doc text of record 0 alone", database(text_type, read_creator, {palm_record0(2, 1)}),
         "text records missing", "TEXt and creator REAd, with 1", "its record 0 counts 1 text records, and 0 follow it"},
    };
    for (std::size_t k = 1; k <= 8; ++k) {
        const std::string n = std::to_string(k);
        cases.push_back({"a dErev document cut by " + n + " bytes", cut(derev, k), "closing record 3 cut short",
                         "SDoc and creator VorI, with 4",
                         "its closing record 3 holds " + std::to_string(8 - k) +
                             " bytes, fewer than the 8 of a closing record"});
        for (const auto& [kind, file] : {std::pair{"stored", stored}, std::pair{"compressed", compressed}}) {
            cases.push_back({std::string("a ") + kind + " Palm Doc text cut by " + n + " bytes", cut(file, k),
                             "text cut short", "TEXt and creator REAd, with 2",
                             "its record 0 gives the text 10 bytes, and its text records hold " +
                                 std::to_string(10 - k)});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("doc.pdb", std::string(c.file.begin(), c.file.end()));
        const auto r = run_cli({"info", (dir / "doc.pdb").string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "error: cannot read the document: the Palm database is damaged or cut short (" + c.reason +
                             ")\n  file: " + (dir / "doc.pdb").string() +
                             "\n  referenced by: command line\n  cause: its header names the database \"Doc\" of type " +
                             c.header + " records, but " + c.lacks +
                             "\n  fix: write the document again (convert its pages with --force to replace this file); "
                             "if it is a copy, copy it again whole from where it came, since a copy or download that "
                             "stopped leaves the file cut short\n");
    }
    // Whole, each is described.
    for (const qf::Bytes* whole : {&derev, &stored, &compressed}) {
        dir.write("doc.pdb", std::string(whole->begin(), whole->end()));
        const auto r = run_cli({"info", (dir / "doc.pdb").string()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out.ends_with(whole == &derev ? "Text:     5 characters\n---\nHello\n"
                                                    : "Text:     10 characters\n---\nabcdefghij\n"))
            << r.out;
    }
}

TEST(InfoReport, HeaderAndKind) {
    struct Case {
        const char* name;
        qf::pdb::FourCc type;
        qf::pdb::FourCc creator;
        std::string out;
    };
    const std::vector<qf::Bytes> one = {qf::Bytes(16, 0)};
    const Case cases[] = {
        {"a Palm Doc text", {'T', 'E', 'X', 't'}, {'R', 'E', 'A', 'd'},
         "File:     doc.pdb\nTitle:    Doc\nType:     TEXt  Creator: REAd\nRecords:  1\n"
         "Kind:     Palm Doc text (opened by dErev)\n"},
        {"SDoc of another creator goes on by its type", SDOC, {'X', 'X', 'X', 'X'},
         "File:     doc.pdb\nTitle:    Doc\nType:     SDoc  Creator: XXXX\nRecords:  1\n"
         "Kind:     other Palm database\nText:     0 characters\n---\n\n"},
        {"another type ends the report", {'a', 'b', 0xFF, 'c'}, {'V', 'o', 'r', 0x80},
         "File:     doc.pdb\nTitle:    Doc\nType:     ab\uFFFDc  Creator: Vor\uFFFD\nRecords:  1\n"
         "Kind:     other Palm database\n"},
        // Controls of the type and the creator are escaped: none forges the text's "---" line or
        // reaches the terminal.
        {"a creator that would forge the text line", SDOC, {'\n', '-', '-', '-'},
         "File:     doc.pdb\nTitle:    Doc\nType:     SDoc  Creator: \\n---\nRecords:  1\n"
         "Kind:     other Palm database\nText:     0 characters\n---\n\n"},
        {"a type and a creator of controls", {0x1B, '[', '2', 'J'}, {'\t', '\r', 0x7F, 0},
         "File:     doc.pdb\nTitle:    Doc\nType:     \\u001b[2J  Creator: \\t\\r\\u007f\\u0000\nRecords:  1\n"
         "Kind:     other Palm database\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(info_of(database(c.type, c.creator, one)), c.out);
    }
    EXPECT_EQ(info_of(database(SDOC, VORI, {record0(212, 1, 0, 0, 0), qf::Bytes(8, 0)}, "Caf\u00E9")),
              head(2, "Caf\u00E9") + "Text:     0 characters\n---\n\n");
}

TEST(InfoReport, TextAndItsCharset) {
    // Read as Latin-1, 0x93 is the control U+0093, shown as U+FFFD.
    const std::string text = "\x93" "caf\xC3\xA9";
    struct Case {
        const char* name;
        qf::Bytes record0;
        std::string shown;
    };
    const Case cases[] = {
        {"charset 106", record0(212, 1, 1, 0, 106), "5 characters\n---\n\uFFFDcaf\u00E9"},
        {"the UTF-8 flag", record0(212, 1, 1, 0x08, 0), "5 characters\n---\n\uFFFDcaf\u00E9"},
        {"charset 2252", record0(212, 1, 1, 0, 2252), "6 characters\n---\n\u201Ccaf\u00C3\u00A9"},
        {"charset 0, which no page fixed", record0(212, 1, 1, 0, 0), "6 characters\n---\n\u201Ccaf\u00C3\u00A9"},
        {"any other charset", record0(212, 1, 1, 0, 4), "6 characters\n---\n\uFFFDcaf\u00C3\u00A9"},
        {"60 bytes read the charset number", record0(60, 0, 0, 0, 106), "5 characters\n---\n\uFFFDcaf\u00E9"},
        {"59 bytes read the flag alone", record0(59, 0, 0, 0x08, 2252), "5 characters\n---\n\uFFFDcaf\u00E9"},
        {"38 bytes without the flag", record0(38, 0, 0, 0, 0), "6 characters\n---\n\uFFFDcaf\u00C3\u00A9"},
        {"37 bytes are Latin-1", record0(37, 0, 0, 0, 0), "6 characters\n---\n\uFFFDcaf\u00C3\u00A9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(info_of(database(SDOC, VORI, {c.record0, text_record(text)})),
                  head(2) + "Text:     " + c.shown + "\n");
    }
}

TEST(InfoReport, TextRecords) {
    const qf::Bytes utf8_212 = record0(212, 1, 2, 0, 106);
    const qf::Bytes not_text = {0x04, 0x01, 0, 0, 'x'};
    struct Case {
        const char* name;
        std::vector<qf::Bytes> records;
        std::string after_head;
    };
    const Case cases[] = {
        {"no text record", {record0(212, 1, 0, 0, 0), qf::Bytes(8, 0)}, "Text:     0 characters\n---\n\n"},
        {"a sequence cut between two records", {utf8_212, text_record("ab\xE2\x82"), text_record("\xAC!")},
         "Text:     4 characters\n---\nab\u20AC!\n"},
        {"a sequence cut at the end of the text", {utf8_212, text_record("ab"), text_record("\xE2\x82")},
         "Text:     3 characters\n---\nab\uFFFD\n"},
        {"first and count from record 0", {record0(212, 2, 1, 0, 0), text_record("one"), text_record("two"),
                                           text_record("three")},
         "Text:     3 characters\n---\ntwo\n"},
        {"a count past the end", {record0(212, 2, 9, 0, 0), text_record("one"), text_record("two")},
         "Text:     3 characters\n---\ntwo\n"},
        {"short record 0: every record after it", {qf::Bytes(20, 0), text_record("one"), text_record("two")},
         "Text:     6 characters\n---\nonetwo\n"},
        {"other records passed over", {utf8_212, qf::Bytes{0x04}, not_text, text_record("x")},
         "Text:     0 characters\n---\n\n"},
        {"a text record that does not decode leaves the text out", {utf8_212, text_record("x"), {0x04, 0x00, 1, 2}},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(info_of(database(SDOC, VORI, c.records)), head(c.records.size()) + c.after_head);
    }
}

TEST(InfoReport, FourHundredCharactersShown) {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "\xC3\xA9";  // é
    std::string shown;
    for (int i = 0; i < 400; ++i) shown += "\u00E9";
    EXPECT_EQ(info_of(database(SDOC, VORI, {record0(212, 1, 1, 0, 106), text_record(text)})),
              head(2) + "Text:     1000 characters\n---\n" + shown + "\n");
    // Windows-1252 text: characters, not bytes, again.
    std::string quotes(1000, '\x93');
    std::string curly;
    for (int i = 0; i < 400; ++i) curly += "\u201C";
    EXPECT_EQ(info_of(database(SDOC, VORI, {record0(212, 1, 1, 0, 2252), text_record(quotes)})),
              head(2) + "Text:     1000 characters\n---\n" + curly + "\n");
}

TEST(InfoReport, NameRecords) {
    // An exported-names record laid out by hand: the header (10 bytes), the chunk counts 1 and 0
    // at 14, from 16 the code length 0 and the chunk length 13 of level 1 and the code length 0
    // of level 2, then from 24 the chunk, stored.
    qf::Bytes exported = {0x04, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 13, 0, 0, 0, 0};
    const qf::Bytes chunk_a = bytes_of(CHUNK_A);
    exported.insert(exported.end(), chunk_a.begin(), chunk_a.end());
    // A link-targets record: counts 1, 0, 0 at 16, a zero byte, the table from 20, the chunk at 28.
    qf::Bytes linked = {0x04, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                        1,    0,    0, 0, 0, 0, 0, 13, 0, 0, 0, 0};
    linked.insert(linked.end(), chunk_a.begin(), chunk_a.end());
    // The same chunk under the length 12: read as coded, it does not decode.
    qf::Bytes stored_12 = exported;
    stored_12[19] = 12;

    // Enough names that the level's code pays: the chunk is coded.
    std::vector<std::string> many;
    for (int i = 0; i < 60; ++i) many.push_back("chapter-" + std::to_string(i % 10) + ".html");
    const qf::Bytes coded = exported_names(many);
    ASSERT_EQ(qf::get_u16be(coded, 18) % 4, 0u) << "the chunk is coded";

    const qf::Bytes r0 = record0(212, 1, 0, 0, 0);
    const std::string no_text = "Text:     0 characters\n---\n\n";
    struct Case {
        const char* name;
        std::vector<qf::Bytes> records;
        std::string after_head;
    };
    const Case cases[] = {
        {"no name record", {r0, text_record("x")}, no_text},
        {"a stored chunk, by hand", {r0, exported, linked},
         "Links to: A (other documents)\nExports:  1 page names (other documents can link to them)\n" + no_text},
        {"coded chunks added up", {r0, coded, exported},
         "Exports:  61 page names (other documents can link to them)\n" + no_text},
        {"documents listed once, in the order first met",
         {r0, link_targets({"b.pdb", "a.pdb"}), link_targets({"a.pdb", "c.pdb", "b.pdb"})},
         "Links to: b.pdb, a.pdb, c.pdb (other documents)\n" + no_text},
        {"a record under 16 bytes", {r0, qf::Bytes(exported.begin(), exported.begin() + 15), linked},
         "record 1: undecodable (stored chunk of a multiple-of-4 length?)\nLinks to: A (other documents)\n" +
             no_text},
        {"a chunk past the end", {r0, qf::Bytes(exported.begin(), exported.end() - 1)},
         "record 1: undecodable (stored chunk of a multiple-of-4 length?)\n" + no_text},
        {"a level table past the end", {r0, qf::Bytes(linked.begin(), linked.begin() + 25)},
         "record 1: undecodable (stored chunk of a multiple-of-4 length?)\n" + no_text},
        {"a stored chunk of a multiple-of-4 length", {r0, stored_12, exported},
         "record 1: undecodable (stored chunk of a multiple-of-4 length?)\n"
         "Exports:  1 page names (other documents can link to them)\n" + no_text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(info_of(database(SDOC, VORI, c.records)), head(c.records.size()) + c.after_head);
    }
}

TEST(InfoReport, ControlCharactersOfADocumentCannotMakeLinesOrDriveTheTerminal) {
    // A name and another document's name holding line ends, escapes and DEL are written with
    // their controls escaped, as every message writes names; a text holding them, BEL and the C1
    // control U+0085 shows each as U+FFFD and keeps its line feeds and tabs.
    const std::string forged = "A\n---\nKind:     x";
    const std::string escape = "\x1B[2J\r\x7F";
    const std::string r = "\uFFFD";
    const qf::Bytes r0 = record0(212, 1, 1, 0, 106);
    const qf::Bytes file = database(SDOC, VORI,
                                    {r0, text_record("l1\tx\n\x1B]0;t\x07\r\xC2\x85\xC2\xA0"),
                                     link_targets({"d\n.pdb" + escape})},
                                    forged + escape);
    EXPECT_EQ(info_of(file), head(3, "A\\n---\\nKind:     x\\u001b[2J\\r\\u007f") +
                                 "Links to: d\\n.pdb\\u001b[2J\\r\\u007f (other documents)\n" +
                                 "Text:     14 characters\n---\nl1\tx\n" + r + "]0;t" + r + r + r +
                                 "\u00A0\n");
}

TEST(InfoReport, PalmDocText) {
    const qf::pdb::FourCc text_type = {'T', 'E', 'X', 't'};
    const qf::pdb::FourCc other = {'X', 'X', 'X', 'X'};
    const std::string doc_head = "File:     doc.pdb\nTitle:    Doc\nType:     TEXt  Creator: ";
    struct Case {
        const char* name;
        std::string record;
        std::string text;
        int chars;
    };
    const Case cases[] = {
        {"bytes as they are, NUL and DEL shown as U+FFFD", std::string("a\x00\x09\x7F", 4), "a\uFFFD\t\uFFFD", 4},
        {"a literal run", "\x03\x80\xC1\xFFz", "\u20AC\u00C1\u00FFz", 4},
        {"a literal run past the end", "\x05" "ab", "ab", 2},
        {"a space and a byte", "\xC1\xE9", " A i", 4},
        {"a copy", "ab\x80\x10", "ababa", 5},
        {"a copy overlapping its end", "a\x80\x0F", "aaaaaaaaaaa", 11},
        {"a copy without its second byte ends the record", "ab\x80", "ab", 2},
        {"a distance of 0 ends the record", std::string("ab\x80\x00z", 5), "ab", 2},
        {"a distance beyond the output ends the record", "ab\x80\x18z", "ab", 2},
        {"windows-1252", "\x03\x93x\x94", "\u201Cx\u201D", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shown = "Text:     " + std::to_string(c.chars) +
                                  " characters\n---\n" + c.text + "\n";
        EXPECT_EQ(info_of(database(text_type, {'R', 'E', 'A', 'd'}, {qf::Bytes(16, 0), bytes_of(c.record)})),
                  doc_head + "REAd\nRecords:  2\nKind:     Palm Doc text (opened by dErev)\n" + shown);
    }
    // Each record is decoded by itself: a copy cannot reach into the record before it.
    EXPECT_EQ(info_of(database(text_type, other, {qf::Bytes(16, 0), bytes_of("abc"), bytes_of("d\x80\x10")})),
              doc_head + "XXXX\nRecords:  3\nKind:     other Palm database\nText:     4 characters\n---\nabcd\n");
    // A record whose output passes 64 KiB: "ab", 6600 copies of 10 bytes from 2 back, then 3
    // bytes from 2047 back ("bab").
    std::string long_record = "ab";
    for (int i = 0; i < 6600; ++i) long_record += "\x80\x17";
    long_record += "\xBF\xF8";
    std::string abab;
    for (int i = 0; i < 200; ++i) abab += "ab";
    EXPECT_EQ(info_of(database(text_type, other, {qf::Bytes(16, 0), bytes_of(long_record)})),
              doc_head + "XXXX\nRecords:  2\nKind:     other Palm database\nText:     66005 characters\n---\n" +
                  abab + "\n");
    // A whole text written by the PalmDoc writer reads back.
    const std::string text = "Line one, line two, line one again.\n\x93quoted\x94";
    EXPECT_EQ(info_of(database(text_type, other, qf::palmdoc::database("Doc", bytes_of(text), 0).records)),
              doc_head + "XXXX\nRecords:  2\nKind:     other Palm database\nText:     44 characters\n---\n"
                         "Line one, line two, line one again.\n\u201Cquoted\u201D\n");
    // Record 0 alone: no text lines.
    EXPECT_EQ(info_of(database(text_type, other, {qf::Bytes(16, 0)})),
              doc_head + "XXXX\nRecords:  1\nKind:     other Palm database\n");
}

// Every truncation and flipped byte of a document with text and name records: a report or the
// reader's error, never a fault.
TEST(InfoReport, DamagedDocuments) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "Line " + std::to_string(i) + " \xC3\xA9\n";
    const qf::Bytes file = database(SDOC, VORI,
                                    {record0(212, 1, 1, 0x08, 106), text_record(text), exported_names({"a.html"}),
                                     link_targets({"other.pdb", "more.pdb"})});
    EXPECT_TRUE(info_of(file).starts_with(head(4) +
                                          "Links to: other.pdb, more.pdb (other documents)\n"
                                          "Exports:  1 page names (other documents can link to them)\n"
                                          "Text:     3190 characters\n---\nLine 0 \u00E9\nLine 1 \u00E9\n"))
        << info_of(file);
    quorbel::test::sweep(file, [](const qf::Bytes& bytes) { (void)info_of(bytes); });
}

// A page converted by the program, described by info and by --report json; then every
// truncation and flipped byte of the document it wrote.
TEST(InfoReport, AConvertedDocument) {
    TempDir dir;
    dir.write("page.txt", "Hello world.\nCaf\xC3\xA9.\n");
    auto r = quorbel::test::run_binary({"page.txt", "-o", "page.pdb"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::size_t records_at = r.out.find(" records (");
    const std::size_t count_at = r.out.rfind(' ', records_at - 1) + 1;
    const std::string records = r.out.substr(count_at, records_at - count_at);

    r = quorbel::test::run_binary({"info", "page.pdb"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "File:     page.pdb\nTitle:    page\nType:     SDoc  Creator: VorI\nRecords:  " + records +
                         "\nKind:     dErev document\nText:     19 characters\n---\nHello world.\nCaf\u00E9.\n\n");

    // The report line follows the "Wrote" line.
    r = quorbel::test::run_binary({"page.txt", "-o", "p2.pdb", "--report", "json"}, dir.path());
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < r.out.size();) {
        const std::size_t end = r.out.find('\n', at);
        lines.push_back(r.out.substr(at, end - at));
        at = end == std::string::npos ? r.out.size() : end + 1;
    }
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0], "Title: page");
    EXPECT_TRUE(lines[1].starts_with("Wrote p2.pdb: ")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with(R"({"type":"report","title":"page","kind":"derev","records":)" + records + ","))
        << lines[2];
    EXPECT_NE(lines[2].find(R"(,"pages":1,)"), std::string::npos) << lines[2];
    EXPECT_TRUE(lines[2].ends_with(R"(,"engine":"css","fallback_reason":null,"refusal":null,"pages_seen":1,)"
                                   R"("pages_converted":1,"pages_skipped":0,"pages_unopened":0,"refusal_page":null,)"
                                   R"("refusal_file":null,"refusal_line":null})"))
        << lines[2];

    // Under --diagnostics json it is one of the JSON lines of standard output.
    r = quorbel::test::run_binary({"page.txt", "-o", "p3.pdb", "--report", "json", "--diagnostics", "json"},
                                  dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with(lines[2] + "\n{")) << r.out;
    EXPECT_EQ(r.out.find("\n{\"type\":\"report\""), std::string::npos) << "one report line";

    // An HTML page the same way.
    dir.write("page.html", "<html><head><title>A page</title></head><body><p>Hello <b>world</b>.</p></body></html>");
    r = quorbel::test::run_binary({"page.html", "-o", "html.pdb", "--report", "json"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(R"({"type":"report","title":"page","kind":"derev",)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"(,"pages":1,)"), std::string::npos) << r.out;
    r = quorbel::test::run_binary({"info", "html.pdb"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("File:     html.pdb\nTitle:    page\nType:     SDoc  Creator: VorI\nRecords:  "))
        << r.out;
    EXPECT_NE(r.out.find("\nKind:     dErev document\nText:     "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" characters\n---\nHello world."), std::string::npos) << r.out;

    const qf::Bytes file = bytes_of(quorbel::test::read_file(dir / "page.pdb"));
    quorbel::test::sweep(file, [](const qf::Bytes& bytes) { (void)info_of(bytes); });
}
