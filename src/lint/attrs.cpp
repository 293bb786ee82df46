#include "lint/attrs.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "lint/dtd.hpp"
#include "text.hpp"

namespace quorbel::lint::attrs {

namespace {

constexpr std::uint8_t NOT_DECLARED = 255;

bool is_value_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool all_digits(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), is_digit); }
bool all_hex(std::string_view text) { return std::all_of(text.begin(), text.end(), is_hex); }

// Calls `each` with every word of a table's list of words.
template <class Each>
void for_each_word(Words words, Each each) {
    std::string_view rest = words.text;
    while (!rest.empty()) {
        const std::size_t space = rest.find(' ');
        each(rest.substr(0, space));
        if (space == std::string_view::npos) break;
        rest.remove_prefix(space + 1);
    }
}

// "<a>, <area>, <base>".
std::string element_list(std::span<const std::string_view> names) {
    std::string out;
    for (const std::string_view name : names) {
        if (!out.empty()) out += ", ";
        out += '<';
        out += name;
        out += '>';
    }
    return out;
}

// The words of a value list joined by ", ".
std::string joined(Words words) {
    std::string result;
    result.reserve(words.text.size() + words.size());
    for (const char c : words.text) {
        if (c == ' ') {
            result += ", ";
        } else {
            result += c;
        }
    }
    return result;
}

// Where the DTDs declare an attribute, for an H0302: the elements that carry it, or those that
// lack it.
std::string declared_on(const AttributeRow& attribute) {
    std::vector<std::string_view> gathered;
    const AttributeUse* all_but = nullptr;
    for (const AttributeUse& use : attribute.uses()) {
        if (use.mode == 0) {
            for_each_word(use.elements, [&gathered](std::string_view name) { gathered.push_back(name); });
        } else {
            all_but = &use;
        }
    }
    const std::string head = "HTML 4.01 declares '" + std::string(attribute.name) + "' ";
    if (all_but != nullptr) {
        std::vector<std::string_view> excepted;
        for_each_word(all_but->elements, [&](std::string_view name) {
            if (std::find(gathered.begin(), gathered.end(), name) == gathered.end()) excepted.push_back(name);
        });
        return head + "on every element but " + element_list(excepted);
    }
    std::sort(gathered.begin(), gathered.end());
    gathered.erase(std::unique(gathered.begin(), gathered.end()), gathered.end());
    return head + "only on " + element_list(gathered);
}

std::string required_fix(std::string_view attribute, std::string_view element) {
    if (attribute == "alt") return "add alt=\"\" (or a short text that replaces the image)";
    if (attribute == "type" && element == "style") return "add type=\"text/css\"";
    if (attribute == "type" && element == "script") return "add type=\"text/javascript\"";
    if (attribute == "dir") return "add dir=\"ltr\" or dir=\"rtl\"";
    return "add " + std::string(attribute) + "=\"\u2026\"";
}

// The element of a recorded token that the attribute checks judge: a complete start tag of an
// element of HTML 4.01 that the DTD has (under Transitional, noframes is kept). Else nullptr.
const ElementRow* judged_element(const HtmlChecker& html, const HtmlToken& token, DtdKind dtd) {
    if (!token.is_start() || token.unterminated()) return nullptr;
    const std::optional<std::size_t> index = element_index(html.name(token));
    if (!index) return nullptr;
    const ElementRow& row = HTML401_ELEMENTS[*index];
    if (dtd == DtdKind::Strict && row.dtd != DtdKind::Strict) return nullptr;
    if (dtd == DtdKind::Transitional && row.dtd == DtdKind::Frameset && row.name != "noframes") return nullptr;
    return &row;
}

// --- The value types ---

constexpr std::array<std::string_view, 13> BOOLEANS = {
    "checked", "compact", "declare",  "defer",   "disabled", "ismap",    "multiple",
    "nohref",  "noresize", "noshade", "nowrap",  "readonly", "selected",
};

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// What an attribute's value is judged as, before its element is known.
enum class Family : std::uint8_t {
    None, Id, For, Headers, Boolean, Enumerated, Number, Size, RowsCols, Value, Width, Pixels, Length, Colour
};

