// The scans of a JPEG file: entropy decoding, inverse DCT, placement and colour.

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "conv/jpeg_in.hpp"
#include "quorbel_format/internal_error.hpp"

namespace quorbel::conv::jpeg_in {

namespace qf = quorbel_format;

namespace {

// The next data byte of the entropy-coded segment into the bit reader: FF, any more FF,
// then 00 stand for one byte FF; FF then anything else is a marker, which is left unread.
[[nodiscard]] bool next_byte(JpegState& state) {
    const auto data = state.data;
    std::size_t pos = state.position;
    if (pos >= data.size()) {
        state.bit_mask = 0x80;  // the last byte read again
        return true;
    }
    const std::uint8_t byte = data[pos++];
    if (byte == 0xFF) {
        while (pos < data.size() && data[pos] == 0xFF) ++pos;
        if (pos < data.size()) {
            if (data[pos] != 0) {
                state.position = pos - 1;
                return false;
            }
            ++pos;
        }
    }
    state.position = pos;
    state.bit_byte = byte;
    state.bit_mask = 0x80;
    return true;
}

[[nodiscard]] std::optional<std::uint32_t> read_bit(JpegState& state) {
    if (state.bit_mask == 0 && !next_byte(state)) return std::nullopt;
    const std::uint32_t bit = (state.bit_byte & state.bit_mask) != 0 ? 1 : 0;
    state.bit_mask = static_cast<std::uint8_t>(state.bit_mask >> 1);
    return bit;
}

// One Huffman symbol of tree `index`, or nothing (an empty entry, a marker, a walk too long).
[[nodiscard]] std::optional<std::uint32_t> read_symbol(JpegState& state, std::uint32_t index) {
    const HuffmanTree& tree = state.huffman[index];
    std::int32_t node = 0;
    for (int steps = 0; steps < 256; ++steps) {
        const auto bit = read_bit(state);
        if (!bit) return std::nullopt;
        const std::int32_t entry = tree.next[*bit][static_cast<std::size_t>(node)];
        if (entry >= 256) return static_cast<std::uint32_t>(entry - 256);
        if (entry <= 0) return std::nullopt;
        node = entry;
    }
    return std::nullopt;
}

// `bits` read as a value of `size` bits: the low half stands for the negative values.
[[nodiscard]] std::int32_t extend(std::uint32_t bits, std::uint32_t size) {
    const auto value = static_cast<std::int32_t>(bits);
    if (size == 0) return 0;
    return value < (1 << (size - 1)) ? value - (1 << size) + 1 : value;
}

// Reads `size` bits and extends them.
[[nodiscard]] std::optional<std::int32_t> read_value(JpegState& state, std::uint32_t size) {
    const auto bits = read_bits(state, size);
    if (!bits) return std::nullopt;
    return extend(*bits, size);
}

[[nodiscard]] std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

void start_scan(JpegState& state) {
    state.bit_mask = 0;
    state.predictors = {};
    state.eob_run = 0;
    state.restart_countdown = state.restart_interval;
}

// A restart marker when one is due: fill bytes, then RST0..RST7 whatever its number.
[[nodiscard]] bool take_restart(JpegState& state) {
    if (state.restart_interval == 0 || state.restart_countdown != 0) return true;
    const auto data = state.data;
    std::size_t pos = state.position;
    while (pos < data.size() && data[pos] == 0xFF) ++pos;
    if (pos >= data.size() || data[pos] < 0xD0 || data[pos] > 0xD7) return false;
    state.position = pos + 1;
    state.bit_mask = 0;
    state.predictors = {};
    state.eob_run = 0;
    state.restart_countdown = state.restart_interval;
    return true;
}

[[nodiscard]] std::uint32_t ceil_div(std::uint32_t a, std::uint32_t b) { return (a + b - 1) / b; }

// Writes `w` x `h` samples (rows `w` apart) at (x, y) of a plane, clipped to the image.
void put_area(PixelImage& out, int plane, std::uint32_t x, std::uint32_t y, const std::uint8_t* samples,
              std::uint32_t w, std::uint32_t h) {
    if (plane < 0 || static_cast<std::size_t>(plane) >= out.planes.size() || x >= out.width || y >= out.height) return;
    auto& target = out.planes[static_cast<std::size_t>(plane)];
    const std::uint32_t cols = std::min(w, out.width - x);
    const std::uint32_t rows = std::min(h, out.height - y);
    for (std::uint32_t r = 0; r < rows; ++r) {
        const std::size_t at = std::size_t{x} + std::size_t{y + r} * out.stride;
        if (at + cols > target.size()) return;
        std::copy_n(samples + std::size_t{r} * w, cols, target.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

// Places a decoded block of a component with factors (h, v) at (x, y): copied at full size,
// upsampled 2 x 2 or horizontally for the two chroma layouts that have it, else dropped.
void place_block(const JpegState& state, PixelImage& out, int plane, std::uint32_t x, std::uint32_t y,
                 const Samples& samples, std::uint32_t h, std::uint32_t v) {
    if (h == state.h_max && v == state.v_max) {
        put_area(out, plane, x, y, samples.data(), 8, 8);
    } else if (h == 1 && state.h_max == 2 && v == 1 && state.v_max == 2) {
        const auto big = upsample_2x2(samples);
        put_area(out, plane, x, y, big.data(), 16, 16);
    } else if (h == 1 && state.h_max == 2 && v == state.v_max) {
        std::array<std::uint8_t, 128> wide{};
        for (std::size_t r = 0; r < 8; ++r) {
            const std::uint8_t* in = samples.data() + 8 * r;
            std::uint8_t* row = wide.data() + 16 * r;
            row[0] = in[0];
            row[15] = in[7];
            for (std::size_t i = 0; i < 7; ++i) {
                row[2 * i + 1] = static_cast<std::uint8_t>((3 * in[i] + in[i + 1] + 2) / 4);
                row[2 * i + 2] = static_cast<std::uint8_t>((in[i] + 3 * in[i + 1] + 1) / 4);
            }
        }
        put_area(out, plane, x, y, wide.data(), 16, 8);
    }
}

}  // namespace

std::optional<std::uint32_t> read_bits(JpegState& state, std::uint32_t count) {
    if (count > 15) return std::nullopt;
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto bit = read_bit(state);
        if (!bit) return std::nullopt;
        value = (value << 1) | *bit;
    }
    return value;
}

std::optional<Block> decode_block(JpegState& state, std::uint32_t slot) {
    if (slot >= state.scan_components.size()) return std::nullopt;
    const Component& c = state.components[state.scan_components[slot]];
    if (c.td >= 8 || c.ta >= 4) return std::nullopt;
    if (slot >= state.predictors.size()) qf::internal_error("a DC predictor past the scan's component positions");
    Block block{};
    const auto dc_size = read_symbol(state, c.td);
    if (!dc_size) return std::nullopt;
    const auto dc = read_value(state, *dc_size);
    if (!dc) return std::nullopt;
    state.predictors[slot] = wrapping_add(state.predictors[slot], *dc);
    block[0] = state.predictors[slot];

    const std::uint32_t ac_tree = 4u + c.ta;
    for (std::uint32_t k = 1; k < 64;) {
        const auto symbol = read_symbol(state, ac_tree);
        if (!symbol) return std::nullopt;
        const std::uint32_t run = *symbol >> 4;
        const std::uint32_t size = *symbol & 0x0F;
        if (size == 0) {
            if (run != 15) break;
            if (k >= 50) return std::nullopt;
            k += 16;
            continue;
        }
        k += run;
        if (k >= 65) return std::nullopt;
        const auto value = read_value(state, size);
        if (!value) return std::nullopt;
        block[NATURAL_ORDER[k]] = *value;
        ++k;
    }
    return block;
}

bool decode_mcu(JpegState& state, std::uint32_t x, std::uint32_t y, PixelImage& out, bool one_block) {
    if (!take_restart(state)) return false;
    for (std::uint32_t slot = 0; slot < state.scan_components.size(); ++slot) {
        const Component& c = state.components[state.scan_components[slot]];
        const std::uint32_t rows = one_block ? 1 : c.v;
        const std::uint32_t cols = one_block ? 1 : c.h;
        for (std::uint32_t i = 0; i < rows; ++i) {
            for (std::uint32_t j = 0; j < cols; ++j) {
                const auto block = decode_block(state, slot);
                if (!block) return false;
                const auto samples = idct(*block, state.quant[c.tq]);
                place_block(state, out, state.scan_planes[slot], x + 8 * j, y + 8 * i, samples, c.h, c.v);
            }
        }
        if (one_block) break;
    }
    --state.restart_countdown;
    return true;
}

// ---- Inverse DCT ----

namespace {

constexpr int CONST_BITS = 13;
constexpr int PASS1_BITS = 2;
constexpr std::int64_t FIX_0_298631336 = 2446;
constexpr std::int64_t FIX_0_390180644 = 3196;
constexpr std::int64_t FIX_0_541196100 = 4433;
constexpr std::int64_t FIX_0_765366865 = 6270;
constexpr std::int64_t FIX_0_899976223 = 7373;
constexpr std::int64_t FIX_1_175875602 = 9633;
constexpr std::int64_t FIX_1_501321110 = 12299;
constexpr std::int64_t FIX_1_847759065 = 15137;
constexpr std::int64_t FIX_1_961570560 = 16069;
constexpr std::int64_t FIX_2_053119869 = 16819;
constexpr std::int64_t FIX_2_562915447 = 20995;
constexpr std::int64_t FIX_3_072711026 = 25172;

[[nodiscard]] constexpr std::int64_t descale(std::int64_t x, int n) { return (x + (std::int64_t{1} << (n - 1))) >> n; }

// One 8-point inverse transform of in[0], in[s], .. in[7s] into out[0], out[t], .. out[7t],
// descaled by `shift`.
void idct_1d(const std::int64_t* in, std::size_t s, std::int64_t* out, std::size_t t, int shift) {
    std::int64_t z2 = in[2 * s];
    std::int64_t z3 = in[6 * s];
    std::int64_t z1 = (z2 + z3) * FIX_0_541196100;
    std::int64_t tmp2 = z1 + z3 * -FIX_1_847759065;
    std::int64_t tmp3 = z1 + z2 * FIX_0_765366865;
    z2 = in[0];
    z3 = in[4 * s];
    std::int64_t tmp0 = (z2 + z3) * (std::int64_t{1} << CONST_BITS);
    std::int64_t tmp1 = (z2 - z3) * (std::int64_t{1} << CONST_BITS);
    const std::int64_t tmp10 = tmp0 + tmp3;
    const std::int64_t tmp13 = tmp0 - tmp3;
    const std::int64_t tmp11 = tmp1 + tmp2;
    const std::int64_t tmp12 = tmp1 - tmp2;

    tmp0 = in[7 * s];
    tmp1 = in[5 * s];
    tmp2 = in[3 * s];
    tmp3 = in[1 * s];
    z1 = tmp0 + tmp3;
    z2 = tmp1 + tmp2;
    z3 = tmp0 + tmp2;
    std::int64_t z4 = tmp1 + tmp3;
    const std::int64_t z5 = (z3 + z4) * FIX_1_175875602;
    tmp0 *= FIX_0_298631336;
    tmp1 *= FIX_2_053119869;
    tmp2 *= FIX_3_072711026;
    tmp3 *= FIX_1_501321110;
    z1 *= -FIX_0_899976223;
    z2 *= -FIX_2_562915447;
    z3 *= -FIX_1_961570560;
    z4 *= -FIX_0_390180644;
    z3 += z5;
    z4 += z5;
    tmp0 += z1 + z3;
    tmp1 += z2 + z4;
    tmp2 += z2 + z3;
    tmp3 += z1 + z4;

    out[0] = descale(tmp10 + tmp3, shift);
    out[7 * t] = descale(tmp10 - tmp3, shift);
    out[1 * t] = descale(tmp11 + tmp2, shift);
    out[6 * t] = descale(tmp11 - tmp2, shift);
    out[2 * t] = descale(tmp12 + tmp1, shift);
    out[5 * t] = descale(tmp12 - tmp1, shift);
    out[3 * t] = descale(tmp13 + tmp0, shift);
    out[4 * t] = descale(tmp13 - tmp0, shift);
}

}  // namespace

namespace {

// What `idct` gives for a block whose values are all 0 but the first, `dc`: one sample
// throughout (the column and the row of the first value each transform to it alone).
[[nodiscard]] Samples flat_idct(std::int32_t dc, const std::array<std::uint16_t, 64>& quant) {
    const std::int64_t first = std::clamp<std::int64_t>(std::int64_t{dc} * quant[0], INT32_MIN, INT32_MAX);
    const std::int64_t column = first * (std::int64_t{1} << PASS1_BITS);
    Samples out;
    out.fill(static_cast<std::uint8_t>(std::clamp<std::int64_t>(descale(column, PASS1_BITS + 3) + 128, 0, 255)));
    return out;
}

}  // namespace

Samples idct(const Block& coefficients, const std::array<std::uint16_t, 64>& quant) {
    // A dequantised coefficient is held to 32 bits, so no sum below can overflow.
    std::array<std::int64_t, 64> in{};
    for (std::size_t i = 0; i < 64; ++i) {
        const std::int64_t value = std::int64_t{coefficients[i]} * quant[i];
        in[i] = std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX);
    }
    std::array<std::int64_t, 64> work{};
    for (std::size_t col = 0; col < 8; ++col) {
        const std::int64_t* c = in.data() + col;
        if (c[8] == 0 && c[16] == 0 && c[24] == 0 && c[32] == 0 && c[40] == 0 && c[48] == 0 && c[56] == 0) {
            const std::int64_t dc = c[0] * (std::int64_t{1} << PASS1_BITS);
            for (std::size_t r = 0; r < 8; ++r) work[col + 8 * r] = dc;
            continue;
        }
        idct_1d(c, 8, work.data() + col, 8, CONST_BITS - PASS1_BITS);
    }
    Samples out{};
    std::array<std::int64_t, 8> row{};
    for (std::size_t r = 0; r < 8; ++r) {
        const std::int64_t* w = work.data() + 8 * r;
        if (w[1] == 0 && w[2] == 0 && w[3] == 0 && w[4] == 0 && w[5] == 0 && w[6] == 0 && w[7] == 0) {
            // The transform of a row of its first value alone: that value times 2^CONST_BITS,
            // descaled, the same for all eight.
            const auto v = static_cast<std::uint8_t>(
                std::clamp<std::int64_t>(descale(w[0], PASS1_BITS + 3) + 128, 0, 255));
            std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(8 * r), 8, v);
            continue;
        }
        idct_1d(w, 1, row.data(), 1, CONST_BITS + PASS1_BITS + 3);
        for (std::size_t i = 0; i < 8; ++i) {
            out[8 * r + i] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(row[i] + 128, 0, 255));
        }
    }
    return out;
}

