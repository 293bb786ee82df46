#pragma once
// The anchor index of a read document: the anchor names its 04 0f records export, each at its
// text position, and the text positions its internal links lead to. Both are spread over the
// whole document, so they are gathered once, on up to 16 threads, from work items handed out in
// turn: one per exported-names record of section 16, then one per MiB of text for the links of
// section 5. Results are merged in item order, so the index does not depend on the threads.
//
// The anchor names held are bounded by the file's own length: once the names read pass it,
// the names are read again on the calling thread, in record order, as far as they fit.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/error.hpp"

namespace quorbel_format {

// An anchor name at a text position; its bytes (as stored, not decoded) are [start, end) of the
// buffer that holds it.
struct AnchorName {
    std::uint32_t position = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    friend bool operator==(const AnchorName&, const AnchorName&) = default;
};

struct AnchorIndex {
    std::vector<AnchorName> names;      // by position; equal positions in record order
    Bytes name_bytes;                   // the names' bytes back to back
    std::vector<std::uint32_t> targets; // ascending, without duplicates
    std::optional<ReadError> error;     // the first met, in item order

    [[nodiscard]] ByteView name(const AnchorName& n) const {
        return ByteView(name_bytes).subspan(n.start, n.end - n.start);
    }
    friend bool operator==(const AnchorIndex&, const AnchorIndex&) = default;
};

// One piece of the work: the exported-names record `first` (kind Names), or the links whose
// keys lie in [first, second) (kind Targets).
struct ReadItem {
    enum class Kind : std::uint32_t { Names = 0, Targets = 1 };
    Kind kind = Kind::Names;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    friend bool operator==(const ReadItem&, const ReadItem&) = default;
};

// The bytes of anchor names that the workers may hold together: at most the file's length.
struct NameBudget {
    std::uint64_t limit = 0;
    std::atomic<std::uint64_t> total{0};
    std::atomic<bool> exceeded{false};
};

// What one item answers.
struct ItemNames {  // the non-empty anchor names of a record, in record order
    std::vector<AnchorName> names;
    Bytes bytes;
};
struct NotNamesRecord {};
struct BudgetPassed {};
using ItemTargets = std::vector<std::uint32_t>;  // ascending, without duplicates
using ItemResult = std::variant<ItemNames, NotNamesRecord, BudgetPassed, ItemTargets, ReadError>;

namespace reader {

inline constexpr std::size_t LINK_SECTION = 5;  // the links: key start, value length, second target
inline constexpr std::size_t MAX_READ_THREADS = 16;
// A document smaller than this is read on the calling thread: its few records take less time
// than starting a thread.
inline constexpr std::size_t ONE_THREAD_BYTES = 256 * 1024;
inline constexpr std::uint32_t TARGET_RANGE = 0x100000;  // text bytes per links item
// Link target values from here up are not text positions.
inline constexpr std::uint32_t FIRST_NON_POSITION = 0x40000000;

// The items of a document in item order: the records of section 16 that the file holds, then
// the text ranges (at least one, [0, 0) for an empty text).
[[nodiscard]] std::vector<ReadItem> read_items(const Document& document);

// Reads one item. Safe to call from several threads at once on one document and budget.
[[nodiscard]] ItemResult read_item(const Document& document, const ReadItem& item, NameBudget& budget);

// Builds the index on min(threads, 16, items) threads, the calling thread included. The same
// index for any thread count. An internal failure of a worker is thrown again here once every
// thread has ended.
[[nodiscard]] AnchorIndex read_all(const Document& document, std::size_t threads);

}  // namespace reader

}  // namespace quorbel_format