Family family_of(std::string_view attribute) {
    using enum Family;
    if (attribute == "id") return Id;
    if (attribute == "for") return For;
    if (attribute == "headers") return Headers;
    if (std::find(BOOLEANS.begin(), BOOLEANS.end(), attribute) != BOOLEANS.end()) return Boolean;
    if (std::any_of(ATTRIBUTE_VALUE_LISTS.begin(), ATTRIBUTE_VALUE_LISTS.end(),
                    [attribute](const ValueList& list) { return list.attribute == attribute; })) {
        return Enumerated;
    }
    if (one_of(attribute, {"colspan", "rowspan", "tabindex", "maxlength", "span", "start"})) return Number;
    if (attribute == "size") return Size;
    if (attribute == "rows" || attribute == "cols") return RowsCols;
    if (attribute == "value") return Value;
    if (attribute == "width") return Width;
    if (one_of(attribute, {"border", "hspace", "vspace", "marginwidth", "marginheight"})) return Pixels;
    if (one_of(attribute, {"height", "charoff", "cellpadding", "cellspacing"})) return Length;
    if (one_of(attribute, {"bgcolor", "color", "text", "link", "vlink", "alink"})) return Colour;
    return None;
}

constexpr std::size_t ATTRIBUTE_COUNT = std::tuple_size_v<std::remove_cv_t<decltype(HTML401_ATTRIBUTES)>>;

// The attributes of HTML401_ATTRIBUTES by a hash of their names, and the family of each by its
// row: every attribute name of a page is looked up, and a bisection compares it with several
// rows.
class AttributeTable {
public:
    AttributeTable() {
        static_assert(ATTRIBUTE_COUNT < SLOTS / 2 && ATTRIBUTE_COUNT < 255);
        for (std::size_t row = 0; row < ATTRIBUTE_COUNT; ++row) {
            const std::string_view name = HTML401_ATTRIBUTES[row].name;
            families_[row] = family_of(name);
            longest_ = std::max(longest_, name.size());
            std::size_t slot = hash(name) % SLOTS;
            while (rows_[slot] != 0) slot = (slot + 1) % SLOTS;
            rows_[slot] = static_cast<std::uint8_t>(row + 1);
        }
    }

    // The row named `name` (ASCII case ignored), or nullptr.
    [[nodiscard]] const AttributeRow* find(std::string_view name) const {
        if (name.empty() || name.size() > longest_) return nullptr;
        for (std::size_t slot = hash(name) % SLOTS; rows_[slot] != 0; slot = (slot + 1) % SLOTS) {
            const AttributeRow& row = HTML401_ATTRIBUTES[rows_[slot] - 1u];
            if (equal_to_lower(name, row.name)) return &row;
        }
        return nullptr;
    }
    [[nodiscard]] Family family(const AttributeRow& row) const {
        return families_[static_cast<std::size_t>(&row - HTML401_ATTRIBUTES.data())];
    }

private:
    static constexpr std::size_t SLOTS = 512;

    // A hash that names equal with ASCII case ignored share: each byte taken with its 0x20 bit
    // set, which turns A-Z to a-z (and may join other bytes, which the comparison tells apart).
    [[nodiscard]] static std::uint32_t hash(std::string_view name) {
        std::uint32_t h = 2166136261u;
        for (const char c : name) h = (h ^ (static_cast<unsigned char>(c) | 0x20u)) * 16777619u;
        return h;
    }
    // Whether `name` equals `lower`, a name in lower case, with ASCII case ignored.
    [[nodiscard]] static bool equal_to_lower(std::string_view name, std::string_view lower) {
        if (name.size() != lower.size()) return false;
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (name[i] != lower[i] && text::ascii_lower(name[i]) != lower[i]) return false;
        }
        return true;
    }

    std::array<std::uint8_t, SLOTS> rows_{};  // 1-based row, 0 for an empty slot
    std::array<Family, ATTRIBUTE_COUNT> families_{};
    std::size_t longest_ = 0;
};

// Built once, on the first use from any thread.
const AttributeTable& attribute_table() {
    static const AttributeTable table;
    return table;
}

enum class Check : std::uint8_t { None, Id, IdRef, IdRefs, Boolean, Enumeration, Number, Colour };

struct TypeCheck {
    Check check = Check::None;
    NumberType number = NumberType::Number;
    std::uint8_t list = 0;  // of ATTRIBUTE_VALUE_LISTS, for an Enumeration
};

