#include "css/rules.hpp"

#include "text.hpp"

namespace quorbel::css {

std::size_t NameTable::hash(std::string_view name) const {
    std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a
    for (const char c : name) {
        h ^= static_cast<unsigned char>(fold_ ? text::ascii_lower(c) : c);
        h *= 0x100000001b3ULL;
    }
    return static_cast<std::size_t>(h ^ (h >> 32));
}

bool NameTable::same(std::string_view a, std::string_view b) const {
    return fold_ ? text::equal_ascii_folded(a, b) : a == b;
}

std::string_view NameTable::name(std::uint32_t n) const {
    const std::size_t start = n == 0 ? 0 : ends_[n - 1];
    return std::string_view(bytes_).substr(start, ends_[n] - start);
}

std::size_t NameTable::slot_of(std::string_view name, std::size_t h) const {
    const std::size_t mask = index_.size() - 1;
    for (std::size_t at = h & mask;; at = (at + 1) & mask) {
        const std::uint32_t n = index_[at];
        if (n == NO_INDEX || same(this->name(n), name)) return at;
    }
}

std::uint32_t NameTable::find(std::string_view name) const {
    if (index_.empty()) return NO_INDEX;
    return index_[slot_of(name, hash(name))];
}

void NameTable::grow_index() {
    index_.assign(index_.empty() ? 16 : index_.size() * 2, NO_INDEX);
    const std::size_t mask = index_.size() - 1;
    for (std::uint32_t n = 0; n < size(); ++n) {
        std::size_t at = hash(name(n)) & mask;
        while (index_[at] != NO_INDEX) at = (at + 1) & mask;
        index_[at] = n;
    }
}

std::uint32_t NameTable::intern(std::string_view name) {
    // The index stays at most half full, so every probe ends at an empty slot.
    if ((ends_.size() + 1) * 2 > index_.size()) grow_index();
    const std::size_t at = slot_of(name, hash(name));
    if (index_[at] != NO_INDEX) return index_[at];
    const auto n = quorbel_format::narrow<std::uint32_t>(ends_.size());
    if (n >= ANY_ELEMENT) quorbel_format::internal_error("a name table holds 2^31 names");
    bytes_.append(name);
    ends_.push_back(bytes_.size());
    index_[at] = n;
    return n;
}

}  // namespace quorbel::css
