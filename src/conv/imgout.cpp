/*
 * Turns the images in a document builder's stream into sealed image records and the table records
 * that describe them. The writer handed out at the end starts the work when it is called: each
 * stream record is checked and rebuilt as planes, cut into tiles, and every tile is packed as a
 * bitmap at its own depth and sealed. Record numbers run on from one image to the next and end up
 * in the table entries, so the table can only be built after all images. A trace of store steps
 * grows beside the records. The first error ends the run, and nothing partial is returned.
 */
#include "conv/imgout.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>
#include <string>

#include "conv/palm.hpp"
#include "conv/palm/compress.hpp"
#include "conv/pix.hpp"
#include "quorbel_format/bytes.hpp"

namespace quorbel::conv::imgout {

namespace qf = quorbel_format;

namespace {

namespace b = css::builder;

// An image of the stream rebuilt for writing, with what its record header says of it.
struct StreamImage {
    PixelImage image;
    std::uint8_t scale = 0;
    // Kept because the walk over the stream steps to the next record by it.
    std::uint32_t body_size = 0;
};

// Checks the stream record at `offset` and rebuilds its image: the record's fixed part and its
// planes must lie inside `stream`.
[[nodiscard]] qf::ConvResult<StreamImage> stream_image(qf::ByteView stream, std::size_t offset) {
    const auto record = b::read_image_stream_record(stream, offset);
    if (!record) return qf::refuse("FUN_1001b9e0", std::string(b::UNESTABLISHED));
    const b::ImageStreamBody& body = record->body;
    if (body.zero != 0) return qf::fail_code(E_STREAM_RECORD_WORD);
    if (body.width > MAX_IMAGE_SIDE || body.height > MAX_IMAGE_SIDE) return qf::fail_code(E_IMAGE_TOO_LARGE);
    if (body.planes != 1 && body.planes != 3) return qf::fail_code(E_STREAM_PLANES);
    // Both sides are checked against MAX_IMAGE_SIDE and planes is 1 or 3 by now, which bounds the
    // products below.
    const std::size_t plane_size = std::size_t{body.width} * body.height;
    // The body must cover its samples and 16 bytes more: a 10 x 10 image of three planes needs at
    // least 316. This tests only the stated size; the slice below tests that the samples are
    // really in the stream.
    if (record->header.body_size < plane_size * body.planes + 16) return qf::fail_code(E_STREAM_BODY_SIZE);
    const auto samples = qf::slice(stream, offset + b::IMAGE_STREAM_RECORD_FIXED, plane_size * body.planes);
    if (!samples) return qf::refuse("FUN_1001b9e0", std::string(b::UNESTABLISHED));

    auto image = PixelImage::make(body.width, body.height, body.planes == 3 ? PIXEL_COLOUR : 0);
    if (!image) return tl::unexpected(std::move(image.error()));
    // The planes lie one after another in the stream. The loop counts the planes of the new image,
    // so the flag given to `make` has to yield as many as `body.planes`, or the subspan would
    // leave the samples.
    for (std::size_t p = 0; p < image->planes.size(); ++p) {
        const auto plane = samples->subspan(p * plane_size, plane_size);
        std::copy(plane.begin(), plane.end(), image->planes[p].begin());
    }
    image->marks = body.marks;
    // The key is unpacked from the high byte down: 0x102030 becomes {0x10, 0x20, 0x30}.
    image->colour_key = {static_cast<std::uint8_t>(body.colour_key >> 16),
                         static_cast<std::uint8_t>(body.colour_key >> 8), static_cast<std::uint8_t>(body.colour_key)};
    return StreamImage{std::move(*image), record->header.scale, record->header.body_size};
}

}  // namespace

// Picks the tile size that needs the fewest records. An image that fits in 0x8000 bytes with its
// header stays whole and has shape 0. Otherwise sides that are powers of two are tried: 1000 x 800
// at depth 8 takes 32 tiles at widths 32, 64 and 128, but 4 x 7 = 28 at 256 x 128, so that wins,
// with shape 0x0708.
TilePlan tile_plan(std::uint32_t width, std::uint32_t height, std::uint32_t depth) {
    const std::uint64_t whole =
        std::uint64_t{row_bytes(width, depth)} * height + 16 + (depth == 16 ? 8 : 0);
    if (whole <= 0x8000) return {width, height, 1, 1, 0};
    const auto plan_for = [&](std::uint32_t log_t) {
        const std::uint32_t t = 1u << log_t;
        // A full tile holds 2^18 bits, which is 0x8000 bytes of pixels. With depth a power of two
        // the division is exact and `r` is one too, so `log_r` below is its true logarithm.
        const std::uint32_t r = (1u << 18) / (t * depth);
        std::uint32_t log_r = 0;
        while ((1u << log_r) < r) ++log_r;
        return TilePlan{t, r, (width + t - 1) / t, (height + r - 1) / r,
                        static_cast<std::uint16_t>(log_t | log_r << 8)};
    };
    const auto count = [](const TilePlan& p) { return std::uint64_t{p.across} * p.down; };
    TilePlan best = plan_for(5);
    for (std::uint32_t log_t = 6; log_t <= 8; ++log_t) {
        const TilePlan p = plan_for(log_t);
        // On a tie the wider tile wins, as the widths are tried in rising order.
        if (count(p) <= count(best)) best = p;
    }
    // Width 16 has to be strictly better to be taken. It pays for slim, tall images: 16 x 10000 at
    // depth 2 takes two tiles of 16 x 8192, but three of 32 x 4096.
    const TilePlan narrow = plan_for(4);
    return count(narrow) < count(best) ? narrow : best;
}

// Finds the smallest depth that holds the rectangle without loss of grey levels or palette
// colours. Grey 85 needs depth 2, grey 34 depth 4, and grey 100, a multiple of neither 85 nor 17,
// goes straight to 16. Samples past the end of a plane count as 0, and an empty rectangle gives 1.
std::uint32_t needed_depth(const PixelImage& image, std::uint32_t x0, std::uint32_t y0, std::uint32_t width,
                           std::uint32_t height) {
    const bool colour = image.planes.size() >= 3 && (image.flags & PIXEL_COLOUR) != 0;
    bool any_colour = false;
    bool two_levels = true;
    bool four_levels = true;
    bool sixteen_levels = true;
    const auto sample = [&image](std::size_t plane, std::uint32_t pos) -> std::uint32_t {
        return pos < image.planes[plane].size() ? image.planes[plane][pos] : 0;
    };
    for (std::uint32_t y = y0; y < y0 + height; ++y) {
        for (std::uint32_t x = x0; x < x0 + width; ++x) {
            const std::uint32_t pos = image.position(x, y);
            const std::uint32_t r = image.planes.empty() ? 0 : sample(0, pos);
            if (colour) {
                const std::uint32_t g = sample(1, pos);
                const std::uint32_t b = sample(2, pos);
                if (r != g || g != b) {
                    any_colour = true;
                    // The binary search relies on PALM_PALETTE_COLOURS being sorted by the packed
                    // 0xRRGGBB value.
                    if (!std::binary_search(PALM_PALETTE_COLOURS.begin(), PALM_PALETTE_COLOURS.end(),
                                            r << 16 | g << 8 | b)) {
                        // One colour outside the palette settles the answer, so the rest of the
                        // rectangle is not scanned.
                        return 16;
                    }
                    continue;
                }
            }
            two_levels = two_levels && (r == 0 || r == 255);
            four_levels = four_levels && r % 85 == 0;
            sixteen_levels = sixteen_levels && r % 17 == 0;
        }
    }
    // A palette colour outweighs the grey tests: with one in the tile, a grey such as 100 no
    // longer asks for 16.
    if (any_colour) return 8;
    return two_levels ? 1 : four_levels ? 2 : sixteen_levels ? 4 : 16;
}

// Builds one bitmap: a 16-byte header, 8 more bytes for direct colour at depth 16, then the rows.
// The image must already be converted to `depth`, since the rows are only packed here.
qf::ConvResult<qf::Bytes> tile_bitmap(const PixelImage& image, std::uint32_t x0, std::uint32_t y0,
                                      std::uint32_t width, std::uint32_t height, std::uint32_t depth, bool compress) {
    const std::uint32_t rb = row_bytes(width, depth);
    const std::size_t header_size = depth == 16 ? 24 : 16;
    qf::Bytes bitmap;
    bitmap.reserve(header_size + std::size_t{rb} * height);
    qf::put_u16be(bitmap, qf::narrow<std::uint16_t>(width));
    qf::put_u16be(bitmap, qf::narrow<std::uint16_t>(height));
    qf::put_u16be(bitmap, qf::narrow<std::uint16_t>(rb));
    qf::put_u16be(bitmap, depth == 16 ? 0x0400 : 0);  // flags: direct colour
    qf::put_u8(bitmap, static_cast<std::uint8_t>(depth));
    qf::put_u8(bitmap, 2);       // version
    qf::put_u16be(bitmap, 0);    // nextDepthOffset
    qf::put_u8(bitmap, 0);       // transparentIndex
    qf::put_u8(bitmap, 0);       // compressionType
    qf::put_u16be(bitmap, 0);    // reserved
    if (depth == 16) qf::put_bytes(bitmap, std::array<std::uint8_t, 8>{5, 6, 5, 0, 0, 0, 0, 0});
    // The rows are written in place, so the buffer gets its full size first; bits that no pixel
    // covers stay 0.
    bitmap.resize(header_size + std::size_t{rb} * height, 0);
    if (auto rows = palm::write_rows(bitmap, static_cast<std::int64_t>(header_size), rb, x0, y0, width, height, image,
                                     palm::packer_for(depth));
        !rows) {
        return tl::unexpected(std::move(rows.error()));
    }
    if (!compress) return bitmap;
    auto packed = palm::compress(qf::ByteView(bitmap).subspan(header_size), rb, height, depth);
    // When the compressor gives nothing, the plain bitmap stands, its flags and compressionType
    // still 0.
    if (!packed) return bitmap;
    bitmap.resize(header_size);
    // The header was written for plain rows, so the flags at byte 6 and the compressionType at
    // byte 13 are patched before the packed rows are put behind it.
    qf::set_u16be(bitmap, 6, static_cast<std::uint16_t>((depth == 16 ? 0x0400 : 0) | 0x8000));
    bitmap[13] = packed->type;
    // The size word counts its own two bytes as well as the data.
    qf::put_u16be(bitmap, qf::narrow<std::uint16_t>(packed->data.size() + 2));
    qf::put_bytes(bitmap, packed->data);
    return bitmap;
}

// Cuts an image into tiles, numbers them row by row from `first_record` and seals one record for
// each. Depth is chosen per tile, so a black and white corner of a colour image can be stored at
// depth 1.
qf::ConvResult<ImageBitmaps> image_bitmaps(const PixelImage& image, std::uint32_t depth, std::uint32_t options,
                                          std::uint16_t first_record, std::uint32_t stream_offset,
                                          std::uint8_t scale) {
    namespace st = qf::store;
    const TilePlan plan = tile_plan(image.width, image.height, depth);
    struct Tile {
        std::uint32_t x, y, width, height, depth;
    };
    std::vector<Tile> tiles;
    tiles.reserve(std::size_t{plan.across} * plan.down);
    for (std::uint32_t row = 0; row < plan.down; ++row) {
        for (std::uint32_t column = 0; column < plan.across; ++column) {
            Tile t{column * plan.tile_width, row * plan.tile_height, 0, 0, 1};
            t.width = std::min(plan.tile_width, image.width - t.x);
            t.height = std::min(plan.tile_height, image.height - t.y);
            // The requested depth is a ceiling, never raised by what the tile holds. At depth 1
            // the scan is skipped because its answer could not matter.
            if (depth != 1) t.depth = std::min(depth, needed_depth(image, t.x, t.y, t.width, t.height));
            tiles.push_back(t);
        }
    }
    // The last number used is first_record + size - 1, so a sum of exactly 0x10000 still fits 16
    // bits.
    if (std::size_t{first_record} + tiles.size() > 0x10000) return qf::fail_code(qf::E_STORE_FULL);

    ImageBitmaps out;
    const auto count = static_cast<std::uint16_t>(tiles.size());
    // An image in a single record stores 4 as its tile count, not 1; the last field tells the
    // tiled images apart.
    out.entry = {stream_offset, qf::narrow<std::uint16_t>(image.width), qf::narrow<std::uint16_t>(image.height),
                 first_record, static_cast<std::uint16_t>(count < 2 ? 4 : count), plan.shape, scale,
                 static_cast<std::uint8_t>(count >= 2 ? 1 : 0)};
    // All records are created in tile order before any is filled, which ties each number to its
    // tile. The filling then goes by depth: tiles of depths 4, 1, 4 from record 10 on are written
    // as 11, 10, 12.
    for (const Tile& t : tiles) out.trace.push_back(st::Create{created_size(t.width, t.height, t.depth)});
    out.records.resize(tiles.size());
    for (const std::uint32_t d : {1u, 2u, 4u, 8u, 16u}) {
        if (std::none_of(tiles.begin(), tiles.end(), [d](const Tile& t) { return t.depth == d; })) continue;
        // Conversion works on the copy, so each depth starts from the untouched image and not from
        // one already reduced.
        auto copy = pix::copy_image(image);
        if (!copy) return tl::unexpected(std::move(copy.error()));
        if (auto converted = pix::convert_to_depth(*copy, d, options); !converted) {
            return tl::unexpected(std::move(converted.error()));
        }
        // Depths are single bits, so they collect as a mask: tiles at 1 and 4 give 5.
        out.depths = static_cast<std::uint8_t>(out.depths | d);
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            const Tile& t = tiles[i];
            if (t.depth != d) continue;
            auto bitmap = tile_bitmap(*copy, t.x, t.y, t.width, t.height, d, (options & IMAGE_COMPRESS) != 0);
            if (!bitmap) return tl::unexpected(std::move(bitmap.error()));
            const auto number = static_cast<std::uint16_t>(first_record + i);
            out.trace.push_back(st::Reopen{number, 0});
            out.trace.push_back(st::Zero{0, created_size(t.width, t.height, d), 0});
            // The bitmap goes in at offset 4, and the sealed size counts those four bytes too.
            st::append_write(out.trace, *bitmap, 4);
            out.trace.push_back(st::Seal{0, qf::RecordKind::IMAGE, qf::narrow<std::uint32_t>(4 + bitmap->size())});
            out.trace.push_back(st::Close{0});
            out.records[i] = qf::seal_record(qf::RecordKind::IMAGE, *bitmap);
        }
    }
    return out;
}

