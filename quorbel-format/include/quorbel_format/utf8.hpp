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

// The bytes as text: valid sequences kept, each maximal invalid subsequence replaced by
// one U+FFFD.
[[nodiscard]] std::string lossy(std::string_view bytes);

}  // namespace quorbel_format::utf8
