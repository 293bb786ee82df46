/*
 * Turns addresses, codes and conversion errors into text, each number as eight lowercase hex
 * digits.
 */
#include "quorbel_format/error.hpp"

#include <array>
#include <charconv>

namespace quorbel_format {

namespace {
std::string hex8(std::uint32_t v) {
    std::array<char, 8> digits{};
    // Filled from the last digit back, as v yields its lowest nibble first; leading zeros stay:
    // 0x1A2B gives 00001a2b.
    for (int i = 7; i >= 0; --i) {
        digits[static_cast<std::size_t>(i)] = "0123456789abcdef"[v & 0xF];
        v >>= 4;
    }
    return std::string(digits.data(), digits.size());
}
}  // namespace

std::string function_name(std::uint32_t address) { return "FUN_" + hex8(address); }

std::string code_text(std::uint32_t code) { return "0x" + hex8(code); }

std::string to_text(const ConversionError& error) {
    if (const auto* refusal = std::get_if<PortRefusal>(&error)) {
        return refusal->function + ": " + refusal->reason;
    }
    // std::get throws std::bad_variant_access if the error holds anything but a DllCode here.
    return code_text(std::get<DllCode>(error).code);
}

}  // namespace quorbel_format
