/*
 * Decodes a document's property tables and its image table from packed records into ready values.
 * The 04 06 directory says which records hold which kind; property_record expands the packed
 * entries of one 04 01 record to a fixed length, and property_kinds joins them per kind. Paragraph
 * and run entries are resolved last, because they refer by one-based index to entries of the other
 * kinds. The 04 05 image records share the packing of fixed bytes plus optional pool items and are
 * found through the same directory. A fault in one kind or image record is noted beside what was
 * already read, while an unreadable directory fails the whole result.
 */
#include "quorbel_format/read/kinds.hpp"

#include <algorithm>

#include "parts.hpp"

namespace quorbel_format {

namespace reader {

namespace {

// The shape of a property kind: its entry size, its pools' item widths and the length of its
// decoded entries.
struct KindShape {
    // At most 4, the size of the array that property_record copies an entry into.
    std::uint8_t entry_size;
    std::uint8_t pool_count;
    // One width per pool in use, the rest zero. PoolItems has room for 8 bytes an item, so no
    // width may be larger.
    std::array<std::uint8_t, 3> pool_widths;
    // Must equal the number of bytes that decode_entry appends for the kind: entries lie back to
    // back without separators, so a wrong length would shift all that follow.
    std::uint8_t decoded;
};

// Indexed by the kind number, so the order of the rows matters. A paragraph format, for example,
// has 4 fixed bytes and up to three pool items of 4 bytes, and becomes 16 decoded bytes.
constexpr std::array<KindShape, PROPERTY_KIND_COUNT> KIND_SHAPES = {{
    {2, 0, {}, 2},          // 0 font
    {4, 0, {}, 4},          // 1 colour
    {2, 2, {2, 1}, 6},      // 2 pair
    {2, 2, {4, 4}, 10},     // 3 margins
    {2, 2, {1, 2}, 5},      // 4 padding
    {4, 2, {8, 6}, 18},     // 5 borders
    {4, 3, {4, 4, 4}, 16},  // 6 paragraph format
    {4, 2, {4, 4}, 12},     // 7 run format
    {2, 2, {4, 4}, 10},     // 8 cell format
}};

// Bit k in the first byte of an entry says that the entry takes an item from pool k: 0x30 takes
// one each from pools 0 and 1 and none from pool 2.
constexpr std::array<std::uint8_t, 3> POOL_BITS = {0x10, 0x20, 0x40};
// The fixed entry size, then the widths of the two pools. These have to agree with IMAGE_ENTRY and
// IMAGE_POOL_ITEM, which the reading itself uses.
constexpr std::array<std::uint8_t, 3> IMAGE_TABLE_WIDTHS = {8, 4, 4};

constexpr std::size_t DIRECTORY_HEADER = 8;
// The pool offsets come after these bytes, 2 bytes for each pool, so the entries of a kind with
// three pools start at 10 + 6 = 16.
constexpr std::size_t PROPERTY_HEADER = 10;
// Already counts the two pool offsets, which stand at bytes 10 and 12.
constexpr std::size_t IMAGE_HEADER = 14;
constexpr std::size_t IMAGE_ENTRY = 8;
constexpr std::size_t IMAGE_POOL_ITEM = 4;

// Tells whether the directory announces the layout that KIND_SHAPES assumes. The count is compared
// first, which keeps the comparison of the pool widths inside the three-element array.
[[nodiscard]] bool widths_of_kind(const DirectoryEntry& e, const KindShape& k) {
    if (e.widths.size() != 1u + k.pool_count || e.widths[0] != k.entry_size) return false;
    return std::equal(e.widths.begin() + 1, e.widths.end(), k.pool_widths.begin());
}

// The pool items one entry takes; absent items are all zero, and `has` says which are there.
struct PoolItems {
    std::array<std::array<std::uint8_t, 8>, 3> item{};
    std::array<bool, 3> has{};
};

// Appends the decoded form of one entry. `e` holds the fixed bytes with the pool bits of E0
// cleared.
void decode_entry(std::uint8_t kind, const std::array<std::uint8_t, 4>& e, PoolItems pools, Bytes& out) {
    // p and q refer to the function's own copy of the pools, so case 5 can write defaults into
    // them without changing the caller's items.
    auto& p = pools.item[0];
    auto& q = pools.item[1];
    const auto& r = pools.item[2];
    const bool has_p = pools.has[0];
    const bool has_q = pools.has[1];
    switch (kind) {
        case 0:
            out.insert(out.end(), {e[0], e[1]});
            break;
        case 1:
            out.insert(out.end(), {e[0], e[1], e[2], e[3]});
            break;
        case 2:
            // Each colour index ends up low byte first. With e[1] = 5 and no pools the indices are
            // 5 and 0, the latter meaning no colour; with p = {1, 7} they become 256 + 5 = 261 and
            // 7.
            out.insert(out.end(), {e[0], 0, e[1], p[0], p[1], q[0]});
            break;
        case 3:
            if (has_p) {
                out.insert(out.end(), {e[0], p[0], p[1], e[1], p[2], p[3]});
            } else {
                // Without pool 0 the one fixed byte serves for two values: e[1] = 5 puts 0, 5, 0,
                // 5 into decoded bytes 2 to 5.
                out.insert(out.end(), {e[0], 0, 0, e[1], 0, e[1]});
            }
            out.insert(out.end(), {q[0], q[1], q[2], q[3]});
            break;
        case 4: {
            // An absent value repeats an earlier one. With e[1] = 7 and no pools the four values
            // are 7, 7, 7, 7; with p[0] = 9 alone they are 7, 9, 7, 9.
            const std::uint8_t third = has_p ? p[0] : e[1];
            out.insert(out.end(), {e[0], e[1], third, has_q ? q[0] : e[1], has_q ? q[1] : third});
            break;
        }
        case 5:
            // This default has to come before the one for q, which reads p[1]. It gives the four
            // sides the same e[2] and the same e[3].
            if (!has_p) p = {0, 0, e[2], e[2], e[2], e[3], e[3], e[3]};
            if (!has_q) q = {p[1], e[1], p[1], e[1], p[1], e[1], 0, 0};  // colours 2-4 as colour 1
            // Pool 1 holds its indices high byte first, so each pair is swapped here. With e[1] =
            // 3 and p[1] = 1 but no pool 1 item, all four colour indices come out as 256 + 3 =
            // 259.
            out.insert(out.end(), {e[0], p[0], e[1], p[1], q[1], q[0], q[3], q[2], q[5], q[4], e[2], p[2], p[3], p[4],
                                   e[3], p[5], p[6], p[7]});
            break;
        case 6:
            // Pool 1 carries the high bytes of the four indices that resolve_shared reads from
            // byte 2 on, so an entry needs it only for an index above 255: e[2] = 44 with q[0] = 1
            // is index 300. The two values of pool 2 are swapped to low byte first.
            out.insert(out.end(),
                       {e[0], e[1], e[2], q[0], e[3], q[1], p[0], q[2], p[1], q[3], p[2], p[3], r[1], r[0], r[3], r[2]});
            break;
        case 7:
            // The font index lands at byte 2 and the four shared indices at bytes 4 to 11, where
            // resolve_run looks for them. Three of their high bytes come from p[1], q[0] and q[1];
            // the padding index comes whole from q[2] and q[3], swapped.
            out.insert(out.end(), {e[0], e[1], e[2], p[0], e[3], p[1], p[2], q[0], p[3], q[1], q[3], q[2]});
            break;
        default:  // 8
            // Reached by kind 8 alone, since property_record refuses higher kinds before decoding.
            out.insert(out.end(), {e[0], p[0], e[1], q[0], p[1], q[1], p[2], q[2], p[3], q[3]});
            break;
    }
}

// Parses the directory in one pass: an 8-byte header, then for each entry 8 fixed bytes, its
// widths and a padding byte where the length would be odd. A short read anywhere discards the
// entries gathered so far.
[[nodiscard]] tl::expected<std::vector<DirectoryEntry>, ReadError> read_directory(ByteView r) {
    const ReadError short_directory = ReadError::truncated("04 06 directory");
    if (r.size() < DIRECTORY_HEADER) return tl::unexpected(short_directory);
    if (r[0] != 0x04 || r[1] != 0x06) return tl::unexpected(ReadError::damaged("not a 04 06 record"));
    if (r[4] != 4 || r[7] != 8) return tl::unexpected(ReadError::damaged("04 06 header"));
    const std::size_t n = r[6];
    std::vector<DirectoryEntry> entries;
    entries.reserve(n);
    ByteReader in(r.subspan(DIRECTORY_HEADER));
    for (std::size_t i = 0; i < n; ++i) {
        const auto kind = in.u8();
        const auto width_count = in.u8();
        const auto unused = in.u16be();
        const auto first = in.u16be();
        const auto count = in.u16be();
        // These tests ask whether a field could be read, not whether it is zero; a zero kind or
        // count passes.
        if (!kind || !width_count || !unused || !first || !count) return tl::unexpected(short_directory);
        // The width count leaves out the entry size itself, so a stored 2 means three widths.
        const std::size_t w = std::size_t{*width_count} + 1;
        const auto widths = in.bytes(w);
        // Entries are padded to an even length: three widths make 8 + 3 = 11 bytes, so one more is
        // skipped. The padding byte must be present even after the last entry.
        if (!widths || ((DIRECTORY_HEADER + w) % 2 != 0 && !in.bytes(1))) return tl::unexpected(short_directory);
        entries.push_back({*kind, Bytes(widths->begin(), widths->end()), *unused, *first, *count});
    }
    return entries;
}

// Reads the records of one kind's directory entry into `entries`; the first fault ends them.
void read_kind(const Document& doc, const DirectoryEntry& entry, DecodedEntries& entries,
               std::vector<KindError>& errors) {
    // Added in 32 bits so that a range near the top cannot wrap: 65535 + 2 gives 65537 and not 1.
    // A count of 0 reads nothing.
    const std::uint32_t end = std::uint32_t{entry.first} + entry.count;
    for (std::uint32_t r = entry.first; r < end; ++r) {
        // The leading 0 marks an error whose number is a record number; resolve_all uses 1 where
        // the number is that of an entry.
        const auto fail = [&](ReadError error) { errors.push_back({0, entry.kind, r, error}); };
        const auto bytes = doc.record(r);
        if (!bytes) return fail(ReadError::damaged("04 01 past the last record"));
        auto parsed = property_record(*bytes);
        if (!parsed) return fail(parsed.error());
        // Each record has to continue exactly where the previous one ended, because other entries
        // refer to these by position and a gap would shift every later index. What earlier records
        // gave is kept when this fails.
        if (parsed->kind != entry.kind || parsed->first_entry != entries.size()) {
            return fail(ReadError::damaged("04 01 records of the 04 06 out of order"));
        }
        entries.bytes.insert(entries.bytes.end(), parsed->entries.bytes.begin(), parsed->entries.bytes.end());
    }
}

// Decoded entries hold their numbers low byte first, whereas the record headers are read high byte
// first.
[[nodiscard]] std::uint16_t le16(ByteView d, std::size_t at) { return get_u16le(d, at); }

// The pair, margins, borders and padding that decoded bytes at..at+7 refer to.
template <class Format>
[[nodiscard]] tl::expected<void, ReadError> resolve_shared(const DecodedKinds& kinds, ByteView d, std::size_t at,
                                                           Format& f) {
    auto pair = resolve_pair(kinds, le16(d, at));
    if (!pair) return tl::unexpected(pair.error());
    auto margins = resolve_margins(kinds, le16(d, at + 2));
    if (!margins) return tl::unexpected(margins.error());
    auto borders = resolve_borders(kinds, le16(d, at + 4));
    if (!borders) return tl::unexpected(borders.error());
    auto padding = resolve_padding(kinds, le16(d, at + 6));
    if (!padding) return tl::unexpected(padding.error());
    // The format is written only after all four lookups have succeeded, so a failure leaves these
    // fields as they were.
    f.colours = *pair;
    f.margins = *margins;
    f.borders = *borders;
    f.padding = *padding;
    return {};
}

[[nodiscard]] tl::expected<ParagraphFormat, ReadError> resolve_paragraph(const DecodedKinds& kinds, ByteView d) {
    ParagraphFormat f;
    // The pool bits are gone by now, so a stored 0x72 arrives here as 2. Any other high bit still
    // set makes the value larger than 3 and the entry invalid.
    if (d[0] > 3) return tl::unexpected(ReadError::damaged("kind-6 alignment"));
    f.alignment = d[0];
    f.flag = (d[1] & 1) != 0;
    if (auto shared = resolve_shared(kinds, d, 2, f); !shared) return tl::unexpected(shared.error());
    f.byte10 = d[10];
    f.byte11 = d[11];
    f.value12 = le16(d, 12);
    f.value14 = le16(d, 14);
    return f;
}

[[nodiscard]] tl::expected<RunFormat, ReadError> resolve_run(const DecodedKinds& kinds, ByteView d) {
    RunFormat f;
    f.style_low = d[0] & 0x0F;
    f.style_high = d[1] & 0x3F;
    // Font indices count from 1; 0 means no font and leaves the font fields at their defaults.
    if (const std::uint16_t font = le16(d, 2); font != 0) {
        if (font > kinds[0].size()) return tl::unexpected(ReadError::damaged("kind-0 index past the last font"));
        const ByteView entry = kinds[0][font - 1u];
        // Kind 0 has no pools, so bit 0x10 was not cleared in decoding and serves as a flag here:
        // 0x13 is family 3 with the flag set.
        const auto family = static_cast<std::uint8_t>(entry[0] & ~0x10);
        if (family > 4) return tl::unexpected(ReadError::damaged("kind-0 font family"));
        f.font_family = family;
        f.font_flag = (entry[0] & 0x10) != 0;
        f.font_byte = entry[1];
    }
    if (auto shared = resolve_shared(kinds, d, 4, f); !shared) return tl::unexpected(shared.error());
    return f;
}

// Resolves every entry of kind 6 or 7 into `out` (after its default), keeping invalid ones.
template <class Format, class Resolve>
void resolve_all(const DecodedKinds& kinds, std::uint8_t kind, Resolve resolve, std::vector<Format>& out,
                 std::vector<KindError>& errors) {
    const DecodedEntries& entries = kinds[kind];
    out.reserve(entries.size() + 1);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto f = resolve(kinds, entries[i]);
        if (f) {
            out.push_back(*f);
        } else {
            // An entry that fails still takes its place, since formats are found by position and
            // leaving it out would renumber those behind it. Entry i goes to position i + 1, after
            // the default at 0, and the error carries that same number.
            Format invalid;
            invalid.valid = false;
            out.push_back(invalid);
            errors.push_back({1, kind, narrow<std::uint32_t>(i + 1), f.error()});
        }
    }
}

// Reads one record of the image table, appending its images; answers the fault that stops it.
[[nodiscard]] std::optional<ReadError> read_image_record(const Document& doc, std::uint32_t number,
                                                         std::vector<ImageTableItem>& items) {
    const ReadError short_table = ReadError::truncated("04 05 image table");
    const auto record = doc.record(number);
    if (!record) return ReadError::damaged("04 05 past the last record");
    const ByteView r = *record;
    if (r.size() < IMAGE_HEADER) return short_table;
    if (r[0] != 0x04 || r[1] != 0x05 || r[4] != 6) return ReadError::damaged("not a 04 05 record");
    if (r[5] != 0) return ReadError::unsupported("04 05 of another type than the image table");
    const std::uint16_t u = get_u16be(r, 6);
    const std::uint16_t v = get_u16be(r, 8);
    if (v < u) return ReadError::damaged("04 05 last image before the first");
    // Both ends are included: 0 to 0 is one image, and 0 to 65535 is 65536, which 16 bits could
    // not hold.
    const std::size_t n = std::size_t{v} - u + 1;
    const auto entries = slice(r, IMAGE_HEADER, n * IMAGE_ENTRY);
    if (!entries) return short_table;
    std::array<std::size_t, 2> users{};
    for (std::size_t i = 0; i < n; ++i) {
        // The record stores no pool sizes; they follow from how many entries have each bit. First
        // bytes 0x10, 0x30 and 0x00 give 2 and 1 users, so the pools must have 8 and 4 bytes.
        for (std::size_t k = 0; k < users.size(); ++k) users[k] += ((*entries)[i * IMAGE_ENTRY] & POOL_BITS[k]) != 0;
    }
    std::array<ByteView, 2> pools{};
    for (std::size_t k = 0; k < pools.size(); ++k) {
        // The stored offset counts from the end of the header, not from the start of the record.
        const auto pool = slice(r, IMAGE_HEADER + get_u16be(r, 10 + 2 * k), users[k] * IMAGE_POOL_ITEM);
        if (!pool) return short_table;
        pools[k] = *pool;
    }
    // An image id is used directly as an index into the items, so this record must begin at the
    // next free one. Items are appended only after the last check, so a record that fails adds
    // none.
    if (u != items.size()) return ReadError::damaged("04 05 image records out of order");
    if (items.size() + n > MAX_IMAGES) return ReadError::damaged("04 05 image table past 65536 entries");
    std::array<std::size_t, 2> taken{};
    for (std::size_t i = 0; i < n; ++i) {
        const ByteView e = entries->subspan(i * IMAGE_ENTRY, IMAGE_ENTRY);
        std::array<std::array<std::uint8_t, IMAGE_POOL_ITEM>, 2> item{};
        for (std::size_t k = 0; k < pools.size(); ++k) {
            // Pools are dense: an entry without the bit uses up no item, and the next entry that
            // has it takes the following one.
            if ((e[0] & POOL_BITS[k]) == 0) continue;
            std::copy_n(pools[k].begin() + static_cast<std::ptrdiff_t>(taken[k] * IMAGE_POOL_ITEM), IMAGE_POOL_ITEM,
                        item[k].begin());
            ++taken[k];
        }
        const auto& p = item[0];
        // The fixed byte is the low half and the pool byte the high half: e[2] = 44 and p[0] = 1
        // give 300. Without a pool item the high half is 0.
        items.push_back({static_cast<std::uint16_t>(e[2] + 256 * p[0]), static_cast<std::uint16_t>(e[3] + 256 * p[1]),
                         get_u16be(e, 4), get_u16be(e, 6), {p[2], p[3]}, e[0], e[1], item[1][0]});
    }
    return std::nullopt;
}

// Never fails as a whole. The table keeps the images read before the first fault, and its stop
// records where and why reading ended.
[[nodiscard]] ImageTable read_image_table(const Document& doc) {
    ImageTable table;
    const auto& kinds = doc.property_kinds();
    if (!kinds) {
        table.stop = ImageTable::Stop{doc.fields().directory_record, kinds.error()};
        return table;
    }
    const auto entry = std::find_if(kinds->directory.begin(), kinds->directory.end(),
                                    [](const DirectoryEntry& e) { return e.kind == IMAGE_TABLE_KIND; });
    // A document without an image table gets an empty table and no stop, which sets it apart from
    // one that could not be read.
    if (entry == kinds->directory.end()) return table;
    // Giving both end iterators makes a list of another length unequal too, instead of reading
    // past the shorter one.
    if (!std::equal(entry->widths.begin(), entry->widths.end(), IMAGE_TABLE_WIDTHS.begin(), IMAGE_TABLE_WIDTHS.end())) {
        table.stop = ImageTable::Stop{entry->first,
                                      ReadError::unsupported("04 06 field widths of the image table")};
        return table;
    }
    const std::uint32_t end = std::uint32_t{entry->first} + entry->count;
    for (std::uint32_t r = entry->first; r < end; ++r) {
        if (auto fault = read_image_record(doc, r, table.items)) {
            table.stop = ImageTable::Stop{r, *fault};
            break;
        }
    }
    return table;
}

}  // namespace

// Expands a record in two passes: the first counts the users of each pool to learn the pool sizes,
// the second walks the entries and hands out the pool items in order. All bounds are checked
// before the second pass begins.
tl::expected<PropertyRecord, ReadError> property_record(ByteView r) {
    const ReadError short_record = ReadError::truncated("04 01 property record");
    if (r.size() <= 9) return tl::unexpected(short_record);
    if (r[0] != 0x04 || r[1] != 0x01) return tl::unexpected(ReadError::damaged("not a 04 01 record"));
    if (r[4] != 6) return tl::unexpected(ReadError::damaged("04 01 header length"));
    const std::uint8_t kind = r[5];
    if (kind >= PROPERTY_KIND_COUNT) return tl::unexpected(ReadError::unsupported("04 01 property kind past 8"));
    const std::uint16_t first = get_u16be(r, 6);
    const std::uint16_t last = get_u16be(r, 8);
    if (last < first) return tl::unexpected(ReadError::damaged("04 01 last entry before the first"));
    // The last entry is included, so a record from 5 to 5 holds one.
    const std::size_t count = std::size_t{last} - first + 1;
    const KindShape& shape = KIND_SHAPES[kind];
    const std::size_t header = PROPERTY_HEADER + 2u * shape.pool_count;
    if (r.size() < header) return tl::unexpected(short_record);
    const auto fixed = slice(r, header, count * shape.entry_size);
    if (!fixed) return tl::unexpected(short_record);

    std::array<std::size_t, 3> users{};
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t e0 = (*fixed)[i * shape.entry_size];
        for (std::size_t k = 0; k < shape.pool_count; ++k) users[k] += (e0 & POOL_BITS[k]) != 0;
    }
    std::array<ByteView, 3> pools{};
    std::uint8_t pool_bits = 0;
    for (std::size_t k = 0; k < shape.pool_count; ++k) {
        // Pool offsets count from the end of the header, which is also where the fixed entries
        // start.
        const auto pool = slice(r, header + get_u16be(r, PROPERTY_HEADER + 2 * k), users[k] * shape.pool_widths[k]);
        if (!pool) return tl::unexpected(short_record);
        pools[k] = *pool;
        pool_bits = static_cast<std::uint8_t>(pool_bits | POOL_BITS[k]);
    }

