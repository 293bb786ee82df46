/*
 * Turns diagnostics, groups and caps into output strings, either as indented text lines or as one
 * JSON object per call. The writers append to a string that the caller owns, and the larger
 * functions build a whole record out of them and return it without a final line break. Text values
 * go through one of two filters: ordinary values have their line breaks folded, while names have
 * their control characters escaped. JSON values go through the string writer, names being
 * control-escaped first, and an absent value is written as null so that the key stays present.
 * Nothing is kept between calls.
 */
#include "lint/output.hpp"

#include "text.hpp"

namespace quorbel::lint {

namespace {

// Appends `one_line(text)`: the runs without a line break whole.
void append_one_line(std::string& out, std::string_view text) {
    // `from` is the start of the part not yet copied. CR LF counts as one break, and a lone CR or
    // LF as one too: for "a", CR, LF, "b" the break is found at 1, `from` moves to 3, and the
    // result is a\nb with a literal backslash and n.
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t at = text.find_first_of("\r\n", from);
        if (at == std::string_view::npos) break;
        out.append(text.substr(from, at - from)).append("\\n");
        from = text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? at + 2 : at + 1;
    }
    // After a trailing break `from` equals the size, for which substr gives an empty view rather
    // than throwing.
    out.append(text.substr(from));
}

}  // namespace

std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_one_line(out, text);
    return out;
}

void append_field_line(std::string& out, std::string_view key, std::string_view value) {
    out.append("\n  ").append(key).append(": ");
    text::append_controls_escaped(out, value);
}

void write_field_line(std::string& out, std::string_view key, std::string_view value) {
    out.append("\n  ").append(key).append(": ");
    append_one_line(out, value);
}

// Appends the text as a quoted JSON string. Bytes outside the cases below, including other UTF-8
// sequences, are copied unchanged, so the output is only as well formed as the input.
void write_json_string(std::string& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    const auto escaped = [&out](unsigned char code) {
        out += "\\u00";
        out.push_back(HEX[code >> 4]);
        out.push_back(HEX[code & 0xF]);
    };
    out.push_back('"');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default: {
                // Where char is signed, a byte such as 0xC2 would be negative and would match the
                // tests below wrongly, hence the cast.
                const auto b = static_cast<unsigned char>(c);
                // A C1 control (U+0080 to U+009F) is the two bytes C2 80 to C2 9F in UTF-8.
                const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : '\0';
                if (b < 0x20) {
                    escaped(b);
                } else if (b == 0xC2 && next >= 0x80 && next <= 0x9F) {
                    escaped(next);
                    ++i;
                } else {
                    out.push_back(c);
                }
            }
        }
    }
    out.push_back('"');
}

void write_json_opt_u32(std::string& out, std::optional<std::uint32_t> value) {
    if (value)
        out += std::to_string(*value);
    else
        out += "null";
}

// Starts with a comma, so it must follow an earlier member of an open object. The key is written
// unescaped and must need no escaping.
void write_json_field(std::string& out, std::string_view key, std::optional<std::uint32_t> value) {
    out += ",\"";
    out += key;
    out += "\":";
    write_json_opt_u32(out, value);
}

namespace {

void write_opt_string(std::string& out, std::optional<std::string_view> text) {
    if (text)
        write_json_string(out, *text);
    else
        out += "null";
}

// A name (a file, a document's title), as the text form writes it: its control characters
// escaped (text::controls_escaped), then the JSON string; `null` without one.
void write_opt_name(std::string& out, std::optional<std::string_view> name) {
    if (name)
        write_json_string(out, text::controls_escaped(*name));
    else
        out += "null";
}

// Whether a field of a diagnostic holds a name: `target`, the file a link or a sheet resolves to.
bool name_field(std::string_view key) { return key == "target"; }

// The key is not escaped, so this suits fixed keys; keys that come from data go through
// write_json_string instead.
void write_key(std::string& out, std::string_view key) {
    out.push_back('"');
    out += key;
    out += "\":";
}

}  // namespace

std::string place_text(std::string_view file, std::optional<Position> position) {
    std::string out(file);
    if (position) {
        out += ":" + std::to_string(position->line) + ":" + std::to_string(position->column);
    }
    return out;
}

// Writes three members without braces or a leading comma, so the caller supplies both.
void write_position_json(std::string& out, std::optional<std::string_view> file,
                         std::optional<Position> position) {
    write_key(out, "file");
    write_opt_name(out, file);
    // A position means nothing without its file, so without a file the line and column are null
    // even when a position was passed.
    const auto where = file ? position : std::nullopt;
    out.push_back(',');
    write_key(out, "line");
    write_json_opt_u32(out, where ? std::optional(where->line) : std::nullopt);
    out.push_back(',');
    write_key(out, "column");
    write_json_opt_u32(out, where ? std::optional(where->column) : std::nullopt);
}