// Walks the builder's stream and joins the records, trace and entries of all images into one
// result, numbering on from `first_number`.
qf::ConvResult<ImageRecords> image_records(const b::DocumentBuilder& builder, std::uint32_t options,
                                           std::uint32_t first_number) {
    const std::uint32_t depth_bit = options & IMAGE_DEPTHS;
    if (!std::has_single_bit(depth_bit)) {
        return qf::refuse("FUN_100c1040",
                          "a depth mask of writer +0x260 (BitDepth1..16) that is not one depth: no reference proves "
                          "the records of FUN_100c1040 at several depths or at none (images I11)");
    }
    const std::uint32_t depth = depth_bit >> 7;  // 0x80 -> 1 ... 0x800 -> 16
    const std::uint32_t lossy = options & IMAGE_LOSSY_LEVEL;
    if (first_number > 0xFFFF) return qf::fail_code(qf::E_STORE_FULL);

    const b::ImageState& images = builder.images;
    // Clipped to whichever ends first, the buffer or `stream_end`, so no record is read from
    // beyond either.
    const qf::ByteView stream =
        qf::ByteView(images.stream).first(std::min<std::size_t>(images.stream.size(), images.stream_end));
    ImageRecords out;
    out.sections.first_number = static_cast<std::uint16_t>(first_number);
    // The count alone does not set the reservation; it is capped by how many fixed parts the
    // stream could hold.
    out.entries.reserve(std::min<std::size_t>(images.stream_count, stream.size() / b::IMAGE_STREAM_RECORD_FIXED));
    std::uint32_t next_record = first_number;
    std::uint64_t offset = 0;
    for (std::uint32_t i = 0; i < images.stream_count; ++i) {
        // Reached when more images are counted than the stream has records.
        if (offset >= images.stream_end) return qf::fail_code(qf::E_FAIL_STATE);
        auto stored = stream_image(stream, static_cast<std::size_t>(offset));
        if (!stored) return tl::unexpected(std::move(stored.error()));
        // Tested inside the loop, so a document without images succeeds at any lossy level, and a
        // faulty record reports its own error first.
        if (lossy != 0 && lossy != LOSSY_LEVEL_LOSSY) {
            return qf::refuse("FUN_100c2530",
                              "writer +0x260 & 0x7000 (LossyLevel): image slot +0x70 and the lossy record of "
                              "FUN_100c2530 are not ported");
        }
        if (lossy == LOSSY_LEVEL_LOSSY && (stored->image.marks & MARK_FROM_JPEG) != 0) {
            return qf::refuse("FUN_100c2530",
                              "an image whose word +0x28 has bit 3 under writer +0x260 & 0x7000 = 0x1000: the lossy "
                              "record of FUN_100c2530 is not ported");
        }
        // The number may stand at 0x10000 after an image that used 0xFFFF; that fails only if
        // another image follows.
        if (next_record > 0xFFFF) return qf::fail_code(qf::E_STORE_FULL);
        auto written = image_bitmaps(stored->image, depth, options, static_cast<std::uint16_t>(next_record),
                                     static_cast<std::uint32_t>(offset), stored->scale);
        if (!written) return tl::unexpected(std::move(written.error()));
        next_record += qf::narrow<std::uint32_t>(written->records.size());
        std::move(written->records.begin(), written->records.end(), std::back_inserter(out.sections.records));
        std::move(written->trace.begin(), written->trace.end(), std::back_inserter(out.sections.trace));
        out.entries.push_back(written->entry);
        out.sections.header_byte = static_cast<std::uint8_t>(out.sections.header_byte | written->depths);
        offset += b::IMAGE_STREAM_HEADER_SIZE + std::uint64_t{stored->body_size};
    }
    return out;
}

