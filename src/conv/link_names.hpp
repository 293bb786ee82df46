#pragma once
// The external-targets records (kind 0x10): the targets of a document's links into other
// documents, as three levels of items (the other documents, their pages, the targets: a page
// itself or an anchor of it) packed into groups of at most 8 chunks, one sealed record per group.
//
// A record's header (12 bytes): 10 00 00 00, then big-endian the indices of the group's first
// and last target in the flat list of targets. Its document chunks (level 0) and page chunks
// (level 1): 0x08 0x00, n, the target total, 0x00 0x00, the n per-item counts of the targets
// this record holds, the n name entries. Its target chunks (level 2): 0x04, the kind 0, m, the
// m name entries (empty for a link to the page itself). Every number is big-endian.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "css/externals.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"
#include "quorbel_format/seal.hpp"

namespace quorbel::conv::link_names {

// Result codes: an index of the tables that names nothing, and counts the lists do not hold.
inline constexpr std::uint32_t E_INDEX_PAST_LIST = 0x85030001u;
inline constexpr std::uint32_t E_COUNTS_DIFFER = 0x85030003u;

// The longest page or anchor name of a target, and the most bytes a chunk holds.
inline constexpr std::size_t MAX_TARGET_NAME = 4096;
inline constexpr std::size_t CHUNK_LIMIT = 4096;
inline constexpr std::size_t GROUP_CHUNKS = 8;
// Chunk heads, and what an entry adds beyond its name.
inline constexpr std::size_t ITEM_CHUNK_HEAD = 8;
inline constexpr std::size_t TARGET_CHUNK_HEAD = 4;
inline constexpr std::size_t ITEM_ENTRY_EXTRA = 4;    // length byte, zero byte, u16 count
inline constexpr std::size_t TARGET_ENTRY_EXTRA = 6;  // budgeted: 4 more than it writes

// One item of a level: its name and how many items of the next level belong to it.
struct LinkItem {
    quorbel_format::Bytes name;
    std::uint32_t children = 0;
    friend bool operator==(const LinkItem&, const LinkItem&) = default;
};

// The three levels: the documents (specification paths), their target pages, the targets.
struct LinkItems {
    std::vector<LinkItem> documents;
    std::vector<LinkItem> pages;
    std::vector<LinkItem> targets;
};

// The items of the tables, for each specification in use in order. Refuses a specification
// whose Lookup is not ByName ("FUN_100af360") and page or anchor names over MAX_TARGET_NAME
// bytes ("FUN_100af4a0", "FUN_100af360"); E_INDEX_PAST_LIST for a specification, table, page
// or anchor index that names nothing; E_COUNTS_DIFFER when the pages or targets of a
// specification in use are not in the lists, do not add up to its counts, or are none.
[[nodiscard]] quorbel_format::ConvResult<LinkItems> link_items(const css::externals::State& tables);

// An item placed in a record, with the targets of it the record holds.
struct PackedItem {
    std::size_t item = 0;
    std::uint32_t targets = 0;
    friend bool operator==(const PackedItem&, const PackedItem&) = default;
};

// What one record holds: per level its chunks (documents and pages as packed items, targets as
// indices), and the range of targets.
struct LinkGroup {
    std::vector<std::vector<PackedItem>> document_chunks;
    std::vector<std::vector<PackedItem>> page_chunks;
    std::vector<std::vector<std::size_t>> target_chunks;
    std::uint32_t first_target = 0;
    std::uint32_t last_target = 0;
};

// Packs the items into groups, target after target. The items must outlive the packer, and
// every document must have pages and every page targets, their counts adding up.
//
// Budgets: a document or page entry costs its name length + 4 (one more at 128 or more) and
// its chunk closes before an entry that would bring it to CHUNK_LIMIT; a target entry costs
// its length + 6 (one more at 128 or more) and the target chunk, starting at 4, closes before
// a target when its size, the targets in it and the entry would come to 4095. After a chunk
// closes, the group closes when its closed chunks and the other levels' open chunks that hold
// an item come to GROUP_CHUNKS: the current document, and on a target chunk's overflow the
// current page too, are placed again as first entries of the next group. An item left with no
// target in a group is taken back out of it.
class LinkPacker {
public:
    explicit LinkPacker(const LinkItems& items);

    // Commit the current document (page) and place the next one; true when there is none.
    [[nodiscard]] bool next_document();
    [[nodiscard]] bool next_page();
    // Places the next target under the current page, stepping to the next page and document
    // as theirs are used up; true, having closed everything still open, when there is none.
    [[nodiscard]] bool next_target();

    // The groups closed so far, in order, each holding at least one chunk.
    [[nodiscard]] const std::vector<LinkGroup>& groups() const { return groups_; }

private:
    struct OpenItems {
        std::vector<PackedItem> entries;
        std::uint32_t target_total = 0;
        std::size_t size = ITEM_CHUNK_HEAD;
        bool placed = false;  // the current item's entry is the last of `entries`
        std::optional<std::size_t> current;
        std::size_t next = 0;       // the next item of the level
        std::uint32_t left = 0;     // children of the current item not reached yet
    };
    struct OpenTargets {
        std::vector<std::size_t> targets;
        std::size_t size = TARGET_CHUNK_HEAD;
    };
    enum Level : std::size_t { Documents = 0, Pages = 1, Targets = 2 };

    [[nodiscard]] bool next_item(Level level);
    void commit(Level level);
    void place(Level level, std::size_t item);
    void close_chunk(Level level);
    // Closes the group when it has come to GROUP_CHUNKS after a chunk of `level` closed.
    void check_group(Level level);
    [[nodiscard]] std::size_t closed_chunks() const;
    [[nodiscard]] bool holds_item(Level level) const;
    [[nodiscard]] const std::vector<LinkItem>& items_of(Level level) const;

    const LinkItems& items_;
    std::array<OpenItems, 2> open_;
    OpenTargets targets_;
    std::size_t next_target_ = 0;
    LinkGroup group_;
    std::vector<LinkGroup> groups_;
};

// The sealed 0x10 records of the builder's ExternalDocuments tables, in group order: none
// without tables or without a target. Fails as link_items does, and refuses ("FUN_100b0010") a
// chunk that would pass CHUNK_LIMIT bytes (a document path or page name over 4083 bytes, a
// target name over 4089 bytes), before building it.
[[nodiscard]] quorbel_format::ConvResult<std::vector<quorbel_format::SealedRecord>> write_records(
    const std::optional<css::externals::State>& tables);

}  // namespace quorbel::conv::link_names
