#pragma once
// Code pages of the document text.

#include <array>
#include <cstdint>
#include <string>

#include "quorbel_format/bytes.hpp"

namespace quorbel_format::mbcs {

// Code points of the windows-1252 bytes 0x80-0x9F. The five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls of the same value.
// The one windows-1252 table of the program.
inline constexpr std::array<char32_t, 32> CP1252_HIGH = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// The code point of one windows-1252 byte.
[[nodiscard]] constexpr char32_t cp1252_char(std::uint8_t b) {
    return (b >= 0x80 && b <= 0x9F) ? CP1252_HIGH[b - 0x80] : static_cast<char32_t>(b);
}

// Appends the UTF-8 form of a code point (the caller passes a valid scalar value).
void append_utf8(std::string& out, char32_t c);

// windows-1252 bytes to UTF-8 text. Never fails.
[[nodiscard]] std::string decode_cp1252(ByteView bytes);

}  // namespace quorbel_format::mbcs
