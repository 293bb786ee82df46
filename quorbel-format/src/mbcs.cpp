/*
 * Turns bytes of legacy code pages and UTF-16 into UTF-8 text, and finds multibyte characters
 * whose sequence length is not the one expected for their code point. The multibyte path steps
 * through the bytes with decode_char, which hands over to one function per encoding; these work
 * out a pointer into a table. Packed tables are expanded on first use into function-local statics
 * and kept. In a DecodedChar, code point 0 stands for a character without mapping as well as a bad
 * byte, and length 0 says that the input ended inside a sequence.
 */
#include "quorbel_format/mbcs.hpp"

#include <string_view>
#include <utility>

#include "mbcs_tables.hpp"
#include "quorbel_format/internal_error.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel_format::mbcs {

std::string decode_cp1252(ByteView bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::uint8_t b : bytes) append_utf8(out, cp1252_char(b));
    return out;
}

namespace {

using tables::Packed;
using tables::UNMAPPED;

constexpr char32_t QUESTION = U'?';

[[nodiscard]] constexpr bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// A decoded code point as text takes it: 0 gives "?", what is no scalar value gives U+FFFD.
[[nodiscard]] constexpr char32_t printable(char32_t c) {
    // Unmapped and invalid sequences arrive here as 0 too, so they also print as "?".
    if (c == 0) return QUESTION;
    if (is_surrogate(c) || c > 0x10FFFF) return utf8::REPLACEMENT;
    return c;
}

// An entry is four upper-case hexadecimal digits without separators, so index 2 reads characters 8
// to 11. The caller keeps index inside the list.
[[nodiscard]] std::uint16_t hex_entry(std::string_view list, std::size_t index) {
    std::uint16_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const char c = list[index * 4 + i];
        const int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (digit < 0) internal_error("code-page table list holds a non-hexadecimal digit");
        v = static_cast<std::uint16_t>((v << 4) | digit);
    }
    return v;
}

// The values of a stored table, position `begin` first.
[[nodiscard]] std::vector<std::uint16_t> unpack(const Packed& packed) {
    const std::size_t size = packed.end - packed.begin;
    // The empty test has to come before front(), which needs at least one run.
    if (packed.list.size() % 4 != 0 || packed.runs.empty() || packed.runs.front().first != packed.begin) {
        internal_error("code-page table is malformed");
    }
    std::vector<std::uint16_t> values;
    values.reserve(size);
    std::size_t entry = 0;
    for (std::size_t r = 0; r < packed.runs.size(); ++r) {
        const tables::Run& run = packed.runs[r];
        const std::size_t next = r + 1 < packed.runs.size() ? packed.runs[r + 1].first : packed.end;
        // A run must begin exactly where the values so far end, and its list part must lie between
        // its start and the next run. This rules out gaps and overlaps and bounds both loops
        // below.
        if (run.first != packed.begin + values.size() || run.list_first < run.first || run.list_first > next) {
            internal_error("code-page table runs are out of order");
        }
        // The first part of a run counts up from base, the second takes its values from the list.
        // With first 10, list_first 13, base 0x4E00 and the next run at 15, positions 10 to 12 get
        // 0x4E00 to 0x4E02, and 13 and 14 take the next two list entries.
        for (std::size_t p = run.first; p < run.list_first; ++p) {
            values.push_back(run.base == UNMAPPED ? UNMAPPED : static_cast<std::uint16_t>(run.base + (p - run.first)));
        }
        for (std::size_t p = run.list_first; p < next; ++p) {
            if (entry >= packed.list.size() / 4) internal_error("code-page table list is too short");
            values.push_back(hex_entry(packed.list, entry++));
        }
    }
    // List entries left over mean that runs and list do not belong together, even when the number
    // of values is right.
    if (values.size() != size || entry != packed.list.size() / 4) internal_error("code-page table has the wrong size");
    return values;
}

// ---------------------------------------------------------------------------------------------
// Single-byte tables: 256 code points each, expanded on first use.

using ByteTable = std::array<char32_t, 256>;

