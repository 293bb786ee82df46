#pragma once
// Byte builders for tests: hex text to bytes and back.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorbel::test {

// "04 00 BE 3D" (blanks, '|' and line breaks ignored) to bytes.
std::vector<std::uint8_t> hex(std::string_view text);
// Bytes to "04 00 BE 3D" (upper-case, one blank between bytes).
std::string to_hex(const std::vector<std::uint8_t>& bytes);
std::string to_hex(const std::uint8_t* data, std::size_t size);
// Text bytes as a byte vector.
std::vector<std::uint8_t> bytes_of(std::string_view text);

}  // namespace quorbel::test
