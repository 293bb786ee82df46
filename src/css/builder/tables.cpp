// The table stream's records (pending records written back, cells, items and rows made in
// advance) and the image maps of the builder.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "css/builder.hpp"

namespace quorbel::css::builder {

namespace qf = quorbel_format;

namespace {

// The answer of write_at when it refuses an offset. The flush methods, write_cell and write_item
// hand it on as it is; make_pending, close_table_item and add_rows turn it into E_PAST_END.
inline constexpr std::uint32_t BAD_OFFSET = 1;

namespace tf = table_field;

// Image map areas: the shapes, and the cut of an area's link address and fragment.
inline constexpr std::uint32_t SHAPE_DEFAULT = 0;
inline constexpr std::uint32_t SHAPE_RECTANGLE = 1;
inline constexpr std::uint32_t SHAPE_CIRCLE = 2;
inline constexpr std::uint32_t SHAPE_POLYGON = 3;
// Address and fragment share this limit, the address first: an address of 2000 bytes leaves 48 for
// the fragment, one of 2048 or more leaves none.
inline constexpr std::size_t MAX_AREA_LINK = 2048;

// True from 0x80000000 up, which includes NONE, so a missing link between records is not taken for
// a position.
[[nodiscard]] bool negative(std::uint32_t offset) { return static_cast<std::int32_t>(offset) < 0; }

// Writes the record's bytes at the offset of the stream, growing it with zero bytes up to the
// record's end; BAD_OFFSET for a negative offset or one past the end.
[[nodiscard]] std::uint32_t write_at(qf::Bytes& stream, std::uint32_t offset, std::span<const std::uint8_t> record) {
    // An offset equal to the size is accepted and appends; a larger one would leave a gap. In a
    // stream of 100 bytes, a 24-byte row at 100 makes it 124 long, and one at 90 overwrites 10
    // bytes and makes it 114 long.
    if (negative(offset) || offset > stream.size()) return BAD_OFFSET;
    const std::size_t end = std::size_t{offset} + record.size();
    if (stream.size() < end) stream.resize(end, 0);
    std::copy(record.begin(), record.end(), stream.begin() + static_cast<std::ptrdiff_t>(offset));
    return 0;
}

// Writes a pending record back when its dirty bit is set, and clears the bit.
[[nodiscard]] std::uint32_t flush(TableState& tables, std::uint8_t bit, std::uint32_t offset,
                                  std::span<const std::uint8_t> record) {
    if ((tables.dirty & bit) == 0) return 0;
    // The bit stays set on failure, so the change still counts as unwritten.
    if (const std::uint32_t failed = write_at(tables.stream, offset, record); failed != 0) return failed;
    tables.dirty = static_cast<std::uint8_t>(tables.dirty & ~bit);
    return 0;
}

// Makes the record at `offset` the pending one of its kind: unless it is already, the pending
// one is written back (E_PAST_END when that fails) and the record read (E_INCONSISTENT when it
// does not lie wholly in the stream).
template <std::size_t N>
[[nodiscard]] std::uint32_t make_pending(DocumentBuilder& builder, std::uint32_t offset,
                                         std::array<std::uint8_t, N>& pending, std::uint32_t& pending_offset,
                                         std::uint32_t (DocumentBuilder::*write_back)()) {
    // The pending copy may be newer than the stream, so reading the same record again would lose
    // its changes.
    if (offset == pending_offset) return 0;
    // The write back comes before the slice is taken, because it can resize the stream and so move
    // its bytes. The pending offset changes last: a failure leaves the old record pending.
    if ((builder.*write_back)() != 0) return E_PAST_END;
    if (negative(offset)) return E_INCONSISTENT;
    const auto record = qf::slice(builder.tables.stream, offset, std::size_t{N});
    if (!record) return E_INCONSISTENT;
    std::copy(record->begin(), record->end(), pending.begin());
    pending_offset = offset;
    return 0;
}

[[nodiscard]] std::uint16_t get_u16(std::span<const std::uint8_t> record, std::size_t at) {
    return qf::get_u16le(record, at);
}

// The coordinates an area keeps, or none when the area is ignored.
[[nodiscard]] std::optional<std::span<const std::uint32_t>> kept_coordinates(std::uint32_t shape,
                                                                            std::span<const std::uint32_t> given) {
    switch (shape) {
    case SHAPE_DEFAULT: return given.first(0);
    case SHAPE_RECTANGLE:
        if (given.size() < 4) return std::nullopt;
        return given.first(4);
    case SHAPE_CIRCLE:
        if (given.size() < 3) return std::nullopt;
        // A fourth value is kept when given, though three are enough.
        return given.first(given.size() >= 4 ? 4 : 3);
    case SHAPE_POLYGON: {
        if (given.size() < 6) return std::nullopt;
        // An odd last value has no partner and is dropped: 9 values count as 8.
        std::size_t count = given.size() & ~std::size_t{1};
        if (given[count - 2] == given[0] && given[count - 1] == given[1]) {
            // A last point equal to the first is dropped, and three points must remain.
            // 0,0,10,0,10,10,0,0 keeps its first 6 values; 0,0,10,0,0,0 has two distinct points
            // left, so the area is ignored.
            if (given.size() < 8) return std::nullopt;
            count -= 2;
        }
        return given.first(count);
    }
    default: return std::nullopt;
    }
}

// The areas of a map as one key, equal only for equal areas: each area's shape, its
// coordinates, address and fragment with their counts, and its specification.
[[nodiscard]] std::string map_index_key(const std::vector<MapArea>& areas) {
    // The counts written before the variable parts keep their borders apart: address "ab" with
    // fragment "c" differs from "a" with "bc". Numbers are stored in the machine's own byte order,
    // which is enough for a key compared in memory.
    std::string key;
    const auto put = [&key](std::size_t value) {
        const auto v = qf::narrow<std::uint32_t>(value);
        key.append(reinterpret_cast<const char*>(&v), sizeof v);
    };
    for (const MapArea& area : areas) {
        put(area.shape);
        put(area.coordinates.size());
        for (const std::uint32_t c : area.coordinates) put(c);
        put(area.address.size());
        key.append(key_of(area.address));
        put(area.fragment.size());
        key.append(key_of(area.fragment));
        put(area.spec);
    }
    return key;
}

// The key the map kept after `last` gets: the size of `last` in the written image-map data
// past its own key.
[[nodiscard]] std::uint32_t key_after(const KeptMap& last) {
    // A map takes 16 bytes, 24 for each area, 4 for each coordinate, and the address and fragment
    // bytes. With key 0 and one rectangle whose address has 10 bytes and no fragment, the next key
    // is 16 + 4 + 20 + 16 + 10 = 66.
    std::uint32_t key = last.key + 16 + 4 * static_cast<std::uint32_t>(last.areas.size());
    for (const MapArea& area : last.areas) {
        key += 20 + 4 * static_cast<std::uint32_t>(area.coordinates.size()) +
               static_cast<std::uint32_t>(area.address.size()) + static_cast<std::uint32_t>(area.fragment.size());
    }
    return key;
}

}  // namespace

// Table, cell head and row each have their own bit in the shared dirty field, so one can be
// written back while the others stay pending.
std::uint32_t DocumentBuilder::flush_table() {
    return flush(tables, DIRTY_TABLE, tables.table_offset, tables.table);
}

std::uint32_t DocumentBuilder::flush_cell_head() {
    return flush(tables, DIRTY_CELL_HEAD, tables.cell_head_offset, tables.cell_head);
}

std::uint32_t DocumentBuilder::flush_pending_row() {
    return flush(tables, DIRTY_ROW, tables.row_offset, tables.row);
}

std::uint32_t DocumentBuilder::load_table(std::uint32_t offset) {
    // Tested before make_pending, which answers 0 for an offset equal to the pending one before it
    // looks at the sign; NONE is thus refused even when the pending offset is NONE too.
    if (negative(offset)) return E_INCONSISTENT;
    return make_pending(*this, offset, tables.table, tables.table_offset, &DocumentBuilder::flush_table);
}

std::uint32_t DocumentBuilder::load_cell_head(std::uint32_t offset) {
    if (negative(offset)) return E_INCONSISTENT;
    return make_pending(*this, offset, tables.cell_head, tables.cell_head_offset, &DocumentBuilder::flush_cell_head);
}

std::uint32_t DocumentBuilder::load_row(std::uint32_t offset) {
    if (negative(offset)) return E_INCONSISTENT;
    return make_pending(*this, offset, tables.row, tables.row_offset, &DocumentBuilder::flush_pending_row);
}

// Goes straight to the stream; no pending copy or dirty bit changes.
std::uint32_t DocumentBuilder::write_cell(std::uint32_t offset, const CellRecord& cell) {
    return write_at(tables.stream, offset, cell);
}

std::uint32_t DocumentBuilder::write_item(std::uint32_t offset, const ItemRecord& item) {
    return write_at(tables.stream, offset, item);
}

// Settles the open column item and adds its columns to the pending table, so the item's table must
// still be the pending one. The span becomes the larger of its own value and the running height:
// span 1 with running height 3 gives 3 declared columns, span 5 with 3 gives 5, and the remaining
// height falls by 3 in both cases.
std::uint32_t DocumentBuilder::close_table_item(std::uint32_t offset) {
    TableState& t = tables;
    if ((t.dirty & ITEM_OPEN) == 0) return E_NO_ITEM_OPEN;
    if (offset != t.item_offset) return E_OTHER_ITEM_OPEN;
    const std::uint16_t running = t.running_height;
    if (get_u16(t.item, item_field::SPAN) < running) qf::set_u16le(t.item, item_field::SPAN, running);
    const std::uint16_t height = get_u16(t.item, item_field::SPAN);
    t.remaining_height = static_cast<std::uint16_t>(t.remaining_height - running);
    qf::set_u16le(t.table, tf::DECLARED_COLUMNS,
                  static_cast<std::uint16_t>(get_u16(t.table, tf::DECLARED_COLUMNS) + height));
    t.dirty |= DIRTY_TABLE;
    if (write_at(t.stream, offset, t.item) != 0) return E_PAST_END;
    t.dirty = static_cast<std::uint8_t>(t.dirty & ~ITEM_OPEN);
    return 0;
}

// Chains n rows, each holding one copy of the cell, behind the table's last row, and answers b
// unchanged. A row and its cell take 24 + 20 = 44 bytes: with first 1000 and n 3, the rows lie at
// 1000, 1044 and 1088, their cells at 1024, 1068 and 1112, and rows_end becomes 1132. n must be at
// least 1, since the last row's offset is computed from n - 1.
tl::expected<std::uint32_t, std::uint32_t> DocumentBuilder::add_rows(std::uint32_t table, const CellRecord& cell,
                                                                     std::uint32_t first, std::uint32_t n,
                                                                     std::uint32_t b, std::uint32_t flags,
                                                                     std::uint32_t value) {
    TableState& t = tables;
    // The chain fields of the table: the pending copy when it is the pending table.
    TableRecord current{};
    if (table == t.table_offset) {
        current = t.table;
    } else {
        const auto record = negative(table) ? std::nullopt : qf::slice(t.stream, table, TABLE_RECORD_SIZE);
        if (!record) return tl::unexpected(E_INCONSISTENT);
        std::copy(record->begin(), record->end(), current.begin());
    }
    // Rows made in advance already hang behind LAST_ROW, so further ones must follow the last of
    // those; chaining to LAST_ROW again would cut them off.
    std::uint32_t chained = qf::get_u32le(current, tf::LAST_ROW_AHEAD);
    if (chained == NONE) chained = qf::get_u32le(current, tf::LAST_ROW);

    if (const auto failed = make_pending(*this, chained, t.row, t.row_offset, &DocumentBuilder::flush_pending_row);
        failed != 0) {
        return tl::unexpected(failed);
    }
    // Set in the pending copy, so the stream shows the link only after the row is written back.
    qf::set_u32le(t.row, row_field::NEXT, first);
    t.dirty |= DIRTY_ROW;

    if (const auto failed = make_pending(*this, table, t.table, t.table_offset, &DocumentBuilder::flush_table);
        failed != 0) {
        return tl::unexpected(failed);
    }
    t.dirty |= DIRTY_TABLE;
    // ROW_COUNT grows at once and so includes the rows that ROWS_AHEAD counts as unused.
    qf::set_u32le(t.table, tf::ROW_COUNT, qf::get_u32le(t.table, tf::ROW_COUNT) + n);
    qf::set_u32le(t.table, tf::ROWS_AHEAD, qf::get_u32le(t.table, tf::ROWS_AHEAD) + n);
    qf::set_u32le(t.table, tf::LAST_ROW_AHEAD, first + TABLE_ROW_SIZE * (n - 1));

    CellRecord made = cell;
    qf::set_u32le(made, cell_field::NEXT, NONE);
    const std::uint16_t column = get_u16(cell, cell_field::COLUMN);
    const std::uint16_t span = get_u16(cell, cell_field::COLSPAN);
    const bool known = (flags & 1) != 0;
    RowRecord row{};
    // Ascending order, row before cell, lets the stream grow without gaps when it ends at first;
    // write_at refuses an offset past the end.
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t at = first + TABLE_ROW_SIZE * k;
        const std::uint32_t at_cell = at + ROW_RECORD_SIZE;
        qf::set_u32le(row, row_field::NEXT, k + 1 < n ? at + TABLE_ROW_SIZE : NONE);
        qf::set_u32le(row, row_field::FORMAT, NONE);
        qf::set_u32le(row, row_field::FIRST_CELL, at_cell);
        qf::set_u16le(row, row_field::COLUMN_COUNT, static_cast<std::uint16_t>(column + span));
        // A cell at column 2 with colspan 3 gives column count 5, 2 free columns before it and no
        // insertion cell, so the next cell goes in front. At column 0 the count is 3, the free
        // columns are 0xFFFE - 3 = 0xFFFB, and the next cell follows this one.
        qf::set_u16le(row, row_field::FREE, column != 0 ? column : static_cast<std::uint16_t>(UNBOUNDED_COLUMNS - span));
        qf::set_u32le(row, row_field::INSERTION, column != 0 ? NONE : at_cell);
        qf::set_u32le(row, row_field::START, known ? value : 0);
        if (write_at(t.stream, at, row) != 0 || write_at(t.stream, at_cell, made) != 0) {
            return tl::unexpected(E_PAST_END);
        }
        // A start of 0 could also be a real position, so the set records which rows have none yet.
        if (!known) t.unknown_rows.insert(at);
    }
    t.rows_end = first + TABLE_ROW_SIZE * n;
    return b;
}

