// The exported-names records (kind 0x0F).

#include <algorithm>
#include <set>

#include "quorbel_format/deflate.hpp"
#include "quorbel_format/names.hpp"

namespace quorbel_format::names {

namespace {

// Bytes a page name keeps as they are (after ASCII letters are lowered).
constexpr bool keeps_byte(std::uint8_t b) {
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9')) return true;
    switch (b) {
        // The percent sign is kept, so a name that arrives already escaped is not escaped again:
        // a%20b stays a%20b.
        case '!': case '%': case '\'': case '(': case ')': case '*': case '-': case '.': case '/': case '_': case '~':
            return true;
        default:
            return false;
    }
}

// One page ready for packing: the key is taken from the normalised name, and the anchors include
// the page's own entry under an empty name.
struct PreparedPage {
    std::uint16_t key = 0;
    Bytes name;  // normalised
    std::vector<AnchorEntry> anchors;
};

bool entry_before(const AnchorEntry& a, const AnchorEntry& b) { return key_order(a.key, a.name, b.key, b.name); }

PreparedPage prepare(const ExportedPage& page, std::uint8_t charset) {
    PreparedPage out;
    std::set<Bytes> seen;
    out.anchors.reserve(page.anchors.size() + 1);
    for (const auto& anchor : page.anchors) {
        Bytes name;
        encode_text(charset, anchor.name, name);
        // Names are compared after encoding, so two that differ only in characters the charset
        // lacks both turn into question marks and the later one is dropped. An empty name is
        // skipped because it is reserved for the page itself.
        if (name.empty() || !seen.insert(name).second) continue;
        const std::uint16_t key = name_key(name);
        out.anchors.push_back(AnchorEntry{std::move(name), anchor.value, key});
    }
    // The page's own value goes in under the empty name, so a page without anchors still has one
    // entry and its count cannot end at zero.
    out.anchors.push_back(AnchorEntry{{}, page.value, name_key({})});
    std::stable_sort(out.anchors.begin(), out.anchors.end(), entry_before);
    out.name = normalise_page_name(page.name);
    out.key = name_key(out.name);
    return out;
}

// Entries are in key order only within a page and a chunk can span pages, so the key range is
// searched for, not read off the ends. The chunk must not be empty, as both results are
// dereferenced. The reserve allows each name 3 extra bytes: a two-byte length and the closing
// zero.
Bytes anchor_chunk(const std::vector<AnchorEntry>& anchors) {
    Bytes out;
    std::size_t size = 8 + 4 * anchors.size();
    for (const auto& a : anchors) size += a.name.size() + 3;
    out.reserve(size);
    const auto [low, high] = std::minmax_element(anchors.begin(), anchors.end(),
                                                 [](const AnchorEntry& a, const AnchorEntry& b) { return a.key < b.key; });
    out.push_back(8);
    out.push_back(0);
    put_u16be(out, narrow<std::uint16_t>(anchors.size()));
    put_u16be(out, low->key);
    put_u16be(out, high->key);
    for (const auto& a : anchors) put_u32be(out, a.value);
    for (const auto& a : anchors) push_name(out, a.name);
    return out;
}

SealedRecord exports_record(const QueuedExport& record, deflate::RecordScratch& scratch) {
    std::vector<std::vector<Bytes>> levels(2);
    levels[0].reserve(record.page_chunks.size());
    for (std::size_t i = 0; i < record.page_chunks.size(); ++i) {
        const auto& chunk = record.page_chunks[i];
        KeyRange range{name_key(chunk.front().name), name_key(chunk.back().name)};
        // The last chunk's range is stretched to the page that was held over for the next record:
        // page keys 10 and 20 with a continuation key of 35 give the range 10 to 35, and the
        // header's last page key becomes 35 as well.
        if (i + 1 == record.page_chunks.size() && record.continuation_key) range.last = *record.continuation_key;
        levels[0].push_back(keyed_chunk(12, chunk, range));
    }
    std::optional<KeyRange> anchor_keys;
    levels[1].reserve(record.anchor_chunks.size());
    for (const auto& chunk : record.anchor_chunks) {
        for (const auto& a : chunk) {
            if (!anchor_keys) anchor_keys = KeyRange{a.key, a.key};
            anchor_keys->first = std::min(anchor_keys->first, a.key);
            anchor_keys->last = std::max(anchor_keys->last, a.key);
        }
        levels[1].push_back(anchor_chunk(chunk));
    }

    Bytes header = {0x0C, 0x00};
    const std::uint16_t first_page = record.page_chunks.empty() ? 0 : name_key(record.page_chunks.front().front().name);
    std::uint16_t last_page = record.page_chunks.empty() ? 0 : name_key(record.page_chunks.back().back().name);
    if (record.continuation_key) last_page = *record.continuation_key;
    put_u16be(header, first_page);
    put_u16be(header, last_page);
    put_u16be(header, anchor_keys ? anchor_keys->first : 0);
    put_u16be(header, anchor_keys ? anchor_keys->last : 0);
    return write_name_record(RecordKind::EXPORTED_NAMES, header, levels, scratch);
}

}  // namespace

// Keys are 16 bits wide, so different names can share one; comparing the bytes settles such ties.
bool key_order(std::uint16_t key_a, ByteView a, std::uint16_t key_b, ByteView b) {
    if (key_a != key_b) return key_a < key_b;
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// Letters are lowered before the test, and a byte that is not kept becomes a percent sign and two
// lower-case hex digits: "A b" gives "a%20b". This works on the bytes as given, whatever the
// charset.
Bytes normalise_page_name(std::string_view name) {
    static constexpr char HEX[] = "0123456789abcdef";
    Bytes out;
    out.reserve(name.size());
    for (char c : name) {
        auto b = static_cast<std::uint8_t>(c);
        if (b >= 'A' && b <= 'Z') b = static_cast<std::uint8_t>(b + ('a' - 'A'));
        if (keeps_byte(b)) {
            out.push_back(b);
        } else {
            out.push_back('%');
            out.push_back(static_cast<std::uint8_t>(HEX[b >> 4]));
            out.push_back(static_cast<std::uint8_t>(HEX[b & 0x0F]));
        }
    }
    return out;
}

void add_page(ExportTable& table, std::vector<QueuedExport>& queue, const Bytes& name) {
    const std::size_t cost = name_cost(name.size(), 4);
    if (table.pages.bytes + cost > CHUNK_BUDGET) {
        table.pages.close();
        // The flush has to come before the new page is added, so that the page lands in the fresh
        // table.
        if (table.chunk_count() >= RECORD_CHUNKS) flush_exports(table, queue);
    }
    table.pages.open.push_back(CountedName{name, 0});
    table.pages.bytes += cost;
}

void flush_exports(ExportTable& table, std::vector<QueuedExport>& queue) {
    QueuedExport record;
    // A count of 0 means that none of the page's entries made it into this record, so the page is
    // taken out and only its key is kept. A page with some entries stays, and write_records lists
    // it again in the next record.
    if (!table.pages.open.empty() && table.pages.open.back().count == 0) {
        record.continuation_key = name_key(table.pages.open.back().name);
        table.pages.open.pop_back();
    }
    table.pages.close();
    table.anchors.close();
    record.page_chunks = std::move(table.pages.closed);
    record.anchor_chunks = std::move(table.anchors.closed);
    queue.push_back(std::move(record));
    table = ExportTable{};
}

std::vector<SealedRecord> write_records(std::span<const ExportedPage> pages, std::uint8_t charset) {
    deflate::RecordScratch scratch;
    return write_records(pages, charset, scratch);
}

std::vector<SealedRecord> write_records(std::span<const ExportedPage> pages, std::uint8_t charset,
                                        deflate::RecordScratch& scratch) {
    std::vector<SealedRecord> out;
    if (pages.empty()) return out;

    std::vector<PreparedPage> prepared;
    prepared.reserve(pages.size());
    for (const auto& page : pages) prepared.push_back(prepare(page, charset));
    std::stable_sort(prepared.begin(), prepared.end(), [](const PreparedPage& a, const PreparedPage& b) {
        return key_order(a.key, a.name, b.key, b.name);
    });
    // Equal names have equal keys, so they are neighbours after the sort, and the stable sort
    // leaves them in input order: the first page given wins, and later ones go together with their
    // anchors.
    prepared.erase(std::unique(prepared.begin(), prepared.end(),
                               [](const PreparedPage& a, const PreparedPage& b) { return a.name == b.name; }),
                   prepared.end());

    std::vector<QueuedExport> queue;
    ExportTable table;
    for (auto& page : prepared) {
        add_page(table, queue, page.name);
        for (auto& anchor : page.anchors) {
            const std::size_t cost = name_cost(anchor.name.size(), 6);
            if (table.anchors.bytes + cost > CHUNK_BUDGET) {
                table.anchors.close();
                if (table.chunk_count() >= RECORD_CHUNKS) {
                    flush_exports(table, queue);
                    // The flush replaced the table, and the count below goes to the last open
                    // page, so the page must be listed again first.
                    add_page(table, queue, page.name);
                }
            }
            table.anchors.open.push_back(std::move(anchor));
            table.anchors.bytes += cost;
            table.pages.open.back().count += 1;
        }
    }
    // The last page has at least its own entry by now, so this flush sets no continuation key.
    flush_exports(table, queue);

    out.reserve(queue.size());
    for (const auto& record : queue) out.push_back(exports_record(record, scratch));
    return out;
}

}  // namespace quorbel_format::names
