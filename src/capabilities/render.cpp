/*
 * Turns the data of one capabilities topic into a JSON object or an indented text listing. The two
 * writers put a common head first (schema, version, topic, status), then std::visit picks the
 * content_json or content_text overload for the variant held, which appends its sections to the
 * same string. The JSON side passes one JsonOut along, whose single flag places the commas, so
 * tokens have to be written in document order. The text side begins a line with its line feed
 * instead of ending it with one. The two forms are written separately, so a field added to a
 * record needs a line in both.
 */
#include "capabilities/render.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <type_traits>

#include "lint/diagnostic.hpp"
#include "lint/output.hpp"
#include "text.hpp"

namespace quorbel::capabilities {

namespace {

// ---- JSON ----

// Writes tokens with the commas between members and elements.
class JsonOut {
public:
    // Keeps a reference, not a copy: the string must outlive the writer, and text already in it
    // stays in front of what is written.
    explicit JsonOut(std::string& out) : out_(out) {}

    // An opened bracket is itself a value, so it takes a comma when something stands before it;
    // setting the flag then spares its first member one. The caller names the bracket and must
    // close it with the matching one, as nothing here checks the pairing.
    void open(char bracket) {
        comma();
        out_.push_back(bracket);
        first_ = true;
    }
    void close(char bracket) {
        out_.push_back(bracket);
        // One flag is enough at any depth, with no stack: the container just closed counts as a
        // written value of the one around it, so whatever follows needs a comma. This also holds
        // for an empty container, as in [[],1].
        first_ = false;
    }
    void key(std::string_view name) {
        comma();
        lint::write_json_string(out_, name);
        out_.push_back(':');
        // The value belongs to the key and must not get a comma of its own, so the flag is set as
        // after an opening bracket. Writing {"a":1,"b":2}: the key a finds the flag set, 1 finds
        // it set again and clears it, and the key b then writes the comma. Exactly one value has
        // to follow each key.
        first_ = true;
    }
    void str(std::string_view text) {
        comma();
        lint::write_json_string(out_, text);
    }
    void opt_str(const std::optional<std::string>& text) {
        if (text) {
            str(*text);
        } else {
            // An absent text is written as null, so the key before it still gets its value and an
            // absent text stays distinct from an empty one.
            raw("null");
        }
    }
    // The wide parameter takes the smaller unsigned fields too: a std::uint8_t such as an exit
    // status is widened here and comes out as digits, not as a character.
    void num(std::uint64_t value) {
        comma();
        out_ += std::to_string(value);
    }
    void opt_num(std::optional<std::uint32_t> value) {
        if (value) {
            num(*value);
        } else {
            raw("null");
        }
    }
    void flag(bool value) { raw(value ? "true" : "false"); }

    void field(std::string_view name, std::string_view text) {
        key(name);
        str(text);
    }
    void opt_field(std::string_view name, const std::optional<std::string>& text) {
        key(name);
        opt_str(text);
    }
    void field_num(std::string_view name, std::uint64_t value) {
        key(name);
        num(value);
    }
    // The typed helpers need distinct names. Were they overloads of one name, a string literal
    // passed as the value would choose the bool version, because the pointer-to-bool conversion
    // ranks above the one to std::string_view.
    void field_flag(std::string_view name, bool value) {
        key(name);
        flag(value);
    }

    // Places the comma before a value that the caller appends to out() itself.
    void next() { comma(); }
    // Text appended through this reference bypasses the comma flag, so next() has to be called
    // before each value added this way.
    std::string& out() { return out_; }

private:
    void raw(std::string_view token) {
        comma();
        out_ += token;
    }
    // Run before each key or value: it separates the token from the one before, then clears the
    // flag so that the next token is separated in turn.
    void comma() {
        if (!first_) out_.push_back(',');
        first_ = false;
    }

