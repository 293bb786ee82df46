#pragma once
// The property model of the style engine: the property table CSS_PROPERTIES (every CSS 2
// property with its id, the address of its analyser and the slots that analyser writes), the
// keyword table VALUE_KEYWORDS, the 80 property slots with their places and widths in the
// 1192-byte value block, the mark bits and value kinds of a slot, and the value record that
// carries one value of a declaration to the analysers (props::analyze).
//
// Every number that a slot or a stream keeps is a 32-bit little-endian word (a colour is three
// bytes: red, green, blue). A number value is six words, 24 bytes: value type, unit code,
// negative flag, integer part, fraction (the digits after the point read as an integer) and
// its digit count. A text or an address is a (length, position) pair of words naming bytes of
// the declaration context's text stream.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "css/syntax/colours.hpp"
#include "text.hpp"

namespace quorbel::css {

// ---- Slots

inline constexpr std::uint32_t SLOT_COUNT = 80;
inline constexpr std::size_t VALUE_BLOCK_SIZE = 1192;

// Bits of a slot's mark word.
inline constexpr std::uint32_t MARK_SPECIFIED = 0x08;
inline constexpr std::uint32_t MARK_IMPORTANT = 0x10;

// The slots by property. Four sides are top, right, bottom, left, in that order.
namespace slot {
inline constexpr std::uint32_t MARGIN_TOP = 1;          // to 4
inline constexpr std::uint32_t PADDING_TOP = 5;         // to 8
inline constexpr std::uint32_t BORDER_TOP_WIDTH = 9;    // to 12
inline constexpr std::uint32_t BORDER_TOP_COLOR = 13;   // to 16
inline constexpr std::uint32_t BORDER_TOP_STYLE = 17;   // to 20
inline constexpr std::uint32_t DISPLAY = 21;
inline constexpr std::uint32_t POSITION = 22;
inline constexpr std::uint32_t TOP = 23;
inline constexpr std::uint32_t RIGHT = 24;
inline constexpr std::uint32_t BOTTOM = 25;
inline constexpr std::uint32_t LEFT = 26;
inline constexpr std::uint32_t FLOAT = 27;
inline constexpr std::uint32_t CLEAR = 28;
inline constexpr std::uint32_t Z_INDEX = 29;
inline constexpr std::uint32_t DIRECTION = 30;
inline constexpr std::uint32_t UNICODE_BIDI = 31;
inline constexpr std::uint32_t WIDTH = 32;
inline constexpr std::uint32_t MIN_WIDTH = 33;
inline constexpr std::uint32_t MAX_WIDTH = 34;
inline constexpr std::uint32_t HEIGHT = 35;
inline constexpr std::uint32_t MIN_HEIGHT = 36;
inline constexpr std::uint32_t MAX_HEIGHT = 37;
inline constexpr std::uint32_t LINE_HEIGHT = 38;
inline constexpr std::uint32_t VERTICAL_ALIGN = 39;
inline constexpr std::uint32_t OVERFLOW = 40;
inline constexpr std::uint32_t CLIP = 41;
inline constexpr std::uint32_t VISIBILITY = 42;
inline constexpr std::uint32_t CONTENT = 43;
inline constexpr std::uint32_t QUOTES = 44;
inline constexpr std::uint32_t COUNTER_RESET = 45;
inline constexpr std::uint32_t COUNTER_INCREMENT = 46;
inline constexpr std::uint32_t MARKER_OFFSET = 47;
inline constexpr std::uint32_t LIST_STYLE_TYPE = 48;
inline constexpr std::uint32_t LIST_STYLE_IMAGE = 49;
inline constexpr std::uint32_t LIST_STYLE_POSITION = 50;
inline constexpr std::uint32_t COLOR = 51;
inline constexpr std::uint32_t BACKGROUND_COLOR = 52;
inline constexpr std::uint32_t BACKGROUND_IMAGE = 53;
inline constexpr std::uint32_t BACKGROUND_REPEAT = 54;
inline constexpr std::uint32_t BACKGROUND_ATTACHMENT = 55;
inline constexpr std::uint32_t BACKGROUND_POSITION = 56;
inline constexpr std::uint32_t FONT_FAMILY = 57;
inline constexpr std::uint32_t FONT_STYLE = 58;
inline constexpr std::uint32_t FONT_VARIANT = 59;
inline constexpr std::uint32_t FONT_WEIGHT = 60;
inline constexpr std::uint32_t FONT_STRETCH = 61;
inline constexpr std::uint32_t FONT_SIZE = 62;
inline constexpr std::uint32_t FONT_SIZE_ADJUST = 63;
inline constexpr std::uint32_t TEXT_INDENT = 64;
inline constexpr std::uint32_t TEXT_ALIGN = 65;
inline constexpr std::uint32_t TEXT_DECORATION = 66;
inline constexpr std::uint32_t TEXT_SHADOW = 67;
inline constexpr std::uint32_t LETTER_SPACING = 68;
inline constexpr std::uint32_t WORD_SPACING = 69;
inline constexpr std::uint32_t TEXT_TRANSFORM = 70;
inline constexpr std::uint32_t WHITE_SPACE = 71;
inline constexpr std::uint32_t CAPTION_SIDE = 72;
inline constexpr std::uint32_t TABLE_LAYOUT = 73;
inline constexpr std::uint32_t BORDER_COLLAPSE = 74;
inline constexpr std::uint32_t BORDER_SPACING = 75;
inline constexpr std::uint32_t EMPTY_CELLS = 76;
inline constexpr std::uint32_t OUTLINE_COLOR = 77;
inline constexpr std::uint32_t OUTLINE_STYLE = 78;
inline constexpr std::uint32_t OUTLINE_WIDTH = 79;
}  // namespace slot

// The byte place of each slot's value in the value block, slot 0 first. Slot 0 belongs to no
// property and shares place 0 with slot 1; the places do not rise with the slot number
// everywhere (slots 24, 25 and 26 lie at 396, 348 and 372).
inline constexpr std::array<std::uint16_t, SLOT_COUNT> SLOT_PLACES = {
    0,    0,    24,   48,   72,   96,   120,  144,  168,  192,  216,  240,  264,  288,  291,  294,
    297,  300,  304,  308,  312,  316,  320,  324,  396,  348,  372,  420,  424,  428,  452,  456,
    460,  484,  508,  532,  556,  580,  604,  628,  652,  656,  768,  772,  780,  788,  796,  804,
    828,  832,  840,  844,  847,  852,  860,  864,  868,  924,  932,  936,  940,  944,  948,  972,
    996,  1020, 1028, 1032, 1040, 1064, 1088, 1092, 1096, 1100, 1104, 1108, 1156, 1160, 1164, 1168,
};

// The width of each slot's value area: the most bytes any value of the slot takes.
inline constexpr std::array<std::uint16_t, SLOT_COUNT> SLOT_WIDTHS = {
    0,  24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 3,  3,  3,   // 0-15
    3,  4,  4,  4,  4,  4,  4,  24, 24, 24, 24, 4,  4,  24, 4,  4,   // 16-31
    24, 24, 24, 24, 24, 24, 24, 24, 4,  112, 4, 8,  8,  8,  8,  24,  // 32-47
    4,  8,  4,  3,  3,  8,  4,  4,  56, 8,  4,  4,  4,  4,  24, 24,  // 48-63
    24, 8,  4,  8,  24, 24, 4,  4,  4,  4,  4,  48, 4,  3,  4,  24,  // 64-79
};

// Whether the value areas of slots 1 to 79 lie inside the block without overlapping.
[[nodiscard]] constexpr bool slot_areas_disjoint() {
    for (std::uint32_t a = 1; a < SLOT_COUNT; ++a) {
        if (SLOT_PLACES[a] + SLOT_WIDTHS[a] > VALUE_BLOCK_SIZE) return false;
        for (std::uint32_t b = a + 1; b < SLOT_COUNT; ++b)
            if (SLOT_PLACES[a] < SLOT_PLACES[b] + SLOT_WIDTHS[b] && SLOT_PLACES[b] < SLOT_PLACES[a] + SLOT_WIDTHS[a])
                return false;
    }
    return true;
}
static_assert(slot_areas_disjoint());

// A set of slot numbers (0 to 79).
struct SlotSet {
    std::uint64_t low = 0;   // slots 0 to 63
    std::uint64_t high = 0;  // slots 64 to 79

