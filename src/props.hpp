#pragma once
// The property value analysers: the declaration context they write (80 property slots with
// their mark words, value kinds and value block, two byte streams for texts and list items,
// and the working words of the declaration being read), and props::analyze, which hands one
// event of a declaration to the analyser of the current property.
//
// How a caller drives the analysers, declaration by declaration (the style engine's rule
// compiler does this for every declaration of a sheet or a `style` attribute):
//   clear_marks()              when a declaration block begins;
//   start_property(id)         when a declaration names its property (id from css::property_id);
//   analyze(Event::Begin)      then, only when `analyser` is not 0 (the property has one):
//   analyze(a value event)     for each value, in order; before FunctionEnd the caller calls
//                              end_function();
//   analyze(Event::Important)  for `!important`;
//   analyze(Event::End)        when the declaration ends.
// Afterwards the slots whose mark word has MARK_SPECIFIED hold the declaration's values: their
// kinds say what the value is, and the value is at the slot's place (css::SLOT_PLACES).
//
// The context never clears its value kinds, values, pending item or streams: a slot that the
// current block did not mark keeps an older value, so only marked slots count. Texts and items
// stay in the streams for the context's life, so a stored (length, position) pair stays valid.
// One context belongs to one style engine and one thread; analyze allocates only when a stream
// grows.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "css/syntax/properties.hpp"
#include "quorbel_format/bytes.hpp"

namespace quorbel::props {

// The events of a declaration, with the value record each carries (css::Value).
enum class Event : std::uint32_t {
    Begin = 1,        // a declaration of the current property begins (no value)
    End = 2,          // the declaration ends (no value)
    Number = 3,       // a number, percentage or dimension (Number)
    Colour = 4,       // a colour: a `#` value, rgb() or a colour name (Colour)
    String = 5,       // a string (Text)
    Ident = 6,        // an identifier (Word)
    Url = 7,          // a url() address (Text)
    Range = 8,        // a unicode range (Range); no analyser uses it
    Function = 9,     // a function begins (Word: its name)
    FunctionEnd = 10, // the function ends (no value)
    Operator = 11,    // `,` or `/` (Operator)
    Important = 12,   // `!important` (no value)
};

// The answer of analyze when a stream write fails.
inline constexpr std::uint32_t E_STREAM_WRITE = 0x8007000B;

// The size of the pending item, in which list analysers assemble an item before writing it.
inline constexpr std::size_t PENDING_ITEM_SIZE = 84;

// The list items in stream A, assembled in the pending item: the offsets of their fields
// (32-bit words; a text is a (length, position) pair in stream B) and their sizes.
namespace item {
// Content items: the kind (css::kind TEXT, ADDRESS, QUOTE, ATTR, COUNTER or COUNTERS), then
// six words: a string's or address's text, rest 0; a quote's code (1 open-quote, 2 close-quote,
// 3 no-open-quote, 4 no-close-quote), rest 0; a function's name, separator, style kind
// (LIST_STYLE, INHERIT or NONE) and list style code.
inline constexpr std::size_t KIND = 0;
inline constexpr std::size_t NAME_LENGTH = 4;  // also the quote code
inline constexpr std::size_t NAME_POSITION = 8;
inline constexpr std::size_t SEPARATOR_LENGTH = 12;
inline constexpr std::size_t SEPARATOR_POSITION = 16;
inline constexpr std::size_t STYLE_KIND = 20;
inline constexpr std::size_t STYLE_CODE = 24;
inline constexpr std::uint32_t CONTENT_SIZE = 28;
// Counter items: the name, then the value (a signed word).
inline constexpr std::size_t COUNTER_VALUE = 8;
inline constexpr std::uint32_t COUNTER_SIZE = 12;
// Quote pairs: the opening quote, then the closing one.
inline constexpr std::size_t CLOSE_QUOTE = 8;
inline constexpr std::uint32_t QUOTE_PAIR_SIZE = 16;
// Family items: kind GENERIC_FAMILY with the family code (1 serif, 2 sans-serif, 3 cursive,
// 4 fantasy, 5 monospace) and 0, or kind TEXT with the name.
inline constexpr std::size_t FAMILY_VALUE = 4;
inline constexpr std::uint32_t FAMILY_SIZE = 12;
// Shadow items: horizontal and vertical offsets (number values), the blur's tag (NONE or
// NUMBER) and number value, the colour's tag (NONE or COLOUR), its three bytes and a pad byte.
inline constexpr std::size_t SHADOW_VERTICAL = 24;
inline constexpr std::size_t SHADOW_BLUR_TAG = 48;
inline constexpr std::size_t SHADOW_BLUR = 52;
inline constexpr std::size_t SHADOW_COLOUR_TAG = 76;
inline constexpr std::size_t SHADOW_COLOUR = 80;
inline constexpr std::uint32_t SHADOW_SIZE = 84;
}  // namespace item

// The size of an item of a list slot (content, quotes, counters, font-family, text-shadow).
[[nodiscard]] constexpr std::uint32_t item_size(std::uint32_t slot) {
    switch (slot) {
    case css::slot::CONTENT: return item::CONTENT_SIZE;
    case css::slot::QUOTES: return item::QUOTE_PAIR_SIZE;
    case css::slot::TEXT_SHADOW: return item::SHADOW_SIZE;
    case css::slot::FONT_FAMILY: return item::FAMILY_SIZE;
    default: return item::COUNTER_SIZE;
    }
}

// A byte stream of the context. Streams only grow: a write puts its bytes at the write
// position, which then moves past them.
struct Stream {
    quorbel_format::Bytes bytes;  // the stream; its length is bytes.size()
    std::uint32_t current = 0;    // the end of the bytes last written
    std::uint32_t write = 0;      // where the next write goes

