/*
 * Brings 8-bit images in place to the values a bit depth can show, and moves runs of pixels
 * between separate planes and interleaved buffers. convert_to_depth picks the path: grey levels,
 * colour cube or 5-6-5, each a lookup in 256-entry tables built at compile time. Dithering is a
 * separate pass that has to come before the lookup: it spreads errors but leaves the samples
 * unquantised, and the lookup then gives the values those errors were measured against.
 * dither_plane and the two diffuse functions share one error pattern, spread; the colour run
 * functions share colour_run, which does their bounds work.
 */
#include "conv/pix.hpp"

#include <algorithm>
#include <optional>

#include "quorbel_format/internal_error.hpp"

namespace quorbel::conv::pix {

namespace qf = quorbel_format;

namespace {

using Table = std::array<std::uint8_t, 256>;

// Depths 1, 2 and 4: the level index truncates (v >> shift); level k is k * 255 / (levels - 1).
[[nodiscard]] constexpr Table grey_level_table(std::uint32_t depth) {
    Table t{};
    const std::uint32_t top = (1u << depth) - 1;
    // At depth 2, 100 has index 100 >> 6 = 1 and becomes 85, while 200 has index 3 and becomes
    // 255. Dividing by the top index makes the highest level full white at each depth.
    for (std::uint32_t v = 0; v < 256; ++v) t[v] = static_cast<std::uint8_t>((v >> (8 - depth)) * 255 / top);
    return t;
}
inline constexpr Table GREY_1 = grey_level_table(1);
inline constexpr Table GREY_2 = grey_level_table(2);
inline constexpr Table GREY_4 = grey_level_table(4);

// Depth 8: the nearest of 0, 51, ..., 255.
[[nodiscard]] constexpr Table cube_table() {
    Table t{};
    // Adding 25 before the division rounds to the nearest multiple: 25 gives 50 / 51 = 0, 26 gives
    // 51 / 51 = 1 and so 51. The largest input, 255, gives 280 / 51 = 5 and so 255, which is why
    // no cap is needed here.
    for (std::uint32_t v = 0; v < 256; ++v) t[v] = static_cast<std::uint8_t>((v + 25) / 51 * 51);
    return t;
}
inline constexpr Table CUBE = cube_table();

// Depth 16: multiples of `step` (8 for red and blue, 4 for green), rounded to the nearest,
// at most `top`.
[[nodiscard]] constexpr Table step_table(std::uint32_t step, std::uint32_t top) {
    Table t{};
    // The cap matters at the upper end: with step 8, 252 rounds to 256, which the cast would wrap
    // to 0 and turn near-white into black; min holds it at 248. Lower down, 99 becomes 96 and 100
    // becomes 104.
    for (std::uint32_t v = 0; v < 256; ++v) t[v] = static_cast<std::uint8_t>(std::min(top, (v + step / 2) / step * step));
    return t;
}
inline constexpr Table FIVE_BITS = step_table(8, 248);
inline constexpr Table SIX_BITS = step_table(4, 252);

[[nodiscard]] std::uint8_t clamp_sample(std::int32_t v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// Calls add(position, part) for each neighbour that receives a part of `error` from (x, y).
template <class Add>
inline void spread(std::uint32_t x, std::uint32_t y, std::uint32_t stride, std::int32_t error, Add&& add) {
    // An error of 100 gives the parts 43, 18, 31 and 6, in all 98; what truncation loses is not
    // passed on. The difference of two bytes times 7 is at most 1785, so the 16-bit cast alters
    // only products of much larger errors, which a caller of diffuse_grey can hand in.
    const auto part = [error](std::int32_t sixteenths) {
        return static_cast<std::int32_t>(static_cast<std::int16_t>(error * sixteenths) / 16);
    };
    const std::uint32_t here = x + y * stride;
    const std::uint32_t below = x + (y + 1) * stride;
    // The direction has to agree with the sweep in dither_plane, or the largest part would go to a
    // pixel whose own error has already been taken.
    if ((y & 1) != 0) {  // left to right
        add(here + 1, part(7));
        // At x = 0, below - 1 is here + stride - 1, which still lies in row y and not in the row
        // below.
        if (x > 0) add(below - 1, part(3));
        add(below, part(5));
        add(below + 1, part(1));
    } else if (x > 0) {  // right to left
        add(here - 1, part(7));
        add(below + 1, part(3));
        add(below, part(5));
        add(below - 1, part(1));
    } else {
        // At x = 0, here - 1 would fall in the row above (or wrap round in the first row) and
        // below - 1 at the end of row y, both already swept, so these 8 sixteenths are dropped.
        add(below + 1, part(3));
        add(below, part(5));
    }
}

// An 8-bit plane as the hot loops see it.
struct PlaneRef {
    // Borrowed from the image's plane: valid only until that buffer is resized or freed.
    std::uint8_t* data;
    std::uint32_t count;  // samples it holds: sample_count, cut to the buffer

    [[nodiscard]] std::uint8_t at(std::uint32_t pos) const { return pos < count ? data[pos] : 0; }
    // Clamps after each part, so parts do not balance out beyond the range: 250 plus 43 is stored
    // as 255, and a later -18 gives 237, not 275.
    void add(std::uint32_t pos, std::int32_t part) const {
        if (pos < count) data[pos] = clamp_sample(data[pos] + part);
    }
};

// Takes one byte as one sample, so it suits 8-bit images only. The caller must know that the plane
// exists, as the index is not checked here.
[[nodiscard]] PlaneRef plane_ref(PixelImage& image, std::size_t plane) {
    auto& bytes = image.planes[plane];
    return {bytes.data(), static_cast<std::uint32_t>(std::min<std::size_t>(image.sample_count, bytes.size()))};
}

// Error diffusion over one plane: rows from the top, even rows from the last column to the
// first, odd rows from the first to the last; each sample as it stands then (the errors
// spread onto it included) gives the error against its quantised value. The samples
// themselves are quantised afterwards.
void dither_plane(PixelImage& image, std::size_t plane, const Table& quantise) {
    const PlaneRef p = plane_ref(image, plane);
    // With stride at least width, each target of spread comes later in the sweep than the pixel
    // itself. A visited sample therefore keeps the value its error was computed from, and the
    // caller's later lookup through the same table agrees with that error.
    const auto sweep = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t v = p.at(x + y * image.stride);
        const std::int32_t error = std::int32_t{v} - quantise[v];
        if (error != 0) spread(x, y, image.stride, error, [&p](std::uint32_t pos, std::int32_t part) { p.add(pos, part); });
    };
    for (std::uint32_t y = 0; y < image.height; ++y) {
        if ((y & 1) == 0) {
            // The decrement sits in the test because x is unsigned: width 3 visits 2, 1, 0, and
            // width 0 visits nothing.
            for (std::uint32_t x = image.width; x-- > 0;) sweep(x, y);
        } else {
            for (std::uint32_t x = 0; x < image.width; ++x) sweep(x, y);
        }
    }
}

// Replaces each held sample of the plane, any row padding included, so it needs no width or
// stride.
void map_samples(PixelImage& image, std::size_t plane, const Table& table) {
    const PlaneRef p = plane_ref(image, plane);
    for (std::uint32_t i = 0; i < p.count; ++i) p.data[i] = table[p.data[i]];
}

// Maps the pixels (x < width, y < height) of the first three planes through their tables.
void map_pixels(PixelImage& image, const std::array<const Table*, 3>& tables) {
    for (std::size_t plane = 0; plane < 3; ++plane) {
        const PlaneRef p = plane_ref(image, plane);
        const Table& t = *tables[plane];
        for (std::uint32_t y = 0; y < image.height; ++y) {
            // Computed in 64 bits so that the comparison with the plane's end cannot be fooled by
            // a wrapped product. Once one row starts past the end, so do the later ones, and the
            // loop can stop.
            const std::uint64_t row = std::uint64_t{y} * image.stride;
            if (row >= p.count) break;
            // The last row may be held only in part; the pixels that are there are still mapped.
            const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(image.width, p.count - row));
            std::uint8_t* s = p.data + row;
            for (std::uint32_t x = 0; x < n; ++x) s[x] = t[s[x]];
        }
    }
}

// Expects at least one plane and depth 1, 2 or 4. Colour is folded into the first plane; an image
// without PIXEL_COLOUR has its first plane taken as grey as it stands.
void to_grey_levels(PixelImage& image, std::uint32_t depth, std::uint32_t options) {
    if (image.planes.size() >= 3 && (image.flags & PIXEL_COLOUR) != 0) {
        const PlaneRef r = plane_ref(image, 0);
        const PlaneRef g = plane_ref(image, 1);
        const PlaneRef b = plane_ref(image, 2);
        const std::uint32_t n = std::min({r.count, g.count, b.count});
        const auto grey = [](std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
            // The weights add up to 255, so white stays 255 and the result always fits a byte.
            // Pure red gives 77 * 255 / 255 = 77.
            return static_cast<std::uint8_t>((77 * red + 150 * green + 28 * blue) / 255);
        };
        for (std::uint32_t i = 0; i < n; ++i) r.data[i] = grey(r.data[i], g.data[i], b.data[i]);
        // This frees the buffers g and b point into, so it must follow the loop. The flag is
        // cleared along with the planes so that flags and plane count keep agreeing.
        image.planes.resize(1);
        image.flags &= ~PIXEL_COLOUR;
        // The key goes through the same weights, so it equals the grey that pixels of that colour
        // have just become.
        if ((image.marks & MARK_COLOUR_KEY) != 0) {
            const auto& k = image.colour_key;
            image.colour_key.fill(grey(k[0], k[1], k[2]));
        }
    }
    // The curve comes before dithering so that the errors are measured on the adjusted samples;
    // the level lookup comes last because it discards the differences that dithering spreads.
    if ((options & IMAGE_IMPROVE_CONTRAST) != 0) map_samples(image, 0, CONTRAST_CURVE);
    const Table& levels = depth == 1 ? GREY_1 : depth == 2 ? GREY_2 : GREY_4;
    if ((options & IMAGE_DITHER) != 0) dither_plane(image, 0, levels);
    map_samples(image, 0, levels);
    image.colour_key.fill(levels[image.colour_key[0]]);
}

// Without dithering, three planes are enough and PIXEL_COLOUR is not asked for, and an image with
// fewer planes is left unchanged. The refusal comes before any sample is touched.
qf::ConvResult<void> to_colour_cube(PixelImage& image, std::uint32_t options) {
    const bool colour = image.planes.size() >= 3 && (image.flags & PIXEL_COLOUR) != 0;
    if ((options & IMAGE_DITHER) != 0) {
        if (!colour) {
            return qf::refuse("FUN_10084860", "a builder slot met a case whose code is not established (css/builder)");
        }
        // Each plane is dithered on its own, with no error passing between red, green and blue.
        for (std::size_t plane = 0; plane < 3; ++plane) dither_plane(image, plane, CUBE);
    }
    if (image.planes.size() < 3) return {};  // no colour runs to read
    map_pixels(image, {&CUBE, &CUBE, &CUBE});
    if ((image.marks & MARK_COLOUR_KEY) != 0) {
        // Takes the key through the same table as the samples: a key byte of 100 becomes 102, as
        // an undithered sample of 100 does.
        for (auto& k : image.colour_key) k = CUBE[k];
    }
    return {};
}

// The span of row y from x on for `n` pixels in every one of the first three planes.
struct Run {
    std::size_t start;
    std::size_t n;
};
// Answers nothing for a bad position or too few planes, but a run of 0 pixels when the position is
// good and the planes or `room` hold none. `room` is the size in bytes of the caller's buffer,
// three to a pixel.
[[nodiscard]] std::optional<Run> colour_run(const PixelImage& image, std::uint32_t x, std::uint32_t y,
                                            std::uint32_t n, std::size_t room) {
    if (image.planes.size() < 3 || x >= image.width || y >= image.height) return std::nullopt;
    const std::size_t start = std::size_t{y} * image.stride + x;
    // For 512 pixels asked at x = 90 of a row of 100, with 1536 bytes of room, this is min(512,
    // 10, 512) = 10. The subtraction cannot wrap because x < width was checked above.
    std::size_t count = std::min<std::size_t>({n, image.width - x, room / 3});
    for (std::size_t plane = 0; plane < 3; ++plane) {
        const std::size_t size = std::min<std::size_t>(image.sample_count, image.planes[plane].size());
        // The shortest plane sets the length, so one index can be used on all three.
        count = start < size ? std::min(count, size - start) : 0;
    }
    return Run{start, count};
}

}  // namespace

