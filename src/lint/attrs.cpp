#include "lint/attrs.hpp"

#include <algorithm>
#include <array>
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

// The family of each attribute of HTML401_ATTRIBUTES, by its row; built once.
const std::array<Family, ATTRIBUTE_COUNT>& families() {
    static const std::array<Family, ATTRIBUTE_COUNT> table = [] {
        std::array<Family, ATTRIBUTE_COUNT> built{};
        for (std::size_t i = 0; i < ATTRIBUTE_COUNT; ++i) built[i] = family_of(HTML401_ATTRIBUTES[i].name);
        return built;
    }();
    return table;
}

enum class Check : std::uint8_t { None, Id, IdRef, IdRefs, Boolean, Enumeration, Number, Colour };

struct TypeCheck {
    Check check = Check::None;
    NumberType number = NumberType::Number;
    const ValueList* list = nullptr;
};

// The check of an attribute's value on an element (its lower-case name).
TypeCheck type_check(const AttributeRow& attribute, std::string_view element) {
    using enum Check;
    const auto row = static_cast<std::size_t>(&attribute - HTML401_ATTRIBUTES.data());
    switch (families()[row]) {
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
            for (const ValueList& list : ATTRIBUTE_VALUE_LISTS) {
                if (list.attribute == attribute.name &&
                    (list.elements.text.empty() || list.elements.contains(element))) {
                    return {Enumeration, NumberType::Number, &list};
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
        d.fix = "rename it so that it begins with a letter and holds only letters, digits, '-', '_', ':' and '.', "
                "and update the links to it";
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

void check_value(ValueContext& c, const Judged& j) {
    const std::string_view element = c.element->name;
    const bool is_id = j.attribute == "id";
    if (is_id || (j.attribute == "name" && element == "a")) check_anchor(c, j, is_id);
    const TypeCheck type = type_check(j.row, element);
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
            check_enumeration(c, j, *type.list);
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

const AttributeRow* find_attribute(std::string_view name) {
    if (name.size() > 16) return nullptr;
    return text::find_ascii_folded(HTML401_ATTRIBUTES, name);
}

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

// What both passes look up of an attribute of a judged tag: whether it is the first of its
// name on the tag, its row (none for a name HTML 4.01 does not know) and its level on the
// element (dtd::attribute_level).
struct AttributeFacts {
    bool first = false;
    const AttributeRow* row = nullptr;
    std::uint8_t level = NOT_DECLARED;
};

// The rows of the attribute names of a page and the levels of the attributes on its elements,
// each looked up in the tables once: a page repeats a few names on a few elements.
class Lookups {
public:
    // The row of a name as written (`find_attribute`).
    [[nodiscard]] const AttributeRow* row(std::string_view name) {
        const auto [known, added] = rows_.try_emplace(name, nullptr);
        if (added) known->second = find_attribute(name);
        return known->second;
    }
    // `dtd::attribute_level` of a row on an element.
    [[nodiscard]] std::uint8_t level(const AttributeRow& row, const ElementRow& element) {
        const auto a = static_cast<std::size_t>(&row - HTML401_ATTRIBUTES.data());
        const auto e = static_cast<std::size_t>(&element - HTML401_ELEMENTS.data());
        if (levels_.empty()) levels_.assign(HTML401_ATTRIBUTES.size() * HTML401_ELEMENTS.size(), UNKNOWN);
        std::uint8_t& level = levels_[a * HTML401_ELEMENTS.size() + e];
        if (level == UNKNOWN) level = dtd::attribute_level(row.uses(), element.name);
        return level;
    }

private:
    // No level is this value: the levels are 0 to 2 and NOT_DECLARED.
    static constexpr std::uint8_t UNKNOWN = 254;
    static_assert(NOT_DECLARED != UNKNOWN);
    std::unordered_map<std::string_view, const AttributeRow*> rows_;  // names of the page's tokens
    std::vector<std::uint8_t> levels_;
};

void attribute_facts(const HtmlChecker& html, std::span<const TokenAttribute> attributes, const ElementRow& element,
                     RepeatedNames& names, Lookups& lookups, std::vector<AttributeFacts>& facts) {
    facts.assign(attributes.size(), AttributeFacts{});
    names.start(attributes.size());
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        AttributeFacts& f = facts[i];
        f.first = names.first(html, attributes, i);
        if (!f.first) continue;
        f.row = lookups.row(html.name(attributes[i]));
        if (f.row != nullptr) f.level = lookups.level(*f.row, element);
    }
}

// The value checks of a tag's attributes (see check_values).
void judge_values(std::span<const TokenAttribute> attributes, std::span<const AttributeFacts> facts,
                  ValueContext& context) {
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        const TokenAttribute& a = attributes[i];
        const AttributeFacts& f = facts[i];
        if (!f.first || f.row == nullptr) continue;
        if (f.level == NOT_DECLARED || (f.level != 0 && context.dtd == DtdKind::Strict)) continue;
        // A value that ended properly; none without '=', nor one cut by the end of the page.
        if (a.closed != 1) continue;
        const std::string decoded = lint_pos::decode_span(context.page, static_cast<std::size_t>(a.value_start),
                                                          static_cast<std::size_t>(a.value_end));
        if (a.quote == 0 && decoded.empty()) continue;
        // References are not decoded here.
        if (decoded.find('&') != std::string::npos) continue;
        check_value(context, Judged{a, *f.row, f.row->name, trim_value(decoded)});
    }
}

// The name checks of a judged tag's attributes (`attributes`, H0301 to H0305) and its required attributes
// (H0304), into `report`.
void judge_names(const HtmlChecker& html, PageReport& report, DtdKind dtd, const std::string& dtd_text,
                 const ElementRow& element, const HtmlToken& tag, std::span<const TokenAttribute> attributes,
                 std::span<const AttributeFacts> facts) {
    const std::string element_name(element.name);
    const auto fields = [&](Diagnostic& d, std::string attribute, std::string_view dtd_field) {
        d.fields.emplace_back("element", element_name);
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
            const std::string name = HtmlChecker::lower_name(html.name(a));
            Diagnostic& d = report.report("H0301", a.position, "'" + name + "' is not an attribute of HTML 4.01");
            fields(d, name, dtd_text);
            d.fix = "remove the attribute '" + name + "' (or use CSS)";
            continue;
        }
        const std::uint8_t level = f.level;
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
                                          "attribute '" + name + "' is not allowed on <" + element_name + ">");
            fields(d, name, dtd_text);
            d.cause = declared_on(*row);
            // HTML 4.01 declares a page's charset on <meta> with http-equiv; the charset
            // attribute, removed, would leave the page without any declaration.
            d.fix = name == "charset" && element_name == "meta"
                        ? std::string("declare the charset in the HTML 4.01 form, <meta http-equiv=\"Content-Type\" "
                                      "content=\"text/html; charset=utf-8\"> (naming the page's charset), in "
                                      "place of this attribute")
                        : "remove the attribute '" + name + "' from <" + element_name + ">";
        } else if (code == "H0303") {
            Diagnostic& d = report.report("H0303", a.position,
                                          "attribute '" + name + "' of <" + element_name +
                                              "> is not in the HTML 4.01 Strict DTD");
            fields(d, name, "HTML 4.01 Strict");
            d.fix = level == 2 ? "remove the attribute '" + name + "' and use CSS, or declare the Transitional DTD"
                               : "remove the attribute '" + name + "', or declare the Transitional DTD";
        } else {
            Diagnostic& d = report.report("H0305", a.position,
                                          "attribute '" + name + "' of <" + element_name +
                                              "> is deprecated in HTML 4.01");
            fields(d, name, dtd_text);
            d.fix = "remove the attribute '" + name + "' and use CSS instead";
        }
    }
    for (const std::string_view required : dtd::required_attributes(element, dtd)) {
        const bool borne = std::any_of(attributes.begin(), attributes.end(), [&html, required](const TokenAttribute& a) {
            return text::equal_ascii_folded(html.name(a), required);
        });
        if (borne || report.counted_past_cap("H0304")) continue;
        Diagnostic& d = report.report("H0304", tag.start,
                                      "<" + element_name + "> has no '" + std::string(required) +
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
    Lookups lookups;
    std::vector<AttributeFacts> facts;
    for (const HtmlToken& token : html.tokens) {
        const ElementRow* element = judged_element(html, token, dtd);
        if (element == nullptr) continue;
        const std::span<const TokenAttribute> attributes = html.attributes_of(token);
        attribute_facts(html, attributes, *element, names, lookups, facts);
        if (names_list != nullptr) judge_names(html, names_report, dtd, dtd_text, *element, token, attributes, facts);
        if (values_list != nullptr) {
            ValueContext context{element, dtd, *html.index, values_report, anchors, std::nullopt, token.start};
            judge_values(attributes, facts, context);
        }
    }
    if (names_list != nullptr) std::move(names_report).finish(*names_list);
    if (values_list != nullptr) std::move(values_report).finish(*values_list);
}

}  // namespace

void check_values(const HtmlChecker& html, std::span<const TokenAttribute> attributes, ValueContext& context) {
    RepeatedNames names;
    Lookups lookups;
    std::vector<AttributeFacts> facts;
    attribute_facts(html, attributes, *context.element, names, lookups, facts);
    judge_values(attributes, facts, context);
}

void attribute_pass(const HtmlChecker& html, std::vector<Diagnostic>& list) { passes(html, &list, nullptr); }

void value_pass(const HtmlChecker& html, std::vector<Diagnostic>& list) { passes(html, nullptr, &list); }

void attribute_passes(const HtmlChecker& html, std::vector<Diagnostic>& list) {
    std::vector<Diagnostic> values;
    passes(html, &list, &values);
    list.insert(list.end(), std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
}

}  // namespace quorbel::lint::attrs
