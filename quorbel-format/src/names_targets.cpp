// External-target keys and the external-targets records (kind 0x10).

#include <algorithm>
#include <functional>

#include "quorbel_format/decimal.hpp"
#include "quorbel_format/deflate.hpp"
#include "quorbel_format/names.hpp"

namespace quorbel_format::names {

namespace {

constexpr std::string_view KEY_PREFIX = "ext:";
constexpr char FIELD_SEPARATOR = '\x01';

// The document field of a key: "s" and a decimal position (one optional "+"), "w" and a
// name, or anything else for the file-system root.
std::optional<DocumentRef> parse_document(std::string_view field) {
    // The field must not be empty, which parse_key checks before the call. A bad decimal position
    // rejects the whole key, while an unfamiliar first letter does not.
    const char first = field.front();
    if (first == 'w') return DocumentRef{DocumentRef::Name{std::string(field.substr(1))}};
    if (first != 's') return DocumentRef{DocumentRef::FileRoot{}};
    const auto position = parse_decimal(field.substr(1), true);
    if (!position) return std::nullopt;
    return DocumentRef{DocumentRef::Index{*position}};
}

// The grouping of the keys: documents, their pages, and the anchors of each page with the
// position of the last key that named them.
struct AnchorGroup {
    std::string_view name;
    std::size_t last_key = 0;
};
// The views point into the keys passed to group_keys, which must outlive the groups. The map holds
// positions, not pointers, so it stays right while the vector grows.
struct PageGroup {
    std::string_view name;
    bool empty_anchor = false;
    std::vector<AnchorGroup> anchors;
    std::map<std::string_view, std::size_t> anchor_index;
};
struct DocumentGroup {
    const DocumentRef* ref = nullptr;
    std::vector<PageGroup> pages;
    std::map<std::string_view, std::size_t> page_index;
};

// Builds the tree in one pass over the keys, finding or adding the document, the page and the
// anchor in turn. Documents are then ordered by rank, with ties in order of first mention; pages
// stay in order of first mention, and anchors go by last mention. Anchors a, b, a on one page come
// out as b, a, because b was last named at position 1 and a at position 2.
std::vector<DocumentGroup> group_keys(std::span<const ExternalKey> keys) {
    std::vector<DocumentGroup> documents;
    // The map compares the documents themselves, not their addresses, so equal documents from
    // different keys meet in one group without being copied.
    std::map<std::reference_wrapper<const DocumentRef>, std::size_t, std::less<DocumentRef>> document_index;
    for (std::size_t position = 0; position < keys.size(); ++position) {
        const ExternalKey& key = keys[position];
        auto [doc_it, new_doc] = document_index.try_emplace(key.document, documents.size());
        if (new_doc) documents.push_back(DocumentGroup{&key.document, {}, {}});
        DocumentGroup& doc = documents[doc_it->second];
        auto [page_it, new_page] = doc.page_index.try_emplace(key.page, doc.pages.size());
        if (new_page) doc.pages.push_back(PageGroup{key.page, false, {}, {}});
        PageGroup& page = doc.pages[page_it->second];
        if (key.anchor.empty()) {
            // The empty anchor is a flag outside the list, so the sort by last mention cannot move
            // it from first place.
            page.empty_anchor = true;
            continue;
        }
        auto [anchor_it, new_anchor] = page.anchor_index.try_emplace(key.anchor, page.anchors.size());
        if (new_anchor) page.anchors.push_back(AnchorGroup{key.anchor, position});
        page.anchors[anchor_it->second].last_key = position;
    }
    std::stable_sort(documents.begin(), documents.end(),
                     [](const DocumentGroup& a, const DocumentGroup& b) { return a.ref->rank() < b.ref->rank(); });
    for (auto& doc : documents) {
        for (auto& page : doc.pages) {
            // The page's anchor_index still holds the positions from before this sort, so it must
            // not be used afterwards.
            std::stable_sort(page.anchors.begin(), page.anchors.end(),
                             [](const AnchorGroup& a, const AnchorGroup& b) { return a.last_key < b.last_key; });
        }
    }
    return documents;
}

Bytes encoded(std::uint8_t charset, std::string_view text) {
    Bytes out;
    out.reserve(text.size());
    encode_text(charset, text, out);
    return out;
}

Bytes document_name(const DocumentRef& ref, std::span<const std::string> documents, std::uint8_t charset) {
    if (const auto* index = std::get_if<DocumentRef::Index>(&ref.value)) {
        // A position past the end of the list gives an empty name, not an error.
        if (index->position >= documents.size()) return {};
        return encoded(charset, documents[static_cast<std::size_t>(index->position)]);
    }
    if (const auto* name = std::get_if<DocumentRef::Name>(&ref.value)) return encoded(charset, name->text);
    return encoded(charset, FILE_ROOT_NAME);
}

// Starts the next table after `table` was finished.
void restart(TargetTable& table, std::uint32_t first_leaf, const Bytes& document) {
    // The leaves that follow still belong to the same document, so it is listed again with its
    // count starting from 0.
    table.first_leaf = first_leaf;
    add_document(table, document);
}

// This does not check the chunk budget itself: build_tables makes room first or calls it on a
// table just restarted.
void append_page(TargetTable& table, const Bytes& page) {
    table.pages.open.push_back(CountedName{page, 0});
    table.pages.bytes += name_cost(page.size(), 4);
}

}  // namespace

// Splits a key at the separators. The fields "ext:s2", "a.htm" and "top" give document position 2,
// page "a.htm" and anchor "top". The separator after the document is required; without a second
// one the anchor stays empty, and anything after a third is ignored.
std::optional<ExternalKey> parse_key(ByteView bytes) {
    const std::string_view key(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!key.starts_with(KEY_PREFIX)) return std::nullopt;
    std::string_view rest = key.substr(KEY_PREFIX.size());
    const std::size_t end_of_document = rest.find(FIELD_SEPARATOR);
    if (end_of_document == std::string_view::npos || end_of_document == 0) return std::nullopt;
    auto document = parse_document(rest.substr(0, end_of_document));
    if (!document) return std::nullopt;
    rest.remove_prefix(end_of_document + 1);
    const std::size_t end_of_page = rest.find(FIELD_SEPARATOR);
    ExternalKey out{std::string(rest.substr(0, end_of_page)), {}, std::move(*document)};
    if (end_of_page != std::string_view::npos) {
        rest.remove_prefix(end_of_page + 1);
        out.anchor = std::string(rest.substr(0, rest.find(FIELD_SEPARATOR)));
    }
    return out;
}

void add_document(TargetTable& table, Bytes name) {
    // The cost is taken before the name is moved into the list.
    const std::size_t cost = name_cost(name.size(), 4);
    if (table.documents.bytes + cost > CHUNK_BUDGET) table.documents.close();
    table.documents.open.push_back(CountedName{std::move(name), 0});
    table.documents.bytes += cost;
}

// The last leaf is inclusive. The table left behind lists no document and has lost its first leaf,
// so a caller that goes on must call restart before placing more leaves.
void close_table(TargetTable& table, std::uint32_t last_leaf, std::vector<FinishedTargets>& finished) {
    table.documents.close();
    table.pages.close();
    table.anchors.close();
    finished.push_back(FinishedTargets{std::move(table), last_leaf});
    table = TargetTable{};
}

SealedRecord targets_record(const FinishedTargets& finished) {
    deflate::RecordScratch scratch;
    return targets_record(finished, scratch);
}

// Writes three levels: documents, pages and anchors. The first two carry leaf counts, so a
// document's count covers all its pages in this record, while the anchor chunks hold names alone.
// The header gives the first and last leaf, both inclusive.
SealedRecord targets_record(const FinishedTargets& finished, deflate::RecordScratch& scratch) {
    const TargetTable& table = finished.table;
    std::vector<std::vector<Bytes>> levels(3);
    for (const auto& chunk : table.documents.closed) levels[0].push_back(keyed_chunk(8, chunk, std::nullopt));
    for (const auto& chunk : table.pages.closed) levels[1].push_back(keyed_chunk(8, chunk, std::nullopt));
    for (const auto& chunk : table.anchors.closed) levels[2].push_back(plain_chunk(chunk));
    Bytes header = {0x10, 0x00, 0x00, 0x00};
    put_u32be(header, table.first_leaf);
    put_u32be(header, finished.last_leaf);
    return write_name_record(RecordKind::LINK_TARGETS, header, levels, scratch);
}

NameTables build_tables(std::span<const std::string> documents, std::span<const ExternalKey> keys,
                        std::uint8_t charset) {
    deflate::RecordScratch scratch;
    return build_tables(documents, keys, charset, &scratch);
}

NameTables build_tables(std::span<const std::string> documents, std::span<const ExternalKey> keys,
                        std::uint8_t charset, deflate::RecordScratch* scratch) {
    NameTables out;
    // Past this point there is at least one key and so at least one leaf, which keeps the final
    // next - 1 from wrapping round.
    if (keys.empty()) return out;
    const std::vector<DocumentGroup> groups = group_keys(keys);

    std::vector<FinishedTargets> finished;
    TargetTable table;
    std::uint32_t next = 0;
    for (const DocumentGroup& doc : groups) {
        const Bytes doc_name = document_name(*doc.ref, documents, charset);
        add_document(table, doc_name);
        for (const PageGroup& page : doc.pages) {
            const Bytes page_name = encoded(charset, page.name);
            if (table.pages.bytes + name_cost(page_name.size(), 4) > CHUNK_BUDGET) {
                table.pages.close();
                if (table.chunk_count() >= RECORD_CHUNKS) {
                    // The number in next belongs to the leaf about to be placed: with leaves 0 to
                    // 4 done, next is 5, so the old table ends at 4 and the new one starts at 5.
                    close_table(table, next - 1, finished);
                    restart(table, next, doc_name);
                }
            }
            append_page(table, page_name);

            // The page's leaves: the empty anchor first when it was named, then the others.
            const std::size_t leaf_count = page.anchors.size() + (page.empty_anchor ? 1 : 0);
            for (std::size_t i = 0; i < leaf_count; ++i) {
                const bool empty = page.empty_anchor && i == 0;
                // When the empty anchor takes the first turn, the others shift by one: i = 1 reads
                // anchors[0].
                const std::string_view anchor = empty ? std::string_view{} : page.anchors[i - (page.empty_anchor ? 1 : 0)].name;
                Bytes anchor_name = encoded(charset, anchor);
                const std::size_t length = anchor_name.size();
                // Adding open.size() charges one more byte for each name already in the chunk than
                // the running total holds.
                if (table.anchors.bytes + table.anchors.open.size() + name_cost(length, 7) > CHUNK_BUDGET) {
                    table.anchors.close();
                    if (table.chunk_count() >= RECORD_CHUNKS) {
                        close_table(table, next - 1, finished);
                        restart(table, next, doc_name);
                        // The new table has only the document so far, and the page needs an entry
                        // there for its remaining leaves to be counted in.
                        append_page(table, page_name);
                    }
                }
                table.anchors.open.push_back(std::move(anchor_name));
                table.anchors.bytes += name_cost(length, 6);
                // Each leaf is counted once for its document and once for its page, in the entries
                // listed last, so any restart must be complete by now.
                table.documents.open.back().count += 1;
                table.pages.open.back().count += 1;
                // The map is keyed by the text before encoding, so two anchors that encode to the
                // same bytes still have separate leaf numbers.
                out.leaves.emplace(ExternalKey{std::string(page.name), std::string(anchor), *doc.ref}, next);
                next += 1;
            }
        }
    }
    close_table(table, next - 1, finished);

    // A null scratch asks for the leaf numbers alone, and the records stay empty.
    if (scratch == nullptr) return out;
    out.records.reserve(finished.size());
    for (const auto& f : finished) out.records.push_back(targets_record(f, *scratch));
    return out;
}

}  // namespace quorbel_format::names
