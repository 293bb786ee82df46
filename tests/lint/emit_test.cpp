/*
 * Checks how a stream of diagnostics becomes output lines, in text and in JSON. A sink is opened
 * with next_document, takes diagnostics one at a time through emit, which answers a line or
 * nothing, and is closed with end_lines, which adds the totals. Two mechanisms shorten the output
 * and act together: a defect met on a third page becomes one note and is only counted from then
 * on, and each code gets 100 lines per document, beyond which only historic texts are written. The
 * helpers build diagnostics, and run feeds them through as one whole document.
 */
#include "lint/emit.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lint/codes.hpp"

namespace emit = quorbel::lint::emit;
using emit::DiagnosticSink;
using quorbel::lint::Diagnostic;
using quorbel::lint::Position;

namespace {

// The severity comes from the catalogue, so a test changes it by choosing the code. A position is
// set even when a test does not name one, because an ordinary diagnostic without a position is not
// grouped.
Diagnostic at(std::string_view code, std::string file, std::string message, Position pos = {3, 4}) {
    Diagnostic d;
    d.code = code;
    d.severity = quorbel::lint::codes::severity_of(code);
    d.message = std::move(message);
    d.file = std::move(file);
    d.position = pos;
    return d;
}

// The same id defect as a template writes it into page `page`.
Diagnostic repeated_id(int page) {
    auto d = at("H0310", "p" + std::to_string(page) + ".htm", "id 'home' of <a> is already used in the page");
    // The signature leaves out 'first', as SIGNATURE below shows; the other three fields are part
    // of what makes two defects the same.
    d.fields = {{"element", "a"}, {"attribute", "id"}, {"value", "home"}, {"first", "1:1"}};
    return d;
}

// A page's count line for the diagnostics of a code beyond the page's cap.
Diagnostic count_line(std::string file, std::string hidden) {
    // Left without a position: with one, hidden_count no longer takes it for a count line.
    Diagnostic d;
    d.code = "H0102";
    d.severity = quorbel::lint::Severity::Warning;
    d.message = "… and " + hidden + " more H0102 in this page";
    d.file = std::move(file);
    d.fields = {{"hidden", std::move(hidden)}};
    return d;
}

// Feeds the diagnostics and answers every line, the end lines included.
std::vector<std::string> run(DiagnosticSink& sink, const std::vector<Diagnostic>& ds) {
    // For a document still open, next_document answers its end lines. Each run closes with
    // end_lines, so a sink used for a second run starts with nothing to add.
    std::vector<std::string> lines = sink.next_document("Site");
    for (const auto& d : ds)
        if (auto line = sink.emit(d)) lines.push_back(*line);
    for (auto& line : sink.end_lines()) lines.push_back(std::move(line));
    return lines;
}

const std::string SIGNATURE =
    "H0310: id 'home' of <a> is already used in the page [element=a; attribute=id; value=home]";

}  // namespace

TEST(Emit, GroupedCodesAndCountLines) {
    // Whether a code is grouped does not follow from its letter alone: L0102 is, L0103 and L0201
    // are not.
    EXPECT_TRUE(emit::is_grouped_code("C0001"));
    EXPECT_TRUE(emit::is_grouped_code("X0101"));
    EXPECT_TRUE(emit::is_grouped_code("L0102"));
    EXPECT_FALSE(emit::is_grouped_code("L0103"));
    EXPECT_FALSE(emit::is_grouped_code("L0201"));
    EXPECT_FALSE(emit::is_grouped_code("E0001"));
    EXPECT_FALSE(emit::is_grouped_code(""));

    struct Case {
        const char* hidden;
        std::optional<std::uint64_t> value;
    };
    // One plus sign is accepted before the digits; a minus, a blank, a letter or a second plus
    // gives no value. The largest 64-bit number still fits, and one more gives nothing instead of
    // wrapping round.
    for (const Case& c : {Case{"50", 50}, Case{"+7", 7}, Case{"0", 0}, Case{"18446744073709551615", UINT64_MAX},
                          Case{"18446744073709551616", {}}, Case{"", {}}, Case{"+", {}}, Case{"-", {}},
                          Case{"-1", {}}, Case{"5x", {}}, Case{" 5", {}}, Case{"++5", {}}}) {
        SCOPED_TRACE(c.hidden);
        EXPECT_EQ(emit::hidden_count(count_line("p.htm", c.hidden)), c.value);
    }
    // From here each line differs from a readable count line in one point: a position, no file, a
    // historic text, another code, or a first 'hidden' that is not a number. One such point is
    // enough to refuse it.
    auto placed = count_line("p.htm", "5");
    placed.position = Position{1, 1};
    EXPECT_EQ(emit::hidden_count(placed), std::nullopt);
    auto no_file = count_line("p.htm", "5");
    no_file.file.reset();
    EXPECT_EQ(emit::hidden_count(no_file), std::nullopt);
    auto historic = count_line("p.htm", "5");
    historic.historic_text = "warning: x";
    EXPECT_EQ(emit::hidden_count(historic), std::nullopt);
    auto other_code = count_line("p.htm", "5");
    other_code.code = "L0201";
    EXPECT_EQ(emit::hidden_count(other_code), std::nullopt);
    auto second = count_line("p.htm", "x");
    second.fields.emplace_back("hidden", "5");  // only the first `hidden` counts
    EXPECT_EQ(emit::hidden_count(second), std::nullopt);
}