// The check of an attribute's value on an element (its lower-case name).
TypeCheck type_check(const AttributeRow& attribute, std::string_view element) {
    using enum Check;
    switch (attribute_table().family(attribute)) {
        case Family::None:
            return {};
        case Family::Id:
            return {Id};
        case Family::For:
            return element == "label" ? TypeCheck{IdRef} : TypeCheck{};
        case Family::Headers:
            return {IdRefs};
        case Family::Boolean:
            return {Boolean};
        case Family::Enumerated:
            // The list of the element, or the one of every element; none for other elements.
            for (std::size_t i = 0; i < ATTRIBUTE_VALUE_LISTS.size(); ++i) {
                const ValueList& list = ATTRIBUTE_VALUE_LISTS[i];
                if (list.attribute == attribute.name &&
                    (list.elements.text.empty() || list.elements.contains(element))) {
                    return {Enumeration, NumberType::Number, static_cast<std::uint8_t>(i)};
                }
            }
            return {};
        case Family::Number:
            return {Number};
        case Family::Size:
            if (element == "select") return {Number, NumberType::Number};
            if (element == "hr") return {Number, NumberType::Pixels};
            return {};
        case Family::RowsCols:
            return {Number, element == "frameset" ? NumberType::MultiLengths : NumberType::Number};
        case Family::Value:
            return element == "li" ? TypeCheck{Number} : TypeCheck{};
        case Family::Width:
            if (element == "pre") return {Number, NumberType::Number};
            if (element == "col" || element == "colgroup") return {Number, NumberType::MultiLength};
            return {Number, NumberType::Length};
        case Family::Pixels:
            return {Number, NumberType::Pixels};
        case Family::Length:
            return {Number, NumberType::Length};
        case Family::Colour:
            break;
    }
    return {Colour};
}

std::string_view expected_form(NumberType type) {
    switch (type) {
        case NumberType::Number:
            return "a number: digits only (\"3\")";
        case NumberType::Pixels:
            return "a number of pixels: digits only (\"2\")";
        case NumberType::Length:
            return "a number of pixels (\"50\") or a percentage (\"50%\")";
        case NumberType::MultiLength:
            return "a number of pixels (\"50\"), a percentage (\"50%\") or a relative length (\"2*\")";
        case NumberType::MultiLengths:
            break;
    }
    return "lengths separated by commas, each a number of pixels (\"50\"), a percentage (\"50%\") or a relative "
           "length (\"2*\")";
}

constexpr std::string_view TOKEN_EXPECTED =
    "an ID or NAME token: a letter (A-Z, a-z), then letters, digits, '-', '_', ':' or '.'";
constexpr std::string_view COLOUR_EXPECTED =
    "#rrggbb (six hexadecimal digits) or one of the 16 names: black, silver, gray, white, maroon, red, purple, "
    "fuchsia, green, lime, olive, yellow, navy, blue, teal, aqua";

// One judged value of a tag.
struct Judged {
    const TokenAttribute& token;
    const AttributeRow& row;
    std::string_view attribute;  // the table's name
    std::string_view value;      // trimmed, as written
};

// "the value '{shown}' of attribute '{attribute}' of <{element}>".
std::string value_head(std::string_view shown, std::string_view attribute, std::string_view element) {
    return "the value '" + std::string(shown) + "' of attribute '" + std::string(attribute) + "' of <" +
           std::string(element) + ">";
}

Diagnostic& type_diagnostic(ValueContext& c, const Judged& j, std::string_view code, std::string message,
                            std::string expected) {
    Diagnostic& d = c.report.report(code, j.token.value_start, std::move(message));
    d.fields.reserve(4);
    d.fields.emplace_back("element", std::string(c.element->name));
    d.fields.emplace_back("attribute", std::string(j.attribute));
    d.fields.emplace_back("value", std::string(j.value));
    d.fields.emplace_back("expected", std::move(expected));
    return d;
}

void check_enumeration(ValueContext& c, const Judged& j, const ValueList& list) {
    bool found = false;
    for_each_word(list.values, [&](std::string_view word) { found = found || text::equal_ascii_folded(j.value, word); });
    if (found || c.report.counted_past_cap("H0320")) return;
    const std::string words = joined(list.values);
    const std::string_view element = c.element->name;
    Diagnostic& d = type_diagnostic(c, j, "H0320",
                                    value_head(shown_value(j.value), j.attribute, element) + " is not one of: " + words,
                                    words);
    d.fix = "write " + std::string(j.attribute) + "=\"" + std::string(list.values[0]) + "\" (or another of: " + words + ")";
}

void check_boolean(ValueContext& c, const Judged& j) {
    if (text::equal_ascii_folded(j.value, j.attribute) || c.report.counted_past_cap("H0320")) return;
    const std::string attribute(j.attribute);
    const std::string element(c.element->name);
    Diagnostic& d = type_diagnostic(c, j, "H0320",
                                    "the value '" + shown_value(j.value) + "' of the boolean attribute '" + attribute +
                                        "' of <" + element + "> is not '" + attribute + "'",
                                    attribute);
    d.fix = "write the attribute alone (<" + element + " " + attribute + ">) or " + attribute + "=\"" + attribute +
            "\"; remove it to turn it off";
}

