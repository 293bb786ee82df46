/*
 * Stores shared byte strings once, hands out growing offsets as their handles and counts their
 * uses. `intern` fills three structures together: the strings, the entries describing them and the
 * map from bytes to entry position. `order_by_use` numbers entries without moving them, so handles
 * and positions stay valid.
 */
#include "css/cells/pool.hpp"

#include <algorithm>

#include "sdoc/class_entries.hpp"

namespace quorbel::css::cells {

namespace qf = quorbel_format;

std::uint32_t StringPool::intern(qf::ByteView bytes, std::uint32_t previous) {
    const std::string_view key(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (auto found = index_.find(key); found != index_.end()) {
        Entry& entry = entries_[found->second];
        if (entry.offset != previous && entry.uses != 0xFFFF) ++entry.uses;
        return entry.offset;
    }
    // From a size of 4096, a 20-byte string gets handle 4112 and leaves the size at 4132; the next
    // gets 4148.
    const std::uint32_t offset = qf::narrow<std::uint32_t>(std::uint64_t{size_} + 16);
    size_ = qf::narrow<std::uint32_t>(std::uint64_t{offset} + bytes.size());
    // The map and the entry must view this copy, as the caller's bytes may not outlive the call.
    const std::string_view stored = storage_.emplace_back(key);
    index_.emplace(stored, qf::narrow<std::uint32_t>(entries_.size()));
    entries_.push_back({stored, offset, 1, 0});
    return offset;
}

void StringPool::rewrite(std::size_t position, qf::ByteView bytes) {
    if (position >= entries_.size()) qf::internal_error("a pool entry rewritten past the entries");
    std::string& stored = storage_[position];
    if (bytes.size() != stored.size()) qf::internal_error("a pool entry rewritten with another length");
    // The old key has to leave the map before its bytes change, or its hash would no longer match.
    // Equal bytes may be mapped to another entry, which must stay.
    if (auto found = index_.find(std::string_view(stored)); found != index_.end() && found->second == position) {
        index_.erase(found);
    }
    std::copy(bytes.begin(), bytes.end(), stored.begin());  // same length: the views stay valid
    // Does nothing when another entry already holds these bytes in the map.
    index_.try_emplace(std::string_view(stored), qf::narrow<std::uint32_t>(position));
}

qf::ConvResult<std::vector<PooledString>> StringPool::order_by_use(std::size_t n) {
    if (n > entries_.size()) return qf::fail_code(E_POOL_ORDER);
    std::vector<std::uint16_t> uses;
    uses.reserve(n);
    for (std::size_t i = 0; i < n; ++i) uses.push_back(entries_[i].uses);
    const std::vector<std::size_t> order = shell_order(uses);
    std::vector<PooledString> out;
    out.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        Entry& entry = entries_[order[k]];
        entry.number = static_cast<std::uint16_t>(k);  // wraps past 65535 entries, as the numbers do
        out.push_back({entry.offset, qf::narrow<std::uint32_t>(entry.bytes.size())});
    }
    // Each successful call adds this again, so a second ordering grows the size twice.
    size_ = qf::narrow<std::uint32_t>(std::uint64_t{size_} + 8 * std::uint64_t{n});
    return out;
}

// The halving search relies on `entries_` staying in the order added, where offsets ascend.
const StringPool::Entry* StringPool::find(std::uint32_t offset) const {
    auto at = std::lower_bound(entries_.begin(), entries_.end(), offset,
                               [](const Entry& e, std::uint32_t o) { return e.offset < o; });
    return at != entries_.end() && at->offset == offset ? &*at : nullptr;
}

}  // namespace quorbel::css::cells