TEST(Emit, Signatures) {
    EXPECT_EQ(emit::signature(repeated_id(1)), SIGNATURE);
    auto link = at("L0001", "p.htm", "broken link");
    // The target field does not reach the signature, so links that differ in it alone share one.
    link.fields = {{"target", "/x/y.htm"}};
    EXPECT_EQ(emit::signature(link), "L0001: broken link");
    // The number and the page are left out, so the count lines of a code fall into one group
    // whatever they hide.
    EXPECT_EQ(emit::signature(count_line("p.htm", "50")), "H0102: more in this page than its cap");
}

TEST(Emit, DefectOnFivePagesInJson) {
    DiagnosticSink sink({.json = true, .group = true});
    std::vector<Diagnostic> ds;
    // Pages 1 and 2 are written in full. Page 3 brings the note in place of its own line, placed
    // at the group's first occurrence, p1.htm:3:4. Pages 4 and 5 give no line but still count as
    // warnings. With the group line and the summary that makes five lines.
    for (int p = 1; p <= 5; ++p) ds.push_back(repeated_id(p));
    const auto lines = run(sink, ds);
    const std::string fields = R"("fields":{"element":"a","attribute":"id","value":"home","first":"1:1"}})";
    const std::vector<std::string> expected = {
        R"({"type":"diagnostic","code":"H0310","severity":"warning","message":"id 'home' of <a> is already used in the page",)"
        R"("file":"p1.htm","line":3,"column":4,"excerpt":null,"cause":null,"fix":null,"referenced_by":null,"document":"Site",)" +
            fields,
        R"({"type":"diagnostic","code":"H0310","severity":"warning","message":"id 'home' of <a> is already used in the page",)"
        R"("file":"p2.htm","line":3,"column":4,"excerpt":null,"cause":null,"fix":null,"referenced_by":null,"document":"Site",)" +
            fields,
        R"({"type":"diagnostic","code":"P0009","severity":"note","message":"same defect on several pages, probable cause: a template or the generator common to the pages",)"
        R"("file":"p1.htm","line":3,"column":4,"excerpt":null,)"
        R"("cause":"the same H0310 (same message and fields) is on 3 pages so far; its later occurrences in this document are counted, not written one by one",)"
        R"("fix":"correct the template or the generator that writes these pages, not each page, then convert again",)"
        R"("referenced_by":null,"document":"Site","fields":{"code":"H0310","signature":")" +
            SIGNATURE + R"("}})",
        R"({"type":"group","document":"Site","code":"H0310","signature":")" + SIGNATURE +
            R"(","pages":5,"occurrences":5,"first":{"file":"p1.htm","line":3,"column":4}})",
        R"({"type":"summary","document":"Site","errors":0,"warnings":5,"notes":1,"codes":{"H0310":5,"P0009":1}})",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(sink.run_warnings(), 5u);
    EXPECT_EQ(sink.run_errors(), 0u);
}

TEST(Emit, DefectOnFivePagesInText) {
    DiagnosticSink sink({.json = false, .group = true});
    std::vector<Diagnostic> ds;
    for (int p = 1; p <= 5; ++p) ds.push_back(repeated_id(p));
    // Set on the fifth page, after the note was written on the third, so no line carries it.
    ds.back().fix = "rename one";
    const auto lines = run(sink, ds);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "p1.htm:3:4: warning[H0310]: id 'home' of <a> is already used in the page\n"
                        "  element: a\n  attribute: id\n  value: home\n  first: 1:1");
    EXPECT_EQ(lines[2].substr(0, lines[2].find('\n')),
              "p1.htm:3:4: note[P0009]: same defect on several pages, probable cause: a template or the "
              "generator common to the pages");
    EXPECT_EQ(lines[3], "note[P0009]: 5 pages, 5 occurrences of " + SIGNATURE + " (first at p1.htm:3:4)");
}