// Bytes below 0x80 stand for themselves. The upper half starts as "?" so that bytes outside the
// packed range still decode to something. The range must end by 256, since the array is indexed
// without a check.
[[nodiscard]] ByteTable expand_single(const Packed& packed) {
    ByteTable table{};
    for (std::size_t b = 0; b < 0x80; ++b) table[b] = static_cast<char32_t>(b);
    for (std::size_t b = 0x80; b < 0x100; ++b) table[b] = QUESTION;
    const std::vector<std::uint16_t> upper = unpack(packed);
    for (std::size_t i = 0; i < upper.size(); ++i) {
        table[packed.begin + i] = upper[i] == UNMAPPED ? QUESTION : printable(upper[i]);
    }
    return table;
}

// Each table has its own static, so only the tables in use are expanded, and the language makes
// that first expansion happen once even with several threads.
template <std::size_t I>
const ByteTable& single_byte_table() {
    static const ByteTable table = expand_single(tables::SINGLE_BYTE[I]);
    return table;
}

// An array of function pointers lets an index known only at run time select a template instance
// without expanding the other tables.
template <std::size_t... I>
constexpr auto single_byte_getters(std::index_sequence<I...>) {
    return std::array<const ByteTable& (*)(), sizeof...(I)>{&single_byte_table<I>...};
}

constexpr auto SINGLE_BYTE_GETTERS = single_byte_getters(std::make_index_sequence<SINGLE_BYTE_TABLES>{});
static_assert(tables::SINGLE_BYTE.size() == SINGLE_BYTE_TABLES);

// ---------------------------------------------------------------------------------------------
// Multibyte tables: one value per pointer, expanded on first use.

template <const Packed& P>
const std::vector<std::uint16_t>& expanded() {
    static const std::vector<std::uint16_t> values = unpack(P);
    return values;
}

// The table's value at `pointer`: (0, length) when unmapped.
[[nodiscard]] DecodedChar lookup(const std::vector<std::uint16_t>& table, std::size_t pointer, std::size_t length) {
    // The decoders check their bytes before computing a pointer, so a pointer out of range means a
    // table of the wrong size, not bad input.
    if (pointer >= table.size()) internal_error("code-page pointer past its table");
    const std::uint16_t v = table[pointer];
    // An unmapped character keeps its full length, so the caller steps over the whole sequence and
    // shows one "?" for it.
    return {v == UNMAPPED ? char32_t{0} : char32_t{v}, length};
}

// A bad sequence uses up one byte only: decoding resumes at the byte after the lead, which may be
// a character of its own.
constexpr DecodedChar INVALID{0, 1};
// Length 0 makes no progress, so a loop over decode_char must stop on it.
constexpr DecodedChar INCOMPLETE{0, 0};

[[nodiscard]] constexpr bool in(std::uint8_t b, std::uint8_t low, std::uint8_t high) { return b >= low && b <= high; }

constexpr char32_t HALFWIDTH_KATAKANA = 0xFF61;  // the first of them, byte 0xA1
constexpr char32_t EURO = 0x20AC;

[[nodiscard]] DecodedChar shift_jis(ByteView b) {
    const std::uint8_t lead = b[0];
    if (lead < 0x81) return {lead, 1};
    if (in(lead, 0xA1, 0xDF)) return {HALFWIDTH_KATAKANA + (lead - 0xA1u), 1};
    if (lead == 0xA0 || lead >= 0xF0) return INVALID;
    if (b.size() < 2) return INCOMPLETE;
    const std::uint8_t trail = b[1];
    if (!in(trail, 0x40, 0x7E) && !in(trail, 0x80, 0xFC)) return INVALID;
    // Each lead byte has 188 trail bytes: 63 from 0x40 to 0x7E and 125 from 0x80 to 0xFC, with
    // 0x41 taken off the latter to close the gap at 0x7F. Subtracting 0xC1 makes lead 0xE0 row 31,
    // right after 0x9F as row 30. For 0x88 0x9F the pointer is 7 * 188 + 94 = 1410.
    const std::size_t pointer = std::size_t{lead - (lead < 0xA0 ? 0x81u : 0xC1u)} * 188 + trail - (trail < 0x7F ? 0x40u : 0x41u);
    return lookup(expanded<tables::JIS0208>(), pointer, 2);
}

