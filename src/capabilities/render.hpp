#pragma once
// The two written forms of a topic: one JSON line for a script (every key always written,
// `null` when the value is missing, no white space between tokens) or indented text with one
// fact per line for a person. Both carry the same facts in the same order; neither ends with a
// line feed (the command adds it).

#include <string>
#include <string_view>

#include "capabilities/records.hpp"

namespace quorbel::capabilities {

// The JSON line of a topic: "type", "schema", "version", "topic", "status", then the keys of
// its variant.
[[nodiscard]] std::string write_json(const TopicData& data);

// The text of a topic: "capabilities", its schema, version, topic and status lines, then the
// lines of its variant, joined by line feeds.
[[nodiscard]] std::string write_text(const TopicData& data);

// Appends the JSON object of a CSS item: name, id, rgb (a colour only), status, code, message.
void item_json(std::string& out, const ProbeItem& item);

// The text line of a CSS item of `kind` ("unit", "colour", "at_rule", "media", "pseudo",
// "source"): "    {kind} {name}: id {id}[, rgb {rrggbb}], {status}" and its suffix.
[[nodiscard]] std::string item_line(std::string_view kind, const ProbeItem& item);

// Appends the lines of a text, each on its own line after a line feed: cut at line feeds (a
// carriage return before one dropped, a final line feed starting no line), an empty line left
// empty, any other indented by six spaces.
void text_lines(std::string& out, std::string_view text);

// Appends the paragraphs of a code's text, each after a line feed: backquotes removed, lines
// trimmed, consecutive non-empty lines joined by one blank into one line indented by six
// spaces, one empty line between paragraphs. An empty text appends nothing.
void flush_paragraph(std::string& out, std::string_view text);

}  // namespace quorbel::capabilities