TEST(Emit, NoteTakesTheFixOfTheDefectOnItsThirdPage) {
    DiagnosticSink sink({.json = false, .group = true});
    auto third = repeated_id(3);
    // The fix goes in parentheses into the note's general advice. The first two pages have none,
    // so the one shown can only come from the third.
    third.fix = "rename one";
    ASSERT_TRUE(sink.emit(repeated_id(1)));
    ASSERT_TRUE(sink.emit(repeated_id(2)));
    const auto note = sink.emit(third);
    ASSERT_TRUE(note);
    EXPECT_NE(note->find("\n  fix: correct the template or the generator that writes these pages, not each page "
                         "(rename one), then convert again"),
              std::string::npos);
}

TEST(Emit, PagesAreChangesOfFile) {
    DiagnosticSink sink({.json = false, .group = true});
    EXPECT_TRUE(sink.emit(repeated_id(1)));
    EXPECT_TRUE(sink.emit(repeated_id(1)));  // same page, same group: still page 1
    EXPECT_TRUE(sink.emit(repeated_id(2)));
    const auto back = sink.emit(repeated_id(1));  // p1 again counts as a third page
    ASSERT_TRUE(back);
    EXPECT_NE(back->find("note[P0009]"), std::string::npos);
    ASSERT_EQ(sink.groups().size(), 1u);
    // The files p1, p1, p2, p1 change twice: the first page and two changes make 3 pages, with 4
    // occurrences. So three pages of a group need not be three different files.
    EXPECT_EQ(sink.groups()[0].pages, 3u);
    EXPECT_EQ(sink.groups()[0].occurrences, 4u);
}

TEST(Emit, CountLineWeighsItsHiddenValue) {
    for (const bool group : {true, false}) {
        SCOPED_TRACE(group);
        DiagnosticSink sink({.json = true, .group = group});
        std::vector<Diagnostic> ds;
        // One message on one page: the group never gets past its first page, so no note comes and
        // both settings of group give the same lines. Only the columns differ.
        for (int k = 0; k < 100; ++k) ds.push_back(at("H0102", "p.htm", "element <x> is unknown", {1, 1u + k}));
        ds.push_back(count_line("p.htm", "50"));
        const auto lines = run(sink, ds);
        EXPECT_EQ(lines.back(),
                  R"({"type":"summary","document":"Site","errors":0,"warnings":150,"notes":0,"codes":{"H0102":150}})");
        // The count line is the code's 101st: held back, it hides the 50 it stands for.
        ASSERT_EQ(lines.size(), 102u);
        EXPECT_EQ(lines[100], R"({"type":"cap","document":"Site","code":"H0102","severity":"warning","shown":100,"hidden":50})");
    }
    // Grouped under the code alone, whatever the number.
    DiagnosticSink sink({.json = true, .group = true});
    // A count line has no position and is grouped all the same. The first two are written, the
    // third becomes the note, and 50 + 7 + 3 gives 60 occurrences and 60 warnings. The group's
    // first place has a file but a null line and column.
    const auto lines = run(sink, {count_line("p1.htm", "50"), count_line("p2.htm", "7"), count_line("p3.htm", "3")});
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], R"({"type":"group","document":"Site","code":"H0102","signature":"H0102: more in this page than its cap",)"
                        R"("pages":3,"occurrences":60,"first":{"file":"p1.htm","line":null,"column":null}})");
    EXPECT_EQ(lines[4],
              R"({"type":"summary","document":"Site","errors":0,"warnings":60,"notes":1,"codes":{"H0102":60,"P0009":1}})");
}