std::array<std::uint8_t, 256> upsample_2x2(const Samples& block) {
    std::array<std::uint8_t, 256> out{};
    for (std::size_t orow = 0; orow < 16; ++orow) {
        const std::size_t near = orow / 2;
        // Even output rows lean on the row above, odd ones on the row below; the block's own
        // edge rows stand in beyond it.
        const std::size_t far = orow % 2 == 0 ? (near == 0 ? 0 : near - 1) : (near == 7 ? 7 : near + 1);
        std::array<int, 8> sums{};
        for (std::size_t c = 0; c < 8; ++c) sums[c] = 3 * block[8 * near + c] + block[8 * far + c];
        std::uint8_t* o = out.data() + 16 * orow;
        o[0] = static_cast<std::uint8_t>((sums[0] * 4 + 8) >> 4);
        for (std::size_t c = 1; c < 8; ++c) {
            o[2 * c - 1] = static_cast<std::uint8_t>((sums[c - 1] * 3 + sums[c] + 7) >> 4);
            o[2 * c] = static_cast<std::uint8_t>((sums[c] * 3 + sums[c - 1] + 8) >> 4);
        }
        o[15] = static_cast<std::uint8_t>((sums[7] * 4 + 7) >> 4);
    }
    return out;
}

namespace {

// The products of the colour conversion for each chroma sample c: factor * (c - 128.0), the
// same double products the conversion would take pixel by pixel.
using Products = std::array<double, 256>;
[[nodiscard]] constexpr Products chroma_products(double factor) {
    Products t{};
    for (std::size_t c = 0; c < 256; ++c) t[c] = factor * (static_cast<double>(c) - 128.0);
    return t;
}
constexpr Products RED_CR = chroma_products(1.402);
constexpr Products GREEN_CB = chroma_products(0.34414);
constexpr Products GREEN_CR = chroma_products(0.71414);
constexpr Products BLUE_CB = chroma_products(1.772);

// A converted value: 0 below 0, 255 above 255, else rounded half up (v + 0.5 is positive there,
// so its truncation is its floor).
[[nodiscard]] std::uint8_t to_sample(double v) {
    if (v < 0) return 0;
    if (v > 255) return 255;
    return static_cast<std::uint8_t>(static_cast<int>(v + 0.5));
}

}  // namespace