    std::string& out_;
    // True while the next token needs no comma: at the start, after an opening bracket and after a
    // key.
    bool first_ = true;
};

void workflow_json(JsonOut& j, std::span<const WorkflowStep> steps) {
    j.key("workflow");
    j.open('[');
    std::size_t number = 0;
    for (const WorkflowStep& step : steps) {
        j.open('{');
        // Steps are numbered by their place in the list, from 1; the records carry no number, so
        // reordering them renumbers the steps here and in workflow_text alike.
        j.field_num("step", ++number);
        j.field("command", step.command);
        j.field_num("exit", step.exit);
        j.field("expect", step.expect);
        j.close('}');
    }
    j.close(']');
}

void string_array(JsonOut& j, std::string_view name, const std::vector<std::string>& items) {
    j.key(name);
    j.open('[');
    for (const std::string& item : items) j.str(item);
    j.close(']');
}

void items_json(JsonOut& j, std::string_view name, const std::vector<ProbeItem>& items) {
    j.key(name);
    j.open('[');
    for (const ProbeItem& item : items) {
        // item_json builds a JsonOut of its own on the same string, and that one starts with no
        // comma due. The separator must therefore come from the outer writer, whose flag next()
        // leaves cleared for the following item or the closing bracket.
        j.next();
        item_json(j.out(), item);
    }
    j.close(']');
}

// The content_json overloads write members, not an object of their own: write_json has the object
// open and closes it after them. Every alternative of TopicContent needs an overload here, or the
// std::visit call there does not compile.
void content_json(JsonOut& j, const Index& index) {
    j.key("topics");
    j.open('[');
    for (const TopicEntry& entry : index.topics) {
        j.open('{');
        j.field("topic", topic_word(entry.topic));
        j.field("status", entry.status);
        j.field("sentence", entry.sentence);
        j.close('}');
    }
    j.close(']');
    workflow_json(j, index.workflow);
}

void content_json(JsonOut& j, const Cli& cli) {
    j.key("usage");
    j.open('[');
    for (const UsageEntry& entry : cli.usage) {
        j.open('{');
        j.field("command", entry.command);
        j.field("text", entry.text);
        j.close('}');
    }
    j.close(']');
    workflow_json(j, cli.workflow);
}

void content_json(JsonOut& j, const Diagnostics& diagnostics) {
    j.key("codes");
    j.open('[');
    for (const CodeEntry& entry : diagnostics.codes) {
        j.open('{');
        j.field("code", entry.code);
        j.field("severity", lint::severity_word(entry.severity));
        // The text goes out whole, with its backquotes and line breaks; only the text form drops
        // and rejoins them, in flush_paragraph.
        j.field("text", entry.text);
        j.close('}');
    }
    j.close(']');
    j.key("exit_codes");
    j.open('[');
    for (const ExitCodeNote& note : diagnostics.exit_codes) {
        j.open('{');
        j.field_num("code", note.code);
        j.field("note", note.note);
        j.close('}');
    }
    j.close(']');
}

void content_json(JsonOut& j, const Html& html) {
    j.field("note", html.note);
    j.key("elements");
    j.open('[');
    for (const ElementRow& e : html.elements) {
        j.open('{');
        j.field("name", e.name);
        j.field_flag("html401", e.html401);
        j.opt_field("dtd", e.dtd);
        j.field_flag("deprecated", e.deprecated);
        j.field_flag("empty", e.empty);
        j.field("end_tag", e.end_tag);
        j.field_flag("start_tag_optional", e.start_tag_optional);
        j.field_num("tag_code", e.tag_code);
        j.opt_field("verazo", e.verazo);
        j.opt_field("refusal", e.refusal);
        j.key("attributes");
        j.open('[');
        for (const AttributeRow& a : e.attributes) {
            j.open('{');
            j.field("name", a.name);
            j.field_num("code", a.code);
            j.field("dtd", a.dtd);
            j.field_flag("deprecated", a.deprecated);
            j.field_flag("required", a.required);
            j.opt_field("verazo", a.verazo);
            j.close('}');
        }
        j.close(']');
        j.close('}');
    }
    j.close(']');
    j.key("entities");
    j.open('[');
    for (const EntityRow& e : html.entities) {
        j.open('{');
        j.field("name", e.name);
        j.field_num("code_point", e.code_point);
        j.field_flag("html401", e.html401);
        j.close('}');
    }
    j.close(']');
    j.key("encoding");
    j.open('[');
    for (const EncodingRow& e : html.encoding) {
        j.open('{');
        j.field("name", e.name);
        j.opt_field("charset", e.charset);
        j.opt_field("refusal", e.refusal);
        j.close('}');
    }
    j.close(']');
}

void content_json(JsonOut& j, const Css& css) {
    j.field("note", css.note);
    j.key("properties");
    j.open('[');
    for (const PropertyRow& p : css.properties) {
        j.open('{');
        j.field("name", p.name);
        j.field_num("id", p.id);
        j.field("status", p.status);
        j.opt_field("analyser", p.analyser);
        j.key("accepts");
        // The value rules are grouped in a nested object, hence the two closing braces in a row
        // below: the first ends "accepts", the second the property.
        j.open('{');
        j.field_flag("any_identifier", p.any_identifier);
        string_array(j, "keywords", p.keywords);
        string_array(j, "units", p.units);
        j.field_flag("percentage", p.percentage);
        j.field_flag("number", p.number);
        j.field_flag("color", p.color);
        j.field_flag("string", p.string);
        j.field_flag("url", p.url);
        j.close('}');
        j.close('}');
    }
    j.close(']');
    items_json(j, "units", css.units);
    items_json(j, "colours", css.colours);
    items_json(j, "at_rules", css.at_rules);
    items_json(j, "media", css.media);
    items_json(j, "pseudo", css.pseudo);
    j.key("selectors");
    j.open('[');
    for (const SelectorRow& s : css.selectors) {
        j.open('{');
        j.field("name", s.name);
        j.field("selector", s.selector);
        j.field("status", s.status);
        j.opt_field("code", s.code);
        j.opt_field("message", s.message);
        j.close('}');
    }
    j.close(']');
    items_json(j, "sources", css.sources);
}

void content_json(JsonOut& j, const Ixl& ixl) {
    j.field("note", ixl.note);
    j.key("fields");
    j.open('[');
    for (const FieldRow& f : ixl.fields) {
        j.open('{');
        j.field("path", f.path);
        j.field("form", f.form);
        j.field("type", f.type);
        j.key("values");
        j.open('[');
        for (const ValueRow& v : f.values) {
            j.open('{');
            j.field("value", v.value);
            j.field("support", v.support);
            j.close('}');
        }
        j.close(']');
        j.field("default", f.default_value);
        // There is no helper for an optional number under a key, so the two calls are made by
        // hand; a field without a largest value gets null, not 0.
        j.key("max");
        j.opt_num(f.max);
        j.field("effect", f.effect);
        j.close('}');
    }
    j.close(']');
    j.key("examples");
    j.open('{');
    j.field("page", ixl.examples.page);
    j.field("minimal", ixl.examples.minimal);
    j.field("complete", ixl.examples.complete);
    j.close('}');
}

// Adds no member, so the object ends after its "not_yet" status; the overload must exist all the
// same for std::visit to compile.
void content_json(JsonOut& /*j*/, const NotYet& /*not_yet*/) {}

// ---- text ----

std::string_view flag_text(bool value) { return value ? "true" : "false"; }

// The view returned points into the caller's optional and is valid only as long as that string;
// the callers here use it within the same statement.
std::string_view opt_text(const std::optional<std::string>& value) {
    return value ? std::string_view(*value) : std::string_view("null");
}

std::string opt_number(std::optional<std::uint32_t> value) { return value ? std::to_string(*value) : "null"; }

// Appends a line feed and the pieces of one line.
template <class... Pieces>
void line(std::string& out, const Pieces&... pieces) {
    // The line feed goes in front, so a finished listing has none at its end and a caller can
    // extend the last line by appending. The pieces must be strings: numbers pass through
    // std::to_string or upper_hex first.
    out.push_back('\n');
    (out.append(pieces), ...);
}

// The list rule: nothing after the colon for an empty list, else a blank and the items joined
// by ", ".
template <class Items, class Write>
std::string list_text(const Items& items, Write write) {
    std::string out;
    bool first = true;
    for (const auto& item : items) {
        out += first ? " " : ", ";
        first = false;
        write(out, item);
    }
    return out;
}

std::string names_list(const std::vector<std::string>& names) {
    return list_text(names, [](std::string& out, const std::string& name) { out += name; });
}

// A value shown in text: an empty one as two double quotes.
std::string_view shown_value(std::string_view value) { return value.empty() ? std::string_view("\"\"") : value; }

// Nothing without a code; ", {code}" without a message; ", {code}: {message}" with both.
std::string suffix(const std::optional<std::string>& code, const std::optional<std::string>& message) {
    if (!code) return {};
    std::string out = ", " + *code;
    if (message) out += ": " + *message;
    return out;
}

std::string upper_hex(std::uint32_t value, int min_digits) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string digits;
    // The digits come out lowest first and are inserted at the front. The loop runs once even for
    // 0, which would otherwise have no digit. The padding sets a minimum and never cuts: with four
    // digits asked, 0xE9 gives 00E9 and 0x1F600 gives 1F600.
    do {
        digits.insert(digits.begin(), HEX[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    while (digits.size() < static_cast<std::size_t>(min_digits)) digits.insert(digits.begin(), '0');
    return digits;
}

void workflow_text(std::string& out, std::span<const WorkflowStep> steps) {
    line(out, "  workflow:");
    std::size_t number = 0;
    for (const WorkflowStep& step : steps) {
        line(out, "    step ", std::to_string(++number), ": ", step.command);
        line(out, "      exit: ", std::to_string(step.exit));
        line(out, "      expect: ", step.expect);
    }
}

// The content_text overloads mirror the content_json ones, and each starts its sections with
// line(), since the text before them has no closing line feed.
void content_text(std::string& out, const Index& index) {
    line(out, "  topics:");
    for (const TopicEntry& entry : index.topics) line(out, "    ", topic_word(entry.topic), ": ", entry.sentence);
    workflow_text(out, index.workflow);
}

void content_text(std::string& out, const Cli& cli) {
    line(out, "  usage:");
    for (const UsageEntry& entry : cli.usage) {
        line(out, "    ", entry.command, ":");
        text_lines(out, entry.text);
    }
    workflow_text(out, cli.workflow);
}

void content_text(std::string& out, const Diagnostics& diagnostics) {
    line(out, "  codes:");
    for (const CodeEntry& entry : diagnostics.codes) {
        line(out, "    code ", entry.code, ":");
        line(out, "      severity: ", lint::severity_word(entry.severity));
        // Diagnostic texts are reflowed into paragraphs, whereas usage texts and examples go
        // through text_lines, which keeps their line breaks.
        flush_paragraph(out, entry.text);
    }
    line(out, "  exit_codes:");
    for (const ExitCodeNote& note : diagnostics.exit_codes)
        line(out, "    exit ", std::to_string(note.code), ": ", note.note);
}

void content_text(std::string& out, const Html& html) {
    line(out, "  note: ", html.note);
    line(out, "  elements:");
    for (const ElementRow& e : html.elements) {
        line(out, "    element ", e.name, ":");
        line(out, "      html401: ", flag_text(e.html401));
        line(out, "      dtd: ", opt_text(e.dtd));
        line(out, "      deprecated: ", flag_text(e.deprecated));
        line(out, "      empty: ", flag_text(e.empty));
        line(out, "      end_tag: ", e.end_tag);
        line(out, "      start_tag_optional: ", flag_text(e.start_tag_optional));
        line(out, "      tag_code: ", std::to_string(e.tag_code));
        line(out, "      verazo: ", opt_text(e.verazo));
        line(out, "      refusal: ", opt_text(e.refusal));
        for (const AttributeRow& a : e.attributes) {
            line(out, "      attribute ", a.name, ": code ", std::to_string(a.code), ", dtd ", a.dtd, ", deprecated ",
                 flag_text(a.deprecated), ", required ", flag_text(a.required), ", verazo ", opt_text(a.verazo));
        }
    }
    line(out, "  entities:");
    for (const EntityRow& e : html.entities)
        line(out, "    entity ", e.name, ": U+", upper_hex(e.code_point, 4), ", html401 ", flag_text(e.html401));
    line(out, "  encoding:");
    for (const EncodingRow& e : html.encoding)
        line(out, "    page ", e.name, ": charset ", opt_text(e.charset), ", refusal ", opt_text(e.refusal));
}

void items_text(std::string& out, std::string_view kind, const std::vector<ProbeItem>& items) {
    // The kind is passed in the singular because it also labels each row: "unit" gives the heading
    // "units:" and rows beginning "unit". The JSON side is given its section names directly. The
    // heading is written even when the list is empty.
    line(out, "  ", kind, "s:");
    for (const ProbeItem& item : items) {
        out.push_back('\n');
        out += item_line(kind, item);
    }
}

void content_text(std::string& out, const Css& css) {
    line(out, "  note: ", css.note);
    line(out, "  properties:");
    for (const PropertyRow& p : css.properties) {
        line(out, "    property ", p.name, ": id ", std::to_string(p.id), ", ", p.status, ", analyser ",
             opt_text(p.analyser));
        // No blank after the colon: list_text puts one before its first item, so two keywords give
        // "keywords: a, b" and an empty list leaves no trailing blank.
        line(out, "      keywords:", names_list(p.keywords));
        line(out, "      units:", names_list(p.units));
        line(out, "      accepts: identifier ", flag_text(p.any_identifier), ", percentage ", flag_text(p.percentage),
             ", number ", flag_text(p.number), ", color ", flag_text(p.color), ", string ", flag_text(p.string),
             ", url ", flag_text(p.url));
    }
    items_text(out, "unit", css.units);
    items_text(out, "colour", css.colours);
    items_text(out, "at_rule", css.at_rules);
    items_text(out, "media", css.media);
    items_text(out, "pseudo", css.pseudo);
    line(out, "  selectors:");
    for (const SelectorRow& s : css.selectors)
        line(out, "    selector ", s.name, ": ", s.selector, ", ", s.status, suffix(s.code, s.message));
    items_text(out, "source", css.sources);
}

void content_text(std::string& out, const Ixl& ixl) {
    line(out, "  note: ", ixl.note);
    line(out, "  fields:");
    for (const FieldRow& f : ixl.fields) {
        line(out, "    field ", f.path, ":");
        line(out, "      form: ", f.form);
        line(out, "      type: ", f.type);
        // Each value is followed by its support word, and an empty value stays visible as two
        // quotes: the values 1 (read) and the empty one (ignored) give: values: 1 (read), ""
        // (ignored).
        line(out, "      values:", list_text(f.values, [](std::string& o, const ValueRow& v) {
                 o.append(shown_value(v.value)).append(" (").append(v.support).append(")");
             }));
        line(out, "      default: ", shown_value(f.default_value));
        line(out, "      max: ", opt_number(f.max));
        line(out, "      effect: ", f.effect);
    }
    line(out, "  examples:");
    const std::pair<std::string_view, std::string_view> examples[] = {
        {"page", ixl.examples.page}, {"minimal", ixl.examples.minimal}, {"complete", ixl.examples.complete}};
    for (const auto& [name, example] : examples) {
        line(out, "    ", name, ":");
        // Only the view is shortened, not the example. for_each_line already ignores one final
        // line feed, but further ones would show as empty lines before the next example; the JSON
        // form keeps them all.
        std::string_view body = example;
        while (!body.empty() && body.back() == '\n') body.remove_suffix(1);
        text_lines(out, body);
    }
}

void content_text(std::string& /*out*/, const NotYet& /*not_yet*/) {}

// The status follows from the variant held, not from the topic number, so a topic counts as
// implemented as soon as its content is anything but NotYet.
std::string_view status_word(const TopicData& data) {
    return std::holds_alternative<NotYet>(data.content) ? "not_yet" : "implemented";
}

// Calls `each` with every line of `text`: cut at line feeds, a carriage return before one
// dropped, a line feed at the very end starting no line.
template <class Each>
void for_each_line(std::string_view text, Each each) {
    std::size_t at = 0;
    // The text "a\r\n\nb\n" gives the pieces "a", "" and "b": after the last line feed the
    // position equals the size and the loop ends. An empty text gives no piece at all. A carriage
    // return at the end of a last line without line feed is kept. The pieces are views into the
    // text, valid only while it lives.
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        std::string_view piece = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (end != std::string_view::npos && piece.ends_with('\r')) piece.remove_suffix(1);
        each(piece);
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
}

}  // namespace

void item_json(std::string& out, const ProbeItem& item) {
    JsonOut j(out);
    j.open('{');
    j.field("name", item.name);
    j.key("id");
    j.opt_num(item.id);
    // The colour is the one member left out when absent; id, code and message are then written as
    // null. A reader of the JSON has to allow for a missing "rgb".
    if (item.rgb) {
        j.key("rgb");
        j.open('[');
        for (const std::uint8_t byte : *item.rgb) j.num(byte);
        j.close(']');
    }
    j.field("status", item.status);
    j.opt_field("code", item.code);
    j.opt_field("message", item.message);
    j.close('}');
}

// Gives the row without a line feed before or after it, already indented by four blanks;
// items_text adds the line feed in front.
std::string item_line(std::string_view kind, const ProbeItem& item) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out = "    ";
    out.append(kind).append(" ").append(item.name).append(": id ").append(opt_number(item.id));
    if (item.rgb) {
        out += ", rgb ";
        for (const std::uint8_t byte : *item.rgb) {
            // High half first, two digits per byte even for small values, so the bytes 255, 128
            // and 0 give ff8000.
            out.push_back(HEX[byte >> 4]);
            out.push_back(HEX[byte & 0xF]);
        }
    }
    out.append(", ").append(item.status).append(suffix(item.code, item.message));
    return out;
}

void text_lines(std::string& out, std::string_view text) {
    for_each_line(text, [&out](std::string_view piece) {
        out.push_back('\n');
        // An empty line gets only its line feed, without the six blanks, so the listing has no
        // lines made of blanks.
        if (!piece.empty()) out.append("      ").append(piece);
    });
}

void flush_paragraph(std::string& out, std::string_view text) {
    // The backquotes go before the text is cut into lines, so a line holding nothing else becomes
    // empty and ends a paragraph like a blank line. The copy also has to outlive the loop below,
    // which works on views into it.
    std::string plain;
    plain.reserve(text.size());
    for (const char c : text)
        if (c != '`') plain.push_back(c);
    std::string paragraph;
    bool written = false;
    // Writes the paragraph gathered so far, if any, so several blank lines in a row make only one
    // break. The extra line feed comes only once a paragraph is out, which puts one empty line
    // between paragraphs and none before the first. For example "one\ntwo\n\nthree" gives the line
    // "one two", an empty line and the line "three".
    auto flush = [&] {
        if (paragraph.empty()) return;
        if (written) out.push_back('\n');
        line(out, "      ", paragraph);
        paragraph.clear();
        written = true;
    };
    for_each_line(plain, [&](std::string_view piece) {
        // The parameter named text does not hide the namespace here: a name before :: is looked up
        // among namespaces and types only.
        const std::string_view trimmed = text::trim(piece);
        if (trimmed.empty()) {
            flush();
            return;
        }
        if (!paragraph.empty()) paragraph.push_back(' ');
        paragraph.append(trimmed);
    });
    // The last paragraph has no blank line after it to end it, so without this call it would be
    // lost.
    flush();
}

std::string write_json(const TopicData& data) {
    std::string out;
    JsonOut j(out);
    j.open('{');
    j.field("type", "capabilities");
    j.field_num("schema", 1);
    j.field("version", data.version);
    j.field("topic", topic_word(data.topic));
    j.field("status", status_word(data));
    // The same writer is handed on because its flag remembers that "status" was just written; a
    // new JsonOut would leave out the comma before the first member of the content.
    std::visit([&j](const auto& content) { content_json(j, content); }, data.content);
    j.close('}');
    return out;
}

std::string write_text(const TopicData& data) {
    // The first line is set directly, since line() would put an empty line before it. The schema
    // number below is a literal of its own, separate from the one in write_json, so a change to
    // one must be made to the other.
    std::string out = "capabilities";
    line(out, "  schema: 1");
    line(out, "  version: ", data.version);
    line(out, "  topic: ", topic_word(data.topic));
    line(out, "  status: ", status_word(data));
    std::visit([&out](const auto& content) { content_text(out, content); }, data.content);
    return out;
}

}  // namespace quorbel::capabilities