// Row and cell of a 94 x 94 set, both bytes 0xA1-0xFE.
[[nodiscard]] constexpr std::size_t row_cell(std::uint8_t row, std::uint8_t cell) {
    // Bytes 0xB0 0xA1 give 15 * 94 + 0 = 1410, the same pointer as Shift JIS 0x88 0x9F, which is
    // why both encodings can share the JIS0208 table.
    return std::size_t{row - 0xA1u} * 94 + (cell - 0xA1u);
}

[[nodiscard]] DecodedChar euc_jp(ByteView b) {
    const std::uint8_t lead = b[0];
    if (lead < 0x8E) return {lead, 1};
    if (lead == 0x8E) {
        if (b.size() < 2) return INCOMPLETE;
        if (in(b[1], 0xA1, 0xDF)) return {HALFWIDTH_KATAKANA + (b[1] - 0xA1u), 2};
        // These pairs have no character but are consumed whole, giving one "?"; INVALID would
        // leave the second byte to be decoded again.
        if (in(b[1], 0xE0, 0xFE)) return {0, 2};
        return INVALID;
    }
    if (lead == 0x8F) {
        if (b.size() < 2) return INCOMPLETE;
        // The second byte is judged before the third is asked for, so a wrong one counts as
        // invalid even at the end of the input, not as a sequence cut short.
        if (!in(b[1], 0xA1, 0xFE)) return INVALID;
        if (b.size() < 3) return INCOMPLETE;
        if (!in(b[2], 0xA1, 0xFE)) return INVALID;
        return lookup(expanded<tables::JIS0212>(), row_cell(b[1], b[2]), 3);
    }
    if (!in(lead, 0xA1, 0xFE)) return INVALID;
    if (b.size() < 2) return INCOMPLETE;
    if (!in(b[1], 0xA1, 0xFE)) return INVALID;
    return lookup(expanded<tables::JIS0208>(), row_cell(lead, b[1]), 2);
}

[[nodiscard]] DecodedChar euc_kr(ByteView b) {
    const std::uint8_t lead = b[0];
    if (lead < 0x8E) return {lead, 1};
    if (!in(lead, 0xA1, 0xFE)) return INVALID;
    if (b.size() < 2) return INCOMPLETE;
    if (!in(b[1], 0xA1, 0xFE)) return INVALID;
    return lookup(expanded<tables::KSX1001>(), row_cell(lead, b[1]), 2);
}

constexpr std::size_t GB18030_BMP_POINTERS = 39420;
constexpr std::size_t GB18030_SUPPLEMENTARY = 189000;  // pointer of U+10000

[[nodiscard]] DecodedChar gb18030(ByteView b) {
    const std::uint8_t lead = b[0];
    if (lead < 0x80) return {lead, 1};
    if (lead == 0x80) return {EURO, 1};
    if (lead == 0xFF) return INVALID;
    if (b.size() < 2) return INCOMPLETE;
    const std::uint8_t second = b[1];
    if (in(second, 0x40, 0x7E) || in(second, 0x80, 0xFE)) {
        // There are 190 trail bytes to a lead, 63 below 0x7F and 127 above it. The second byte
        // alone tells the two-byte form from the four-byte one, whose second byte is a digit 0x30
        // to 0x39.
        const std::size_t pointer = std::size_t{lead - 0x81u} * 190 + second - (second < 0x7F ? 0x40u : 0x41u);
        return lookup(expanded<tables::GB18030_TWO>(), pointer, 2);
    }
    if (!in(second, 0x30, 0x39)) return INVALID;
    if (b.size() < 4) return INCOMPLETE;
    if (!in(b[2], 0x81, 0xFE) || !in(b[3], 0x30, 0x39)) return INVALID;
    // A mixed-radix number: 10 values for the last byte, 126 for the third and 10 for the second
    // give the factors 10, 1260 and 12600. Bytes 0x90 0x30 0x81 0x30 give 15 * 12600 = 189000,
    // which is U+10000.
    const std::size_t pointer = std::size_t{lead - 0x81u} * 12600 + (second - 0x30u) * 1260 + (b[2] - 0x81u) * 10 + (b[3] - 0x30u);
    if (pointer < GB18030_BMP_POINTERS) return lookup(expanded<tables::GB18030_FOUR>(), pointer, 4);
    // The first comparison keeps the subtraction from wrapping below zero; the second stops at
    // U+10FFFF. Pointers between the two ranges are invalid.
    if (pointer >= GB18030_SUPPLEMENTARY && pointer - GB18030_SUPPLEMENTARY < 0x100000) {
        return {static_cast<char32_t>(0x10000 + (pointer - GB18030_SUPPLEMENTARY)), 4};
    }
    return INVALID;
}

