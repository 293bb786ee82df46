#pragma once
// The tables of HTML 4.01 that the page checkers judge markup against: its elements with their
// flags, its attributes with the elements that carry them, the public identifiers of its
// DOCTYPEs, its colour names and the enumerated values of its attributes.
//
// Names in the tables are in lower case; every lookup by name folds ASCII letters first. An
// element's index in HTML401_ELEMENTS is its number throughout the page checkers.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "dom/names.hpp"
#include "text.hpp"

namespace quorbel::lint {

// The three DTDs of HTML 4.01. As the DTD of an element: 0 all three, 1 Transitional and
// Frameset, 2 Frameset only.
enum class DtdKind : std::uint8_t { Strict = 0, Transitional = 1, Frameset = 2 };

// A list of words written as one text, separated by single spaces.
struct Words {
    std::string_view text;

    // Whether `word` is one of the words, compared byte for byte.
    [[nodiscard]] constexpr bool contains(std::string_view word) const {
        std::string_view rest = text;
        while (!rest.empty()) {
            const std::size_t space = rest.find(' ');
            if (rest.substr(0, space) == word) return true;
            if (space == std::string_view::npos) break;
            rest.remove_prefix(space + 1);
        }
        return false;
    }
    [[nodiscard]] constexpr std::size_t size() const {
        if (text.empty()) return 0;
        std::size_t n = 1;
        for (char c : text) n += c == ' ' ? 1 : 0;
        return n;
    }
    // The word at `index` (< size()).
    [[nodiscard]] constexpr std::string_view operator[](std::size_t index) const {
        std::string_view rest = text;
        for (; index > 0; --index) rest.remove_prefix(rest.find(' ') + 1);
        return rest.substr(0, rest.find(' '));
    }
};

struct ElementRow {
    std::string_view name;
    DtdKind dtd;
    std::uint8_t start_optional;
    std::uint8_t end_optional;
    std::uint8_t empty;  // EMPTY: no content and no end tag
    std::uint8_t deprecated;
};

namespace html401_detail {
inline constexpr DtdKind S = DtdKind::Strict;
inline constexpr DtdKind T = DtdKind::Transitional;
inline constexpr DtdKind F = DtdKind::Frameset;
}  // namespace html401_detail

// The 91 elements, in alphabetical order: name, DTD, start tag optional, end tag optional,
// EMPTY, deprecated.
inline constexpr std::array<ElementRow, 91> HTML401_ELEMENTS = [] {
    using namespace html401_detail;
    return std::array<ElementRow, 91>{{
        {"a", S, 0, 0, 0, 0},          {"abbr", S, 0, 0, 0, 0},       {"acronym", S, 0, 0, 0, 0},
        {"address", S, 0, 0, 0, 0},    {"applet", T, 0, 0, 0, 1},     {"area", S, 0, 1, 1, 0},
        {"b", S, 0, 0, 0, 0},          {"base", S, 0, 1, 1, 0},       {"basefont", T, 0, 1, 1, 1},
        {"bdo", S, 0, 0, 0, 0},        {"big", S, 0, 0, 0, 0},        {"blockquote", S, 0, 0, 0, 0},
        {"body", S, 1, 1, 0, 0},       {"br", S, 0, 1, 1, 0},         {"button", S, 0, 0, 0, 0},
        {"caption", S, 0, 0, 0, 0},    {"center", T, 0, 0, 0, 1},     {"cite", S, 0, 0, 0, 0},
        {"code", S, 0, 0, 0, 0},       {"col", S, 0, 1, 1, 0},        {"colgroup", S, 0, 1, 0, 0},
        {"dd", S, 0, 1, 0, 0},         {"del", S, 0, 0, 0, 0},        {"dfn", S, 0, 0, 0, 0},
        {"dir", T, 0, 0, 0, 1},        {"div", S, 0, 0, 0, 0},        {"dl", S, 0, 0, 0, 0},
        {"dt", S, 0, 1, 0, 0},         {"em", S, 0, 0, 0, 0},         {"fieldset", S, 0, 0, 0, 0},
        {"font", T, 0, 0, 0, 1},       {"form", S, 0, 0, 0, 0},       {"frame", F, 0, 1, 1, 0},
        {"frameset", F, 0, 0, 0, 0},   {"h1", S, 0, 0, 0, 0},         {"h2", S, 0, 0, 0, 0},
        {"h3", S, 0, 0, 0, 0},         {"h4", S, 0, 0, 0, 0},         {"h5", S, 0, 0, 0, 0},
        {"h6", S, 0, 0, 0, 0},         {"head", S, 1, 1, 0, 0},       {"hr", S, 0, 1, 1, 0},
        {"html", S, 1, 1, 0, 0},       {"i", S, 0, 0, 0, 0},          {"iframe", T, 0, 0, 0, 0},
        {"img", S, 0, 1, 1, 0},        {"input", S, 0, 1, 1, 0},      {"ins", S, 0, 0, 0, 0},
        {"isindex", T, 0, 1, 1, 1},    {"kbd", S, 0, 0, 0, 0},        {"label", S, 0, 0, 0, 0},
        {"legend", S, 0, 0, 0, 0},     {"li", S, 0, 1, 0, 0},         {"link", S, 0, 1, 1, 0},
        {"map", S, 0, 0, 0, 0},        {"menu", T, 0, 0, 0, 1},       {"meta", S, 0, 1, 1, 0},
        {"noframes", F, 0, 0, 0, 0},   {"noscript", S, 0, 0, 0, 0},   {"object", S, 0, 0, 0, 0},
        {"ol", S, 0, 0, 0, 0},         {"optgroup", S, 0, 0, 0, 0},   {"option", S, 0, 1, 0, 0},
        {"p", S, 0, 1, 0, 0},          {"param", S, 0, 1, 1, 0},      {"pre", S, 0, 0, 0, 0},
        {"q", S, 0, 0, 0, 0},          {"s", T, 0, 0, 0, 1},          {"samp", S, 0, 0, 0, 0},
        {"script", S, 0, 0, 0, 0},     {"select", S, 0, 0, 0, 0},     {"small", S, 0, 0, 0, 0},
        {"span", S, 0, 0, 0, 0},       {"strike", T, 0, 0, 0, 1},     {"strong", S, 0, 0, 0, 0},
        {"style", S, 0, 0, 0, 0},      {"sub", S, 0, 0, 0, 0},        {"sup", S, 0, 0, 0, 0},
        {"table", S, 0, 0, 0, 0},      {"tbody", S, 1, 1, 0, 0},      {"td", S, 0, 1, 0, 0},
        {"textarea", S, 0, 0, 0, 0},   {"tfoot", S, 0, 1, 0, 0},      {"th", S, 0, 1, 0, 0},
        {"thead", S, 0, 1, 0, 0},      {"title", S, 0, 0, 0, 0},      {"tr", S, 0, 1, 0, 0},
        {"tt", S, 0, 0, 0, 0},         {"u", T, 0, 0, 0, 1},          {"ul", S, 0, 0, 0, 0},
        {"var", S, 0, 0, 0, 0},
    }};
}();
static_assert(text::is_sorted_ascii_folded(HTML401_ELEMENTS));

// The rows of HTML401_ELEMENTS by the folded hash of their names: the name of every tag of a
// page is looked up, and a bisection compares it with several rows.
class ElementHash {
public:
    constexpr ElementHash() {
        static_assert(HTML401_ELEMENTS.size() < SLOTS / 2);
        for (std::size_t row = 0; row < HTML401_ELEMENTS.size(); ++row) {
            const std::string_view name = HTML401_ELEMENTS[row].name;
            longest_ = std::max(longest_, name.size());
            std::size_t slot = dom::NameKey::of(name).hash % SLOTS;
            while (rows_[slot] != 0) slot = (slot + 1) % SLOTS;
            rows_[slot] = static_cast<std::uint8_t>(row + 1);
        }
    }

