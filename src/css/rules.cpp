#include "css/rules.hpp"

#include <algorithm>

#include "text.hpp"

namespace quorbel::css {

namespace {

// Room for `wanted` elements: at least twice what the list had room for, so that growing by
// steps stays linear however many sheets ask.
template <class List>
void grow_to(List& list, std::size_t wanted) {
    if (wanted <= list.capacity()) return;
    list.reserve(std::max(wanted, 2 * list.capacity()));
}

}  // namespace

std::size_t NameTable::hash(std::string_view name) const { return hash_of(name, fold_); }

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

std::uint32_t NameTable::find(std::string_view name) const { return find(name, hash(name)); }

std::uint32_t NameTable::find(std::string_view name, std::size_t h) const {
    if (index_.empty()) return NO_INDEX;
    return index_[slot_of(name, h)];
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

void NameTable::reserve_more(std::size_t more, std::size_t bytes) {
    grow_to(ends_, ends_.size() + more);
    grow_to(bytes_, bytes_.size() + bytes);
    // The index stays at most half full: it grows now to what `more` names need.
    std::size_t slots = index_.empty() ? 16 : index_.size();
    while ((ends_.size() + more + 1) * 2 > slots) slots *= 2;
    if (slots != index_.size()) {
        index_.assign(slots / 2, NO_INDEX);  // grow_index doubles it
        grow_index();
    }
}

void NameTable::truncate(std::uint32_t count) {
    while (size() > count) {
        const std::uint32_t n = size() - 1;
        const std::size_t mask = index_.size() - 1;
        std::size_t hole = hash(name(n)) & mask;
        while (index_[hole] != n) hole = (hole + 1) & mask;
        // The names after the hole in its run of filled slots move back into it when the hole
        // lies between their own slot and where they stand, so that every probe still finds
        // them before an empty slot.
        for (std::size_t at = (hole + 1) & mask; index_[at] != NO_INDEX; at = (at + 1) & mask) {
            const std::size_t home = hash(name(index_[at])) & mask;
            const bool reachable = hole < at ? (home <= hole || home > at) : (home <= hole && home > at);
            if (reachable) {
                index_[hole] = index_[at];
                hole = at;
            }
        }
        index_[hole] = NO_INDEX;
        ends_.pop_back();
        bytes_.resize(ends_.empty() ? 0 : ends_.back());
    }
}

StoreMark RuleStore::mark() const {
    return StoreMark{elements.size(), attributes.size(), values.size(), simples.size(), conditions.size(),
                     rules.size(), declarations.size(), entries.size(), value_bytes.size(), chain_heads.size(),
                     named_end};
}

void RuleStore::reserve_for_sheet(std::size_t text_bytes) {
    // Ratios above those of ordinary sheets (the built-in one has about a selector in every 30
    // bytes and a declaration block in every 90), so that such a sheet fits at once; a sheet
    // denser than that grows its lists as before. Room is taken for ordinary sizes only: a large
    // sheet may be mostly comments or one long value.
    const std::size_t n = std::min<std::size_t>(text_bytes, std::size_t{1} << 20);
    grow_to(simples, simples.size() + n / 16);
    grow_to(conditions, conditions.size() + n / 128);
    grow_to(rules, rules.size() + n / 16);
    grow_to(declarations, declarations.size() + n / 48);
    grow_to(entries, entries.size() + n / 32);
    grow_to(value_bytes, value_bytes.size() + n / 4);
    grow_to(chain_heads, chain_heads.size() + n / 32);
    elements.reserve_more(n / 48, n / 16);
}

void RuleStore::go_back(const StoreMark& at) {
    elements.truncate(at.elements);
    attributes.truncate(at.attributes);
    values.truncate(at.values);
    simples.resize(std::min(simples.size(), at.simples));
    conditions.resize(std::min(conditions.size(), at.conditions));
    rules.resize(std::min(rules.size(), at.rules));
    declarations.resize(std::min(declarations.size(), at.declarations));
    entries.resize(std::min(entries.size(), at.entries));
    value_bytes.resize(std::min(value_bytes.size(), at.value_bytes));
    chain_heads.resize(std::min(chain_heads.size(), at.chain_heads));
    named_end = at.named_end;
}

}  // namespace quorbel::css