// The copy is made without a budget, so it is not charged to one. Whatever the source does not
// hold stays 0, as make fills the planes with zeros.
qf::ConvResult<PixelImage> copy_image(const PixelImage& image) {
    auto copy = PixelImage::make(image.width, image.height, image.flags);
    if (!copy) return copy;
    copy->marks = image.marks;
    copy->colour_key = image.colour_key;
    const std::size_t sample_size = image.wide() ? 2 : 1;
    const std::size_t row_bytes = std::size_t{image.width} * sample_size;
    const std::size_t planes = std::min(copy->planes.size(), image.planes.size());
    for (std::size_t plane = 0; plane < planes; ++plane) {
        const auto& from = image.planes[plane];
        auto& to = copy->planes[plane];
        // With no padding the rows lie end to end and the plane can go over in one block; the
        // smaller of the two sizes leaves surplus source rows behind.
        if (image.stride == image.width) {
            std::copy_n(from.begin(), std::min(to.size(), from.size()), to.begin());
            continue;
        }
        for (std::size_t y = 0; y < image.height; ++y) {
            // Source rows step by stride, target rows by width: with 16-bit samples, stride 8 and
            // width 5, row 2 is read from byte 32 and written at byte 20.
            const auto source = qf::slice(from, y * image.stride * sample_size, row_bytes);
            if (!source) break;
            std::copy(source->begin(), source->end(), to.begin() + static_cast<std::ptrdiff_t>(y * row_bytes));
        }
    }
    return copy;
}