void ycbcr_to_rgb(PixelImage& image) {
    if (image.planes.size() < 3 || image.width == 0 || image.height == 0) return;
    auto& p0 = image.planes[0];
    auto& p1 = image.planes[1];
    auto& p2 = image.planes[2];
    // Rows as far as all three planes hold them whole; a row cut short ends the conversion
    // where its first missing sample is.
    const std::size_t held = std::min({p0.size(), p1.size(), p2.size()});
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::size_t row = image.position(0, y);
        if (row >= held) return;
        const std::size_t n = std::min<std::size_t>(image.width, held - row);
        std::uint8_t* r = p0.data() + row;
        std::uint8_t* g = p1.data() + row;
        std::uint8_t* b = p2.data() + row;
        for (std::size_t x = 0; x < n; ++x) {
            const double luma = r[x];
            const std::uint8_t cb = g[x];
            const std::uint8_t cr = b[x];
            r[x] = to_sample(luma + RED_CR[cr]);
            g[x] = to_sample(luma - GREEN_CB[cb] - GREEN_CR[cr]);
            b[x] = to_sample(luma + BLUE_CB[cb]);
        }
        if (n < image.width) return;
    }
}

// ---- Sequential course ----

namespace {

// Whether the MCU or block at pixel (x, y) starts inside the image; a later frame header
// may claim more than the image was made for, and those MCUs are not decoded.
[[nodiscard]] bool starts_inside(const PixelImage& image, std::uint64_t x, std::uint64_t y) {
    return x < image.stride && y < image.rows;
}

// Plane of a one-component scan of a multi-component frame: identifiers 1, 2, 3.
[[nodiscard]] int plane_by_identifier(std::uint8_t id) { return id >= 1 && id <= 3 ? id - 1 : -1; }

[[nodiscard]] qf::ConvResult<void> partial_scan_refusal() {
    return qf::refuse(PARTIAL_SCAN_FUNCTION,
                      "a scan of several components that does not hold every frame component: the converter reads "
                      "planes that no code wrote");
}

}  // namespace