std::uint32_t DocumentBuilder::add_map_area(std::uint32_t shape, std::optional<qf::ByteView> address,
                                            std::optional<qf::ByteView> fragment,
                                            std::span<const std::uint32_t> coordinates) {
    const auto kept = kept_coordinates(shape, coordinates);
    // An unknown shape or too few coordinates drops the area without an error, even when no map is
    // pending.
    if (!kept) return 0;
    if (!pending_map) return E_INCONSISTENT;
    MapArea area{shape, {kept->begin(), kept->end()}, {}, {}, NONE};
    if (address) {
        area.address.assign(address->begin(), address->end());
        // A fragment without an address is dropped; an address that is present but empty keeps it.
        if (fragment) area.fragment.assign(fragment->begin(), fragment->end());
    }
    pending_map->areas.push_back(std::move(area));
    return 0;
}

std::uint32_t DocumentBuilder::end_map() {
    if (!pending_map) return 0;
    PendingMap map = std::move(*pending_map);
    // Cleared before any work, so no map stays pending even when a link fails below.
    pending_map.reset();
    if (map.areas.empty()) return 0;

    std::uint32_t key = 0;
    // Built before the areas are moved into the kept map, which leaves nothing to build it from.
    std::string index_key = map_index_key(map.areas);
    if (const auto equal = kept_map_index.find(index_key); equal != kept_map_index.end()) {
        // An equal map is shared: the name gets the earlier key, and no second set of links is
        // made.
        key = maps[equal->second].key;
    } else {
        if (!maps.empty()) key = key_after(maps.back());
        KeptMap kept{std::move(map.areas), {}, key, 0};
        kept.links.reserve(kept.areas.size());
        for (std::size_t i = 0; i < kept.areas.size(); ++i) {
            const MapArea& area = kept.areas[i];
            if (area.address.empty() && area.fragment.empty()) {
                // The placeholder keeps links[i] in step with areas[i].
                kept.links.push_back(NONE);
                continue;
            }
            const qf::ByteView address = qf::ByteView(area.address).first(std::min(area.address.size(), MAX_AREA_LINK));
            const qf::ByteView fragment =
                qf::ByteView(area.fragment).first(std::min(area.fragment.size(), MAX_AREA_LINK - address.size()));
            // begin_link works in the builder's single open link, so the one open around the map
            // is saved here and put back on success and on failure.
            const OpenLink open = link;
            const std::uint32_t failed = begin_link(address, true, fragment, area.spec);
            if (failed != 0) {
                link = open;
                return failed;
            }
            // The handle is the byte offset the entry will have, so it is read before link_total
            // grows; after three links it is 3 * 28 = 84.
            const std::uint32_t handle = link_total;
            LinkEntry entry = link.entry;
            entry.page = NONE;
            // Without a page, start holds the map's key and end the area's number: area 2 gets
            // 0x60002.
            entry.start = key;
            entry.end = LINK_MAP_AREA + static_cast<std::uint32_t>(i);
            entry.destination = NONE;
            links.push_back(entry);
            link_total += LINK_SIZE;
            link = open;
            kept.links.push_back(handle);
        }
        // The size before push_back is the index the map is about to take.
        kept_map_index.emplace(std::move(index_key), qf::narrow<std::uint32_t>(maps.size()));
        maps.push_back(std::move(kept));
    }

    // The list number counts from 1, with 0 for none. Both new and shared maps come through here;
    // a map without areas has returned earlier and leaves its name's value untouched.
    if (map.name_entry && page.map_name_list != 0 && page.map_name_list <= name_lists.size()) {
        auto& entries = name_lists[page.map_name_list - 1].entries;
        if (*map.name_entry < entries.size()) entries[*map.name_entry].value = key;
    }
    return 0;
}

}  // namespace quorbel::css::builder
