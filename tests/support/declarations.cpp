/*
 * Runs declaration text through the real parser and rule compiler into a caller's context, then
 * prints the slots that were filled. `feed` lends the context to a scratch engine for one parse;
 * `slots` walks the marks and lets `slot_text` print a value by its kind. The small printers below
 * read fixed offsets from the stored bytes, following positions into stream A for list items and
 * stream B for texts. Reads outside the data turn into visible placeholder text, so a bad position
 * shows in the compared string.
 */
#include "support/declarations.hpp"

#include <optional>
#include <utility>

#include "css/compiler.hpp"
#include "css/engine.hpp"
#include "css/syntax/parser.hpp"
#include "css/syntax/tokens.hpp"
#include "support/css_recorder.hpp"

namespace quorbel::test {

namespace {

namespace qf = quorbel_format;
// A word that does not fit in `bytes` reads as 0xDEADBEEF, which stands out in the printed text,
// while the printing goes on.
std::uint32_t word(qf::ByteView bytes, std::size_t at) {
    const auto w = qf::slice(bytes, at, 4);
    return w ? qf::get_u32le(*w, 0) : 0xDEADBEEF;
}

// Reads a number record of six words, 24 bytes: unit at 4, sign at 8, integer part at 12, fraction
// at 16 and its digit count at 20. The value type at 0 is not printed.
std::string number_text(qf::ByteView bytes, std::size_t at) {
    const std::uint32_t unit = word(bytes, at + 4);
    std::string out = word(bytes, at + 8) ? "-" : "";
    out += std::to_string(word(bytes, at + 12));
    const std::uint32_t digits = word(bytes, at + 20);
    if (digits > 0) {
        std::string fraction = std::to_string(word(bytes, at + 16));
        // The fraction is stored as an integer and so loses its leading zeros: fraction 5 with 2
        // digits must print as .05, not .5.
        if (fraction.size() < digits) fraction.insert(0, digits - fraction.size(), '0');
        out += "." + fraction;
    }
    if (unit == css::UNIT_PERCENT) return out + "%";
    if (unit == css::UNIT_UNKNOWN) return out + "?";
    for (const css::NamedCode& row : css::UNIT_NAMES)
        if (row.code == unit) return out + std::string(row.name);
    // A unit code with no row in the table leaves the bare number.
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
    // The pair stores the length first, but `view` takes the position first, hence the crossed
    // offsets.
    const auto text = c.b.view(word(bytes, at + 4), word(bytes, at));
    if (!text) return "<outside stream B>";
    return quoted(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
}

// A part of a background position or a clip rectangle: a tag word and its value.
std::string part_text(qf::ByteView bytes, std::size_t at) {
    // A part takes 28 bytes, the tag and room for a 24-byte number, which is why callers step from
    // part to part by 28.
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
        // Read as signed, so that a counter value of -1 does not print as 4294967295.
        return stream_text(c, item, 0) + " " + std::to_string(static_cast<std::int32_t>(word(item, 8)));
    case css::slot::QUOTES: return stream_text(c, item, 0) + " " + stream_text(c, item, 8);
    case css::slot::CONTENT:
        switch (word(item, 0)) {
        case css::kind::TEXT:
        case css::kind::ADDRESS: return k + " " + stream_text(c, item, 4);
        case css::kind::QUOTE: return k + " " + std::to_string(word(item, 4));
        default:
            // Here the kind word is followed by two text pairs at 4 and 12 and two code words at
            // 20 and 24.
            return k + " " + stream_text(c, item, 4) + " " + stream_text(c, item, 12) + " " +
                   std::to_string(word(item, 20)) + " " + std::to_string(word(item, 24));
        }
    default: {  // text-shadow
        // Two numbers of 24 bytes, then the blur's tag at 48 with its number at 52, then the
        // colour's tag at 76 with its three bytes at 80. A tag without a value prints alone.
        std::string out = number_text(item, 0) + " " + number_text(item, 24);
        out += word(item, 48) == css::kind::NUMBER ? " 26 " + number_text(item, 52) : " " + std::to_string(word(item, 48));
        out += word(item, 76) == css::kind::COLOUR ? " 34 " + colour_text(item, 80) : " " + std::to_string(word(item, 76));
        return out;
    }
    }
}

}  // namespace

std::uint32_t feed(props::DeclarationContext& context, std::string_view declarations) {
    css::RuleEngine engine;
    // The context is moved in and moved back after the parse, so what it held before is kept and
    // several calls can build on one context. In between, the caller's object is in a moved-from
    // state.
    engine.context = std::move(context);
    css::RuleCompiler compiler(engine);
    css::Parser parser(qf::as_bytes(declarations), compiler);
    (void)parser.declarations();
    context = std::move(engine.context);
    return compiler.analyser_failure();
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
        // A list slot holds only the item count and, at 4, the position of the first item in
        // stream A. Items lie side by side: with position 100 and size 28, the third is read at
        // 156.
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
    // The remaining kinds keep a single code word.
    default: return out + " " + std::to_string(word(v, 0));
    }
}

std::string slots(const props::DeclarationContext& c) {
    std::string out;
    for (std::uint32_t s = 0; s < css::SLOT_COUNT; ++s) {
        const std::uint32_t mark = c.marks[s];
        if (mark == 0) continue;
        // Tested on the text rather than on `s`, since unmarked slots before the first printed one
        // are skipped.
        if (!out.empty()) out += "; ";
        out += std::to_string(s);
        // The two marks are separate bits, so a slot can print as "5!", "5=26 1px" or "5!=26 1px".
        if (mark & css::MARK_IMPORTANT) out += "!";
        if (mark & css::MARK_SPECIFIED) out += "=" + slot_text(c, s);
    }
    return out;
}

}  // namespace quorbel::test