TEST(Emit, TextIsCappedPerCodeAndDocument) {
    DiagnosticSink sink({.json = false, .group = true});
    std::vector<Diagnostic> ds;
    for (int k = 0; k < 101; ++k) ds.push_back(at("H0201", "p.htm", "element <b> is not closed", {1, 1u + k}));
    auto lines = run(sink, ds);
    ASSERT_EQ(lines.size(), 101u);
    EXPECT_EQ(lines.back(),
              "warning[H0201]: 1 more diagnostics with this code are not shown (the first 100 of the document are shown above)");

    // Historic texts are always written, and count toward the 100.
    std::vector<Diagnostic> mixed;
    Diagnostic historic;
    historic.code = "L0001";
    historic.severity = quorbel::lint::Severity::Warning;
    historic.message = "broken link in p.htm";
    historic.historic_text = "warning: broken link in p.htm";
    // These 100 historic lines use up the code's allowance. The plain one after them is therefore
    // held back and becomes the 1 of the end line, while the last historic one is still written:
    // 100 + 1 + 1 lines.
    for (int k = 0; k < 100; ++k) mixed.push_back(historic);
    Diagnostic plain = historic;
    plain.historic_text.reset();
    mixed.push_back(plain);
    mixed.push_back(historic);
    // The same sink again: the end line names L0001 alone, so the counts of the first run are
    // gone.
    lines = run(sink, mixed);
    ASSERT_EQ(lines.size(), 102u);
    EXPECT_EQ(lines[100], "warning: broken link in p.htm");
    EXPECT_EQ(lines[101],
              "warning[L0001]: 1 more diagnostics with this code are not shown (the first 100 of the document are shown above)");
}

TEST(Emit, JsonIsCappedPerCodeAndDocumentAsTextIs) {
    // A page of many broken links: 100 JSON lines and a count line, not a line per link.
    std::vector<Diagnostic> ds;
    for (int k = 0; k < 1000; ++k) {
        Diagnostic d = at("L0002", "p.htm", "link to a missing page 'm" + std::to_string(k) + ".htm'", {1, 1u + k});
        ds.push_back(std::move(d));
    }
    Diagnostic historic;
    historic.code = "L0002";
    historic.severity = quorbel::lint::Severity::Warning;
    historic.message = "broken link in p.htm";
    historic.historic_text = "warning: broken link in p.htm";
    ds.push_back(historic);  // always written

    DiagnosticSink json({.json = true, .group = true});
    auto lines = run(json, ds);
    // 100 diagnostics, the historic one, the cap line and the summary. Of the 1000 links 900 are
    // hidden; the historic one counts in the 1001 warnings, not among the hidden.
    ASSERT_EQ(lines.size(), 100u + 1 + 1 + 1);
    EXPECT_TRUE(lines[99].starts_with(R"({"type":"diagnostic","code":"L0002","severity")"));
    EXPECT_NE(lines[100].find(R"("message":"broken link in p.htm")"), std::string::npos);
    EXPECT_EQ(lines[101], R"({"type":"cap","document":"Site","code":"L0002","severity":"warning","shown":100,"hidden":900})");
    EXPECT_EQ(lines[102],
              R"({"type":"summary","document":"Site","errors":0,"warnings":1001,"notes":0,"codes":{"L0002":1001}})");

    DiagnosticSink text({.json = false, .group = true});
    lines = run(text, ds);
    ASSERT_EQ(lines.size(), 100u + 1 + 1);
    EXPECT_EQ(lines.back(), "warning[L0002]: 900 more diagnostics with this code are not shown (the first 100 of "
                            "the document are shown above)");
}

