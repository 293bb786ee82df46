#pragma once
// The document charset of the builder and the two text encoders: UTF-16 units, and 8-bit
// text (each byte one code point 0-255), to bytes of a document charset given as an IANA
// MIB number.

#include <cstdint>
#include <optional>
#include <string_view>

#include "quorbel_format/bytes.hpp"

namespace quorbel::css::builder {

// MIB numbers the encoders tell apart.
inline constexpr std::uint32_t MIB_NONE = 0;  // 8-bit text copied as it is
inline constexpr std::uint32_t MIB_US_ASCII = 3;
inline constexpr std::uint32_t MIB_ISO_8859_1 = 4;
inline constexpr std::uint32_t MIB_UTF8 = 106;
inline constexpr std::uint32_t MIB_UTF16BE = 1013;
inline constexpr std::uint32_t MIB_UTF16LE = 1014;
inline constexpr std::uint32_t MIB_UTF16 = 1015;  // written little-endian
inline constexpr std::uint32_t MIB_WINDOWS_1252 = 2252;

// The document charset a first page gives: its own charset when it is one a document may
// have (17, 18, 38, 106, 114, 2025, 2026, 2084, 2250-2258, 8000), else windows-1252. Only
// 106 and 2252 of these can receive text: the encoders serve no other of them.
[[nodiscard]] std::uint32_t document_charset_for(std::uint32_t page_charset);

// UTF-16 units to the charset: 0 keeps the units 0-255 as bytes and drops the others; 106
// writes UTF-8, a surrogate pair as the four bytes of its character (appended, also a pair
// split between two appends; a surrogate without its other half as U+FFFD, the high one at
// the end of an append once the next append to the same text begins otherwise, or at the
// end of the whole text for encode_units); 1014 and 1015 copy the units little-endian; 3, 4
// and 2252 go through the single-byte code page in pieces of 64 units, a pair split by a
// piece boundary still joined. No result for 1013,
// for a text that ends in a lone high surrogate at 3, 4 and 2252, and for other charsets
// unless the text is empty.
[[nodiscard]] std::optional<quorbel_format::Bytes> encode_units(std::uint32_t charset, std::u16string_view units);

// 8-bit text to the charset: 0 copies; 106 writes bytes from 0x80 as two bytes; 1013
// writes each byte as a big-endian unit, 1014 and 1015 little-endian; 3, 4 and 2252 go
// through the single-byte code page (U+0080-U+009F become mostly '?'). No result for other
// charsets unless the text is empty.
[[nodiscard]] std::optional<quorbel_format::Bytes> encode_bytes(std::uint32_t charset, quorbel_format::ByteView text);

// How many characters of the units a single-byte document charset (3, 4 or 2252) holds no
// byte of, so that the encoder writes '?' or a stand-in (a letter without its accent, say):
// each surrogate pair, and each other unit from 0x80 up that the charset lacks. NUL and a
// surrogate without its other half are no character and are not counted; nor is anything in
// any other charset.
[[nodiscard]] std::size_t missing_characters(std::uint32_t charset, std::u16string_view units);

// The same encoders appending to `out` (the document text): they answer false and leave
// `out` as it was when there is no result.
[[nodiscard]] bool append_units(quorbel_format::Bytes& out, std::uint32_t charset, std::u16string_view units);
[[nodiscard]] bool append_bytes(quorbel_format::Bytes& out, std::uint32_t charset, quorbel_format::ByteView text);

// The text of a page read in 8 bits (an HTML page or a text file) appended in the document
// charset: each byte is the character every reader of pages takes it for, its windows-1252
// character. Into a windows-1252 document the bytes are copied (append_bytes would write '?'
// for 0x80-0x9F but the five bytes the code page leaves undefined, which it keeps); into a
// UTF-8 document they are those characters in UTF-8, '?' for the five undefined bytes, which
// `undefined` counts; into any other charset as append_bytes.
[[nodiscard]] bool append_page_bytes(quorbel_format::Bytes& out, std::uint32_t charset, quorbel_format::ByteView text,
                                     std::uint64_t& undefined);
[[nodiscard]] bool append_page_bytes(quorbel_format::Bytes& out, std::uint32_t charset, quorbel_format::ByteView text);

}  // namespace quorbel::css::builder
