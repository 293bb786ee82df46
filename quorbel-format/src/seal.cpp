#include "quorbel_format/seal.hpp"

#include <array>

namespace quorbel_format {

namespace {

using CrcTables = std::array<std::array<std::uint32_t, 256>, 2>;

constexpr CrcTables make_tables() {
    CrcTables t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        t[0][n] = c;
    }
    // Second table: the register advanced by one more zero byte, for two bytes per step.
    for (std::uint32_t n = 0; n < 256; ++n) t[1][n] = (t[0][n] >> 8) ^ t[0][t[0][n] & 0xFF];
    return t;
}

constexpr CrcTables TABLES = make_tables();

}  // namespace

std::uint32_t crc_register(std::uint32_t reg, ByteView bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    for (; i + 2 <= n; i += 2) {
        reg ^= static_cast<std::uint32_t>(bytes[i]) | (static_cast<std::uint32_t>(bytes[i + 1]) << 8);
        reg = (reg >> 16) ^ TABLES[1][reg & 0xFF] ^ TABLES[0][(reg >> 8) & 0xFF];
    }
    for (; i < n; ++i) reg = (reg >> 8) ^ TABLES[0][(reg ^ bytes[i]) & 0xFF];
    return reg;
}

SealedRecord seal_record(std::uint8_t kind, ByteView payload) {
    SealedRecord out;
    out.reserve(payload.size() + 4);
    out.push_back(0x04);
    out.push_back(kind);
    put_u16be(out, seal_check(payload));
    put_bytes(out, payload);
    return out;
}

}  // namespace quorbel_format
