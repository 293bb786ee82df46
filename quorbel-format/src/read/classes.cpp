/*
 * Reads the table classes and table instances of a document into one TableClasses value. Class
 * records are cut into entry byte ranges first, and each range is then parsed by the reader for
 * its class; instances come from a separate run of records found through the property directory.
 * Faults stay local: a bad class record adds no entries, a bad entry keeps its error in its own
 * slot, and a bad instance record ends the instance list. Positions in the resulting lists equal
 * the numbers stored in the file, which the order checks on each record enforce.
 */
#include "quorbel_format/read/classes.hpp"

#include <algorithm>

#include "parts.hpp"
#include "quorbel_format/read/kinds.hpp"

namespace quorbel_format {

// Looks up the value for one place, or nothing when the list does not reach it. A constant list
// gives its single value for every place.
std::optional<std::uint32_t> EntryList::at(std::uint64_t place) const {
    switch (form) {
        case Form::Constant:
            return values.empty() ? std::nullopt : std::optional(values.front());
        case Form::Values:
            return place < values.size() ? std::optional(values[place]) : std::nullopt;
        case Form::Runs: {
            // Each end is exclusive, so the run holding a place is the first whose end is greater
            // than it. With values {5, 7} and ends {3, 5}, place 2 gives 5, place 3 gives 7 and
            // place 5 gives nothing.
            const auto run = std::upper_bound(ends.begin(), ends.end(), place);
            if (run == ends.end()) return std::nullopt;
            return values[static_cast<std::size_t>(run - ends.begin())];
        }
    }
    return std::nullopt;
}

namespace reader {

namespace {

// Classes 0, 1 and 2 take their records from sections 11, 12 and 13.
constexpr std::size_t FIRST_CLASS_SECTION = 11;
constexpr std::size_t CLASS_COUNT = 3;
constexpr std::size_t CLASS_HEADER = 10;
// The short head length is also the value required in an entry's first byte. It stays 14 for class
// 0 (4 for class 1) even when LONG_HEAD makes the real head longer.
constexpr std::size_t CLASS0_HEAD = 14;
constexpr std::size_t CLASS0_LONG_HEAD = 22;
constexpr std::size_t CLASS1_HEAD = 4;
constexpr std::size_t CLASS1_LONG_HEAD = 6;
constexpr std::uint8_t TABLE_INSTANCE_KIND = 11;
constexpr std::array<std::uint8_t, 2> TABLE_INSTANCE_WIDTHS = {6, 6};
constexpr std::size_t INSTANCE_HEADER = 12;
constexpr std::size_t INSTANCE_ENTRY = 6;
constexpr std::uint8_t HAS_EXTENSION = 0x10;

// Entry flag bits.
constexpr std::uint8_t LONG_HEAD = 0x01;
// The list bits are tested in order: LIST_CONSTANT wins over LIST_PER_PLACE, and with neither set
// the list is stored as runs.
constexpr std::uint8_t LIST_CONSTANT = 0x02;
constexpr std::uint8_t LIST_PER_PLACE = 0x04;
// Makes the values of per-place and run lists two bytes wide. A constant is two bytes with or
// without it.
constexpr std::uint8_t LIST_WIDE = 0x08;
constexpr std::uint8_t NO_SPANS = 0x10;
constexpr std::uint8_t WIDE_SPANS = 0x20;

// The entries of one class record, as byte ranges of the record, or the fault that stops it;
// none for a class header record, which is passed over.
[[nodiscard]] tl::expected<std::optional<std::vector<ByteView>>, ReadError> class_record(ByteView r,
                                                                                          std::size_t taken) {
    const ReadError short_record = ReadError::truncated("04 08 class entries");
    if (r.size() < 2) return tl::unexpected(short_record);
    // Tested before the length check below, so a header record shorter than ten bytes is still
    // passed over and not reported as truncated.
    if (r[0] == 0x04 && r[1] == 0x07) return std::nullopt;
    if (r.size() < CLASS_HEADER) return tl::unexpected(short_record);
    if (r[0] != 0x04 || r[1] != 0x08 || r[4] != 6) return tl::unexpected(ReadError::damaged("not a 04 08 record"));
    const std::uint16_t first = get_u16be(r, 6);
    const std::uint16_t end = get_u16be(r, 8);
    if (end < first) return tl::unexpected(ReadError::damaged("04 08 end before its first entry"));
    // The end number is exclusive, and one extra offset closes the last entry. With first 4 and
    // end 6 there are 2 entries and 3 offsets, so the entry area starts at byte 10 + 6 = 16.
    const std::size_t entries = std::size_t{end} - first;
    const auto offsets = slice(r, CLASS_HEADER, 2 * (entries + 1));
    if (!offsets) return tl::unexpected(short_record);
    const ByteView area = r.subspan(CLASS_HEADER + 2 * (entries + 1));
    // Every offset, the closing one included, is checked before any entry is cut. The subtraction
    // and subspan below rely on this: offsets never fall and never pass the end of the area. Equal
    // neighbours are allowed and give an empty entry.
    std::size_t previous = 0;
    for (std::size_t i = 0; i <= entries; ++i) {
        const std::size_t o = get_u16be(*offsets, 2 * i);
        if (o < previous) return tl::unexpected(ReadError::damaged("04 08 entry offsets decreasing"));
        if (o > area.size()) return tl::unexpected(short_record);
        previous = o;
    }
    // The first entry number must equal the count already collected, so that an entry's position
    // in the list is its number.
    if (first != taken) return tl::unexpected(ReadError::damaged("04 08 lots out of order"));
    std::vector<ByteView> out;
    out.reserve(entries);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t from = get_u16be(*offsets, 2 * i);
        // These are views into the record, valid only as long as its bytes are.
        out.push_back(area.subspan(from, get_u16be(*offsets, 2 * i + 2) - from));
    }
    return out;
}

// The entries of class c, in order, from the records of its section.
[[nodiscard]] std::vector<ByteView> class_entries(const Document& doc, std::size_t c) {
    std::vector<ByteView> entries;
    const Section section = doc.fields().sections[FIRST_CLASS_SECTION + c];
    // A class record past the last record has no entries.
    const std::uint32_t end = doc.section_end(section);
    for (std::uint32_t number = section.first; number < end; ++number) {
        const auto record = doc.record(number);
        // A skipped or faulty record leaves the count unchanged, so later records numbered from
        // beyond the gap fail the order check as well. Entries are lost that way, but none moves
        // to a wrong number.
        if (!record) continue;
        auto taken = class_record(*record, entries.size());
        if (taken && *taken) entries.insert(entries.end(), (*taken)->begin(), (*taken)->end());
    }
    return entries;
}

// Parses a fixed head, then the list with one place per row group. The counts are stored as low
// halves in the short head, and a long head adds the high halves.
[[nodiscard]] tl::expected<TableEntry, ReadError> table_entry(ByteView e) {
    const ReadError short_entry = ReadError::truncated("class-0 table entry");
    if (e.size() < CLASS0_HEAD) return tl::unexpected(short_entry);
    if (e[0] != CLASS0_HEAD) return tl::unexpected(ReadError::damaged("class-0 entry head"));
    TableEntry t;
    t.flags = e[1];
    const bool long_head = (t.flags & LONG_HEAD) != 0;
    // Must come before the high halves are read, since they lie in bytes 15 to 21, past the short
    // head.
    if (long_head && e.size() < CLASS0_LONG_HEAD) return tl::unexpected(short_entry);
    t.kept = {e[2], e[3], e[4]};
    t.columns = get_u16be(e, 6);
    t.format_index = e[5];
    t.rows = get_u16be(e, 8);
    t.row_groups = get_u16be(e, 10);
    t.cells = get_u16be(e, 12);
    if (long_head) {
        // Byte 15 is the high byte of the format index: 0x34 in byte 5 and 0x01 here give 0x0134.
        // The three counts gain their upper 16 bits the same way, so a low half of 2 and a high
        // half of 1 make 65538.
        t.format_index = static_cast<std::uint16_t>(t.format_index | e[15] << 8);
        t.rows |= std::uint32_t{get_u16be(e, 16)} << 16;
        t.row_groups |= std::uint32_t{get_u16be(e, 18)} << 16;
        t.cells |= std::uint32_t{get_u16be(e, 20)} << 16;
    }
    EntryCursor cursor{ByteReader(e.subspan(long_head ? CLASS0_LONG_HEAD : CLASS0_HEAD)), "class-0 table entry"};
    auto groups = entry_list(cursor, t.flags, t.row_groups);
    if (!groups) return tl::unexpected(groups.error());
    t.groups = std::move(*groups);
    return t;
}

// Built like table_entry, but with one-byte counts that a long head widens to 16 bits. The format
// list and the spans share one cursor, so the spans are found only if entry_list consumes exactly
// its own bytes, padding included.
[[nodiscard]] tl::expected<RowGroupEntry, ReadError> row_group_entry(ByteView e) {
    const ReadError short_entry = ReadError::truncated("class-1 row-group entry");
    if (e.size() < CLASS1_HEAD) return tl::unexpected(short_entry);
    if (e[0] != CLASS1_HEAD) return tl::unexpected(ReadError::damaged("class-1 entry head"));
    RowGroupEntry g;
    g.flags = e[1];
    const bool long_head = (g.flags & LONG_HEAD) != 0;
    if (long_head && e.size() < CLASS1_LONG_HEAD) return tl::unexpected(short_entry);
    g.cells = e[2];
    g.rows = e[3];
    if (long_head) {
        g.cells = static_cast<std::uint16_t>(g.cells | e[4] << 8);
        g.rows = static_cast<std::uint16_t>(g.rows | e[5] << 8);
    }
    EntryCursor cursor{ByteReader(e.subspan(long_head ? CLASS1_LONG_HEAD : CLASS1_HEAD)), "class-1 row-group entry"};
    auto formats = entry_list(cursor, g.flags, g.cells);
    if (!formats) return tl::unexpected(formats.error());
    g.formats = std::move(*formats);
    if ((g.flags & NO_SPANS) == 0) {
        // Four numbers are stored per cell. entry_integers returns the full count or an error, so
        // the size is a multiple of four and v[i + 3] stays in range.
        auto values = entry_integers(cursor, 4 * std::size_t{g.cells}, (g.flags & WIDE_SPANS) != 0 ? 2 : 1);
        if (!values) return tl::unexpected(values.error());
        std::vector<CellSpan> spans;
        spans.reserve(g.cells);
        for (std::size_t i = 0; i < values->size(); i += 4) {
            const auto& v = *values;
            spans.push_back({static_cast<std::uint16_t>(v[i]), static_cast<std::uint16_t>(v[i + 1]),
                             static_cast<std::uint16_t>(v[i + 2]), static_cast<std::uint16_t>(v[i + 3])});
        }
        g.spans = std::move(spans);
    }
    return g;
}

// Appends the instances of one table-instance record; answers false when the record ends the list.
[[nodiscard]] bool instance_record(const Document& doc, std::uint32_t number, std::vector<TableInstance>& out) {
    const auto record = doc.record(number);
    if (!record) return false;  // "04 05 past the last record"
    const ByteView r = *record;
    if (r.size() < INSTANCE_HEADER) return false;                             // "04 05 table instances"
    if (r[0] != 0x04 || r[1] != 0x05 || r[4] != 6) return false;              // "not a 04 05 record"
    if (r[5] != 1) return false;                                              // another type
    const std::uint16_t first = get_u16be(r, 6);
    const std::uint16_t last = get_u16be(r, 8);
    if (last < first) return false;                                           // last before the first
    // The last number is inclusive here, unlike the end in a class record: first 3 and last 5 mean
    // three instances.
    const std::size_t n = std::size_t{last} - first + 1;
    const auto entries = slice(r, INSTANCE_HEADER, INSTANCE_ENTRY * n);
    if (!entries) return false;
    std::size_t wide = 0;
    // Flagged entries are counted first because each owns one six-byte extension. Requiring that
    // many up front means expand_instances finds an extension for every flag.
    for (std::size_t i = 0; i < n; ++i) wide += ((*entries)[INSTANCE_ENTRY * i] & HAS_EXTENSION) != 0;
    // The offset at byte 10 counts from the end of the header, not from the start of the record.
    const auto extensions = slice(r, INSTANCE_HEADER + get_u16be(r, 10), INSTANCE_ENTRY * wide);
    if (!extensions) return false;
    // As with class entries, the position in the list must equal the stored number. Nothing is
    // appended before this check, so a rejected record leaves the list as it was.
    if (first != out.size()) return false;                                    // "04 05 records out of order"
    const auto expanded = expand_instances(*entries, *extensions);
    out.insert(out.end(), expanded.begin(), expanded.end());
    return true;
}

// Finds the instance records through the directory entry of their kind. A missing directory, a
// missing entry or unexpected field widths all give an empty list, not an error.
[[nodiscard]] std::vector<TableInstance> table_instances(const Document& doc) {
    std::vector<TableInstance> out;
    const auto& kinds = doc.property_kinds();
    if (!kinds) return out;
    const auto entry = std::find_if(kinds->directory.begin(), kinds->directory.end(),
                                    [](const DirectoryEntry& e) { return e.kind == TABLE_INSTANCE_KIND; });
    if (entry == kinds->directory.end()) return out;
    // The instance code steps through entries and extensions in fixed six-byte units, so any other
    // widths would be misread.
    if (!std::equal(entry->widths.begin(), entry->widths.end(), TABLE_INSTANCE_WIDTHS.begin(),
                    TABLE_INSTANCE_WIDTHS.end())) {
        return out;  // "04 06 field widths of the table instances"
    }
    const std::uint32_t end = std::uint32_t{entry->first} + entry->count;
    // The work happens in the condition: instance_record appends and answers whether to go on. The
    // first refusal stops the loop and keeps the instances gathered so far.
    for (std::uint32_t r = entry->first; r < end && instance_record(doc, r, out); ++r) {
    }
    return out;
}

// Every class entry gets one slot, holding either its value or its error, so a damaged entry does
// not shift the numbers of those after it.
[[nodiscard]] TableClasses read_classes(const Document& doc) {
    TableClasses classes;
    std::array<std::vector<ByteView>, CLASS_COUNT> entries;
    for (std::size_t c = 0; c < CLASS_COUNT; ++c) entries[c] = class_entries(doc, c);
    classes.class0.reserve(entries[0].size());
    for (const ByteView e : entries[0]) classes.class0.push_back(table_entry(e));
    classes.class1.reserve(entries[1].size());
    for (const ByteView e : entries[1]) classes.class1.push_back(row_group_entry(e));
    classes.class2.reserve(entries[2].size());
    for (const ByteView e : entries[2]) {
        if (e.size() < 2) {
            classes.class2.emplace_back(tl::unexpected(ReadError::truncated("class-2 page state")));
        } else {
            // Only the second byte of a class-2 entry is kept, hence the two-byte minimum above.
            classes.class2.emplace_back(e[1]);
        }
    }
    classes.instances = table_instances(doc);
    return classes;
}

}  // namespace

// Reads count big-endian integers and widens them to 32 bits. A width other than 1, 2 or 4 is a
// caller's mistake, not a fault in the file, and goes to internal_error.
tl::expected<std::vector<std::uint32_t>, ReadError> entry_integers(EntryCursor& cursor, std::size_t count,
                                                                  std::size_t width) {
    if (width != 1 && width != 2 && width != 4) internal_error("entry values are 1, 2 or 4 bytes wide");
    // Dividing what remains avoids the overflow that count * width could cause, and rejects a huge
    // count before memory is reserved for it. With 7 bytes left and width 2, at most 3 values
    // pass.
    if (count > cursor.in.remaining() / width) return tl::unexpected(ReadError::truncated(cursor.text));
    const auto bytes = cursor.in.bytes(count * width);
    if (!bytes) return tl::unexpected(ReadError::truncated(cursor.text));
    std::vector<std::uint32_t> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        switch (width) {
            case 1: values[i] = (*bytes)[i]; break;
            case 2: values[i] = get_u16be(*bytes, 2 * i); break;
            default: values[i] = get_u32be(*bytes, 4 * i); break;
        }
    }
    return values;
}