void check_number(ValueContext& c, const Judged& j, NumberType type) {
    if (number_form(type, j.value) || c.report.counted_past_cap("H0321")) return;
    const std::string_view expected = expected_form(type);
    Diagnostic& d = type_diagnostic(c, j, "H0321",
                                    value_head(shown_value(j.value), j.attribute, c.element->name) + " is not well formed",
                                    std::string(expected));
    const std::string attribute(j.attribute);
    const std::string_view value = j.value;
    if (value.size() >= 2 && text::equal_ascii_folded(value.substr(value.size() - 2), "px")) {
        const std::string_view number = trim_value(value.substr(0, value.size() - 2));
        if (number_form(type, number)) {
            d.fix = "write " + attribute + "=\"" + std::string(number) + "\" (HTML lengths have no unit)";
            return;
        }
    }
    d.fix = "write " + attribute + " as " + std::string(expected);
}

// A value that is not an ID or IDREF token; `word` is the bad token.
void bad_token(ValueContext& c, const Judged& j, std::string_view word, bool is_id) {
    if (c.report.counted_past_cap("H0322")) return;
    Diagnostic& d = type_diagnostic(c, j, "H0322",
                                    value_head(shown_value(word), j.attribute, c.element->name) + " is not a valid " +
                                        (is_id ? "ID" : "IDREF"),
                                    std::string(TOKEN_EXPECTED));
    if (is_id) {
        d.fix = NoteText::fixed("rename it so that it begins with a letter and holds only letters, digits, '-', '_', ':' and '.', "
                "and update the links to it");
    } else {
        d.fix = "write in '" + std::string(j.attribute) + "' the id of an element, as that id is written";
    }
}

void check_token_list(ValueContext& c, const Judged& j) {
    std::string_view rest = j.value;
    bool any = false;
    while (!rest.empty()) {
        const auto end = std::find_if(rest.begin(), rest.end(), is_value_space);
        const std::string_view word = rest.substr(0, static_cast<std::size_t>(end - rest.begin()));
        rest.remove_prefix(word.size());
        rest = trim_value(rest);
        any = true;
        if (!is_name_token(word)) {
            bad_token(c, j, word, false);
            return;
        }
    }
    // A list of no token at all: the empty value is the bad token.
    if (!any) bad_token(c, j, j.value, false);
}

bool is_colour(std::string_view value) {
    if (value.starts_with('#')) return value.size() == 7 && all_hex(value.substr(1));
    if (value.size() > 15) return false;
    return std::any_of(HTML401_COLOURS.begin(), HTML401_COLOURS.end(),
                       [value](std::string_view name) { return text::equal_ascii_folded(value, name); });
}

void check_colour(ValueContext& c, const Judged& j) {
    if (is_colour(j.value) || c.report.counted_past_cap("H0323")) return;
    Diagnostic& d = type_diagnostic(
        c, j, "H0323", value_head(shown_value(j.value), j.attribute, c.element->name) + " is not a color of HTML 4.01",
        std::string(COLOUR_EXPECTED));
    const std::string attribute(j.attribute);
    std::string_view digits = j.value;
    if (digits.starts_with('#')) digits.remove_prefix(1);
    if (digits.size() == 6 && all_hex(digits)) {
        d.fix = "write " + attribute + "=\"#" + std::string(digits) + "\"";
    } else if (digits.size() == 3 && all_hex(digits)) {
        std::string doubled;
        for (const char h : digits) doubled.append(2, h);
        d.fix = "write " + attribute + "=\"#" + doubled + "\" (HTML 4.01 has no 3-digit form)";
    } else {
        d.fix = "write " + attribute + "=\"#rrggbb\" or one of the 16 color names";
    }
}

// An id, or the name of an `a`: each value once in the page, ids and names together.
void check_anchor(ValueContext& c, const Judged& j, bool is_id) {
    std::string key = text::ascii_lowered(j.value);
    if (c.tag_value && *c.tag_value == key) return;
    const auto [entry, added] = c.anchors.try_emplace(
        key, AnchorEntry{j.token.value_start, is_id, c.element->name, std::string(j.value), c.tag_offset});
    if (added) return;
    const AnchorEntry& first = entry->second;
    if (first.tag_offset == c.tag_offset) return;
    c.tag_value = key;
    if (c.report.counted_past_cap("H0310")) return;
    const std::string_view kind = is_id ? "id" : "anchor name";
    const std::string element(c.element->name);
    Diagnostic& d = c.report.report("H0310", j.token.value_start,
                                    std::string(kind) + " '" + shown_value(j.value) + "' of <" + element +
                                        "> is already used in the page");
    d.fields.reserve(4);
    d.fields.emplace_back("element", element);
    d.fields.emplace_back("attribute", std::string(j.attribute));
    d.fields.emplace_back("value", std::string(j.value));
    d.fields.emplace_back("first", lint_pos::position_text(c.page, static_cast<std::size_t>(first.offset)));
    std::string cause = "first given at " + lint_pos::position_text(c.page, static_cast<std::size_t>(first.offset)) +
                        ", as the " + (first.is_id ? "id" : "anchor name") + " of <" + std::string(first.element) +
                        ">";
    if (first.value != j.value) cause += " ('" + shown_value(first.value) + "', which differs only in case)";
    cause += "; ids and anchor names share one namespace in HTML 4.01, and each must be unique, the case ignored";
    d.cause = std::move(cause);
    d.fix = "give this " + std::string(kind) + " a value of its own, and update the links to #" + std::string(j.value) +
            " that mean it";
}

