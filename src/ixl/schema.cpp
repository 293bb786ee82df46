/*
 * Turns the elements of a list document into value indexes, numbers and texts, as the rows of
 * SCHEMA direct. For ordinary options, option_choice finds the group and group_choice the item,
 * while option_integer goes through option_element; items of a Specification go through spec_item,
 * which also watches for repeats. Choice values all end in SchemaRow::choice, which decides
 * between a match, a note and the default. The callers share one Notes list that is only appended
 * to, so the order of their calls is the order of the notes.
 */
#include "ixl/schema.hpp"

#include <algorithm>
#include <optional>

#include "quorbel_format/decimal.hpp"
#include "text.hpp"

namespace quorbel::ixl {

namespace {

std::string note(std::string_view label, std::string_view value) {
    std::string out;
    out.reserve(label.size() + 2 + value.size());
    out += label;
    out += ": ";
    out += value;
    return out;
}

std::string specification_label(std::string_view item) {
    std::string out(SPECIFICATION_LABEL);
    out += '/';
    out += item;
    return out;
}

bool is_ascii(std::string_view s) {
    // Where char is signed, bytes past ASCII are negative and would pass the comparison without
    // the cast.
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// An unsigned 32-bit decimal number: an optional '+', then digits.
std::optional<std::uint32_t> decimal_u32(std::string_view s) {
    const auto n = quorbel_format::parse_decimal(s, true);
    // The bound is tested before narrowing, which would turn 4294967296 into 0.
    if (!n || *n > 0xFFFFFFFFU) return std::nullopt;
    return static_cast<std::uint32_t>(*n);
}

}  // namespace

// Adds no note even when the default is itself unsupported. That is how an absent Source/CharSet
// stays silent while an empty one, going through choice, is noted.
std::size_t SchemaRow::default_index() const {
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i].name == default_value) return i;
    quorbel_format::internal_error(std::string(path) + ": default " + std::string(default_value) + " is not a value");
}

std::size_t SchemaRow::choice(std::string_view value, std::string_view label, Notes& notes) const {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i].name != value) continue;
        // For BackgroundColors, "IgnoreBDP" is noted and still answers its own index 3, while an
        // unknown "blue" is noted and answers 0, the index of "keep". An `ignored` value that
        // matches is not noted.
        if (values[i].support == Support::unsupported) notes.push_back(note(label, value));
        return i;
    }
    notes.push_back(note(label, value));
    return default_index();
}

const SchemaRow& schema_row(std::string_view item) {
    std::string path(SPECIFICATION_PATH);
    path += '/';
    path += item;
    return schema_lookup(path);
}

// A missing attribute and an empty one look alike to the callers, so an item without a value is
// noted by a yes/no row.
std::string_view value_attribute(xml::Node element) {
    const auto value = element.attribute("value");
    return value ? value->value : std::string_view();
}

std::size_t option_choice(xml::Node document, const SchemaRow& row, Notes& notes) {
    const xml::Node group = document.child(first_component(row.path));
    if (!group) return row.default_index();
    return group_choice(group, row, notes);
}

// Uses only the last component, so it also serves deeper paths: for "Bookmarks/Document/UseFile"
// the caller passes the Document element, a level option_choice would skip.
std::size_t group_choice(xml::Node group, const SchemaRow& row, Notes& notes) {
    const xml::Node item = group.child(last_component(row.path));
    if (!item) return row.default_index();
    return row.choice(value_attribute(item), row.path, notes);
}

xml::Node option_element(xml::Node document, std::string_view path) {
    return document.child(first_component(path)).child(last_component(path));
}

std::uint32_t option_integer(xml::Node document, const SchemaRow& row, Notes& notes) {
    if (row.kind != SchemaKind::integer) quorbel_format::internal_error(std::string(row.path) + ": not an integer");
    // Parsed before the item is looked up, so a bad default in the table shows on the first
    // document read, not only on one that lacks the option. row.values is not consulted here.
    const auto fallback = decimal_u32(row.default_value);
    if (!fallback)
        quorbel_format::internal_error(std::string(row.path) + ": default " + std::string(row.default_value) +
                                       " is not an integer");
    const xml::Node item = option_element(document, row.path);
    if (!item) return *fallback;
    const std::string_view value = value_attribute(item);
    // With TabStopWidth, whose maximum is 80, " 100 " answers 80 without a note, while "wide" is
    // noted untrimmed and answers 8.
    if (const auto n = decimal_u32(text::trim(value))) return std::min(*n, row.maximum);
    notes.push_back(note(row.path, value));
    return *fallback;
}

xml::Node spec_item(xml::Node specification, const SchemaRow& row, Notes& notes) {
    const std::string_view item = last_component(row.path);
    xml::Node first;
    for (const xml::Node c : specification.children()) {
        // The walk goes on past the first match to look for a second, and stops there so that one
        // note covers any further repeats.
        if (c.kind() != xml::Kind::element || c.name() != item) continue;
        if (!first) {
            first = c;
            continue;
        }
        notes.push_back(specification_label(item) + ": given twice");
        break;
    }
    return first;
}

std::size_t spec_choice(xml::Node specification, const SchemaRow& row, Notes& notes) {
    const xml::Node item = spec_item(specification, row, notes);
    if (!item) return row.default_index();
    return row.choice(value_attribute(item), specification_label(last_component(row.path)), notes);
}

std::string spec_text(xml::Node specification, const SchemaRow& row, Notes& notes) {
    const xml::Node item = spec_item(specification, row, notes);
    if (!item) return {};
    std::string text;
    bool plain = true;
    for (const xml::Node c : item.children()) {
        if (c.kind() == xml::Kind::text) text += c.text();
        // Children that are not text add nothing to the result but still count against `plain`.
        // The loop does not stop at the first such child, so the note and the answer hold the
        // whole text.
        plain = plain && c.plain();
    }
    // Tested on the joined text, since a space at the edge of one piece may lie inside the whole.
    // A text that fails is noted but still returned unchanged.
    plain = plain && is_ascii(text) && text::trim(text).size() == text.size();
    if (!plain) notes.push_back(note(specification_label(last_component(row.path)), text));
    return text;
}

}  // namespace quorbel::ixl
