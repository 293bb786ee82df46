/*
 * Checks the css capabilities topic: its tables, the verdict each probe reaches, and its JSON and
 * text output. Two kinds of judge feed the probes. The real lint judge runs behind a recorder in
 * built(), whose single result the tests of the full topic share and must only read. Scripted
 * judges (TableJudge and the lambda in NothingKept) return chosen findings, so that one decision
 * can be tested alone. In both, the number or list of judged texts is evidence too: it shows which
 * probes were made and which were skipped.
 */
#include "capabilities/css_topic.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capabilities/render.hpp"
#include "capabilities/topics.hpp"
#include "lint/css_checker.hpp"
#include "quorbel_format/bytes.hpp"

namespace {

namespace cap = quorbel::capabilities;
namespace probe = quorbel::capabilities::probe;
namespace lint = quorbel::lint;
namespace qf = quorbel_format;
using probe::CssMode;

// The css topic built once for the whole suite, through a judge that counts its calls and keeps
// every text it was given (with its mode).
struct Built {
    // The finished topic. Helpers return references into it, which stay valid because the object
    // is a static.
    cap::Css topic;
    // Counts judgements, repeated texts included, whereas `sheets` holds a text just once.
    std::size_t calls = 0;
    // A style attribute's text carries the prefix "attr:", so the same characters judged as a
    // sheet and as declarations stay two entries. An empty declaration list is recorded as plain
    // "attr:".
    std::set<std::string> sheets;
};

const Built& built() {
    // The lambda runs on the first call alone, which matters as building the topic takes over
    // 30,000 judgements. Later calls return the same object, so the order in which tests run does
    // not change what they see.
    static const Built once = [] {
        Built b;
        // Captures the local b by reference, so this judge is meant to be called only while
        // css_topic runs, before b is returned.
        const cap::CssJudge counting = [&b](qf::ByteView text, bool declarations) {
            ++b.calls;
            b.sheets.insert(std::string(declarations ? "attr:" : "") +
                            std::string(reinterpret_cast<const char*>(text.data()), text.size()));
            return lint::judge_css(text, declarations);
        };
        b.topic = cap::css_topic(counting);
        return b;
    }();
    return once;
}

// Looks a property up by name in the shared topic. A missing name throws instead of dereferencing
// end(), and GoogleTest reports the exception as a failure of the running test with the name in
// its message.
const cap::PropertyRow& property(std::string_view name) {
    const auto& rows = built().topic.properties;
    const auto it =
        std::find_if(rows.begin(), rows.end(), [name](const cap::PropertyRow& p) { return p.name == name; });
    if (it == rows.end()) throw std::runtime_error("no property " + std::string(name));
    return *it;
}

// The same lookup for any list of probe items. The reference points into `items`, so the caller's
// vector must outlive it.
const cap::ProbeItem& item(const std::vector<cap::ProbeItem>& items, std::string_view name) {
    const auto it =
        std::find_if(items.begin(), items.end(), [name](const cap::ProbeItem& i) { return i.name == name; });
    if (it == items.end()) throw std::runtime_error("no item " + std::string(name));
    return *it;
}

lint::CssFinding finding(std::string_view code, std::string message) {
    lint::CssFinding f;
    f.code = code;
    f.message = std::move(message);
    return f;
}

// A judge that answers from a table (text → first finding code and message), nothing for any
// other text, and counts its calls.
struct TableJudge {
    // Keys have the form used in Built::sheets: the bare text for a sheet, "attr:" before it for
    // declarations. The codes are views, so the characters behind them must outlive the table; the
    // cases below use literals.
    std::map<std::string, std::pair<std::string_view, std::string>> answers;
    // Each text in the order it was judged, repeats included. Its size tells whether a probe
    // stopped early or went on to a further form.
    std::vector<std::string> asked;

