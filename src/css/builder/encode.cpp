#include "css/builder/encode.hpp"

#include "codec.hpp"
#include "quorbel_format/mbcs.hpp"
#include "quorbel_format/pdb.hpp"

namespace quorbel::css::builder {

namespace qf = quorbel_format;

namespace {

// The code page takes 16-bit text in pieces of 64 units.
constexpr std::size_t UNIT_PIECE = 64;

[[nodiscard]] bool single_byte(std::uint32_t charset) {
    return charset == MIB_US_ASCII || charset == MIB_ISO_8859_1 || charset == MIB_WINDOWS_1252;
}

// Appends at most `most` bytes: `write` gets where to write them and answers where it
// stopped. The vector grows geometrically (by resize), so text appended piece by piece
// costs amortised constant time per byte.
template <class Write>
void append_at_most(qf::Bytes& out, std::size_t most, Write write) {
    const std::size_t base = out.size();
    out.resize(base + most);
    std::uint8_t* const first = out.data() + base;
    std::uint8_t* const end = write(first);
    out.resize(base + static_cast<std::size_t>(end - first));
}

std::uint8_t* put_utf8_unit(std::uint8_t* dst, char16_t u) {
    if (u < 0x80) {
        *dst++ = static_cast<std::uint8_t>(u);
    } else if (u < 0x800) {
        *dst++ = static_cast<std::uint8_t>(0xC0 | (u >> 6));
        *dst++ = static_cast<std::uint8_t>(0x80 | (u & 0x3F));
    } else {
        *dst++ = static_cast<std::uint8_t>(0xE0 | (u >> 12));
        *dst++ = static_cast<std::uint8_t>(0x80 | ((u >> 6) & 0x3F));
        *dst++ = static_cast<std::uint8_t>(0x80 | (u & 0x3F));
    }
    return dst;
}

constexpr bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

std::uint8_t* put_utf8_pair(std::uint8_t* dst, char16_t high, char16_t low) {
    const char32_t c = 0x10000 + ((char32_t{high} - 0xD800) << 10) + (char32_t{low} - 0xDC00);
    *dst++ = static_cast<std::uint8_t>(0xF0 | (c >> 18));
    *dst++ = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
    *dst++ = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
    *dst++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    return dst;
}

// Whether UTF-8 text ends in the three bytes of a high surrogate alone (ED A0-AF xx), which
// only `append_utf8` writes, and only as the last unit of what it appends.
bool ends_in_high_surrogate(const qf::Bytes& out) {
    const std::size_t n = out.size();
    return n >= 3 && out[n - 3] == 0xED && (out[n - 2] & 0xF0) == 0xA0;
}

// A high surrogate at the end of the text that no low one follows is no character: U+FFFD,
// which takes the same three bytes.
void settle_high_surrogate(qf::Bytes& out) {
    if (!ends_in_high_surrogate(out)) return;
    const std::size_t n = out.size();
    out[n - 3] = 0xEF;
    out[n - 2] = 0xBF;
    out[n - 1] = 0xBD;
}

// Units as UTF-8, a surrogate pair as the one character it stands for (four bytes), also when
// the pair is split between this append and the last: the text then ends in the three bytes of
// the high surrogate alone, which the pair replaces. A surrogate without its other half is
// U+FFFD (three bytes), the last unit's high surrogate once the next append shows that no low
// one follows. At most three bytes a unit.
void append_utf8(qf::Bytes& out, std::u16string_view units) {
    std::size_t first = 0;
    const std::size_t n = out.size();
    if (!units.empty() && is_low_surrogate(units[0]) && ends_in_high_surrogate(out)) {
        const auto high = static_cast<char16_t>(0xD000 | ((out[n - 2] & 0x3F) << 6) | (out[n - 1] & 0x3F));
        out.resize(n - 3);
        append_at_most(out, 4, [&](std::uint8_t* dst) { return put_utf8_pair(dst, high, units[0]); });
        first = 1;
    } else if (!units.empty()) {
        settle_high_surrogate(out);
    }
    append_at_most(out, 3 * (units.size() - first), [&](std::uint8_t* dst) {
        for (std::size_t i = first; i < units.size(); ++i) {
            const char16_t u = units[i];
            if (is_high_surrogate(u) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
                dst = put_utf8_pair(dst, u, units[i + 1]);
                ++i;
            } else if (is_low_surrogate(u) || (is_high_surrogate(u) && i + 1 < units.size())) {
                dst = put_utf8_unit(dst, 0xFFFD);
            } else {
                dst = put_utf8_unit(dst, u);
            }
        }
        return dst;
    });
}

// Each unit (or widened byte) as two bytes, high byte first or last.
template <class Range>
void put_pairs(qf::Bytes& out, const Range& units, bool big_endian) {
    append_at_most(out, 2 * units.size(), [&](std::uint8_t* dst) {
        for (const auto u : units) {
            const auto high = static_cast<std::uint8_t>(u >> 8);
            const auto low = static_cast<std::uint8_t>(u);
            *dst++ = big_endian ? high : low;
            *dst++ = big_endian ? low : high;
        }
        return dst;
    });
}

}  // namespace

std::uint32_t document_charset_for(std::uint32_t page_charset) {
    switch (page_charset) {
        case 17: case 18: case 38: case 106: case 114: case 2025: case 2026: case 2084:
        case 2250: case 2251: case 2252: case 2253: case 2254: case 2255: case 2256: case 2257: case 2258:
        case 8000:
            return page_charset;
        default:
            return MIB_WINDOWS_1252;
    }
}

std::size_t missing_characters(std::uint32_t charset, std::u16string_view units) {
    if (!single_byte(charset)) return 0;
    std::size_t missing = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u < 0x80) continue;
        if (is_high_surrogate(u) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
            ++missing;
            ++i;
            continue;
        }
        if (is_high_surrogate(u) || is_low_surrogate(u)) continue;
        const bool held = charset == MIB_US_ASCII      ? false
                          : charset == MIB_ISO_8859_1 ? u <= 0xFF
                                                      : qf::pdb::cp1252_byte(u).has_value();
        if (!held) ++missing;
    }
    return missing;
}

