#pragma once
// The ExternalDocuments state of a document: the specifications of other documents that
// links may lead into, the targets registered in each of them, and the numbering of those
// targets that the external-targets record is written from: the plain data, and the
// operations that register, number and find targets in it (the match of link addresses
// against the specifications is in externals/match.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "quorbel_format/bytes.hpp"

namespace quorbel::css::externals {

// `ExternalSpec::use_flags` bits.
inline constexpr std::uint32_t USE_MATCHED = 1;   // some link matched the specification
inline constexpr std::uint32_t USE_NUMBERED = 4;  // its targets are numbered
// `ExternalSpec::flags`: the low 16 bits are the Lookup value (0 ByName, 1 ByID, 2 ByOffset).
inline constexpr std::uint32_t LOOKUP_MASK = 0xFFFF;
inline constexpr std::uint32_t KEEP_PREFIX = 0x10000;   // the page name keeps the prefix
inline constexpr std::uint32_t WHOLE_PREFIX = 0x20000;  // a link equal to the prefix matches too

// Target numbers of pages and anchors: not a target, a target not numbered yet, or (above 0)
// the target's number, its position in the flat list plus 1.
inline constexpr std::int32_t NOT_TARGET = 0;
inline constexpr std::int32_t NOT_NUMBERED = INT32_MIN;

// Page keys (A-Z lowered) and anchor keys (exact) of an other-document table; a key is at
// most 512 bytes.
inline constexpr std::size_t MAX_KEY = 512;

// `ExternalSpec::table` of a specification without targets.
inline constexpr std::uint32_t NO_TABLE = 0xFFFFFFFFu;

// One specification, in the order added; its index is the number links use in their keys.
struct ExternalSpec {
    quorbel_format::Bytes path;    // the other document
    quorbel_format::Bytes prefix;  // the address prefix
    quorbel_format::Bytes map_file;
    std::uint32_t use_flags = 0;
    std::uint32_t table = NO_TABLE;  // its other-document table, none until its first target
    std::uint32_t flags = 0;
};

struct TargetAnchor {
    quorbel_format::Bytes name;
    std::int32_t number = NOT_NUMBERED;
};

struct TargetPage {
    quorbel_format::Bytes name;  // as the link gave it, letter case unchanged
    // Absent until the page's first anchor.
    std::optional<std::vector<TargetAnchor>> anchors;
    std::unordered_map<std::string, std::uint32_t> anchor_index;  // exact name -> anchor
    std::int32_t number = NOT_TARGET;
};

// The targets of one other document, in registration order.
struct OtherDocument {
    std::vector<TargetPage> pages;
    std::unordered_map<std::string, std::uint32_t> page_index;  // lowered page key -> page
};

struct SpecInUse {
    std::uint32_t spec;
    std::uint32_t pages;    // target pages numbered
    std::uint32_t targets;  // targets numbered
};

struct PageInUse {
    std::uint32_t table;
    std::uint32_t page;
    std::uint32_t targets;  // targets numbered in that page
};

struct PageTarget {};
struct AnchorTarget {
    std::uint32_t table;
    std::uint32_t page;
    std::uint32_t anchor;
};
using FlatTarget = std::variant<PageTarget, AnchorTarget>;

// The five lists.
struct State {
    std::vector<ExternalSpec> specs;
    std::vector<OtherDocument> tables;
    std::vector<SpecInUse> specs_in_use;
    std::vector<PageInUse> pages_in_use;
    std::vector<FlatTarget> targets;  // number = position + 1
};

// Failures of the table operations, as the converter's values: a key over `MAX_KEY` bytes
// (-1), a specification index past the list (0x80000000 from add and find, 1 from number).
// The finish checks indices before it calls, and turns a key too long into a refusal.
inline constexpr std::uint32_t KEY_TOO_LONG = 0xFFFFFFFFu;
inline constexpr std::uint32_t SPEC_PAST_LIST = 0x80000000u;
inline constexpr std::uint32_t NUMBER_PAST_LIST = 1;

// A look-up answers the index found, none when the key is absent, or a failure code.
using Lookup = tl::expected<std::optional<std::uint32_t>, std::uint32_t>;

enum class KeyKind { Page, Anchor };

// Appends a specification, not yet used and without a table.
void push_spec(State& state, quorbel_format::ByteView path, quorbel_format::ByteView prefix,
               quorbel_format::ByteView map_file, std::uint32_t flags);

// Registers the page `page` of the specification's other document as a target, or, when
// `anchor` is not empty, that anchor of the page. The specification's table and the page's
// anchor list are made on first need; a page registered only for its anchors is not itself
// a target. Fails with `KEY_TOO_LONG` (before anything changes) or `SPEC_PAST_LIST`.
[[nodiscard]] tl::expected<void, std::uint32_t> add_target(State& state, std::uint32_t spec,
                                                           quorbel_format::ByteView page,
                                                           quorbel_format::ByteView anchor);

// Numbers the targets of the specification not numbered yet, appending them to the flat
// list: its pages from the last registered to the first, each page's own target before its
// anchors, the anchors from last to first. Records the pages and the specification in use
// when any target got a number, and marks the specification numbered; a numbered
// specification, or one without targets, is left alone. Fails with `NUMBER_PAST_LIST`.
[[nodiscard]] tl::expected<void, std::uint32_t> number_targets(State& state, std::uint32_t spec);

// The index in the flat list of a numbered target (the page itself when `anchor` is empty),
// none when it is not a numbered target, or `KEY_TOO_LONG` / `SPEC_PAST_LIST`.
[[nodiscard]] Lookup find_target(const State& state, std::uint32_t spec, quorbel_format::ByteView page,
                                 quorbel_format::ByteView anchor);

// Looks a key up in a page map (ASCII A-Z lowered first) or an anchor map (exact); a key
// over `MAX_KEY` bytes fails with `KEY_TOO_LONG` without looking.
[[nodiscard]] Lookup lookup_key(KeyKind kind, const std::unordered_map<std::string, std::uint32_t>& map,
                                quorbel_format::ByteView key);

}  // namespace quorbel::css::externals
