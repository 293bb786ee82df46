#include "support/declarations.hpp"

#include <optional>

#include "css/parser.hpp"
#include "css/tokens.hpp"
#include "support/css_recorder.hpp"

namespace quorbel::test {

namespace {

namespace qf = quorbel_format;
using props::Event;

// The analysers' side of the style engine's parse receiver.
class Feeder : public css::CssSink {
public:
    explicit Feeder(props::DeclarationContext& context) : c_(context) {}

    std::uint32_t failure = 0;  // the first non-zero answer of analyze

    std::int32_t error(std::uint32_t, std::uint32_t, std::uint32_t) override { return 0; }
    std::int32_t begin(std::uint32_t construct) override {
        if (construct == css::CONSTRUCT_BLOCK) c_.clear_marks();
        return 0;
    }
    std::int32_t end(std::uint32_t construct) override {
        if (construct == css::CONSTRUCT_DECLARATION) return send(Event::End, {});
        if (construct == css::CONSTRUCT_FUNCTION) {
            c_.end_function();
            return send(Event::FunctionEnd, {});
        }
        return 0;
    }
    std::int32_t charset(std::string_view) override { return 0; }
    std::int32_t import(std::string_view) override { return 0; }
    std::int32_t import_medium(std::uint32_t, std::string_view) override { return 0; }
    std::int32_t media_medium(std::uint32_t, std::string_view) override { return 0; }
    std::int32_t element(std::string_view) override { return 0; }
    std::int32_t attribute(std::string_view, std::uint32_t, std::uint32_t, std::string_view) override { return 0; }
    std::int32_t id(std::string_view) override { return 0; }
    std::int32_t pseudo(std::uint32_t, std::string_view, std::string_view) override { return 0; }
    std::int32_t combinator(std::uint32_t) override { return 0; }
    std::int32_t property(std::string_view name) override {
        c_.start_property(css::property_id(name));
        return send(Event::Begin, {});
    }
    std::int32_t number(std::uint32_t sign, std::uint32_t value_type, std::uint32_t unit, std::uint32_t integer,
                        std::uint32_t fraction, std::uint32_t fraction_digits) override {
        const css::Number n{value_type, unit, sign == css::SIGN_MINUS ? 1u : 0u, integer, fraction, fraction_digits};
        return send(Event::Number, css::Value::of_number(n));
    }
    std::int32_t color(std::uint32_t rgb) override {
        const css::Rgb colour{static_cast<std::uint8_t>(rgb), static_cast<std::uint8_t>(rgb >> 8),
                              static_cast<std::uint8_t>(rgb >> 16)};
        return send(Event::Colour, css::Value::of_colour(colour));
    }
    std::int32_t string(std::string_view text) override { return send(Event::String, css::Value::of_text(text)); }
    std::int32_t ident(std::string_view text) override {
        const std::uint32_t keyword = css::keyword_id(text);
        if (keyword == 0) {
            if (const auto colour = css::colour_name(text)) return send(Event::Colour, css::Value::of_colour(*colour));
        }
        return send(Event::Ident, css::Value::of_word(keyword, text));
    }
    std::int32_t url(std::string_view text) override { return send(Event::Url, css::Value::of_text(text)); }
    std::int32_t unicode_range(std::uint32_t first, std::uint32_t last) override {
        return send(Event::Range, css::Value::of_range(first, last));
    }
    std::int32_t function(std::uint32_t, std::uint32_t, std::string_view name) override {
        return send(Event::Function, css::Value::of_word(css::keyword_id(name), name));
    }
    std::int32_t operator_token(std::uint32_t op) override { return send(Event::Operator, css::Value::of_operator(op)); }
    std::int32_t important() override { return send(Event::Important, {}); }

private:
    std::int32_t send(Event e, const css::Value& v) {
        if (c_.analyser == 0) return 0;
        const std::uint32_t answer = props::analyze(c_, e, v);
        if (answer == 0) return 0;
        if (failure == 0) failure = answer;
        return -1;
    }