qf::ConvResult<std::uint32_t> read_rgb_run(const PixelImage& image, std::uint32_t x, std::uint32_t y,
                                           std::uint32_t n, std::span<std::uint8_t> out) {
    if (image.planes.size() < 3) return qf::fail_code(E_NOT_COLOUR);
    // The plane count was checked just above, so an empty answer here can only mean a position
    // outside the image.
    const auto run = colour_run(image, x, y, n, out.size());
    if (!run) return qf::fail_code(E_OUTSIDE_IMAGE);
    const std::uint8_t* r = image.planes[0].data() + run->start;
    const std::uint8_t* g = image.planes[1].data() + run->start;
    const std::uint8_t* b = image.planes[2].data() + run->start;
    for (std::size_t i = 0; i < run->n; ++i) {
        out[3 * i] = r[i];
        out[3 * i + 1] = g[i];
        out[3 * i + 2] = b[i];
    }
    return static_cast<std::uint32_t>(run->n);
}

qf::ConvResult<void> read_grey_run(const PixelImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t n,
                                   std::span<std::uint8_t> out) {
    if (image.planes.empty()) return qf::fail_code(E_NO_SUCH_PLANE);
    if (x >= image.width || y >= image.height) return qf::fail_code(E_OUTSIDE_IMAGE);
    // Must follow the position check: with x beyond width, the unsigned difference would wrap to a
    // huge number and let the run through.
    if (n > image.width - x) return qf::fail_code(E_RUN_TOO_LONG);
    if (out.size() < n) qf::internal_error("a grey run read into too small a buffer");
    const std::uint32_t start = image.position(x, y);
    const std::size_t sample_size = image.wide() ? 2 : 1;
    const qf::Bytes& plane = image.planes[0];
    const std::size_t held = std::min<std::size_t>(image.sample_count, plane.size() / sample_size);
    // If 10 pixels are asked and the plane holds 4 from here on, 4 are copied and the other 6
    // bytes are set to 0 below.
    const std::size_t have = start < held ? std::min<std::size_t>(n, held - start) : 0;
    const std::uint8_t* from = plane.data() + std::size_t{start} * sample_size;
    for (std::size_t i = 0; i < have; ++i) out[i] = from[i * sample_size];  // the low byte of a wide sample
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(have), out.begin() + n, std::uint8_t{0});
    return {};
}

