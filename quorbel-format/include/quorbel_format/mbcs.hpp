#pragma once
// Code pages of the document text: the stored text of a document, in its charset class, turned
// into UTF-8. Decoding never fails: bytes that do not decode become "?" or U+FFFD.
//
// The tables are process-wide and built once, on first use, by whichever thread comes first
// (the others wait); afterwards every call only reads them, so all functions here may run on
// any number of threads at once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/text_charset.hpp"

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

// The character of one byte of a page read in 8 bits: its windows-1252 character, as browsers
// read such a page, the five bytes the code page leaves undefined as '?'.
[[nodiscard]] constexpr char32_t page_char(std::uint8_t b) {
    const char32_t c = cp1252_char(b);
    return b >= 0x80 && b <= 0x9F && c == char32_t{b} ? U'?' : c;
}

// Appends the plain UTF-8 form of a value below 0x200000 (1 to 4 bytes) to a string or a byte
// vector. Surrogates are encoded like any other value: text that must be valid UTF-8 passes
// scalar values only.
template <class Out>
void append_utf8(Out& out, char32_t c) {
    using Unit = typename Out::value_type;
    if (c < 0x80) {
        out.push_back(static_cast<Unit>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<Unit>(0xC0 | (c >> 6)));
        out.push_back(static_cast<Unit>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<Unit>(0xE0 | (c >> 12)));
        out.push_back(static_cast<Unit>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<Unit>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<Unit>(0xF0 | (c >> 18)));
        out.push_back(static_cast<Unit>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<Unit>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<Unit>(0x80 | (c & 0x3F)));
    }
}

// windows-1252 bytes to UTF-8 text. Never fails.
[[nodiscard]] std::string decode_cp1252(ByteView bytes);

// Bytes of a document's text to UTF-8, by charset class:
// - Windows1252: decode_cp1252.
// - Utf8: each maximal ill-formed subpart becomes U+FFFD.
// - Utf16Be: big-endian units; an unpaired surrogate and a final odd byte each give U+FFFD
//   (the unit after an unpaired high surrogate is read normally); U+0000 stays.
// - Utf16Le: little-endian units, a final odd byte dropped; unit 0000 gives "?"; an unpaired
//   surrogate gives U+FFFD, except a high surrogate as the last unit, which is dropped.
// - SingleByte: each byte through its table; an unmapped byte gives "?".
// - MultiByte: decode_char after decode_char; code point 0 gives "?"; decoding stops at an
//   incomplete sequence at the end.
// A table index out of range is a program fault.
[[nodiscard]] std::string decode_text(TextCharset charset, ByteView bytes);

// decode_text of the whole text of a file (a page), where nothing follows the bytes: a multibyte
// sequence cut short by their end gives one "?", as a sequence broken inside the text does.
[[nodiscard]] std::string decode_whole_text(TextCharset charset, ByteView bytes);

// One character of a multibyte table.
struct DecodedChar {
    char32_t code_point;  // 0 when the bytes do not decode
    std::size_t length;   // bytes consumed; 0 for an incomplete sequence at the end of the bytes
};

// Decodes the character at the front of `bytes` in multibyte table `table` (a MultiByteTable).
// An invalid byte gives (0, 1); a well-formed sequence that the table leaves unmapped gives
// (0, its length); a sequence cut short by the end of the bytes, and empty bytes, give (0, 0).
[[nodiscard]] DecodedChar decode_char(std::uint8_t table, ByteView bytes);

// A character whose byte sequence is longer or shorter than the first sequence that encodes it.
struct LengthChange {
    std::uint32_t position;  // text position of its first byte, at most 0xFFFFFFFF
    std::uint32_t length;    // bytes of the sequence in the text
};

// The characters of `bytes` (a page's text in multibyte table `table`, its first byte at text
// position `start`) whose sequence length differs from that of the first sequence decoding to
// the same character (trying single bytes, then two-byte, then EUC-JP's three-byte and
// GB 18030's four-byte BMP sequences); a character that no sequence encodes counts as 1 byte,
// a supplementary GB 18030 character as 4, a character that does not decode as "?". Stops at
// an incomplete sequence at the end. The first call for a table builds its map of lengths.
[[nodiscard]] std::vector<LengthChange> length_changes(std::uint8_t table, ByteView bytes, std::uint64_t start);

}  // namespace quorbel_format::mbcs