    PropertyRecord out{kind, first, DecodedEntries{shape.decoded, {}}};
    out.entries.bytes.reserve(count * shape.decoded);
    std::array<std::size_t, 3> taken{};
    for (std::size_t i = 0; i < count; ++i) {
        const ByteView entry = fixed->subspan(i * shape.entry_size, shape.entry_size);
        // Entries of 2 bytes leave e[2] and e[3] at zero.
        std::array<std::uint8_t, 4> e{};
        std::copy(entry.begin(), entry.end(), e.begin());
        PoolItems items;
        for (std::size_t k = 0; k < shape.pool_count; ++k) {
            if ((e[0] & POOL_BITS[k]) == 0) continue;
            const std::size_t width = shape.pool_widths[k];
            std::copy_n(pools[k].begin() + static_cast<std::ptrdiff_t>(taken[k] * width), width, items.item[k].begin());
            items.has[k] = true;
            ++taken[k];
        }
        // Only the bits of pools that this kind has are cleared. Clearing all three would lose the
        // flag that fonts keep in 0x10.
        e[0] = static_cast<std::uint8_t>(e[0] & ~pool_bits);
        decode_entry(kind, e, items, out.entries.bytes);
    }
    return out;
}

// Index 0 is a valid answer meaning no colour, distinct from the error for an index past the end.
// Entries count from 1, so index 1 reads entry 0.
tl::expected<std::optional<Rgb>, ReadError> resolve_colour(const DecodedKinds& kinds, std::uint16_t index) {
    if (index == 0) return std::optional<Rgb>{};
    if (index > kinds[1].size()) return tl::unexpected(ReadError::damaged("kind-1 index past the last colour"));
    const ByteView c = kinds[1][index - 1u];
    return Rgb{c[1], c[2], c[3]};
}

