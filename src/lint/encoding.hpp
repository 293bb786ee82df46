#pragma once
// Reading page lines in the page's own encoding, for the excerpts of page diagnostics.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "quorbel_format/bytes.hpp"

namespace quorbel::lint::encoding {

// How the bytes of a page are read.
enum class Kind : std::uint8_t {
    Windows1252 = 0,  // one byte per character, through the windows-1252 table
    Utf8 = 1,
    Utf16Le = 2,
    Utf16Be = 3,
};

// One decoded character of a line and the byte offset where it begins.
struct PlacedChar {
    char32_t c;
    std::size_t offset;
};

// Decodes the bytes [start, end) as `kind`, appending each character with the offset where it
// begins: windows-1252 byte by byte; UTF-8 with one U+FFFD per byte of a broken sequence; UTF-16
// with a lone surrogate as U+FFFD. An `end` past the bytes is taken as their end; nothing is
// decoded when `start` is at or past `end`.
void decode_line(quorbel_format::ByteView bytes, std::size_t start, std::size_t end, Kind kind,
                 std::vector<PlacedChar>& out);

// The excerpt window over a decoded line: when it holds more than 160 characters, the 160 that
// begin 80 before the first character at or after `point` (slid back when the line ends
// sooner); written as UTF-8, any character outside Unicode as U+FFFD.
[[nodiscard]] std::string excerpt_window(std::span<const PlacedChar> chars, std::size_t point);

// The excerpt of the page line around a byte offset: at most 320 bytes back and 640 forward, cut
// at CR and LF, decoded as `kind`, then at most 160 characters starting 80 before the offset's
// character (slid back when the line ends sooner). Only the first `length` bytes are the page.
// Never fails; empty for an empty line.
[[nodiscard]] std::string line_chars(quorbel_format::ByteView bytes, std::size_t length, Kind kind,
                                     std::size_t offset);

}  // namespace quorbel::lint::encoding