qf::ConvResult<void> decode_sequential(JpegState& state, PixelImage& out) {
    for (std::uint32_t scans = 0;;) {
        const auto count = static_cast<std::uint32_t>(state.scan_components.size());
        const std::uint32_t frame_count = state.component_count;
        if (count >= 2 && count != frame_count) return partial_scan_refusal();
        start_scan(state);
        const std::uint32_t blocks_x = ceil_div(state.width, 8);
        const std::uint32_t blocks_y = ceil_div(state.height, 8);
        if (count == 1 && frame_count == 1) {
            state.scan_planes = {0, -1, -1};
            for (std::uint32_t r = 0; r < blocks_y; ++r) {
                for (std::uint32_t c = 0; c < blocks_x; ++c) {
                    if (!starts_inside(out, 8ull * c, 8ull * r)) break;
                    if (!decode_mcu(state, 8 * c, 8 * r, out, true)) return {};
                }
            }
            return {};
        }
        const Component& first = state.components[state.scan_components[0]];
        if (count == 1) {
            state.scan_planes = {plane_by_identifier(first.id), -1, -1};
        } else {
            state.scan_planes = {0, 1, 2};
        }
        const std::uint32_t mcu_rows = ceil_div(blocks_y, first.v);
        const std::uint32_t mcu_cols = ceil_div(blocks_x, first.h);
        for (std::uint32_t r = 0; r < mcu_rows; ++r) {
            for (std::uint32_t c = 0; c < mcu_cols; ++c) {
                const std::uint64_t x = 8ull * first.h * c;
                const std::uint64_t y = 8ull * first.v * r;
                if (!starts_inside(out, x, y)) break;
                if (!decode_mcu(state, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), out)) return {};
            }
        }
        ++scans;
        if (count != 1 || scans >= frame_count) return {};
        const auto next = read_markers(state);
        if (!next) return tl::unexpected(next.error());
        if (*next != MarkerOutcome::Found || state.eoi_seen) return {};
        compute_maxima(state);
    }
}


