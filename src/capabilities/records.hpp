#pragma once
// The records of the capabilities topics: what each topic answers (`TopicData`, one variant per
// topic), the rows it lists and the fixed tables the command line, the index and the cli topic
// share (topic words and sentences, the workflow, the exit codes of check). Plain data: built by
// `capabilities::topic` (or the probes of the engine), written by the renderers.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lint/codes.hpp"

namespace quorbel::capabilities {

// A topic of the command; `all` exists only on the command line and in its help.
enum class CapabilityTopic : std::uint8_t { index = 0, html = 1, css = 2, ixl = 3, diagnostics = 4, cli = 5, all = 6 };

// A topic's word, its topic and the one-line sentence that describes it: read by the help text,
// by the list of topics in the errors and by the index topic.
struct TopicSentence {
    std::string_view word;
    CapabilityTopic topic;
    std::string_view sentence;
};

inline constexpr std::array<TopicSentence, 7> TOPIC_SENTENCES{{
    {"index", CapabilityTopic::index, "this list, and the five steps from a site to a .pdb"},
    {"html", CapabilityTopic::html, "the elements, attributes and entities of HTML 4.01 that vErazO keeps"},
    {"css", CapabilityTopic::css, "the CSS properties, at-rules, pseudo-classes and units the ported analyser reads"},
    {"ixl", CapabilityTopic::ixl, "every field of an vErazO list (.ixl), its values, its default and its effect"},
    {"diagnostics", CapabilityTopic::diagnostics,
     "every code of docs/DIAGNOSTICS.md, with its fixed severity and its text"},
    {"cli", CapabilityTopic::cli, "the usage of each command, and the five steps from a site to a .pdb"},
    {"all", CapabilityTopic::all, "every topic this build answers"},
}};

// The word of a topic ("index" … "cli", "all").
[[nodiscard]] constexpr std::string_view topic_word(CapabilityTopic topic) {
    return TOPIC_SENTENCES[static_cast<std::size_t>(topic)].word;
}

// One step from a site to a document: the command, what it gives, its exit status.
struct WorkflowStep {
    std::string_view command;
    std::string_view expect;
    std::uint8_t exit = 0;
};

inline constexpr std::array<WorkflowStep, 5> WORKFLOW{{
    {"quorbel-builder capabilities",
     "what this build reads and writes, one topic at a time (--format json for a script)", 0},
    {"quorbel-builder init site/index.htm",
     "site/<name>.ixl, with the generated sommaire.htm start page and bookmarks.htm unless the site has a table "
     "of contents; index.htm should declare charset=utf-8 with a <meta http-equiv=\"Content-Type\">, or the pages "
     "init writes are ASCII without a meta charset (the converter reads them in eight bits, and check accepts them)",
     0},
    {"quorbel-builder check site/<name>.ixl --diagnostics json --report json",
     "one JSON line per defect, a summary line and a report line per document, and no warning nor error: fix the "
     "pages or the .ixl each diagnostic names and rerun until this exit code (P0009 is a note: a template repeats "
     "the same defect from page to page)",
     0},
    {"quorbel-builder site/<name>.ixl -o out/ --report json",
     "one .pdb per document of the list in out/, and one {\"type\":\"report\"} line per document on stdout", 0},
    {"quorbel-builder info out/<name>.pdb",
     "the title, type, records and text of the written document, read back from its bytes", 0},
}};

// The meaning of an exit status of check.
struct ExitCodeNote {
    std::string_view note;
    std::uint8_t code = 0;
};

inline constexpr std::array<ExitCodeNote, 3> EXIT_CODE_NOTES{{
    {"check: no warning nor error", 0},
    {"check: at least one warning and no error", 1},
    {"check: at least one error, or check stopped on an error (bad option, missing file, a document the css engine "
     "refuses)",
     2},
}};

// One topic listed by the index: its sentence and the topic; `status` is the word the topic
// answers with in this build ("implemented", or "not_yet" while it is not answered).
struct TopicEntry {
    std::string_view sentence;
    CapabilityTopic topic;
    std::string_view status;
};

// A command line and its usage text, as the program prints it.
struct UsageEntry {
    std::string_view command;
    std::string_view text;
};

// A diagnostic code, its fixed severity and its text from the diagnostics document.
struct CodeEntry {
    std::string text;
    std::string_view code;
    lint::Severity severity = lint::Severity::Error;
};

// A value of a list field and what the list reader does with it ("read", "unsupported",
// "ignored").
struct ValueRow {
    std::string_view value;
    std::string_view support;
};

// A field of a list document: its path below the document element, how it is written ("value",
// "text", "item", "item_text"), its type ("enum", "integer", "text"), its values, its default,
// its largest value (integers only) and its effect.
struct FieldRow {
    std::string_view path;
    std::string_view form;
    std::string_view type;
    std::vector<ValueRow> values;
    std::string_view default_value;
    std::optional<std::uint32_t> max;
    std::string_view effect;
};

// An attribute of an element as the engine takes it ("kept" or "lost" by its page tree).
struct AttributeRow {
    std::optional<std::string> verazo;
    std::string name;
    std::string_view dtd;  // "strict", "transitional" or "frameset"
    std::uint32_t code = 0;
    bool deprecated = false;
    bool required = false;
};

// An element of HTML 4.01 or a tag the engine knows besides: its declaration and what the engine
// does with it.
struct ElementRow {
    std::string name;
    bool html401 = false;
    std::optional<std::string> dtd;  // "strict", "transitional" or "frameset"
    bool deprecated = false;
    bool empty = false;
    std::string_view end_tag;  // "required", "optional" or "forbidden"
    bool start_tag_optional = false;
    std::uint32_t tag_code = 0;
    std::optional<std::string> verazo;
    std::optional<std::string> refusal;
    std::vector<AttributeRow> attributes;
};

struct EntityRow {
    std::string name;
    std::uint32_t code_point = 0;
    bool html401 = false;
};

// The charset the page reader finds on one probe page, or its refusal.
struct EncodingRow {
    std::optional<std::string> charset;
    std::string name;
    std::optional<std::string> refusal;
};

// A CSS property: the values the engine's judge keeps for it, its analyser and its status
// ("analysed" or "ignored").
struct PropertyRow {
    std::string name;
    std::vector<std::string> keywords;
    std::vector<std::string> units;
    bool any_identifier = false;
    bool percentage = false;
    bool number = false;
    bool color = false;
    bool string = false;
    bool url = false;
    std::optional<std::string> analyser;
    std::string_view status;
    std::uint32_t id = 0;
};

// One name of the CSS lists (a unit, a colour, an at-rule, a medium, a pseudo-class, a source)
// and the verdict of the judge on it ("accepted" or "refused", with the code and message of its
// finding); `rgb` is set for a colour only.
struct ProbeItem {
    std::string name;
    std::optional<std::string> message;
    std::optional<std::uint32_t> id;
    std::string_view status;
    std::optional<std::string> code;
    std::optional<std::array<std::uint8_t, 3>> rgb;
};

struct SelectorRow {
    std::optional<std::string> message;
    std::string name;
    std::string selector;
    std::string_view status;
    std::optional<std::string> code;
};

// The variants of a topic's data.
struct Index {
    std::vector<TopicEntry> topics;
    std::vector<WorkflowStep> workflow;
};
struct Cli {
    std::vector<UsageEntry> usage;
    std::vector<WorkflowStep> workflow;
};
struct Diagnostics {
    std::vector<CodeEntry> codes;
    std::vector<ExitCodeNote> exit_codes;
};
struct Html {
    std::vector<ElementRow> elements;
    std::vector<EntityRow> entities;
    std::vector<EncodingRow> encoding;
    std::string note;
};
struct Css {
    std::vector<PropertyRow> properties;
    std::vector<ProbeItem> units;
    std::vector<ProbeItem> colours;
    std::vector<ProbeItem> at_rules;
    std::vector<ProbeItem> media;
    std::vector<ProbeItem> pseudo;
    std::vector<SelectorRow> selectors;
    std::vector<ProbeItem> sources;
    std::string note;
};
struct IxlExamples {
    std::string page;
    std::string minimal;
    std::string complete;
};
struct Ixl {
    std::vector<FieldRow> fields;
    IxlExamples examples;
    std::string note;
};
// A topic that is named but not answered by this build: its status word is "not_yet" and it
// carries nothing else.
struct NotYet {};

using TopicContent = std::variant<Index, Cli, Diagnostics, Html, Css, Ixl, NotYet>;

// What a topic answers: the topic, the program's version ("0.1.29") and the topic's data.
struct TopicData {
    CapabilityTopic topic = CapabilityTopic::index;
    std::string version;
    TopicContent content;
};

}  // namespace quorbel::capabilities