// What judges an attribute's value on an element: whether the value is an anchor (an id, or
// the name of an `a`) and the check of its type.
enum class Anchor : std::uint8_t { None, Id, Name };
struct ValueJudgement {
    Anchor anchor = Anchor::None;
    TypeCheck type;

    // Whether anything judges the value.
    [[nodiscard]] bool any() const { return anchor != Anchor::None || type.check != Check::None; }
};

ValueJudgement value_judgement(const AttributeRow& attribute, std::string_view element) {
    Anchor anchor = Anchor::None;
    if (attribute.name == "id") {
        anchor = Anchor::Id;
    } else if (attribute.name == "name" && element == "a") {
        anchor = Anchor::Name;
    }
    return {anchor, type_check(attribute, element)};
}

void check_value(ValueContext& c, const Judged& j, const ValueJudgement& judgement) {
    if (judgement.anchor != Anchor::None) check_anchor(c, j, judgement.anchor == Anchor::Id);
    const TypeCheck type = judgement.type;
    switch (type.check) {
        case Check::None:
            return;
        case Check::Id:
        case Check::IdRef:
            if (!is_name_token(j.value)) bad_token(c, j, j.value, type.check == Check::Id);
            return;
        case Check::IdRefs:
            check_token_list(c, j);
            return;
        case Check::Boolean:
            check_boolean(c, j);
            return;
        case Check::Enumeration:
            check_enumeration(c, j, ATTRIBUTE_VALUE_LISTS[type.list]);
            return;
        case Check::Number:
            check_number(c, j, type.number);
            return;
        case Check::Colour:
            check_colour(c, j);
            return;
    }
}

}  // namespace

const AttributeRow* find_attribute(std::string_view name) { return attribute_table().find(name); }

std::string_view dtd_name(DtdKind dtd) {
    switch (dtd) {
        case DtdKind::Strict:
            return "HTML 4.01 Strict";
        case DtdKind::Transitional:
            return "HTML 4.01 Transitional";
        case DtdKind::Frameset:
            break;
    }
    return "HTML 4.01 Frameset";
}

std::string_view trim_value(std::string_view value) {
    while (!value.empty() && is_value_space(value.front())) value.remove_prefix(1);
    while (!value.empty() && is_value_space(value.back())) value.remove_suffix(1);
    return value;
}

std::string shown_value(std::string_view value) {
    constexpr std::size_t SHOWN = 40;
    std::size_t characters = 0;
    for (std::size_t at = 0; at < value.size(); ++at) {
        // A character starts at every byte that does not continue a UTF-8 sequence.
        if ((static_cast<unsigned char>(value[at]) & 0xC0) == 0x80) continue;
        if (characters == SHOWN) return std::string(value.substr(0, at)) + "\u2026";
        ++characters;
    }
    return std::string(value);
}

bool number_form(NumberType type, std::string_view value) {
    switch (type) {
        case NumberType::Number:
        case NumberType::Pixels:
            return all_digits(value);
        case NumberType::Length:
            if (value.ends_with('%')) value.remove_suffix(1);
            return all_digits(value);
        case NumberType::MultiLength:
            if (value.ends_with('*')) {
                value.remove_suffix(1);
                return std::all_of(value.begin(), value.end(), is_digit);
            }
            return number_form(NumberType::Length, value);
        case NumberType::MultiLengths:
            break;
    }
    while (true) {
        const std::size_t comma = value.find(',');
        if (!number_form(NumberType::MultiLength, trim_value(value.substr(0, comma)))) return false;
        if (comma == std::string_view::npos) return true;
        value.remove_prefix(comma + 1);
    }
}

bool is_name_token(std::string_view text) {
    if (text.empty() || !is_letter(text.front())) return false;
    return std::all_of(text.begin() + 1, text.end(), [](char c) {
        return is_letter(c) || is_digit(c) || c == '-' || c == '_' || c == ':' || c == '.';
    });
}