    // Writes `data` at the write position, extending the stream with zero bytes as needed, and
    // answers the position of its first byte. Nothing when the write position lies past the
    // stream's end or the stream would pass 4 GiB; the stream is then unchanged.
    [[nodiscard]] std::optional<std::uint32_t> append(quorbel_format::ByteView data);
    // The bytes [position, position + length) of the stream, or nothing outside it.
    [[nodiscard]] std::optional<quorbel_format::ByteView> view(std::uint32_t position, std::uint32_t length) const;

    friend bool operator==(const Stream&, const Stream&) = default;
};

struct DeclarationContext {
    Stream a;  // item records of list values
    Stream b;  // texts: strings, addresses, names

    // Per slot: the mark word (css::MARK_*), the value kind (css::kind) and the origin word,
    // which marking sets to -1 while `inline_style` is set (the cascade reads it).
    std::array<std::uint32_t, css::SLOT_COUNT> marks{};
    std::array<std::uint32_t, css::SLOT_COUNT> kinds{};
    std::array<std::int32_t, css::SLOT_COUNT> origins{};
    // Every slot's value at its place.
    std::array<std::uint8_t, css::VALUE_BLOCK_SIZE> values{};

    std::uint32_t property = 0;   // the current property id (0: none)
    std::uint32_t analyser = 0;   // its analyser address (0: no analysis)
    bool inline_style = false;    // a `style` attribute is being read
    std::uint32_t sheet = 0;      // the index of the sheet being read

    // The working words of the declaration being read: a state or counter word A, counter
    // words B and C, and the function word.
    std::uint32_t word_a = 0;
    std::uint32_t word_b = 0;
    std::uint32_t word_c = 0;
    std::uint32_t function_word = 0;
    // Where a list item is assembled. Never cleared: an item keeps, in the fields it does not
    // set, what an earlier item left there.
    std::array<std::uint8_t, PENDING_ITEM_SIZE> pending{};

    // A declaration block begins: every mark word becomes 0.
    void clear_marks() { marks.fill(0); }
    // A declaration of property `id` begins: the current property and its analyser address
    // are set and the working words cleared.
    void start_property(std::uint32_t id);
    // A function of the value ends: the function word is cleared.
    void end_function() { function_word = 0; }
    // The value area of a slot (css::SLOT_WIDTHS bytes at its place).
    [[nodiscard]] quorbel_format::ByteView value(std::uint32_t slot) const;

    friend bool operator==(const DeclarationContext&, const DeclarationContext&) = default;
};

// The analyser address of a property id (the analyser column of css::CSS_PROPERTIES), 0 for a
// property without analyser and for an id outside 1 to 122.
[[nodiscard]] std::uint32_t analyser_address(std::uint32_t id);

// Runs the analyser of the context's current property on one event whose record has the tag
// the event names (Event). Answers 0, or E_STREAM_WRITE when a stream write failed: the
// analyser stopped there, and what it had written before keeps its values and marks. Values
// an analyser does not accept are ignored (answer 0). Does nothing when the context's
// analyser address is 0.
[[nodiscard]] std::uint32_t analyze(DeclarationContext& context, Event event, const css::Value& value);

}  // namespace quorbel::props
