#include "codec.hpp"

#include <algorithm>

namespace quorbel::codec {

namespace {

constexpr bool rows_sorted() {
    for (std::size_t i = 1; i < RANGES.size(); ++i)
        if (RANGES[i - 1].from >= RANGES[i].from) return false;
    return true;
}
static_assert(rows_sorted(), "the range table is searched by `from`");

constexpr bool offsets_inside_map() {
    for (const RangeRow& row : RANGES)
        if (row.to > row.from && static_cast<std::size_t>(row.offset) + (row.to - row.from) >= MAP.size())
            return false;
    return true;
}
static_assert(offsets_inside_map(), "every mapped row reads inside the map");

constexpr std::uint8_t QUESTION_MARK = 0x3F;

[[nodiscard]] bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
[[nodiscard]] bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The byte written for a character: its mapped byte, or '?' for none and for the byte 0.
// ASCII and Latin-1 map to themselves (rows 0 and 3 of the table), without the search.
[[nodiscard]] std::uint8_t byte_of(char32_t c) {
    if ((c >= 0x01 && c <= 0x7F) || (c >= 0xA0 && c <= 0xFF)) return static_cast<std::uint8_t>(c);
    const auto b = map_code_point(c);
    return (b && *b != 0) ? *b : QUESTION_MARK;
}

}  // namespace

std::optional<std::uint8_t> map_code_point(char32_t c) {
    if (c >= 0xFFFF) return std::nullopt;
    // The row whose `from` equals c, else the last row whose `from` is below it (row 0
    // starts at 0, so there always is one).
    const auto next = std::upper_bound(RANGES.begin(), RANGES.end(), c,
                                       [](char32_t v, const RangeRow& row) { return v < row.from; });
    const RangeRow& row = *(next - 1);
    std::uint32_t value = 0;
    if (row.to > row.from) {
        if (c < row.to) {
            value = MAP[row.offset + (c - row.from)];
        } else {
            const std::uint16_t base = MAP[row.offset + (row.to - row.from)];
            if (base == NO_BYTE) return std::nullopt;
            value = base + (c - row.to);
        }
    } else {
        if (row.offset == NO_BYTE) return std::nullopt;
        value = row.offset + (c - row.from);
    }
    if (value >= 256) return std::nullopt;  // also NO_BYTE
    return static_cast<std::uint8_t>(value);
}

std::size_t append_single_byte(quorbel_format::Bytes& out, std::u16string_view units, StopMode mode) {
    // At most one byte per unit: write into room made at once, then drop what was not used.
    const std::size_t base = out.size();
    out.resize(base + units.size());
    std::uint8_t* const first = out.data() + base;
    std::uint8_t* dst = first;
    std::size_t i = 0;
    while (i < units.size()) {
        const char16_t u = units[i];
        if (!is_high(u) && !is_low(u)) {
            *dst++ = byte_of(u);
            ++i;
        } else if (is_high(u) && i + 1 < units.size() && is_low(units[i + 1])) {
            const char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                               (static_cast<char32_t>(units[i + 1]) - 0xDC00);
            *dst++ = byte_of(c);
            i += 2;
        } else if (is_high(u) && i + 1 == units.size() && mode == StopMode::stop_at_final_high) {
            break;
        } else {
            *dst++ = QUESTION_MARK;  // a lone surrogate
            ++i;
        }
    }
    out.resize(base + static_cast<std::size_t>(dst - first));
    return i;
}

void append_single_byte(quorbel_format::Bytes& out, quorbel_format::ByteView chars) {
    // Runs of bytes that stand for themselves (ASCII but 0, and Latin-1 from 0xA0) are copied
    // whole; the bytes between them are mapped one by one.
    const auto keeps = [](std::uint8_t c) { return (c >= 0x01 && c <= 0x7F) || c >= 0xA0; };
    const std::size_t base = out.size();
    out.resize(base + chars.size());
    std::uint8_t* const dst = out.data() + base;
    std::size_t at = 0;
    while (at < chars.size()) {
        std::size_t run = at;
        while (run < chars.size() && keeps(chars[run])) ++run;
        std::copy(chars.begin() + static_cast<std::ptrdiff_t>(at), chars.begin() + static_cast<std::ptrdiff_t>(run),
                  dst + at);
        for (at = run; at < chars.size() && !keeps(chars[at]); ++at) dst[at] = byte_of(chars[at]);
    }
}

Encoded encode_single_byte(std::u16string_view units, StopMode mode) {
    Encoded result{{}, 0};
    result.bytes.reserve(units.size());
    result.consumed = append_single_byte(result.bytes, units, mode);
    return result;
}

}  // namespace quorbel::codec
