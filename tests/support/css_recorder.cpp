/*
 * Turns the events of a CSS parse into text, one line per event, so that a test can compare a
 * parse as one string. The event methods only format their arguments, through `num`, `hex` and
 * `quoted`, and pass the finished line to `record`, which appends it to `lines` and picks the
 * answer the parser gets. Since texts are quoted and escaped, a line break or quote inside one
 * cannot pass for the end of a line or a field.
 */
#include "support/css_recorder.hpp"

#include <cstdio>


namespace quorbel::test {

// The result is printable ASCII whatever bytes come in: the letter a, a quote and a line feed give
// "a\x22\x0A".
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Where plain char is signed, a byte such as 0xE9 would be negative and print with %02X as
        // FFFFFFE9, which the conversion prevents.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7E || c == '"' || c == '\\') {
            // Holds the four characters of \xNN and the closing zero.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

namespace {

std::string hex(std::uint32_t value) {
    // Room for 0x, the eight digits of the largest value and the closing zero.
    char text[11];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

std::string num(std::uint32_t value) { return std::to_string(value); }

}  // namespace

// The line is logged even when it answers -1, and each repeat of it fails again. `fail_on` is
// compared without the line end, so it must be given without one; left empty it matches nothing,
// because event lines start with a word.
std::int32_t CssRecorder::record(const std::string& line) {
    lines += line;
    lines += '\n';
    return line == fail_on ? -1 : 0;
}

std::int32_t CssRecorder::error(std::uint32_t code, std::uint32_t line, std::uint32_t column) {
    return record("error " + (code >= css::ERROR_CHARSET_WORD ? hex(code) : num(code)) + " " + num(line) + " " +
                  num(column));
}
std::int32_t CssRecorder::begin(std::uint32_t construct) { return record("begin " + num(construct)); }
std::int32_t CssRecorder::end(std::uint32_t construct) { return record("end " + num(construct)); }
std::int32_t CssRecorder::charset(std::string_view text) { return record("charset " + quoted(text)); }
std::int32_t CssRecorder::import(std::string_view address) { return record("import " + quoted(address)); }
std::int32_t CssRecorder::import_medium(std::uint32_t code, std::string_view name) {
    return record("import_medium " + num(code) + " " + quoted(name));
}
std::int32_t CssRecorder::media_medium(std::uint32_t code, std::string_view name) {
    return record("media_medium " + num(code) + " " + quoted(name));
}
std::int32_t CssRecorder::page_pseudo(std::string_view page, std::string_view pseudo) {
    return record("page_pseudo " + quoted(page) + " " + quoted(pseudo));
}
std::int32_t CssRecorder::element(std::string_view name) { return record("element " + quoted(name)); }
std::int32_t CssRecorder::attribute(std::string_view name, std::uint32_t op, std::uint32_t value_kind,
                                    std::string_view value) {
    return record("attribute " + quoted(name) + " " + num(op) + " " + num(value_kind) + " " + quoted(value));
}
std::int32_t CssRecorder::id(std::string_view name) { return record("id " + quoted(name)); }
std::int32_t CssRecorder::pseudo(std::uint32_t code, std::string_view name, std::string_view argument) {
    return record("pseudo " + num(code) + " " + quoted(name) + " " + quoted(argument));
}
std::int32_t CssRecorder::combinator(std::uint32_t kind) { return record("combinator " + num(kind)); }
std::int32_t CssRecorder::property(std::string_view name) { return record("property " + quoted(name)); }
std::int32_t CssRecorder::number(std::uint32_t sign, std::uint32_t value_type, std::uint32_t unit,
                                 std::uint32_t integer, std::uint32_t fraction, std::uint32_t fraction_digits) {
    return record("number " + num(sign) + " " + num(value_type) + " " + num(unit) + " " + num(integer) + " " +
                  num(fraction) + " " + num(fraction_digits));
}
std::int32_t CssRecorder::color(std::uint32_t rgb) {
    // Red sits in the lowest byte: 0x000080FF is logged as "color 255 128 0".
    std::string line = "color " + num(rgb & 0xFF) + " " + num((rgb >> 8) & 0xFF) + " " + num((rgb >> 16) & 0xFF);
    if (rgb >> 24 != 0) line += " high " + hex(rgb >> 24);  // never expected: shows a packing fault
    return record(line);
}
std::int32_t CssRecorder::string(std::string_view text) { return record("string " + quoted(text)); }
std::int32_t CssRecorder::ident(std::string_view text) { return record("ident " + quoted(text)); }
std::int32_t CssRecorder::url(std::string_view text) { return record("url " + quoted(text)); }
std::int32_t CssRecorder::unicode_range(std::uint32_t first, std::uint32_t last) {
    return record("unicode_range " + hex(first) + " " + hex(last));
}
std::int32_t CssRecorder::function(std::uint32_t depth, std::uint32_t sign, std::string_view name) {
    return record("function " + num(depth) + " " + num(sign) + " " + quoted(name));
}
std::int32_t CssRecorder::operator_token(std::uint32_t op) { return record("operator " + num(op)); }
std::int32_t CssRecorder::important() { return record("important"); }

}  // namespace quorbel::test