// ---- Progressive course ----

namespace {

// The coefficients of one component, over the frame's sides rounded up to 16: block (bx, by)
// holds 64 values of 16 bits in natural order (a value is stored in its low 16 bits and read
// back sign-extended), and a mask of which of them are non-zero (bit k for natural index k),
// so that a refinement pass over a block of zeros needs no look at the values.
class Coefficients {
public:
    // The coefficients of a width x height area (multiples of 16 that `image_fits` allows), all
    // zero; E_OUT_OF_MEMORY when they cannot be had.
    [[nodiscard]] static qf::ConvResult<Coefficients> make(std::uint32_t width, std::uint32_t height) {
        Coefficients c;
        c.width_ = width;
        c.height_ = height;
        c.cols_ = width / 8;
        const std::size_t blocks = std::size_t{c.cols_} * (height / 8);
        try {
            c.values_.assign(blocks * 64, 0);
            c.nonzero_.assign(blocks, 0);
        } catch (const std::bad_alloc&) {
            return qf::fail_code(E_OUT_OF_MEMORY);
        }
        return c;
    }

    // The sides of the area in pixels.
    [[nodiscard]] std::uint32_t width() const { return width_; }
    [[nodiscard]] std::uint32_t height() const { return height_; }

    [[nodiscard]] bool holds(std::uint64_t bx, std::uint64_t by) const {
        return 8 * bx + 8 <= width_ && 8 * by + 8 <= height_;
    }
    // The mask of non-zero values of a block it holds.
    [[nodiscard]] std::uint64_t nonzero(std::uint32_t bx, std::uint32_t by) const { return nonzero_[index(bx, by)]; }
    // The first value of a block it holds.
    [[nodiscard]] std::int32_t first(std::uint32_t bx, std::uint32_t by) const { return values_[64 * index(bx, by)]; }
    // A block's values; zeros for a block outside.
    [[nodiscard]] Block load(std::uint32_t bx, std::uint32_t by) const {
        Block block{};
        if (!holds(bx, by)) return block;
        const std::int16_t* from = values_.data() + 64 * index(bx, by);
        for (std::size_t k = 0; k < 64; ++k) block[k] = from[k];
        return block;
    }
    // Stores a block's values (each cut to 16 bits); a block outside is dropped.
    void store(std::uint32_t bx, std::uint32_t by, const Block& block) {
        if (!holds(bx, by)) return;
        const std::size_t at = index(bx, by);
        std::int16_t* to = values_.data() + 64 * at;
        std::uint64_t mask = 0;
        for (std::size_t k = 0; k < 64; ++k) {
            to[k] = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(block[k]) & 0xFFFF));
            if (to[k] != 0) mask |= std::uint64_t{1} << k;
        }
        nonzero_[at] = mask;
    }

