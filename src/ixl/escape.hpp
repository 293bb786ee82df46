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

}  // namespace quorbel::ixl