// A diagnostic that carries its historic text is returned as that text, and nothing else in it is
// looked at.
std::string write_diagnostic_text(const Diagnostic& d) {
    if (d.historic_text) return *d.historic_text;
    // Written into one buffer, taken once with room for every line: the head line's pieces meet
    // at fixed characters, so each piece made one line is the whole head line made one line.
    const std::string_view severity = severity_word(d.severity);
    // Only an estimate: escaping can lengthen a value, and the string then grows as usual. For a
    // field, the 5 is the line break, two spaces, colon and space around key and value.
    std::size_t room = severity.size() + d.code.size() + d.message.size() + 32;
    if (d.file) room += d.file->size() + 8;
    for (const auto& [key, value] : d.fields) room += key.size() + value.size() + 5;
    if (d.excerpt) room += d.excerpt->size() + 12;
    for (const NoteText* text : {&d.cause, &d.fix}) room += *text ? (*text)->size() + 12 : 0;
    if (d.referenced_by) room += d.referenced_by->file.size() + 40;
    std::string out;
    out.reserve(room);
    const auto head = [&out, &d, severity] {
        append_one_line(out, severity);
        out.push_back('[');
        append_one_line(out, d.code);
        out.append("]: ");
        append_one_line(out, d.message);
    };
    // With file and position the place leads the head line; with a file alone it becomes a field
    // below the head; a position without a file is not written.
    if (d.file && d.position) {
        text::append_controls_escaped(out, *d.file);
        out.append(":").append(std::to_string(d.position->line)).append(":").append(std::to_string(d.position->column));
        out.append(": ");
        head();
    } else if (d.file) {
        head();
        append_field_line(out, "file", *d.file);
    } else {
        head();
    }
    // Fields keep their stored order and come before the fixed ones.
    for (const auto& [key, value] : d.fields) {
        if (name_field(key))
            append_field_line(out, key, value);
        else
            write_field_line(out, key, value);
    }
    if (d.excerpt) write_field_line(out, "excerpt", *d.excerpt);
    if (d.cause) write_field_line(out, "cause", *d.cause);
    if (d.fix) write_field_line(out, "fix", *d.fix);
    if (d.referenced_by)
        append_field_line(out, "referenced by", place_text(d.referenced_by->file, d.referenced_by->position));
    return out;
}

// Every top-level key is written in a fixed order whatever the diagnostic holds. The historic text
// plays no part here.
std::string write_diagnostic_json(const Diagnostic& d, std::optional<std::string_view> document) {
    std::string out = R"({"type":"diagnostic","code":)";
    write_json_string(out, d.code);
    out += R"(,"severity":)";
    write_json_string(out, severity_word(d.severity));
    out += R"(,"message":)";
    write_json_string(out, d.message);
    out.push_back(',');
    write_position_json(out, d.file, d.position);
    out += R"(,"excerpt":)";
    write_opt_string(out, d.excerpt);
    out += R"(,"cause":)";
    write_opt_string(out, d.cause ? std::optional(*d.cause) : std::nullopt);
    out += R"(,"fix":)";
    write_opt_string(out, d.fix ? std::optional(*d.fix) : std::nullopt);
    out += R"(,"referenced_by":)";
    if (d.referenced_by) {
        out.push_back('{');
        write_position_json(out, d.referenced_by->file, d.referenced_by->position);
        out.push_back('}');
    } else {
        out += "null";
    }
    out += R"(,"document":)";
    write_opt_name(out, document);
    out += R"(,"fields":{)";
    // Commas go before each field but the first, so an empty list gives {}. Repeated keys are not
    // merged.
    bool first = true;
    for (const auto& [key, value] : d.fields) {
        if (!first) out.push_back(',');
        first = false;
        write_json_string(out, key);
        out.push_back(':');
        if (name_field(key))
            write_opt_name(out, value);
        else
            write_json_string(out, value);
    }
    // The first brace closes the fields, the second the diagnostic.
    out += "}}";
    return out;
}

// `first` always names a file, but its line and column are null when no position is given.
std::string write_group_json(std::optional<std::string_view> document, std::string_view code,
                             std::string_view signature, std::uint64_t pages, std::uint64_t occurrences,
                             std::string_view first_file, std::optional<Position> first_position) {
    std::string out = R"({"type":"group","document":)";
    write_opt_name(out, document);
    out += R"(,"code":)";
    write_json_string(out, code);
    out += R"(,"signature":)";
    write_json_string(out, signature);
    out += R"(,"pages":)" + std::to_string(pages);
    out += R"(,"occurrences":)" + std::to_string(occurrences);
    out += R"(,"first":{)";
    write_position_json(out, first_file, first_position);
    out += "}}";
    return out;
}

// Both counts are written as passed, as bare JSON numbers.
std::string write_cap_json(std::optional<std::string_view> document, std::string_view code, Severity severity,
                           std::uint64_t shown, std::uint64_t hidden) {
    std::string out = R"({"type":"cap","document":)";
    write_opt_name(out, document);
    out += R"(,"code":)";
    write_json_string(out, code);
    out += R"(,"severity":)";
    write_json_string(out, severity_word(severity));
    out += R"(,"shown":)" + std::to_string(shown);
    out += R"(,"hidden":)" + std::to_string(hidden);
    out += '}';
    return out;
}

}  // namespace quorbel::lint
