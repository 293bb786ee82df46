/*
 * Checks the html capabilities topic against fixed expectations, and the probing that produces its
 * verdicts against engines with known answers. The data tests read rows from html_topic(), which
 * is built once and shared, so they see the same probed result whatever order they run in. The
 * tests of the probing steps call the probe functions directly: page building, conversion, the
 * witness search in a tree, then the verdict for an element or an attribute. Where the real engine
 * cannot show a step in isolation, StubEngine answers from tables and CountingEngine forwards to
 * the css engine while counting reads. Probe contexts are named by index, from 0 for the body up
 * to 7.
 */
#include "capabilities/probe.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "capabilities/render.hpp"
#include "capabilities/topics.hpp"
#include "dom/dom.hpp"
#include "dom/names.hpp"
#include "lint/html401.hpp"
#include "support/page_tree.hpp"

namespace {

namespace cap = quorbel::capabilities;
namespace probe = quorbel::capabilities::probe;
namespace dom = quorbel::dom;
namespace qf = quorbel_format;
using probe::Code;
using probe::Converted;
using probe::ProbeConversion;
using probe::Refused;

// The html topic as the command builds it, probed once for the whole test binary.
const cap::Html& html_topic() {
    // std::get throws std::bad_variant_access if the topic's content is not an Html. An
    // initialisation that throws does not count as done, so the next caller would build the topic
    // again.
    static const cap::Html html = std::get<cap::Html>(cap::topic(cap::CapabilityTopic::html, {"0.1.29", "usage"}).content);
    return html;
}

// Linear search by exact name. The reference points into the static topic, so it stays valid after
// the call. A missing row throws with its name, which fails the calling test instead of letting it
// dereference end().
const cap::ElementRow& element(std::string_view name) {
    const auto& elements = html_topic().elements;
    const auto found = std::find_if(elements.begin(), elements.end(), [&](const auto& e) { return e.name == name; });
    if (found == elements.end()) throw std::runtime_error("no element row " + std::string(name));
    return *found;
}

TEST(CapabilitiesProbes, ElementsInTheirOrder) {
    const auto& elements = html_topic().elements;
    // ASSERT, not EXPECT: the fixed indices below would run past the end of a shorter list. The
    // 113 rows are 91 from HTML 4.01, at 0 to 90, and 22 others, at 91 to 112.
    ASSERT_EQ(elements.size(), 113u);
    for (std::size_t i = 0; i < quorbel::lint::HTML401_ELEMENTS.size(); ++i) {
        EXPECT_EQ(elements[i].name, quorbel::lint::HTML401_ELEMENTS[i].name);
        EXPECT_TRUE(elements[i].html401);
        EXPECT_TRUE(elements[i].dtd.has_value());
    }
    // The tags the engine knows besides, in the order of its table, with nothing declared.
    EXPECT_EQ(elements[91].name, "bgsound");
    EXPECT_EQ(elements[112].name, "_saved_from_url");
    for (std::size_t i = 91; i < elements.size(); ++i) {
        SCOPED_TRACE(elements[i].name);
        EXPECT_FALSE(elements[i].html401);
        EXPECT_EQ(elements[i].dtd, std::nullopt);
        // With no declaration to read, a row still carries definite values: "required" for the end
        // tag and false for the three flags checked next. Only dtd is left without a value.
        EXPECT_EQ(elements[i].end_tag, "required");
        EXPECT_FALSE(elements[i].deprecated || elements[i].empty || elements[i].start_tag_optional);
        EXPECT_TRUE(elements[i].attributes.empty());
        // The verdict comes from probing and not from a declaration, so these rows must have one
        // too.
        EXPECT_TRUE(elements[i].verazo.has_value());
    }
}

TEST(CapabilitiesProbes, DeclarationsOfElementsAndAttributes) {
    // The cases cover the three dtd values, the three end tag values and both settings of each
    // flag. Note that "forbidden" goes with empty here (br, frame), while an optional end tag does
    // not imply an optional start tag: p has the first only, body has both.
    const struct {
        std::string_view name;
        std::string_view dtd;
        std::string_view end_tag;
        bool deprecated;
        bool empty;
        bool start_tag_optional;
    } cases[] = {
        {"a", "strict", "required", false, false, false},
        {"br", "strict", "forbidden", false, true, false},
        {"p", "strict", "optional", false, false, false},
        {"body", "strict", "optional", false, false, true},
        {"applet", "transitional", "required", true, false, false},
        {"frame", "frameset", "forbidden", false, true, false},
    };
    for (const auto& c : cases) {
        // The same assertions run for each case, so the trace puts the case name in the failure
        // message.
        SCOPED_TRACE(c.name);
        const auto& e = element(c.name);
        EXPECT_EQ(e.dtd, c.dtd);
        EXPECT_EQ(e.end_tag, c.end_tag);
        EXPECT_EQ(e.deprecated, c.deprecated);
        EXPECT_EQ(e.empty, c.empty);
        EXPECT_EQ(e.start_tag_optional, c.start_tag_optional);
        // The code in the row has to agree with the lookup the engine's tree uses, since outcomes
        // are indexed by that code.
        EXPECT_EQ(e.tag_code, dom::tag_code(c.name));
    }

    // The written return type matters: a lambda with a deduced type would return the row by value
    // and copy it at each call. Both lookups throw on a missing name, so the reference returned is
    // to an existing row.
    const auto attribute = [](std::string_view el, std::string_view name) -> const cap::AttributeRow& {
        const auto& list = element(el).attributes;
        const auto found = std::find_if(list.begin(), list.end(), [&](const auto& a) { return a.name == name; });
        if (found == list.end()) throw std::runtime_error("no attribute " + std::string(name));
        return *found;
    };
    // dtd, deprecated and required are independent of each other: a target is transitional without
    // being deprecated, and an applet height is deprecated and required at once.
    const struct {
        std::string_view element, name, dtd;
        bool deprecated, required;
    } attributes[] = {
        {"a", "href", "strict", false, false},
        {"a", "target", "transitional", false, false},  // Transitional only, not deprecated
        {"img", "alt", "strict", false, true},
        {"img", "align", "transitional", true, false},
        {"applet", "height", "transitional", true, true},  // required under the element's own DTD
        {"frame", "src", "frameset", false, false},
    };
    for (const auto& c : attributes) {
        SCOPED_TRACE(std::string(c.element) + " " + std::string(c.name));
        const auto& a = attribute(c.element, c.name);
        EXPECT_EQ(a.dtd, c.dtd);
        EXPECT_EQ(a.deprecated, c.deprecated);
        EXPECT_EQ(a.required, c.required);
        EXPECT_EQ(a.code, dom::attribute_code(c.name));
    }
    // Only the attributes that apply to the element, in table order.
    const auto& br = element("br").attributes;
    // The whole list is compared, so an extra attribute, a missing one or a change of order fails
    // alike.
    std::vector<std::string> names;
    for (const auto& a : br) names.push_back(a.name);
    EXPECT_EQ(names, (std::vector<std::string>{"class", "clear", "id", "style", "title"}));
}

TEST(CapabilitiesProbes, OutcomesOnTheEngine) {
    const struct {
        std::string_view name;
        std::string_view verazo;
    } cases[] = {
        {"html", "transparent"}, {"head", "transparent"}, {"body", "transparent"},
        {"script", "content_dropped"}, {"b", "rendered"}, {"title", "rendered"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(element(c.name).verazo, c.verazo);
        EXPECT_EQ(element(c.name).refusal, std::nullopt);
    }
    // The last tag name is never found by the ordered search: no code, unknown, not refused.
    const auto& saved = element("_saved_from_url");
    // Code 0 stands for a tag without a code. It is also a valid index: slot 0 of
    // ELEMENT_OUTCOMES() holds the "unknown" answer checked below, so a lookup by tag_code needs
    // no special case for such tags.
    EXPECT_EQ(saved.tag_code, 0u);
    EXPECT_EQ(saved.verazo, "unknown");
    EXPECT_EQ(saved.refusal, std::nullopt);
    EXPECT_EQ(probe::ELEMENT_OUTCOMES()[0], (probe::ElementOutcome{std::nullopt, "unknown", std::nullopt}));
    // Every refusal is a converter function or a result code.
    for (const auto& e : html_topic().elements) {
        SCOPED_TRACE(e.name);
        // Checked in both directions: a refused row without a reason fails, and so does a reason
        // on a row with another verdict.
        EXPECT_EQ(e.verazo == "refused", e.refusal.has_value());
        if (e.refusal) {
            // A reason in any other form, such as the "page loop" step used in OutcomeSteps, must
            // not reach the published rows.
            EXPECT_TRUE(e.refusal->starts_with("FUN_") || e.refusal->starts_with("code 0x"));
        }
    }
}

TEST(CapabilitiesProbes, AttributesOfBodyReachTheRootBody) {
    // body is "transparent" and makes no node of its own, so a search limited to element nodes
    // would report these attributes as lost.
    const auto& attributes = element("body").attributes;
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(attributes.empty());
    for (const auto& a : attributes) {
        SCOPED_TRACE(a.name);
        EXPECT_EQ(a.verazo, "kept");
    }
    EXPECT_EQ(element("a").attributes.front().verazo, "kept");
}

TEST(CapabilitiesProbes, EntitiesAndEncodingPages) {
    const auto& entities = html_topic().entities;
    ASSERT_EQ(entities.size(), 253u);
    // The name check and the count work together: the loop alone would accept no outside entity at
    // all, or apos twice. HTML 4.01 defines 252 entities, and apos makes 253.
    std::size_t outside = 0;
    for (const auto& e : entities) {
        if (!e.html401) {
            ++outside;
            EXPECT_EQ(e.name, "apos");
        }
    }
    EXPECT_EQ(outside, 1u);

    const auto& encoding = html_topic().encoding;
    ASSERT_EQ(encoding.size(), 4u);
    // The initialisers give charset first, then name, then refusal, which is not the order of the
    // JSON output. The first two both accept text, so swapping them would still compile.
    const cap::EncodingRow expected[] = {
        {std::nullopt, "none", std::nullopt},
        {"UTF-8", "mark", std::nullopt},
        {"UTF-8", "http-equiv", std::nullopt},
        {"UTF-8", "charset", std::nullopt},  // <meta charset> is read when it names UTF-8
    };
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(encoding[i].name, expected[i].name);
        EXPECT_EQ(encoding[i].charset, expected[i].charset);
        EXPECT_EQ(encoding[i].refusal, expected[i].refusal);
    }
}

TEST(CapabilitiesProbes, TopicLinesAndNote) {
    const cap::TopicData data{cap::CapabilityTopic::html, "0.1.29", html_topic()};
    const std::string json = cap::write_json(data);
    // Matching from the first byte fixes the order of the header fields as well as their values,
    // up to the opening words of the note.
    EXPECT_TRUE(json.starts_with(
        R"({"type":"capabilities","schema":1,"version":"0.1.29","topic":"html","status":"implemented","note":"verazo and refusal are probed)"));
    // The JSON gives the code point in decimal and the text output gives the same one in
    // hexadecimal: 160 is U+00A0.
    EXPECT_NE(json.find(R"({"name":"nbsp","code_point":160,"html401":true})"), std::string::npos);
    EXPECT_NE(json.find(R"({"name":"mark","charset":"UTF-8","refusal":null})"), std::string::npos);
    // One full row for a tag without declarations: a missing dtd or refusal is written as null,
    // the missing code as the number 0, and the empty attribute list as [] instead of being left
    // out.
    EXPECT_NE(json.find(R"({"name":"_saved_from_url","html401":false,"dtd":null,"deprecated":false,"empty":false,)"
                        R"("end_tag":"required","start_tag_optional":false,"tag_code":0,"verazo":"unknown",)"
                        R"("refusal":null,"attributes":[]})"),
              std::string::npos);
    const std::string text = cap::write_text(data);
    // The leading newline and four spaces tie the match to the start of an indented line, so the
    // same words inside the note could not satisfy it.
    EXPECT_NE(text.find("\n    entity nbsp: U+00A0, html401 true\n"), std::string::npos);
    EXPECT_NE(text.find("\n    page charset: charset UTF-8, refusal null"), std::string::npos);
    EXPECT_EQ(cap::topic_status(cap::CapabilityTopic::html), "implemented");

    // The note is compared word for word, because it is where a reader of the output learns what
    // each verdict means. A change to the probing rules or to the contexts has to be carried into
    // this text. The literals are joined without a separator, hence the space that ends nearly
    // every piece.
    EXPECT_EQ(html_topic().note,
              "verazo and refusal are probed on the ported engine, one micro-page per context (body, table, row, "
              "cell, map, select, head, frameset) holding the element around a witness text: `rendered` makes a node "
              "of its own and its witness reaches the tree (style keeps its text in the style root, which the reader "
              "applies, and title its own in the title root), `transparent` makes no node and its witness passes on "
              "(html, head and body included: their content goes to the root of the tree), `content_dropped` keeps "
              "neither (the lexer captures and discards the content of script, noframes, server and comment), "
              "`refused` is a page the ported engine (--engine css) refuses, refusal naming the function of the DLL "
              "it does not port or the negative code of the DLL itself (code 0x and its eight hexadecimal digits, "
              "which names no function); without --engine, the CLI then converts the document with --engine legacy "
              "and a warning, and `unknown` a tag with no code. An element declared EMPTY has no content of its own: "
              "the witness stands after its tag, in the block that holds it. An attribute is `kept` when it reaches "
              "the tree of the node of its element, by code or by its exact bytes when the DLL has no code for it, "
              "and `lost` when that element makes no node, the `<body>` excepted, whose attributes reach the root "
              "body that every tree holds before any tag; kept says only that the value reaches the tree, where a "
              "CSS attribute selector can match it; it does not say a handler applies it: an attribute with code 0 "
              "(no code in the DLL table, e.g. datapagesize) is applied by no handler. encoding names four probed "
              "pages, the charset read from each: none for a page without a declaration, the byte order mark of a "
              "UTF-8 page, the meta http-equiv=\"Content-Type\", and a <meta charset>, which the DLL never reads and this "
              "program reads when it names UTF-8");
}

TEST(CapabilitiesProbes, ProbePagesAndTheirConversion) {
    // Context 3 is the table cell. The word "control" follows the snippet, so a page built from an
    // empty snippet still has text; that page is the control page the stub below recognises.
    EXPECT_EQ(probe::probe_page(3, "<b>witness</b>"),
              "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n"
              "<html><body><table><tr><td><b>witness</b>control</td></tr></table></body></html>");
    // The page is passed as a view. A temporary string from probe_page lives until the end of the
    // full expression, which covers the conversion.
    const auto convert = [](std::string_view page) { return probe::convert_page(qf::as_bytes(page)); };
    EXPECT_EQ(convert(probe::probe_page(0, "<b>witness</b>")), ProbeConversion(Converted{}));
    // A UTF-16 page is a case the engine refuses: the answer names the function.
    const std::string wide("\xFF\xFE<\0h\0>\0", 8);
    // The explicit length 8 above keeps the zero bytes: built from the literal alone, the string
    // would end at the first of them, after three bytes. The page is the little-endian byte order
    // mark followed by "<h>" in two-byte units.
    const ProbeConversion refused = convert(wide);
    // std::get below would throw on another alternative, so the test stops here with a plain
    // failure first.
    ASSERT_TRUE(std::holds_alternative<Refused>(refused));
    EXPECT_TRUE(std::get<Refused>(refused).function.starts_with("FUN_"));
}

// A tree with an element of `tag` under `parent`, holding a text.
std::uint32_t add_element(dom::Builder& b, std::uint32_t parent, std::uint32_t tag) {
    // The number returned identifies the new node and serves as the parent of whatever is added
    // inside it.
    return b.append_node(parent, dom::Payload{tag, dom::NONE, 0}).value();
}
// Appends the text as bytes. The wide case further down calls the overload taking code points
// directly.
void add_text(dom::Builder& b, std::uint32_t parent, std::string_view text) {
    (void)b.append_text(parent, qf::as_bytes(text)).value();
}

TEST(CapabilitiesProbes, WitnessWalksLastInFirstOut) {
    const std::uint32_t b_tag = dom::tag_code("b");
    const std::uint32_t div = dom::tag_code("div");
    {
        // The roots are not examined: the body root is no <body> node.
        dom::Builder tree;
        // The witness is in the middle of a longer text, so the search has to match part of a text
        // and not the whole of it.
        add_text(tree, dom::HEAD_BODY, "a witness here");
        const auto found = probe::witness(tree, dom::TAG_BODY);
        EXPECT_FALSE(found.node_found);
        EXPECT_TRUE(found.witness_found);
    }
    {
        // The body root (pushed last) is taken first; a node's children are all examined before
        // any grandchild: the <b> beside the <div> is found before the one inside it, and both
        // before the one under the title root.
        dom::Builder tree;
        // The nodes are created in an order that differs from the one expected: in_title comes
        // first and inner comes before beside, yet beside must be found. A search by node number
        // would return in_title.
        const std::uint32_t in_title = add_element(tree, dom::HEAD_TITLE, b_tag);
        const std::uint32_t box = add_element(tree, dom::HEAD_BODY, div);
        const std::uint32_t inner = add_element(tree, box, b_tag);
        const std::uint32_t beside = add_element(tree, dom::HEAD_BODY, b_tag);
        // No text in this tree contains the witness, so finding the node must not by itself set
        // witness_found.
        add_text(tree, inner, "no");
        const auto found = probe::witness(tree, b_tag);
        EXPECT_TRUE(found.node_found);
        EXPECT_EQ(found.node, beside);
        EXPECT_NE(found.node, inner);
        EXPECT_NE(found.node, in_title);
        EXPECT_FALSE(found.witness_found);
    }
    {
        // A wide text holds the witness as characters; a node of the tag under the title root only.
        dom::Builder tree;
        const std::uint32_t in_title = add_element(tree, dom::HEAD_TITLE, b_tag);
        // 0x2014 does not fit in a byte, so this text cannot be searched as a plain byte string.
        // The characters around the word also rule out a comparison of the whole text.
        const std::vector<std::uint32_t> wide{0xE9, 'w', 'i', 't', 'n', 'e', 's', 's', 0x2014};
        (void)tree.append_text(in_title, std::span<const std::uint32_t>(wide)).value();
        const auto found = probe::witness(tree, b_tag);
        EXPECT_EQ(found.node, in_title);
        EXPECT_TRUE(found.witness_found);
    }
}

// What a stubbed page read answers in one context.
enum class Read { Node, NodeNoWitness, WitnessOnly, Nothing, RefusedFun, RefusedCode };

// An engine that answers from tables: per context, what reading the element page gives and what
// converting the control page and the element page gives. Counts its calls.
class StubEngine final : public probe::Engine {
public:
    // Indexed by context, like the two arrays below. A context that a case does not mention reads
    // as an empty tree: no node and no witness.
    std::array<Read, 8> reads{Read::Nothing, Read::Nothing, Read::Nothing, Read::Nothing,
                              Read::Nothing, Read::Nothing, Read::Nothing, Read::Nothing};
    // Value-initialised, each entry counts as converted, so a case lists only the contexts that
    // refuse.
    probe::ControlConversions controls{};
    std::array<ProbeConversion, 8> conversions{};
    // Must be set before a read that answers Node or NodeNoWitness, since it is the tag given to
    // the node built there.
    std::uint32_t tag = 0;
    // Kept in call order, so a test can check which page was converted first. Mutable, like
    // read_count, because the Engine methods are const.
    mutable std::vector<std::size_t> converted;  // the contexts of the element pages converted
    mutable std::size_t read_count = 0;

    // Counts the call before answering, so refused reads are included. The tree is built afresh
    // for each page, with the node or the text placed directly under the body root.
    [[nodiscard]] qf::ConvResult<dom::Builder> read(qf::ByteView page) const override {
        ++read_count;
        dom::Builder tree;
        switch (reads[context_of(page)]) {
            // The inner call runs first and its node becomes the parent of the text, so the
            // witness lies inside the element. In WitnessOnly the same text hangs from the root,
            // as if the tag had made no node.
            case Read::Node: add_text(tree, add_element(tree, dom::HEAD_BODY, tag), "witness"); break;
            case Read::NodeNoWitness: add_element(tree, dom::HEAD_BODY, tag); break;
            case Read::WitnessOnly: add_text(tree, dom::HEAD_BODY, "witness"); break;
            case Read::Nothing: break;
            case Read::RefusedFun: return qf::refuse("FUN_10001111", "lexer");
            case Read::RefusedCode: return qf::fail_code(0x80000001u);
        }
        return tree;
    }
    [[nodiscard]] ProbeConversion convert(qf::ByteView page) const override {
        const std::size_t k = context_of(page);
        // A control page is recognised by building the page with an empty snippet and comparing
        // all of it. It returns before the push_back, so the converted list holds element pages
        // only.
        if (qf::as_chars(page) == probe::probe_page(k, "")) return controls[k];
        converted.push_back(k);
        return conversions[k];
    }

private:
    // Finds the context from the end of the page, since the snippet in the middle varies. The
    // first closing that matches wins: if one were also the tail of a later context's closing,
    // pages of the later context would be taken for the earlier one.
    static std::size_t context_of(qf::ByteView page) {
        const std::string_view text = qf::as_chars(page);
        for (std::size_t k = 0; k < probe::PROBE_CONTEXTS.size(); ++k)
            if (text.ends_with(probe::PROBE_CONTEXTS[k].closing)) return k;
        throw std::runtime_error("not a probe page");
    }
};

// Steps shown by the cases: all eight contexts are read, and the first that gives a node is the
// node context. If the controls of all node contexts are refused by a function, the element is
// refused without converting anything. Otherwise the page of the node context is converted, then
// the body page, each only if its own control converts. The first refusal ends this, and a
// function named by the reader for the body page counts only if no conversion refused.
TEST(CapabilitiesProbes, OutcomeSteps) {
    const ProbeConversion fun_a = Refused{"FUN_1000aaaa"};
    const ProbeConversion fun_b = Refused{"FUN_1000bbbb"};
    const ProbeConversion step = Refused{"page loop"};
    const struct {
        const char* name;
        // The maps hold only the contexts that differ from the stub's defaults, by index.
        std::map<std::size_t, Read> reads;
        std::map<std::size_t, ProbeConversion> controls;
        std::map<std::size_t, ProbeConversion> conversions;
        // Node context, verdict, refusal. The node context is kept even when the verdict is
        // "refused", and has no value when no page gave a node.
        probe::ElementOutcome outcome;
        // Element pages expected to be converted, in order. {2, 0} is the node context followed by
        // the body; when the node context is the body itself, the page is converted once and the
        // list is {0}.
        std::vector<std::size_t> converted;
    } cases[] = {
        {"a node only where the controls are refused", {{1, Read::Node}, {3, Read::Node}},
         {{1, fun_a}, {3, fun_b}}, {}, {1, "refused", "FUN_1000aaaa"}, {}},
        {"one node context's control converts", {{1, Read::Node}, {3, Read::Node}},
         {{1, fun_a}}, {}, {1, "rendered", std::nullopt}, {0}},
        {"a control refused by a step of the program", {{2, Read::Node}},
         {{2, step}}, {}, {2, "rendered", std::nullopt}, {0}},
        {"the first node context, then the body", {{2, Read::NodeNoWitness}, {5, Read::Node}},
         {}, {}, {2, "content_dropped", std::nullopt}, {2, 0}},
        {"a result code", {{0, Read::Node}}, {}, {{0, Code{0x2a}}}, {0, "refused", "code 0x0000002a"}, {0}},
        {"the first refusal ends the conversions", {{4, Read::Node}}, {},
         {{4, fun_b}, {0, fun_a}}, {4, "refused", "FUN_1000bbbb"}, {4}},
        {"a lexer refusal in the body", {{0, Read::RefusedFun}, {1, Read::Node}}, {}, {},
         {1, "refused", "FUN_10001111"}, {1, 0}},
        {"a conversion refusal wins over the lexer's", {{0, Read::RefusedFun}}, {}, {{0, fun_a}},
         {std::nullopt, "refused", "FUN_1000aaaa"}, {0}},
        {"a lexer refusal elsewhere is not kept", {{1, Read::RefusedFun}, {0, Read::WitnessOnly}}, {}, {},
         {std::nullopt, "transparent", std::nullopt}, {0}},
        {"a lexer result code is not kept", {{0, Read::RefusedCode}}, {}, {},
         {std::nullopt, "content_dropped", std::nullopt}, {0}},
        {"no node, no witness", {}, {}, {}, {std::nullopt, "content_dropped", std::nullopt}, {0}},
        {"the body page's control refused: nothing converted", {{0, Read::WitnessOnly}}, {{0, fun_a}}, {},
         {std::nullopt, "transparent", std::nullopt}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StubEngine engine;
        engine.tag = dom::tag_code("b");
        for (const auto& [k, read] : c.reads) engine.reads[k] = read;
        for (const auto& [k, conversion] : c.controls) engine.controls[k] = conversion;
        for (const auto& [k, conversion] : c.conversions) engine.conversions[k] = conversion;
        // The controls do not depend on the element, so they are converted separately and passed
        // in; one set can serve many elements.
        const auto controls = probe::control_conversions(engine);
        EXPECT_EQ(probe::element_outcome(engine.tag, controls, engine), c.outcome);
        EXPECT_EQ(engine.converted, c.converted);
        // One read per context in each case, including those where an early context already gives
        // a node or refuses its page.
        EXPECT_EQ(engine.read_count, 8u);
    }
    StubEngine engine;
    EXPECT_EQ(probe::element_outcome(0, probe::control_conversions(engine), engine),
              (probe::ElementOutcome{std::nullopt, "unknown", std::nullopt}));
    // Tag code 0 is answered before any page is read.
    EXPECT_EQ(engine.read_count, 0u);
}

// The css engine, counting the pages it reads; the first read can be made to throw.
class CountingEngine final : public probe::Engine {
public:
    // Atomic because the test below lets four threads read through one engine.
    mutable std::atomic<int> reads{0};
    mutable std::atomic<bool> throw_once{false};

    [[nodiscard]] qf::ConvResult<dom::Builder> read(qf::ByteView page) const override {
        ++reads;
        // exchange tests and clears the flag in one step, so a single read throws even if several
        // arrive together. The count has already gone up by then.
        if (throw_once.exchange(false)) throw std::runtime_error("out of memory");
        return probe::css_engine().read(page);
    }
    [[nodiscard]] ProbeConversion convert(qf::ByteView page) const override {
        return probe::css_engine().convert(page);
    }
};

TEST(CapabilitiesProbes, EachAttributeIsProbedOncePerCache) {
    const auto& a = quorbel::lint::HTML401_ELEMENTS[0];
    ASSERT_EQ(a.name, "a");
    probe::AttributeCache cache = probe::attribute_cache_new();
    CountingEngine engine;
    // Walks all attributes of the element from position 0. next_attribute_row advances the
    // position it is given and returns no value at the end of the list.
    const auto rows = [&] {
        std::vector<cap::AttributeRow> all;
        std::size_t position = 0;
        while (auto row = probe::next_attribute_row(a, position, cache, engine)) all.push_back(std::move(*row));
        return all;
    };
    const auto first = rows();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(engine.reads, static_cast<int>(first.size()));
    const auto second = rows();
    // The count has not moved since the first pass: the second one was answered from the cache
    // alone.
    EXPECT_EQ(engine.reads, static_cast<int>(first.size()));
    ASSERT_EQ(second.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(second[i].verazo, first[i].verazo);

    // Threads asking for the same pairs at once still probe each pair once.
    probe::AttributeCache shared = probe::attribute_cache_new();
    CountingEngine counted;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread has its own position, while the cache and the engine are shared, so all four
        // ask for the same pairs in the same order and are likely to meet on them.
        threads.emplace_back([&] {
            std::size_t at = 0;
            while (probe::next_attribute_row(a, at, shared, counted)) {
            }
        });
    }
    // Joining comes before the count is read, so that it is final, and before the vector is
    // destroyed, since destroying a joinable std::thread ends the program.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counted.reads, static_cast<int>(first.size()));

    // A probe that fails leaves the lock free and stores nothing: the pair is probed again.
    probe::AttributeCache other = probe::attribute_cache_new();
    // The cache is new on purpose: with the first pair already stored, no read would take place
    // and nothing would throw.
    engine.throw_once = true;
    std::size_t position = 0;
    EXPECT_THROW((void)probe::next_attribute_row(a, position, other, engine), std::runtime_error);
    // Starts again from the first attribute, so the check does not depend on where the failed call
    // left the position. If that call had kept the lock, the next one would not return.
    position = 0;
    EXPECT_EQ(probe::next_attribute_row(a, position, other, engine)->verazo, first[0].verazo);
}

TEST(CapabilitiesProbes, AttributeVerdicts) {
    const struct {
        // Element name, tag code, attribute name and context index. The same attribute can be kept
        // in one context and lost in another, as the two td cases show.
        probe::AttributeProbe probe;
        std::string_view verdict;
    } cases[] = {
        {{"a", dom::tag_code("a"), "href", 0}, "kept"},
        {{"body", dom::TAG_BODY, "bgcolor", 0}, "kept"},  // on the root body
        {{"td", dom::tag_code("td"), "nowrap", *probe::ELEMENT_OUTCOMES()[dom::tag_code("td")].node_context}, "kept"},
        // In a cell the first <td> met is the context's own, which has no such attribute.
        {{"td", dom::tag_code("td"), "nowrap", 3}, "lost"},
        {{"html", dom::tag_code("html"), "version", 0}, "lost"},  // html makes no node
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.probe.element) + " " + std::string(c.probe.attribute));
        EXPECT_EQ(probe::probe_attribute(c.probe), c.verdict);
    }
    // A page the reader refuses keeps nothing.
    StubEngine refusing;
    // All contexts refuse, so the result does not depend on which page is read. The same probe is
    // "kept" in the first case of the table, which leaves the refusal as the only cause of "lost"
    // here.
    refusing.reads.fill(Read::RefusedFun);
    EXPECT_EQ(probe::probe_attribute({"a", dom::tag_code("a"), "href", 0}, refusing), "lost");
}

}  // namespace