    [[nodiscard]] constexpr bool has(std::uint32_t s) const {
        if (s < 64) return ((low >> s) & 1) != 0;
        return s < SLOT_COUNT && ((high >> (s - 64)) & 1) != 0;
    }
    [[nodiscard]] constexpr SlotSet operator|(SlotSet other) const { return {low | other.low, high | other.high}; }
};
// The slots first to last.
[[nodiscard]] constexpr SlotSet slots(std::uint32_t first, std::uint32_t last) {
    SlotSet set;
    for (std::uint32_t s = first; s <= last && s < SLOT_COUNT; ++s) {
        if (s < 64)
            set.low |= std::uint64_t{1} << s;
        else
            set.high |= std::uint64_t{1} << (s - 64);
    }
    return set;
}
[[nodiscard]] constexpr SlotSet slot_set(std::uint32_t s) { return slots(s, s); }

// ---- Value kinds

// The kind a slot is marked with says what its value is. Kinds without a value (width 0) are
// AUTO, INHERIT, INVERT, NONE, NORMAL and TRANSPARENT.
namespace kind {
inline constexpr std::uint32_t NOTHING = 0;            // not stored even when marked
inline constexpr std::uint32_t LIST = 1;               // item count, first item's position in stream A
inline constexpr std::uint32_t ATTACHMENT = 2;         // background-attachment code
inline constexpr std::uint32_t AUTO = 3;
inline constexpr std::uint32_t BORDER_STYLE = 4;       // border or outline style code
inline constexpr std::uint32_t BORDER_WIDTH = 5;       // 1 thin, 2 medium, 3 thick
inline constexpr std::uint32_t CLEAR = 6;
inline constexpr std::uint32_t QUOTE = 7;              // a content item: open-quote ... no-close-quote
inline constexpr std::uint32_t ATTR = 9;               // a content item: attr()
inline constexpr std::uint32_t COUNTER = 10;           // a content item: counter()
inline constexpr std::uint32_t COUNTERS = 11;          // a content item: counters()
inline constexpr std::uint32_t RTL = 13;               // direction rtl (value 2)
inline constexpr std::uint32_t DISPLAY = 14;
inline constexpr std::uint32_t FLOAT = 15;
inline constexpr std::uint32_t GENERIC_FAMILY = 16;    // a family item: serif ... monospace
inline constexpr std::uint32_t SIZE_WORD = 18;         // font size or stretch keyword code
inline constexpr std::uint32_t FONT_WORD = 19;         // font style, variant, weight code; direction ltr (1)
inline constexpr std::uint32_t INHERIT = 20;
inline constexpr std::uint32_t INVERT = 21;
inline constexpr std::uint32_t LIST_STYLE = 22;        // list style code
inline constexpr std::uint32_t NONE = 23;
inline constexpr std::uint32_t NORMAL = 24;
inline constexpr std::uint32_t NUMBER = 26;            // a number value
inline constexpr std::uint32_t NUMBER_PAIR = 27;       // two number values
inline constexpr std::uint32_t OVERFLOW = 28;
inline constexpr std::uint32_t POSITION_WORD = 29;     // position word code (POSITION_* below)
inline constexpr std::uint32_t BACKGROUND_POSITION = 30;  // two 28-byte parts
inline constexpr std::uint32_t RECTANGLE = 32;         // four 28-byte parts
inline constexpr std::uint32_t REPEAT = 33;
inline constexpr std::uint32_t COLOUR = 34;            // red, green, blue
inline constexpr std::uint32_t TEXT = 35;              // length, position in stream B
inline constexpr std::uint32_t TEXT_ALIGN = 36;
inline constexpr std::uint32_t DECORATION = 37;        // bits 1 underline, 2 overline, 4 line-through, 8 blink
inline constexpr std::uint32_t TRANSFORM = 39;
inline constexpr std::uint32_t TRANSPARENT = 40;
inline constexpr std::uint32_t BIDI = 41;
inline constexpr std::uint32_t ADDRESS = 42;           // length, position in stream B
inline constexpr std::uint32_t VERTICAL_ALIGN = 43;
inline constexpr std::uint32_t TABLE_WORD = 44;        // table and visibility word code
inline constexpr std::uint32_t WHITE_SPACE = 45;
}  // namespace kind

// The bytes of a slot's value that a declaration record copies for a value kind, or nothing
// for the kinds no record can hold (9, 10, 11 and above 45). Kind 0 is never copied (0).
[[nodiscard]] constexpr std::optional<std::uint32_t> kind_width(std::uint32_t k) {
    switch (k) {
    case 0: case 3: case 20: case 21: case 23: case 24: case 25: case 40: return 0;
    case 1: case 35: case 42: return 8;
    case 8: return 28;
    case 12: case 17: return 12;
    case 26: return 24;
    case 27: return 48;
    case 30: return 56;
    case 31: return 16;
    case 32: return 112;
    case 34: return 3;
    case 38: return 84;
    case 9: case 10: case 11: return std::nullopt;
    default: return k <= 45 ? std::optional<std::uint32_t>(4) : std::nullopt;
    }
}

// Position word codes (kind POSITION_WORD), shared by several slots.
inline constexpr std::uint32_t POSITION_STATIC = 1;
inline constexpr std::uint32_t POSITION_RELATIVE = 2;
inline constexpr std::uint32_t POSITION_ABSOLUTE = 3;
inline constexpr std::uint32_t POSITION_FIXED = 4;
inline constexpr std::uint32_t POSITION_INSIDE = 5;
inline constexpr std::uint32_t POSITION_OUTSIDE = 6;
inline constexpr std::uint32_t POSITION_TOP = 7;
inline constexpr std::uint32_t POSITION_BOTTOM = 8;
inline constexpr std::uint32_t POSITION_CENTER = 9;
inline constexpr std::uint32_t POSITION_LEFT = 10;
inline constexpr std::uint32_t POSITION_RIGHT = 11;

// ---- Keywords

struct KeywordRow {
    std::string_view name;
};

// The value keywords, sorted without ASCII case; a keyword's id is its 1-based row.
inline constexpr std::array<KeywordRow, 250> VALUE_KEYWORDS = {{
    {"above"}, {"absolute"}, {"ActiveBorder"}, {"ActiveCaption"}, {"all"}, {"always"}, {"AppWorkspace"},
    {"aqua"}, {"armenian"}, {"attr"}, {"aural"}, {"auto"}, {"avoid"}, {"Background"}, {"baseline"},
    {"behind"}, {"below"}, {"bidi-override"}, {"black"}, {"blink"}, {"block"}, {"blue"}, {"bold"}, {"bolder"},
    {"both"}, {"bottom"}, {"braille"}, {"ButtonFace"}, {"ButtonHighlight"}, {"ButtonShadow"}, {"ButtonText"},
    {"capitalize"}, {"caption"}, {"CaptionText"}, {"center"}, {"center-left"}, {"center-right"}, {"child"},
    {"circle"}, {"cjk-ideographic"}, {"close-quote"}, {"code"}, {"collapse"}, {"compact"}, {"condensed"},
    {"continuous"}, {"counter"}, {"counters"}, {"crop"}, {"cross"}, {"crosshair"}, {"cursive"}, {"dashed"},
    {"decimal"}, {"decimal-leading-zero"}, {"default"}, {"digits"}, {"disc"}, {"dotted"}, {"double"},
    {"e-resize"}, {"embed"}, {"embossed"}, {"expanded"}, {"extra-condensed"}, {"extra-expanded"}, {"fantasy"},
    {"far-left"}, {"far-right"}, {"fast"}, {"faster"}, {"female"}, {"fixed"}, {"fuchsia"}, {"georgian"},
    {"gray"}, {"GrayText"}, {"green"}, {"groove"}, {"handheld"}, {"hebrew"}, {"help"}, {"hidden"}, {"hide"},
    {"high"}, {"higher"}, {"Highlight"}, {"HighlightText"}, {"hiragana"}, {"hiragana-iroha"}, {"icon"},
    {"InactiveBorder"}, {"InactiveCaption"}, {"InactiveCaptionText"}, {"InfoBackground"}, {"InfoText"},
    {"inherit"}, {"inline"}, {"inline-table"}, {"inset"}, {"inside"}, {"invert"}, {"italic"}, {"justify"},
    {"katakana"}, {"katakana-iroha"}, {"landscape"}, {"large"}, {"larger"}, {"left"}, {"left-side"},
    {"leftwards"}, {"level"}, {"lighter"}, {"lime"}, {"line-through"}, {"list-item"}, {"loud"}, {"low"},
    {"lower"}, {"lower-alpha"}, {"lower-greek"}, {"lower-latin"}, {"lower-roman"}, {"lowercase"}, {"ltr"},
    {"male"}, {"marker"}, {"maroon"}, {"medium"}, {"menu"}, {"menutext"}, {"message-box"}, {"middle"},
    {"mix"}, {"monospace"}, {"move"}, {"narrower"}, {"navy"}, {"ne-resize"}, {"no-close-quote"},
    {"no-open-quote"}, {"no-repeat"}, {"none"}, {"normal"}, {"nowrap"}, {"nw-resize"}, {"oblique"}, {"olive"},
    {"once"}, {"open-quote"}, {"outset"}, {"outside"}, {"overline"}, {"pointer"}, {"portrait"}, {"pre"},
    {"print"}, {"projection"}, {"purple"}, {"rect"}, {"red"}, {"relative"}, {"repeat"}, {"repeat-x"},
    {"repeat-y"}, {"ridge"}, {"right"}, {"right-side"}, {"rightwards"}, {"rtl"}, {"run-in"}, {"s-resize"},
    {"sans-serif"}, {"screen"}, {"scroll"}, {"Scrollbar"}, {"se-resize"}, {"semi-condensed"},
    {"semi-expanded"}, {"separate"}, {"serif"}, {"show"}, {"silent"}, {"silver"}, {"slow"}, {"slower"},
    {"small"}, {"small-caps"}, {"small-caption"}, {"smaller"}, {"soft"}, {"solid"}, {"spell-out"}, {"square"},
    {"static"}, {"status-bar"}, {"sub"}, {"super"}, {"sw-resize"}, {"table"}, {"table-caption"},
    {"table-cell"}, {"table-column"}, {"table-column-group"}, {"table-footer-group"}, {"table-header-group"},
    {"table-row"}, {"table-row-group"}, {"teal"}, {"text"}, {"text-bottom"}, {"text-top"}, {"thick"},
    {"thin"}, {"ThreeDDarkShadow"}, {"ThreeDFace"}, {"ThreeDHighlight"}, {"ThreeDLightShadow"},
    {"ThreeDShadow"}, {"top"}, {"transparent"}, {"tty"}, {"tv"}, {"ultra-condensed"}, {"ultra-expanded"},
    {"underline"}, {"upper-alpha"}, {"upper-latin"}, {"upper-roman"}, {"uppercase"}, {"visible"},
    {"w-resize"}, {"wait"}, {"white"}, {"wider"}, {"Window"}, {"WindowFrame"}, {"WindowText"}, {"x-fast"},
    {"x-high"}, {"x-large"}, {"x-loud"}, {"x-low"}, {"x-slow"}, {"x-small"}, {"x-soft"}, {"xx-large"},
    {"xx-small"}, {"yellow"},
}};
static_assert(text::is_sorted_ascii_folded(VALUE_KEYWORDS));

// The id of a keyword (ASCII case ignored), 0 when the word is not one.
[[nodiscard]] constexpr std::uint32_t keyword_id(std::string_view word) {
    const std::size_t i = text::index_ascii_folded(VALUE_KEYWORDS, word);
    return i < VALUE_KEYWORDS.size() ? static_cast<std::uint32_t>(i) + 1 : 0;
}

// ---- Properties

struct PropertyRow {
    std::string_view name;
    std::uint32_t id;        // the 1-based row
    std::uint32_t analyser;  // the address of the converter's analyser, 0 for none
    SlotSet slots;           // the slots the analyser writes
};

// The CSS 2 properties, sorted without ASCII case. A property without analyser is read and
// ignored.
inline constexpr std::array<PropertyRow, 122> CSS_PROPERTIES = {{
    {"azimuth", 1, 0, {}},
    {"background", 2, 0x1007e070, slots(52, 56)},
    {"background-attachment", 3, 0x1007d9a0, slot_set(55)},
    {"background-color", 4, 0x1007d750, slot_set(52)},
    {"background-image", 5, 0x1007d810, slot_set(53)},
    {"background-position", 6, 0x1007da30, slot_set(56)},
    {"background-repeat", 7, 0x1007d8b0, slot_set(54)},
    {"border", 8, 0x1007b2c0, slots(9, 20)},
    {"border-bottom", 9, 0x1007b240, slot_set(11) | slot_set(15) | slot_set(19)},
    {"border-bottom-color", 10, 0x1007ad90, slot_set(15)},
    {"border-bottom-style", 11, 0x1007b0a0, slot_set(19)},
    {"border-bottom-width", 12, 0x1007aad0, slot_set(11)},
    {"border-collapse", 13, 0x1007f930, slot_set(74)},
    {"border-color", 14, 0x1007add0, slots(13, 16)},
    {"border-left", 15, 0x1007b280, slot_set(12) | slot_set(16) | slot_set(20)},
    {"border-left-color", 16, 0x1007adb0, slot_set(16)},
    {"border-left-style", 17, 0x1007b0c0, slot_set(20)},
    {"border-left-width", 18, 0x1007aaf0, slot_set(12)},
    {"border-right", 19, 0x1007b200, slot_set(10) | slot_set(14) | slot_set(18)},
    {"border-right-color", 20, 0x1007ad70, slot_set(14)},
    {"border-right-style", 21, 0x1007b080, slot_set(18)},
    {"border-right-width", 22, 0x1007aab0, slot_set(10)},
    {"border-spacing", 23, 0x1007f9b0, slot_set(75)},
    {"border-style", 24, 0x1007b0e0, slots(17, 20)},
    {"border-top", 25, 0x1007b1c0, slot_set(9) | slot_set(13) | slot_set(17)},
    {"border-top-color", 26, 0x1007ad50, slot_set(13)},
    {"border-top-style", 27, 0x1007b060, slot_set(17)},
    {"border-top-width", 28, 0x1007aa90, slot_set(9)},
    {"border-width", 29, 0x1007ab10, slots(9, 12)},
    {"bottom", 30, 0x1007b750, slot_set(25)},
    {"caption-side", 31, 0x1007f740, slot_set(72)},
    {"clear", 32, 0x1007b890, slot_set(28)},
    {"clip", 33, 0x1007c510, slot_set(41)},
    {"color", 34, 0x1007d6a0, slot_set(51)},
    {"content", 35, 0x1007ca00, slot_set(43)},
    {"counter-increment", 36, 0x1007d270, slot_set(46)},
    {"counter-reset", 37, 0x1007d100, slot_set(45)},
    {"cue", 38, 0, {}},
    {"cue-after", 39, 0, {}},
    {"cue-before", 40, 0, {}},
    {"cursor", 41, 0, {}},
    {"direction", 42, 0x1007bac0, slot_set(30)},
    {"display", 43, 0x1007b2f0, slot_set(21)},
    {"elevation", 44, 0, {}},
    {"empty-cells", 45, 0x1007fae0, slot_set(76)},
    {"float", 46, 0x1007b790, slot_set(27)},
    {"font", 47, 0x1007ea40, slot_set(38) | slots(57, 63)},
    {"font-family", 48, 0x1007e0e0, slot_set(57)},
    {"font-size", 49, 0x1007e7c0, slot_set(62)},
    {"font-size-adjust", 50, 0x1007e990, slot_set(63)},
    {"font-stretch", 51, 0x1007e600, slot_set(61)},
    {"font-style", 52, 0x1007e300, slot_set(58)},
    {"font-variant", 53, 0x1007e3f0, slot_set(59)},
    {"font-weight", 54, 0x1007e470, slot_set(60)},
    {"height", 55, 0x1007be90, slot_set(35)},
    {"left", 56, 0x1007b770, slot_set(26)},
    {"letter-spacing", 57, 0x1007f330, slot_set(68)},
    {"line-height", 58, 0x1007c090, slot_set(38)},
    {"list-style", 59, 0x1007d650, slots(48, 50)},
    {"list-style-image", 60, 0x1007d5a0, slot_set(49)},
    {"list-style-position", 61, 0x1007d510, slot_set(50)},
    {"list-style-type", 62, 0x1007d490, slot_set(48)},
    {"margin", 63, 0x1007a5d0, slots(1, 4)},
    {"margin-bottom", 64, 0x1007a590, slot_set(3)},
    {"margin-left", 65, 0x1007a5b0, slot_set(4)},
    {"margin-right", 66, 0x1007a570, slot_set(2)},
    {"margin-top", 67, 0x1007a550, slot_set(1)},
    {"marker-offset", 68, 0x1007d3e0, slot_set(47)},
    {"marks", 69, 0, {}},
    {"max-height", 70, 0x1007bfe0, slot_set(37)},
    {"max-width", 71, 0x1007bde0, slot_set(34)},
    {"min-height", 72, 0x1007bf40, slot_set(36)},
    {"min-width", 73, 0x1007bd40, slot_set(33)},
    {"orphans", 74, 0, {}},
    {"outline", 75, 0x1007ff90, slots(77, 79)},
    {"outline-color", 76, 0x1007fb60, slot_set(77)},
    {"outline-style", 77, 0x1007fc60, slot_set(78)},
    {"outline-width", 78, 0x1007fdf0, slot_set(79)},
    {"overflow", 79, 0x1007c340, slot_set(40)},
    {"padding", 80, 0x1007a7e0, slots(5, 8)},
    {"padding-bottom", 81, 0x1007a7a0, slot_set(7)},
    {"padding-left", 82, 0x1007a7c0, slot_set(8)},
    {"padding-right", 83, 0x1007a780, slot_set(6)},
    {"padding-top", 84, 0x1007a760, slot_set(5)},
    {"page", 85, 0, {}},
    {"page-break-after", 86, 0, {}},
    {"page-break-before", 87, 0, {}},
    {"page-break-inside", 88, 0, {}},
    {"pause", 89, 0, {}},
    {"pause-after", 90, 0, {}},
    {"pause-before", 91, 0, {}},
    {"pitch", 92, 0, {}},
    {"pitch-range", 93, 0, {}},
    {"play-during", 94, 0, {}},
    {"position", 95, 0x1007b500, slot_set(22)},
    {"quotes", 96, 0x1007cfd0, slot_set(44)},
    {"richness", 97, 0, {}},
    {"right", 98, 0x1007b730, slot_set(24)},
    {"size", 99, 0, {}},
    {"speak", 100, 0, {}},
    {"speak-header", 101, 0, {}},
    {"speak-numeral", 102, 0, {}},
    {"speak-punctuation", 103, 0, {}},
    {"speech-rate", 104, 0, {}},
    {"stress", 105, 0, {}},
    {"table-layout", 106, 0x1007f8b0, slot_set(73)},
    {"text-align", 107, 0x1007eda0, slot_set(65)},
    {"text-decoration", 108, 0x1007ef10, slot_set(66)},
    {"text-indent", 109, 0x1007ed00, slot_set(64)},
    {"text-shadow", 110, 0x1007f0f0, slot_set(67)},
    {"text-transform", 111, 0x1007f490, slot_set(70)},
    {"top", 112, 0x1007b710, slot_set(23)},
    {"unicode-bidi", 113, 0x1007bb50, slot_set(31)},
    {"vertical-align", 114, 0x1007c140, slot_set(39)},
    {"visibility", 115, 0x1007c6a0, slot_set(42)},
    {"voice-family", 116, 0, {}},
    {"volume", 117, 0, {}},
    {"white-space", 118, 0x1007f640, slot_set(71)},
    {"widows", 119, 0, {}},
    {"width", 120, 0x1007bc90, slot_set(32)},
    {"word-spacing", 121, 0x1007f3e0, slot_set(69)},
    {"z-index", 122, 0x1007ba10, slot_set(29)},
}};
static_assert(text::is_sorted_ascii_folded(CSS_PROPERTIES));

[[nodiscard]] constexpr bool property_ids_are_rows() {
    for (std::size_t i = 0; i < CSS_PROPERTIES.size(); ++i)
        if (CSS_PROPERTIES[i].id != i + 1) return false;
    return true;
}
static_assert(property_ids_are_rows());

// The id of a property name (ASCII case ignored), 0 when it is not one.
[[nodiscard]] constexpr std::uint32_t property_id(std::string_view name) {
    const std::size_t i = text::index_ascii_folded(CSS_PROPERTIES, name);
    return i < CSS_PROPERTIES.size() ? CSS_PROPERTIES[i].id : 0;
}

// The row of a property id, or nullptr outside 1 to 122.
[[nodiscard]] constexpr const PropertyRow* property_row(std::uint32_t id) {
    return id >= 1 && id <= CSS_PROPERTIES.size() ? &CSS_PROPERTIES[id - 1] : nullptr;
}

// ---- Value records

// The parts of a number, in the order a slot keeps them (the tokenizer's number parts).
struct Number {
    std::uint32_t value_type = 0;  // VALUE_* of css/syntax/sink.hpp
    std::uint32_t unit = 0;        // UNIT_* or a code of UNIT_NAMES (css/syntax/tokens.hpp)
    std::uint32_t negative = 0;    // 1 for a negative number
    std::uint32_t integer = 0;
    std::uint32_t fraction = 0;
    std::uint32_t fraction_digits = 0;
};

enum class ValueTag : std::uint8_t {
    None = 0,      // the events that carry no value
    Number = 1,
    Colour = 2,
    Text = 3,      // a string or the address of url()
    Word = 4,      // an identifier or a function name, with its keyword id
    Range = 5,     // a unicode range
    Operator = 6,  // OPERATOR_COMMA or OPERATOR_SLASH (css/syntax/sink.hpp)
};

// One value of a declaration as the analysers receive it: the tag says which fields count.
// `text` is borrowed for the call only.
struct Value {
    ValueTag tag = ValueTag::None;
    Number number{};
    Rgb colour{};
    std::uint32_t keyword = 0;  // Word: its keyword id, 0 for a word not in VALUE_KEYWORDS
    std::string_view text;      // Text, Word
    std::uint32_t first = 0;    // Range
    std::uint32_t last = 0;
    std::uint32_t op = 0;       // Operator

    [[nodiscard]] static constexpr Value of_number(const Number& n) {
        Value v;
        v.tag = ValueTag::Number;
        v.number = n;
        return v;
    }
    [[nodiscard]] static constexpr Value of_colour(Rgb c) {
        Value v;
        v.tag = ValueTag::Colour;
        v.colour = c;
        return v;
    }
    [[nodiscard]] static constexpr Value of_text(std::string_view t) {
        Value v;
        v.tag = ValueTag::Text;
        v.text = t;
        return v;
    }
    [[nodiscard]] static constexpr Value of_word(std::uint32_t id, std::string_view t) {
        Value v;
        v.tag = ValueTag::Word;
        v.keyword = id;
        v.text = t;
        return v;
    }
    [[nodiscard]] static constexpr Value of_range(std::uint32_t f, std::uint32_t l) {
        Value v;
        v.tag = ValueTag::Range;
        v.first = f;
        v.last = l;
        return v;
    }
    [[nodiscard]] static constexpr Value of_operator(std::uint32_t o) {
        Value v;
        v.tag = ValueTag::Operator;
        v.op = o;
        return v;
    }
};

}  // namespace quorbel::css
