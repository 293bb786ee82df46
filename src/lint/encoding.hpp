#pragma once
// Reading pages in their own encoding: the excerpts of page diagnostics, code units, UTF-8
// sequences, references as written, and the parts the encoding checks of a page share (the
// NUL-character diagnostic, bytes in hexadecimal).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lint/diagnostic.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/utf8.hpp"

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

// The characters an excerpt keeps at most, and how many of them come before its point's
// character when the line goes on far enough.
inline constexpr std::size_t EXCERPT_CHARS = 160;
inline constexpr std::size_t CHARS_BEFORE = 80;

// The characters [first, last) of a line of `chars` characters that the excerpt window keeps,
// `before` of them lying before the point.
struct ExcerptRange {
    std::size_t first = 0;
    std::size_t last = 0;
};
[[nodiscard]] ExcerptRange excerpt_range(std::size_t chars, std::size_t before);

// The excerpt of the page line around a byte offset: at most 320 bytes back and 640 forward, cut
// at CR and LF, decoded as `kind`, then at most 160 characters starting 80 before the offset's
// character (slid back when the line ends sooner). Only the first `length` bytes are the page.
// Never fails; empty for an empty line.
[[nodiscard]] std::string line_chars(quorbel_format::ByteView bytes, std::size_t length, Kind kind,
                                     std::size_t offset);

// The excerpts of the findings of one walk over a page, each what `line_chars` answers: a line
// that holds several findings is found and read once for all of them, each excerpt of a UTF-8
// or UTF-16 line then cut from the line written out once, and a windows-1252 excerpt written
// again only when its window is not the last one's. A window that its limits of 320 and 640
// bytes cut is decoded again for each finding, as `line_chars` does; the page's bytes must stay
// as they are while the excerpts are taken.
class LineExcerpts {
public:
    [[nodiscard]] std::string line_chars(quorbel_format::ByteView bytes, std::size_t length, Kind kind,
                                         std::size_t offset);

private:
    // A character of the kept line: its offset in the page, and where its text begins in `text_`.
    struct Placed {
        std::size_t offset;
        std::size_t place;
    };
    // Reads the kept line of a UTF-8 or UTF-16 page into `chars_` and `text_`.
    void read_line(quorbel_format::ByteView bytes);

    const std::uint8_t* data_ = nullptr;  // the page of the kept line, none yet
    std::size_t usable_ = 0;
    Kind kind_ = Kind::Windows1252;
    std::size_t start_ = 0;  // the line's bytes [start_, end_), bounded by line breaks or the page
    std::size_t end_ = 0;
    std::size_t first_ = 0;  // where its characters begin (past the continuation bytes of UTF-8)
    // But for windows-1252: the line's characters, then one more at the end of its text, and
    // the text, each character as an excerpt writes it; both keep their room from line to line.
    std::vector<Placed> chars_;
    std::size_t count_ = 0;  // the characters of the line in `chars_`
    std::string text_;
    // For windows-1252: the window of the last excerpt of the kept line, if any, and its text.
    bool has_last_ = false;
    ExcerptRange last_;
    std::string last_text_;
};

// The code unit at a byte position of the first `length` bytes: one byte for windows-1252 and
// UTF-8, a 16-bit unit in the kind's order for UTF-16; 0 when the unit does not lie whole
// inside them.
[[nodiscard]] std::uint16_t unit_at(Kind kind, quorbel_format::ByteView bytes, std::size_t length,
                                    std::size_t position);

// 2, 3 or 4 when the bytes begin with a strict UTF-8 sequence of a character above U+007F (only
// the first 4 bytes are looked at); 0 for an ASCII byte, for no bytes, or for bytes that begin
// no such sequence.
[[nodiscard]] inline std::size_t utf8_sequence_len(quorbel_format::ByteView bytes) {
    if (bytes.empty() || bytes[0] < 0x80) return 0;
    const quorbel_format::utf8::Lenient step =
        quorbel_format::utf8::decode_lenient(quorbel_format::as_chars(bytes.first(bytes.size() < 4 ? bytes.size() : 4)), 0);
    return quorbel_format::utf8::is_strict(step) ? step.length : 0;
}

// A reference as written, for messages: the units from `start` up to `end` (exclusive) of the
// text (16-bit little-endian units when `wide`), at most 40 of them, each from 0x20 to 0x7E as
// that character and any other as '?'; it stops early at the end of the text.
[[nodiscard]] std::string reference_text(quorbel_format::ByteView text, bool wide, std::size_t start,
                                         std::size_t end);

// The bytes as two upper-case hexadecimal digits each, separated by one blank ("C0 80").
// The bytes read as windows-1252, in UTF-8.
[[nodiscard]] std::string cp1252_utf8(std::string_view bytes);

[[nodiscard]] std::string hex_bytes(quorbel_format::ByteView bytes);
// One byte as two upper-case hexadecimal digits.
[[nodiscard]] std::string hex_byte(std::uint8_t byte);

// The H0404 diagnostic of a NUL character of a page, at the given position, with the excerpt
// of its line read as `kind` at the unit's byte offset.
[[nodiscard]] Diagnostic nul_character(std::string_view file, std::uint32_t line, std::uint32_t column,
                                       quorbel_format::ByteView bytes, std::size_t length, Kind kind,
                                       std::size_t offset);
// The same with the excerpt given.
[[nodiscard]] Diagnostic nul_character(std::string_view file, std::uint32_t line, std::uint32_t column,
                                       std::string excerpt);

}  // namespace quorbel::lint::encoding