    // The returned function holds `this`, so the TableJudge must stay alive and in place while it
    // is used. Each call adds to `asked`, and a text without an entry yields no finding, which the
    // probes take as accepted.
    cap::CssJudge judge() {
        return [this](qf::ByteView text, bool declarations) {
            std::string key(reinterpret_cast<const char*>(text.data()), text.size());
            if (declarations) key = "attr:" + key;
            asked.push_back(key);
            std::vector<lint::CssFinding> found;
            if (const auto it = answers.find(key); it != answers.end())
                found.push_back(finding(it->second.first, it->second.second));
            return found;
        };
    }
};

// Fixes the size, order and ids of each table. A row added or removed also changes the call count
// expected in NothingKept, which is built from the same sizes.
TEST(CssTopic, ListsEveryNameOfTheEngineTablesInOrder) {
    const cap::Css& t = built().topic;
    EXPECT_EQ(t.properties.size(), 122u);
    EXPECT_EQ(t.units.size(), 15u);
    EXPECT_EQ(t.colours.size(), 147u);
    EXPECT_EQ(t.at_rules.size(), 5u);
    EXPECT_EQ(t.media.size(), 10u);
    EXPECT_EQ(t.pseudo.size(), 11u);
    EXPECT_EQ(t.selectors.size(), 11u);
    EXPECT_EQ(t.sources.size(), 3u);
    // Property ids run from 1 without gaps in row order, so the row at index 0 has id 1 and the
    // last, at index 121, has id 122.
    for (std::size_t i = 0; i < t.properties.size(); ++i) EXPECT_EQ(t.properties[i].id, i + 1);

    std::vector<std::string> names;
    // Rows are in alphabetical order, not id order, so name and id are compared as a pair. A row
    // without an id would show as 0, which none of the expected strings holds.
    for (const auto& u : t.units) names.push_back(u.name + " " + std::to_string(u.id.value_or(0)));
    EXPECT_EQ(names, (std::vector<std::string>{"cm 6", "deg 11", "em 3", "ex 4", "grad 13", "hz 16", "in 8", "khz 17",
                                               "mm 7", "ms 14", "pc 10", "pt 9", "px 5", "rad 12", "s 15"}));
    names.clear();
    for (const auto& a : t.at_rules) names.push_back(a.name + " " + std::to_string(a.id.value_or(0)));
    EXPECT_EQ(names, (std::vector<std::string>{"@charset 14", "@font-face 13", "@import 10", "@media 12", "@page 11"}));
    EXPECT_EQ(t.media.front().name, "all");
    EXPECT_EQ(t.media.back().id, 10u);
    EXPECT_EQ(t.colours.back().id, 147u);
    EXPECT_EQ(t.pseudo[1].name, "after");
    EXPECT_EQ(t.pseudo[1].id, 104u);
    // Sources are places a sheet comes from, not rows of an engine table, hence no id.
    for (const auto& s : t.sources) EXPECT_FALSE(s.id.has_value()) << s.name;
}

// The judge is called at most 33,400 times, once per sheet, and never for the keywords of a
// property that keeps any identifier.
TEST(CssTopic, JudgeCallsAreBounded) {
    const Built& b = built();
    EXPECT_LE(b.calls, 33'400u);
    // The lower bound catches a build that skips most of its probes, which the upper bound alone
    // would let through.
    EXPECT_GT(b.calls, 30'000u);
    // The made-up identifier is what decides whether keywords are probed. font-family keeps
    // "alicebluez", so "above" is not tried on it; azimuth refuses it, so "above" is tried there.
    EXPECT_TRUE(b.sheets.contains("p{font-family:alicebluez}"));
    EXPECT_FALSE(b.sheets.contains("p{font-family:above}"));
    EXPECT_TRUE(b.sheets.contains("p{azimuth:above}"));
    EXPECT_EQ(probe::made_up_identifier(), "alicebluez");
}

// An ignored property still has its row: it is listed with no analyser and with nothing accepted,
// rather than left out.
TEST(CssTopic, PropertiesWithoutAnalyserAcceptNothing) {
    for (const std::string_view name : {"azimuth", "cursor"}) {
        SCOPED_TRACE(name);
        const cap::PropertyRow& p = property(name);
        EXPECT_EQ(p.status, "ignored");
        EXPECT_FALSE(p.analyser.has_value());
        EXPECT_FALSE(p.any_identifier || p.percentage || p.number || p.color || p.string || p.url);
        EXPECT_TRUE(p.keywords.empty());
        EXPECT_TRUE(p.units.empty());
    }
    // Without analyser, each value draws X0001.
    EXPECT_EQ(probe::first_diagnostic(lint::judge_css, "p{azimuth:left}", CssMode::sheet)->code, "X0001");
}

TEST(CssTopic, AnalysedProperties) {
    const cap::PropertyRow& family = property("font-family");
    EXPECT_EQ(family.status, "analysed");
    // Empty keywords here mean that any name is kept, the opposite of the empty list of an ignored
    // property. any_identifier tells the two apart, so both fields are checked together.
    EXPECT_TRUE(family.any_identifier);
    EXPECT_TRUE(family.keywords.empty());

    const cap::PropertyRow& colour = property("color");
    EXPECT_FALSE(colour.any_identifier);
    EXPECT_TRUE(colour.color);
    EXPECT_FALSE(colour.keywords.empty());
    // ASSERT rather than EXPECT, because the next two lines dereference the optional. An analyser
    // address is "0x" and eight digits, 10 characters in all.
    ASSERT_TRUE(colour.analyser.has_value());
    EXPECT_EQ(colour.analyser->size(), 10u);
    EXPECT_TRUE(colour.analyser->starts_with("0x"));

    const cap::PropertyRow& background = property("background");
    EXPECT_EQ(background.analyser, "0x1007e070");

    const cap::PropertyRow& width = property("width");
    EXPECT_TRUE(std::find(width.units.begin(), width.units.end(), "px") != width.units.end());
    EXPECT_TRUE(width.percentage);
}

// With the engine's tables some property keeps every unit; the colours are probed on the first
// property that keeps a colour name.
TEST(CssTopic, UnitsAndColours) {
    const cap::Css& t = built().topic;
    // azimuth has id 1 but no analyser, so background, id 2, is the first analysed property.
    // Refused units and colours take their diagnostic from it.
    EXPECT_EQ(probe::first_analysed_property(t.properties), "background");
    for (const cap::ProbeItem& unit : t.units) {
        SCOPED_TRACE(unit.name);
        EXPECT_EQ(unit.status, "accepted");
        // Code and message belong to a refusal, so an accepted row must carry neither.
        EXPECT_FALSE(unit.code.has_value() || unit.message.has_value());
    }
    const cap::ProbeItem& alice = t.colours.front();
    EXPECT_EQ(alice.name, "aliceblue");
    EXPECT_EQ(alice.id, 1u);
    EXPECT_EQ(alice.status, "accepted");
    // A colour line shows its rgb value between id and status; the unit line in NothingKept has no
    // such part.
    EXPECT_EQ(cap::item_line("colour", alice), "    colour aliceblue: id 1, rgb f0f8ff, accepted");
    EXPECT_TRUE(property("background").color);
    EXPECT_TRUE(built().sheets.contains("p{background:yellowgreen}"));
}

TEST(CssTopic, RulesMediaSelectorsAndSources) {
    const Built& b = built();
    const cap::Css& t = b.topic;
    EXPECT_TRUE(b.sheets.contains("@import url(x);"));
    EXPECT_TRUE(b.sheets.contains("@charset \"utf-8\";"));
    EXPECT_TRUE(b.sheets.contains("@font-face {}"));
    EXPECT_TRUE(b.sheets.contains("@media all{}"));
    // Takes the first accepted medium from the topic instead of naming one, since the probe of
    // @media depends on which media the judge accepts. The ASSERT keeps end() from being
    // dereferenced below.
    const auto chosen =
        std::find_if(t.media.begin(), t.media.end(), [](const auto& m) { return m.status == "accepted"; });
    ASSERT_NE(chosen, t.media.end());
    EXPECT_TRUE(b.sheets.contains("@media " + chosen->name + "{}"));
    EXPECT_EQ(item(t.at_rules, "@media").status, "accepted");

    EXPECT_EQ(t.selectors.front().name, "type");
    EXPECT_EQ(t.selectors.front().selector, "p");
    EXPECT_EQ(t.selectors.front().status, "accepted");
    EXPECT_EQ(t.selectors.back().name, "attribute prefix");
    EXPECT_TRUE(b.sheets.contains("[a|=v]{}"));

    // The style attribute is judged on an empty declaration list, then on its control, whose
    // finding makes it accepted.
    EXPECT_TRUE(b.sheets.contains("attr:"));
    // The control is a declaration the judge has to object to. A finding proves that the text was
    // read; silence on the empty list alone could also mean that nothing was looked at.
    EXPECT_TRUE(b.sheets.contains("attr:capabilities:1"));
    std::vector<std::string> lines;
    for (const cap::ProbeItem& s : t.sources) lines.push_back(cap::item_line("source", s));
    EXPECT_EQ(lines, (std::vector<std::string>{"    source style element: id null, accepted",
                                               "    source style attribute: id null, accepted",
                                               "    source linked sheet: id null, accepted"}));
}

TEST(CssTopic, PseudoIsJudgedOnTheFirstFormThatReads) {
    const cap::Css& t = built().topic;
    EXPECT_EQ(item(t.pseudo, "first-child").status, "accepted");
    const cap::ProbeItem& hover = item(t.pseudo, "hover");
    // hover parses in its bare form, so its finding is the verdict and the form with an argument
    // is not tried.
    EXPECT_EQ(hover.code, "X0003");
    EXPECT_EQ(hover.message, "vErazO never applies a rule with ':hover': only :first-child matches");

    const std::vector<std::string> forms{"p:x{}", "p:x(v){}"};
    // Each case scripts the answers for the two forms. `verdict` is empty when the judged form
    // draws no finding; otherwise the message "first" or "second" shows whose finding came back.
    // `asked` is 1 when the bare form settles it and 2 when a parse failure such as C0031, C0040
    // or C0041 sends the probe on. When both forms fail, the finding of the last one is returned.
    const struct {
        const char* what;
        std::map<std::string, std::pair<std::string_view, std::string>> answers;
        probe::Verdict verdict;
        std::size_t asked;
    } cases[] = {
        {"bare reads", {{"p:x(v){}", {"C0005", "second"}}}, std::nullopt, 1},
        {"bare is refused past the parser", {{"p:x{}", {"C0101", "first"}}}, probe::Finding{"C0101", "first"}, 1},
        {"bare fails, argument reads", {{"p:x{}", {"C0031", "first"}}}, std::nullopt, 2},
        {"both fail", {{"p:x{}", {"C0040", "first"}}, {"p:x(v){}", {"C0001", "second"}}},
         probe::Finding{"C0001", "second"}, 2},
        {"a dropped declaration did not read", {{"p:x{}", {"C0041", "first"}}, {"p:x(v){}", {"C0102", "second"}}},
         probe::Finding{"C0102", "second"}, 2},
        {"C0032 is no parse error", {{"p:x{}", {"C0032", "first"}}}, probe::Finding{"C0032", "first"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh judge for each case, so `asked` counts the texts of that case alone.
        TableJudge judge{c.answers, {}};
        EXPECT_EQ(probe::first_read_form(judge.judge(), forms, CssMode::sheet), c.verdict);
        EXPECT_EQ(judge.asked.size(), c.asked);
    }
}

// A source is accepted only if its form draws no finding and its control draws one. A finding on
// the form refuses the source with that code and message; a silent control refuses it with a null
// code and a message quoting the control.
TEST(CssTopic, SheetSourceVerdicts) {
    const probe::SheetSource source{"linked sheet", "p{}", "p{capabilities:1}", CssMode::sheet};
    const struct {
        const char* what;
        std::map<std::string, std::pair<std::string_view, std::string>> answers;
        std::string json;
    } cases[] = {
        {"the form draws a finding", {{"p{}", {"C0001", "bad"}}},
         R"({"name":"linked sheet","id":null,"status":"refused","code":"C0001","message":"bad"})"},
        {"the control draws one", {{"p{capabilities:1}", {"C0101", "no"}}},
         R"({"name":"linked sheet","id":null,"status":"accepted","code":null,"message":null})"},
        {"the control is silent", {},
         R"({"name":"linked sheet","id":null,"status":"refused","code":null,)"
         R"("message":"the judge reads nothing in 'p{capabilities:1}'"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TableJudge judge{c.answers, {}};
        std::string json;
        cap::item_json(json, probe::sheet_source(judge.judge(), source));
        EXPECT_EQ(json, c.json);
    }
}

// A judge that finds one X0001 in every text, its message the text judged: nothing is kept, so
// each unit is refused with the finding of the first analysed property (background: azimuth has
// no analyser), and each colour is probed on that property too.
TEST(CssTopic, NothingKept) {
    std::size_t calls = 0;
    const cap::CssJudge refusing = [&calls](qf::ByteView bytes, bool) {
        ++calls;
        // The finding's message is the judged text itself, so the messages checked below show
        // exactly which sheet each row was probed with.
        std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // The one text let through. It gives the probe of @media an accepted medium to use, so
        // that row can be accepted while the other at-rules are refused.
        if (text == "@media screen{}") return std::vector<lint::CssFinding>{};
        return std::vector<lint::CssFinding>{finding("X0001", std::move(text))};
    };
    const cap::Css t = cap::css_topic(refusing);
    // 122 x 272 property probes, then the 202 items (no pseudo-class tries its second form, the
    // sources stop at their form).
    EXPECT_EQ(calls, 122u * 272u + 15u + 147u + 5u + 10u + 11u + 11u + 3u);
    EXPECT_TRUE(std::all_of(t.properties.begin(), t.properties.end(),
                            [](const cap::PropertyRow& p) { return p.keywords.empty() && !p.color; }));
    EXPECT_EQ(cap::item_line("unit", t.units.front()), "    unit cm: id 6, refused, X0001: p{background:1cm}");
    // No property keeps a colour name here, so colours fall back to the first analysed property,
    // background.
    EXPECT_EQ(t.colours[1].message, "p{background:antiquewhite}");
    // The first medium accepted is screen: @media is probed with it.
    EXPECT_EQ(item(t.media, "screen").status, "accepted");
    EXPECT_EQ(item(t.at_rules, "@media").status, "accepted");
    EXPECT_EQ(item(t.at_rules, "@import").message, "@import url(x);");
    EXPECT_EQ(item(t.at_rules, "@page").message, "@page {}");
    EXPECT_EQ(t.selectors[5].message, "p > p{}");
    EXPECT_EQ(t.selectors[5].code, "X0001");
}

TEST(CssTopic, TopicAndRendering) {
    EXPECT_EQ(cap::topic_status(cap::CapabilityTopic::css), "implemented");
    const cap::Css& t = built().topic;
    EXPECT_EQ(t.note, cap::CSS_NOTE);
    // The size counts bytes, so the dash written as \xE2\x80\x94 counts as three. Any change of
    // the note's wording has to be made here as well, in the length and in the text.
    EXPECT_EQ(t.note.size(), 1692u);
    EXPECT_EQ(t.note,
              "every name and id comes from the table of the engine; what a name does is probed with judge_css, the "
              "judge of the lint (--diagnostics), on a micro-sheet that uses it: a property's accepts holds the values "
              "judge_css reports nothing for on `p{property:value}` \xE2\x80\x94 accepted means the ported analyser "
              "keeps the value, not that dErev displays it; `analysed` means FUN_1007ffc0 has an analyser for the "
              "property, `ignored` that it has none (X0001), and analyser is the address of that analyser, the one "
              "C0102 prints (its ported function is the arm of props::analyze with the same id). any_identifier is "
              "true when the analyser keeps an identifier no table of the engine holds (a font family, say), and "
              "keywords is then empty: the analyser keeps any name. A unit is accepted when a property keeps "
              "`1<unit>`, else the row gives the diagnostic of the first property the analyser reads (an `ignored` "
              "one would answer X0001, which says nothing of the value); a colour is probed on the first property "
              "that keeps a colour name, else on the first analysed one; a refused row names the code and the "
              "message of its own diagnostic. at_rules, media, pseudo, selectors and sources are probed on a minimal "
              "sheet that uses them: a pseudo is tried bare then with an argument (`p:<name>(v){}`, the sheet form "
              "of `:lang(fr)`), and the first form the parser reads is the one judged. selectors is the only list "
              "written by hand (CSS 2 has no selector table in the DLL): the forms of its grammar, one sheet each. "
              "sources tells the three places a sheet comes from; the bytes of a linked sheet go through the same "
              "judge as a <style>, and a sheet the checker cannot open is L0201 (a fact of the checker, not of the "
              "analyser).");

    // The version is passed in as data, so the expected JSON does not change with the program's
    // own version.
    const cap::TopicData data{cap::CapabilityTopic::css, "0.1.29", t};
    const std::string json = cap::write_json(data);
    // rfind with position 0 can match only at the start, so this checks that the JSON begins with
    // these fields in this order.
    EXPECT_EQ(json.rfind(R"({"type":"capabilities","schema":1,"version":"0.1.29","topic":"css","status":"implemented",)"
                         R"("note":"every name and id)",
                         0),
              0u);
    // An ignored property writes its full `accepts` object, with false and empty lists, and a null
    // analyser, so a reader finds the same keys in its row as in an analysed one.
    EXPECT_NE(json.find(R"({"name":"azimuth","id":1,"status":"ignored","analyser":null,"accepts":{"any_identifier":)"
                        R"(false,"keywords":[],"units":[],"percentage":false,"number":false,"color":false,)"
                        R"("string":false,"url":false}})"),
              std::string::npos);
    EXPECT_NE(json.find(R"("sources":[{"name":"style element","id":null,"status":"accepted","code":null,)"
                        R"("message":null},)"),
              std::string::npos);
    const std::string text = cap::write_text(data);
    // The text form likewise keeps the `keywords:` and `units:` lines when there is nothing to
    // list after them.
    EXPECT_NE(text.find("\n    property azimuth: id 1, ignored, analyser null\n      keywords:\n      units:\n"
                        "      accepts: identifier false, percentage false, number false, color false, string false, "
                        "url false\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n    property background: id 2, analysed, analyser 0x1007e070\n"), std::string::npos);
}

}  // namespace
