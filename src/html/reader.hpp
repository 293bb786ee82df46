#pragma once
// The legacy engine's HTML reader: the decoded text of one page into a LegacyPage. The page's
// tokens are read once, first to last, by a small state machine (a few stacks and flags decide
// where text goes, how it is styled, where paragraphs end and how tables are built). It knows
// no DTD and never fails: unknown elements are passed over with their text kept, missing end
// tags are tolerated, stray end tags change nothing, an attribute that cannot be read counts
// as absent. The work is linear in the tokens, whatever their nesting.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "html/page.hpp"
#include "html/tokenize.hpp"

namespace quorbel::html {

// The block elements: opening one ends the open paragraph (and closes an open "p").
inline constexpr std::array<std::string_view, 39> BLOCK_ELEMENTS = {
    "p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "li", "pre",
    "blockquote", "ul", "ol", "dl", "dt", "dd", "table", "tr", "td", "th",
    "center", "section", "article", "header", "footer", "nav", "aside", "main", "figure",
    "figcaption", "address", "form", "fieldset", "caption", "thead", "tbody", "tfoot", "body", "html",
};

// Receives each start tag of a page, in order, as the reader meets it.
using StartTagSeen = std::function<void(const StartTag&)>;
// Receives the raw text of each style element of a page, in order among the start tags.
using StyleTextSeen = std::function<void(std::string_view)>;

// The page of `text`: its blocks and its title (the text of its title elements, split at
// Unicode white space and joined with single blanks; none when that is empty). The body's text
// is what a browser shows: in a page with body or head tags it starts at the body tag, the end
// of the head, or the first text that is more than white space and controls, wherever that
// stands; a table's caption is a centred paragraph before the table. Page starts and page
// names stay empty. `seen`, when given, receives every start tag of the page, so
// that a caller learns what it needs of the tags (the engine's links) from this one read;
// `style_seen`, when given, the text of every style element.
[[nodiscard]] LegacyPage parse_page(std::string_view text, const StartTagSeen& seen = {},
                                    const StyleTextSeen& style_seen = {});

// A width attribute's value (or none): trimmed; "N%" (N trimmed) gives N percent; else every
// trailing "px" is removed and the rest, trimmed, gives N pixels. N is a decimal number of 32
// bits with an optional '+'; anything else gives none.
[[nodiscard]] std::optional<Width> parse_width(std::optional<std::string_view> value);

// The last attribute named `name` (a span or row count), trimmed, as a decimal number of 32
// bits with an optional '+': 1 when it is absent, empty, unusable or 0; at most 32000.
[[nodiscard]] std::uint32_t integer_attribute(const std::vector<Attribute>& attributes, std::string_view name);

}  // namespace quorbel::html
