/*
 * Lays out the bytes of class, property, page-state and closing records; the class and property
 * records are sealed by the format library, while the page-state entry and the closing record go
 * back as plain bytes. A property record takes its number of offsets from the per-kind table and
 * appends every table through one padding helper, so each table starts at an even distance from
 * the data area. No state is kept between calls. The ordering function returns pointers into the
 * caller's lists, so both lists must outlive the result and stay unmoved.
 */
#include "sdoc/classes.hpp"

#include <algorithm>
#include <string>

#include "quorbel_format/internal_error.hpp"

namespace quorbel::sdoc {

namespace qf = quorbel_format;

namespace {

// Indexed by property kind, so the position of a value matters. Kind 6 has 3, which gives its
// record three offsets, or 6 bytes, before the data area.
constexpr std::array<std::uint8_t, MAX_PROPERTY_KIND + 1> EXTRA_TABLES = {0, 0, 2, 2, 2, 2, 3, 2, 2, 2, 1, 1};

void check_property_kind(std::uint8_t kind) {
    if (kind > MAX_PROPERTY_KIND) {
        qf::internal_error("entered unreachable code: property kind " + std::to_string(kind) + " is never written");
    }
}

// Appends the byte strings of a table, then a zero byte when their length is odd.
void put_table(qf::Bytes& out, std::span<const qf::Bytes> table) {
    // Parity is measured on this table's bytes alone, not on the whole buffer. An empty table adds
    // nothing, not even padding.
    const std::size_t start = out.size();
    for (const qf::Bytes& b : table) qf::put_bytes(out, b);
    if ((out.size() - start) % 2 != 0) out.push_back(0);
}

}  // namespace

qf::Bytes closing_record() { return qf::Bytes(CLOSING_RECORD.begin(), CLOSING_RECORD.end()); }

qf::SealedRecord class_header_record(std::uint8_t class_id, std::size_t count) {
    qf::Bytes payload = {0x02, class_id, 0x00, 0x00};
    qf::put_u16be(payload, qf::narrow<std::uint16_t>(count));
    return qf::seal_record(qf::RecordKind::CLASS_HEADER, payload);
}

qf::SealedRecord class_entry_record(std::uint8_t class_id, std::span<const qf::Bytes> entries) {
    std::size_t total = 0;
    for (const qf::Bytes& e : entries) total += e.size();
    qf::Bytes payload = {0x06, class_id, 0x00, 0x00};
    payload.reserve(8 + 2 * entries.size() + total);
    qf::put_u16be(payload, qf::narrow<std::uint16_t>(entries.size()));
    qf::put_u16be(payload, 0);
    std::uint16_t end = 0;
    for (const qf::Bytes& e : entries) {
        // Entries of 40000 and 30000 bytes get the ends 40000 and 4464 (70000 - 65536).
        end = static_cast<std::uint16_t>(end + e.size());  // wraps, as the field does
        qf::put_u16be(payload, end);
    }
    for (const qf::Bytes& e : entries) qf::put_bytes(payload, e);
    return qf::seal_record(qf::RecordKind::CLASS_ENTRIES, payload);
}

qf::Bytes page_state_entry(std::uint8_t flag) {
    if (flag > 1) qf::internal_error("a page flag is 0 or 1");
    return {0x06, static_cast<std::uint8_t>(flag * 2), 0, 0, 0, 0};
}

std::size_t extra_table_count(std::uint8_t kind) {
    check_property_kind(kind);
    return EXTRA_TABLES[kind];
}

qf::SealedRecord property_record(const PropertyKindEntry& entry) {
    const std::size_t s = extra_table_count(entry.kind);
    // The record is laid out in one buffer: the seal, 06, the kind, 00 00, the last index of the
    // main table, one offset per extra table (from the start of the tables), then the tables.
    const std::size_t head = qf::SEAL_SIZE + 6 + 2 * s;
    // An upper bound: one spare byte per table for padding, and tables beyond the kind's count are
    // included although they are not written.
    std::size_t room = head + 1;
    for (const qf::Bytes& b : entry.main) room += b.size();
    for (const auto& table : entry.extra) {
        room += 1;
        for (const qf::Bytes& b : table) room += b.size();
    }
    qf::SealedRecord out(head, 0);
    out.reserve(room);
    out[qf::SEAL_SIZE] = 0x06;
    out[qf::SEAL_SIZE + 1] = entry.kind;
    // The test for an empty table keeps size() - 1 from wrapping around. An empty table and one
    // with a single entry both store 0.
    qf::set_u16be(out, qf::SEAL_SIZE + 4, qf::narrow<std::uint16_t>(entry.main.empty() ? 0 : entry.main.size() - 1));
    put_table(out, entry.main);
    for (std::size_t i = 0; i < s; ++i) {
        // The offset is taken before the table is appended, so it marks the table's start. With a
        // main table of 5 bytes, padded to 6, the first extra table is at 6; if that one holds 4
        // bytes, the second is at 10. A missing table still gets an offset, that of the current
        // end.
        qf::set_u16be(out, qf::SEAL_SIZE + 6 + 2 * i, qf::narrow<std::uint16_t>(out.size() - head));
        if (i < entry.extra.size()) put_table(out, entry.extra[i]);
    }
    qf::seal_in_place(qf::RecordKind::PROPERTY, out);
    return out;
}

std::vector<const PropertyKindEntry*> order_property_records(std::span<const PropertyKindEntry> first,
                                                             std::span<const PropertyKindEntry> second,
                                                             bool has_links) {
    std::vector<const PropertyKindEntry*> order;
    order.reserve(first.size() + (has_links ? second.size() : 0));
    for (const auto& e : first) order.push_back(&e);
    if (!has_links) return order;
    for (const auto& e : second) order.push_back(&e);
    // Kinds 0, 3, 7 merged with 1, 2 come out as 0, 1, 2, 3, 7.
    std::stable_sort(order.begin(), order.end(),
                     [](const PropertyKindEntry* a, const PropertyKindEntry* b) { return a->kind < b->kind; });
    return order;
}

}  // namespace quorbel::sdoc
