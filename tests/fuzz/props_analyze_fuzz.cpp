// Any sequence of declaration events, in any order, for any property: every answer is 0 (the
// streams are never displaced here), no write leaves its slot, every marked slot's value kind
// fits its slot, and every text, address and list item a marked slot names lies inside its
// stream.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "css/syntax/sink.hpp"
#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"
#include "props.hpp"

namespace quorbel::fuzz {

namespace {

using props::Event;

constexpr std::string_view TEXTS = "a.png#f00 Times red";

void check_slots(const props::DeclarationContext& c) {
    require(c.a.write == c.a.bytes.size() && c.b.write == c.b.bytes.size(), "streams only grow at their end");
    for (std::uint32_t s = 0; s < css::SLOT_COUNT; ++s) {
        if ((c.marks[s] & css::MARK_SPECIFIED) == 0) continue;
        require(s != 0, "slot 0 is never written");
        const auto width = css::kind_width(c.kinds[s]);
        require(width && *width <= css::SLOT_WIDTHS[s], "a value kind fits its slot");
        if (*width != 8) continue;  // the kinds of two words: a text, an address or a list
        const quorbel_format::ByteView v = c.value(s);
        const std::uint32_t first = quorbel_format::get_u32le(v, 0);
        const std::uint32_t second = quorbel_format::get_u32le(v, 4);
        if (c.kinds[s] == css::kind::LIST)
            require(c.a.view(second, first * props::item_size(s)).has_value(), "list items lie in stream A");
        else
            require(c.b.view(second, first).has_value(), "a text lies in stream B");
    }
}

}  // namespace

void props_analyze(quorbel_format::ByteView data) {
    Input in(data);
    props::DeclarationContext c;
    c.sheet = static_cast<std::uint32_t>(in.take(1));
    c.inline_style = (in.take(1) & 1) != 0;
    // Each step is one byte: 0 starts a property (the next byte), 13 a declaration block,
    // 1 to 12 the event of that number with its value taken from the bytes after it.
    for (std::size_t steps = 0; !in.rest().empty() && steps < 4096; ++steps) {
        const auto op = static_cast<std::uint32_t>(in.take(1) % 14);
        if (op == 13) {
            c.clear_marks();
            continue;
        }
        if (op == 0) c.start_property(static_cast<std::uint32_t>(in.take(1) % 124));
        const Event event = op == 0 ? Event::Begin : static_cast<Event>(op);
        css::Value value;
        switch (event) {
        case Event::Number: {
            css::Number n;
            n.value_type = static_cast<std::uint32_t>(in.take(1) % 9 + 1);
            n.unit = static_cast<std::uint32_t>(in.take(1) % 18);
            n.negative = static_cast<std::uint32_t>(in.take(1) & 1);
            n.integer = static_cast<std::uint32_t>(in.take(2));
            n.fraction = static_cast<std::uint32_t>(in.take(1));
            n.fraction_digits = static_cast<std::uint32_t>(in.take(1) % 4);
            value = css::Value::of_number(n);
            break;
        }
        case Event::Colour: {
            const auto rgb = in.take(3);
            value = css::Value::of_colour({static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                           static_cast<std::uint8_t>(rgb)});
            break;
        }
        case Event::String:
        case Event::Url: {
            const auto at = static_cast<std::size_t>(in.take(1) % TEXTS.size());
            value = css::Value::of_text(TEXTS.substr(at, static_cast<std::size_t>(in.take(1) % 8)));
            break;
        }
        case Event::Ident:
        case Event::Function: {
            const auto id = static_cast<std::uint32_t>(in.take(1));
            value = id >= 1 && id <= css::VALUE_KEYWORDS.size()
                        ? css::Value::of_word(id, css::VALUE_KEYWORDS[id - 1].name)
                        : css::Value::of_word(0, TEXTS.substr(10, 5));
            break;
        }
        case Event::Range: value = css::Value::of_range(0x40, static_cast<std::uint32_t>(in.take(2))); break;
        case Event::Operator:
            value = css::Value::of_operator((in.take(1) & 1) ? css::OPERATOR_COMMA : css::OPERATOR_SLASH);
            break;
        case Event::FunctionEnd: c.end_function(); break;
        default: break;
        }
        if (c.analyser == 0) continue;
        require(props::analyze(c, event, value) == 0, "streams written at their end take every write");
        check_slots(c);
    }
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(props_analyze)
