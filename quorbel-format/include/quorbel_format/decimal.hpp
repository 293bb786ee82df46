#pragma once
// Strict decimal numbers, the one reader of the numbers that texts from outside carry (link
// targets, page names, message fields, environment variables).

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorbel_format {

// A number written as ASCII digits and nothing else (a "+" first too when `allow_plus`),
// leading zeros allowed, at most 2^64 - 1. Nothing for any other text: empty, blanks, another
// sign, a digit of another script, or a number too large.
[[nodiscard]] inline std::optional<std::uint64_t> parse_decimal(std::string_view text, bool allow_plus = false) {
    if (allow_plus && text.starts_with('+')) text.remove_prefix(1);
    // from_chars takes no sign for an unsigned number: it must start with a digit.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return n;
}

}  // namespace quorbel_format
