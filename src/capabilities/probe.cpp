#include "capabilities/probe.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "charset/names.hpp"
#include "conv/out/convert.hpp"
#include "conv/sink.hpp"
#include "dom/dom.hpp"
#include "dom/entity_table.hpp"
#include "lint/dtd.hpp"
#include "quorbel_format/date.hpp"
#include "request.hpp"
#include "sdoc/header.hpp"

namespace quorbel::capabilities::probe {

namespace qf = quorbel_format;

// Explains the verdict words that element_outcome and probe_attribute return; html_topic hands it
// out with the data, so a change to the rules there has to be made in this text too.
const std::string_view HTML_NOTE =
    "verazo and refusal are probed on the ported engine, one micro-page per context (body, table, row, cell, "
    "map, select, head, frameset) holding the element around a witness text: `rendered` makes a node of its "
    "own and its witness reaches the tree (style keeps its text in the style root, which the reader applies, "
    "and title its own in the title root), `transparent` makes no node and its witness passes on (html, head "
    "and body included: their content goes to the root of the tree), `content_dropped` keeps neither (the "
    "lexer captures and discards the content of script, noframes, server and comment), `refused` is a page "
    "the ported engine (--engine css) refuses, refusal naming the function of the DLL it does not port or the "
    "negative code of the DLL itself (code 0x and its eight hexadecimal digits, which names no function); "
    "without --engine, the CLI then converts the document with --engine legacy and a warning, and `unknown` a "
    "tag with no code. An element declared EMPTY has no content of its own: the witness stands after its tag, "
    "in the block that holds it. An attribute is `kept` when it reaches the tree of the node of its element, "
    "by code or by its exact bytes when the DLL has no code for it, and `lost` when that element makes no "
    "node, the `<body>` excepted, whose attributes reach the root body that every tree holds before any tag; "
    "kept says only that the value reaches the tree, where a CSS attribute selector can match it; it does not "
    "say a handler applies it: an attribute with code 0 (no code in the DLL table, e.g. datapagesize) is "
    "applied by no handler. encoding names four probed pages, the charset read from each: none for a page "
    "without a declaration, the byte order mark of a UTF-8 page, the meta http-equiv=\"Content-Type\", and a "
    "<meta charset>, which the DLL never reads and this program reads when it names UTF-8";

namespace {

// The one source of a probe conversion, served from memory: the page loop matches it by path.
constexpr std::string_view PROBE_SOURCE = "capabilities-probe.htm";

// Reading stops at the tree while converting runs the whole conversion. A page can therefore read
// well and still be refused later, which is why element_outcome asks for both.
class CssEngine final : public Engine {
public:
    [[nodiscard]] qf::ConvResult<dom::Builder> read(qf::ByteView page) const override {
        return dom::parse_observed(page, nullptr);
    }
    [[nodiscard]] ProbeConversion convert(qf::ByteView page) const override { return convert_page(page); }
};

// What a refusal of the engine says of a probe: the function it names, or its result code.
ProbeConversion refused_by(const qf::ConversionError& error) {
    if (const auto* refusal = std::get_if<qf::PortRefusal>(&error)) return Refused{refusal->function};
    // Anything that is not a PortRefusal must hold a DllCode, because std::get throws on any other
    // alternative; a further kind of error would need its own branch before this line.
    return Code{std::get<qf::DllCode>(error).code};
}

// A refusal that names a converter function ("FUN_" and its address), not a step of this
// program.
bool names_function(const ProbeConversion& conversion) {
    // A result code and a refusal that names one of this program's own steps both give false here,
    // so neither counts as a control refusal or a lexer refusal in element_outcome.
    const auto* refused = std::get_if<Refused>(&conversion);
    return refused != nullptr && refused->function.starts_with("FUN_");
}

// The refusal text of a conversion that did not convert: the function, or "code 0x…".
std::string refusal_text(const ProbeConversion& conversion) {
    // Callers must rule out Converted first: with neither a Refused nor a Code inside, the
    // std::get below throws.
    if (const auto* refused = std::get_if<Refused>(&conversion)) return refused->function;
    return "code " + qf::code_text(std::get<Code>(conversion).code);
}

template <class Char>
bool holds_witness(std::span<const Char> chars) {
    // The witness byte is widened as unsigned, so that a plain char that is signed cannot turn
    // negative and miss its equal in an 8-bit or wide text. An empty span holds nothing, as the
    // search then returns its end.
    const auto found = std::search(chars.begin(), chars.end(), WITNESS.begin(), WITNESS.end(),
                                   [](Char c, char w) { return c == static_cast<unsigned char>(w); });
    return found != chars.end();
}

std::string_view dtd_word(lint::DtdKind kind) {
    switch (kind) {
        case lint::DtdKind::Strict: return "strict";
        case lint::DtdKind::Transitional: return "transitional";
        case lint::DtdKind::Frameset: return "frameset";
    }
    // Reached only by a value outside the three enumerators; the switch has no default, which lets
    // a compiler warn when an enumerator is added.
    return "strict";
}

// The empty flag wins over the optional end tag: a row with both set answers "forbidden".
std::string_view end_tag_word(const lint::ElementRow& row) {
    if (row.empty != 0) return "forbidden";
    return row.end_optional != 0 ? "optional" : "required";
}

// Joins the static facts of the HTML 4.01 row with the probed outcome, looked up by tag code. The
// outcomes are ready made; only the attributes may still cause probes, through the cache.
ElementRow element_row(const lint::ElementRow& row, const ElementOutcomeTable& outcomes, AttributeCache& cache,
                       const Engine& engine) {
    const std::uint32_t code = dom::tag_code(row.name);
    const ElementOutcome& outcome = outcomes[code];
    ElementRow element{.name = std::string(row.name),
                       .html401 = true,
                       .dtd = std::string(dtd_word(row.dtd)),
                       .deprecated = row.deprecated != 0,
                       .empty = row.empty != 0,
                       .end_tag = end_tag_word(row),
                       .start_tag_optional = row.start_optional != 0,
                       .tag_code = code,
                       .verazo = std::string(outcome.verazo),
                       .refusal = outcome.refusal,
                       .attributes = {}};
    std::size_t position = 0;
    while (auto attribute = next_attribute_row(row, position, cache, engine, &outcomes))
        element.attributes.push_back(std::move(*attribute));
    return element;
}

}  // namespace

const Engine& css_engine() {
    static const CssEngine engine;
    return engine;
}

// A context outside PROBE_CONTEXTS throws, as at() checks the index. An empty inner text gives the
// control page of that context.
std::string probe_page(std::size_t context, std::string_view inner) {
    const ProbeContext& c = PROBE_CONTEXTS.at(context);
    std::string page;
    page.reserve(PROBE_DOCTYPE.size() + c.opening.size() + inner.size() + c.closing.size());
    page.append(PROBE_DOCTYPE).append(c.opening).append(inner).append(c.closing);
    return page;
}

// Runs a full conversion of one page from memory with default options and keeps only whether it
// succeeded, or how it was refused.
ProbeConversion convert_page(qf::ByteView page) {
    ConversionRequest request;
    request.sources.emplace_back(PROBE_SOURCE);
    request.title = "capabilities";
    request.memory_pages.push_back(MemoryPage{std::string(PROBE_SOURCE), qf::Bytes(page.begin(), page.end())});
    request.options = ListOptions::defaults();
    request.depth = 1;
    request.command_line_externals = false;
    request.export_all = false;
    request.sniff_text = true;
    bool text_page = false;
    conv::RefusalPlace place;
    conv::NullSink nobody;
    // A fixed date keeps the clock out of the conversion, so that a probe does not depend on the
    // day it is run.
    const std::uint64_t date = sdoc::pack_date(qf::DateTime{2000, 1, 1, 0, 0, 0});
    const auto converted = conv::out::convert_observed(request, date, text_page, place, nobody);
    if (converted) return Converted{};
    return refused_by(converted.error());
}

// Walks everything below the root nodes and answers two independent questions: whether the witness
// text occurs anywhere, and which node first carries the tag. A found witness need not lie under
// the found node. The roots themselves are not compared with the tag, which is why probe_attribute
// looks at them separately.
WitnessResult witness(const dom::Builder& tree, std::uint32_t tag_code) {
    WitnessResult result;
    const std::span<const dom::Node> nodes(tree.nodes);
    std::vector<std::uint32_t> to_visit;
    to_visit.reserve(nodes.size());
    // The roots are the nodes 0 to HEAD_BODY; a smaller tree is cut to the nodes it has, and an
    // empty one gives a result with nothing found.
    const std::size_t roots = std::min<std::size_t>(dom::HEAD_BODY + 1, nodes.size());
    for (std::uint32_t root = 0; root < roots; ++root) to_visit.push_back(root);
    // Each node below the roots is examined once in a tree; the count bounds the walk even if
    // the links were to loop.
    std::size_t examined = 0;
    while (!to_visit.empty() && examined < nodes.size()) {
        const std::uint32_t parent = to_visit.back();
        to_visit.pop_back();
        // A link past the end of the node array ends the sibling list just as NONE does, so no
        // node is read out of range.
        for (std::uint32_t child = nodes[parent].first_child; child != dom::NONE && child < nodes.size();
             child = nodes[child].next_sibling) {
            // This leaves only the sibling loop; the count is then above the number of nodes, so
            // the outer condition ends the walk as well.
            if (++examined > nodes.size()) break;
            const dom::Payload& payload = nodes[child].payload;
            if (payload.tag == dom::TEXT_8BIT) {
                result.witness_found = result.witness_found || holds_witness(tree.chars_8bit(child));
            } else if (payload.tag == dom::TEXT_WIDE) {
                result.witness_found = result.witness_found || holds_witness(tree.chars_wide(child));
            } else if (payload.tag == tag_code && !result.node_found) {
                result.node_found = true;
                result.node = child;
            }
            to_visit.push_back(child);
        }
    }
    return result;
}

ControlConversions control_conversions(const Engine& engine) {
    ControlConversions controls;
    // The result at index k belongs to context k, and element_outcome relies on that. The page is
    // a temporary that lives until the call returns, so an engine must not keep the view.
    for (std::size_t k = 0; k < PROBE_CONTEXTS.size(); ++k) controls[k] = engine.convert(qf::as_bytes(probe_page(k, "")));
    return controls;
}

// The checks run in a fixed order and the first that applies decides: no such code, every context
// with a node refused even when empty, a conversion refused with the element in place, a refusal
// while reading the body page, and only then the verdict drawn from node and witness.
ElementOutcome element_outcome(std::uint32_t tag_code, const ControlConversions& controls, const Engine& engine) {
    // Codes count from 1, so code 1 is TAG_NAMES[0] and code 0 stands for no tag at all.
    if (tag_code == 0 || tag_code > dom::TAG_NAMES.size()) return {std::nullopt, "unknown", std::nullopt};
    const std::string_view name = dom::TAG_NAMES[tag_code - 1];
    std::string element;
    element.append("<").append(name).append(">").append(WITNESS).append("</").append(name).append(">");

    std::optional<std::string> lexer_refusal;
    std::vector<std::uint8_t> node_contexts;
    bool first_witness = false;
    bool body_witness = false;
    for (std::uint8_t k = 0; k < PROBE_CONTEXTS.size(); ++k) {
        // The page is gone after this statement while the tree is still searched below, so the
        // tree an engine returns must not point into the page.
        const auto tree = engine.read(qf::as_bytes(probe_page(k, element)));
        if (!tree) {
            const ProbeConversion refusal = refused_by(tree.error());
            // Only a refusal in context 0 that names a converter function is remembered. In
            // another context a refused read merely means that no node was seen there.
            if (k == 0 && names_function(refusal)) lexer_refusal = refusal_text(refusal);
            continue;
        }
        const WitnessResult found = witness(*tree, tag_code);
        if (found.node_found) {
            // Tested before the push, so the witness result is that of the first context with a
            // node; later contexts do not change it.
            if (node_contexts.empty()) first_witness = found.witness_found;
            node_contexts.push_back(k);
        }
        if (k == 0) body_witness = found.witness_found;
    }

    ElementOutcome outcome;
    if (!node_contexts.empty()) {
        const std::uint8_t first = node_contexts.front();
        outcome.node_context = first;
        // When even the empty pages of all these contexts are refused, no page that gives the
        // element a node can be converted, and the refusal of the first one is reported. One
        // control that converts, or fails with a mere code, is enough to go on.
        const bool all_refused = std::all_of(node_contexts.begin(), node_contexts.end(),
                                             [&](std::uint8_t k) { return names_function(controls[k]); });
        if (all_refused) {
            outcome.verazo = "refused";
            outcome.refusal = refusal_text(controls[first]);
            return outcome;
        }
    }

    // The first context with a node comes before the body page. A node first seen in context 2
    // gives the list 2, 0; one seen in context 0, or none at all, gives just 0.
    std::vector<std::uint8_t> to_convert;
    if (outcome.node_context && *outcome.node_context != 0) to_convert.push_back(*outcome.node_context);
    to_convert.push_back(0);
    for (const std::uint8_t k : to_convert) {
        // Where the empty page already fails, a failure with the element in it would say nothing
        // about the element, so that context is skipped.
        if (!std::holds_alternative<Converted>(controls[k])) continue;
        const ProbeConversion converted = engine.convert(qf::as_bytes(probe_page(k, element)));
        if (!std::holds_alternative<Converted>(converted)) {
            outcome.verazo = "refused";
            outcome.refusal = refusal_text(converted);
            return outcome;
        }
    }
    // Still needed after the loop, because context 0 is skipped there when its control did not
    // convert.
    if (lexer_refusal) {
        outcome.verazo = "refused";
        outcome.refusal = std::move(lexer_refusal);
        return outcome;
    }
    if (outcome.node_context) {
        outcome.verazo = first_witness ? "rendered" : "content_dropped";
    } else {
        outcome.verazo = body_witness ? "transparent" : "content_dropped";
    }
    return outcome;
}

// The index in the table is the tag code itself, so entry 0 is the "unknown" outcome that names
// without a code fall on.
ElementOutcomeTable element_outcomes(const Engine& engine) {
    const ControlConversions controls = control_conversions(engine);
    ElementOutcomeTable table;
    for (std::uint32_t code = 0; code < TAG_CODES; ++code) table[code] = element_outcome(code, controls, engine);
    return table;
}

// A row is left without a charset in three cases: the read was refused, which also fills the
// refusal; the tree reports charset 0; or its number has no entry in CHARSET_NAMES.
EncodingRows encoding_rows(const Engine& engine) {
    EncodingRows rows;
    for (std::size_t i = 0; i < ENCODING_PAGES.size(); ++i) {
        EncodingRow& row = rows[i];
        row.name = std::string(ENCODING_PAGES[i].name);
        const auto tree = engine.read(qf::as_bytes(ENCODING_PAGES[i].page));
        if (!tree) {
            row.refusal = refusal_text(refused_by(tree.error()));
            continue;
        }
        if (tree->page_charset == 0) continue;
        const auto named = std::find_if(charset::CHARSET_NAMES.begin(), charset::CHARSET_NAMES.end(),
                                        [&](const charset::CharsetName& c) { return c.mib == tree->page_charset; });
        if (named != charset::CHARSET_NAMES.end()) row.charset = std::string(named->name);
    }
    return rows;
}

AttributeCache attribute_cache_new() { return AttributeCache{}; }

// The first call runs all the element probes and later calls return the same table; the language
// makes concurrent first callers wait for that one run.
const ElementOutcomeTable& ElementOutcomesTable::operator()() const {
    static const ElementOutcomeTable table = element_outcomes();
    return table;
}

const EncodingRows& EncodingProbesTable::operator()() const {
    static const EncodingRows rows = encoding_rows();
    return rows;
}

// Hands out one changeable cache for the process, so verdicts found in one call to html_topic
// serve the next.
AttributeCache& AttributeCacheTable::operator()() const {
    static AttributeCache cache = attribute_cache_new();
    return cache;
}

// Puts the attribute on an opening tag with the value v, finds the node of that tag and looks the
// attribute up there. A refused read, or a tag without a node, counts as "lost".
std::string_view probe_attribute(const AttributeProbe& probe, const Engine& engine) {
    std::string tag;
    tag.append("<").append(probe.element).append(" ").append(probe.attribute).append("=\"v\">");
    const auto tree = engine.read(qf::as_bytes(probe_page(probe.context, tag)));
    if (!tree) return "lost";
    std::optional<std::uint32_t> node;
    if (const WitnessResult found = witness(*tree, probe.tag_code); found.node_found) node = found.node;
    const std::size_t roots = std::min<std::size_t>(dom::HEAD_BODY + 1, tree->nodes.size());
    // Needed for a tag whose attributes land on a root, such as body: the walk in witness compares
    // only nodes below the roots. The loop does not run when that walk found a node.
    for (std::uint32_t root = 0; !node && root < roots; ++root) {
        const dom::Payload& payload = tree->nodes[root].payload;
        if (payload.is_element() && payload.tag == probe.tag_code) node = root;
    }
    // The walk compares tags alone, so a match that is not an element is turned down here before
    // its attributes are asked for.
    if (!node || !tree->nodes[*node].payload.is_element()) return "lost";
    return dom::find_attribute(*tree, *node, probe.attribute) ? "kept" : "lost";
}

// Works as a cursor: start with position 0 and call until nothing comes back. The position moves
// on before a row is tested, so if rows 5 and 6 do not apply and row 7 does, a call starting at 5
// returns row 7 and leaves 8.
std::optional<AttributeRow> next_attribute_row(const lint::ElementRow& element, std::size_t& position,
                                               AttributeCache& cache, const Engine& engine,
                                               const ElementOutcomeTable* outcomes) {
    while (position < lint::HTML401_ATTRIBUTES.size()) {
        const lint::AttributeRow& row = lint::HTML401_ATTRIBUTES[position++];
        const std::uint8_t level = lint::dtd::attribute_level(row.uses(), element.name);
        // Level 255 means the attribute does not belong to this element.
        if (level == 255) continue;

        AttributeRow attribute;
        attribute.name = std::string(row.name);
        attribute.code = dom::attribute_code(row.name);
        // The DTD of the element comes first: in a frameset or transitional element the level is
        // not looked at. In a strict element level 0 gives "strict", and levels 1 and 2 give
        // "transitional".
        switch (element.dtd) {
            case lint::DtdKind::Frameset: attribute.dtd = "frameset"; break;
            case lint::DtdKind::Transitional: attribute.dtd = "transitional"; break;
            case lint::DtdKind::Strict: attribute.dtd = level == 0 ? "strict" : "transitional"; break;
        }
        attribute.deprecated = level == 2;
        const auto required = lint::dtd::required_attributes(element, element.dtd);
        attribute.required = std::find(required.begin(), required.end(), row.name) != required.end();
        // The verdict is asked for by element and attribute name only, not by engine, so a cache
        // must not be shared between engines. The default outcome table is fetched inside the
        // closure, so its probes are not started unless this one runs.
        attribute.verazo = std::string(cache.verdict(element.name, row.name, [&] {
            const std::uint32_t code = dom::tag_code(element.name);
            const auto context = (outcomes != nullptr ? *outcomes : ELEMENT_OUTCOMES())[code].node_context;
            return probe_attribute({element.name, code, row.name, context.value_or(0)}, engine);
        }));
        return attribute;
    }
    return std::nullopt;
}

Html html_topic() { return html_topic(ELEMENT_OUTCOMES(), ENCODING_PROBES(), ATTRIBUTE_CACHE(), css_engine()); }

// Lists the HTML 4.01 elements first, then the tags only the engine knows; the latter get fixed
// values and no attributes, as there is no DTD row to take them from.
Html html_topic(const ElementOutcomeTable& outcomes, const EncodingRows& encodings, AttributeCache& cache,
                const Engine& engine) {
    Html html;
    html.elements.reserve(lint::HTML401_ELEMENTS.size() + dom::TAG_NAMES.size());
    for (const lint::ElementRow& row : lint::HTML401_ELEMENTS)
        html.elements.push_back(element_row(row, outcomes, cache, engine));
    for (const std::string_view name : dom::TAG_NAMES) {
        // Tags already listed from the HTML 4.01 table are passed over, so that none appears
        // twice.
        if (lint::element_index(name)) continue;
        const std::uint32_t code = dom::tag_code(name);
        const ElementOutcome& outcome = outcomes[code];
        html.elements.push_back(ElementRow{.name = std::string(name),
                                           .html401 = false,
                                           .dtd = std::nullopt,
                                           .deprecated = false,
                                           .empty = false,
                                           .end_tag = "required",
                                           .start_tag_optional = false,
                                           .tag_code = code,
                                           .verazo = std::string(outcome.verazo),
                                           .refusal = outcome.refusal,
                                           .attributes = {}});
    }
    html.entities.reserve(dom::ENTITIES.size());
    // HTML 4.01 does not define apos, hence the comparison that sets its flag to false.
    for (const dom::Entity& entity : dom::ENTITIES)
        html.entities.push_back({std::string(entity.name), static_cast<std::uint32_t>(entity.code_point),
                                 entity.name != "apos"});
    html.encoding.assign(encodings.begin(), encodings.end());
    html.note = HTML_NOTE;
    return html;
}

}  // namespace quorbel::capabilities::probe
