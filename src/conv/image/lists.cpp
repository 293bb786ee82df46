// List markers, and the handlers of the list elements (dir, menu, ol, ul) and of li.

#include "conv/image/lists.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "conv/image/tags.hpp"
#include "conv/text.hpp"
#include "css/syntax/properties.hpp"
#include "engine.hpp"
#include "streams.hpp"
#include "streams/values.hpp"

namespace quorbel::conv::image {

namespace qf = quorbel_format;
namespace b = css::builder;

namespace {


constexpr std::uint8_t LF = 0x0A;
constexpr std::uint8_t CASE_BIT = 0x20;  // 'A' + 0x20 = 'a'

constexpr std::string_view FUN_ITEM = "FUN_1001fa70";
constexpr std::string_view MARKER_IMAGE =
    "list-style-image: the image branch (conv+0x58, builder slot +0x3c), B16";
constexpr std::string_view FUN_LIST_END = "FUN_1001ff50";
constexpr std::string_view NO_SAVED_LIST = "a list closing with no saved state at conv+0x50";

// The numbers the attribute `code` of the element gives, in stored order.
template <class Each>
void for_each_number(const TagCall& call, std::uint32_t code, Each each) {
    for (const dom::Attribute& attribute : dom::attributes_of(call.page, call.node)) {
        if (attribute.code != code) continue;
        if (const auto n = attr_number(qf::as_chars(call.page.bytes(attribute.value)))) each(*n);
    }
}

[[nodiscard]] std::string lower_cased(std::string text) {
    // Setting the bit in every character leaves the "0" of roman_text alone, since 0x30 already
    // contains 0x20.
    for (char& c : text) c = static_cast<char>(c | CASE_BIT);
    return text;
}

[[nodiscard]] std::string upper_cased(std::string text) {
    // Only fit for letters: a digit would lose the bit too ('0' becomes 0x10). The one caller
    // passes letters_text, which yields nothing but 'a' to 'z'.
    for (char& c : text) c = static_cast<char>(c & ~CASE_BIT);
    return text;
}

}  // namespace

std::string decimal_text(std::int32_t counter) {
    return std::to_string(counter);
}

std::string roman_text(std::uint32_t counter) {
    if (counter == 0) return "0";
    if (counter >= 4000) return "MMMM";
    // Per place from the thousands down: the letters of one, five and ten of that place.
    constexpr std::array<std::array<char, 3>, 4> PLACES = {{{'M', '?', '?'}, {'C', 'D', 'M'}, {'X', 'L', 'C'},
                                                            {'I', 'V', 'X'}}};
    // Patterns for the digits 0 to 9, where '1', '5' and 'X' stand for the one, five and ten
    // letters of the place. 1994 takes "1", "1X", "1X", "15" and becomes M, CM, XC, IV. The '?'
    // entries are not reached, as the cut at 4000 keeps the thousands digit at 3 or less.
    constexpr std::array<std::string_view, 10> DIGITS = {"", "1", "11", "111", "15", "5", "51", "511", "5111", "1X"};
    std::string out;
    std::uint32_t scale = 1000;
    for (const auto& place : PLACES) {
        const std::uint32_t digit = counter / scale % 10;
        for (const char c : DIGITS[digit]) out.push_back(c == '1' ? place[0] : c == '5' ? place[1] : place[2]);
        scale /= 10;
    }
    return out;
}

std::string letters_text(std::uint32_t counter) {
    std::uint64_t n = std::max<std::uint32_t>(counter, 1);
    std::string out;
    while (n > 0) {
        // There is no zero digit, so one is taken off before each division. For 28: 27 % 26 gives
        // 'b', 27 / 26 leaves 1, which becomes 0 and gives 'a'; reversed, "ab".
        --n;
        out.push_back(static_cast<char>('a' + n % 26));
        n /= 26;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

Marker marker_for(std::uint32_t list_style_type, std::int32_t counter) {
    // A negative counter turns into a huge unsigned number, so the roman styles show "MMMM." for
    // it; only the decimal styles keep the sign.
    const auto number = static_cast<std::uint32_t>(counter);
    switch (list_style_type) {
    case list_style::CIRCLE: return Bullet{BULLET_CIRCLE};
    case list_style::SQUARE: return Bullet{BULLET_SQUARE};
    case list_style::DECIMAL:
    case list_style::DECIMAL_LEADING_ZERO: return decimal_text(counter) + ".";
    case list_style::LOWER_ROMAN: return lower_cased(roman_text(number)) + ".";
    case list_style::UPPER_ROMAN: return roman_text(number) + ".";
    case list_style::LOWER_ALPHA: return letters_text(number) + ".";
    case list_style::UPPER_ALPHA: return upper_cased(letters_text(number)) + ".";
    default: return Bullet{BULLET_DISC};
    }
}

std::uint32_t write_bullet(b::DocumentBuilder& builder, std::uint32_t kind) {
    // Taken before the append, so that the break record points at the line feed itself and not
    // past it.
    const std::uint32_t position = builder.position();
    static constexpr std::uint8_t LINE_FEED[] = {LF};
    if (!b::append_bytes(builder.text, builder.document_charset, LINE_FEED)) return b::E_INCONSISTENT;
    builder.breaks.push_back({position, 0, kind});
    // The page's break count has to grow together with the break list; a failed append returns
    // before either is touched.
    ++builder.page.break_count;
    return 0;
}

qf::ConvResult<void> handle_list(const TagCall& call) {
    PageWalkState& state = call.state;
    if (!call.end) {
        // The outer list's flags and counter go onto a stack, so that after a nested list closes,
        // the outer numbering continues where it stopped.
        state.list_saves.push_back(ListSave{state.list_flags, state.item_counter});
        ++state.list_depth;
        state.list_flags = 0;
        state.item_counter = 0;
        for_each_number(call, dom::ATTRIBUTE_START, [&](std::uint32_t n) {
            // One less than `start`, because handle_list_item adds one before it uses the counter:
            // start="3" stores 2 and the first item shows 3. A start of 0 stores 0, so that list
            // begins at 1. With repeated attributes the last readable number wins.
            state.item_counter = static_cast<std::int32_t>(n == 0 ? 0 : n - 1);
        });
        return {};
    }
    // An end tag without an open list is ignored.
    if (state.list_depth == 0) return {};
    --state.list_depth;
    if (state.list_saves.empty()) return qf::refuse(std::string(FUN_LIST_END), std::string(NO_SAVED_LIST));
    state.list_flags = state.list_saves.back().marker_bits;
    state.item_counter = state.list_saves.back().item_counter;
    state.list_saves.pop_back();
    return {};
}

qf::ConvResult<void> handle_list_item(const TagCall& call) {
    if (call.end) return {};
    PageWalkState& state = call.state;
    b::DocumentBuilder& builder = call.builder;
    const css::ComputedStyle& style = call.style;

    // Counted before the checks below, so an item that gets no marker still uses up a number. The
    // addition is done unsigned because signed overflow would be undefined.
    state.item_counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(state.item_counter) + 1);
    // `value` replaces the count, and later items go on from it: after value="7" the next item is
    // 8.
    for_each_number(call, dom::ATTRIBUTE_VALUE,
                    [&](std::uint32_t n) { state.item_counter = static_cast<std::int32_t>(n == 0 ? 1 : n); });

    if (style.kinds[css::slot::LIST_STYLE_IMAGE] == css::kind::ADDRESS)
        return qf::refuse(std::string(FUN_ITEM), std::string(MARKER_IMAGE));
    if (style.kinds[css::slot::LIST_STYLE_TYPE] != css::kind::LIST_STYLE) return {};

    const bool own_line = style.kinds[css::slot::LIST_STYLE_POSITION] == css::kind::POSITION_WORD &&
                          streams::slot_word(style, css::slot::LIST_STYLE_POSITION) == css::POSITION_OUTSIDE;
    // An outside marker first gets a line feed with a break of its own kind, then the marker, then
    // the line break at the end of this function.
    if (own_line)
        if (auto written = b::check_answer(write_bullet(builder, BULLET_OWN_LINE), FUN_ITEM); !written) return written;

    const Marker marker = marker_for(streams::slot_word(style, css::slot::LIST_STYLE_TYPE), state.item_counter);
    std::uint32_t answer = 0;
    // A bullet is itself a line feed with a break record, while a number is plain text encoded in
    // the document charset; both failures end up in the one answer checked below.
    if (const auto* bullet = std::get_if<Bullet>(&marker))
        answer = write_bullet(builder, bullet->kind);
    else if (!b::append_bytes(builder.text, builder.document_charset, qf::as_bytes(std::get<std::string>(marker))))
        answer = b::E_INCONSISTENT;
    if (auto written = b::check_answer(answer, FUN_ITEM); !written) return written;

    if (own_line) {
        state.last_byte = LF;
        return b::check_answer(streams::line_break(builder, 2), FUN_ITEM);
    }
    state.last_byte = 0;
    // An inside marker shares its line with the item's text, so a space separates the two.
    static constexpr std::uint8_t SPACE[] = {' '};
    return text::add_8bit_text(call.converter, builder, SPACE);
}

}  // namespace quorbel::conv::image