bool RepeatedNames::first(const HtmlChecker& html, std::span<const TokenAttribute> attributes, std::size_t index) {
    const std::string_view name = html.name(attributes[index]);
    if (count_ <= FEW) {
        return std::none_of(attributes.begin(), attributes.begin() + static_cast<std::ptrdiff_t>(index),
                            [&html, name](const TokenAttribute& a) { return text::equal_ascii_folded(html.name(a), name); });
    }
    return seen_.insert(text::ascii_lowered(name)).second;
}

namespace {

// What both passes look up of an attribute on an element: its level there
// (dtd::attribute_level) and what judges its value there.
struct Placed {
    std::uint8_t level = NOT_DECLARED;
    ValueJudgement judgement;
};

// What both passes look up of an attribute of a judged tag: whether it is the first of its
// name on the tag, its row (none for a name HTML 4.01 does not know) and, for a row, the
// attribute on the element.
struct AttributeFacts {
    bool first = false;
    const AttributeRow* row = nullptr;
    Placed placed;
};

// The attributes of a page on its elements and the attributes its elements require, each
// worked out from the tables once: a page repeats a few names on a few elements.
class Lookups {
public:
    // The page's DTD, which decides the required attributes.
    explicit Lookups(DtdKind dtd) : dtd_(dtd) {}

    // A row on an element.
    [[nodiscard]] const Placed& placed(const AttributeRow& row, const ElementRow& element) {
        const auto a = static_cast<std::size_t>(&row - HTML401_ATTRIBUTES.data());
        const auto e = static_cast<std::size_t>(&element - HTML401_ELEMENTS.data());
        // An element gets its row of slots when it is first met: a page meets a few elements.
        if (element_rows_[e] == 0) {
            slots_.resize(slots_.size() + HTML401_ATTRIBUTES.size());
            element_rows_[e] = static_cast<std::uint8_t>(slots_.size() / HTML401_ATTRIBUTES.size());
        }
        std::uint16_t& slot = slots_[(element_rows_[e] - 1u) * HTML401_ATTRIBUTES.size() + a];
        if (slot == 0) {
            placed_.push_back({dtd::attribute_level(row.uses(), element.name), value_judgement(row, element.name)});
            slot = static_cast<std::uint16_t>(placed_.size());
        }
        return placed_[slot - 1u];
    }
    // `dtd::required_attributes` of an element under the page's DTD.
    [[nodiscard]] std::span<const std::string_view> required(const ElementRow& element) {
        const auto e = static_cast<std::size_t>(&element - HTML401_ELEMENTS.data());
        if (!required_known_[e]) {
            required_[e] = dtd::required_attributes(element, dtd_);
            required_known_[e] = true;
        }
        return required_[e];
    }

private:
    DtdKind dtd_;
    // By element, one row of a slot per attribute row: 1 + the index in `placed_` of the
    // attribute on the element, 0 before it is looked up. There are fewer pairs than 65535.
    std::vector<std::uint16_t> slots_;
    // Per element row: 1 + the number of its row in `slots_`, 0 before it is met.
    std::array<std::uint8_t, HTML401_ELEMENTS.size()> element_rows_{};
    static_assert(HTML401_ELEMENTS.size() < 255);
    static_assert(std::tuple_size_v<std::remove_cv_t<decltype(HTML401_ATTRIBUTES)>> * HTML401_ELEMENTS.size() <
                  65535);
    std::vector<Placed> placed_;
    std::array<std::span<const std::string_view>, HTML401_ELEMENTS.size()> required_{};
    std::array<bool, HTML401_ELEMENTS.size()> required_known_{};
};

// The facts of a tag's attributes into `facts`. Answers whether the value of any of them has
// something to judge it.
bool attribute_facts(const HtmlChecker& html, std::span<const TokenAttribute> attributes, const ElementRow& element,
                     RepeatedNames& names, Lookups& lookups, std::vector<AttributeFacts>& facts) {
    facts.resize(attributes.size());
    bool judged = false;
    // The rows of the names met so far: the names of one row are one name, the case ignored,
    // and no other name is. Unknown names go through `names`, started at the first of them.
    std::bitset<ATTRIBUTE_COUNT> rows_met;
    bool names_started = false;
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        AttributeFacts& f = facts[i];
        f = AttributeFacts{};
        const AttributeRow* const row = find_attribute(html.name(attributes[i]));
        if (row != nullptr) {
            const auto r = static_cast<std::size_t>(row - HTML401_ATTRIBUTES.data());
            f.first = !rows_met.test(r);
            rows_met.set(r);
        } else {
            if (!names_started) {
                names.start(attributes.size());
                names_started = true;
            }
            f.first = names.first(html, attributes, i);
        }
        if (!f.first || row == nullptr) continue;
        f.row = row;
        f.placed = lookups.placed(*row, element);
        judged = judged || f.placed.judgement.any();
    }
    return judged;
}