[[nodiscard]] DecodedChar big5(ByteView b) {
    const std::uint8_t lead = b[0];
    if (lead < 0x80) return {lead, 1};
    if (lead == 0x80) return {EURO, 1};
    if (lead == 0xFF) return INVALID;
    if (b.size() < 2) return INCOMPLETE;
    const std::uint8_t trail = b[1];
    if (!in(trail, 0x40, 0x7E) && !in(trail, 0xA1, 0xFE)) return INVALID;
    // A lead has 157 trail bytes, 63 from 0x40 and 94 from 0xA1. Taking off 0x62 puts 0xA1 at 63,
    // directly after 0x7E at 62.
    const std::size_t pointer = std::size_t{lead - 0x81u} * 157 + trail - (trail < 0x7F ? 0x40u : 0x62u);
    return lookup(expanded<tables::BIG5>(), pointer, 2);
}

// The range check comes before the cast, so the switches on the result meet only values below
// MULTI_BYTE_TABLES.
[[nodiscard]] MultiByteTable multi_byte_table(std::uint8_t table) {
    if (table >= MULTI_BYTE_TABLES) internal_error("multibyte table index out of range");
    return static_cast<MultiByteTable>(table);
}

// ---------------------------------------------------------------------------------------------
// UTF-16.

[[nodiscard]] constexpr bool is_high(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
[[nodiscard]] constexpr bool is_low(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
// For 0xD83D and 0xDE00 this is 0x10000 + 0xF400 + 0x200 = U+1F600. Both arguments must already be
// known to be surrogates of the right kind.
[[nodiscard]] constexpr char32_t pair(char32_t high, char32_t low) {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// The index counts 16-bit units, not bytes; the caller makes sure that both bytes of the unit
// exist.
template <bool BigEndian>
[[nodiscard]] char32_t unit(ByteView b, std::size_t i) {
    const std::uint8_t first = b[2 * i];
    const std::uint8_t second = b[2 * i + 1];
    return BigEndian ? char32_t{first} << 8 | second : char32_t{second} << 8 | first;
}

std::string decode_utf16be(ByteView bytes) {
    std::string out;
    // A single unit takes up to 3 bytes of UTF-8 and a surrogate pair 4 for its 4, so whole units
    // fit without growing the string.
    out.reserve(bytes.size() * 3 / 2);
    const std::size_t units = bytes.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t u = unit<true>(bytes, i);
        if (is_high(u) && i + 1 < units && is_low(unit<true>(bytes, i + 1))) {
            append_utf8(out, pair(u, unit<true>(bytes, i + 1)));
            ++i;
        } else {
            // An unpaired surrogate is replaced alone; the unit after it is then decoded in its
            // own right.
            append_utf8(out, is_surrogate(u) ? utf8::REPLACEMENT : u);
        }
    }
    if (bytes.size() % 2 != 0) append_utf8(out, utf8::REPLACEMENT);
    return out;
}

// Differs from the big-endian decoder in three cases: U+0000 becomes "?" instead of being kept, a
// high surrogate in last place vanishes instead of giving U+FFFD, and an odd last byte is ignored
// instead of giving U+FFFD.
std::string decode_utf16le(ByteView bytes) {
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    const std::size_t units = bytes.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t u = unit<false>(bytes, i);
        if (is_high(u)) {
            if (i + 1 == units) break;  // a high surrogate in last place is dropped
            if (is_low(unit<false>(bytes, i + 1))) {
                append_utf8(out, pair(u, unit<false>(bytes, i + 1)));
                ++i;
                continue;
            }
        }
        append_utf8(out, u == 0 ? QUESTION : is_surrogate(u) ? utf8::REPLACEMENT : u);
    }
    return out;
}

std::string decode_single_byte(const ByteTable& table, ByteView bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) append_utf8(out, table[b]);
    return out;
}

