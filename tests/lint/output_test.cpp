/*
 * Pins the exact text and JSON that the lint output functions produce for a diagnostic, and the
 * JSON for a group of repeated ones. Both diagnostic writers take the same struct, so the tests
 * fill one in, write it, and compare the whole string, which makes key order, spacing and line
 * order part of the contract. The smaller writers that append to a caller's string are also tested
 * on their own, since escaping and null handling are easiest to see there.
 */
#include "lint/output.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lint = quorbel::lint;
using quorbel::lint::Diagnostic;
using quorbel::lint::Position;
using quorbel::lint::ReferencedBy;
using quorbel::lint::Severity;

namespace {

// Has a file, position, excerpt, cause and fix, but no fields, referrer or historic text. Each
// call builds a new value, so a test can change its copy freely.
Diagnostic unclosed_b() {
    Diagnostic d;
    d.code = "H0201";
    d.severity = Severity::Warning;
    d.message = "element <b> is not closed";
    d.file = "D:\\site\\a.htm";
    d.position = Position{12, 5};
    d.excerpt = "<p><b>text</p>";
    d.cause = "</p> at 12:12 closes <p> while <b> opened at 12:4 is still open";
    d.fix = "add </b> before </p>";
    return d;
}

std::string json_string(std::string_view text) {
    std::string out;
    lint::write_json_string(out, text);
    return out;
}

}  // namespace

TEST(OneLine, LineEndsBecomeBackslashN) {
    EXPECT_EQ(lint::one_line("a\r\nb"), "a\\nb");
    EXPECT_EQ(lint::one_line("a\nb\rc"), "a\\nb\\nc");
    // Only CR followed by LF counts as one break. In the reverse order they are two, so two `\n`
    // come out.
    EXPECT_EQ(lint::one_line("a\n\rb"), "a\\n\\nb");
    // The first CR stands alone and the second pairs with the LF: three characters, two breaks.
    EXPECT_EQ(lint::one_line("a\r\r\nb"), "a\\n\\nb");
    std::string out = "x";
    // A field line starts with its own line break and ends without one, so it can be appended to
    // any text and the result has no trailing newline.
    lint::write_field_line(out, "cause", "a\r\nb");
    EXPECT_EQ(out, "x\n  cause: a\\nb");
}

TEST(DiagnosticText, CompilerStyleLines) {
    EXPECT_EQ(lint::write_diagnostic_text(unclosed_b()),
              "D:\\site\\a.htm:12:5: warning[H0201]: element <b> is not closed\n"
              "  excerpt: <p><b>text</p>\n"
              "  cause: </p> at 12:12 closes <p> while <b> opened at 12:4 is still open\n"
              "  fix: add </b> before </p>");

    Diagnostic d;
    d.code = "L0305";
    d.severity = Severity::Note;
    d.message = "two\nlines";
    // Fields are written in the order given, ahead of the fix.
    d.fields = {{"link", "a\r\nb"}, {"target", "t"}};
    d.fix = "f";
    EXPECT_EQ(lint::write_diagnostic_text(d), "note[L0305]: two\\nlines\n  link: a\\nb\n  target: t\n  fix: f");
    // With a file but no position, the head line has no `path:line:column:` prefix and the file
    // moves to a line of its own.
    d.file = "list.ixl";
    d.referenced_by = ReferencedBy{"top.ixl", Position{3, 1}};
    EXPECT_EQ(lint::write_diagnostic_text(d),
              "note[L0305]: two\\nlines\n  file: list.ixl\n  link: a\\nb\n  target: t\n  fix: f\n"
              "  referenced by: top.ixl:3:1");
    // The head line of a placed diagnostic is one line too: the file's name with its controls
    // escaped (CR and LF each), the message's breaks made `\n` (a CR LF pair as one), a break at
    // either end of a piece.
    Diagnostic placed = unclosed_b();
    placed.file = "\r\nsite\r\r/a.htm\n";
    placed.message = "\nx\r";
    placed.excerpt = "e\r";
    // An absent cause or fix drops its whole line instead of leaving an empty one.
    placed.cause.reset();
    placed.fix.reset();
    EXPECT_EQ(lint::write_diagnostic_text(placed),
              "\\r\\nsite\\r\\r/a.htm\\n:12:5: warning[H0201]: \\nx\\n\n"
              "  excerpt: e\\n");
    d.referenced_by = ReferencedBy{"top.ixl", std::nullopt};
    // Once set, the historic text is the entire output: the code, fields, fix and referrer above
    // no longer show, and its line break is kept as it is.
    d.historic_text = "warning: as it was\n  link: x";
    EXPECT_EQ(lint::write_diagnostic_text(d), "warning: as it was\n  link: x");
}