// Reads one list in whichever of three forms the flags select and leaves the cursor just after it.
// The place count n matters only to the per-place form.
tl::expected<EntryList, ReadError> entry_list(EntryCursor& cursor, std::uint8_t flags, std::uint64_t n) {
    EntryList list;
    if ((flags & LIST_CONSTANT) != 0) {
        const auto value = cursor.in.u16be();
        if (!value) return tl::unexpected(ReadError::truncated(cursor.text));
        list.form = EntryList::Form::Constant;
        list.values = {*value};
        return list;
    }
    const std::size_t width = (flags & LIST_WIDE) != 0 ? 2 : 1;
    if ((flags & LIST_PER_PLACE) != 0) {
        // Compared as 64 bits before the cast below, so a large n cannot be narrowed into a small
        // one. Each value takes at least one byte, which makes this a valid bound for both widths.
        if (n > cursor.in.remaining()) return tl::unexpected(ReadError::truncated(cursor.text));
        auto values = entry_integers(cursor, static_cast<std::size_t>(n), width);
        if (!values) return tl::unexpected(values.error());
        // An odd number of one-byte values is followed by a filler byte, so three values occupy
        // four bytes. It may be absent when the entry ends there, which is not an error.
        if (width == 1 && n % 2 == 1 && cursor.in.remaining() > 0) (void)cursor.in.u8();  // the padding byte
        list.form = EntryList::Form::Values;
        list.values = std::move(*values);
        return list;
    }
    const auto k = cursor.in.u16be();
    if (!k) return tl::unexpected(ReadError::truncated(cursor.text));
    // Each run is a value followed by its repeat count, both of the same width. The number of
    // integers is even, so no padding arises.
    auto pairs = entry_integers(cursor, 2 * std::size_t{*k}, width);
    if (!pairs) return tl::unexpected(pairs.error());
    list.form = EntryList::Form::Runs;
    std::uint64_t place = 0;
    for (std::size_t i = 0; i < pairs->size(); i += 2) {
        const std::uint32_t repeat = (*pairs)[i + 1];
        // Dropping empty runs keeps the ends strictly rising and in step with the values. The
        // pairs (5, 3), (9, 0), (7, 2) become values {5, 7} and ends {3, 5}.
        if (repeat == 0) continue;
        place += repeat;
        list.values.push_back((*pairs)[i]);
        list.ends.push_back(place);
    }
    return list;
}