bool append_units(qf::Bytes& out, std::uint32_t charset, std::u16string_view units) {
    if (charset == MIB_UTF16BE) return false;
    if (units.empty()) return true;
    switch (charset) {
        case MIB_NONE:
            append_at_most(out, units.size(), [&](std::uint8_t* dst) {
                for (const char16_t u : units)
                    if (u <= 0xFF) *dst++ = static_cast<std::uint8_t>(u);
                return dst;
            });
            return true;
        case MIB_UTF8:
            append_utf8(out, units);
            return true;
        case MIB_UTF16LE:
        case MIB_UTF16:
            put_pairs(out, units, false);
            return true;
        default:
            break;
    }
    if (!single_byte(charset)) return false;
    // A piece that ends in a high surrogate leaves it for the next piece; a piece that
    // consumes nothing is a lone high surrogate at the end of the text.
    const std::size_t before = out.size();
    std::size_t at = 0;
    while (at < units.size()) {
        const auto piece = units.substr(at, UNIT_PIECE);
        const std::size_t consumed = codec::append_single_byte(out, piece, codec::StopMode::stop_at_final_high);
        if (consumed == 0) {
            out.resize(before);
            return false;
        }
        at += consumed;
    }
    return true;
}

bool append_bytes(qf::Bytes& out, std::uint32_t charset, qf::ByteView text) {
    if (text.empty()) return true;
    switch (charset) {
        case MIB_NONE:
            qf::put_bytes(out, text);
            return true;
        case MIB_UTF8:
            settle_high_surrogate(out);
            append_at_most(out, 2 * text.size(), [&](std::uint8_t* dst) {
                for (const std::uint8_t b : text) dst = put_utf8_unit(dst, b);
                return dst;
            });
            return true;
        case MIB_UTF16BE:
            put_pairs(out, text, true);
            return true;
        case MIB_UTF16LE:
        case MIB_UTF16:
            put_pairs(out, text, false);
            return true;
        default:
            break;
    }
    if (!single_byte(charset)) return false;
    codec::append_single_byte(out, text);
    return true;
}

bool append_page_bytes(qf::Bytes& out, std::uint32_t charset, qf::ByteView text, std::uint64_t& undefined) {
    if (charset == MIB_WINDOWS_1252) {
        qf::put_bytes(out, text);
        return true;
    }
    if (charset != MIB_UTF8) return append_bytes(out, charset, text);
    settle_high_surrogate(out);
    append_at_most(out, 3 * text.size(), [&](std::uint8_t* dst) {
        for (const std::uint8_t b : text) {
            const char32_t c = qf::mbcs::page_char(b);
            if (c == U'?' && b != '?') ++undefined;
            dst = put_utf8_unit(dst, static_cast<char16_t>(c));
        }
        return dst;
    });
    return true;
}

bool append_page_bytes(qf::Bytes& out, std::uint32_t charset, qf::ByteView text) {
    std::uint64_t undefined = 0;
    return append_page_bytes(out, charset, text, undefined);
}

std::optional<qf::Bytes> encode_units(std::uint32_t charset, std::u16string_view units) {
    qf::Bytes out;
    if (!append_units(out, charset, units)) return std::nullopt;
    // The whole text: no append follows to complete a high surrogate at its end.
    if (charset == MIB_UTF8) settle_high_surrogate(out);
    return out;
}

std::optional<qf::Bytes> encode_bytes(std::uint32_t charset, qf::ByteView text) {
    qf::Bytes out;
    if (!append_bytes(out, charset, text)) return std::nullopt;
    return out;
}

}  // namespace quorbel::css::builder
