/*
 * Maps a text's flag bits and charset number to the decoder class that reads it, with a table
 * index for the table-driven classes. charset_class makes the full decision: flags win, then
 * table_charset's lookup, then a few Unicode numbers, and whatever is left is read as
 * windows-1252. It therefore has an answer for every input, while table_charset answers nothing
 * for a number outside its two tables.
 */
#include "quorbel_format/read/charset.hpp"

#include <array>

namespace quorbel_format::reader {

namespace {

// The index counts within one class only, so it means nothing without the SingleByte or MultiByte
// that table_charset returns beside it.
struct MibTable {
    std::uint16_t mib;
    std::uint8_t table;
};

// Charset numbers of the single-byte tables, by table index.
constexpr std::array<MibTable, 20> SINGLE_BYTE_MIBS = {{
    {5, 0},      {6, 1},      {7, 2},      {8, 3},      {9, 4},      // ISO 8859-2 .. 8859-6
    {10, 5},     {11, 6},                                            // ISO 8859-7, 8859-8
    {12, 7},     {2254, 7},                                          // ISO 8859-9 read as windows-1254
    {111, 8},    {2084, 9},   {2088, 10},                            // ISO 8859-15, KOI8-R, KOI8-U
    {2250, 11},  {2251, 12},  {2253, 13}, {2255, 14}, {2256, 15},    // windows-1250 .. 1256
    {2257, 16},  {2258, 17},  {8000, 18},                            // windows-1257, 1258, 874
}};

constexpr std::array<MibTable, 9> MULTI_BYTE_MIBS = {{
    {17, static_cast<std::uint8_t>(MultiByteTable::ShiftJis)},
    {18, static_cast<std::uint8_t>(MultiByteTable::EucJp)},
    {38, static_cast<std::uint8_t>(MultiByteTable::EucKr)},
    {57, static_cast<std::uint8_t>(MultiByteTable::Gb18030)},
    {113, static_cast<std::uint8_t>(MultiByteTable::Gb18030)},
    {114, static_cast<std::uint8_t>(MultiByteTable::Gb18030)},
    {2025, static_cast<std::uint8_t>(MultiByteTable::Gb18030)},
    {2026, static_cast<std::uint8_t>(MultiByteTable::Big5)},
    {2101, static_cast<std::uint8_t>(MultiByteTable::Big5)},
}};

}  // namespace

// The number is compared at 32 bits, so a value above 65535 matches nothing instead of being cut
// down to a listed one.
std::optional<TextCharset> table_charset(std::uint32_t mib) {
    using Class = TextCharset::Class;
    for (const MibTable& m : SINGLE_BYTE_MIBS) {
        if (m.mib == mib) return TextCharset{Class::SingleByte, m.table};
    }
    for (const MibTable& m : MULTI_BYTE_MIBS) {
        if (m.mib == mib) return TextCharset{Class::MultiByte, m.table};
    }
    return std::nullopt;
}

TextCharset charset_class(std::uint16_t flags, std::uint16_t mib) {
    using Class = TextCharset::Class;
    // A set flag makes the charset number irrelevant, and with both flags set UTF-16BE wins.
    if (flags & FLAG_UTF16BE) return {Class::Utf16Be, 0};
    if (flags & FLAG_UTF8) return {Class::Utf8, 0};
    if (const std::optional<TextCharset> table = table_charset(mib)) return *table;
    switch (mib) {
        case 106: return {Class::Utf8, 0};
        case 1013: return {Class::Utf16Be, 0};
        case 1014:
        case 1015: return {Class::Utf16Le, 0};
        default: return {Class::Windows1252, 0};
    }
}

}  // namespace quorbel_format::reader
