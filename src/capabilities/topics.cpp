/*
 * Builds the data of one capabilities topic out of tables compiled into the program. topic() picks
 * a builder by enum value and stores its result in the content of a TopicData; topic_of() turns a
 * word into that enum value first. The list topic walks ixl::SCHEMA once for its field rows and
 * again, through fields_xml(), for the complete example, so both follow the same table. The
 * diagnostics topic cuts the embedded document into sections and joins them to the code catalogue
 * by code.
 */
#include "capabilities/topics.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

#include "capabilities/css_topic.hpp"
#include "capabilities/probe.hpp"
#include "dir.hpp"
#include "init.hpp"
#include "ixl/escape.hpp"
#include "ixl/schema.hpp"
#include "ixl/write.hpp"
#include "lint/codes.hpp"
#include "lint/dtd.hpp"
#include "text.hpp"

namespace quorbel::capabilities {

// Any edit that changes the page's length stops the build here, so the size stated at its
// declaration has to be changed with it.
static_assert(EXAMPLE_PAGE.size() == 184);
// The next assertion cuts the page at the length of this doctype, which only makes sense once the
// page is known to start with it.
static_assert(EXAMPLE_PAGE.starts_with(lint::dtd::STRICT_DOCTYPE));
static_assert(EXAMPLE_PAGE.substr(lint::dtd::STRICT_DOCTYPE.size()) ==
              "\n<html><head><title>Example</title></head>\n<body><p>A page converted alone.</p></body></html>\n");

namespace {

constexpr std::string_view IXL_NOTE =
    "every field comes from ixl::SCHEMA, the table the reader of a list resolves each option through; support says "
    "what the reader does with a value: read (it reaches the converter), unsupported (read, then reported: the port "
    "does not honour it) and ignored (only the default is admitted). An element absent from the list keeps default; "
    "a reported value refuses the document under --engine css. examples.page is the one page both lists convert: "
    "examples.minimal is ixl::new_list (a source and a destination), examples.complete one document with every field "
    "at its default (a Specification names another document, so it is listed above but left out of the example).";

// There is no default label, so a compiler can warn when a kind has no case; such a kind would
// come out as "text".
std::string_view type_word(ixl::SchemaKind kind) {
    switch (kind) {
        case ixl::SchemaKind::choice: return "enum";
        case ixl::SchemaKind::integer: return "integer";
        case ixl::SchemaKind::text: return "text";
    }
    return "text";
}

// The form is a plain byte, not an enum class, so any value other than the three named here is
// reported as "item_text".
std::string_view form_word(std::uint8_t form) {
    switch (form) {
        case ixl::FORM_VALUE: return "value";
        case ixl::FORM_TEXT: return "text";
        case ixl::FORM_SPEC_VALUE: return "item";
        default: return "item_text";
    }
}

std::string_view support_word(ixl::Support support) {
    switch (support) {
        case ixl::Support::read: return "read";
        case ixl::Support::unsupported: return "unsupported";
        case ixl::Support::ignored: return "ignored";
    }
    // A support value without a case would be announced as "read", so a new one needs its own case
    // above.
    return "read";
}

// The path less its last component ("" for a path of one component).
std::string_view parent_of(std::string_view path) {
    // Cuts at the last slash: "A/B/C" gives "A/B". The result points into `path` and lives no
    // longer than its characters.
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

void indented(std::string& out, std::size_t indent, std::string_view text) {
    out.append(indent, ' ').append(text).push_back('\n');
}

// The source path, the title and the output path are written by hand because they need example
// values; the other fields come from the schema at their defaults.
std::string complete_example() {
    std::string out;
    indented(out, 0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    indented(out, 0, "<vErazODocumentList>");
    indented(out, 2, "<vErazODocument>");
    indented(out, 4, "<Source>");
    indented(out, 6, "<Sources>");
    indented(out, 8, "<Path>page.htm</Path>");
    indented(out, 6, "</Sources>");
    // These fields belong in the same Source element as the path above, which is why the loop over
    // the groups skips "Source".
    out += fields_xml("Source", 6);
    indented(out, 4, "</Source>");
    indented(out, 4, "<Destination>");
    indented(out, 6, "<Title>book</Title>");
    indented(out, 6, "<Files>");
    indented(out, 8, "<Path>out/</Path>");
    indented(out, 6, "</Files>");
    indented(out, 4, "</Destination>");

    // Collects each first component once, in order of first appearance: rows A/x, B/y, A/z give A,
    // B. Grouping first keeps an element from being opened twice when its rows are not adjacent.
    std::vector<std::string_view> groups;
    for (const ixl::SchemaRow& row : ixl::SCHEMA) {
        const std::string_view group = ixl::first_component(row.path);
        if (std::find(groups.begin(), groups.end(), group) == groups.end()) groups.push_back(group);
    }
    for (const std::string_view group : groups) {
        if (group == "Source") continue;
        const std::string name(group);
        // fields_xml() writes direct children only, and the rows wanted here lie one level deeper,
        // so the Document element is opened by hand. Another group with nested rows would need a
        // branch like this, or those rows would be absent from the example.
        if (group == "Bookmarks") {
            indented(out, 4, "<Bookmarks>");
            indented(out, 6, "<Document>");
            out += fields_xml("Bookmarks/Document", 8);
            indented(out, 6, "</Document>");
            indented(out, 4, "</Bookmarks>");
            continue;
        }
        indented(out, 4, "<" + name + ">");
        out += fields_xml(group, 6);
        indented(out, 4, "</" + name + ">");
    }
    indented(out, 2, "</vErazODocument>");
    indented(out, 0, "</vErazODocumentList>");
    return out;
}

Ixl ixl_topic() {
    Ixl ixl;
    ixl.fields.reserve(ixl::SCHEMA.size());
    for (const ixl::SchemaRow& row : ixl::SCHEMA) {
        FieldRow field{.path = row.path,
                       .form = form_word(row.form),
                       .type = type_word(row.kind),
                       .values = {},
                       .default_value = row.default_value,
                       .max = std::nullopt,
                       .effect = row.description};
        for (const ixl::SchemaValue& value : row.values) field.values.push_back({value.name, support_word(value.support)});
        // For the other kinds `max` stays empty, whatever the row holds in `maximum`.
        if (row.kind == ixl::SchemaKind::integer) field.max = row.maximum;
        ixl.fields.push_back(std::move(field));
    }
    ixl.examples = ixl_examples();
    ixl.note = IXL_NOTE;
    return ixl;
}

Diagnostics diagnostics_topic() {
    Diagnostics diagnostics;
    diagnostics.codes.reserve(lint::codes::CATALOGUE.size());
    // The document is read once for all the codes.
    const auto sections = diagnostics_sections(DIAGNOSTICS_DOCUMENT);
    // The catalogue decides which codes appear and in what order. A code without a section gets an
    // empty text, and a section whose code is not in the catalogue is left out.
    for (const lint::codes::CodeRow& row : lint::codes::CATALOGUE) {
        const auto section = std::find_if(sections.begin(), sections.end(),
                                          [&row](const auto& s) { return s.first == row.code; });
        diagnostics.codes.push_back(
            {section != sections.end() ? section->second : std::string(), row.code, row.severity});
    }
    diagnostics.exit_codes.assign(EXIT_CODE_NOTES.begin(), EXIT_CODE_NOTES.end());
    return diagnostics;
}

}  // namespace

std::optional<CapabilityTopic> topic_of(std::string_view word) {
    // Only the given word is folded, so the words in TOPIC_SENTENCES must be stored in lower case
    // to be found.
    const std::string lowered = text::ascii_lowered(word);
    for (const TopicSentence& row : TOPIC_SENTENCES)
        if (row.word == lowered) return row.topic;
    return std::nullopt;
}

std::string_view topic_status(CapabilityTopic /*which*/) {
    // Every topic is answered by this build.
    return "implemented";
}

std::vector<UsageEntry> usage_entries(std::string_view program_usage) {
    return {{"quorbel-builder", program_usage},
            {"quorbel-builder init", init::INIT_USAGE},
            {"quorbel-builder dir", dir::DIR_USAGE}};
}

TopicData topic(CapabilityTopic which, const CommandTexts& texts) {
    // Done before `data` is built, so the answer names `index` as its topic and the `all` case
    // below is never reached; it only completes the switch.
    if (which == CapabilityTopic::all) which = CapabilityTopic::index;
    // The content starts as NotYet, and that is what a topic without a builder in the switch would
    // return.
    TopicData data{which, std::string(texts.version), NotYet{}};
    switch (which) {
        case CapabilityTopic::index: {
            Index index;
            for (const TopicSentence& row : TOPIC_SENTENCES) {
                // The index does not list itself or its alias `all`.
                if (row.topic == CapabilityTopic::index || row.topic == CapabilityTopic::all) continue;
                index.topics.push_back({row.sentence, row.topic, topic_status(row.topic)});
            }
            index.workflow.assign(WORKFLOW.begin(), WORKFLOW.end());
            data.content = std::move(index);
            break;
        }
        case CapabilityTopic::cli:
            data.content = Cli{usage_entries(texts.usage), {WORKFLOW.begin(), WORKFLOW.end()}};
            break;
        case CapabilityTopic::diagnostics: data.content = diagnostics_topic(); break;
        case CapabilityTopic::ixl: data.content = ixl_topic(); break;
        case CapabilityTopic::html: data.content = probe::html_topic(); break;
        case CapabilityTopic::css: data.content = css_topic(); break;
        case CapabilityTopic::all: break;
    }
    return data;
}

std::string fields_xml(std::string_view parent, std::size_t indent) {
    std::string out;
    for (const ixl::SchemaRow& row : ixl::SCHEMA) {
        // A path without a slash also has an empty parent, so without the first test it would
        // match an empty `parent`. Deeper rows do not match: "A/B/C" is written for "A/B", not for
        // "A".
        if (row.path.find('/') == std::string_view::npos || parent_of(row.path) != parent) continue;
        const std::string_view leaf = ixl::last_component(row.path);
        const std::string value = ixl::escape_xml(row.default_value);
        // The attribute forms are written even for an empty default, as value="", while the text
        // forms below leave the element out.
        if (row.form == ixl::FORM_VALUE || row.form == ixl::FORM_SPEC_VALUE) {
            out.append(indent, ' ').append("<").append(leaf).append(" value=\"").append(value).append("\"/>\n");
        } else if (!value.empty()) {
            out.append(indent, ' ').append("<").append(leaf).append(">").append(value);
            out.append("</").append(leaf).append(">\n");
        }
    }
    return out;
}

IxlExamples ixl_examples() {
    // The arguments repeat the title and paths written by hand in complete_example(); change them
    // together, so that both lists keep converting the same page.
    return {std::string(EXAMPLE_PAGE), ixl::new_list("book", {"page.htm"}, "out/", {}, {}), complete_example()};
}

std::string diagnostics_section(std::string_view document, std::string_view code) {
    // The loop variable is a non-const reference into the temporary vector, which lives until the
    // loop ends, so the text can be moved out. Each call cuts up the whole document; use
    // diagnostics_sections() for many codes.
    for (auto& [name, text] : diagnostics_sections(document))
        if (name == code) return std::move(text);
    return {};
}

// The codes in the result are views into `document`, which must outlive them; the texts are
// copies.
std::vector<std::pair<std::string_view, std::string>> diagnostics_sections(std::string_view document) {
    std::vector<std::pair<std::string_view, std::string>> sections;
    std::string kept;
    bool inside = false;  // in the first section of a code, whose lines are kept
    bool first = true;
    // Stores the gathered lines in the section opened last. It does nothing while no section is
    // open, so it can run at every heading.
    const auto close = [&] {
        if (inside) sections.back().second = std::string(text::trim(kept));
        inside = false;
    };
    std::size_t at = 0;
    while (at < document.size()) {
        const std::size_t end = document.find('\n', at);
        std::string_view line = document.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        // Advanced before any `continue` below, since the loop would otherwise read the same line
        // for ever. For "a\nb" it goes to 2, then to 3, the size, which ends the loop.
        at = end == std::string_view::npos ? document.size() : end + 1;
        if (line.ends_with('\r') && end != std::string_view::npos) line.remove_suffix(1);
        if (line.starts_with("### ")) {
            close();
            const std::string_view code = text::trim(line.substr(4));
            // A repeated code leaves `inside` false, so the lines of its later sections are
            // skipped and the first text stands.
            inside = std::none_of(sections.begin(), sections.end(), [code](const auto& s) { return s.first == code; });
            if (inside) sections.emplace_back(code, std::string());
            kept.clear();
            first = true;
            continue;
        }
        // A higher heading ends the section without opening one, so the lines up to the next "###
        // " are dropped. A "#### " heading matches neither test and stays in the text.
        if (line.starts_with("# ") || line.starts_with("## ")) {
            close();
            continue;
        }
        if (!inside) continue;
        if (!first) kept.push_back('\n');
        kept.append(line);
        first = false;
    }
    // The last section has no heading after it to close it.
    close();
    return sections;
}

}  // namespace quorbel::capabilities
