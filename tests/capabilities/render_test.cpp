/*
 * Pins the exact output of `write_json` and `write_text`, one test for each kind of topic content.
 * A test fills a content struct by hand, wraps it with a topic and a version in `TopicData`, and
 * compares whole strings, so key order, indentation, list headings and the spelling of absent
 * values are all part of what is fixed here. `HEAD_JSON` and `head_text` supply the opening that
 * the renderings share. The rows are chosen for their edge cases, such as empty lists, absent
 * optionals, quotes and mixed line ends. The tests share nothing but these constants and can run
 * in any order.
 */
#include "capabilities/render.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace cap = quorbel::capabilities;
using cap::CapabilityTopic;
using cap::TopicData;

// Stops inside the still open string of the topic value. A test continues it with a raw literal
// that starts with the topic word and its closing quote, as in `css","status":"not_yet"}`, so the
// literal looks unbalanced on its own. The schema is a bare number, the version a quoted string.
const std::string HEAD_JSON = R"({"type":"capabilities","schema":1,"version":"0.1.29","topic":")";

// Ends without a line feed, so each line a test appends brings its own leading `\n`, and the
// rendered text as a whole has no final line feed either. The status is fixed to implemented,
// which is why the not_yet test spells out its whole head instead of calling this.
std::string head_text(const std::string& topic) {
    return "capabilities\n  schema: 1\n  version: 0.1.29\n  topic: " + topic + "\n  status: implemented";
}

// The status follows from the type of the content, not from the topic: the same css topic renders
// as implemented further down, where it holds a `Css` value. With `NotYet` nothing comes after the
// status in either form.
TEST(CapabilitiesRender, NotYetCarriesItsStatusOnly) {
    const TopicData data{CapabilityTopic::css, "0.1.29", cap::NotYet{}};
    EXPECT_EQ(cap::write_json(data), HEAD_JSON + R"(css","status":"not_yet"})");
    EXPECT_EQ(cap::write_text(data), "capabilities\n  schema: 1\n  version: 0.1.29\n  topic: css\n  status: not_yet");
}

TEST(CapabilitiesRender, IndexAndWorkflow) {
    cap::Index index;
    // The braces fill the row in declaration order, sentence first, while the JSON writes topic,
    // status, sentence.
    index.topics = {{"the sentence", CapabilityTopic::cli, "implemented"}};
    // Order in the braces is command, expected result, exit code. The rows hold no step number:
    // the renderer counts from 1 by position. The quotes in the first row show that JSON escapes
    // them.
    index.workflow = {{"quorbel-builder a", "it says \"a\"", 0}, {"quorbel-builder b", "b", 2}};
    const TopicData data{CapabilityTopic::index, "0.1.29", index};
    EXPECT_EQ(cap::write_json(data),
              HEAD_JSON + R"(index","status":"implemented","topics":[{"topic":"cli","status":"implemented",)"
                          R"("sentence":"the sentence"}],"workflow":[{"step":1,"command":"quorbel-builder a","exit":0,)"
                          R"("expect":"it says \"a\""},{"step":2,"command":"quorbel-builder b","exit":2,"expect":"b"}]})");
    // The text form leaves out the status of a listed topic and puts the sentence straight after
    // its name; the JSON above carries both. Quotes appear here as they are, since the text form
    // does no escaping of them.
    EXPECT_EQ(cap::write_text(data), head_text("index") +
                                         "\n  topics:"
                                         "\n    cli: the sentence"
                                         "\n  workflow:"
                                         "\n    step 1: quorbel-builder a"
                                         "\n      exit: 0"
                                         "\n      expect: it says \"a\""
                                         "\n    step 2: quorbel-builder b"
                                         "\n      exit: 2"
                                         "\n      expect: b");
}

