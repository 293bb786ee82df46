/*
 * Reads the names a document exports (04 0f records), the targets its links point to (04 10
 * records) and its bookmarks. Both name records pass through read_levels, which unpacks their
 * chunks into one byte pool, and read_names, which records each name as an offset and length in
 * that pool; leaf counts then share the anchors out among pages and documents. Results are held in
 * the document's parts, and a budget that grows with the file size bounds how much memory the
 * names may take. link_target finally turns a link number into an internal position or an external
 * target by searching the sorted link records.
 */
#include "quorbel_format/read/names.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <optional>

#include "parts.hpp"
#include "quorbel_format/mbcs.hpp"
#include "quorbel_format/names.hpp"
#include "quorbel_format/read/charset.hpp"
#include "quorbel_format/read/text.hpp"
#include "quorbel_format/seal.hpp"

namespace quorbel_format {

namespace {

// The most bytes a coded chunk decodes to.
constexpr std::size_t CHUNK_WINDOW = 33024;
// What a chunk is decoded into first: a writer keeps a chunk within its budget, so this
// holds every chunk we write. A chunk that does not fit is decoded again into the whole
// window; the decoding is the same up to where the smaller window ends, so the answer is too.
constexpr std::size_t FIRST_WINDOW = 4096;
// Doubles as a signal: read_levels compares the error detail with this text to tell a window that
// was too small from real damage. No other decoding error may use the same words.
constexpr std::string_view PAST_FIRST_WINDOW = "coded chunk past its first window";
constexpr std::uint8_t SEAL_BYTE = 0x04;

constexpr std::string_view RECORD = "name record";
constexpr std::string_view CHUNK_HEADER = "name chunk header";
constexpr std::string_view CHUNK = "name chunk";
constexpr std::string_view CHUNK_NAME = "name chunk name";

// Gives 16 for 13 rounded to 4, and leaves 16 as it is.
[[nodiscard]] constexpr std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// The bytes of `data` from `offset` on, or nothing when offset lies past its end.
[[nodiscard]] std::optional<ByteView> from(ByteView data, std::size_t offset) {
    // Without this check the subtraction below would wrap for an offset past the end.
    if (offset > data.size()) return std::nullopt;
    return slice(data, offset, data.size() - offset);
}

// A chunk as read: its bytes in the pool.
struct ChunkRef {
    // An offset and not a pointer, because the pool may move in memory while later chunks are
    // added.
    std::size_t offset = 0;
    std::size_t length = 0;
};

// A name record read into levels: every chunk copied (raw) or decoded (coded) into one pool.
struct Levels {
    std::uint8_t kind = 0;
    // Looks into the caller's record, unlike the pool, which is owned; it may be used only while
    // that record's bytes are alive.
    ByteView head;  // the record's bytes up to its chunk counts
    Bytes pool;
    std::vector<std::vector<ChunkRef>> chunks;  // per level, in order
};

// Takes a record apart in order: header, chunk count per level, length arrays, then for every
// level its description followed by its chunks. All lengths are read before any chunk, since the
// place of the data depends on how long the arrays are.
[[nodiscard]] tl::expected<Levels, ReadError> read_levels(ByteView record) {
    const auto truncated = tl::unexpected(ReadError::truncated(RECORD));
    if (record.size() < 4) return truncated;
    if (record[0] != SEAL_BYTE || (record[1] != RecordKind::EXPORTED_NAMES && record[1] != RecordKind::LINK_TARGETS)) {
        return tl::unexpected(ReadError::damaged("not a 04 0f or 04 10 record"));
    }
    const bool exports = record[1] == RecordKind::EXPORTED_NAMES;
    // Exported names have two levels, pages and anchors; link targets have three, documents, pages
    // and anchors.
    const std::size_t header_end = exports ? 14 : 16;  // 4 + H
    const std::size_t level_count = exports ? 2 : 3;
    if (record.size() < header_end) return truncated;
    if (record[4] != (exports ? 12 : 16)) return tl::unexpected(ReadError::damaged("name record header"));
    const auto counts = slice(record, header_end, level_count);
    if (!counts) return truncated;

    // Per level: the description length, then one length per chunk.
    const auto arrays = from(record, round_up(header_end + level_count, 2));
    if (!arrays) return truncated;
    // The arrays start at an even offset: 14 + 2 = 16 for exported names, and 16 + 3 = 19 rounded
    // to 20 for link targets.
    ByteReader in(*arrays);
    std::vector<std::uint16_t> description(level_count);
    std::vector<std::vector<std::uint16_t>> lengths(level_count);
    for (std::size_t level = 0; level < level_count; ++level) {
        const auto d = in.u16be();
        if (!d) return truncated;
        description[level] = *d;
        for (std::size_t i = 0; i < (*counts)[level]; ++i) {
            const auto c = in.u16be();
            if (!c) return truncated;
            lengths[level].push_back(*c);
        }
    }

    Levels out;
    out.kind = record[1];
    out.head = record.first(header_end);
    out.chunks.resize(level_count);
    // The data starts at the next multiple of 4 after the arrays. An exported names record with 2
    // and 1 chunks has 6 + 4 bytes of arrays from 16 on, so they end at 26 and the data starts at
    // 28.
    std::size_t at = round_up(round_up(header_end + level_count, 2) + in.offset(), 4);
    std::vector<ByteView> pieces;
    // Coded chunks decode here, then their bytes join the pool. Left uncleared: a chunk reads
    // back only bytes it has decoded (a match reaching before its first byte is an error).
    std::array<std::uint8_t, FIRST_WINDOW> first_window;
    std::unique_ptr<std::uint8_t[]> window;
    // The code tables of the coded levels, each built over the storage of the one before.
    CodeTables tables;
    DecodeTable lengths_code;
    for (std::size_t level = 0; level < level_count; ++level) {
        const auto model = slice(record, at, description[level]);
        if (!model) return truncated;
        // Descriptions are not padded, so the first chunk follows directly, whatever the
        // alignment.
        at += description[level];
        pieces.clear();
        bool coded = false;
        for (const std::uint16_t c : lengths[level]) {
            // A length of 0 is also a multiple of 4 and would otherwise pass for a coded chunk.
            if (c == 0) return tl::unexpected(ReadError::damaged("empty name chunk"));
            const auto piece = slice(record, at, round_up(c, 4));
            if (!piece) return truncated;
            pieces.push_back(piece->first(c));
            // The length itself tells the form: a multiple of 4 is coded, anything else is raw. A
            // chunk of 13 bytes is raw and takes up 16 in the record; one of 16 bytes is coded.
            coded = coded || c % 4 == 0;
            at += piece->size();
        }
        // The description is interpreted only if a chunk of the level needs it, so a level of raw
        // chunks is readable whatever its description holds.
        if (coded) {
            if (auto built = reader::decode_table_into(*model, tables, lengths_code); !built) {
                return tl::unexpected(built.error());
            }
        }
        for (const ByteView piece : pieces) {
            const std::size_t start = out.pool.size();
            if (piece.size() % 4 != 0) {
                put_bytes(out.pool, piece);
            } else {
                auto produced = reader::decode_block(tables, piece, first_window, PAST_FIRST_WINDOW);
                const std::uint8_t* decoded = first_window.data();
                // Only the too-small signal leads to a second attempt with the large window; any
                // other error falls through to the return below.
                if (!produced && produced.error().detail == PAST_FIRST_WINDOW) {
                    // Allocated at most once a record, and only when a chunk needs it. The
                    // contents start uninitialised, as with the first window.
                    if (!window) window = std::make_unique_for_overwrite<std::uint8_t[]>(CHUNK_WINDOW);
                    produced = reader::decode_block(tables, piece, std::span(window.get(), CHUNK_WINDOW),
                                                    "coded segment longer than its maximum");
                    decoded = window.get();
                }
                if (!produced) return tl::unexpected(produced.error());
                // Only the bytes actually produced are copied; the rest of the window is stale or
                // unset.
                put_bytes(out.pool, ByteView(decoded, *produced));
            }
            out.chunks[level].push_back({start, out.pool.size() - start});
        }
    }
    return out;
}

// How the chunks of a level are laid out: their tag, the bytes before their values, the size
// of a value, and whether a chunk must hold 2 bytes per name beside.
struct ChunkForm {
    std::uint8_t tag;
    std::size_t head;
    // A size of 0 means the chunk has no values and its names follow the head at once.
    std::size_t value_size;
    bool name_room;
};

// Three names need 12 + 2 * 3 = 18 bytes up to the end of the values and at least 6 more for the
// names, so a page chunk with that count has 24 bytes or more.
constexpr ChunkForm PAGE_CHUNK{12, 12, 2, true};     // 04 0f pages
constexpr ChunkForm ANCHOR_CHUNK{8, 8, 4, false};    // 04 0f anchors
constexpr ChunkForm COUNTED_CHUNK{8, 8, 2, true};    // 04 10 documents and pages
constexpr ChunkForm TARGET_CHUNK{4, 4, 0, false};    // 04 10 anchors

// Names with a value each.
struct NameList {
    std::vector<NameRef> names;
    // Runs parallel to names, except for the anchors of link targets, whose chunks carry no values
    // and leave it empty.
    std::vector<std::uint32_t> values;
};

// Appends the names (and values) of the level's chunks, in order.
[[nodiscard]] tl::expected<void, ReadError> read_names(const Levels& levels, std::size_t level, const ChunkForm& form,
                                                       NameList& out) {
    // Name offsets are measured from the start of this pool, not from the chunk, so they hold
    // across chunks and levels.
    const ByteView pool(levels.pool);
    for (const ChunkRef& ref : levels.chunks[level]) {
        const ByteView chunk = pool.subspan(ref.offset, ref.length);
        if (chunk.size() < 4 || chunk[0] != form.tag) return tl::unexpected(ReadError::damaged(CHUNK_HEADER));
        const std::size_t m = get_u16be(chunk, 2);
        const std::size_t values_end = form.head + form.value_size * m;
        // The order of the tests matters: the subtraction is reached only when the chunk is known
        // to extend to the end of its values.
        if (chunk.size() < values_end || (form.name_room && chunk.size() - values_end < 2 * m)) {
            return tl::unexpected(ReadError::damaged(CHUNK));
        }
        for (std::size_t i = 0; i < m && form.value_size != 0; ++i) {
            const std::size_t at = form.head + form.value_size * i;
            out.values.push_back(form.value_size == 2 ? get_u16be(chunk, at) : get_u32be(chunk, at));
        }
        ByteReader in(chunk.subspan(values_end));
        for (std::size_t i = 0; i < m; ++i) {
            const auto name = names::read_name(in);
            // A name that runs into the end of the chunk without its terminator is damage, and the
            // whole record is given up.
            if (!name || !name->terminated) return tl::unexpected(ReadError::damaged(CHUNK_NAME));
            // The name's bytes lie inside the pool, so the distance between the two pointers is
            // its offset.
            const auto offset = static_cast<std::size_t>(name->bytes.data() - pool.data());
            out.names.push_back({narrow<std::uint32_t>(offset), narrow<std::uint32_t>(name->bytes.size())});
        }
    }
    return {};
}

// The estimated memory of a record's names.
[[nodiscard]] std::uint64_t names_estimate(const LinkTargets& t) {
    std::uint64_t sum = reader::RECORD_OVERHEAD;
    const auto add = [&](NameRef ref) { sum += ref.length + reader::NAME_OVERHEAD; };
    for (const NameRef ref : t.documents) add(ref);
    for (const NameRef ref : t.pages) add(ref);
    // Only the anchor is counted here, because a target names its document and page by index and
    // those names were added above.
    for (const LinkTargets::Target& target : t.targets) add(target.anchor);
    return sum;
}

[[nodiscard]] LinkTargetTable read_link_targets(const Document& document) {
    LinkTargetTable table;
    const Section section = document.fields().sections[reader::NAME_SECTION];
    const std::uint64_t file = document.bytes().size();
    // The budget is the file size times a factor, held at the largest 64-bit value where the
    // product would overflow.
    const std::uint64_t budget = file > std::numeric_limits<std::uint64_t>::max() / reader::BUDGET_PER_BYTE
                                     ? std::numeric_limits<std::uint64_t>::max()
                                     : file * reader::BUDGET_PER_BYTE;
    std::uint64_t used = 0;
    const std::size_t end = document.section_end(section);
    for (std::size_t i = section.first; i < end; ++i) {
        const auto record = reader::name_record(document, i, RecordKind::LINK_TARGETS);
        // Other records in the section are passed over without an error.
        if (!record) continue;
        const auto number = narrow<std::uint32_t>(i);
        auto targets = parse_link_record(*record);
        if (!targets) {
            table.errors.push_back({number, targets.error()});
            continue;
        }
        const std::uint64_t estimate = names_estimate(*targets);
        // used never exceeds budget, so the subtraction cannot wrap, while adding the estimate to
        // used could overflow. With a budget of 1000 and 900 used, an estimate of 150 is refused,
        // yet a later record of 80 still fits.
        if (estimate > budget - used) {
            table.errors.push_back({number, ReadError::damaged("04 10 names larger than the budget")});
            continue;
        }
        used += estimate;
        // A record without targets would only get in the way: link_target looks at a single
        // record, the last one starting at or before the number, and an empty one could hide the
        // record that holds it.
        if (!targets->targets.empty()) table.records.push_back(std::move(*targets));
    }
    // In the order of first target numbers; of two records with one number the first read stays.
    const auto by_first = [](const LinkTargets& a, const LinkTargets& b) { return a.first < b.first; };
    // link_target searches this list by halves and needs it sorted. The sort has to be stable, as
    // the removal of duplicates keeps the first of equal neighbours.
    std::stable_sort(table.records.begin(), table.records.end(), by_first);
    const auto same_first = [](const LinkTargets& a, const LinkTargets& b) { return a.first == b.first; };
    table.records.erase(std::unique(table.records.begin(), table.records.end(), same_first), table.records.end());
    return table;
}

// How bookmark names are decoded: a charset class, or none for Latin-1.
[[nodiscard]] tl::expected<std::optional<TextCharset>, ReadError> bookmark_charset(std::uint16_t flags,
                                                                                   std::uint16_t mib) {
    using Class = TextCharset::Class;
    // Tested ahead of UTF-8, so a document with both flags set is refused and not decoded as
    // UTF-8.
    if ((flags & reader::FLAG_UTF16BE) != 0 || mib == 1013) {
        return tl::unexpected(ReadError::unsupported("bookmark names of a UTF-16 document"));
    }
    if ((flags & reader::FLAG_UTF8) != 0 || mib == 106) return TextCharset{Class::Utf8, 0};
    const TextCharset charset = reader::charset_class(0, mib);
    switch (charset.kind) {
        case Class::SingleByte:
        case Class::MultiByte: return charset;
        case Class::Utf16Le: return tl::unexpected(ReadError::unsupported("bookmark names in this charset"));
        default: break;
    }
    if (mib == 0 || mib == 3 || mib == 4 || mib == 2252) return TextCharset{Class::Windows1252, 0};
    // An empty optional is a success that stands for Latin-1; a charset that cannot be handled
    // comes back as an error instead.
    return std::nullopt;
}

// The record is an 8-byte header with the number of names and the size of the name area, the area
// itself padded to an even length, then one 32-bit value for each name.
[[nodiscard]] tl::expected<std::vector<Bookmark>, ReadError> read_bookmarks(const Document& document) {
    constexpr std::string_view BOOKMARKS = "bookmark record";
    const auto truncated = tl::unexpected(ReadError::truncated(BOOKMARKS));
    const DocumentFields& fields = document.fields();
    const auto record = document.record(fields.bookmark_record);
    if (!record) return tl::unexpected(ReadError::damaged("bookmark record number"));
    if (record->size() < 2) return truncated;
    if (get_u16be(*record, 0) != 8) return tl::unexpected(ReadError::damaged(BOOKMARKS));
    if (record->size() < 8) return truncated;
    const std::size_t n = get_u16be(*record, 4);
    const std::size_t s = get_u16be(*record, 6);
    // An area of 5 bytes is padded to 6, so the values start at 14.
    const std::size_t values_at = 8 + round_up(s, 2);
    const auto values = slice(*record, values_at, 4 * n);
    if (!values) return truncated;
    std::vector<Bookmark> bookmarks;
    // Returns before the charset is looked at, so a document without bookmarks gets an empty list
    // even when its charset could not be decoded.
    if (n == 0) return bookmarks;

    // Each name runs to its NUL or to the end of the area.
    const ByteView area = record->subspan(8, s);
    std::vector<ByteView> names;
    names.reserve(n);
    for (std::size_t at = 0; names.size() < n;) {
        // The area ended before all the names were found. This also ends the loop, since every
        // pass moves at least one byte on.
        if (at >= area.size()) return tl::unexpected(ReadError::damaged(BOOKMARKS));
        const ByteView rest = area.subspan(at);
        const auto end = static_cast<std::size_t>(std::find(rest.begin(), rest.end(), 0) - rest.begin());
        names.push_back(rest.first(end));
        // Steps over the NUL. For the bytes a b NUL c d the names are ab and cd, after which the
        // position is 6, past the 5 bytes; a third name would then be damage.
        at += end + 1;
    }
    const auto charset = bookmark_charset(fields.text_flags, fields.charset_mib);
    if (!charset) return tl::unexpected(charset.error());
    bookmarks.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::string text;
        if (*charset) {
            text = mbcs::decode_text(**charset, names[i]);
        } else {
            // Each Latin-1 byte is the number of its own code point, so no table is needed.
            for (const std::uint8_t b : names[i]) mbcs::append_utf8(text, b);  // Latin-1
        }
        bookmarks.push_back({std::move(text), get_u32be(*values, 4 * i)});
    }
    return bookmarks;
}

}  // namespace

