#pragma once
// The probes behind the html topic of `capabilities`: what the css engine really does with each
// element, attribute and charset declaration, found by running small pages through its own page
// reader (`dom::parse_observed`) and converter (`conv::out::convert_observed`) and searching the
// page tree they make for the element's node and for a witness text.
//
// Three process-wide tables keep the answers, each built on first use from any thread and kept
// until the process ends: the outcome of every tag code (`ELEMENT_OUTCOMES`), the four encoding
// pages (`ENCODING_PROBES`) and the verdict on each (element, attribute) pair asked so far
// (`ATTRIBUTE_CACHE`, one lock held for the whole probe of a pair). A refusal of the engine is an
// answer ("refused", "lost"), never an error. Every page lives in memory: nothing touches the disk.

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "capabilities/records.hpp"
#include "dom/names.hpp"
#include "dom/tree.hpp"
#include "lint/html401.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::capabilities::probe {

// Every probe page begins with this declaration (Transitional, so that no element is out of
// its DTD).
inline constexpr std::string_view PROBE_DOCTYPE = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n";

// The text an element probe puts inside the element.
inline constexpr std::string_view WITNESS = "witness";

// A place of a page an element is tried in: the markup before it and after it. Each closing
// begins with the control text "control", so that even the control page (nothing in between)
// holds some text.
struct ProbeContext {
    std::string_view name;
    std::string_view opening;
    std::string_view closing;
};

inline constexpr std::array<ProbeContext, 8> PROBE_CONTEXTS{{
    {"body", "<html><body>", "control</body></html>"},
    {"table", "<html><body><table>", "control</table></body></html>"},
    {"row", "<html><body><table><tr>", "control</tr></table></body></html>"},
    {"cell", "<html><body><table><tr><td>", "control</td></tr></table></body></html>"},
    {"map", "<html><body><map name=\"m\">", "control</map></body></html>"},
    {"select", "<html><body><select>", "control</select></body></html>"},
    {"head", "<html><head>", "control</head><body></body></html>"},
    {"frameset", "<html><frameset>", "control</frameset></html>"},
}};

// A page whose charset the reader is asked for: its name in the topic and its bytes.
struct EncodingPage {
    std::string_view name;
    std::string_view page;
};

inline constexpr std::array<EncodingPage, 4> ENCODING_PAGES{{
    {"none", "<html><head><title>t</title></head><body><p>x</p></body></html>"},
    {"mark", "\xEF\xBB\xBF<html><head><title>t</title></head><body><p>x</p></body></html>"},
    {"http-equiv",
     "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head><body><p>x</p>"
     "</body></html>"},
    {"charset", "<html><head><meta charset=\"utf-8\"></head><body><p>x</p></body></html>"},
}};

// The tag codes an outcome is kept for: 0 (no code) and the 1-based rows of TAG_NAMES.
inline constexpr std::size_t TAG_CODES = dom::TAG_NAMES.size() + 1;

// What converting a probe page answered: the document was made (and dropped), the engine
// refused a case it does not cover (the converter function it names), or a result code.
struct Converted {
    friend bool operator==(const Converted&, const Converted&) = default;
};
struct Refused {
    std::string function;
    friend bool operator==(const Refused&, const Refused&) = default;
};
struct Code {
    std::uint32_t code = 0;
    friend bool operator==(const Code&, const Code&) = default;
};
using ProbeConversion = std::variant<Converted, Refused, Code>;

// What the engine does with one tag code: the first context (index in PROBE_CONTEXTS) in which
// the element makes a node of its own, if any; the word of the topic ("rendered",
// "transparent", "content_dropped", "refused" or "unknown"); the refusal ("FUN_…" or
// "code 0x…") when the word is "refused".
struct ElementOutcome {
    std::optional<std::uint8_t> node_context;
    std::string_view verazo;
    std::optional<std::string> refusal;
    friend bool operator==(const ElementOutcome&, const ElementOutcome&) = default;
};

// What a search of a page tree found: a node of the tag code asked (the first met), and whether
// some text node holds the witness text.
struct WitnessResult {
    bool node_found = false;
    std::uint32_t node = dom::NONE;
    bool witness_found = false;
};

// The two steps of the engine that the probes run. The css engine's (`css_engine`) reads with
// `dom::parse_observed` and converts with `convert_page`; tests put their own in its place.
class Engine {
public:
    virtual ~Engine() = default;
    [[nodiscard]] virtual quorbel_format::ConvResult<dom::Builder> read(quorbel_format::ByteView page) const = 0;
    [[nodiscard]] virtual ProbeConversion convert(quorbel_format::ByteView page) const = 0;
};

[[nodiscard]] const Engine& css_engine();

// The probe page of a context: PROBE_DOCTYPE, the context's opening, `inner`, its closing.
[[nodiscard]] std::string probe_page(std::size_t context, std::string_view inner);

// Converts one probe page with the css engine as the one source "capabilities-probe.htm", served
// from memory (title "capabilities", default list options, depth 1, text sniffing on, no
// external documents, no export, dated 2000-01-01 00:00:00, pages shown to no one). Only which
// of the three answers it is matters: the document is dropped.
[[nodiscard]] ProbeConversion convert_page(quorbel_format::ByteView page);

