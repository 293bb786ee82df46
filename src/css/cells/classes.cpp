/*
 * Turns the table pass's row groups and table layouts into compact byte records and packs those
 * into pieces. A builder per class checks the size of its input, collects the values, picks the
 * flags and writes the bytes; class_records runs it over a pool in number order, so a record's
 * position in the result is its number. One splitting routine serves both the sealed form and the
 * store trace, so the two agree on where pieces begin. The instance functions at the end are
 * separate and only read the instance list. Failures come back as error results, and one bad
 * record fails its whole class.
 */
#include "css/cells/classes.hpp"

#include <algorithm>

#include "sdoc/class_entries.hpp"
#include "sdoc/legacy_tables.hpp"

namespace quorbel::css::cells {

namespace qf = quorbel_format;
namespace st = quorbel_format::store;

namespace {

constexpr std::uint32_t E_RANGE = 0x80000000u;
constexpr std::uint32_t E_STATE = 0xFFFFFFFFu;

constexpr std::size_t MAX_LEVELS = 256;
constexpr std::size_t MAX_CLASS_RECORDS = 0xFFFF;

[[nodiscard]] std::uint8_t low(std::uint32_t v) { return static_cast<std::uint8_t>(v); }
[[nodiscard]] std::uint16_t low16(std::uint32_t v) { return static_cast<std::uint16_t>(v); }

// Class 1, from a row-group record.
[[nodiscard]] qf::ConvResult<qf::Bytes> group_class_record(qf::ByteView b, std::vector<std::uint32_t>& values) {
    // The header must be known to fit before the cell count is read from it; the second check then
    // covers the n cells that the loops below read.
    if (b.size() < ROW_GROUP_HEADER) return qf::fail_code(E_STATE);
    const std::uint16_t n = qf::get_u16le(b, 2);
    if (b.size() < ROW_GROUP_HEADER + ROW_GROUP_CELL * n) return qf::fail_code(E_STATE);
    const std::uint16_t rows = qf::get_u16le(b, 4);
    const std::uint16_t column = qf::get_u16le(b, 10), row = qf::get_u16le(b, 12);
    const std::uint16_t span = qf::get_u16le(b, 14), row_span = qf::get_u16le(b, 16);
    values.clear();
    for (std::size_t i = 0; i < n; ++i) values.push_back(qf::get_u32le(b, ROW_GROUP_HEADER + ROW_GROUP_CELL * i));

    // Kept apart from flags because put_value_list needs only the value-list bits, while flags
    // goes on to collect the class 1 bits.
    const std::uint8_t coded = value_list_flags(n, qf::get_u16le(b, 6), qf::get_u16le(b, 8), qf::get_u16le(b, 18));
    std::uint8_t flags = coded;
    if (n >= 256 || rows >= 256) flags |= CLASS1_WIDE;
    // A single row of n cells whose column value is n - 1, with no row offset and spans of 1,
    // needs no cell data. This is tested first, so a plain row of 300 cells (column 299) does not
    // get CLASS1_WIDE_CELLS. With n = 0 the test cannot hold, as column + 1 is at least 1.
    if (rows == 1 && column + 1 == n && row == 0 && span == 1 && row_span == 1) {
        flags |= CLASS1_PLAIN_ROW;
    } else if (std::max({column, row, span, row_span}) >= 256) {
        flags |= CLASS1_WIDE_CELLS;
    }

    qf::Bytes out{0x04, flags, low(n), low(rows)};
    // The high bytes follow both low bytes: 300 cells in 2 rows give 2C 02, then 01 00.
    if (flags & CLASS1_WIDE) {
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(rows >> 8));
    }
    put_value_list(out, coded, qf::get_u16le(b, 6), values);
    if (n == 0 || (flags & CLASS1_PLAIN_ROW)) return out;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t item = ROW_GROUP_HEADER + ROW_GROUP_CELL * i;
        // A cell starts with its 32-bit format, already taken into values; the four 16-bit fields
        // after it are copied in their stored order, all at the one width chosen above.
        for (std::size_t at = item + 4; at < item + 12; at += 2) {
            const std::uint16_t v = qf::get_u16le(b, at);
            if (flags & CLASS1_WIDE_CELLS) {
                qf::put_u16be(out, v);
            } else {
                out.push_back(low(v));
            }
        }
    }
    return out;
}

