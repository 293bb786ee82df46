#pragma once
// The export table of a document that exports its names: each page under its address relative
// to the document's first page, with its anchors, in the order of the exported-names records
// (conv/export_names.hpp writes them).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "css/builder.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::conv::out {

// The longest page name and anchor name exported: a page whose name is longer is left out.
inline constexpr std::size_t MAX_EXPORTED_PAGE_NAME = 1024;
inline constexpr std::size_t MAX_EXPORTED_ANCHOR_NAME = 2048;
// The key of the empty name (and of a page's top anchor).
inline constexpr std::uint16_t EMPTY_NAME_KEY = 0xFFFF;

struct ExportedPage {
    quorbel_format::Bytes name;      // at most MAX_EXPORTED_PAGE_NAME bytes; may be empty
    std::uint64_t first_anchor = 0;  // in ExportTable::anchors
    std::uint64_t anchor_count = 0;  // at least 1: the top anchor
    std::uint16_t key = 0;           // name key of the name with A-Z lowered
    friend bool operator==(const ExportedPage&, const ExportedPage&) = default;
};

struct ExportedAnchor {
    quorbel_format::Bytes name;  // at most MAX_EXPORTED_ANCHOR_NAME bytes; empty for the page's top
    std::uint32_t position = 0;  // text position
    std::uint16_t key = 0;       // name key of the exact bytes
    friend bool operator==(const ExportedAnchor&, const ExportedAnchor&) = default;
};

// The pages, sorted by key, then by their bytes with A-Z folded (a prefix first), each kept
// once (the first met); the anchors, one run per page in the order the builder holds the pages,
// each run sorted by key, then by exact bytes (a prefix first), each name kept once.
struct ExportTable {
    std::vector<ExportedPage> pages;
    std::vector<ExportedAnchor> anchors;
};

// The export table of a finished builder. The first link target's name is the base address;
// each page's name is its target's name relative to it: "../" for each folder of the base not
// shared, then the page's path from the first folder not shared (folders compared without
// ASCII case), then "?" and the query when the query is not empty; a page on another scheme
// or host keeps its whole address. A page's anchors are its top (empty name, its start) and
// the names of its name list, but those at position NONE.
//
// Refuses ("FUN_1001be00") a builder without targets or whose first target name is over
// 2048 bytes, and ("FUN_100384e0") an address that does not crack. The result code
// 0xFFFFFFFF answers a page whose target or name list names nothing, a target name over 2048
// bytes, an anchor name over MAX_EXPORTED_ANCHOR_NAME bytes and a name list shorter than
// the page's name count.
[[nodiscard]] quorbel_format::ConvResult<ExportTable> export_table(const css::builder::DocumentBuilder& builder);

}  // namespace quorbel::conv::out