TEST(DiagnosticJson, KeysInOrderAndNulls) {
    auto d = unclosed_b();
    d.fields = {{"element", "b"}};
    EXPECT_EQ(lint::write_diagnostic_json(d, "Site"),
              R"({"type":"diagnostic","code":"H0201","severity":"warning","message":"element <b> is not closed",)"
              R"("file":"D:\\site\\a.htm","line":12,"column":5,"excerpt":"<p><b>text</p>",)"
              R"("cause":"</p> at 12:12 closes <p> while <b> opened at 12:4 is still open",)"
              R"("fix":"add </b> before </p>","referenced_by":null,"document":"Site","fields":{"element":"b"}})");

    // Severity is left unset to show that it defaults to error. Absent values keep their keys as
    // null, and fields becomes an empty object, so the set of keys stays the same.
    Diagnostic bare;
    bare.code = "E0001";
    // Unlike the text form, JSON keeps CR and LF apart, as `\r\n`.
    bare.message = "a\r\nb";
    EXPECT_EQ(lint::write_diagnostic_json(bare, std::nullopt),
              R"({"type":"diagnostic","code":"E0001","severity":"error","message":"a\r\nb",)"
              R"("file":null,"line":null,"column":null,"excerpt":null,"cause":null,"fix":null,)"
              R"("referenced_by":null,"document":null,"fields":{}})");

    // A historic message is written from its parts.
    Diagnostic historic;
    historic.code = "L0001";
    historic.severity = Severity::Warning;
    // The 4 in the message is plain text; line stays null because no position is set.
    historic.message = "broken link in p.htm:4";
    historic.file = "p.htm";
    historic.referenced_by = ReferencedBy{"list.ixl", std::nullopt};
    historic.fields = {{"link", "x.htm"}, {"reason", "file not found"}};
    historic.historic_text = "warning: broken link in p.htm:4\n  link: x.htm";
    EXPECT_EQ(lint::write_diagnostic_json(historic, "Doc"),
              R"({"type":"diagnostic","code":"L0001","severity":"warning","message":"broken link in p.htm:4",)"
              R"("file":"p.htm","line":null,"column":null,"excerpt":null,"cause":null,"fix":null,)"
              R"("referenced_by":{"file":"list.ixl","line":null,"column":null},"document":"Doc",)"
              R"("fields":{"link":"x.htm","reason":"file not found"}})");
}

TEST(GroupJson, Example) {
    EXPECT_EQ(lint::write_group_json("Site", "H0310", "H0310: sig", 5, 5, "D:\\site\\p0.htm", Position{3, 4}),
              R"({"type":"group","document":"Site","code":"H0310","signature":"H0310: sig",)"
              R"("pages":5,"occurrences":5,"first":{"file":"D:\\site\\p0.htm","line":3,"column":4}})");
    // Without a position, `first` is still an object, with null line and column.
    EXPECT_EQ(lint::write_group_json("S", "H0102", "s", 3, 150, "p.htm", std::nullopt),
              R"({"type":"group","document":"S","code":"H0102","signature":"s",)"
              R"("pages":3,"occurrences":150,"first":{"file":"p.htm","line":null,"column":null}})");
}

TEST(JsonWriters, Escapes) {
    EXPECT_EQ(json_string("\x01"), R"("\u0001")");
    EXPECT_EQ(json_string("\x1B"), R"("\u001b")");
    // 0x7F passes through as a raw byte, so the expected value can't be a raw string literal.
    EXPECT_EQ(json_string("\x1F\x7F"), "\"\\u001f\x7F\"");
    EXPECT_EQ(json_string("\u00E9"), "\"\u00E9\"");
    EXPECT_EQ(json_string("a\\b\"c"), R"("a\\b\"c")");
    EXPECT_EQ(json_string("\t\n\r"), R"("\t\n\r")");
    // The explicit length matters: built from the pointer alone, the view would stop at the NUL
    // and be empty.
    EXPECT_EQ(json_string(std::string_view("\0", 1)), R"("\u0000")");
    // The C1 controls as the C0 ones: U+0080, U+009B (CSI), U+009F; U+00A0 and U+0100 as they are.
    EXPECT_EQ(json_string("a\xC2\x80\xC2\x9B[2J\xC2\x9F"), R"("a\u0080\u009b[2J\u009f")");
    // The byte 0x80 after 0xC4 belongs to U+0100, so a continuation byte in the C1 range must not
    // be escaped without its 0xC2 lead.
    EXPECT_EQ(json_string("\xC2\xA0\xC4\x80"), "\"\xC2\xA0\xC4\x80\"");
    EXPECT_EQ(json_string("\xC2"), "\"\xC2\"");  // a lone lead byte is left as it is

    std::string out;
    // The largest 32-bit value, which would come out as -1 if it passed through a signed type.
    lint::write_json_opt_u32(out, 4294967295u);
    out += " ";
    lint::write_json_opt_u32(out, std::nullopt);
    // The field writer puts the comma before its key, so it suits any member but an object's
    // first.
    lint::write_json_field(out, "record count", 7);
    lint::write_json_field(out, "x", std::nullopt);
    EXPECT_EQ(out, R"(4294967295 null,"record count":7,"x":null)");

    out.clear();
    // A position means nothing without a file, so 1:2 is dropped and all three keys are null.
    lint::write_position_json(out, std::nullopt, Position{1, 2});
    EXPECT_EQ(out, R"("file":null,"line":null,"column":null)");
}
