#pragma once
// The exported-names records (kind 0x0F) of a document that exports its names: the pages and
// anchors of its export table (conv/out/exports.hpp) packed into groups of at most 8 chunks of
// at most 4096 bytes, one sealed record per group. Also the name entry both name records use.
//
// A record's header (10 bytes): 0x0C 0x00, then big-endian the smallest and largest page key
// and the smallest and largest anchor key of its group. Its page chunks (level 0): 0x0C 0x00,
// n, the smallest and largest key of the chunk's pages, the anchor total, 0x00 0x00, the n
// per-page counts of the anchors this record holds, the n name entries. Its anchor chunks
// (level 1): 0x08 0x00, m, the smallest and largest key, the m text positions (u32), the m
// name entries. Every number is big-endian; a chunk goes to the record writer as built.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "conv/out/exports.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"
#include "quorbel_format/names.hpp"
#include "quorbel_format/seal.hpp"

namespace quorbel::conv::export_names {

// The most bytes a chunk holds, and the most chunks a record holds.
inline constexpr std::size_t CHUNK_LIMIT = 4096;
inline constexpr std::size_t GROUP_CHUNKS = 8;
// The head of a page chunk and of an anchor chunk, and what one entry adds beyond its name.
inline constexpr std::size_t PAGE_CHUNK_HEAD = 12;
inline constexpr std::size_t ANCHOR_CHUNK_HEAD = 8;
inline constexpr std::size_t PAGE_ENTRY_EXTRA = 4;    // length byte, zero byte, u16 count
inline constexpr std::size_t ANCHOR_ENTRY_EXTRA = 6;  // length byte, zero byte, u32 position

// Appends a name entry: its length (one byte below 128, else two bytes, the first with bit 7
// set: a 15-bit length), its bytes and a zero byte. Names here are at most 4096 bytes.
void push_name_entry(quorbel_format::Bytes& chunk, quorbel_format::ByteView name);

// The smallest and largest key met; empty (first 0xFFFF, last 0) until the first.
struct KeySpan {
    std::uint16_t first = 0xFFFF;
    std::uint16_t last = 0;
    void add(std::uint16_t key) {
        if (key < first) first = key;
        if (key > last) last = key;
    }
    void add(const KeySpan& other) {
        if (other.first < first) first = other.first;
        if (other.last > last) last = other.last;
    }
    friend bool operator==(const KeySpan&, const KeySpan&) = default;
};

// A page placed in a record: its index in the table's pages and the anchors of it the record holds.
struct PackedPage {
    std::size_t page = 0;
    std::uint32_t anchors = 0;
    friend bool operator==(const PackedPage&, const PackedPage&) = default;
};

struct PageChunk {
    std::vector<PackedPage> pages;
    KeySpan keys;  // may still count a page taken back out
    std::uint32_t anchor_total = 0;
};

struct AnchorChunk {
    std::vector<std::size_t> anchors;  // indices in the table's anchors
    KeySpan keys;
};

// What one record holds.
struct ExportGroup {
    std::vector<PageChunk> page_chunks;
    std::vector<AnchorChunk> anchor_chunks;
    KeySpan page_keys;
    KeySpan anchor_keys;
};

// Packs the table's pages, each with its anchors, into groups. The table must outlive the packer
// and keep its names within their limits (MAX_EXPORTED_PAGE_NAME, MAX_EXPORTED_ANCHOR_NAME).
//
// Budgets: a page entry costs its name length + 4 and an anchor entry its length + 6 (each one
// more at 128 or more); a chunk closes before an entry that would bring it over CHUNK_LIMIT; a
// group closes when its closed chunks and the other level's open chunk come to GROUP_CHUNKS. A
// page whose anchors run over a group is placed again as the first page of the next group; a
// page left with no anchor in a group is taken back out of it.
class ExportPacker {
public:
    explicit ExportPacker(const out::ExportTable& table);

    // Commits the previous page, then places the next one and its anchors, closing chunks and
    // groups as needed. Answers true, having closed everything still open, when there is no
    // next page.
    [[nodiscard]] bool next_page();

    // The groups closed so far, in order, each holding at least one chunk.
    [[nodiscard]] const std::vector<ExportGroup>& groups() const { return groups_; }

private:
    struct OpenPages {
        PageChunk chunk;
        std::size_t size = PAGE_CHUNK_HEAD;
    };
    struct OpenAnchors {
        AnchorChunk chunk;
        std::size_t size = ANCHOR_CHUNK_HEAD;
    };

    [[nodiscard]] std::size_t page_cost(std::size_t page) const;
    void commit_page();
    void place_page(std::size_t page);
    void close_page_chunk();
    void close_anchor_chunk();
    void close_group();
    [[nodiscard]] std::size_t closed_chunks() const {
        return group_.page_chunks.size() + group_.anchor_chunks.size();
    }

    const out::ExportTable& table_;
    std::size_t next_ = 0;
    bool placed_ = false;  // the current page's entry is the last of the open page chunk
    OpenPages pages_;
    OpenAnchors anchors_;
    ExportGroup group_;
    std::vector<ExportGroup> groups_;
};

// The sealed 0x0F records of an export table, in group order (none for a table without pages).
// A table whose page runs or names break the limits above answers the result code 0xFFFFFFFF.
[[nodiscard]] quorbel_format::ConvResult<std::vector<quorbel_format::SealedRecord>> write_records(
    const out::ExportTable& table);

}  // namespace quorbel::conv::export_names