// Searches a page tree below its eight roots (the roots themselves are not examined), last in
// first out from the roots in their order, the children of a node examined in sibling order and
// each pushed after it is examined: the first element node of `tag_code` examined is the node
// found; a text node (its bytes, or its wide characters) holding "witness" finds the witness.
[[nodiscard]] WitnessResult witness(const dom::Builder& tree, std::uint32_t tag_code);

// The conversions of the eight control pages (a context's opening and closing, nothing between).
using ControlConversions = std::array<ProbeConversion, PROBE_CONTEXTS.size()>;
[[nodiscard]] ControlConversions control_conversions(const Engine& engine = css_engine());

// The outcome of one tag code: the element around the witness read in every context, then the
// pages where it makes a node (or the body page) converted, each after a control page that
// converted. Code 0 is "unknown".
[[nodiscard]] ElementOutcome element_outcome(std::uint32_t tag_code, const ControlConversions& controls,
                                             const Engine& engine = css_engine());

// The outcomes of the tag codes 0 to 113, after the eight control conversions.
using ElementOutcomeTable = std::array<ElementOutcome, TAG_CODES>;
[[nodiscard]] ElementOutcomeTable element_outcomes(const Engine& engine = css_engine());

// The charset the page reader decides for each of ENCODING_PAGES, in order: the first name of
// CHARSET_NAMES carrying the page's charset number (none for a page read as 8-bit bytes), or the
// refusal of the read.
using EncodingRows = std::array<EncodingRow, ENCODING_PAGES.size()>;
[[nodiscard]] EncodingRows encoding_rows(const Engine& engine = css_engine());

// The verdicts on (element, attribute) pairs, "kept" or "lost", each probed once. The lock is
// held from the look-up to the insertion, so that two threads never probe one pair at once.
class AttributeCache {
public:
    // The verdict on the pair: the one stored, or `probe()` run (under the lock) and stored.
    template <class Probe>
    [[nodiscard]] std::string_view verdict(std::string_view element, std::string_view attribute, Probe&& probe) {
        const std::lock_guard hold(lock_);
        std::string key;
        key.reserve(element.size() + 1 + attribute.size());
        key.append(element).push_back(' ');
        key.append(attribute);
        if (const auto found = verdicts_.find(key); found != verdicts_.end()) return found->second;
        const std::string_view word = probe();
        verdicts_.emplace(std::move(key), word);
        return word;
    }

private:
    std::mutex lock_;
    std::unordered_map<std::string, std::string_view> verdicts_;  // "element attribute" -> word
};

// A new, empty cache.
[[nodiscard]] AttributeCache attribute_cache_new();

// The one-time tables, built on their first use (safely under concurrent first use) and kept.
struct ElementOutcomesTable {
    [[nodiscard]] const ElementOutcomeTable& operator()() const;
};
struct EncodingProbesTable {
    [[nodiscard]] const EncodingRows& operator()() const;
};
struct AttributeCacheTable {
    [[nodiscard]] AttributeCache& operator()() const;
};
inline constexpr ElementOutcomesTable ELEMENT_OUTCOMES{};
inline constexpr EncodingProbesTable ENCODING_PROBES{};
inline constexpr AttributeCacheTable ATTRIBUTE_CACHE{};

// One attribute probe: the element (as HTML 4.01 spells it) with its tag code, the attribute,
// and the context of the element's first node (the body when it makes none).
struct AttributeProbe {
    std::string_view element;
    std::uint32_t tag_code = 0;
    std::string_view attribute;
    std::size_t context = 0;
};

// "kept" when the element carrying the attribute (value "v") in its context reaches the page
// tree with the attribute on it: on the element's own node, else on a root of its tag code (the
// body root takes the attributes of <body>); "lost" otherwise, or when the read is refused.
[[nodiscard]] std::string_view probe_attribute(const AttributeProbe& probe, const Engine& engine = css_engine());

// The next attribute of HTML401_ATTRIBUTES from `position` on that applies to the element,
// with its code, its DTD word, whether it is deprecated or required, and its verdict from the
// cache (probed on a miss, in the context of the element's outcome in `outcomes`, by default
// ELEMENT_OUTCOMES); none at the end of the table. `position` moves past the row given.
[[nodiscard]] std::optional<AttributeRow> next_attribute_row(const lint::ElementRow& element, std::size_t& position,
                                                             AttributeCache& cache = ATTRIBUTE_CACHE(),
                                                             const Engine& engine = css_engine(),
                                                             const ElementOutcomeTable* outcomes = nullptr);

// The html topic: the elements (the 91 of HTML 4.01, then the other tags the engine knows),
// the entities, the four encoding pages and the topic's note, from the one-time tables.
[[nodiscard]] Html html_topic();
// The same from the tables given, the attributes probed with `engine` on a miss of `cache`.
[[nodiscard]] Html html_topic(const ElementOutcomeTable& outcomes, const EncodingRows& encodings,
                              AttributeCache& cache, const Engine& engine);

// The fixed note of the html topic.
extern const std::string_view HTML_NOTE;

}  // namespace quorbel::capabilities::probe
