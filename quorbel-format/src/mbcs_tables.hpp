#pragma once
// The code-page tables of the document reader as they are stored: each table is a range of
// positions (bytes of a single-byte table's upper half, pointers of a multibyte table) held as
// runs and a list, expanded by the decoder on first use.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace quorbel_format::mbcs::tables {

// The value of a position that decodes to no character.
inline constexpr std::uint16_t UNMAPPED = 0xFFFF;

// A run covers the positions from `first` up to the next run's `first` (the last one up to the
// table's end). Positions before `list_first` decode to base + (position - first), or are all
// unmapped when base is UNMAPPED; the positions from `list_first` on take the next entries of
// the table's list, in turn.
struct Run {
    std::uint16_t first;
    std::uint16_t list_first;
    std::uint16_t base;
};

// A stored table: positions [begin, end), runs in ascending order, and the list as four
// upper-case hexadecimal digits per entry (UNMAPPED as FFFF).
struct Packed {
    std::uint32_t begin;
    std::uint32_t end;
    std::span<const Run> runs;
    std::string_view list;
};

// The single-byte tables in the order of their index, bytes 0x80 up to the highest byte each
// maps (0x00-0x7F are ASCII in every one).
extern const std::array<Packed, 19> SINGLE_BYTE;

// The multibyte tables, by pointer from 0.
extern const Packed JIS0208;       // Shift_JIS and EUC-JP two-byte codes (8836 pointers)
extern const Packed JIS0212;       // EUC-JP three-byte codes (8836 pointers)
extern const Packed KSX1001;       // EUC-KR (8836 pointers)
extern const Packed GB18030_TWO;   // GB 18030 two-byte codes (23940 pointers)
extern const Packed GB18030_FOUR;  // GB 18030 four-byte codes of the BMP (39420 pointers)
extern const Packed BIG5;          // Big5 (19782 pointers)

}  // namespace quorbel_format::mbcs::tables
