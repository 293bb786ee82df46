#pragma once
// The CSS checker of a page: the CSS texts of <style> elements and style attributes cut from
// the page text with the page offset of each byte.

#include <cstdint>

#include "lint/checkers.hpp"

namespace quorbel::lint {

class CssChecker {
public:
    // The CSS text of the page text's span [start, end) (the end clamped to the text) recorded
    // by `recorder`, unit by unit. In a style attribute (kind STYLE_ATTRIBUTE) a '&' whose ';'
    // comes within the next ten units, right after lt, gt, amp, quot, apos, '#' and decimal
    // digits or "#x"/"#X" and hexadecimal digits (one '+' allowed before the digits, the number
    // within 32 bits) stands for its character; any other '&' stays as it is, and nothing is
    // decoded in a <style> element. On an 8-bit page a unit is copied as its byte and a decoded
    // character up to 0x7F is one byte; anything else (a wide page, a decoded character above
    // 0x7F) is written in UTF-8, a surrogate pair of a wide page as its one character, any
    // other value that is no Unicode scalar value as U+FFFD. Every byte written records the
    // page offset of its unit, or of the '&' of the reference it comes from.
    [[nodiscard]] static StyleText inline_css(const StyleRecorder& recorder, std::uint64_t start,
                                              std::uint64_t end, std::uint8_t kind);
};

}  // namespace quorbel::lint