// Class 0, from a table-layout record.
[[nodiscard]] qf::ConvResult<qf::Bytes> layout_class_record(qf::ByteView t, std::vector<std::uint32_t>& values) {
    if (t.size() < TABLE_LAYOUT_HEADER) return qf::fail_code(E_STATE);
    const std::uint32_t rows = qf::get_u32le(t, 4), groups = qf::get_u32le(t, 8), cells = qf::get_u32le(t, 12);
    const std::uint32_t runs = qf::get_u32le(t, 20);
    // Dividing the remaining bytes by 4, rather than multiplying groups by 4, keeps a huge group
    // count from overflowing the check.
    if (groups != 0 && (t.size() < TABLE_LAYOUT_HEADER + 4 || (t.size() - TABLE_LAYOUT_HEADER) / 4 < groups)) {
        return qf::fail_code(E_STATE);
    }
    values.clear();
    for (std::size_t j = 0; j < groups; ++j) values.push_back(qf::get_u32le(t, TABLE_LAYOUT_HEADER + 4 * j));

    const std::uint8_t coded = value_list_flags(groups, runs, qf::get_u32le(t, 24), qf::get_u32le(t, 28));
    std::uint8_t flags = coded;
    if (rows >= 0x10000 || groups >= 0x10000 || cells >= 0x10000 || t[33] != 0 || t[34] != 0 || t[35] != 0) {
        flags |= CLASS0_WIDE;
    }
    qf::Bytes out{0x0E, flags, t[36] >= 1 && t[36] <= 4 ? t[36] : std::uint8_t{0}, t[37], t[38], t[32]};
    qf::put_u16be(out, qf::get_u16le(t, 2));
    // The low halves always go here and the high halves only in the wide tail: 0x12345 rows write
    // 23 45 now and 00 01 below.
    qf::put_u16be(out, low16(rows));
    qf::put_u16be(out, low16(groups));
    qf::put_u16be(out, low16(cells));
    if (flags & CLASS0_WIDE) {
        out.push_back(0);
        out.push_back(t[33]);
        qf::put_u16be(out, static_cast<std::uint16_t>(rows >> 16));
        qf::put_u16be(out, static_cast<std::uint16_t>(groups >> 16));
        qf::put_u16be(out, static_cast<std::uint16_t>(cells >> 16));
    }
    put_value_list(out, coded, runs, values);
    return out;
}

// The class records of the entries of `pool`, in the order of `order` (their offsets).
template <class Build>
[[nodiscard]] qf::ConvResult<std::vector<qf::Bytes>> class_records(const StringPool& pool,
                                                                   std::span<const std::uint32_t> order, Build build) {
    std::vector<qf::Bytes> out;
    out.reserve(order.size());
    // One scratch list for all records, to reuse its memory; the builders clear it before filling
    // it.
    std::vector<std::uint32_t> values;
    for (const std::uint32_t offset : order) {
        const StringPool::Entry* entry = pool.find(offset);
        if (entry == nullptr) return qf::fail_code(E_STATE);
        auto record = build(qf::as_bytes(entry->bytes), values);
        if (!record) return tl::unexpected(std::move(record.error()));
        out.push_back(std::move(*record));
    }
    return out;
}

// Where the pieces of a class begin: record indices.
[[nodiscard]] qf::ConvResult<std::vector<std::uint16_t>> piece_starts(std::span<const qf::Bytes> records) {
    // Checked before the loop, so the cast of i to 16 bits below cannot lose anything.
    if (records.size() > MAX_CLASS_RECORDS) {
        return qf::refuse(qf::function_name(sdoc::TABLE_CLASSES_WRITER),
                          "a class of tables with more than 0xffff records: its 16-bit record starts and count wrap");
    }
    std::vector<std::uint16_t> starts;
    std::size_t filled = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::size_t size = records[i].size();
        if (size > CLASS_PIECE) return qf::fail_code(E_CLASS_RECORD_SIZE);
        // Fills pieces greedily without splitting a record: sizes 10000, 6000 and 500 reach 16000,
        // then 16500 would pass 16384, so the starts are {0, 2}. No records give no starts.
        if (starts.empty() || filled + size > CLASS_PIECE) {
            starts.push_back(static_cast<std::uint16_t>(i));
            filled = 0;
        }
        filled += size;
    }
    return starts;
}

}  // namespace

std::uint8_t value_list_flags(std::size_t n, std::uint32_t runs, std::uint32_t longest, std::uint32_t largest) {
    // Needs exactly one run, so an empty list with zero runs falls through to the pairs form and
    // is written as a run count of 0.
    if (runs == 1 && longest == n) return VALUES_SINGLE;
    const bool wide_values = largest >= 256;
    const bool wide_pairs = wide_values || longest >= 256;
    // Sizes here leave out the pad byte and the 16-bit run count. Five byte-sized values in 3 runs
    // compare 5 with 6 and go plain; six values in 3 runs tie at 6 and take pairs. A run of 300
    // small values widens the pairs but not the plain list.
    const std::uint64_t plain = wide_values ? 2 * std::uint64_t{n} : n;
    const std::uint64_t pairs = (wide_pairs ? 4 : 2) * std::uint64_t{runs};
    if (plain < pairs) return static_cast<std::uint8_t>(VALUES_PLAIN | (wide_values ? VALUES_WIDE : 0));
    return wide_pairs ? VALUES_WIDE : 0;
}

