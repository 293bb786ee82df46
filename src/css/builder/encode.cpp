#include "css/builder/encode.hpp"

#include <algorithm>
#include <array>

#include "codec.hpp"

namespace quorbel::css::builder {

namespace qf = quorbel_format;

namespace {

// The code page takes 16-bit text in pieces of 64 units and 8-bit text in pieces of 32.
constexpr std::size_t UNIT_PIECE = 64;
constexpr std::size_t BYTE_PIECE = 32;

[[nodiscard]] bool single_byte(std::uint32_t charset) {
    return charset == MIB_US_ASCII || charset == MIB_ISO_8859_1 || charset == MIB_WINDOWS_1252;
}

// Makes room for `extra` more bytes while keeping the vector's geometric growth, so that
// text appended piece by piece costs amortised constant time per byte.
void make_room(qf::Bytes& out, std::size_t extra) {
    if (out.capacity() - out.size() >= extra) return;
    out.reserve(std::max(out.size() + extra, out.capacity() * 2));
}

void put_utf8_unit(qf::Bytes& out, char16_t u) {
    if (u < 0x80) {
        out.push_back(static_cast<std::uint8_t>(u));
    } else if (u < 0x800) {
        out.push_back(static_cast<std::uint8_t>(0xC0 | (u >> 6)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (u & 0x3F)));
    } else {
        out.push_back(static_cast<std::uint8_t>(0xE0 | (u >> 12)));
        out.push_back(static_cast<std::uint8_t>(0x80 | ((u >> 6) & 0x3F)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (u & 0x3F)));
    }
}

}  // namespace

std::uint32_t document_charset_for(std::uint32_t page_charset) {
    switch (page_charset) {
        case 17: case 18: case 38: case 106: case 114: case 2025: case 2026: case 2084:
        case 2250: case 2251: case 2252: case 2253: case 2254: case 2255: case 2256: case 2257: case 2258:
        case 8000:
            return page_charset;
        default:
            return MIB_WINDOWS_1252;
    }
}

bool append_units(qf::Bytes& out, std::uint32_t charset, std::u16string_view units) {
    if (charset == MIB_UTF16BE) return false;
    if (units.empty()) return true;
    const std::size_t before = out.size();
    switch (charset) {
        case MIB_NONE:
            make_room(out, units.size());
            for (const char16_t u : units)
                if (u <= 0xFF) out.push_back(static_cast<std::uint8_t>(u));
            return true;
        case MIB_UTF8:
            make_room(out, units.size());
            for (const char16_t u : units) put_utf8_unit(out, u);
            return true;
        case MIB_UTF16LE:
        case MIB_UTF16:
            make_room(out, 2 * units.size());
            for (const char16_t u : units) qf::put_u16le(out, u);
            return true;
        default:
            break;
    }
    if (!single_byte(charset)) return false;
    make_room(out, units.size());
    // A piece that ends in a high surrogate leaves it for the next piece; a piece that
    // consumes nothing is a lone high surrogate at the end of the text.
    std::size_t at = 0;
    while (at < units.size()) {
        const auto piece = units.substr(at, std::min(UNIT_PIECE, units.size() - at));
        const std::size_t consumed = codec::append_single_byte(out, piece, codec::StopMode::stop_at_final_high);
        if (consumed == 0) {
            out.resize(before);
            return false;
        }
        at += consumed;
    }
    return true;
}

bool append_bytes(qf::Bytes& out, std::uint32_t charset, qf::ByteView text) {
    if (text.empty()) return true;
    switch (charset) {
        case MIB_NONE:
            qf::put_bytes(out, text);
            return true;
        case MIB_UTF8:
            make_room(out, text.size());
            for (const std::uint8_t b : text) put_utf8_unit(out, b);
            return true;
        case MIB_UTF16BE:
            make_room(out, 2 * text.size());
            for (const std::uint8_t b : text) qf::put_u16be(out, b);
            return true;
        case MIB_UTF16LE:
        case MIB_UTF16:
            make_room(out, 2 * text.size());
            for (const std::uint8_t b : text) qf::put_u16le(out, b);
            return true;
        default:
            break;
    }
    if (!single_byte(charset)) return false;
    make_room(out, text.size());
    std::array<char16_t, BYTE_PIECE> piece{};
    for (std::size_t at = 0; at < text.size(); at += BYTE_PIECE) {
        const std::size_t n = std::min(BYTE_PIECE, text.size() - at);
        std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(at), n, piece.begin());
        // Widened bytes hold no surrogate, so every unit is consumed.
        (void)codec::append_single_byte(out, std::u16string_view(piece.data(), n),
                                        codec::StopMode::consume_all);
    }
    return true;
}

std::optional<qf::Bytes> encode_units(std::uint32_t charset, std::u16string_view units) {
    qf::Bytes out;
    if (!append_units(out, charset, units)) return std::nullopt;
    return out;
}

std::optional<qf::Bytes> encode_bytes(std::uint32_t charset, qf::ByteView text) {
    qf::Bytes out;
    if (!append_bytes(out, charset, text)) return std::nullopt;
    return out;
}

}  // namespace quorbel::css::builder
