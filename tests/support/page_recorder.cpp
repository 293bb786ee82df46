/*
 * Records a reader pass as text: the observer's two callbacks each append one finished line to the
 * recorder's string, and the small formatters above them keep offsets, codes and names in one
 * form. lex_lines runs a pass with a recorder attached and returns what it gathered.
 */
#include "support/page_recorder.hpp"

#include <cstdio>

#include "dom/lexer.hpp"
#include "support/css_recorder.hpp"

namespace quorbel::test {

namespace {

std::string num(std::uint64_t value) { return std::to_string(value); }

std::string span(std::uint64_t from, std::uint64_t to) { return num(from) + "-" + num(to); }

std::string code(std::uint32_t value) { return "#" + num(value); }

// Pads to at least four hexadecimal digits, so 0x26 becomes U+0026; even eight digits with the
// prefix and terminator fit the buffer.
std::string code_point(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(value));
    return text;
}

std::string tag_line(const dom::LexEvent& e) {
    std::string line = e.kind == dom::LexKind::StartTag ? "start " : "end ";
    line += span(e.tag_start, e.tag_end) + " " + quoted(e.name) + " " + span(e.name_start, e.name_end) + " " +
            code(e.tag_code);
    if (e.slash) line += " slash";
    if (e.unterminated) line += " unterminated";
    for (const dom::LexAttribute& a : e.attributes) {
        line += " | " + quoted(a.name) + " " + span(a.name_start, a.name_end) + " " + code(a.code);
        if (a.closed != 2) {
            line += " value " + span(a.value_start, a.value_end) + " quote ";
            // Both branches are of type char, so the quote is appended as a character, not as its
            // number.
            line += a.quote == 0 ? '-' : static_cast<char>(a.quote);
        }
        line += " closed " + num(a.closed);
    }
    return line;
}

}  // namespace

void PageRecorder::begin_page(const std::uint8_t* /*text*/, std::size_t length, bool wide,
                              const dom::Builder& /*builder*/) {
    // Only the length and width are recorded; the text pointer is not kept.
    lines += "begin " + num(length) + (wide ? " wide" : " 8-bit") + "\n";
}

void PageRecorder::token(const dom::LexEvent& e) {
    std::string line;
    // Each kind reads just the event fields its own line needs, and the shared line break is added
    // after the switch.
    switch (e.kind) {
        case dom::LexKind::StartTag:
        case dom::LexKind::EndTag:
            line = tag_line(e);
            break;
        case dom::LexKind::Declaration:
            line = "declaration " + span(e.start, e.end) + " closed " + num(e.closed);
            break;
        case dom::LexKind::Comment:
            line = "comment " + span(e.start, e.end) + " body " + span(e.body_start, e.body_end) + " closed " +
                   num(e.closed);
            break;
        case dom::LexKind::Reference:
            line = "reference " + span(e.start, e.end) + " " + code_point(e.value) + " decoded=" + num(e.decoded) +
                   " semicolon=" + num(e.semicolon);
            break;
        case dom::LexKind::RawTextEnd:
            line = "raw_end " + code(e.tag_code) + " text " + span(e.text_start, e.text_end) + " closed " +
                   num(e.closed) + " end_tag " + span(e.end_tag_start, e.end_tag_end);
            break;
    }
    lines += line + "\n";
}

// The tree and recorder are new for each call, so no pass affects another. Lines recorded before
// an error stay, with the error line after them.
std::string lex_lines(quorbel_format::ByteView text, bool wide) {
    dom::Builder builder;
    PageRecorder recorder;
    const auto result = dom::parse_pass(text, wide, builder, &recorder);
    if (!result) recorder.lines += "error: " + quorbel_format::to_text(result.error()) + "\n";
    return recorder.lines;
}

// Leaves `wide` at its default, so the page is read as 8-bit text.
std::string lex_lines(std::string_view page) { return lex_lines(quorbel_format::as_bytes(page)); }

}  // namespace quorbel::test