std::uint32_t LinkTargets::last() const {
    if (targets.empty()) return first;
    // Computed in 64 bits and held at the 32-bit maximum: three targets from 0xFFFFFFFE on would
    // end at 0x100000000 and give 0xFFFFFFFF. The empty case is handled above, where the minus one
    // would point before the first number.
    const std::uint64_t last = std::uint64_t{first} + targets.size() - 1;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(last, 0xFFFFFFFFu));
}

// Rebuilds the tree from counts alone. Each document says how many targets it has, each page
// likewise, and the anchors are dealt out in order; the three levels must come out even.
tl::expected<LinkTargets, ReadError> parse_link_record(ByteView record) {
    auto levels = read_levels(record);
    if (!levels) return tl::unexpected(levels.error());
    if (levels->kind != RecordKind::LINK_TARGETS) return tl::unexpected(ReadError::damaged("not a 04 10 record"));
    NameList documents;
    NameList pages;
    NameList anchors;
    if (auto ok = read_names(*levels, 0, COUNTED_CHUNK, documents); !ok) return tl::unexpected(ok.error());
    if (auto ok = read_names(*levels, 1, COUNTED_CHUNK, pages); !ok) return tl::unexpected(ok.error());
    if (auto ok = read_names(*levels, 2, TARGET_CHUNK, anchors); !ok) return tl::unexpected(ok.error());

    // Pages take their targets in order and belong to the documents in order.
    const auto leaf_count = tl::unexpected(ReadError::damaged("04 10 leaf count"));
    LinkTargets out;
    std::size_t document = 0;
    std::size_t left = documents.values.empty() ? 0 : documents.values[0];  // of the current document
    std::size_t anchor = 0;
    for (std::size_t page = 0; page < pages.names.size(); ++page) {
        const std::size_t p = pages.values[page];
        // An empty page does not move on to the next document, which could otherwise happen too
        // early.
        if (p == 0) continue;
        while (left == 0 && document + 1 < documents.values.size()) left = documents.values[++document];
        // The targets of one page may not spread over two documents. Documents of 3 and 2 with
        // pages of 2, 1 and 2 fit: the first two pages belong to document 0, the third to document
        // 1. Pages of 2 and 2 fail, as only one target is left in document 0.
        if (left < p || anchors.names.size() - anchor < p) return leaf_count;
        for (std::size_t i = 0; i < p; ++i) {
            out.targets.push_back({anchors.names[anchor++], narrow<std::uint32_t>(document), narrow<std::uint32_t>(page)});
        }
        left -= p;
    }
    // Nothing may be left over: neither targets still due to the current document nor anchors that
    // no page took.
    if (left != 0 || anchor != anchors.names.size()) return leaf_count;
    for (std::size_t d = document + 1; d < documents.values.size(); ++d) {
        if (documents.values[d] != 0) return leaf_count;
    }
    // Moving the pool leaves the names valid, because they are stored as offsets into it.
    out.pool = std::move(levels->pool);
    out.documents = std::move(documents.names);
    out.pages = std::move(pages.names);
    out.first = get_u32be(levels->head, 8);
    return out;
}