    props::DeclarationContext& c_;
};

std::uint32_t word(qf::ByteView bytes, std::size_t at) {
    const auto w = qf::slice(bytes, at, 4);
    return w ? qf::get_u32le(*w, 0) : 0xDEADBEEF;
}

std::string number_text(qf::ByteView bytes, std::size_t at) {
    const std::uint32_t unit = word(bytes, at + 4);
    std::string out = word(bytes, at + 8) ? "-" : "";
    out += std::to_string(word(bytes, at + 12));
    const std::uint32_t digits = word(bytes, at + 20);
    if (digits > 0) {
        std::string fraction = std::to_string(word(bytes, at + 16));
        if (fraction.size() < digits) fraction.insert(0, digits - fraction.size(), '0');
        out += "." + fraction;
    }
    if (unit == css::UNIT_PERCENT) return out + "%";
    if (unit == css::UNIT_UNKNOWN) return out + "?";
    for (const css::NamedCode& row : css::UNIT_NAMES)
        if (row.code == unit) return out + std::string(row.name);
    return out;
}

std::string colour_text(qf::ByteView bytes, std::size_t at) {
    const auto rgb = qf::slice(bytes, at, 3);
    if (!rgb) return "#?";
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", (*rgb)[0], (*rgb)[1], (*rgb)[2]);
    return text;
}

// A (length, position) pair at `at` naming bytes of stream B.
std::string stream_text(const props::DeclarationContext& c, qf::ByteView bytes, std::size_t at) {
    const auto text = c.b.view(word(bytes, at + 4), word(bytes, at));
    if (!text) return "<outside stream B>";
    return quoted(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
}

// A part of a background position or a clip rectangle: a tag word and its value.
std::string part_text(qf::ByteView bytes, std::size_t at) {
    const std::uint32_t tag = word(bytes, at);
    if (tag == css::kind::NUMBER) return "[26 " + number_text(bytes, at + 4) + "]";
    if (tag == css::kind::POSITION_WORD) return "[29 " + std::to_string(word(bytes, at + 4)) + "]";
    return "[" + std::to_string(tag) + "]";
}

// One item of a list slot.
std::string item_text(const props::DeclarationContext& c, std::uint32_t slot, qf::ByteView item) {
    const std::string k = std::to_string(word(item, 0));
    switch (slot) {
    case css::slot::FONT_FAMILY:
        return word(item, 0) == css::kind::TEXT ? k + " " + stream_text(c, item, 4) : k + " " + std::to_string(word(item, 4));
    case css::slot::COUNTER_RESET:
    case css::slot::COUNTER_INCREMENT:
        return stream_text(c, item, 0) + " " + std::to_string(static_cast<std::int32_t>(word(item, 8)));
    case css::slot::QUOTES: return stream_text(c, item, 0) + " " + stream_text(c, item, 8);
    case css::slot::CONTENT:
        switch (word(item, 0)) {
        case css::kind::TEXT:
        case css::kind::ADDRESS: return k + " " + stream_text(c, item, 4);
        case css::kind::QUOTE: return k + " " + std::to_string(word(item, 4));
        default:
            return k + " " + stream_text(c, item, 4) + " " + stream_text(c, item, 12) + " " +
                   std::to_string(word(item, 20)) + " " + std::to_string(word(item, 24));
        }
    default: {  // text-shadow
        std::string out = number_text(item, 0) + " " + number_text(item, 24);
        out += word(item, 48) == css::kind::NUMBER ? " 26 " + number_text(item, 52) : " " + std::to_string(word(item, 48));
        out += word(item, 76) == css::kind::COLOUR ? " 34 " + colour_text(item, 80) : " " + std::to_string(word(item, 76));
        return out;
    }
    }
}

}  // namespace

std::uint32_t feed(props::DeclarationContext& context, std::string_view declarations) {
    Feeder feeder(context);
    css::Parser parser(qf::as_bytes(declarations), feeder);
    (void)parser.declarations();
    return feeder.failure;
}

std::string slot_text(const props::DeclarationContext& c, std::uint32_t slot) {
    const std::uint32_t k = c.kinds[slot];
    const qf::ByteView v = c.value(slot);
    std::string out = std::to_string(k);
    switch (k) {
    case css::kind::NOTHING:
    case css::kind::AUTO:
    case css::kind::INHERIT:
    case css::kind::INVERT:
    case css::kind::NONE:
    case css::kind::NORMAL:
    case css::kind::TRANSPARENT: return out;
    case css::kind::NUMBER: return out + " " + number_text(v, 0);
    case css::kind::NUMBER_PAIR: return out + " " + number_text(v, 0) + " " + number_text(v, 24);
    case css::kind::COLOUR: return out + " " + colour_text(v, 0);
    case css::kind::TEXT:
    case css::kind::ADDRESS: return out + " " + stream_text(c, v, 0);
    case css::kind::BACKGROUND_POSITION: return out + " " + part_text(v, 0) + " " + part_text(v, 28);
    case css::kind::RECTANGLE:
        return out + " " + part_text(v, 0) + " " + part_text(v, 28) + " " + part_text(v, 56) + " " + part_text(v, 84);
    case css::kind::LIST: {
        const std::uint32_t count = word(v, 0);
        const std::size_t size = props::item_size(slot);
        out += " [";
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto item = c.a.view(static_cast<std::uint32_t>(word(v, 4) + i * size), static_cast<std::uint32_t>(size));
            if (i > 0) out += ", ";
            out += item ? item_text(c, slot, *item) : "<outside stream A>";
        }
        return out + "]";
    }
    default: return out + " " + std::to_string(word(v, 0));
    }
}

std::string slots(const props::DeclarationContext& c) {
    std::string out;
    for (std::uint32_t s = 0; s < css::SLOT_COUNT; ++s) {
        const std::uint32_t mark = c.marks[s];
        if (mark == 0) continue;
        if (!out.empty()) out += "; ";
        out += std::to_string(s);
        if (mark & css::MARK_IMPORTANT) out += "!";
        if (mark & css::MARK_SPECIFIED) out += "=" + slot_text(c, s);
    }
    return out;
}

}  // namespace quorbel::test