private:
    [[nodiscard]] std::size_t index(std::uint32_t bx, std::uint32_t by) const {
        return std::size_t{by} * cols_ + bx;
    }

    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t cols_ = 0;
    std::vector<std::int16_t> values_;
    std::vector<std::uint64_t> nonzero_;
};

// What the scans of a frame may still visit: SCAN_VISITS_PER_BLOCK times the frame's blocks
// in all. A visit with nothing left spends the budget: its scan ends there, as at the end of
// the data, and no later scan is read.
class ScanBudget {
public:
    explicit ScanBudget(std::uint64_t visits) : left_(visits) {}

    // Takes `blocks` visits; false, and the budget spent, when fewer are left.
    [[nodiscard]] bool take(std::uint64_t blocks) {
        if (left_ < blocks) {
            spent_ = true;
            return false;
        }
        left_ -= blocks;
        return true;
    }
    [[nodiscard]] bool spent() const { return spent_; }

private:
    std::uint64_t left_;
    bool spent_ = false;
};

[[nodiscard]] std::int32_t shifted(std::int32_t value, std::uint32_t al) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << al);
}

// A refinement bit for a coefficient already non-zero.
[[nodiscard]] bool refine(JpegState& state, std::int32_t& coefficient, std::int32_t p1) {
    const auto bit = read_bit(state);
    if (!bit) return false;
    if (*bit != 0 && (coefficient & p1) == 0) coefficient += coefficient >= 0 ? p1 : -p1;
    return true;
}

[[nodiscard]] bool decode_dc(JpegState& state, std::uint32_t slot, const Component& c, Block& block) {
    if (state.ah != 0) {
        const auto bit = read_bit(state);
        if (!bit) return false;
        if (*bit != 0) block[0] |= 1 << state.al;
        return true;
    }
    if (c.td >= 8) return false;
    if (slot >= state.predictors.size()) qf::internal_error("a DC predictor past the scan's component positions");
    const auto size = read_symbol(state, c.td);
    if (!size) return false;
    const auto diff = read_value(state, *size);
    if (!diff) return false;
    state.predictors[slot] = wrapping_add(state.predictors[slot], *diff);
    block[0] = shifted(state.predictors[slot], state.al);
    return true;
}

// A block of a first AC scan outside an end-of-band run (the caller passes over those).
[[nodiscard]] bool decode_ac_first(JpegState& state, std::uint32_t tree, Block& block) {
    for (std::uint32_t k = state.ss; k <= state.se; ++k) {
        const auto symbol = read_symbol(state, tree);
        if (!symbol) return false;
        const std::uint32_t run = *symbol >> 4;
        const std::uint32_t size = *symbol & 0x0F;
        if (size != 0) {
            k += run;
            if (k >= 65) return false;
            const auto value = read_value(state, size);
            if (!value) return false;
            block[NATURAL_ORDER[k]] = shifted(*value, state.al);
        } else if (run == 15) {
            k += 15;
        } else {
            state.eob_run = 1u << run;
            if (run != 0) {
                const auto extra = read_bits(state, run);
                if (!extra) return false;
                state.eob_run += *extra;
            }
            --state.eob_run;
            break;
        }
    }
    return true;
}

