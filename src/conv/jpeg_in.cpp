/*
 * Turns a JPEG file into a three-plane pixel image. A single JpegState carries the read position,
 * tables, frame and scan from one step to the next. decode_jpeg finds the first marker segment,
 * has read_markers fill the state up to the first scan, allocates planes sized up to multiples of
 * 8, and passes state and image to the sequential or the progressive decoder. Then it crops the
 * image to the size in the frame header and produces RGB or grey. The order matters: a scan header
 * is accepted after a frame header, whose components it refers to.
 */
#include "conv/jpeg_in.hpp"

#include <algorithm>
#include <cstring>

namespace quorbel::conv::jpeg_in {

namespace qf = quorbel_format;

namespace {

[[nodiscard]] bool is_app(std::uint8_t marker) { return marker >= 0xE0 && marker <= 0xEF; }

// The position after the segment whose marker byte is at `marker_at` (its length follows),
// or nothing when the length bytes are missing.
[[nodiscard]] std::optional<std::size_t> skip_segment(qf::ByteView data, std::size_t marker_at) {
    // The segment length counts its own two bytes but not the marker, so the sum lands on the byte
    // after the segment: a marker byte at 3 with length 16 gives 20. The result may lie past the
    // end of the data, and read_markers clamps it.
    const auto length = qf::slice(data, marker_at + 1, 2);
    if (!length) return std::nullopt;
    return marker_at + 1 + qf::get_u16be(*length, 0);
}

// Where the marker segments start: after the APPn that follows SOI, or after a comment and
// the APPn right behind it.
[[nodiscard]] std::optional<std::size_t> segments_start(qf::ByteView data) {
    if (data.size() < 6 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) return std::nullopt;
    if (is_app(data[3])) return skip_segment(data, 3);
    if (data[3] != 0xFE) return std::nullopt;
    const auto after_comment = skip_segment(data, 3);
    if (!after_comment) return std::nullopt;
    // The two bytes after the comment must be FF and an APPn marker, so the second skip starts one
    // byte further on, at the marker byte itself.
    const auto next = qf::slice(data, *after_comment, 2);
    if (!next || (*next)[0] != 0xFF || !is_app((*next)[1])) return std::nullopt;
    return skip_segment(data, *after_comment + 1);
}

// Canonical codes of one table (lengths 1..16 by `counts`, symbols in order) into `tree`.
[[nodiscard]] qf::ConvResult<void> build_tree(HuffmanTree& tree, qf::ByteView counts, qf::ByteView symbols) {
    // Each step down the tree reads next[bit][node], starting at node 0. An entry of 0 is unset, 1
    // to 255 is an inner node, and 256 or more is a leaf holding 256 + symbol. Node 0 is the root
    // and is never a child, which leaves 0 free to mean unset.
    tree = HuffmanTree{};
    tree.defined = true;
    std::uint32_t code = 0;
    std::size_t symbol = 0;
    std::int16_t next_node = 1;
    const auto refusal = [] {
        return qf::refuse(HUFFMAN_FUNCTION, "a Huffman table past its 256 nodes: the DLL writes beyond +0x114/+0x314");
    };
    for (std::uint32_t length = 1; length <= 16; ++length) {
        for (std::uint32_t n = 0; n < counts[length - 1]; ++n, ++symbol, ++code) {
            std::int16_t node = 0;
            for (std::uint32_t bit = length; bit-- > 1;) {
                auto& entry = tree.next[(code >> bit) & 1][static_cast<std::size_t>(node)];
                // A leaf in the middle of a path means a shorter code is a prefix of this one.
                // Such a table is refused, as is one that needs more nodes or whose last step is
                // already taken.
                if (entry >= 256) return refusal();
                if (entry == 0) {
                    if (next_node > 255) return refusal();
                    entry = next_node++;
                }
                node = entry;
            }
            auto& leaf = tree.next[code & 1][static_cast<std::size_t>(node)];
            if (leaf != 0) return refusal();
            leaf = static_cast<std::int16_t>(256 + symbols[symbol]);
        }
        // Codes of the next length continue from the last one with a zero bit appended. With one
        // code of length 2, that code is 00; code then becomes 1 and is shifted to 2, so the first
        // code of length 3 is 010.
        code <<= 1;
    }
    return {};
}

// False means a malformed segment, which makes read_markers stop, while an error is a table
// build_tree refuses and goes up to the caller. One segment may hold several tables, and an empty
// one is accepted without changing anything.
[[nodiscard]] qf::ConvResult<bool> read_dht(JpegState& state, qf::ByteView body) {
    if (body.empty()) return true;
    if (body.size() <= 16) return false;
    qf::ByteReader in(body);
    while (in.remaining() > 0) {
        if (in.remaining() < 17) return false;
        const std::uint8_t table = *in.u8();
        if ((table & 0xEC) != 0) return false;  // class 0 or 1, identifier 0..3
        const auto counts = *in.bytes(16);
        std::size_t total = 0;
        for (const auto count : counts) total += count;
        // Checked before the symbols are taken, so the read below cannot come up short and
        // build_tree has a symbol for every code counted.
        if (total > 256 || total > in.remaining()) return false;
        const auto symbols = *in.bytes(total);
        // Class 0 tables take slots 0 to 3 and class 1 tables slots 4 to 7: a table byte of 0x11
        // gives slot 5.
        const std::size_t index = (table >> 4) * 4u + (table & 3u);
        const auto built = build_tree(state.huffman[index], counts, symbols);
        if (!built) return tl::unexpected(built.error());
    }
    return true;
}

[[nodiscard]] bool read_dqt(JpegState& state, qf::ByteView body) {
    qf::ByteReader in(body);
    while (in.remaining() > 0) {
        const std::uint8_t pq_tq = *in.u8();
        if ((pq_tq & 0x0F) > 3) return false;
        // A nonzero high nibble selects 16-bit big-endian values, 128 bytes for the table instead
        // of 64.
        const bool wide = pq_tq > 15;
        const auto values = in.bytes(wide ? 128 : 64);
        if (!values) return false;
        auto& table = state.quant[pq_tq & 0x0F];
        for (std::size_t k = 0; k < 64; ++k) {
            // The file lists the values in zigzag order; they are stored in natural order.
            table[NATURAL_ORDER[k]] = wide ? qf::get_u16be(*values, 2 * k) : (*values)[k];
        }
    }
    return true;
}

// Checks the arithmetic conditioning pairs without storing them. For tables 0 to 15 the low nibble
// of the value must not exceed the high one: 0x10 passes, 0x01 fails. Tables 16 to 31 pass with
// any value.
[[nodiscard]] bool check_dac(qf::ByteView body) {
    if (body.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < body.size(); i += 2) {
        if (body[i] > 31) return false;
        if (body[i] <= 15 && (body[i + 1] >> 4) < (body[i + 1] & 0x0F)) return false;
    }
    return true;
}

}  // namespace

// Expects state.position at the segment body and a length without the two length bytes. Components
// are gathered in a local array and the state is written after all checks pass, so a rejected
// header leaves the earlier frame intact.
bool read_frame(JpegState& state, std::size_t length) {
    const auto body = qf::slice(state.data, state.position, length);
    if (!body || length <= 5) return false;
    const auto b = *body;
    if (b[0] != 8) return false;
    const std::uint32_t count = b[5];
    // Six fixed bytes and three per component: a body for three components is exactly 15 bytes.
    if (count < 1 || count > MAX_COMPONENTS || length != 3 * count + 6) return false;
    std::array<Component, MAX_COMPONENTS> components{};
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = 6 + 3 * i;
        Component& c = components[i];
        c.id = b[at];
        c.h = static_cast<std::uint8_t>(b[at + 1] >> 4);
        c.v = static_cast<std::uint8_t>(b[at + 1] & 0x0F);
        c.tq = b[at + 2];
        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.tq > 3) return false;
    }
    state.components = components;
    state.component_count = count;
    state.height = qf::get_u16be(b, 1);
    state.width = qf::get_u16be(b, 3);
    state.frame_seen = true;
    return true;
}