// The text of an attribute value as `lint_pos::decode_span` gives it. A value of characters
// below 0x80, which stand for themselves, is read in place on a page of bytes, and copied a
// unit a byte into `room` on a page of 16-bit units; another is decoded into `room`.
std::string_view value_text(const lint_pos::LineIndex& page, const TokenAttribute& a, std::string& room) {
    const std::size_t start = a.value_start;
    const std::size_t end = page.clamp(a.value_end);
    if (start >= end) return {};
    const char* const text = reinterpret_cast<const char*>(page.text().data());
    if (!page.wide()) {
        const std::string_view bytes(text + start, end - start);
        unsigned char high = 0;
        for (const char c : bytes) high |= static_cast<unsigned char>(c);
        if (high < 0x80) return bytes;
    } else {
        // Whole units only, as decode_span reads them; little-endian.
        const std::size_t units = (end - start) / 2;
        room.resize(units);
        unsigned char lows = 0;
        unsigned char highs = 0;
        for (std::size_t k = 0; k < units; ++k) {
            const char low = text[start + 2 * k];
            lows |= static_cast<unsigned char>(low);
            highs |= static_cast<unsigned char>(text[start + 2 * k + 1]);
            room[k] = low;
        }
        if (lows < 0x80 && highs == 0) return room;
    }
    room = lint_pos::decode_span(page, start, end);
    return room;
}

// The value checks of a tag's attributes (see check_values); `room` holds the values read.
void judge_values(std::span<const TokenAttribute> attributes, std::span<const AttributeFacts> facts,
                  ValueContext& context, std::string& room) {
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        const TokenAttribute& a = attributes[i];
        const AttributeFacts& f = facts[i];
        if (!f.first || f.row == nullptr) continue;
        const Placed& placed = f.placed;
        if (placed.level == NOT_DECLARED || (placed.level != 0 && context.dtd == DtdKind::Strict)) continue;
        // A value that ended properly; none without '=', nor one cut by the end of the page.
        if (a.closed != 1) continue;
        // A value nothing judges is not read.
        if (!placed.judgement.any()) continue;
        const std::string_view value = value_text(context.page, a, room);
        if (a.quote == 0 && value.empty()) continue;
        // References are not decoded here.
        if (value.find('&') != std::string_view::npos) continue;
        check_value(context, Judged{a, *f.row, f.row->name, trim_value(value)}, placed.judgement);
    }
}