namespace reader {

// Each page takes the next run of anchors. Page counts of 2, 0 and 3 give runs starting at 0, 2
// and 2, and there must be exactly 5 anchors.
tl::expected<ExportedNames, ReadError> exported_names(ByteView record) {
    auto levels = read_levels(record);
    if (!levels) return tl::unexpected(levels.error());
    if (levels->kind != RecordKind::EXPORTED_NAMES) return tl::unexpected(ReadError::damaged("not a 04 0f record"));
    NameList pages;
    if (auto ok = read_names(*levels, 0, PAGE_CHUNK, pages); !ok) return tl::unexpected(ok.error());
    NameList anchors;
    if (auto ok = read_names(*levels, 1, ANCHOR_CHUNK, anchors); !ok) return tl::unexpected(ok.error());

    ExportedNames out;
    out.pages.reserve(pages.names.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < pages.names.size(); ++i) {
        const std::size_t count = pages.values[i];
        // next never passes the number of anchors, so the subtraction cannot wrap.
        if (anchors.names.size() - next < count) return tl::unexpected(ReadError::damaged("04 0f leaf count"));
        out.pages.push_back({pages.names[i], narrow<std::uint32_t>(next), narrow<std::uint32_t>(count)});
        next += count;
    }
    if (next != anchors.names.size()) return tl::unexpected(ReadError::damaged("04 0f leaf count"));
    out.anchors.reserve(anchors.names.size());
    for (std::size_t i = 0; i < anchors.names.size(); ++i) out.anchors.push_back({anchors.names[i], anchors.values[i]});
    for (std::size_t i = 0; i < out.header.size(); ++i) out.header[i] = get_u16be(levels->head, 6 + 2 * i);
    out.pool = std::move(levels->pool);
    return out;
}

// Works out the length of a whole record from its beginning, without decoding anything. It follows
// the same layout as read_levels, so a change to one must be made in the other. When the head is
// too short or of another kind, the answer is the size of the head.
std::size_t exported_names_extent(ByteView head) {
    constexpr std::size_t HEADER_END = 14;
    constexpr std::size_t LEVELS = 2;
    if (head.size() < HEADER_END + LEVELS || head[0] != SEAL_BYTE || head[1] != RecordKind::EXPORTED_NAMES ||
        head[4] != 12) {
        return head.size();
    }
    const std::size_t arrays_at = round_up(HEADER_END + LEVELS, 2);
    std::size_t at = arrays_at;
    std::size_t bodies = 0;  // the descriptions and the padded chunks of both levels
    for (std::size_t level = 0; level < LEVELS; ++level) {
        const std::size_t count = head[HEADER_END + level];
        if (head.size() < at + 2 + 2 * count) return head.size();
        bodies += get_u16be(head, at);
        // Chunks count with their padding, descriptions without. One chunk of 13 and one of 8
        // bytes, with descriptions of 10 and 6, give 10 + 16 + 6 + 8 = 40; with arrays ending at
        // 24 the record is 64 bytes long.
        for (std::size_t i = 0; i < count; ++i) bodies += round_up(get_u16be(head, at + 2 + 2 * i), 4);
        at += 2 + 2 * count;
    }
    return round_up(at, 4) + bodies;
}

namespace {

// The names of 04 0f record `number`, `record`: kept ones, or decoded (and kept when they fit).
// Out of line, so that asking a number that names no such record (most of a damaged section's
// run) costs only the look at the record.
[[gnu::noinline]] std::shared_ptr<const tl::expected<ExportedNames, ReadError>> kept_exported_names(
    const Document& document, std::uint32_t number, ByteView record) {
    DecodedNameRecords& decoded = document.parts().exported_names;
    {
        // The lock covers only the lookup. Decoding happens outside it, so a long record does not
        // hold up other threads, at the price that two of them may decode the same one.
        const std::lock_guard lock(decoded.mutex);
        if (const auto found = decoded.by_record.find(number); found != decoded.by_record.end()) return found->second;
    }
    // A failure is kept in the same way as a success, so a damaged record need not be parsed
    // again.
    auto parsed = std::make_shared<const tl::expected<ExportedNames, ReadError>>(exported_names(record));
    std::uint64_t estimate = RECORD_OVERHEAD;
    if (*parsed) {
        estimate += (*parsed)->pool.size() + (*parsed)->pages.size() * sizeof(ExportedNames::Page) +
                    (*parsed)->anchors.size() * sizeof(ExportedNames::Anchor);
    }
    const std::uint64_t file = document.bytes().size();
    const std::uint64_t budget = file > std::numeric_limits<std::uint64_t>::max() / BUDGET_PER_BYTE
                                     ? std::numeric_limits<std::uint64_t>::max()
                                     : file * BUDGET_PER_BYTE;
    const std::lock_guard lock(decoded.mutex);
    // Another thread may have kept the record meanwhile: its value stands.
    if (const auto found = decoded.by_record.find(number); found != decoded.by_record.end()) return found->second;
    // A record that does not fit is still returned to the caller but not kept, and is decoded anew
    // at the next request. The min keeps the subtraction from wrapping.
    if (estimate > budget - std::min(budget, decoded.kept)) return parsed;
    decoded.kept += estimate;
    decoded.by_record.emplace(number, parsed);
    return parsed;
}

}  // namespace

// There are three outcomes: null when record i is not an exported names record, an error when it
// is one but damaged, and otherwise its names. The shared pointer keeps the result alive for the
// caller even if it was not kept.
std::shared_ptr<const tl::expected<ExportedNames, ReadError>> exported_names(const Document& document,
                                                                           std::size_t i) {
    const auto record = name_record(document, i, RecordKind::EXPORTED_NAMES);
    if (!record) return nullptr;
    return kept_exported_names(document, narrow<std::uint32_t>(i), *record);
}

const LinkTargetTable& link_targets(const Document& document) {
    // Reading the table never fails as a whole: the errors are held in it.
    return *document.parts().link_targets.get([&] {
        return OnceCell<LinkTargetTable>::Result(read_link_targets(document));
    });
}

tl::expected<std::span<const Bookmark>, ReadError> bookmarks(const Document& document) {
    const auto& result = document.parts().bookmarks.get([&] { return read_bookmarks(document); });
    if (!result) return tl::unexpected(result.error());
    // The span looks into the list held by the document and copies nothing, so it must not outlive
    // that document.
    return std::span<const Bookmark>(*result);
}

// Numbers below 0x40000000 are positions in this document, those from there up to 0x7FFFFFFF are
// external targets counted from 0, and those with the top bit set name nothing.
TargetLookup link_target(const Document& document, std::uint32_t number) {
    constexpr std::uint32_t EXTERNAL = 0x40000000;
    if ((number & 0x80000000u) != 0) return TargetNotFound{};
    if (number < EXTERNAL) return InternalPosition{number};
    const std::uint32_t k = number - EXTERNAL;
    const auto& records = link_targets(document).records;
    // The last record whose first target number is at most k.
    const auto after = std::upper_bound(records.begin(), records.end(), k,
                                        [](std::uint32_t key, const LinkTargets& r) { return key < r.first; });
    // The number lies before the first target of the first record, or there are no records at all.
    if (after == records.begin()) return TargetNotFound{};
    const LinkTargets& r = *std::prev(after);
    // Numbers may have gaps between records. With one record of 3 targets from 0 and one of 2 from
    // 4, number 3 is not found, while 5 is the second target of the later record.
    if (k - r.first >= r.targets.size()) return TargetNotFound{};
    const LinkTargets::Target& t = r.targets[k - r.first];
    const auto name_at = [&](const std::vector<NameRef>& list, std::uint32_t i) {
        return i < list.size() ? r.name(list[i]) : ByteView{};
    };
    // An index outside its list gives an empty name and not a failed lookup, as when the record
    // lists no documents or pages for it.
    return ExternalTarget{name_at(r.documents, t.document), name_at(r.pages, t.page), r.name(t.anchor)};
}

}  // namespace reader

}  // namespace quorbel_format
