/*
 * Packs the names of exported pages and their anchors into size-limited chunks, gathers the chunks
 * into groups, and writes each group as one record. ExportPacker keeps one page chunk and one
 * anchor chunk open at a time, and next_page adds one page with its anchors, closing whichever
 * chunk or group is full. A page whose anchors spill into another group is listed again there,
 * with the count of the anchors that group holds. The final next_page call, the one that returns
 * true, closes what is still open, so groups are complete only after it.
 */
#include "conv/export_names.hpp"

#include <array>

#include "quorbel_format/deflate.hpp"

namespace quorbel::conv::export_names {

namespace qf = quorbel_format;

namespace {

// Positions and names are two separate runs in the same anchor order, so the nth position belongs
// to the nth name. The size pass only reserves memory, using the same cost formula as the packer.
qf::Bytes anchor_chunk_bytes(const out::ExportTable& table, const AnchorChunk& chunk) {
    qf::Bytes out;
    std::size_t size = ANCHOR_CHUNK_HEAD;
    for (const std::size_t a : chunk.anchors) {
        size += qf::names::name_cost(table.anchors[a].name.size(), ANCHOR_ENTRY_EXTRA);
    }
    out.reserve(size);
    out.push_back(static_cast<std::uint8_t>(ANCHOR_CHUNK_HEAD));
    out.push_back(0);
    qf::put_u16be(out, qf::narrow<std::uint16_t>(chunk.anchors.size()));
    qf::put_u16be(out, chunk.keys.first);
    qf::put_u16be(out, chunk.keys.last);
    for (const std::size_t a : chunk.anchors) qf::put_u32be(out, table.anchors[a].position);
    for (const std::size_t a : chunk.anchors) push_name_entry(out, table.anchors[a].name);
    return out;
}

qf::Bytes page_chunk_bytes(const out::ExportTable& table, const PageChunk& chunk) {
    std::vector<qf::names::CountedName> names;
    names.reserve(chunk.pages.size());
    for (const PackedPage& p : chunk.pages) names.push_back({table.pages[p.page].name, p.anchors});
    return qf::names::keyed_chunk(static_cast<std::uint8_t>(PAGE_CHUNK_HEAD), names,
                                  qf::names::KeyRange{chunk.keys.first, chunk.keys.last});
}

// The table's pages, anchor runs and names within what the packer's budgets assume.
bool within_limits(const out::ExportTable& table) {
    // Testing first_anchor before subtracting keeps the unsigned difference from wrapping. With 10
    // anchors, a run from 8 may hold 2 but not 3, and an empty run may start at 10.
    for (const out::ExportedPage& page : table.pages) {
        if (page.name.size() > out::MAX_EXPORTED_PAGE_NAME || page.first_anchor > table.anchors.size() ||
            page.anchor_count > table.anchors.size() - page.first_anchor) {
            return false;
        }
    }
    for (const out::ExportedAnchor& anchor : table.anchors) {
        if (anchor.name.size() > out::MAX_EXPORTED_ANCHOR_NAME) return false;
    }
    return true;
}

}  // namespace

void push_name_entry(qf::Bytes& chunk, qf::ByteView name) { qf::names::push_name(chunk, name); }

ExportPacker::ExportPacker(const out::ExportTable& table) : table_(table) {}

std::size_t ExportPacker::page_cost(std::size_t page) const {
    return qf::names::name_cost(table_.pages[page].name.size(), PAGE_ENTRY_EXTRA);
}

// The current page keeps its entry with the count of its anchors in this group, or, without
// one, leaves the open page chunk.
void ExportPacker::commit_page() {
    // placed_ means that the last entry of the open page chunk is still provisional. This must
    // therefore run before that chunk is closed or another page is placed. Removing an entry gives
    // back its size, but the chunk's key range still includes the page's key.
    if (!placed_) return;
    placed_ = false;
    if (pages_.chunk.pages.back().anchors != 0) return;
    pages_.size -= page_cost(pages_.chunk.pages.back().page);
    pages_.chunk.pages.pop_back();
}

void ExportPacker::place_page(std::size_t page) {
    pages_.chunk.pages.push_back({page, 0});
    pages_.size += page_cost(page);
    pages_.chunk.keys.add(table_.pages[page].key);
    placed_ = true;
}

// The key range is merged into the group before the chunk is moved away. The open chunk starts
// afresh even when there was nothing to keep.
void ExportPacker::close_page_chunk() {
    if (!pages_.chunk.pages.empty() || pages_.chunk.anchor_total != 0) {
        group_.page_keys.add(pages_.chunk.keys);
        group_.page_chunks.push_back(std::move(pages_.chunk));
    }
    pages_ = OpenPages{};
}

void ExportPacker::close_anchor_chunk() {
    if (!anchors_.chunk.anchors.empty()) {
        group_.anchor_keys.add(anchors_.chunk.keys);
        group_.anchor_chunks.push_back(std::move(anchors_.chunk));
    }
    anchors_ = OpenAnchors{};
}

void ExportPacker::close_group() {
    if (closed_chunks() != 0) groups_.push_back(std::move(group_));
    group_ = ExportGroup{};
}

bool ExportPacker::next_page() {
    commit_page();
    if (next_ == table_.pages.size()) {
        close_page_chunk();
        close_anchor_chunk();
        close_group();
        return true;
    }
    const std::size_t page = next_++;

    // The new page needs a chunk slot of its own. If the closed chunks and an open anchor chunk
    // already fill the group, that anchor chunk is closed into it first, so it stays with the
    // pages it belongs to.
    if (pages_.size + page_cost(page) > CHUNK_LIMIT) {
        close_page_chunk();
        if (closed_chunks() + (anchors_.chunk.anchors.empty() ? 0 : 1) >= GROUP_CHUNKS) {
            close_anchor_chunk();
            close_group();
        }
    }
    place_page(page);

    const out::ExportedPage& entry = table_.pages[page];
    for (std::size_t a = entry.first_anchor; a < entry.first_anchor + entry.anchor_count; ++a) {
        const out::ExportedAnchor& anchor = table_.anchors[a];
        const std::size_t cost = qf::names::name_cost(anchor.name.size(), ANCHOR_ENTRY_EXTRA);
        // Room is made before the anchor is added, so the anchor and the page entry that counts it
        // end up in the same group.
        if (anchors_.size + cost > CHUNK_LIMIT) {
            close_anchor_chunk();
            if (closed_chunks() + (pages_.chunk.pages.empty() ? 0 : 1) >= GROUP_CHUNKS) {
                // The page goes on in the next group, which holds its remaining anchors.
                commit_page();
                close_page_chunk();
                close_group();
                // The page gets a fresh entry counting from 0: of 10 anchors split after 7, the
                // old group's entry says 7 and the new one 3. If none had fitted in the old group,
                // commit_page has removed the entry there.
                place_page(page);
            }
        }
        anchors_.chunk.anchors.push_back(a);
        anchors_.size += cost;
        anchors_.chunk.keys.add(anchor.key);
        ++pages_.chunk.anchor_total;
        ++pages_.chunk.pages.back().anchors;
    }
    return false;
}

qf::ConvResult<std::vector<qf::SealedRecord>> write_records(const out::ExportTable& table) {
    // Checked before packing, because the packer indexes the anchors through each page's run
    // without testing it again.
    if (!within_limits(table)) return qf::fail_code(css::builder::E_INCONSISTENT);
    ExportPacker packer(table);
    while (!packer.next_page()) {
    }

    std::vector<qf::SealedRecord> records;
    qf::deflate::RecordScratch scratch;
    records.reserve(packer.groups().size());
    for (const ExportGroup& group : packer.groups()) {
        qf::Bytes header;
        // Ten bytes: two single bytes and four 16-bit keys, the group's page range followed by its
        // anchor range.
        header.reserve(10);
        header.push_back(static_cast<std::uint8_t>(PAGE_CHUNK_HEAD));
        header.push_back(0);
        qf::put_u16be(header, group.page_keys.first);
        qf::put_u16be(header, group.page_keys.last);
        qf::put_u16be(header, group.anchor_keys.first);
        qf::put_u16be(header, group.anchor_keys.last);

        std::array<std::vector<qf::Bytes>, 2> levels;
        levels[0].reserve(group.page_chunks.size());
        for (const PageChunk& chunk : group.page_chunks) levels[0].push_back(page_chunk_bytes(table, chunk));
        levels[1].reserve(group.anchor_chunks.size());
        for (const AnchorChunk& chunk : group.anchor_chunks) levels[1].push_back(anchor_chunk_bytes(table, chunk));
        records.push_back(qf::names::write_name_record(qf::RecordKind::EXPORTED_NAMES, header, levels, scratch));
    }
    return records;
}

}  // namespace quorbel::conv::export_names
