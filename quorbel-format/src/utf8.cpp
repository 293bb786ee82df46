#include "quorbel_format/utf8.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include "quorbel_format/internal_error.hpp"

namespace quorbel_format::utf8 {

namespace {

struct LeadForm {
    std::size_t length;        // 0: not a lead byte
    std::uint8_t second_low;   // range of the second byte
    std::uint8_t second_high;
};

// The well-formed byte sequences: the lead byte fixes the length and the range of the
// second byte (which excludes overlong forms, surrogates and values past U+10FFFF); every
// later byte is 80..BF.
constexpr LeadForm lead_form(std::uint8_t b) {
    if (b < 0x80) return {1, 0, 0};
    if (b < 0xC2) return {0, 0, 0};
    if (b < 0xE0) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b < 0xF0) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b < 0xF4) return {4, 0x80, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

}  // namespace

std::size_t ascii_run_end(std::string_view bytes, std::size_t at) {
    constexpr std::uint64_t HIGH_BITS = 0x8080808080808080u;
    const std::size_t size = bytes.size();
    if (at > size) return at;
    const auto word_at = [&](std::size_t from) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + from, 8);
        return word;
    };
    // In a word that holds a byte from 0x80 on, the first such byte is found from its bits
    // (the word's first byte being its lowest on a little-endian machine), without a test per
    // byte. The first word is looked at alone, as most runs of a text with many such bytes end
    // in it; then four words at a time while all their bytes are ASCII, then a word at a time.
    const auto first_high = [&](std::uint64_t high) { return static_cast<std::size_t>(std::countr_zero(high)) / 8; };
    if (size - at >= 8) {
        const std::uint64_t high = word_at(at) & HIGH_BITS;
        if constexpr (std::endian::native == std::endian::little) {
            if (high != 0) return at + first_high(high);
        }
        if (high == 0) {
            at += 8;
            while (size - at >= 32) {
                if (((word_at(at) | word_at(at + 8) | word_at(at + 16) | word_at(at + 24)) & HIGH_BITS) != 0) break;
                at += 32;
            }
            while (size - at >= 8) {
                const std::uint64_t next = word_at(at) & HIGH_BITS;
                if (next != 0) {
                    if constexpr (std::endian::native == std::endian::little) return at + first_high(next);
                    break;
                }
                at += 8;
            }
        }
    }
    while (at < size && static_cast<std::uint8_t>(bytes[at]) < 0x80) ++at;
    return at;
}

Decoded decode_one(std::string_view bytes, std::size_t at) {
    if (at >= bytes.size()) internal_error("UTF-8 decoding past the end of the text");
    const auto lead = static_cast<std::uint8_t>(bytes[at]);
    const LeadForm form = lead_form(lead);
    if (form.length == 1) return {lead, 1, true};
    if (form.length == 0) return {REPLACEMENT, 1, false};

    char32_t value = lead & (0xFF >> (form.length + 1));
    std::size_t taken = 1;
    while (taken < form.length) {
        if (at + taken >= bytes.size()) return {REPLACEMENT, taken, false};
        const auto b = static_cast<std::uint8_t>(bytes[at + taken]);
        const std::uint8_t low = taken == 1 ? form.second_low : 0x80;
        const std::uint8_t high = taken == 1 ? form.second_high : 0xBF;
        if (b < low || b > high) return {REPLACEMENT, taken, false};
        value = (value << 6) | (b & 0x3Fu);
        ++taken;
    }
    return {value, taken, true};
}

bool is_valid(std::string_view bytes) {
    std::size_t at = 0;
    while ((at = ascii_run_end(bytes, at)) < bytes.size()) {
        const Decoded d = decode_one(bytes, at);
        if (!d.valid) return false;
        at += d.length;
    }
    return true;
}

std::string lossy(std::string_view bytes) {
    // The well-formed stretches between faults are copied whole: most texts have no fault and
    // are one copy.
    std::string out;
    std::size_t copied = 0;  // the bytes before this are in `out`
    std::size_t at = 0;
    while ((at = ascii_run_end(bytes, at)) < bytes.size()) {
        const Decoded d = decode_one(bytes, at);
        if (!d.valid) {
            if (out.empty()) out.reserve(bytes.size() + REPLACEMENT_TEXT.size());
            out.append(bytes.substr(copied, at - copied));
            out.append(REPLACEMENT_TEXT);
            copied = at + d.length;
        }
        at += d.length;
    }
    out.append(bytes.substr(copied));
    return out;
}

}  // namespace quorbel_format::utf8