// Packs the entries into table records of up to IMAGES_PER_TABLE_RECORD images. Each has a 10-byte
// head, 8 bytes per image, then 4 bytes for each large image and 4 for each scaled one. No entries
// give no records.
qf::ConvResult<std::vector<qf::SealedRecord>> image_table_records(std::span<const sdoc::ImageTableEntry> entries) {
    constexpr std::uint8_t TILED = 0x01;
    constexpr std::uint8_t LARGE = 0x10;
    constexpr std::uint8_t SCALED = 0x20;
    if (entries.size() > 0x10000) return qf::fail_code(qf::E_FAIL_STATE);
    std::vector<qf::SealedRecord> records;
    for (std::size_t first = 0; first < entries.size(); first += IMAGES_PER_TABLE_RECORD) {
        const auto group = entries.subspan(first, std::min(IMAGES_PER_TABLE_RECORD, entries.size() - first));
        const auto flags_of = [](const sdoc::ImageTableEntry& e) {
            std::uint8_t flags = e.tiled != 0 ? TILED : 0;
            // The shape is tested as well as the sides: 128 x 128 at depth 16 takes 0x8000 bytes
            // plus its header, so it gets shape 0x0707 in a single tile, although both sides are
            // below 256.
            if (e.width >= 256 || e.height >= 256 || e.tile_shape != 0) flags |= LARGE;
            if (e.scale != 0) flags |= SCALED;
            return flags;
        };
        const auto large = static_cast<std::size_t>(std::count_if(
            group.begin(), group.end(), [&](const sdoc::ImageTableEntry& e) { return (flags_of(e) & LARGE) != 0; }));
        qf::Bytes payload;
        payload.reserve(10 + 16 * group.size());
        qf::put_u8(payload, 0x06);
        qf::put_u8(payload, 0x00);
        qf::put_u16be(payload, qf::narrow<std::uint16_t>(first));
        qf::put_u16be(payload, qf::narrow<std::uint16_t>(first + group.size() - 1));
        // Both offsets count from the first entry, at byte 10. Three images, one of them large,
        // give 24 and 28: the large part starts at byte 34, the scaled part at byte 38.
        qf::put_u16be(payload, qf::narrow<std::uint16_t>(8 * group.size()));
        qf::put_u16be(payload, qf::narrow<std::uint16_t>(8 * group.size() + 4 * large));
        for (const auto& e : group) {
            qf::put_u8(payload, flags_of(e));
            qf::put_u8(payload, 0);
            // Only the low bytes fit here. A width of 1000 is 0x03E8: 0xE8 goes here and 0x03 into
            // the large part.
            qf::put_u8(payload, static_cast<std::uint8_t>(e.width & 0xFF));
            qf::put_u8(payload, static_cast<std::uint8_t>(e.height & 0xFF));
            qf::put_u16be(payload, e.first_record);
            qf::put_u16be(payload, e.tile_count);
        }
        // These parts carry no image index. The n-th one belongs to the n-th entry with the flag
        // set, so the order must match the loop above.
        for (const auto& e : group) {
            if ((flags_of(e) & LARGE) == 0) continue;
            qf::put_u8(payload, static_cast<std::uint8_t>(e.width >> 8));
            qf::put_u8(payload, static_cast<std::uint8_t>(e.height >> 8));
            // Low byte first, unlike the big-endian words: shape 0x0708 is stored as 8, the
            // logarithm of the tile width, then 7, that of the height.
            qf::put_u8(payload, static_cast<std::uint8_t>(e.tile_shape & 0xFF));
            qf::put_u8(payload, static_cast<std::uint8_t>(e.tile_shape >> 8));
        }
        for (const auto& e : group) {
            if ((flags_of(e) & SCALED) == 0) continue;
            qf::put_bytes(payload, std::array<std::uint8_t, 4>{e.scale, 0, 0, 0});
        }
        records.push_back(qf::seal_record(qf::RecordKind::TYPED_TABLE, payload));
    }
    return records;
}

// The returned writer holds a reference to `builder`, which must outlive it, and a copy of
// `options`. Nothing is converted until it is called, so it sees the builder's images as they are
// at that moment.
css::cells::ImageWriter image_writer(const b::DocumentBuilder& builder, std::uint32_t options) {
    return [&builder, options](std::uint32_t first_number) -> qf::ConvResult<css::cells::WrittenImages> {
        auto images = image_records(builder, options, first_number);
        if (!images) return tl::unexpected(std::move(images.error()));
        auto table = image_table_records(images->entries);
        if (!table) return tl::unexpected(std::move(table.error()));
        return css::cells::WrittenImages{std::move(images->sections), std::move(images->entries), std::move(*table)};
    };
}

}  // namespace quorbel::conv::imgout
