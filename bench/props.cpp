// The property value analysers over a few thousand declarations given as events, in the mix of
// the built-in sheet and of pages' own sheets: keywords, lengths, colours, shorthands and the
// list values that write the streams. Each round starts from a new declaration context, as a
// style engine does.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "css/syntax/properties.hpp"
#include "css/syntax/sink.hpp"
#include "css/syntax/tokens.hpp"
#include "props.hpp"

namespace {

namespace css = quorbel::css;
namespace props = quorbel::props;
using props::Event;

// Times props::analyze on ready-made events, so that neither parsing nor keyword lookup enters the
// measurement. Small helpers each turn one value into a Step, declarations() strings the steps
// into 4000 declarations, and BM_PropsAnalyze replays that list through one DeclarationContext per
// round. For each declaration the order is start_property, Begin, the steps, End; the stored steps
// leave out Begin and End because the loop sends them.
struct Step {
    Event event;
    css::Value value;
};

struct Declaration {
    std::uint32_t property;
    std::vector<Step> steps;  // the values, without Begin and End
};

// The value type follows from the unit: length(0, css::UNIT_NONE) becomes a plain number,
// length(50, css::UNIT_PERCENT) a percentage, length(2, EM) a VALUE_EMS and length(12, PT) a
// VALUE_LENGTH. The part after the point is an integer with its digit count, so length(1, EM, 12,
// 2) stands for 1.12em.
Step length(std::uint32_t integer, std::uint32_t unit, std::uint32_t fraction = 0, std::uint32_t digits = 0) {
    const std::uint32_t type = unit == css::UNIT_NONE      ? css::VALUE_NUMBER
                               : unit == css::UNIT_PERCENT ? css::VALUE_PERCENTAGE
                               : unit == 3                 ? css::VALUE_EMS
                                                           : css::VALUE_LENGTH;
    return {Event::Number, css::Value::of_number({type, unit, 0, integer, fraction, digits})};
}
Step word(std::string_view w) { return {Event::Ident, css::Value::of_word(css::keyword_id(w), w)}; }
Step colour(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {Event::Colour, css::Value::of_colour({r, g, b})}; }
// The texts passed in are string literals, which last as long as the program, so the views stay
// valid in the list.
Step string(std::string_view s) { return {Event::String, css::Value::of_text(s)}; }
Step url(std::string_view s) { return {Event::Url, css::Value::of_text(s)}; }
// Only opens the call: its arguments follow as ordinary steps and function_end() must close it, as
// in the "content" entry.
Step function(std::string_view name) { return {Event::Function, css::Value::of_word(css::keyword_id(name), name)}; }
Step function_end() { return {Event::FunctionEnd, {}}; }
Step comma() { return {Event::Operator, css::Value::of_operator(css::OPERATOR_COMMA)}; }
Step important() { return {Event::Important, {}}; }

// Must stay equal to the literal 3 that length() compares with.
constexpr std::uint32_t EM = 3;
constexpr std::uint32_t PX = 5;
constexpr std::uint32_t PT = 9;

std::vector<Declaration> declarations() {
    const std::vector<Declaration> mix = {
        {css::property_id("display"), {word("block")}},
        {css::property_id("margin"), {length(1, EM, 12, 2), length(0, css::UNIT_NONE)}},
        {css::property_id("font-weight"), {word("bolder")}},
        {css::property_id("font-size"), {length(2, EM)}},
        {css::property_id("font-family"), {string("Courier New"), comma(), word("monospace")}},
        {css::property_id("white-space"), {word("pre")}},
        {css::property_id("color"), {colour(0x33, 0x66, 0x99)}},
        {css::property_id("border"), {length(1, PX), word("solid"), colour(200, 200, 200)}},
        {css::property_id("background"), {url("img/back.png"), word("no-repeat"), word("left"), word("top")}},
        {css::property_id("text-decoration"), {word("underline")}},
        {css::property_id("list-style-type"), {word("decimal")}},
        {css::property_id("font"), {word("bold"), length(12, PT), word("Verdana"), comma(), word("sans-serif")}},
        {css::property_id("content"), {function("counter"), word("item"), function_end(), string(". ")}},
        {css::property_id("padding"), {length(4, PX), length(8, PX), important()}},
        {css::property_id("vertical-align"), {word("middle")}},
        {css::property_id("text-align"), {word("center")}},
        {css::property_id("width"), {length(50, css::UNIT_PERCENT)}},
        {css::property_id("unicode-bidi"), {word("bidi-override")}},
        {css::property_id("background-position"), {length(10, PX), length(20, PX)}},
        {css::property_id("text-shadow"), {length(1, PX), length(1, PX), word("gray")}},
    };
    // Whole copies of the mix are appended, and its 20 entries reach 4000 after exactly 200
    // copies.
    std::vector<Declaration> all;
    while (all.size() < 4000) all.insert(all.end(), mix.begin(), mix.end());
    return all;
}

void BM_PropsAnalyze(benchmark::State& state) {
    const std::vector<Declaration> list = declarations();
    for (auto _ : state) {
        props::DeclarationContext context;
        std::uint32_t answers = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            // The 4000 declarations form 500 blocks. As 8 does not divide 20, successive blocks
            // start at different entries of the mix, and the pattern repeats after 40
            // declarations.
            if (i % 8 == 0) context.clear_marks();  // a declaration block of eight
            const Declaration& d = list[i];
            context.start_property(d.property);
            answers |= props::analyze(context, Event::Begin, {});
            for (const Step& s : d.steps) {
                // The context leaves the function before the FunctionEnd event itself is analysed.
                if (s.event == Event::FunctionEnd) context.end_function();
                answers |= props::analyze(context, s.event, s.value);
            }
            answers |= props::analyze(context, Event::End, {});
        }
        // The answers are only merged and kept alive so the calls cannot be optimised away; a
        // refused value would not stop the run.
        benchmark::DoNotOptimize(answers);
        benchmark::DoNotOptimize(context.values.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(list.size()));
}
BENCHMARK(BM_PropsAnalyze);

}  // namespace