// Joins each entry with its extension, if it has one. Extensions carry no entry number and are
// handed out in order: if the first and third entries are flagged, they take extensions 0 and 1.
std::vector<TableInstance> expand_instances(ByteView entries, ByteView extensions) {
    std::vector<TableInstance> out;
    out.reserve(entries.size() / INSTANCE_ENTRY);
    std::size_t next = 0;  // the next extension entry
    for (std::size_t at = 0; at + INSTANCE_ENTRY <= entries.size(); at += INSTANCE_ENTRY) {
        const ByteView e = entries.subspan(at, INSTANCE_ENTRY);
        TableInstance t;
        t.class0 = e[1];
        t.layout_record = get_u16be(e, 2);
        t.offset = get_u16be(e, 4);
        // The extension bit describes only the storage, so it is removed from the flags that are
        // kept.
        t.flags = static_cast<std::uint8_t>(e[0] & ~HAS_EXTENSION);
        if ((e[0] & HAS_EXTENSION) != 0 && next + INSTANCE_ENTRY <= extensions.size()) {
            const ByteView x = extensions.subspan(next, INSTANCE_ENTRY);
            next += INSTANCE_ENTRY;
            // The extension supplies the high byte of the class-0 number: 0x05 in the entry and
            // 0x02 here give 0x0205, which is 517.
            t.class0 = static_cast<std::uint16_t>(t.class0 | x[1] << 8);
            t.caption = x[0];
            t.extension_values = {get_u16be(x, 2), get_u16be(x, 4)};
        }
        out.push_back(t);
    }
    return out;
}

const TableClasses& table_classes(const Document& doc) {
    // read_classes has no error of its own, since faults are held per entry or shorten a list, so
    // the result is dereferenced without a check.
    return *doc.parts().table_classes.get([&] { return tl::expected<TableClasses, ReadError>(read_classes(doc)); });
}

}  // namespace reader

}  // namespace quorbel_format
