#pragma once
// The converter's own errors: a refusal of a case this engine does not cover, naming the
// converter function concerned, or a 32-bit result code in the converter's style (top bit
// set). Either makes the command fall back to the older engine.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <tl/expected.hpp>

namespace quorbel_format {

struct PortRefusal {
    std::string function;  // "FUN_" and eight lower-case hexadecimal digits, or a step name
    std::string reason;    // one line
    friend bool operator==(const PortRefusal&, const PortRefusal&) = default;
};

struct DllCode {
    std::uint32_t code;  // top bit set
    friend bool operator==(const DllCode&, const DllCode&) = default;
};

using ConversionError = std::variant<PortRefusal, DllCode>;

template <class T>
using ConvResult = tl::expected<T, ConversionError>;

// Result codes used across the writer.
inline constexpr std::uint32_t E_FAIL_STATE = 0x80000000u;   // misuse or impossible state
inline constexpr std::uint32_t E_STORE_FULL = 0x86010008u;   // the record store is full
inline constexpr std::uint32_t E_PAST_END = 0x8007000Bu;     // a write past the end

// "FUN_1009b210" for a function number.
[[nodiscard]] std::string function_name(std::uint32_t address);
// "0x" and eight lower-case hexadecimal digits.
[[nodiscard]] std::string code_text(std::uint32_t code);
// "{function}: {reason}" for a refusal, the code text for a result code.
[[nodiscard]] std::string to_text(const ConversionError& error);

[[nodiscard]] inline tl::unexpected<ConversionError> refuse(std::string_view function, std::string_view reason) {
    return tl::unexpected<ConversionError>(PortRefusal{std::string(function), std::string(reason)});
}
[[nodiscard]] inline tl::unexpected<ConversionError> fail_code(std::uint32_t code) {
    return tl::unexpected<ConversionError>(DllCode{code});
}

}  // namespace quorbel_format
