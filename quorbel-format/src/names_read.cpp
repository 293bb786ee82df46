/*
 * Reads back the names of a chunk laid out as keyed_chunk writes it: read_chunk works out where
 * the names start, and read_name then takes them one after another from a shared reader.
 */
#include <cstddef>

#include "quorbel_format/mbcs.hpp"
#include "quorbel_format/names.hpp"

namespace quorbel_format::names {

std::optional<NameString> read_name(ByteReader& in) {
    const auto first = in.u8();
    if (!first) return std::nullopt;
    std::size_t length = *first;
    if (length >= 0x80) {
        const auto second = in.u8();
        if (!second) return std::nullopt;
        // The low 7 bits are the high part of the length: 0x81 0x2C gives 300.
        length = ((length & 0x7F) << 8) | *second;
    }
    const auto bytes = in.bytes(length);
    if (!bytes) return std::nullopt;
    const auto after = in.u8();
    if (!after) return std::nullopt;
    return NameString{*bytes, *after == 0};
}

std::vector<std::string> read_chunk(ByteView chunk) {
    std::vector<std::string> names;
    if (chunk.size() < 4) return names;
    const std::size_t m = get_u16be(chunk, 2);
    // Type 12 carries a 4-byte key range as well, so its 3 names would start at 12 + 6 = 18.
    const std::size_t start = (chunk[0] == 12 ? 12 : 8) + 2 * m;
    if (m == 0 || start > chunk.size()) return names;
    ByteReader in(chunk.subspan(start));
    names.reserve(m);
    for (std::size_t i = 0; i < m; ++i) {
        const auto name = read_name(in);
        // A name cut short ends the list, and those already read are kept.
        if (!name) break;
        names.push_back(mbcs::decode_cp1252(name->bytes));
    }
    return names;
}

}  // namespace quorbel_format::names