qf::ConvResult<void> read_rgb_bytes(const PixelImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t n,
                                    std::span<std::uint8_t> out) {
    // Asks for the length only where planes and position are good, so that the other cases keep
    // the codes read_rgb_run gives them.
    if (image.planes.size() >= 3 && x < image.width && y < image.height && n > image.width - x) {
        return qf::fail_code(E_RUN_TOO_LONG);
    }
    // Dividing the size avoids computing 3 * n, which could overflow 32 bits.
    if (out.size() / 3 < n) qf::internal_error("a colour run read into too small a buffer");
    const auto got = read_rgb_run(image, x, y, n, out);
    if (!got) return tl::unexpected(got.error());
    // Row and buffer are known to have room for n pixels, so a shorter answer means the planes
    // ended early; the remaining triples are set to black.
    std::fill(out.begin() + std::ptrdiff_t{3} * *got, out.begin() + std::ptrdiff_t{3} * n, std::uint8_t{0});
    return {};
}

// Cuts the run with the same colour_run as read_rgb_run, so a read and a write with equal
// arguments and buffer sizes cover the same pixels.
void write_rgb_run(PixelImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t n,
                   std::span<const std::uint8_t> triples) {
    const auto run = colour_run(image, x, y, n, triples.size());
    if (!run) return;
    std::uint8_t* r = image.planes[0].data() + run->start;
    std::uint8_t* g = image.planes[1].data() + run->start;
    std::uint8_t* b = image.planes[2].data() + run->start;
    for (std::size_t i = 0; i < run->n; ++i) {
        r[i] = triples[3 * i];
        g[i] = triples[3 * i + 1];
        b[i] = triples[3 * i + 2];
    }
}

