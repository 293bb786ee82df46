#pragma once
// Lines, columns and excerpts of page diagnostics.
//
// A page is held as the bytes the lexer reads: one byte per character for an 8-bit page, 16-bit
// units, little-endian, for a page read as UTF-16. Offsets are byte offsets into
// them; lines and columns count from 1, columns in bytes or in 16-bit units.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lint/diagnostic.hpp"
#include "quorbel_format/bytes.hpp"

namespace quorbel::lint_pos {

using lint::Position;

// The line table of one page; read-only once built.
class LineIndex {
public:
    // Takes the page bytes; `wide` reads them as 16-bit units (an odd last byte is dropped).
    LineIndex(quorbel_format::Bytes page, bool wide);
    // Reads page bytes that outlive the table, without a copy of them.
    struct Borrowed {};
    LineIndex(quorbel_format::ByteView page, bool wide, Borrowed);
    LineIndex(const LineIndex&) = delete;
    LineIndex& operator=(const LineIndex&) = delete;

    [[nodiscard]] quorbel_format::ByteView text() const { return text_; }
    [[nodiscard]] const std::vector<std::uint64_t>& line_starts() const { return starts_; }
    [[nodiscard]] std::uint8_t unit_shift() const { return shift_; }
    [[nodiscard]] bool wide() const { return shift_ != 0; }
    // Of a text of bytes: the offset of its first byte from 0x80 up, else its size (0 for 16-bit
    // units).
    [[nodiscard]] std::size_t ascii_end() const { return ascii_end_; }

    // The offset clamped to the text.
    [[nodiscard]] std::size_t clamp(std::size_t offset) const { return offset < text_.size() ? offset : text_.size(); }
    // The start of the line that holds the (clamped) offset.
    [[nodiscard]] std::size_t line_start(std::size_t offset) const;
    // Of a text of bytes: the first CR or LF from the (clamped) offset on, else the text's size.
    [[nodiscard]] std::size_t line_end(std::size_t offset) const;
    // Line and column of a byte offset (clamped to the text), each capped at 4294967295.
    [[nodiscard]] Position position(std::size_t offset) const;
    // The 16-bit unit at a byte offset (the caller keeps `at + 2` within the text).
    [[nodiscard]] std::uint16_t unit_at(std::size_t at) const {
        if (shift_ == 0) return text_[at];
        return static_cast<std::uint16_t>(text_[at] | (text_[at + 1] << 8));
    }

private:
    void index_lines();

    quorbel_format::Bytes owned_;  // the copy taken, empty for borrowed bytes
    quorbel_format::ByteView text_;
    std::vector<std::uint64_t> starts_;
    std::size_t ascii_end_ = 0;    // bytes: the text before it is ASCII (the size when all is)
    std::uint8_t shift_;
};

// "line:column" of an offset.
[[nodiscard]] std::string position_text(const LineIndex& index, std::size_t offset);
// The same, appended to `out`.
void append_position(std::string& out, const LineIndex& index, std::size_t offset);

// At most 160 characters of the line that holds the offset, as UTF-8.
[[nodiscard]] std::string excerpt(const LineIndex& index, std::size_t offset);

// The page text between two byte offsets: bytes as the code points of the same value, or whole
// 16-bit units with every surrogate unit as U+FFFD. Empty when `start` is past the (clamped) end.
[[nodiscard]] std::string decode_span(const LineIndex& index, std::size_t start, std::size_t end);

// What a page checker holds of its page.
struct PageState {
    quorbel_format::ByteView bytes;  // the page as read
    const LineIndex& index;          // built over those bytes
    bool wide;                       // read as 16-bit units
};

// A diagnostic at a page offset: its line and column, and the excerpt of its line.
[[nodiscard]] lint::Diagnostic diagnostic_at(const PageState& page, std::string_view file,
                                             std::string_view code, std::string message,
                                             std::size_t offset);

}  // namespace quorbel::lint_pos