// `whole`: the bytes end the text, so a sequence cut short by their end is a broken one ("?").
std::string decode_multi_byte(std::uint8_t table, ByteView bytes, bool whole) {
    (void)multi_byte_table(table);
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    std::size_t at = 0;
    while (at < bytes.size()) {
        const DecodedChar d = decode_char(table, bytes.subspan(at));
        // The input ended inside a sequence. For Shift JIS bytes 0x41 0x88 the result is "A?" when
        // they are the whole text and "A" otherwise.
        if (d.length == 0) {
            if (whole) out += static_cast<char>(QUESTION);
            break;
        }
        append_utf8(out, printable(d.code_point));
        at += d.length;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Encoding lengths: the length of the first sequence that decodes to each BMP character.

using LengthMap = std::array<std::uint8_t, 0x10000>;

// Finds the lengths by decoding candidate sequences, shorter ones first, and keeping the first
// hit. In GB18030 the single byte 0x80 thus fixes the length of U+20AC at 1, whatever longer
// sequence may also give it. A slot left at 0 means that no candidate gave the character.
[[nodiscard]] LengthMap build_lengths(std::uint8_t table) {
    LengthMap lengths{};
    const auto note = [&](std::span<const std::uint8_t> seq) {
        const DecodedChar d = decode_char(table, seq);
        // The length test drops candidates of which only a first part was decoded, such as a lead
        // with a wrong trail byte. A lone invalid byte passes that test, having length 1, and is
        // dropped for its code point 0.
        if (d.length != seq.size() || d.code_point == 0 || d.code_point > 0xFFFF || is_surrogate(d.code_point)) return;
        std::uint8_t& slot = lengths[d.code_point];
        if (slot == 0) slot = static_cast<std::uint8_t>(seq.size());
    };
    std::array<std::uint8_t, 4> seq{};
    for (unsigned b = 0x01; b <= 0xFF; ++b) {
        seq[0] = static_cast<std::uint8_t>(b);
        note(std::span(seq).first(1));
    }
    // Bytes below 0x80 are complete characters in all five encodings, so they cannot lead a pair.
    for (unsigned b0 = 0x80; b0 <= 0xFF; ++b0) {
        for (unsigned b1 = 0x00; b1 <= 0xFF; ++b1) {
            seq[0] = static_cast<std::uint8_t>(b0);
            seq[1] = static_cast<std::uint8_t>(b1);
            note(std::span(seq).first(2));
        }
    }
    const MultiByteTable which = multi_byte_table(table);
    if (which == MultiByteTable::EucJp) {
        seq[0] = 0x8F;
        for (unsigned b1 = 0xA1; b1 <= 0xFE; ++b1) {
            for (unsigned b2 = 0xA1; b2 <= 0xFE; ++b2) {
                seq[1] = static_cast<std::uint8_t>(b1);
                seq[2] = static_cast<std::uint8_t>(b2);
                note(std::span(seq).first(3));
            }
        }
    } else if (which == MultiByteTable::Gb18030) {
        // Undoes the pointer sum of gb18030. The last pointer, 39419, gives 0x84 0x31 0xA4 0x39.
        // Supplementary characters are left out because the map ends at U+FFFF.
        for (std::size_t pointer = 0; pointer < GB18030_BMP_POINTERS; ++pointer) {
            seq[0] = static_cast<std::uint8_t>(0x81 + pointer / 12600);
            seq[1] = static_cast<std::uint8_t>(0x30 + pointer / 1260 % 10);
            seq[2] = static_cast<std::uint8_t>(0x81 + pointer / 10 % 126);
            seq[3] = static_cast<std::uint8_t>(0x30 + pointer % 10);
            note(std::span(seq));
        }
    }
    return lengths;
}

template <std::uint8_t T>
const LengthMap& lengths_of() {
    static const LengthMap lengths = build_lengths(T);
    return lengths;
}

// The template number must equal the enumerator's value, as build_lengths converts it back to
// choose the decoder.
[[nodiscard]] const LengthMap& lengths_of(MultiByteTable table) {
    switch (table) {
        case MultiByteTable::ShiftJis: return lengths_of<0>();
        case MultiByteTable::EucJp: return lengths_of<1>();
        case MultiByteTable::EucKr: return lengths_of<2>();
        case MultiByteTable::Gb18030: return lengths_of<3>();
        case MultiByteTable::Big5: return lengths_of<4>();
    }
    internal_error("multibyte table index out of range");
}

}  // namespace

DecodedChar decode_char(std::uint8_t table, ByteView bytes) {
    const MultiByteTable which = multi_byte_table(table);
    // The decoders read the first byte unconditionally, so empty input has to be answered here. A
    // bad table index is reported even then, since it is checked first.
    if (bytes.empty()) return INCOMPLETE;
    switch (which) {
        case MultiByteTable::ShiftJis: return shift_jis(bytes);
        case MultiByteTable::EucJp: return euc_jp(bytes);
        case MultiByteTable::EucKr: return euc_kr(bytes);
        case MultiByteTable::Gb18030: return gb18030(bytes);
        case MultiByteTable::Big5: return big5(bytes);
    }
    internal_error("multibyte table index out of range");
}

std::string decode_text(TextCharset charset, ByteView bytes) {
    using Class = TextCharset::Class;
    switch (charset.kind) {
        case Class::Windows1252: return decode_cp1252(bytes);
        case Class::Utf8:
            return utf8::lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        case Class::Utf16Be: return decode_utf16be(bytes);
        case Class::Utf16Le: return decode_utf16le(bytes);
        case Class::SingleByte:
            if (charset.table >= SINGLE_BYTE_TABLES) internal_error("single-byte table index out of range");
            return decode_single_byte(SINGLE_BYTE_GETTERS[charset.table](), bytes);
        // A sequence cut short at the end is left out of the text; decode_whole_text shows it as
        // "?" instead.
        case Class::MultiByte: return decode_multi_byte(charset.table, bytes, false);
    }
    internal_error("charset class out of range");
}

std::string decode_whole_text(TextCharset charset, ByteView bytes) {
    if (charset.kind != TextCharset::Class::MultiByte) return decode_text(charset, bytes);
    return decode_multi_byte(charset.table, bytes, true);
}

// Reports where a character's sequence is longer or shorter than the map says, with its actual
// length. Positions are byte offsets of the character's first byte, counted from start. A sequence
// cut short ends the walk without an entry.
std::vector<LengthChange> length_changes(std::uint8_t table, ByteView bytes, std::uint64_t start) {
    const MultiByteTable which = multi_byte_table(table);
    const LengthMap& lengths = lengths_of(which);
    std::vector<LengthChange> changes;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const DecodedChar d = decode_char(table, bytes.subspan(at));
        if (d.length == 0) break;
        // An unmapped or invalid sequence is treated as the "?" it prints as, whose expected
        // length is 1; an unmapped pair is therefore reported with length 2.
        const char32_t c = d.code_point == 0 ? QUESTION : d.code_point;
        std::size_t expected = 1;
        // This test must come before the map is indexed, as the map has no slots above U+FFFF.
        if (c > 0xFFFF) {
            if (which == MultiByteTable::Gb18030) expected = 4;
        } else if (lengths[c] != 0) {
            expected = lengths[c];
        }
        if (d.length != expected) {
            constexpr std::uint64_t LAST = 0xFFFFFFFF;
            // Positions that do not fit 32 bits stick at 0xFFFFFFFF. Testing start first keeps
            // LAST - start from wrapping, and comparing at with that difference avoids an
            // overflowing sum: start 0xFFFFFFF0 with at 0x20 exceeds the 0xF left and gives LAST.
            const std::uint64_t position = start >= LAST || at >= LAST - start ? LAST : start + at;
            changes.push_back({static_cast<std::uint32_t>(position), static_cast<std::uint32_t>(d.length)});
        }
        at += d.length;
    }
    return changes;
}

}  // namespace quorbel_format::mbcs