bool read_scan_header(JpegState& state, std::size_t length) {
    const auto body = qf::slice(state.data, state.position, length);
    if (!body || !state.frame_seen) return false;
    const auto b = *body;
    const std::uint32_t count = b.empty() ? 0 : b[0];
    if (count < 1 || count > 3 || length < 4 || length != 2 * count + 4) return false;
    // A later scan replaces the list of the one before. The entries are indexes into
    // state.components, found by matching the selector with the component id, not the ids
    // themselves.
    state.scan_components.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t selector = b[1 + 2 * i];
        const std::uint8_t tables = b[2 + 2 * i];
        std::uint32_t index = 0;
        while (index < state.component_count && state.components[index].id != selector) ++index;
        if (index == state.component_count) return false;
        state.components[index].td = static_cast<std::uint8_t>(tables >> 4);
        state.components[index].ta = static_cast<std::uint8_t>(tables & 0x0F);
        state.scan_components.push_back(index);
    }
    const std::size_t at = 1 + 2 * count;
    state.ss = b[at];
    state.se = b[at + 1];
    state.ah = b[at + 2] >> 4;
    state.al = b[at + 2] & 0x0Fu;
    return true;
}

// Reads segments until a scan header or the end marker gives Found; data that ends or a rejected
// segment gives Stopped. After a scan header the position is at the first byte of the scan's coded
// data.
qf::ConvResult<MarkerOutcome> read_markers(JpegState& state) {
    const auto data = state.data;
    for (;;) {
        // A skipped segment may claim more bytes than there are, leaving the position past the
        // end; the clamp turns that into Stopped. The loops below pass over stray bytes and then
        // any run of FF fill bytes before the marker.
        std::size_t pos = std::min(state.position, data.size());
        while (pos < data.size() && data[pos] != 0xFF) ++pos;
        while (pos < data.size() && data[pos] == 0xFF) ++pos;
        if (pos >= data.size()) {
            state.position = pos;
            return MarkerOutcome::Stopped;
        }
        const std::uint8_t marker = data[pos];
        if (marker == 0xD9) {
            state.position = pos + 1;
            state.eoi_seen = true;
            return MarkerOutcome::Found;
        }
        const auto length_bytes = qf::slice(data, pos + 1, 2);
        if (!length_bytes) {
            state.position = data.size();
            return MarkerOutcome::Stopped;
        }
        const std::size_t length = qf::get_u16be(*length_bytes, 0);
        // The length includes its own two bytes, so a smaller value would wrap around in the
        // subtraction below.
        if (length < 2) return MarkerOutcome::Stopped;
        const std::size_t body_at = pos + 3;
        const std::size_t body_length = length - 2;
        // Set before the switch because read_frame and read_scan_header take their body from
        // state.position.
        state.position = body_at;
        const auto body = qf::slice(data, body_at, body_length);
        bool accepted = true;
        bool found = false;
        switch (marker) {
        case 0xC0:
        case 0xC1:
        case 0xC9:
            state.progressive = false;
            accepted = read_frame(state, body_length);
            break;
        case 0xC2:
        case 0xCA:
            state.progressive = true;
            accepted = read_frame(state, body_length);
            break;
        // Lossless, differential and reserved frame types end the reading.
        case 0xC3:
        case 0xC5:
        case 0xC6:
        case 0xC7:
        case 0xC8:
        case 0xCB:
        case 0xCD:
        case 0xCE:
        case 0xCF:
            accepted = false;
            break;
        case 0xC4: {
            if (!body) return MarkerOutcome::Stopped;
            const auto tables = read_dht(state, *body);
            if (!tables) return tl::unexpected(tables.error());
            accepted = *tables;
            break;
        }
        case 0xCC:
            accepted = body && check_dac(*body);
            break;
        case 0xDA:
            accepted = read_scan_header(state, body_length);
            found = accepted;
            break;
        case 0xDB:
            accepted = body && read_dqt(state, *body);
            break;
        case 0xDD:
            accepted = body && length == 4;
            if (accepted) state.restart_interval = qf::get_u16be(*body, 0);
            break;
        default:
            break;
        }
        if (!accepted) return MarkerOutcome::Stopped;
        state.position = body_at + body_length;
        if (found) return MarkerOutcome::Found;
    }
}