    // The row named `name` (ASCII case ignored), or HTML401_ELEMENTS.size().
    [[nodiscard]] constexpr std::size_t find(std::string_view name) const {
        if (name.empty() || name.size() > longest_) return HTML401_ELEMENTS.size();
        for (std::size_t slot = dom::NameKey::of(name).hash % SLOTS; rows_[slot] != 0; slot = (slot + 1) % SLOTS) {
            const std::size_t row = rows_[slot] - 1u;
            if (text::equal_ascii_folded(name, HTML401_ELEMENTS[row].name)) return row;
        }
        return HTML401_ELEMENTS.size();
    }

private:
    static constexpr std::size_t SLOTS = 256;
    std::array<std::uint8_t, SLOTS> rows_{};  // 1-based row, 0 for an empty slot
    std::size_t longest_ = 0;
};
inline constexpr ElementHash ELEMENT_HASH{};

// The number of the element named `name` (ASCII case ignored), or none.
[[nodiscard]] constexpr std::optional<std::size_t> element_index(std::string_view name) {
    const std::size_t i = ELEMENT_HASH.find(name);
    if (i == HTML401_ELEMENTS.size()) return std::nullopt;
    return i;
}

// The number of an element the program names; fails to compile for a name not in the table.
consteval std::size_t element_number(std::string_view name) {
    const std::size_t i = text::index_ascii_folded(HTML401_ELEMENTS, name);
    if (i == HTML401_ELEMENTS.size()) throw "not an element of HTML 4.01";
    return i;
}

// Where an attribute is declared: on the listed elements (mode 0), or on every element but the
// listed ones (mode 1). `level` 0 in all three DTDs, 1 in the Transitional and Frameset DTDs
// only, 2 deprecated (Transitional and Frameset only).
struct AttributeUse {
    std::uint8_t mode = 0;
    Words elements;
    std::uint8_t required = 0;
    std::uint8_t level = 0;