void put_value_list(qf::Bytes& out, std::uint8_t flags, std::uint32_t runs, std::span<const std::uint32_t> values) {
    const bool wide = (flags & VALUES_WIDE) != 0;
    auto put = [&](std::uint32_t v) {
        if (wide) {
            qf::put_u16be(out, low16(v));
        } else {
            out.push_back(low(v));
        }
    };
    if (flags & VALUES_SINGLE) {
        qf::put_u16be(out, values.empty() ? 0 : low16(values[0]));
    } else if (flags & VALUES_PLAIN) {
        for (const std::uint32_t v : values) put(v);
        if (!wide && values.size() % 2 != 0) out.push_back(0);
    } else {
        // The count comes from the caller while the loop finds the runs itself, so runs must match
        // the values. For 7, 7, 7, 9 with runs = 2 the bytes are 00 02, 07 03, 09 01.
        qf::put_u16be(out, low16(runs));
        for (std::size_t i = 0; i < values.size();) {
            std::size_t j = i + 1;
            while (j < values.size() && values[j] == values[i]) ++j;
            put(values[i]);
            put(static_cast<std::uint32_t>(j - i));
            i = j;
        }
    }
}

qf::ConvResult<std::vector<qf::Bytes>> layout_class_records(const TablePassResult& tables) {
    return class_records(tables.table_layouts, tables.layout_order, layout_class_record);
}

qf::ConvResult<std::vector<qf::Bytes>> group_class_records(const TablePassResult& tables) {
    return class_records(tables.row_groups, tables.row_group_order, group_class_record);
}

qf::ConvResult<std::vector<qf::SealedRecord>> seal_class_records(std::uint8_t class_number,
                                                                 std::span<const qf::Bytes> records) {
    auto starts = piece_starts(records);
    if (!starts) return tl::unexpected(std::move(starts.error()));
    std::vector<qf::SealedRecord> out;
    out.reserve(starts->size() + 1);

    // The total count closes the list of starts, so a piece ends where the next entry says. Starts
    // {0, 2} with 3 records give 0, 2, 3. An empty class yields just this index record with a
    // count of 0.
    qf::Bytes index{0x02, class_number};
    for (const std::uint16_t s : *starts) qf::put_u16be(index, s);
    qf::put_u16be(index, static_cast<std::uint16_t>(records.size()));
    out.push_back(qf::seal_record(qf::RecordKind::CLASS_HEADER, index));

    qf::Bytes group;
    for (std::size_t j = 0; j < starts->size(); ++j) {
        const std::size_t g = (*starts)[j];
        const std::size_t f = j + 1 < starts->size() ? (*starts)[j + 1] : records.size();
        group = {0x06, class_number};
        qf::put_u16be(group, static_cast<std::uint16_t>(g));
        qf::put_u16be(group, static_cast<std::uint16_t>(f));
        // The offset table opens with 0 and then holds the end of each record, counted from the
        // first record's bytes: sizes 5 and 7 give 0, 5, 12. The table has one entry more than the
        // piece has records, and since a piece holds at most 16384 bytes, the 16-bit sum cannot
        // wrap.
        group.insert(group.end(), {0, 0});
        std::uint16_t end = 0;
        for (std::size_t i = g; i < f; ++i) {
            end = static_cast<std::uint16_t>(end + records[i].size());
            qf::put_u16be(group, end);
        }
        for (std::size_t i = g; i < f; ++i) qf::put_bytes(group, records[i]);
        out.push_back(qf::seal_record(qf::RecordKind::CLASS_ENTRIES, group));
    }
    return out;
}

qf::ConvResult<st::Trace> class_record_trace(std::uint8_t class_number, std::span<const qf::Bytes> records) {
    auto starts = piece_starts(records);
    if (!starts) return tl::unexpected(std::move(starts.error()));
    return indexed_record(class_number, *starts, records);
}

// Moves the elements out of second, so its contents should not be used afterwards.
void append_trace(st::Trace& first, st::Trace&& second) {
    first.insert(first.end(), std::make_move_iterator(second.begin()), std::make_move_iterator(second.end()));
}

qf::ConvResult<std::vector<sdoc::GroupLevel>> instance_levels(const TablePassResult& tables) {
    // Bounds the level count before a list is allocated for each level.
    if (tables.level_count > MAX_LEVELS) return qf::fail_code(E_RANGE);
    std::vector<sdoc::GroupLevel> levels(tables.level_count);
    for (std::size_t i = 0; i < tables.instances.size(); ++i) {
        const InstanceRecord& instance = tables.instances[i];
        const std::uint32_t level = qf::get_u32le(instance, INSTANCE_LEVEL);
        const std::uint32_t start = qf::get_u32le(instance, INSTANCE_START);
        const std::uint32_t end = qf::get_u32le(instance, INSTANCE_END);
        // Skipped instances still use up their number, because i counts the full list: if instance
        // 1 is empty, its neighbours stay 0 and 2.
        if (level >= levels.size() || start == end) continue;
        levels[level].push_back(InstanceSpan{start, end - start, qf::narrow<std::uint32_t>(i)});
    }
    return levels;
}

// Empty ranges are kept here, unlike in instance_levels, so a range's position equals its
// instance's number.
std::vector<TextRange> instance_ranges(std::span<const InstanceRecord> instances) {
    std::vector<TextRange> out;
    out.reserve(instances.size());
    for (const InstanceRecord& instance : instances) {
        out.push_back({qf::get_u32le(instance, INSTANCE_START), qf::get_u32le(instance, INSTANCE_END)});
    }
    return out;
}

}  // namespace quorbel::css::cells
