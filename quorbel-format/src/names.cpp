#include "quorbel_format/names.hpp"

#include <algorithm>

namespace quorbel_format::names {

void push_name(Bytes& out, ByteView name) {
    if (name.size() < 128) {
        out.push_back(static_cast<std::uint8_t>(name.size()));
    } else {
        const std::size_t kept = std::min(name.size(), MAX_NAME);
        out.push_back(static_cast<std::uint8_t>(0x80 | (kept >> 8)));
        out.push_back(static_cast<std::uint8_t>(kept & 0xFF));
        name = name.first(kept);
    }
    put_bytes(out, name);
    out.push_back(0x00);
}

Bytes keyed_chunk(std::uint8_t type, std::span<const CountedName> names, std::optional<KeyRange> range) {
    if (!(type == 8 && !range) && !(type == 12 && range)) internal_error("keyed chunk: type and key range disagree");
    Bytes out;
    std::size_t size = 8 + (range ? 4 : 0) + 2 * names.size();
    for (const auto& n : names) size += n.name.size() + 3;
    out.reserve(size);
    out.push_back(type);
    out.push_back(0);
    put_u16be(out, narrow<std::uint16_t>(names.size()));
    if (range) {
        put_u16be(out, range->first);
        put_u16be(out, range->last);
    }
    std::uint16_t sum = 0;
    for (const auto& n : names) sum = static_cast<std::uint16_t>(sum + n.count);
    put_u16be(out, sum);
    put_u16be(out, 0);
    for (const auto& n : names) put_u16be(out, static_cast<std::uint16_t>(n.count));
    for (const auto& n : names) push_name(out, n.name);
    return out;
}

Bytes plain_chunk(std::span<const Bytes> names) {
    Bytes out;
    std::size_t size = 4;
    for (const auto& n : names) size += n.size() + 3;
    out.reserve(size);
    out.push_back(4);
    out.push_back(0);
    put_u16be(out, narrow<std::uint16_t>(names.size()));
    for (const auto& n : names) push_name(out, n);
    return out;
}

}  // namespace quorbel_format::names
