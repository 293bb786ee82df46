#pragma once
// Byte builders for tests: hex text to bytes and back, and test data made by rule.

#include <cstddef>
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
// UTF-16 units as bytes in machine order (the form of a wide page).
std::vector<std::uint8_t> bytes_of(std::u16string_view units);

// n bytes of a fixed pseudo-random sequence (std::mt19937 from `seed`), each below `alphabet`.
std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned seed, unsigned alphabet = 256);

// A line of 1000 printable ASCII characters, each run of ten told apart by its position.
std::string long_line();

}  // namespace quorbel::test