tl::expected<ColourPair, ReadError> resolve_pair(const DecodedKinds& kinds, std::uint16_t index) {
    if (index == 0) return ColourPair{};
    if (index > kinds[2].size()) return tl::unexpected(ReadError::damaged("kind-2 index past the last pair"));
    const ByteView d = kinds[2][index - 1u];
    auto first = resolve_colour(kinds, le16(d, 2));
    if (!first) return tl::unexpected(first.error());
    auto second = resolve_colour(kinds, le16(d, 4));
    if (!second) return tl::unexpected(second.error());
    return ColourPair{*first, *second};
}

tl::expected<Margins, ReadError> resolve_margins(const DecodedKinds& kinds, std::uint16_t index) {
    Margins m{};
    if (index == 0) return m;
    if (index > kinds[3].size()) return tl::unexpected(ReadError::damaged("kind-3 index past the last margins"));
    const ByteView d = kinds[3][index - 1u];
    // The first two decoded bytes are not part of the margins.
    std::copy_n(d.begin() + 2, m.size(), m.begin());
    return m;
}

tl::expected<Borders, ReadError> resolve_borders(const DecodedKinds& kinds, std::uint16_t index) {
    Borders b{};
    if (index == 0) return b;
    if (index > kinds[5].size()) return tl::unexpected(ReadError::damaged("kind-5 index past the last borders"));
    const ByteView d = kinds[5][index - 1u];
    for (std::size_t side = 0; side < b.size(); ++side) {
        // Every side has its index and two single bytes in separate runs: side 1 reads the index
        // at byte 4 and the bytes at 11 and 15. One bad colour index fails the whole set of
        // borders.
        auto c = resolve_colour(kinds, le16(d, 2 + 2 * side));
        if (!c) return tl::unexpected(c.error());
        b[side] = {*c, d[10 + side], d[14 + side]};
    }
    return b;
}

