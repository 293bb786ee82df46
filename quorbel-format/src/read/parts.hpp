#pragma once
// What a read document computes on first use: its once-computed parts and its cache of
// decoded text blocks, shared by every thread that reads the document.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "quorbel_format/read/anchors.hpp"
#include "quorbel_format/read/classes.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/kinds.hpp"
#include "quorbel_format/read/names.hpp"
#include "quorbel_format/read/once.hpp"
#include "quorbel_format/read/tables.hpp"
#include "quorbel_format/read/text.hpp"

namespace quorbel_format {

// The 04 0f records of a document decoded so far, by record number, with the estimated bytes
// of those kept: the lock guards the map and the sum, and a value once in the map stays.
struct DecodedNameRecords {
    std::mutex mutex;
    std::unordered_map<std::uint32_t, std::shared_ptr<const tl::expected<ExportedNames, ReadError>>> by_record;
    std::uint64_t kept = 0;
};

struct DocumentParts {
    // A PalmDoc document has no bookmarks: they start computed, empty.
    explicit DocumentParts(bool palmdoc)
        : bookmarks(palmdoc ? OnceCell<std::vector<Bookmark>>(std::vector<Bookmark>{})
                            : OnceCell<std::vector<Bookmark>>()) {}

    TextBlockCache text_cache;
    std::atomic<std::uint64_t> records_decoded{0};
    OnceCell<PropertyKinds> property_kinds;    // Document::property_kinds
    OnceCell<ImageTable> image_table;          // reader::image_table
    OnceCell<SectionTables> section_tables;    // reader::section_tables
    OnceCell<LinkTargetTable> link_targets;  // reader::link_targets
    DecodedNameRecords exported_names;         // reader::exported_names of a document
    OnceCell<std::vector<Bookmark>> bookmarks;  // reader::bookmarks
    OnceCell<TableClasses> table_classes;      // reader::table_classes
    OnceCell<AnchorIndex> anchor_index;         // Document::anchor_index
    OnceCell<std::vector<std::uint32_t>> page_starts;  // Document::page_starts
};

}  // namespace quorbel_format
