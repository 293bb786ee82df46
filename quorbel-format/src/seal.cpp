#include "quorbel_format/seal.hpp"

#include <array>

#include "quorbel_format/internal_error.hpp"

namespace quorbel_format {

namespace {

// Eight tables for eight bytes per step: table k advances the register of table 0 by k more
// zero bytes, so one step over eight bytes gives exactly the register of eight single steps.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr CrcTables make_tables() {
    CrcTables t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        t[0][n] = c;
    }
    for (std::size_t k = 1; k < t.size(); ++k) {
        for (std::uint32_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    }
    return t;
}

constexpr CrcTables TABLES = make_tables();

constexpr std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

std::uint32_t crc_register(std::uint32_t reg, ByteView bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    // Every index below is a byte, so it is within its table of 256: the tables are read through
    // plain pointers, with no check per lookup.
    const std::uint32_t* const t0 = TABLES[0].data();
    const std::uint32_t* const t1 = TABLES[1].data();
    const std::uint32_t* const t2 = TABLES[2].data();
    const std::uint32_t* const t3 = TABLES[3].data();
    const std::uint32_t* const t4 = TABLES[4].data();
    const std::uint32_t* const t5 = TABLES[5].data();
    const std::uint32_t* const t6 = TABLES[6].data();
    const std::uint32_t* const t7 = TABLES[7].data();
    for (; n >= 8; n -= 8, p += 8) {
        const std::uint32_t lo = reg ^ le32(p);
        const std::uint32_t hi = le32(p + 4);
        reg = t7[lo & 0xFF] ^ t6[(lo >> 8) & 0xFF] ^ t5[(lo >> 16) & 0xFF] ^ t4[lo >> 24] ^ t3[hi & 0xFF] ^
              t2[(hi >> 8) & 0xFF] ^ t1[(hi >> 16) & 0xFF] ^ t0[hi >> 24];
    }
    for (; n > 0; --n, ++p) reg = (reg >> 8) ^ t0[(reg ^ *p) & 0xFF];
    return reg;
}

SealedRecord seal_record(std::uint8_t kind, ByteView payload) {
    SealedRecord out;
    out.reserve(SEAL_SIZE + payload.size());
    out.resize(SEAL_SIZE);
    put_bytes(out, payload);
    seal_in_place(kind, out);
    return out;
}

void seal_in_place(std::uint8_t kind, SealedRecord& record) {
    if (record.size() < SEAL_SIZE) internal_error("a record built in place keeps room for its seal");
    record[0] = 0x04;
    record[1] = kind;
    set_u16be(record, 2, seal_check(ByteView(record).subspan(SEAL_SIZE)));
}

}  // namespace quorbel_format