// The end of a document counts every diagnostic of a code that no line shows: those the
// document's cap holds back one by one, and those a page's count line stands for when that line
// is held back too. A count line written tells its own number, which the end does not repeat.
TEST(Emit, HiddenCountsEveryDiagnosticNotShown) {
    // Each unknown element its own defect, so that nothing is grouped.
    const auto placed = [](std::string file, int n) {
        // Two pages built here share the defects with the same k, but a group needs a third page
        // before it shortens anything, so the cap is tested alone.
        std::vector<Diagnostic> ds;
        for (int k = 0; k < n; ++k)
            ds.push_back(at("H0102", file, "element <x" + std::to_string(k) + "> is unknown", {1, 1u + k}));
        return ds;
    };
    const auto joined = [](std::vector<std::vector<Diagnostic>> parts) {
        std::vector<Diagnostic> all;
        for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // The hidden number adds up diagnostics, not lines. In the second case both count lines and
    // the 100 diagnostics of p2.htm are held back: 2900 + 100 + 5 = 3005. In the third it is 50 +
    // 30 = 80. In the fourth 40 of the 41 on p2.htm still fit, which leaves 1. A count line that
    // is itself written, as in the fifth, adds nothing.
    const struct {
        const char* name;
        std::vector<Diagnostic> ds;
        std::uint64_t shown_lines;      // diagnostic lines written
        std::optional<std::uint64_t> hidden;  // the end's number, none without an end line
    } cases[] = {
        {"a page of 3,000: 100 and its count line of 2,900", joined({placed("p.htm", 100), {count_line("p.htm", "2900")}}),
         100, 2900},
        {"two such pages", joined({placed("p1.htm", 100), {count_line("p1.htm", "2900")}, placed("p2.htm", 100),
                                   {count_line("p2.htm", "5")}}),
         100, 3005},
        {"a page below the page's cap after one at it",
         joined({placed("p1.htm", 100), {count_line("p1.htm", "50")}, placed("p2.htm", 30)}), 100, 80},
        {"101 on pages of their own", joined({placed("p1.htm", 60), placed("p2.htm", 41)}), 100, 1},
        {"a count line written (its page's diagnostics shown below the cap)",
         joined({placed("p1.htm", 20), {count_line("p1.htm", "7")}}), 21, std::nullopt},
        {"100 and nothing more", placed("p.htm", 100), 100, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool group : {true, false}) {
            SCOPED_TRACE(group);
            DiagnosticSink text({.json = false, .group = group});
            auto lines = run(text, c.ds);
            const std::string end = "warning[H0102]: " + (c.hidden ? std::to_string(*c.hidden) : std::string()) +
                                    " more diagnostics with this code are not shown (the first 100 of the document are "
                                    "shown above)";
            ASSERT_EQ(lines.size(), c.shown_lines + (c.hidden ? 1 : 0));
            if (c.hidden) {
                EXPECT_EQ(lines.back(), end);
            }

            DiagnosticSink json({.json = true, .group = group});
            lines = run(json, c.ds);
            // One more than in text: the summary closes the JSON, so the cap line is the last but
            // one.
            ASSERT_EQ(lines.size(), c.shown_lines + (c.hidden ? 1 : 0) + 1);
            if (c.hidden) {
                EXPECT_EQ(lines[lines.size() - 2], R"({"type":"cap","document":"Site","code":"H0102","severity":"warning",)"
                                                   R"("shown":100,"hidden":)" + std::to_string(*c.hidden) + "}");
            }
        }
    }
}

TEST(Emit, ManyNotedGroups) {
    std::vector<Diagnostic> ds;
    for (int g = 0; g < 101; ++g)
        for (int p = 1; p <= 3; ++p) ds.push_back(at("C0001", "p" + std::to_string(p), "defect " + std::to_string(g)));
    // Still on p3, so the defect stays at 3 pages and goes to 4 occurrences, which puts it at the
    // head of the groups in text.
    ds.push_back(at("C0001", "p3", "defect 100"));  // the last group has the most occurrences

    DiagnosticSink text({.json = false, .group = true});
    auto lines = run(text, ds);
    // The cap holds each code at 100 lines: 202 C0001 written in full, 101 P0009 notes.
    ASSERT_EQ(lines.size(), 200u + 2 + 101);
    // 102 is 202 less the 100 shown. The other 102 of the 304 C0001, the third pages and the extra
    // one, belong to the groups and are not counted as hidden.
    EXPECT_EQ(lines[200],
              "warning[C0001]: 102 more diagnostics with this code are not shown (the first 100 of the document are "
              "shown above)");
    EXPECT_EQ(lines[201],
              "note[P0009]: 1 more diagnostics with this code are not shown (the first 100 of the document are "
              "shown above)");
    // Text lists groups by falling occurrences, and equal ones in the order they first came. Only
    // 100 are listed: defect 100, then 0 to 98, which leaves defect 99 for the closing line.
    EXPECT_EQ(lines[202], "note[P0009]: 3 pages, 4 occurrences of C0001: defect 100 (first at p1:3:4)");
    EXPECT_EQ(lines[203], "note[P0009]: 3 pages, 3 occurrences of C0001: defect 0 (first at p1:3:4)");
    EXPECT_EQ(lines[301], "note[P0009]: 3 pages, 3 occurrences of C0001: defect 98 (first at p1:3:4)");
    EXPECT_EQ(lines.back(), "note[P0009]: \u2026 and 1 more grouped defects (see --diagnostics json)");

    // JSON keeps the same cap per code, with a count line of its own per capped code, and
    // gives every group line.
    DiagnosticSink json({.json = true, .group = true});
    lines = run(json, ds);
    ASSERT_EQ(lines.size(), 200u + 2 + 101 + 1);
    EXPECT_EQ(lines[200], R"({"type":"cap","document":"Site","code":"C0001","severity":"warning","shown":100,"hidden":102})");
    EXPECT_EQ(lines[201], R"({"type":"cap","document":"Site","code":"P0009","severity":"note","shown":100,"hidden":1})");
    EXPECT_EQ(lines[202].substr(0, 56), R"({"type":"group","document":"Site","code":"C0001","signat)");
    EXPECT_NE(lines[202].find("defect 0\""), std::string::npos);  // first occurrence order
    EXPECT_EQ(lines.back(),
              R"({"type":"summary","document":"Site","errors":0,"warnings":304,"notes":101,"codes":{"C0001":304,"P0009":101}})");
}

TEST(Emit, GroupLinesAreMadeOneLine) {
    DiagnosticSink sink({.json = false, .group = true});
    std::vector<Diagnostic> ds;
    // The CR LF pair comes out as one visible backslash and n, so that the group stays on one
    // line.
    for (int p = 1; p <= 3; ++p) ds.push_back(at("X0101", "p" + std::to_string(p), "two\r\nlines"));
    const auto lines = run(sink, ds);
    EXPECT_EQ(lines.back(), "note[P0009]: 3 pages, 3 occurrences of X0101: two\\nlines (first at p1:3:4)");
}

TEST(Emit, NeverGrouped) {
    // E0001 and L0201 are refused by is_grouped_code; the two H0201 diagnostics lack a position or
    // carry a historic text.
    auto no_position = at("H0201", "p", "m");
    no_position.position.reset();
    auto historic = at("H0201", "p", "m");
    historic.historic_text = "warning: m";
    for (const Diagnostic& base : {at("E0001", "p", "m"), at("L0201", "p", "m"), no_position, historic}) {
        SCOPED_TRACE(std::string(base.code));
        DiagnosticSink sink({.json = false, .group = true});
        std::vector<Diagnostic> ds;
        for (int p = 1; p <= 5; ++p) {
            ds.push_back(base);
            ds.back().file = "p" + std::to_string(p);
        }
        // Five pages give five lines, which grouping would have cut to four: two diagnostics, the
        // note and the group line.
        EXPECT_EQ(run(sink, ds).size(), 5u);
        EXPECT_TRUE(sink.groups().empty());
    }
    DiagnosticSink off({.json = false, .group = false});
    std::vector<Diagnostic> ds;
    for (int p = 1; p <= 5; ++p) ds.push_back(repeated_id(p));
    EXPECT_EQ(run(off, ds).size(), 5u);
    EXPECT_TRUE(off.groups().empty());
}

TEST(Emit, DocumentsAndParts) {
    DiagnosticSink sink({.json = true, .group = true});
    EXPECT_TRUE(sink.end_lines().empty());  // no document open yet
    // A diagnostic before the first document is written with a null document but kept in the
    // counts. This P0004 turns up in the summary of the first document, which has 2 warnings with
    // the L0001.
    const auto early = sink.emit(at("P0004", "x", "m"));
    ASSERT_TRUE(early);
    EXPECT_NE(early->find(R"("document":null,)"), std::string::npos);
    EXPECT_TRUE(sink.end_lines().empty());  // and nothing was reset
    EXPECT_TRUE(sink.next_document("Site").empty());
    ASSERT_TRUE(sink.emit(at("L0001", "y", "m")));
    // Here next_document closes the open document, answers its end lines and opens another, with
    // the same title. The counts start from zero again, as the summary further down shows.
    auto lines = sink.next_document("Site");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], R"({"type":"summary","document":"Site","errors":0,"warnings":2,"notes":0,"codes":{"P0004":1,"L0001":1}})");

    // The part is added to the summary and goes, together with the title, once end_lines has
    // closed the document.
    sink.set_part("externals");
    ASSERT_TRUE(sink.emit(at("L0301", "z", "m")));
    lines = sink.end_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              R"({"type":"summary","document":"Site","errors":0,"warnings":0,"notes":1,"codes":{"L0301":1},"part":"externals"})");
    EXPECT_FALSE(sink.title());
    EXPECT_FALSE(sink.part());
    // The totals of the run outlast the documents: both warnings came in the first one, and the
    // L0301 note is in neither total.
    EXPECT_EQ(sink.run_warnings(), 2u);
    EXPECT_EQ(sink.run_errors(), 0u);
    EXPECT_TRUE(sink.next_document("Next").empty());
}