// Works by position through get_at and put_at, which also handle 16-bit samples: those are not
// clamped, unlike 8-bit ones. Targets outside the plane read as 0 and their writes are ignored.
void diffuse_grey(PixelImage& image, std::uint32_t x, std::uint32_t y, std::int32_t error) {
    spread(x, y, image.stride, error,
           [&image](std::uint32_t pos, std::int32_t part) { image.put_at(pos, image.get_at(pos) + part); });
}

void diffuse_plane(PixelImage& image, std::uint32_t plane, std::uint32_t x, std::uint32_t y, std::int32_t error) {
    // Tested before the sample width, so a plane that does not exist is ignored even in a 16-bit
    // image.
    if (plane >= image.planes.size()) return;
    if (image.wide()) qf::internal_error("errors are spread over 8-bit planes only");
    const PlaneRef p = plane_ref(image, plane);
    spread(x, y, image.stride, error, [&p](std::uint32_t pos, std::int32_t part) { p.add(pos, part); });
}

// IMAGE_IMPROVE_CONTRAST acts only at depths 1, 2 and 4, and IMAGE_DITHER at those and at 8; depth
// 16 reads no options. An image without planes succeeds unchanged, except when dithering at depth
// 8, which refuses it.
qf::ConvResult<void> convert_to_depth(PixelImage& image, std::uint32_t depth, std::uint32_t options) {
    if (image.wide()) qf::internal_error("only 8-bit images are converted to a bit depth");
    switch (depth) {
    case 1:
    case 2:
    case 4:
        if (image.planes.empty()) return {};
        to_grey_levels(image, depth, options);
        return {};
    case 8:
        return to_colour_cube(image, options);
    case 16:
        // Green has the finer table, in steps of 4 against 8 for red and blue: a sample of 98
        // becomes 100 in green and 96 in the others. Samples stay whole bytes here and are not
        // packed.
        if (image.planes.size() >= 3) map_pixels(image, {&FIVE_BITS, &SIX_BITS, &FIVE_BITS});
        return {};
    default:
        qf::internal_error("a bit depth other than 1, 2, 4, 8 or 16");
    }
}

}  // namespace quorbel::conv::pix
