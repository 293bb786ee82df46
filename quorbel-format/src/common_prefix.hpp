#pragma once
// The length of the common start of two byte runs, compared 8 bytes at a time: the match
// search of the record compressor and of Palm Doc.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quorbel_format {

// The number of equal leading bytes of a and b, at most max. a precedes b and may run into it.
inline std::size_t common_prefix(const std::uint8_t* a, const std::uint8_t* b, std::size_t max) {
    std::size_t k = 0;
    while (k + 8 <= max) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::memcpy(&x, a + k, 8);
        std::memcpy(&y, b + k, 8);
        if (x != y) {
            const std::uint64_t diff = x ^ y;
            if constexpr (std::endian::native == std::endian::little) {
                return k + static_cast<std::size_t>(std::countr_zero(diff)) / 8;
            } else {
                return k + static_cast<std::size_t>(std::countl_zero(diff)) / 8;
            }
        }
        k += 8;
    }
    while (k < max && a[k] == b[k]) ++k;
    return k;
}

}  // namespace quorbel_format