tl::expected<Padding, ReadError> resolve_padding(const DecodedKinds& kinds, std::uint16_t index) {
    Padding p{};
    if (index == 0) return p;
    if (index > kinds[4].size()) return tl::unexpected(ReadError::damaged("kind-4 index past the last padding"));
    const ByteView d = kinds[4][index - 1u];
    std::copy_n(d.begin() + 1, p.size(), p.begin());
    return p;
}

tl::expected<PropertyKinds, ReadError> property_kinds(const Document& doc) {
    PropertyKinds out;
    // Set for every kind, including those the directory does not mention, whose entry lists simply
    // stay empty.
    for (std::size_t k = 0; k < PROPERTY_KIND_COUNT; ++k) out.entries[k].length = KIND_SHAPES[k].decoded;
    // Position 0 of both lists is the default format, so a one-based index can be used on them as
    // it is and 0 finds the default.
    out.paragraphs.emplace_back();
    out.runs.emplace_back();
    const std::uint16_t number = doc.fields().directory_record;
    // A directory record number of 0 means the document has none; the result is then just the
    // defaults, not an error.
    if (number == 0) return out;
    const auto record = doc.record(number);
    if (!record) return tl::unexpected(ReadError::damaged("04 06 past the last record"));
    auto directory = read_directory(*record);
    if (!directory) return tl::unexpected(directory.error());
    out.directory = std::move(*directory);

    std::array<bool, PROPERTY_KIND_COUNT> met{};
    for (const DirectoryEntry& entry : out.directory) {
        if (entry.kind >= PROPERTY_KIND_COUNT) continue;  // read by their own readers
        // Reading a kind twice would append to entries that are already there, so the first
        // listing stands, even when that one was refused for its widths.
        if (met[entry.kind]) {
            out.errors.push_back({0, entry.kind, entry.first, ReadError::damaged("04 06 kind listed twice")});
            continue;
        }
        met[entry.kind] = true;
        if (!widths_of_kind(entry, KIND_SHAPES[entry.kind])) {
            out.errors.push_back(
                {0, entry.kind, entry.first, ReadError::unsupported("04 06 field widths of a property kind")});
            continue;
        }
        read_kind(doc, entry, out.entries[entry.kind], out.errors);
    }

    // Must wait until the loop is done: formats refer to kinds 0 to 5, and the directory may list
    // those after kinds 6 and 7.
    resolve_all(out.entries, 6, resolve_paragraph, out.paragraphs, out.errors);
    resolve_all(out.entries, 7, resolve_run, out.runs, out.errors);
    return out;
}

const ImageTable& image_table(const Document& doc) {
    // The result is wrapped as a success in every case, so the dereference is valid; faults travel
    // in the table's stop.
    return *doc.parts().image_table.get([&] { return tl::expected<ImageTable, ReadError>(read_image_table(doc)); });
}

}  // namespace reader

const tl::expected<PropertyKinds, ReadError>& Document::property_kinds() const {
    // Reading the image table asks for these kinds, so this reading must not ask for the image
    // table in turn, or each would depend on the other.
    return parts().property_kinds.get([this] { return reader::property_kinds(*this); });
}

tl::expected<ImageTableItem, ReadError> Document::image(std::uint16_t id) const {
    const ImageTable& table = reader::image_table(*this);
    // Images read before a stop remain available. Only an id beyond them gets the error of the
    // stop, or the plain one if the table was read to its end.
    if (id < table.items.size()) return table.items[id];
    if (table.stop) return tl::unexpected(table.stop->error);
    return tl::unexpected(ReadError::damaged("image id past the image table"));
}

}  // namespace quorbel_format
