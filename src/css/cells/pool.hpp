#pragma once
// The string pool of the writer close: records that many places of a document share (row
// groups, page property records) kept once, counted by use and numbered by descending use.

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::css::cells {

// The code `StringPool::order_by_use` answers when asked for more entries than it holds.
inline constexpr std::uint32_t E_POOL_ORDER = 0xFFFFFFFFu;

// Where an ordered entry lies: its handle and its length in bytes.
struct PooledString {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    friend bool operator==(const PooledString&, const PooledString&) = default;
};

class StringPool {
public:
    struct Entry {
        std::string_view bytes;      // the pool's own copy
        std::uint32_t offset = 0;    // the handle `intern` answers
        std::uint16_t uses = 1;      // saturates at 0xFFFF
        std::uint16_t number = 0;    // 0 until `order_by_use` numbers the entry
    };

    // An empty pool whose running size starts at `initial_size` (4096 at every use).
    explicit StringPool(std::uint32_t initial_size) : size_(initial_size) {}
    // The entries and the map view the pool's own strings: a copy would view the original's.
    StringPool(const StringPool&) = delete;
    StringPool& operator=(const StringPool&) = delete;
    StringPool(StringPool&&) = default;
    StringPool& operator=(StringPool&&) = default;

    // Adds `bytes`, or counts one more use of them, and answers the entry's handle. A new
    // string gets the running size before the call plus 16 (so a caller can tell it is
    // new) and grows the running size by its length plus 16. A present string whose handle
    // equals `previous` (the handle the caller got from its preceding call, or 0) changes
    // nothing: a run of consecutive repeats counts once.
    [[nodiscard]] std::uint32_t intern(quorbel_format::ByteView bytes, std::uint32_t previous);

    // Numbers the first `n` entries by descending use with the Shell sort of
    // `order_by_count` (entry at position k gets number k, kept in 16 bits: it wraps past
    // 65535 entries), grows the running size by 8 per entry, and answers the entries in
    // their new order. Fails with `E_POOL_ORDER`, changing nothing, when `n` is above the
    // number of entries.
    [[nodiscard]] quorbel_format::ConvResult<std::vector<PooledString>> order_by_use(std::size_t n);

    // The entry with the handle `offset`, or none.
    [[nodiscard]] const Entry* find(std::uint32_t offset) const;

    // The entries, in the order added.
    [[nodiscard]] std::span<const Entry> entries() const { return entries_; }

    // Writes `bytes` over the entry at `position` (in the order added), keeping its handle,
    // uses and number: the writer close fills fields of its records once they are counted.
    // The length must stay the same (another length, or a position past the entries, is a
    // program fault). Meant for after the interning: once two entries hold equal bytes, both
    // stay, and `intern` of those bytes may answer either of them or a new entry.
    void rewrite(std::size_t position, quorbel_format::ByteView bytes);

    [[nodiscard]] std::uint32_t running_size() const { return size_; }
    [[nodiscard]] std::size_t size() const { return entries_.size(); }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    // The strings own the bytes (a deque keeps them in place as it grows); the entries and
    // the map view them.
    std::deque<std::string> storage_;
    std::unordered_map<std::string_view, std::uint32_t, Hash, std::equal_to<>> index_;
    std::vector<Entry> entries_;  // in the order added, so their offsets grow
    std::uint32_t size_;
};

}  // namespace quorbel::css::cells