[[nodiscard]] bool decode_ac_refine(JpegState& state, std::uint32_t tree, Block& block) {
    const std::int32_t p1 = 1 << state.al;
    std::uint32_t k = state.ss;
    if (state.eob_run == 0) {
        for (; k <= state.se; ++k) {
            const auto symbol = read_symbol(state, tree);
            if (!symbol) return false;
            std::uint32_t run = *symbol >> 4;
            std::int32_t value = 0;
            if ((*symbol & 0x0F) != 0) {
                const auto bit = read_bit(state);
                if (!bit) return false;
                value = *bit != 0 ? p1 : -p1;
            } else if (run != 15) {
                state.eob_run = 1u << run;
                if (run != 0) {
                    const auto extra = read_bits(state, run);
                    if (!extra) return false;
                    state.eob_run += *extra;
                }
                break;
            }
            // Past the coefficients already non-zero (each takes a refinement bit) and `run`
            // zero ones; the new value goes on the next zero.
            for (; k <= state.se; ++k) {
                std::int32_t& coefficient = block[NATURAL_ORDER[k]];
                if (coefficient != 0) {
                    if (!refine(state, coefficient, p1)) return false;
                } else {
                    if (run == 0) break;
                    --run;
                }
            }
            if (value != 0) block[NATURAL_ORDER[k]] = value;
        }
    }
    if (state.eob_run > 0) {
        for (; k <= state.se; ++k) {
            std::int32_t& coefficient = block[NATURAL_ORDER[k]];
            if (coefficient != 0 && !refine(state, coefficient, p1)) return false;
        }
        --state.eob_run;
    }
    return true;
}

[[nodiscard]] bool scan_allowed(const JpegState& state) {
    if (state.ss != 0) {
        if (state.se < state.ss || state.se >= 64 || state.scan_components.size() != 1) return false;
    } else if (state.se != 0) {
        return false;
    }
    return state.ah == 0 || (state.ah == state.al + 1 && state.al < 14);
}

// A DC scan over MCUs sized by the luma component (or the scan's largest factors). Each MCU
// reached takes the visits of its blocks first; the scan ends when the budget is spent.
void decode_dc_scan(JpegState& state, std::vector<Coefficients>& coefficients, ScanBudget& budget) {
    std::uint8_t luma = state.components[0].id;
    for (std::uint32_t i = 0; i < state.component_count; ++i) {
        if (state.components[i].id == 1) luma = 1;
    }
    std::uint32_t h = 0;
    std::uint32_t v = 0;
    for (const auto index : state.scan_components) {
        if (state.components[index].id == luma) {
            h = state.components[index].h;
            v = state.components[index].v;
            break;
        }
    }
    if (h == 0) {
        for (const auto index : state.scan_components) {
            h = std::max<std::uint32_t>(h, state.components[index].h);
            v = std::max<std::uint32_t>(v, state.components[index].v);
        }
    }
    std::uint64_t mcu_blocks = 0;
    for (const auto index : state.scan_components) {
        mcu_blocks += std::uint64_t{state.components[index].h} * state.components[index].v;
    }
    const Coefficients& bounds = coefficients[0];
    const std::uint32_t rows = ceil_div(ceil_div(state.height, 8), v);
    const std::uint32_t cols = ceil_div(ceil_div(state.width, 8), h);
    for (std::uint32_t r = 0; r < rows && 8ull * v * r < bounds.height(); ++r) {
        for (std::uint32_t c = 0; c < cols && 8ull * h * c < bounds.width(); ++c) {
            if (!budget.take(mcu_blocks)) return;
            if (!take_restart(state)) break;
            bool failed = false;
            for (std::uint32_t slot = 0; slot < state.scan_components.size() && !failed; ++slot) {
                const std::uint32_t index = state.scan_components[slot];
                const Component& comp = state.components[index];
                auto& target = coefficients[index];
                for (std::uint32_t i = 0; i < comp.v && !failed; ++i) {
                    for (std::uint32_t j = 0; j < comp.h && !failed; ++j) {
                        const std::uint32_t bx = c * comp.h + j;
                        const std::uint32_t by = r * comp.v + i;
                        Block block = target.load(bx, by);
                        failed = !decode_dc(state, slot, comp, block);
                        if (!failed) target.store(bx, by, block);
                    }
                }
            }
            if (failed) break;
            --state.restart_countdown;
        }
    }
}

// The AC grid of a component: blocks across and down.
[[nodiscard]] std::pair<std::uint32_t, std::uint32_t> ac_grid(const JpegState& state, const Component& c) {
    const std::uint32_t qh = std::max<std::uint32_t>(1, state.h_max / c.h);
    const std::uint32_t qv = std::max<std::uint32_t>(1, state.v_max / c.v);
    return {ceil_div(ceil_div(state.width, 8), qh), ceil_div(ceil_div(state.height, 8), qv)};
}