// The name checks of a judged tag's attributes (`attributes`, H0301 to H0305) and its required attributes
// (H0304), into `report`.
void judge_names(const HtmlChecker& html, PageReport& report, DtdKind dtd, const std::string& dtd_text,
                 const ElementRow& element, const HtmlToken& tag, std::span<const TokenAttribute> attributes,
                 std::span<const AttributeFacts> facts, Lookups& lookups) {
    // The element's name as diagnostics write it, made for the first of them.
    std::string element_name;
    const auto element_text = [&element_name, &element]() -> const std::string& {
        if (element_name.empty()) element_name = element.name;
        return element_name;
    };
    const auto fields = [&](Diagnostic& d, std::string attribute, std::string_view dtd_field) {
        d.fields.reserve(3);
        d.fields.emplace_back("element", element_text());
        d.fields.emplace_back("attribute", std::move(attribute));
        d.fields.emplace_back("dtd", std::string(dtd_field));
    };
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        const TokenAttribute& a = attributes[i];
        const AttributeFacts& f = facts[i];
        if (!f.first) continue;
        const AttributeRow* row = f.row;
        if (row == nullptr) {
            if (report.counted_past_cap("H0301")) continue;
            std::string name = HtmlChecker::lower_name(html.name(a));
            Diagnostic& d = report.report("H0301", a.position, lint::joined({"'", name, "' is not an attribute of HTML 4.01"}));
            d.fix = lint::joined({"remove the attribute '", name, "' (or use CSS)"});
            fields(d, std::move(name), dtd_text);
            continue;
        }
        const std::uint8_t level = f.placed.level;
        if (level == 0 || (level == 1 && dtd != DtdKind::Strict)) continue;
        // Level 2 outside Strict: a deprecated element's attributes are let be (it has its H0103).
        if (level == 2 && dtd != DtdKind::Strict && element.deprecated != 0) continue;
        const std::string_view code = level == NOT_DECLARED      ? "H0302"
                                      : dtd == DtdKind::Strict ? "H0303"
                                                               : "H0305";
        if (report.counted_past_cap(code)) continue;
        const std::string name(row->name);
        if (code == "H0302") {
            Diagnostic& d = report.report("H0302", a.position,
                                          "attribute '" + name + "' is not allowed on <" + element_text() + ">");
            fields(d, name, dtd_text);
            d.cause = declared_on(*row);
            // HTML 4.01 declares a page's charset on <meta> with http-equiv; the charset
            // attribute, removed, would leave the page without any declaration.
            d.fix = name == "charset" && element.name == "meta"
                        ? std::string("declare the charset in the HTML 4.01 form, <meta http-equiv=\"Content-Type\" "
                                      "content=\"text/html; charset=utf-8\"> (naming the page's charset), in "
                                      "place of this attribute")
                        : "remove the attribute '" + name + "' from <" + element_text() + ">";
        } else if (code == "H0303") {
            Diagnostic& d = report.report("H0303", a.position,
                                          "attribute '" + name + "' of <" + element_text() +
                                              "> is not in the HTML 4.01 Strict DTD");
            fields(d, name, "HTML 4.01 Strict");
            d.fix = level == 2 ? "remove the attribute '" + name + "' and use CSS, or declare the Transitional DTD"
                               : "remove the attribute '" + name + "', or declare the Transitional DTD";
        } else {
            Diagnostic& d = report.report("H0305", a.position,
                                          "attribute '" + name + "' of <" + element_text() +
                                              "> is deprecated in HTML 4.01");
            fields(d, name, dtd_text);
            d.fix = "remove the attribute '" + name + "' and use CSS instead";
        }
    }
    for (const std::string_view required : lookups.required(element)) {
        const bool borne = std::any_of(attributes.begin(), attributes.end(), [&html, required](const TokenAttribute& a) {
            return text::equal_ascii_folded(html.name(a), required);
        });
        if (borne || report.counted_past_cap("H0304")) continue;
        Diagnostic& d = report.report("H0304", tag.start,
                                      "<" + element_text() + "> has no '" + std::string(required) +
                                          "' attribute, which HTML 4.01 requires");
        fields(d, std::string(required), dtd_text);
        d.fix = required_fix(required, element.name);
    }
}

// The name pass into `names_list` and the value pass into `values_list`, each when given, over
// the start tags the markup checker recorded, each tag's attributes looked up once for both.
void passes(const HtmlChecker& html, std::vector<Diagnostic>* names_list, std::vector<Diagnostic>* values_list) {
    if (html.index == nullptr) return;
    PageReport names_report(html.page_path, html.index);
    PageReport values_report(html.page_path, html.index);
    const DtdKind dtd = html.declared_dtd().kind;
    const std::string dtd_text(dtd_name(dtd));
    Anchors anchors;
    RepeatedNames names;
    Lookups lookups(dtd);
    std::vector<AttributeFacts> facts;
    std::string room;  // the values read, from tag to tag
    for (const HtmlToken& token : html.tokens) {
        const ElementRow* element = judged_element(html, token, dtd);
        if (element == nullptr) continue;
        const std::span<const TokenAttribute> attributes = html.attributes_of(token);
        const bool judged = attribute_facts(html, attributes, *element, names, lookups, facts);
        if (names_list != nullptr) {
            judge_names(html, names_report, dtd, dtd_text, *element, token, attributes, facts, lookups);
        }
        if (values_list != nullptr && judged) {
            ValueContext context{element, dtd, *html.index, values_report, anchors, std::nullopt, token.start};
            judge_values(attributes, facts, context, room);
        }
    }
    if (names_list != nullptr) std::move(names_report).finish(*names_list);
    if (values_list != nullptr) std::move(values_report).finish(*values_list);
}

}  // namespace

void check_values(const HtmlChecker& html, std::span<const TokenAttribute> attributes, ValueContext& context) {
    RepeatedNames names;
    Lookups lookups(context.dtd);
    std::vector<AttributeFacts> facts;
    if (!attribute_facts(html, attributes, *context.element, names, lookups, facts)) return;
    std::string room;
    judge_values(attributes, facts, context, room);
}

void attribute_pass(const HtmlChecker& html, std::vector<Diagnostic>& list) { passes(html, &list, nullptr); }

void value_pass(const HtmlChecker& html, std::vector<Diagnostic>& list) { passes(html, nullptr, &list); }

void attribute_passes(const HtmlChecker& html, std::vector<Diagnostic>& list) {
    std::vector<Diagnostic> values;
    passes(html, &list, &values);
    list.insert(list.end(), std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
}

}  // namespace quorbel::lint::attrs
