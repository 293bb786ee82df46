#pragma once
// The css topic of the capabilities command: every CSS name the engine knows (properties, units,
// colour names, at-rules, media types, pseudo-classes), with what the engine does with it. The
// names and ids come from the engine's tables; what a name does is probed: a minimal sheet that
// uses it is handed to the CSS judge of the check command (`lint::judge_css`), and its findings,
// or their absence, are the answer. The judge is passed in, so that a caller can count or stand
// in for its calls.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capabilities/records.hpp"
#include "lint/css_checker.hpp"
#include "quorbel_format/bytes.hpp"

namespace quorbel::capabilities {

// What judges one CSS text (a style sheet, or with `declarations` set the declaration list of a
// style attribute) and answers its findings in the order found: `lint::judge_css`, or a stand-in.
using CssJudge = std::function<std::vector<lint::CssFinding>(quorbel_format::ByteView text, bool declarations)>;

// The data of the css topic, probed with `lint::judge_css` (at most 33,400 calls).
[[nodiscard]] Css css_topic();
// The same, probed with `judge`.
[[nodiscard]] Css css_topic(const CssJudge& judge);

// The fixed note of the css topic.
extern const std::string_view CSS_NOTE;

// A form of the CSS 2 selector grammar: its name and a selector written in it.
struct SelectorForm {
    std::string_view name;
    std::string_view selector;
};

inline constexpr std::array<SelectorForm, 11> SELECTOR_FORMS{{
    {"type", "p"},
    {"universal", "*"},
    {"class", ".c"},
    {"id", "#i"},
    {"descendant", "p p"},
    {"child", "p > p"},
    {"adjacent", "p + p"},
    {"attribute", "[a]"},
    {"attribute value", "[a=v]"},
    {"attribute word", "[a~=v]"},
    {"attribute prefix", "[a|=v]"},
}};

namespace probe {

// How a CSS text is judged: as a style sheet, or as the declarations of a style attribute.
enum class CssMode : std::uint8_t { sheet, declarations };

// A place a style sheet comes from: its name, an empty form of it, a control that holds one
// declaration the judge reports on, and the mode both are judged in.
struct SheetSource {
    std::string_view name;
    std::string_view form;
    std::string_view control;
    CssMode mode = CssMode::sheet;
};

inline constexpr std::array<SheetSource, 3> SHEET_SOURCES{{
    {"style element", "p{}", "p{capabilities:1}", CssMode::sheet},
    {"style attribute", "", "capabilities:1", CssMode::declarations},
    {"linked sheet", "p{}", "p{capabilities:1}", CssMode::sheet},
}};

// The first finding of a judged text: its code (a static text of the catalogue) and message.
struct Finding {
    std::string_view code;
    std::string message;

    friend bool operator==(const Finding&, const Finding&) = default;
};

// The verdict on a text: no finding, or its first one.
using Verdict = std::optional<Finding>;

// The identifier no table of the engine holds: "aliceblue" and one "z" or more, as many as it
// takes for the word to be neither a value keyword nor a colour name (bytes compared).
[[nodiscard]] std::string_view made_up_identifier();

// Whether the judge finds nothing at all in the sheet "p{property:value}".
[[nodiscard]] bool css_accepts(const CssJudge& judge, std::string_view property, std::string_view value);

// The first finding of `text` judged in `mode`, or none.
[[nodiscard]] Verdict first_diagnostic(const CssJudge& judge, std::string_view text, CssMode mode);

// The verdict of the first form the parser reads: the forms are judged in order; one without
// finding answers none; one whose finding is a parse error (C0001 to C0031, C0040, C0041) did
// not read and the next is tried; any other finding is the answer. When no form reads, the
// finding of the last.
[[nodiscard]] Verdict first_read_form(const CssJudge& judge, const std::vector<std::string>& forms, CssMode mode);

// The name of the first property row with an analyser ("analysed"), or "azimuth" when none has.
[[nodiscard]] std::string first_analysed_property(const std::vector<PropertyRow>& properties);

// The item of one place a sheet comes from (without id): the form judged in its mode; a finding
// refuses it. Without one the control is judged: a finding on it accepts the source, a silent
// control refuses it with the message "the judge reads nothing in '<control>'".
[[nodiscard]] ProbeItem sheet_source(const CssJudge& judge, const SheetSource& source);

// The item of a verdict: "accepted" without code or message, or "refused" with the finding's.
[[nodiscard]] ProbeItem item_of(std::string_view name, std::optional<std::uint32_t> id, const Verdict& verdict);

}  // namespace probe

}  // namespace quorbel::capabilities
