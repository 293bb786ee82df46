#pragma once
// UTF-8 checks and decoding of bytes that come from outside the program (paths, arguments,
// system texts, page spans). Every text the program builds is valid UTF-8; bytes are turned
// into text at the boundary, each maximal invalid subsequence becoming one U+FFFD.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorbel_format::utf8 {

inline constexpr char32_t REPLACEMENT = 0xFFFD;
inline constexpr std::string_view REPLACEMENT_TEXT = "\xEF\xBF\xBD";

// Whether a byte continues a sequence (10xxxxxx) rather than starting a character.
[[nodiscard]] constexpr bool is_continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }
[[nodiscard]] constexpr bool is_continuation(char c) { return is_continuation(static_cast<std::uint8_t>(c)); }

// One step of decoding. A valid sequence gives its scalar value and length (1 to 4). An
// invalid one gives U+FFFD, `valid` false and the length of the maximal subpart that starts
// at the position (at least 1), so the caller resumes right after it.
struct Decoded {
    char32_t value;
    std::size_t length;
    bool valid;
};

// Decodes the sequence that starts at `at` (the caller passes at < bytes.size()).
[[nodiscard]] Decoded decode_one(std::string_view bytes, std::size_t at);

// Whether the bytes are valid UTF-8 (no surrogates, no overlong forms, at most U+10FFFF).
[[nodiscard]] bool is_valid(std::string_view bytes);

// The end of the run of ASCII bytes that starts at `at` (read eight bytes at a time): the
// place of the first byte from 0x80 on, or the size.
[[nodiscard]] std::size_t ascii_run_end(std::string_view bytes, std::size_t at);

// The bytes as text: valid sequences kept, each maximal invalid subsequence replaced by
// one U+FFFD.
[[nodiscard]] std::string lossy(std::string_view bytes);

// The lenient reading of UTF-8 that the converter uses for pages and paths: a lead byte
// 0xxxxxxx stands alone, 110xxxxx to 1111110x announce 2 to 6 bytes, and the value is the lead's
// free bits followed by six bits of each following byte, overlong forms, surrogates and values
// past U+10FFFF included.

// The length a lead byte announces: 1 to 6, or 0 for a byte that cannot lead (10xxxxxx, FE, FF).
[[nodiscard]] constexpr std::size_t lenient_length(std::uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xC0) return 0;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF8) return 4;
    if (lead < 0xFC) return 5;
    if (lead < 0xFE) return 6;
    return 0;
}

// One lenient step.
struct Lenient {
    std::uint32_t value;  // at most 31 bits
    std::size_t length;   // bytes taken, 1 to 6
    bool whole;           // false: the lead alone, as the value 0
};

// The step at `at` (the caller passes at < bytes.size()): a whole sequence gives its value and
// length; a byte that cannot lead, a sequence cut short by the end of the bytes, or a following
// byte that is not 10xxxxxx makes the lead byte alone a unit of value 0.
[[nodiscard]] constexpr Lenient decode_lenient(std::string_view bytes, std::size_t at) {
    const auto lead = static_cast<std::uint8_t>(bytes[at]);
    const std::size_t length = lenient_length(lead);
    if (length == 1) return {lead, 1, true};
    if (length == 0 || bytes.size() - at < length) return {0, 1, false};
    std::uint32_t value = lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<std::uint8_t>(bytes[at + i]);
        if (!is_continuation(next)) return {0, 1, false};
        value = (value << 6) | (next & 0x3Fu);
    }
    return {value, length, true};
}

// Whether a lenient step read strict UTF-8: a whole sequence of at most 4 bytes, in its shortest
// form, neither a surrogate nor past U+10FFFF (the sequences `decode_one` finds valid).
[[nodiscard]] constexpr bool is_strict(const Lenient& step) {
    if (!step.whole) return false;
    const std::uint32_t v = step.value;
    switch (step.length) {
        case 1: return true;
        case 2: return v >= 0x80;
        case 3: return v >= 0x800 && (v < 0xD800 || v > 0xDFFF);
        case 4: return v >= 0x10000 && v <= 0x10FFFF;
        default: return false;
    }
}

}  // namespace quorbel_format::utf8
