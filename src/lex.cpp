#include "lex.hpp"

#include <cstddef>

namespace quorbel::lex {

std::uint32_t parse_u32(std::string_view digits, std::uint32_t& value) {
    std::size_t at = 0;
    while (at < digits.size()) {
        const char c = digits[at];
        if (c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r' && c != ' ') break;
        ++at;
    }
    const std::size_t first = at;
    while (at < digits.size() && digits[at] >= '0' && digits[at] <= '9') ++at;
    const std::string_view run = digits.substr(first, at - first);

    // Ten digits are compared with the largest value digit by digit, before anything
    // can overflow; more than ten never fit, whatever their value.
    constexpr std::string_view MAX_DIGITS = "4294967295";
    if (run.size() > MAX_DIGITS.size() || (run.size() == MAX_DIGITS.size() && run > MAX_DIGITS)) {
        value = 0xFFFFFFFF;
        return PARSE_OVERFLOW;
    }
    std::uint32_t v = 0;
    for (const char c : run) v = v * 10 + static_cast<std::uint32_t>(c - '0');
    value = v;
    return 0;
}

}  // namespace quorbel::lex
