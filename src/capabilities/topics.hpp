#pragma once
// The building of the capabilities topics: what this build reads and writes, taken from the
// program's own tables when the command runs (the list option table, the code catalogue with the
// embedded diagnostics document, the usage texts), built into a `TopicData`.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capabilities/records.hpp"

namespace quorbel::capabilities {

// What only the command line holds and the topics state: the program's version and its usage
// text (the one printed without arguments and by --help).
struct CommandTexts {
    std::string_view version;
    std::string_view usage;
};

// The topic of a word, its ASCII letters compared in lower case; nothing for another word.
[[nodiscard]] std::optional<CapabilityTopic> topic_of(std::string_view word);

// The data of one topic (given `all`, the index's). Cannot fail. The html topic is probed on the
// css engine (capabilities/probe.hpp), the css topic through the CSS judge.
[[nodiscard]] TopicData topic(CapabilityTopic which, const CommandTexts& texts);

// The status word a topic answers with in this build: "implemented" or "not_yet".
[[nodiscard]] std::string_view topic_status(CapabilityTopic which);

// The commands and their usage texts byte for byte as the program prints them: the program's
// (`program_usage`), init's and dir's.
[[nodiscard]] std::vector<UsageEntry> usage_entries(std::string_view program_usage);

// The page both example lists convert (184 bytes): an HTML 4.01 Strict page of three lines.
inline constexpr std::string_view EXAMPLE_PAGE =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\n"
    "<html><head><title>Example</title></head>\n"
    "<body><p>A page converted alone.</p></body></html>\n";

// The list fields directly under the path `parent` (rows whose path less its last component is
// `parent`, in table order), at their defaults, one line each indented by `indent` spaces
// (ending with a line feed): a value or item field as `<Leaf value="..."/>`, always; a text or
// item-text field as `<Leaf>...</Leaf>`, or nothing when its default is empty. Defaults escaped.
[[nodiscard]] std::string fields_xml(std::string_view parent, std::size_t indent);

// The three example lists of the ixl topic: the page, the minimal list, the complete list with
// every field of the option table at its default.
[[nodiscard]] IxlExamples ixl_examples();

// The text of a code in the diagnostics document: the lines of the section headed "### " and the
// code (heading trimmed), up to the next line starting "# ", "## " or "### " or the end, joined
// by line feeds and trimmed; empty when the document has no such section. Lines end at line
// feeds, a carriage return before one dropped; a last line without one counts.
[[nodiscard]] std::string diagnostics_section(std::string_view document, std::string_view code);

// The text of every code of the diagnostics document, as `diagnostics_section` reads it, in one
// pass over the document: (code, text) in the order of the sections, the first section of a
// code only.
[[nodiscard]] std::vector<std::pair<std::string_view, std::string>> diagnostics_sections(std::string_view document);

// The diagnostics document the program carries (docs/DIAGNOSTICS.md, embedded when built).
extern const std::string_view DIAGNOSTICS_DOCUMENT;

}  // namespace quorbel::capabilities
