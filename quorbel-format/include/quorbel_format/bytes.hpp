#pragma once
// Byte helpers shared by every reader and writer of the document formats.
// All reading of outside bytes goes through `slice`, and every narrowing of a
// count or offset into a 16- or 32-bit field goes through `narrow`, so the
// checks and the casts live in one place.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorbel_format/internal_error.hpp"

namespace quorbel_format {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// The bytes [offset, offset + len) of `data`, or nothing when they do not all lie inside it.
[[nodiscard]] inline std::optional<ByteView> slice(ByteView data, std::size_t offset, std::size_t len) {
    if (offset > data.size() || len > data.size() - offset) return std::nullopt;
    return data.subspan(offset, len);
}

// A cursor over outside bytes. Each read takes the next bytes through `slice`: past the end
// it answers nothing and the cursor stays where it was. Multi-byte numbers are big-endian.
class ByteReader {
public:
    explicit ByteReader(ByteView data) : data_(data) {}

    [[nodiscard]] std::optional<ByteView> bytes(std::size_t n) {
        const auto taken = slice(data_, at_, n);
        if (taken) at_ += n;
        return taken;
    }
    [[nodiscard]] std::optional<std::uint8_t> u8() {
        const auto b = bytes(1);
        if (!b) return std::nullopt;
        return (*b)[0];
    }
    [[nodiscard]] std::optional<std::uint16_t> u16be() {
        const auto b = bytes(2);
        if (!b) return std::nullopt;
        return static_cast<std::uint16_t>(((*b)[0] << 8) | (*b)[1]);
    }
    [[nodiscard]] std::optional<std::uint32_t> u32be() {
        const auto b = bytes(4);
        if (!b) return std::nullopt;
        return (std::uint32_t{(*b)[0]} << 24) | (std::uint32_t{(*b)[1]} << 16) | (std::uint32_t{(*b)[2]} << 8) |
               std::uint32_t{(*b)[3]};
    }
    // Where the next read starts, and the bytes left from there.
    [[nodiscard]] std::size_t offset() const { return at_; }
    [[nodiscard]] std::size_t remaining() const { return data_.size() - at_; }

private:
    ByteView data_;
    std::size_t at_ = 0;
};

// Big-endian reads; the caller has checked the bounds (through `slice`).
[[nodiscard]] inline std::uint16_t get_u16be(ByteView b, std::size_t at) {
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
[[nodiscard]] inline std::uint32_t get_u32be(ByteView b, std::size_t at) {
    return (static_cast<std::uint32_t>(b[at]) << 24) | (static_cast<std::uint32_t>(b[at + 1]) << 16) |
           (static_cast<std::uint32_t>(b[at + 2]) << 8) | static_cast<std::uint32_t>(b[at + 3]);
}

// Little-endian reads (the document builder's in-memory records, BMP headers); the caller
// has checked the bounds (through `slice`).
[[nodiscard]] inline std::uint16_t get_u16le(ByteView b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Narrows a value to T; a value that does not fit is a program fault.
template <class T, class U>
[[nodiscard]] constexpr T narrow(U value,
                                 std::source_location where = std::source_location::current()) {
    if (!std::in_range<T>(value)) internal_error("value out of range for its field", where);
    return static_cast<T>(value);
}

inline void put_u8(Bytes& out, std::uint8_t v) { out.push_back(v); }
inline void put_u16be(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
inline void put_u16le(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put_u32be(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
// Overwrites in place; the caller guarantees the room.
inline void set_u16be(Bytes& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v >> 8);
    out[at + 1] = static_cast<std::uint8_t>(v);
}
inline void set_u32be(Bytes& out, std::size_t at, std::uint32_t v) {
    out[at] = static_cast<std::uint8_t>(v >> 24);
    out[at + 1] = static_cast<std::uint8_t>(v >> 16);
    out[at + 2] = static_cast<std::uint8_t>(v >> 8);
    out[at + 3] = static_cast<std::uint8_t>(v);
}
// Little-endian forms, for the few streams the converter keeps in its machine's order.
inline void put_u32le(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 24));
}
// The caller guarantees the room (a vector or a fixed block).
inline void set_u16le(std::span<std::uint8_t> out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void set_u32le(std::span<std::uint8_t> out, std::size_t at, std::uint32_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
    out[at + 2] = static_cast<std::uint8_t>(v >> 16);
    out[at + 3] = static_cast<std::uint8_t>(v >> 24);
}
// The caller has checked the bounds (through `slice`).
[[nodiscard]] inline std::uint32_t get_u32le(ByteView b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline void put_bytes(Bytes& out, ByteView b) { out.insert(out.end(), b.begin(), b.end()); }

[[nodiscard]] inline ByteView as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
[[nodiscard]] inline std::string_view as_chars(ByteView b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace quorbel_format
