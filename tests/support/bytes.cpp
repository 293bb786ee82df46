/*
 * Converts between bytes and readable text for tests and makes repeatable input data.
 */
#include "support/bytes.hpp"

#include <cstring>
#include <random>
#include <stdexcept>

namespace quorbel::test {

namespace {
int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::vector<std::uint8_t> hex(std::string_view text) {
    std::vector<std::uint8_t> out;
    // -1 means that no half byte is waiting. Separators are skipped without resetting it, so "4 1"
    // still gives 0x41.
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '|' || c == '\n' || c == '\t') continue;
        int v = nibble(c);
        if (v < 0) throw std::invalid_argument("bad hex text");
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd hex text");
    return out;
}

std::string to_hex(const std::uint8_t* data, std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        if (i) out.push_back(' ');
        out.push_back("0123456789ABCDEF"[data[i] >> 4]);
        out.push_back("0123456789ABCDEF"[data[i] & 0xF]);
    }
    return out;
}

std::string to_hex(const std::vector<std::uint8_t>& bytes) { return to_hex(bytes.data(), bytes.size()); }

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned seed, unsigned alphabet) {
    // The standard fixes the mt19937 sequence, so a seed gives the same bytes on any platform. The
    // alphabet must not be 0; 4 gives bytes 0 to 3.
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng() % alphabet);
    return out;
}

std::string long_line() {
    std::string s;
    // Runs of ten equal characters go from '!' to 'z', which takes 900 characters, and start again
    // at '!' for the last 100.
    for (int k = 0; k < 1000; ++k) s.push_back(static_cast<char>('!' + (k / 10) % 90));
    return s;
}

std::vector<std::uint8_t> bytes_of(std::u16string_view units) {
    std::vector<std::uint8_t> out(units.size() * 2);
    // Units are copied in the host's byte order; the check keeps an empty view's null pointer from
    // memcpy.
    if (!units.empty()) std::memcpy(out.data(), units.data(), out.size());
    return out;
}

}  // namespace quorbel::test
