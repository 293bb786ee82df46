/*
 * Reads the key tables of a document and answers which of their rows cover a range of keys. A run
 * of 04 02 records is first indexed by its headers alone, and a record is taken apart when a range
 * query first needs it, then kept with its table. The section tables and the two group sets are
 * found together and held in the document's parts, so the row functions go through section_tables
 * and end in key_table_rows. Faults stay with the section, group set or record they belong to, so
 * the rest remains readable.
 */
#include "quorbel_format/read/tables.hpp"

#include <algorithm>

#include "parts.hpp"
#include "quorbel_format/internal_error.hpp"

namespace quorbel_format {

namespace reader {

namespace {

// The key steps start right behind these 20 bytes. A record that passes the size check against
// this constant can have its fields up to offset 19 read without further checks.
constexpr std::size_t KEY_TABLE_HEADER = 20;
constexpr std::size_t GROUP_HEADER = 8;
constexpr std::size_t COLUMN_HEADER = 4;
constexpr std::uint8_t TWO_COLUMN_LAYOUT = 2;
constexpr std::uint8_t DATA_COLUMN_KIND = 3;
constexpr std::size_t GROUP_SETS = 2;
constexpr std::size_t TABLE_INSTANCE_SET = 1;
constexpr std::size_t REGION_SECTION = 6;

[[nodiscard]] bool starts_with(ByteView r, std::uint8_t kind) { return r.size() >= 2 && r[0] == 0x04 && r[1] == kind; }

// The error a table keeps for place j, if any.
[[nodiscard]] const ReadError* error_at(const KeyTable& table, std::uint32_t place) {
    // The binary search relies on key_table appending errors in rising place, with at most one for
    // each place. It can stop at a later place, so the place found is compared before its error is
    // answered.
    const auto found = std::lower_bound(table.errors.begin(), table.errors.end(), place,
                                        [](const auto& e, std::uint32_t p) { return e.first < p; });
    return found != table.errors.end() && found->first == place ? &found->second : nullptr;
}

// Record `place` of a run taken apart, once per table.
[[nodiscard]] const tl::expected<KeyTableRecord, ReadError>& decoded_record(const KeyTable& table, std::uint32_t place,
                                                                          ByteView record) {
    // key_table creates the store of decoded records only for a run that holds at least one
    // record. The place added for a run past the last record always carries an error, and
    // key_table_rows meets that error before it gets here.
    if (!table.decoded) internal_error("a record decoded of a run without records");
    DecodedKeyTables& decoded = *table.decoded;
    OnceCell<KeyTableRecord>* cell = nullptr;
    {
        // The lock covers only the lookup or insertion of the cell, so parsing one record does not
        // hold up lookups of others. The cell is used after the lock is released, so by_place must
        // be a map that leaves its elements where they are when others are added.
        const std::lock_guard lock(decoded.mutex);
        cell = &decoded.by_place.try_emplace(place).first->second;
    }
    return cell->get([&] { return parse_key_table(record); });
}

[[nodiscard]] tl::expected<GroupSet, ReadError> read_group_set(const Document& doc, std::uint16_t number) {
    const auto record = doc.record(number);
    if (!record) return tl::unexpected(ReadError::damaged("04 03 past the last record"));
    const ByteView r = *record;
    const ReadError short_groups = ReadError::truncated("04 03 groups");
    if (r.size() < GROUP_HEADER) return tl::unexpected(short_groups);
    if (!starts_with(r, 0x03) || r[4] != 0x04) return tl::unexpected(ReadError::damaged("not a 04 03 record"));
    // The stored number is one less than the number of groups: a stored 0 means one group and a
    // stored 4 means five. Each group then takes 4 bytes, its first record and its record count.
    const std::size_t groups = std::size_t{get_u16be(r, 6)} + 1;
    const auto list = slice(r, GROUP_HEADER, 4 * groups);
    if (!list) return tl::unexpected(short_groups);
    std::uint64_t total = 0;
    for (std::size_t g = 0; g < groups; ++g) total += get_u16be(*list, 4 * g + 2);
    // The sum of the counts is checked before any table is built. It bounds the records visited
    // for the whole set, since otherwise many groups could each name the same long run.
    if (total > doc.record_count()) return tl::unexpected(ReadError::damaged("04 03 groups past the last record"));
    GroupSet set{r[5], {}};
    set.groups.reserve(groups);
    for (std::size_t g = 0; g < groups; ++g) {
        set.groups.push_back(key_table(doc, get_u16be(*list, 4 * g), get_u16be(*list, 4 * g + 2)));
    }
    return set;
}

[[nodiscard]] SectionTables find_tables(const Document& doc) {
    SectionTables tables;
    const DocumentFields& fields = doc.fields();
    for (std::size_t i = 0; i < SECTION_COUNT; ++i) {
        const Section section = fields.sections[i];
        if (section.count != 0) {
            const auto first = doc.record(section.first);
            // Only a first record that exists and is of another kind makes the section
            // unsupported. A missing one goes on to key_table, which keeps the fault as an error
            // of the run.
            if (first && !starts_with(*first, 0x02)) {
                tables.sections[i] = tl::unexpected(ReadError::unsupported("section without 04 02 tables"));
                continue;
            }
        }
        tables.sections[i] = key_table(doc, section.first, section.count);
    }
    // A PalmDoc document's record 0 names no group records.
    if (doc.palmdoc()) return tables;
    const auto record0 = doc.record(0);
    for (std::size_t set = 0; set < GROUP_SETS && record0; ++set) {
        const std::size_t at = header_at::PARAGRAPH_GROUPS + 2 * set;
        // The second number lies 2 bytes after the first, so when one does not fit in record 0 the
        // later one cannot either. A set not reached, or whose number is 0, stays empty, and
        // group_rows answers it as unsupported.
        if (record0->size() < at + 2) break;
        const std::uint16_t number = get_u16be(*record0, at);
        if (number != 0) tables.group_sets[set] = read_group_set(doc, number);
    }
    return tables;
}

}  // namespace

// Each value has a fixed slot of one byte (codings 0 and 1) or two (2 and 3). In codings 1 and 3 a
// set top bit says that the high part is in an extension unit; these units follow all the slots,
// in the order of the values that use them. With coding 1 and n = 2, the bytes 05 83 02 give 5 and
// (2 << 7) | 3 = 259, and `used` is 3.
tl::expected<DecodedIntegers, ReadError> decode_integers(std::uint8_t coding, ByteView bytes, std::size_t n) {
    if (coding > 3) return tl::unexpected(ReadError::damaged("integer list code"));
    const ReadError short_list = ReadError::truncated("integer list");
    const std::size_t slot = coding < 2 ? 1 : 2;
    // Dividing the size, not multiplying n, keeps the test free of overflow. Once it passes, every
    // slot read in the loop is in bounds, and only the extension units need their own checks.
    if (n > bytes.size() / slot) return tl::unexpected(short_list);
    DecodedIntegers out;
    out.values.reserve(n);
    std::size_t ext = n * slot;  // the next extension unit
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t v = 0;
        switch (coding) {
            case 0:
                v = bytes[i];
                break;
            case 1:
                v = bytes[i];
                if ((v & 0x80) != 0) {
                    if (ext >= bytes.size()) return tl::unexpected(short_list);
                    v = (std::uint32_t{bytes[ext]} << 7) | (v & 0x7F);
                    ext += 1;
                }
                break;
            case 2:
                v = get_u16be(bytes, 2 * i);
                break;
            default:
                v = get_u16be(bytes, 2 * i);
                if ((v & 0x8000) != 0) {
                    if (!slice(bytes, ext, 2)) return tl::unexpected(short_list);
                    v = (std::uint32_t{get_u16be(bytes, ext)} << 15) | (v & 0x7FFF);
                    ext += 2;
                }
                break;
        }
        out.values.push_back(v);
    }
    out.used = ext;
    return out;
}

// Byte 6 packs three codings of two bits each: the key steps lowest, then the first and the second
// column. Value columns are found through the offset at byte 8, counted from the start of the
// record, not from the end of the steps.
tl::expected<KeyTableRecord, ReadError> parse_key_table(ByteView r) {
    const ReadError short_table = ReadError::truncated("04 02 table");
    if (r.size() < KEY_TABLE_HEADER) return tl::unexpected(short_table);
    if (!starts_with(r, 0x02)) return tl::unexpected(ReadError::damaged("not a 04 02 record"));
    if (r[4] != 16) return tl::unexpected(ReadError::damaged("04 02 header length"));
    const std::size_t rows = get_u16be(r, 10);
    if (rows == 0) return tl::unexpected(ReadError::damaged("04 02 table without keys"));
    const std::uint8_t codings = r[6];
    // The first key is in the header, so there is one step fewer than there are rows. A table of
    // one row has no steps and is valid.
    auto steps = decode_integers(codings & 3, r.subspan(KEY_TABLE_HEADER), rows - 1);
    if (!steps) return tl::unexpected(steps.error());
    const std::size_t value_area = get_u16be(r, 8);
    if (value_area > r.size()) return tl::unexpected(short_table);

    KeyTableRecord out;
    out.layout = r[5];
    out.extra = get_u32be(r, 16);
    out.keys.reserve(rows);
    out.keys.push_back(get_u32be(r, 12));
    // A step is stored as the distance to the next key less one, so keys rise strictly and
    // duplicates cannot be written. A first key of 10 with steps 0 and 4 gives 10, 11 and 16. The
    // bisections in key_table_rows depend on this order.
    for (const std::uint32_t step : steps->values) {
        const std::uint64_t sum = std::uint64_t{out.keys.back()} + step;
        // The sum still lacks its 1, so 0xFFFFFFFE is the largest that fits, giving the key
        // 0xFFFFFFFF.
        if (sum >= 0xFFFFFFFFu) return tl::unexpected(ReadError::damaged("04 02 keys past 2^32"));
        out.keys.push_back(static_cast<std::uint32_t>(sum + 1));
    }

    const auto first_coding = static_cast<std::uint8_t>((codings >> 2) & 3);
    // In these layouts there is one column, and at most one of the two codings may be nonzero, so
    // OR yields the one in use. Both zero still means a column, of one-byte values; the layout
    // then decides the form: Single1 for layouts 0 and 1, Single0 for others.
    if (out.layout != TWO_COLUMN_LAYOUT) {
        const auto second_coding = static_cast<std::uint8_t>((codings >> 4) & 3);
        if (first_coding != 0 && second_coding != 0) return tl::unexpected(ReadError::damaged("04 02 codes"));
        auto column = decode_integers(first_coding | second_coding, r.subspan(value_area), rows);
        if (!column) return tl::unexpected(column.error());
        out.first = std::move(column->values);
        if (first_coding != 0) {
            out.form = KeyTableRecord::Form::Single0;
        } else if (second_coding != 0 || out.layout <= 1) {
            out.form = KeyTableRecord::Form::Single1;
        } else {
            out.form = KeyTableRecord::Form::Single0;
        }
        return out;
    }

    const ByteView area = r.subspan(value_area);
    if (area.size() < COLUMN_HEADER) return tl::unexpected(short_table);
    if (area[0] != 0x04) return tl::unexpected(ReadError::damaged("04 02 column header"));
    auto first = decode_integers(first_coding, area.subspan(COLUMN_HEADER), rows);
    if (!first) return tl::unexpected(first.error());
    out.first = std::move(first->values);
    // This offset counts from the start of the column area, its 4-byte header included, and not
    // from the start of the record.
    const std::size_t second_at = get_u16be(area, 2);
    if (second_at > area.size()) return tl::unexpected(short_table);
    if (area[1] == DATA_COLUMN_KIND) {
        out.form = KeyTableRecord::Form::WithData;
        out.data = area.subspan(second_at);
        return out;
    }
    // The second column takes its coding from a whole byte of its own, not from two bits of byte
    // 6, so it can be above 3; decode_integers refuses that.
    auto second = decode_integers(r[7], area.subspan(second_at), rows);
    if (!second) return tl::unexpected(second.error());
    out.form = KeyTableRecord::Form::TwoColumns;
    out.second = std::move(second->values);
    return out;
}

// Builds the index of a run from the record headers without decoding any rows. A bad record does
// not fail the run: it gets an error at its place and repeats the last good first key, so
// first_keys never falls and can be bisected. First keys 10, 5, 20 are kept as 10, 10, 20 with an
// error at place 1.
KeyTable key_table(const Document& doc, std::uint32_t first, std::uint32_t count) {
    KeyTable table;
    table.first_record = first;
    // The sum is taken in 64 bits so that a large first record and count cannot wrap round and
    // look like a short run.
    const std::uint64_t wanted_end = std::uint64_t{first} + count;
    const std::uint32_t records = doc.record_count();
    // A run that starts past the last record holds no record.
    const std::uint32_t end = std::max(first, static_cast<std::uint32_t>(std::min<std::uint64_t>(records, wanted_end)));
    const bool past_last = wanted_end > records;
    table.first_keys.reserve(end - first + (past_last ? 1 : 0));
    std::uint32_t kept = 0;
    for (std::uint32_t r = first; r < end; ++r) {
        const std::uint32_t place = r - first;
        const auto record = doc.record(r);
        std::optional<ReadError> fault;
        if (!record) {
            fault = ReadError::damaged("table record past the last record");
        } else if (record->size() < KEY_TABLE_HEADER) {
            fault = ReadError::truncated("04 02 table");
        } else if (!starts_with(*record, 0x02)) {
            fault = ReadError::damaged("not a 04 02 record");
        } else if (const std::uint32_t key = get_u32be(*record, 12); place > 0 && key < kept) {
            fault = ReadError::damaged("04 02 first keys out of order");
        } else {
            kept = key;
        }
        if (fault) table.errors.emplace_back(place, *fault);
        table.first_keys.push_back(kept);
    }
    // All the records that the run lacks share one extra place at the end. With 10 records in the
    // document, a run of 5 from record 8 has places 0 and 1 for its records and the error at place
    // 2.
    if (past_last) {
        table.errors.emplace_back(end - first, ReadError::truncated("04 02 run past the last record"));
        table.first_keys.push_back(kept);
    }
    if (end > first) table.decoded = std::make_unique<DecodedKeyTables>();
    return table;
}

// Answers the rows with keys in [from, to), preceded by the row in force at `from` when there is
// one, so the first row may have a key below `from`. An empty range or a table without keys gives
// no rows and no error.
tl::expected<std::vector<SectionRow>, ReadError> key_table_rows(const KeyTable& table, const Document& doc,
                                                                std::uint32_t from, std::uint32_t to) {
    std::vector<SectionRow> rows;
    const auto& keys = table.first_keys;
    if (from >= to || keys.empty()) return rows;
    const auto after = std::upper_bound(keys.begin(), keys.end(), from);
    // The start is the last place whose first key is not above `from`, or place 0 when all are
    // above it.
    auto s = static_cast<std::uint32_t>(after == keys.begin() ? 0 : after - keys.begin() - 1);
    if (error_at(table, s) != nullptr) {
        // Records that cannot be taken keep the first key of the one before: start there.
        s = static_cast<std::uint32_t>(std::lower_bound(keys.begin(), keys.end(), keys[s]) - keys.begin());
    }
    // Places from here on have first keys of `to` or more, and keys rise within a record, so they
    // cannot add a row.
    const auto e = static_cast<std::uint32_t>(std::lower_bound(keys.begin(), keys.end(), to) - keys.begin());

    // First the records the range needs, each with its rows below `to` (a prefix, the keys of a
    // record rising); the rows are the records' prefixes one after another.
    struct Taken {
        const KeyTableRecord* record;
        std::uint32_t number;
        std::size_t rows;
        std::size_t end;  // rows of this record and the ones before it
    };
    std::vector<Taken> taken;
    taken.reserve(e > s ? e - s : 0);
    std::size_t total = 0;
    bool read_any = false;
    std::uint64_t largest_last = 0;
    for (std::uint32_t j = s; j < e; ++j) {
        if (const ReadError* fault = error_at(table, j)) {
            // A fault matters only if keys below `to` could still be lacking. When the keys read
            // go up to 14, a bad record is passed over for `to` = 15 but answered as the error for
            // `to` = 16. The 64-bit type keeps the + 1 from wrapping at the highest key.
            if (read_any && largest_last + 1 >= to) break;
            return tl::unexpected(*fault);
        }
        const std::uint32_t number = table.first_record + j;
        const auto record = doc.record(number);
        if (!record) return tl::unexpected(ReadError::damaged("table record past the last record"));
        const auto& parsed = decoded_record(table, j, *record);
        if (!parsed) return tl::unexpected(parsed.error());
        const auto below = static_cast<std::size_t>(std::lower_bound(parsed->keys.begin(), parsed->keys.end(), to) -
                                                    parsed->keys.begin());
        total += below;
        taken.push_back({&*parsed, number, below, total});
        read_any = true;
        largest_last = std::max<std::uint64_t>(largest_last, parsed->keys.back());
    }

    // The row in force at `from`: bisection over the joined rows for the first whose key is
    // above `from` (the keys of different records need not rise, so the bisection is the one
    // rule, as over a joined list).
    const auto key_of = [&](std::size_t at) {
        // The record holding a joined row is the first whose `end` is above it. For records of 3
        // and 2 rows the ends are 3 and 5, so joined row 3 is row 3 - (5 - 2) = 0 of the second.
        const auto in = std::upper_bound(taken.begin(), taken.end(), at,
                                         [](std::size_t a, const Taken& t) { return a < t.end; });
        return in->record->keys[at - (in->end - in->rows)];
    };
    std::size_t lo = 0;
    std::size_t hi = total;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (key_of(mid) <= from) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    // The bisection stops at the first row above `from`, and the row before it is the one in
    // force. For keys 10, 20, 30 and `from` = 25, lo is 2 and the answer starts at the row of key
    // 20.
    const std::size_t skip = lo > 1 ? lo - 1 : 0;
    rows.reserve(total - skip);
    std::size_t at = 0;
    for (const Taken& t : taken) {
        const KeyTableRecord& parsed = *t.record;
        const bool two = parsed.form == KeyTableRecord::Form::TwoColumns;
        // The skip may run over whole records. Skipping 4 rows of records with 3 and 2 starts the
        // first at 3, which adds nothing, and the second at 1.
        for (std::size_t i = skip > at ? std::min(skip - at, t.rows) : 0; i < t.rows; ++i) {
            rows.push_back({two, two ? parsed.second[i] : 0, parsed.keys[i], parsed.first[i], t.number,
                            narrow<std::uint16_t>(i)});
        }
        at += t.rows;
    }
    return rows;
}

const SectionTables& section_tables(const Document& doc) {
    // The cell holds an expected, but find_tables always hands back a value and puts its faults
    // inside it, so the dereference needs no check.
    return *doc.parts().section_tables.get([&] { return tl::expected<SectionTables, ReadError>(find_tables(doc)); });
}

tl::expected<std::vector<SectionRow>, ReadError> section_rows(const Document& doc, std::size_t section,
                                                              std::uint32_t from, std::uint32_t to) {
    if (section >= SECTION_COUNT) internal_error("a section number is below 18");
    const auto& table = section_tables(doc).sections[section];
    if (!table) return tl::unexpected(table.error());
    return key_table_rows(*table, doc, from, to);
}

tl::expected<std::vector<SectionRow>, ReadError> group_rows(const Document& doc, std::size_t set, std::size_t group,
                                                            std::uint32_t from, std::uint32_t to) {
    if (set >= GROUP_SETS) internal_error("a group set is 0 or 1");
    const auto& found = section_tables(doc).group_sets[set];
    // An absent set, a set that could not be read and a group number out of range are told apart
    // here, in that order. Only a wrong set number counts as a caller's mistake and goes to
    // internal_error.
    if (!found) return tl::unexpected(ReadError::unsupported("document without this 04 03 record"));
    if (!*found) return tl::unexpected(found->error());
    const auto& groups = (*found)->groups;
    if (group >= groups.size()) return tl::unexpected(ReadError::unsupported("group number past the last group"));
    return key_table_rows(groups[group], doc, from, to);
}

tl::expected<std::vector<TableInstanceRow>, ReadError> table_instance_rows(const Document& doc, std::size_t group,
                                                                           std::uint32_t from, std::uint32_t to) {
    auto rows = group_rows(doc, TABLE_INSTANCE_SET, group, from, to);
    if (!rows) return tl::unexpected(rows.error());
    std::vector<TableInstanceRow> out;
    out.reserve(rows->size());
    for (const SectionRow& row : *rows) {
        // One row without a second column fails the whole range, so callers never get a partial
        // list.
        if (!row.has_second) return tl::unexpected(ReadError::damaged("04 02 of the table instances without column 2"));
        out.push_back({row.key, row.value, row.second});
    }
    return out;
}

tl::expected<std::vector<Section6Region>, ReadError> section6_regions(const Document& doc, std::uint32_t from,
                                                                      std::uint32_t to) {
    auto rows = section_rows(doc, REGION_SECTION, from, to);
    if (!rows) return tl::unexpected(rows.error());
    std::vector<Section6Region> out;
    out.reserve(rows->size());
    for (const SectionRow& row : *rows) {
        const std::uint64_t end = std::uint64_t{row.key} + row.value;
        if (end > 0xFFFFFFFFu) return tl::unexpected(ReadError::damaged("section-6 region past 2^32"));
        // The row in force at `from` may describe a region that has already ended. With `from` =
        // 100, a region at 80 of length 20 ends at 100 and is dropped, while length 21 keeps it.
        // This comes before the column check, so a dropped row needs no flag.
        if (row.key < from && end <= from) continue;
        if (!row.has_second) return tl::unexpected(ReadError::damaged("section-6 table without its flag column"));
        out.push_back({row.key, static_cast<std::uint32_t>(end), row.second});
    }
    return out;
}

}  // namespace reader

}  // namespace quorbel_format