// The largest sampling factors of the frame's components, starting from 1 so that neither is ever
// zero.
void compute_maxima(JpegState& state) {
    state.h_max = 1;
    state.v_max = 1;
    for (std::uint32_t i = 0; i < state.component_count; ++i) {
        state.h_max = std::max<std::uint32_t>(state.h_max, state.components[i].h);
        state.v_max = std::max<std::uint32_t>(state.v_max, state.components[i].v);
    }
}

namespace {

[[nodiscard]] std::uint64_t round_up(std::uint64_t value, std::uint64_t step) { return (value + step - 1) / step * step; }

}  // namespace

qf::ConvResult<PixelImage> decode_jpeg(qf::ByteView file, DecodeBudget* budget) {
    const auto start = segments_start(file);
    if (!start) return qf::fail_code(E_NOT_AN_IMAGE);
    JpegState state;
    state.data = file;
    state.position = *start;

    const auto first = read_markers(state);
    if (!first) return tl::unexpected(first.error());
    if (*first == MarkerOutcome::Stopped) return qf::fail_code(E_NOT_AN_IMAGE);
    // Found also covers an end marker, so the list is still empty when the file ends before a scan
    // header was accepted. Past this check a frame header has been read too, since
    // read_scan_header demands one.
    if (state.scan_components.empty()) {
        return qf::refuse(NO_SCAN_FUNCTION,
                          "EOI before any SOS: the converter reads the component record of scan slot 0 that no SOS "
                          "wrote");
    }
    compute_maxima(state);
    const std::uint64_t rounded_width = round_up(state.width, 8);
    const std::uint64_t rounded_height = round_up(state.height, 8);
    // From the frame header, before any plane: the output planes and, for the progressive
    // process, the coefficients (rounded to 16) must both fit.
    if (!image_fits(rounded_width, rounded_height)) return qf::fail_code(E_IMAGE_TOO_LARGE);
    // Rounding to 16 can give a larger size than rounding to 8: a width of 20 becomes 24 for the
    // planes but 32 for the coefficients.
    if (state.progressive && !image_fits(round_up(state.width, 16), round_up(state.height, 16))) {
        return qf::fail_code(E_IMAGE_TOO_LARGE);
    }
    auto image = PixelImage::make(static_cast<std::uint32_t>(rounded_width), static_cast<std::uint32_t>(rounded_height),
                                  PIXEL_COLOUR, budget);
    if (!image) return tl::unexpected(image.error());
    image->marks |= MARK_FROM_JPEG;

    const auto decoded = state.progressive ? decode_progressive(state, *image) : decode_sequential(state, *image);
    if (!decoded) return tl::unexpected(decoded.error());

    const std::uint32_t x = state.width;
    const std::uint32_t y = state.height;
    // The size is taken from the state again after decoding and checked against the planes
    // actually allocated, so the crop below can shrink the image but not grow it.
    if (x > MAX_IMAGE_SIDE || y > MAX_IMAGE_SIDE || std::uint64_t{x} * y > std::uint64_t{image->stride} * image->rows ||
        x > image->width || y > image->height) {
        return qf::fail_code(E_IMAGE_TOO_LARGE);
    }
    // Drops the padding columns and rows from the visible size: a 20 pixel wide picture decoded
    // into 24 columns is 20 wide again.
    image->width = x;
    image->height = y;
    if (state.component_count == 3) {
        ycbcr_to_rgb(*image);
    } else {
        // With any component count other than three, plane 0 serves as red, green and blue, which
        // gives a grey picture.
        image->planes[1] = image->planes[0];
        image->planes[2] = image->planes[0];
    }
    return image;
}

}  // namespace quorbel::conv::jpeg_in
