#pragma once
// Text made safe for XML and HTML that this program writes (lists, generated pages): the four
// characters that markup reads in text and in double-quoted attribute values are written as
// their entity references. Stateless.

#include <string>
#include <string_view>

namespace quorbel::ixl {

// The text with every '&' written "&amp;", '<' "&lt;", '>' "&gt;" and '"' "&quot;"; the
// apostrophe and every other byte (characters above U+007F included) are kept as they are.
[[nodiscard]] std::string escape_xml(std::string_view text);

// Whether XML 1.0 can hold the character, as itself or as a character reference: TAB, LF, CR,
// U+0020 to U+D7FF, U+E000 to U+FFFD and U+10000 to U+10FFFF.
[[nodiscard]] constexpr bool is_xml_char(char32_t c) {
    if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
    return c <= 0xD7FF || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// A text value of a list (a title, a pattern, a message text), escaped so that the list stays
// well-formed whatever the value holds: invalid UTF-8 read as U+FFFD, then `escape_xml`; a
// carriage return written "&#xD;" (a reader of the list would take a raw one for a line feed);
// every character XML 1.0 cannot hold at all (the other C0 controls, U+FFFE, U+FFFF) written
// U+FFFD.
[[nodiscard]] std::string list_text_value(std::string_view value);

}  // namespace quorbel::ixl