// An AC scan of one component, block by block; each block reached takes a visit first, and
// the scan ends when the budget is spent.
void decode_ac_scan(JpegState& state, std::vector<Coefficients>& coefficients, ScanBudget& budget) {
    const std::uint32_t index = state.scan_components[0];
    const Component& comp = state.components[index];
    if (comp.ta >= 4) return;
    const std::uint32_t tree = 4u + comp.ta;
    auto& target = coefficients[index];
    // The band's coefficients by their bits in a block's mask of non-zero values.
    std::uint64_t band = 0;
    for (std::uint32_t k = state.ss; k <= state.se && k < 64; ++k) band |= std::uint64_t{1} << NATURAL_ORDER[k];
    const auto [cols, rows] = ac_grid(state, comp);
    for (std::uint32_t by = 0; by < rows && target.holds(0, by); ++by) {
        for (std::uint32_t bx = 0; bx < cols && target.holds(bx, by); ++bx) {
            if (!budget.take(1)) return;
            if (!take_restart(state)) break;
            // A block of an end-of-band run stays as it is in a first scan, and in a
            // refinement scan when no coefficient of the band is non-zero (nothing to refine).
            if (state.eob_run > 0 && (state.ah == 0 || (target.nonzero(bx, by) & band) == 0)) {
                --state.eob_run;
                --state.restart_countdown;
                continue;
            }
            Block block = target.load(bx, by);
            const bool decoded =
                state.ah == 0 ? decode_ac_first(state, tree, block) : decode_ac_refine(state, tree, block);
            if (!decoded) break;
            target.store(bx, by, block);
            --state.restart_countdown;
        }
    }
}

}  // namespace

qf::ConvResult<void> decode_progressive(JpegState& state, PixelImage& out) {
    const std::uint64_t width = (std::uint64_t{state.width} + 15) / 16 * 16;
    const std::uint64_t height = (std::uint64_t{state.height} + 15) / 16 * 16;
    if (!image_fits(width, height)) return qf::fail_code(E_IMAGE_TOO_LARGE);
    const std::uint32_t count = state.component_count;
    std::vector<Coefficients> coefficients;
    coefficients.reserve(count);
    std::uint64_t frame_blocks = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto made = Coefficients::make(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
        if (!made) return tl::unexpected(made.error());
        coefficients.push_back(std::move(*made));
        const auto [cols, rows] = ac_grid(state, state.components[i]);
        frame_blocks += std::uint64_t{cols} * rows;
    }
    ScanBudget budget(SCAN_VISITS_PER_BLOCK * frame_blocks);
    std::array<int, MAX_COMPONENTS> planes{-1, -1, -1};
    bool has_2 = false;
    bool has_3 = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        planes[i] = plane_by_identifier(state.components[i].id);
        has_2 = has_2 || state.components[i].id == 2;
        has_3 = has_3 || state.components[i].id == 3;
    }
    if (!has_2 && count >= 2) planes[1] = 1;
    if (!has_3 && count >= 3) planes[2] = 2;
    const std::uint32_t built_h = state.h_max;
    const std::uint32_t built_v = state.v_max;

    for (;;) {
        if (!scan_allowed(state)) return {};
        start_scan(state);
        if (state.ss == 0) {
            decode_dc_scan(state, coefficients, budget);
        } else {
            decode_ac_scan(state, coefficients, budget);
        }
        if (budget.spent()) break;
        const auto next = read_markers(state);
        if (!next) return tl::unexpected(next.error());
        bool changed = state.component_count > coefficients.size();
        for (std::uint32_t i = 0; i < state.component_count; ++i) {
            changed = changed || state.components[i].h > built_h || state.components[i].v > built_v;
        }
        if (changed) {
            return qf::refuse(FRAME_CHANGE_FUNCTION,
                              "a frame header between progressive scans: the converter would read a plane image it "
                              "never allocated and divide by zero");
        }
        if (*next != MarkerOutcome::Found || state.eoi_seen) break;
    }

    for (std::uint32_t i = 0; i < state.component_count; ++i) {
        const Component& comp = state.components[i];
        const int plane = planes[i];
        if (plane < 0) continue;
        const bool wide = comp.h == 1 && state.h_max == 2;
        const std::uint32_t step_x = wide ? 16 : 8;
        const std::uint32_t step_y = wide && comp.v == 1 && state.v_max == 2 ? 16 : 8;
        const auto [cols, rows] = ac_grid(state, comp);
        const auto& source = coefficients[i];
        for (std::uint32_t by = 0; by < rows && source.holds(0, by); ++by) {
            for (std::uint32_t bx = 0; bx < cols && source.holds(bx, by); ++bx) {
                // A block of no value but the first (most of them in a picture of flat areas, all
                // of them where the scans end early) transforms to one sample throughout.
                const auto& quant = state.quant[comp.tq];
                const auto samples = (source.nonzero(bx, by) & ~std::uint64_t{1}) == 0
                                         ? flat_idct(source.first(bx, by), quant)
                                         : idct(source.load(bx, by), quant);
                place_block(state, out, plane, step_x * bx, step_y * by, samples, comp.h, comp.v);
            }
        }
    }
    return {};
}

}  // namespace quorbel::conv::jpeg_in
