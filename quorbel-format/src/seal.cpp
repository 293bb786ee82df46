#include "quorbel_format/seal.hpp"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

#if defined(__x86_64__)
// The register over a run of whole blocks of 16 bytes, 64 bytes at least, by carry-less multiplication:
// four lanes of 16 bytes are folded forward 64 bytes at a time, then into one lane, which is
// folded 16 bytes at a time and reduced to the 32 bits of the register. The constants are powers
// of x modulo the polynomial, bit-reflected as the register is.
__attribute__((target("pclmul,sse4.1"))) inline __m128i load(const std::uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
// Lane `x` carried forward by the distance whose constants `k` holds, plus the lane `next` there.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)), next);
}

__attribute__((target("pclmul,sse4.1"))) std::uint32_t crc_register_folded(std::uint32_t reg, const std::uint8_t* p,
                                                                            std::size_t n) {
    if (n < 64 || n % 16 != 0) internal_error("a folded run of fewer than 64 bytes or of a part block");
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x2 = load(p + 16);
    __m128i x3 = load(p + 32);
    __m128i x4 = load(p + 48);
    p += 64;
    n -= 64;
    for (; n >= 64; n -= 64, p += 64) {
        x1 = fold(x1, k1k2, load(p));
        x2 = fold(x2, k1k2, load(p + 16));
        x3 = fold(x3, k1k2, load(p + 32));
        x4 = fold(x4, k1k2, load(p + 48));
    }
    x1 = fold(x1, k3k4, x2);
    x1 = fold(x1, k3k4, x3);
    x1 = fold(x1, k3k4, x4);
    for (; n >= 16; n -= 16, p += 16) x1 = fold(x1, k3k4, load(p));
    // 128 bits to 64, then the reduction to 32.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
    x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), k5k0, 0x00), _mm_srli_si128(x, 4));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}
#endif

}  // namespace

std::uint32_t crc_register(std::uint32_t reg, ByteView bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
#if defined(__x86_64__)
    // Long runs (a style's 320 bytes of kinds and 1192 of values) go by carry-less
    // multiplication where the processor has it; the tables take the rest.
    if (n >= 64 && __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1")) {
        const std::size_t whole = n & ~std::size_t{15};
        reg = crc_register_folded(reg, p, whole);
        p += whole;
        n -= whole;
    }
#endif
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