TEST(CapabilitiesRender, CliUsageLines) {
    // An empty line of a usage text stays empty; CR LF counts as one line end; a final line feed
    // starts no line.
    const cap::Cli cli{{{"quorbel-builder x", "Usage:\r\n\n    x <file>\n"}}, {}};
    // The one usage text mixes a CR LF end, an empty line, an indented line and a final line feed,
    // so a single row covers the line splitting. The workflow is left empty on purpose to show
    // what an empty list renders to.
    const TopicData data{CapabilityTopic::cli, "0.1.29", cli};
    EXPECT_EQ(cap::write_text(data), head_text("cli") +
                                         "\n  usage:"
                                         "\n    quorbel-builder x:"
                                         "\n      Usage:"
                                         "\n"
                                         "\n          x <file>"
                                         "\n  workflow:");
    // JSON keeps the usage text unchanged, with the CR and the final line feed. The expected
    // string is a raw literal, so `\r\n` here is backslash and letter, the JSON escape, not the
    // control characters themselves.
    EXPECT_EQ(cap::write_json(data), HEAD_JSON + R"(cli","status":"implemented","usage":[{"command":"quorbel-builder x",)"
                                                 R"("text":"Usage:\r\n\n    x <file>\n"}],"workflow":[]})");
}

// The two forms treat a code's text differently: the text form reflows it into paragraphs, the
// JSON hands it on as it was stored.
TEST(CapabilitiesRender, DiagnosticsParagraphs) {
    cap::Diagnostics diagnostics;
    // Order in the braces is text, code, severity. The text has leading and trailing blanks,
    // backticks, a line break inside a paragraph and a gap of two empty lines, each of which the
    // text form normalises.
    diagnostics.codes.push_back({"  First `line`\n  goes on.\n\n\n Second.  ", "E0001", quorbel::lint::Severity::Error});
    // An empty text must give no paragraph line: `code X0001` ends after its severity in the text
    // form, while the JSON still has `"text":""`.
    diagnostics.codes.push_back({"", "X0001", quorbel::lint::Severity::Note});
    // The note contains a colon and a blank itself, so the line reads `exit 0: check: fine`. A
    // reader of the text form has to split at the first colon after the number.
    diagnostics.exit_codes = {{"check: fine", 0}};
    const TopicData data{CapabilityTopic::diagnostics, "0.1.29", diagnostics};
    // The first paragraph loses its backticks and outer blanks, and the line break with the two
    // blanks after it becomes one blank. The three line feeds in a row shrink to a single empty
    // line between the paragraphs.
    EXPECT_EQ(cap::write_text(data), head_text("diagnostics") +
                                         "\n  codes:"
                                         "\n    code E0001:"
                                         "\n      severity: error"
                                         "\n      First line goes on."
                                         "\n"
                                         "\n      Second."
                                         "\n    code X0001:"
                                         "\n      severity: note"
                                         "\n  exit_codes:"
                                         "\n    exit 0: check: fine");
    // Nothing is trimmed here: backticks, double blanks and all line feeds survive, the latter as
    // escapes.
    EXPECT_EQ(cap::write_json(data),
              HEAD_JSON + R"(diagnostics","status":"implemented","codes":[{"code":"E0001","severity":"error",)"
                          R"("text":"  First `line`\n  goes on.\n\n\n Second.  "},{"code":"X0001","severity":"note",)"
                          R"("text":""}],"exit_codes":[{"code":0,"note":"check: fine"}]})");
}

TEST(CapabilitiesRender, Html) {
    cap::Html html;
    html.note = "n";
    // Filled by position, so a member added to or moved in `ElementRow` shifts the values after
    // it. The absent refusal near the end must come out as a bare null in both forms.
    cap::ElementRow a{"a", true, "strict", false, false, "required", false, 4, "rendered", std::nullopt, {}};
    // In the braces the optional verazo word comes first and the name second, yet both renderings
    // write the name first and verazo last.
    a.attributes.push_back({"kept", "href", "strict", 3, false, false});
    // An attribute without a verazo word prints null, without quotes in JSON, so it can't be
    // confused with a word. Code 0 is printed like any other number.
    a.attributes.push_back({std::nullopt, "target", "transitional", 0, true, true});
    html.elements.push_back(a);
    // The counterpart of the first element: no dtd but a refusal, and no attributes. The text form
    // then simply has no attribute lines, while JSON keeps an empty array.
    html.elements.push_back(
        {"bgsound", false, std::nullopt, false, false, "required", false, 0, "refused", "FUN_10001234", {}});
    // The code points cover the widths of the text form, which writes upper case hex padded to at
    // least four digits: 0x27 gives U+0027, 0xA0 gives U+00A0, and 0x1F600 keeps its five digits.
    // JSON writes the same numbers in decimal: 39, 160 and 128512.
    html.entities = {{"nbsp", 0xA0, true}, {"apos", 0x27, false}, {"x", 0x1F600, true}};
    // Order in the braces is charset, name, refusal. The first row has neither optional, the
    // second has both.
    html.encoding = {{std::nullopt, "none", std::nullopt}, {"utf-8", "mark", "FUN_1"}};
    const TopicData data{CapabilityTopic::html, "0.1.29", html};
    EXPECT_EQ(cap::write_text(data),
              head_text("html") +
                  "\n  note: n"
                  "\n  elements:"
                  "\n    element a:"
                  "\n      html401: true"
                  "\n      dtd: strict"
                  "\n      deprecated: false"
                  "\n      empty: false"
                  "\n      end_tag: required"
                  "\n      start_tag_optional: false"
                  "\n      tag_code: 4"
                  "\n      verazo: rendered"
                  "\n      refusal: null"
                  "\n      attribute href: code 3, dtd strict, deprecated false, required false, verazo kept"
                  "\n      attribute target: code 0, dtd transitional, deprecated true, required true, verazo null"
                  "\n    element bgsound:"
                  "\n      html401: false"
                  "\n      dtd: null"
                  "\n      deprecated: false"
                  "\n      empty: false"
                  "\n      end_tag: required"
                  "\n      start_tag_optional: false"
                  "\n      tag_code: 0"
                  "\n      verazo: refused"
                  "\n      refusal: FUN_10001234"
                  "\n  entities:"
                  "\n    entity nbsp: U+00A0, html401 true"
                  "\n    entity apos: U+0027, html401 false"
                  "\n    entity x: U+1F600, html401 true"
                  "\n  encoding:"
                  "\n    page none: charset null, refusal null"
                  "\n    page mark: charset utf-8, refusal FUN_1");
    EXPECT_EQ(cap::write_json(data),
              HEAD_JSON +
                  R"(html","status":"implemented","note":"n","elements":[{"name":"a","html401":true,"dtd":"strict",)"
                  R"("deprecated":false,"empty":false,"end_tag":"required","start_tag_optional":false,"tag_code":4,)"
                  R"("verazo":"rendered","refusal":null,"attributes":[{"name":"href","code":3,"dtd":"strict",)"
                  R"("deprecated":false,"required":false,"verazo":"kept"},{"name":"target","code":0,)"
                  R"("dtd":"transitional","deprecated":true,"required":true,"verazo":null}]},{"name":"bgsound",)"
                  R"("html401":false,"dtd":null,"deprecated":false,"empty":false,"end_tag":"required",)"
                  R"("start_tag_optional":false,"tag_code":0,"verazo":"refused","refusal":"FUN_10001234",)"
                  R"("attributes":[]}],"entities":[{"name":"nbsp","code_point":160,"html401":true},)"
                  R"({"name":"apos","code_point":39,"html401":false},{"name":"x","code_point":128512,"html401":true}],)"
                  R"("encoding":[{"name":"none","charset":null,"refusal":null},)"
                  R"({"name":"mark","charset":"utf-8","refusal":"FUN_1"}]})");
}

TEST(CapabilitiesRender, Css) {
    cap::Css css;
    css.note = "n";
    // The braces hold name, keywords, units, six flags, analyser, status and id. The fourth flag
    // is color, the one set here. Both forms print the id early, although it comes last in the
    // row.
    cap::PropertyRow color{"color", {}, {}, false, false, false, true, false, false, "0x1007a0b0", "analysed", 20};
    // An ignored property has no analyser, yet it is listed in full with its empty lists and false
    // flags, so properties have the same shape whatever their status.
    cap::PropertyRow azimuth{"azimuth", {}, {}, false, false, false, false, false, false, std::nullopt, "ignored", 1};
    // The only property with list entries: the text form joins them with a comma and a blank, and
    // an empty list leaves the bare heading `keywords:` without a trailing blank. The second and
    // third flags are percentage and number.
    cap::PropertyRow width{"width", {"auto", "inherit"}, {"em", "px"}, false, true, true, false, false, false,
                           "0x10000000", "analysed", 90};
    css.properties = {color, azimuth, width};
    // These rows are name, message, id, status, code, rgb, and the same row shape serves units,
    // colours, at-rules, media and sources.
    css.units = {{"px", std::nullopt, 5, "accepted", std::nullopt, std::nullopt}};
    // The rgb bytes come out as lower case hex in the text form, 240, 248, 255 giving f0f8ff, and
    // as an array of decimals in JSON. Rows without a colour value have no rgb key at all rather
    // than a null one.
    css.colours = {{"aliceblue", std::nullopt, 1, "accepted", std::nullopt, std::array<std::uint8_t, 3>{240, 248, 255}}};
    // A row with both code and message: the text form appends the code after a comma and the
    // message after a colon. The media row below has a code and no message, so its line ends at
    // the code.
    css.at_rules = {{"@page", "m", 11, "refused", "C0102", std::nullopt}};
    css.media = {{"print", std::nullopt, 2, "refused", "C0030", std::nullopt}};
    // An empty list still gets its heading in the text form and `[]` in JSON.
    css.pseudo = {};
    // Selector rows start with the message, then name, selector, status and code. The second
    // message contains quotes, which JSON escapes and the text form leaves alone.
    css.selectors = {{std::nullopt, "type", "p", "accepted", std::nullopt},
                     {"bad \"one\"", "child", "p > p", "refused", "C0005"}};
    // An absent id is printed as `id null` in the text form, whereas an absent code or message is
    // dropped from the line.
    css.sources = {{"style attribute", std::nullopt, std::nullopt, "accepted", std::nullopt, std::nullopt}};
    const TopicData data{CapabilityTopic::css, "0.1.29", css};
    // The headings are not always the JSON keys: the text says `medias`, `pseudos` and
    // `identifier` where the JSON says `media`, `pseudo` and `any_identifier`. Code that matches
    // one form against the other has to allow for this.
    EXPECT_EQ(cap::write_text(data),
              head_text("css") +
                  "\n  note: n"
                  "\n  properties:"
                  "\n    property color: id 20, analysed, analyser 0x1007a0b0"
                  "\n      keywords:"
                  "\n      units:"
                  "\n      accepts: identifier false, percentage false, number false, color true, string false, url false"
                  "\n    property azimuth: id 1, ignored, analyser null"
                  "\n      keywords:"
                  "\n      units:"
                  "\n      accepts: identifier false, percentage false, number false, color false, string false, url false"
                  "\n    property width: id 90, analysed, analyser 0x10000000"
                  "\n      keywords: auto, inherit"
                  "\n      units: em, px"
                  "\n      accepts: identifier false, percentage true, number true, color false, string false, url false"
                  "\n  units:"
                  "\n    unit px: id 5, accepted"
                  "\n  colours:"
                  "\n    colour aliceblue: id 1, rgb f0f8ff, accepted"
                  "\n  at_rules:"
                  "\n    at_rule @page: id 11, refused, C0102: m"
                  "\n  medias:"
                  "\n    media print: id 2, refused, C0030"
                  "\n  pseudos:"
                  "\n  selectors:"
                  "\n    selector type: p, accepted"
                  "\n    selector child: p > p, refused, C0005: bad \"one\""
                  "\n  sources:"
                  "\n    source style attribute: id null, accepted");
    // The flags and both lists of a property sit in a nested `accepts` object. Absent ids, codes
    // and messages are written as null here, so these rows keep the same keys whether or not a
    // value is present.
    EXPECT_EQ(cap::write_json(data),
              HEAD_JSON + R"(css","status":"implemented","note":"n","properties":[)"
                          R"({"name":"color","id":20,"status":"analysed","analyser":"0x1007a0b0","accepts":{)"
                          R"("any_identifier":false,"keywords":[],"units":[],"percentage":false,"number":false,)"
                          R"("color":true,"string":false,"url":false}},)"
                          R"({"name":"azimuth","id":1,"status":"ignored","analyser":null,"accepts":{)"
                          R"("any_identifier":false,"keywords":[],"units":[],"percentage":false,"number":false,)"
                          R"("color":false,"string":false,"url":false}},)"
                          R"({"name":"width","id":90,"status":"analysed","analyser":"0x10000000","accepts":{)"
                          R"("any_identifier":false,"keywords":["auto","inherit"],"units":["em","px"],)"
                          R"("percentage":true,"number":true,"color":false,"string":false,"url":false}}],)"
                          R"("units":[{"name":"px","id":5,"status":"accepted","code":null,"message":null}],)"
                          R"("colours":[{"name":"aliceblue","id":1,"rgb":[240,248,255],"status":"accepted",)"
                          R"("code":null,"message":null}],)"
                          R"("at_rules":[{"name":"@page","id":11,"status":"refused","code":"C0102","message":"m"}],)"
                          R"("media":[{"name":"print","id":2,"status":"refused","code":"C0030","message":null}],)"
                          R"("pseudo":[],"selectors":[{"name":"type","selector":"p","status":"accepted","code":null,)"
                          R"("message":null},{"name":"child","selector":"p > p","status":"refused","code":"C0005",)"
                          R"("message":"bad \"one\""}],"sources":[{"name":"style attribute","id":null,)"
                          R"("status":"accepted","code":null,"message":null}]})");
}

TEST(CapabilitiesRender, Ixl) {
    cap::Ixl ixl;
    ixl.note = "n";
    // Order in the braces is path, form, type, values, default, max, effect. The empty string is
    // used both as a value and as the default, because the text form must show it as `""` to tell
    // it from nothing.
    ixl.fields.push_back({"Source/CharSet", "text", "text", {{"UTF-8", "read"}, {"", "unsupported"}}, "", std::nullopt,
                          "charset"});
    // The maximum is the largest unsigned 32-bit number, which would come out wrong if it passed
    // through a signed 32-bit type. The default is a string and stays quoted in JSON, while max is
    // a number.
    ixl.fields.push_back({"LinkOptions/MaximumDepth", "value", "integer", {}, "1", 4294967295U, "depth"});
    // Order is page, minimal, complete. The page ends in two line feeds, and the text form shows
    // no empty line for either of them, though the empty line inside the page is kept. The empty
    // complete example leaves just its heading.
    ixl.examples = {"<p>\r\n\n</p>\n\n", "m\n", ""};
    const TopicData data{CapabilityTopic::ixl, "0.1.29", ixl};
    EXPECT_EQ(cap::write_text(data), head_text("ixl") +
                                         "\n  note: n"
                                         "\n  fields:"
                                         "\n    field Source/CharSet:"
                                         "\n      form: text"
                                         "\n      type: text"
                                         "\n      values: UTF-8 (read), \"\" (unsupported)"
                                         "\n      default: \"\""
                                         "\n      max: null"
                                         "\n      effect: charset"
                                         "\n    field LinkOptions/MaximumDepth:"
                                         "\n      form: value"
                                         "\n      type: integer"
                                         "\n      values:"
                                         "\n      default: 1"
                                         "\n      max: 4294967295"
                                         "\n      effect: depth"
                                         "\n  examples:"
                                         "\n    page:"
                                         "\n      <p>"
                                         "\n"
                                         "\n      </p>"
                                         "\n    minimal:"
                                         "\n      m"
                                         "\n    complete:");
    // The examples are an object with three named members, not an array, and they keep their exact
    // bytes as escapes, including the trailing line feeds that the text form drops.
    EXPECT_EQ(cap::write_json(data),
              HEAD_JSON + R"(ixl","status":"implemented","note":"n","fields":[{"path":"Source/CharSet","form":"text",)"
                          R"("type":"text","values":[{"value":"UTF-8","support":"read"},{"value":"","support":)"
                          R"("unsupported"}],"default":"","max":null,"effect":"charset"},{"path":)"
                          R"("LinkOptions/MaximumDepth","form":"value","type":"integer","values":[],"default":"1",)"
                          R"("max":4294967295,"effect":"depth"}],"examples":{"page":"<p>\r\n\n</p>\n\n",)"
                          R"("minimal":"m\n","complete":""}})");
}

}  // namespace
