#pragma once
// Attribute readers of the image and tag handlers that the style engine shares: a value read
// as a whole decimal number (`border`, `hspace`, `vspace`, `start`, `colspan` and the like).

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorbel::conv::image {

// The value's first word (blanks TAB, LF, FF, CR and space before it skipped, at most 256 bytes
// kept) read as an unsigned decimal number; nothing when the word is empty or a kept byte is not
// an ASCII digit. More than 10 digits, or a number above 4294967295, read as 4294967295.
[[nodiscard]] std::optional<std::uint32_t> attr_number(std::string_view value);

}  // namespace quorbel::conv::image