    // Whether the use applies to an element (its lower-case name).
    [[nodiscard]] constexpr bool applies_to(std::string_view element) const {
        return elements.contains(element) == (mode == 0);
    }
};

// An attribute and its uses (at most three; the unused ones have no elements).
struct AttributeRow {
    std::string_view name;
    std::array<AttributeUse, 3> use_slots;

    [[nodiscard]] constexpr std::span<const AttributeUse> uses() const {
        std::size_t n = 0;
        while (n < use_slots.size() && !use_slots[n].elements.text.empty()) ++n;
        return std::span<const AttributeUse>(use_slots.data(), n);
    }
};

// The 121 attributes, sorted by name (byte order).
extern const std::array<AttributeRow, 121> HTML401_ATTRIBUTES;

// A public identifier of a DOCTYPE and the DTD it declares.
struct DoctypeRow {
    std::string_view identifier;
    DtdKind dtd;
};

// The public identifiers of HTML 4.01, then those of HTML 4.0, which count as the same.
inline constexpr std::array<DoctypeRow, 6> HTML401_DOCTYPES = {{
    {"-//W3C//DTD HTML 4.01//EN", DtdKind::Strict},
    {"-//W3C//DTD HTML 4.01 Transitional//EN", DtdKind::Transitional},
    {"-//W3C//DTD HTML 4.01 Frameset//EN", DtdKind::Frameset},
    {"-//W3C//DTD HTML 4.0//EN", DtdKind::Strict},
    {"-//W3C//DTD HTML 4.0 Transitional//EN", DtdKind::Transitional},
    {"-//W3C//DTD HTML 4.0 Frameset//EN", DtdKind::Frameset},
}};

// The 16 colour names.
inline constexpr std::array<std::string_view, 16> HTML401_COLOURS = {
    "black", "silver", "gray", "white",  "maroon", "red",  "purple", "fuchsia",
    "green", "lime",   "olive", "yellow", "navy",   "blue", "teal",   "aqua",
};

// An enumeration of the values of an attribute: on the listed elements, or on any element when
// `elements` is empty. The values are in the order messages give them; they are compared with
// ASCII case ignored.
struct ValueList {
    std::string_view attribute;
    Words elements;
    Words values;
};

inline constexpr std::array<ValueList, 21> ATTRIBUTE_VALUE_LISTS = {{
    {"type", {"ul"}, {"disc square circle"}},
    {"type", {"li"}, {"disc square circle 1 a i"}},
    {"type", {"ol"}, {"1 a i"}},
    {"type", {"button"}, {"button submit reset"}},
    {"type", {"input"}, {"text password checkbox radio submit reset file hidden image button"}},
    {"valuetype", {}, {"data ref object"}},
    {"scrolling", {}, {"yes no auto"}},
    {"frameborder", {}, {"1 0"}},
    {"clear", {}, {"left all right none"}},
    {"dir", {}, {"ltr rtl"}},
    {"rules", {}, {"none groups rows cols all"}},
    {"frame", {}, {"void above below hsides lhs rhs vsides box border"}},
    {"scope", {}, {"row col rowgroup colgroup"}},
    {"shape", {}, {"rect circle poly default"}},
    {"method", {}, {"get post"}},
    {"valign", {}, {"top middle bottom baseline"}},
    {"align", {"hr table"}, {"left center right"}},
    {"align", {"div p h1 h2 h3 h4 h5 h6"}, {"left center right justify"}},
    {"align", {"img input applet iframe object"}, {"top middle bottom left right"}},
    {"align", {"caption legend"}, {"top bottom left right"}},
    {"align", {"col colgroup tbody thead tfoot tr td th"}, {"left center right justify char"}},
}};

}  // namespace quorbel::lint
