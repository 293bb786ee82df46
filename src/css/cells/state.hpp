#pragma once
// The working state of the writer close: the property-kind entries and their interning maps,
// the format runs and the use counts of the paragraph, character and cell formats, the
// paragraph group list with its statistics, the table options and the colour-use mask. The
// close owns it for its duration and hands it by reference to its passes.

#include <array>
#include <cstdint>
#include <vector>

#include "css/builder/records.hpp"
#include "css/kinds.hpp"

namespace quorbel::css::cells {

// The table-options word, by bit value.
inline constexpr std::uint32_t IGNORE_TABLES = 0x01;
inline constexpr std::uint32_t USE_MINIMUM_DEPTH = 0x02;
inline constexpr std::uint32_t USE_MAXIMUM_BOTTOM_REACH = 0x04;
inline constexpr std::uint32_t UNFOLD_FULL_PAGE_TABLES = 0x08;
inline constexpr std::uint32_t IGNORE_PIXEL_WIDTHS = 0x10;

// How often a format is used, and the property index its entry got (0: no entry).
struct FormatUse {
    std::uint32_t uses = 0;
    std::uint32_t property = 0;
    friend bool operator==(const FormatUse&, const FormatUse&) = default;
};

// A paragraph group the close keeps: one 20-byte entry of the group list.
struct GroupEntry {
    std::uint32_t next = builder::NONE;  // 20 x the index of the next entry at its level and parent
    std::uint32_t level = 0;             // the level in the low 16 bits; GROUP_HAS_KEPT_CHILD
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t paragraph = 0;         // paragraph format index
    friend bool operator==(const GroupEntry&, const GroupEntry&) = default;
};
inline constexpr std::uint32_t GROUP_HAS_KEPT_CHILD = 0x10000;

// What the group pass counted.
struct GroupStats {
    std::uint32_t groups = 0;        // entries kept
    std::uint32_t levels = 0;        // the deepest level plus one
    std::uint32_t level = 0;         // the level open after the last group
    std::uint32_t widest_level = 0;  // the most entries kept at one level
    friend bool operator==(const GroupStats&, const GroupStats&) = default;
};

struct WriterState {
    kinds::KindLists kind_entries;                  // per kind, entries in order of first use
    std::vector<FormatUse> cell_format_uses;        // per cell format; empty without tables
    std::vector<builder::FormatRun> paragraph_runs;  // the copy of the builder's runs
    std::vector<FormatUse> paragraph_uses;          // per paragraph format
    std::vector<builder::FormatRun> character_runs;
    std::vector<FormatUse> character_uses;          // per character format
    std::vector<GroupEntry> groups;                 // the paragraph groups kept
    std::uint32_t table_options = 0;                // IGNORE_TABLES ... IGNORE_PIXEL_WIDTHS
    std::array<builder::KeyMap, kinds::KIND_COUNT> kind_index{};  // entry bytes -> position
    std::array<std::uint32_t, kinds::KIND_COUNT> kind_counts{};   // entries counted per kind
    GroupStats group_stats;
    std::uint8_t colour_use = 0;                    // COLOUR_USE_* bits of the colours interned
};

}  // namespace quorbel::css::cells
