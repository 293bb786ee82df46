/*
 * Packs fixed-size binary entries into one record per non-empty kind. Each entry becomes a short
 * header holding its commonest bytes, plus up to three columns for the bytes that the header
 * cannot express. The cursor selects a kind, the entry's length is checked, `split` chooses the
 * columns by that kind's layout, and `finish` writes the flags and drops unflagged columns. The
 * header flags are the sole link between an entry and its column strings, so flags and columns
 * must change together.
 */
#include "css/kinds.hpp"

#include <string>

#include "quorbel_format/internal_error.hpp"

namespace quorbel::css::kinds {

namespace qf = quorbel_format;

namespace {

// One entry split into its header and three columns, each column present when its flag is.
struct Split {
    qf::Bytes header;
    std::array<std::optional<qf::Bytes>, 3> columns;
};

// With `hi`, splits a little-endian u16 so that a small index can leave its high byte to an
// optional column.
std::uint8_t lo(qf::ByteView e, std::size_t at) { return e[at]; }
std::uint8_t hi(qf::ByteView e, std::size_t at) { return e[at + 1]; }
std::uint16_t u16(qf::ByteView e, std::size_t at) { return qf::get_u16le(e, at); }
// Reverses the byte order: a value stored as 02 01 is appended as 01 02.
void put_be16(qf::Bytes& out, qf::ByteView e, std::size_t at) { qf::put_u16be(out, u16(e, at)); }

// Compares `n` items of `step` bytes with the first one; at 2 with 4 items of 2 bytes it reads
// bytes 2 to 9.
bool all_equal(qf::ByteView e, std::size_t at, std::size_t n, std::size_t step) {
    for (std::size_t i = 1; i < n; ++i) {
        for (std::size_t b = 0; b < step; ++b) {
            if (e[at + i * step + b] != e[at + b]) return false;
        }
    }
    return true;
}

// Sets the column flags into the header's first byte and keeps the flagged columns.
Split finish(qf::Bytes header, std::uint8_t flags, std::array<qf::Bytes, 3> columns) {
    header[0] = static_cast<std::uint8_t>(header[0] | flags);
    Split out{std::move(header), {}};
    const std::array<std::uint8_t, 3> bits = {COLUMN_1, COLUMN_2, COLUMN_3};
    // Callers build their columns whether needed or not; only the flagged ones survive here.
    for (std::size_t c = 0; c < 3; ++c) {
        if (flags & bits[c]) out.columns[c] = std::move(columns[c]);
    }
    return out;
}

Split split(PropertyKind kind, qf::ByteView e) {
    switch (kind) {
        case PropertyKind::Font:
        case PropertyKind::Colour: {
            // The entry is its own header; its first byte's own bits flag empty columns.
            const auto flags = static_cast<std::uint8_t>(e[0] & (COLUMN_1 | COLUMN_2 | COLUMN_3));
            // A first byte of 0x10 puts an empty string into column 1, which keeps the number of
            // strings in step with the flags.
            return finish(qf::Bytes(e.begin(), e.end()), flags, {});
        }
        case PropertyKind::Pair: {
            std::uint8_t flags = 0;
            // The second index is tested whole because its low byte travels in column 1. Indices 5
            // and 0x0102 give header 30 05, column 1 00 02 and column 2 01.
            if (hi(e, 2) != 0 || u16(e, 4) != 0) flags |= COLUMN_1;
            if (hi(e, 4) != 0) flags |= COLUMN_2;
            return finish({e[0], lo(e, 2)}, flags, {qf::Bytes{hi(e, 2), lo(e, 4)}, qf::Bytes{hi(e, 4)}, {}});
        }
        case PropertyKind::Margins: {
            std::uint8_t flags = 0;
            // The header's one value stands for both e[3] and e[5], with e[2] and e[4] zero.
            // Values 0, 7, 0, 7 need no column 1; 0, 7, 0, 8 do.
            if (e[2] != 0 || e[4] != 0 || e[3] != e[5]) flags |= COLUMN_1;
            if (e[6] != 0 || e[7] != 0 || e[8] != 0 || e[9] != 0) flags |= COLUMN_2;
            return finish({e[0], e[3]}, flags, {qf::Bytes{e[1], e[2], e[4], e[5]}, qf::Bytes{e[6], e[7], e[8], e[9]}, {}});
        }
        case PropertyKind::Padding: {
            std::uint8_t flags = 0;
            // Four equal values fit the header, and two alternating ones add column 1. So 3, 5, 3,
            // 5 stores 5 in column 1, while 3, 5, 3, 6 also stores 3, 6 in column 2; column 2
            // never comes without column 1.
            if (e[1] != e[3] || e[2] != e[4]) {
                flags = COLUMN_1 | COLUMN_2;
            } else if (e[1] != e[2]) {
                flags = COLUMN_1;
            }
            return finish({e[0], e[1]}, flags, {qf::Bytes{e[2]}, qf::Bytes{e[3], e[4]}, {}});
        }
        case PropertyKind::Borders: {
            std::uint8_t flags = 0;
            // The header carries the first colour's low byte, the first width and the first style.
            // Widths 2, 2, 2, 3 therefore force column 1, which holds the other three widths and
            // styles.
            if (hi(e, 2) != 0 || e[1] != 0 || !all_equal(e, 10, 4, 1) || !all_equal(e, 14, 4, 1)) flags |= COLUMN_1;
            // Differing colours put the second to fourth indices into column 2 as big-endian
            // values; the first stays split between header and column 1.
            if (!all_equal(e, 2, 4, 2)) flags |= COLUMN_2;
            qf::Bytes column2;
            put_be16(column2, e, 4);
            put_be16(column2, e, 6);
            put_be16(column2, e, 8);
            return finish({e[0], lo(e, 2), e[10], e[14]}, flags,
                          {qf::Bytes{e[1], hi(e, 2), e[11], e[12], e[13], e[15], e[16], e[17]}, std::move(column2), {}});
        }
        case PropertyKind::Paragraph: {
            // alignment 0, flags 1, pair 2, margins 4, borders 6, padding 8, X 10, N 11, U 12, V 14
            std::uint8_t flags = 0;
            // Borders and padding are tested as whole values although column 1 takes their low
            // bytes. A borders index of 0x0100 flags column 1 with a low byte of 0, and column 2
            // with a high byte of 1.
            if (u16(e, 6) != 0 || u16(e, 8) != 0 || e[10] != 0 || e[11] != 0) flags |= COLUMN_1;
            if (hi(e, 2) != 0 || hi(e, 4) != 0 || hi(e, 6) != 0 || hi(e, 8) != 0) flags |= COLUMN_2;
            if (u16(e, 12) != 0 || u16(e, 14) != 0) flags |= COLUMN_3;
            qf::Bytes column3;
            put_be16(column3, e, 12);
            put_be16(column3, e, 14);
            return finish({e[0], e[1], lo(e, 2), lo(e, 4)}, flags,
                          {qf::Bytes{lo(e, 6), lo(e, 8), e[10], e[11]},
                           qf::Bytes{hi(e, 2), hi(e, 4), hi(e, 6), hi(e, 8)}, std::move(column3)});
        }
        case PropertyKind::Character: {
            // O 0, P 1, font 2, pair 4, margins 6, borders 8, padding 10
            std::uint8_t flags = 0;
            if (hi(e, 2) != 0 || hi(e, 4) != 0 || u16(e, 6) != 0 || u16(e, 8) != 0) flags |= COLUMN_1;
            // Padding lies wholly in column 2, high byte first. A padding index of 3 with all else
            // zero gives column 2 as 00 00 00 03 and no column 1.
            if (hi(e, 6) != 0 || hi(e, 8) != 0 || u16(e, 10) != 0) flags |= COLUMN_2;
            return finish({e[0], e[1], lo(e, 2), lo(e, 4)}, flags,
                          {qf::Bytes{hi(e, 2), hi(e, 4), lo(e, 6), lo(e, 8)},
                           qf::Bytes{hi(e, 6), hi(e, 8), hi(e, 10), lo(e, 10)}, {}});
        }
        case PropertyKind::Cell: {
            // vertical code 0, flags 1, borders 2, padding 4, colour 6, width 8
            std::uint8_t flags = 0;
            // A width of 300 (0x012C) flags both columns: 2C ends column 1 and 01 ends column 2.
            if (e[1] != 0 || u16(e, 4) != 0 || u16(e, 6) != 0 || u16(e, 8) != 0) flags |= COLUMN_1;
            if (hi(e, 2) != 0 || hi(e, 4) != 0 || hi(e, 6) != 0 || hi(e, 8) != 0) flags |= COLUMN_2;
            return finish({e[0], lo(e, 2)}, flags,
                          {qf::Bytes{e[1], lo(e, 4), lo(e, 6), lo(e, 8)},
                           qf::Bytes{hi(e, 2), hi(e, 4), hi(e, 6), hi(e, 8)}, {}});
        }
    }
    qf::internal_error("entered unreachable code: a property kind past 8");
}

}  // namespace

// The cursor refers to the lists without owning them, so they must outlive it. Its position
// doubles as the PropertyKind value, so list order must follow the enum.
std::optional<PropertyKindRecord> next_kind_record(KindCursor& cursor) {
    while (cursor.next < KIND_COUNT && cursor.lists[cursor.next].empty()) ++cursor.next;
    if (cursor.next >= KIND_COUNT) return std::nullopt;
    const std::size_t k = cursor.next++;
    const auto kind = static_cast<PropertyKind>(k);
    const std::vector<qf::Bytes>& entries = cursor.lists[k];

    PropertyKindRecord record;
    record.kind = static_cast<std::uint8_t>(k);
    record.main.reserve(entries.size());
    // All three columns exist even when no entry flags them.
    record.extra.resize(3);
    for (const qf::Bytes& e : entries) {
        // `split` reads fixed offsets with no length test of its own, so this check must come
        // first.
        if (e.size() != ENTRY_SIZE[k]) {
            qf::internal_error("a kind-" + std::to_string(k) + " entry of " + std::to_string(e.size()) + " bytes");
        }
        Split s = split(kind, e);
        record.main.push_back(std::move(s.header));
        for (std::size_t c = 0; c < 3; ++c) {
            // A column has no gaps for unflagged entries. If entries 0 and 2 of three flag column
            // 1, its second string belongs to entry 2, so strings pair with entries only by
            // walking the headers in order.
            if (s.columns[c]) record.extra[c].push_back(std::move(*s.columns[c]));
        }
    }
    return record;
}

}  // namespace quorbel::css::kinds
