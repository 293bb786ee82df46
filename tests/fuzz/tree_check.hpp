#pragma once
// The consistency of a page tree, whatever made it: every child list links up both ways and
// ends at its last child, texts have no children, every node but the heads and detached texts
// has a parent, every payload lies inside its arena, the text store holds every text and its
// chunks, `current` is an element of the tree, and every element's records (nearest block,
// nearest element that is not re-openable, elements that end tags search for up to the nearest
// table or body) are what a climb finds. A broken rule throws FuzzFailure.

#include <cstdint>
#include <vector>

#include "dom/tag_classes.hpp"
#include "dom/tree.hpp"
#include "fuzz/fuzz.hpp"

namespace quorbel::fuzz {

// What a climb from each node finds: the first node at or above it for which `stops` holds, or
// NONE. Each node is climbed from once (the answers of the nodes passed are kept).
template <class Stops>
std::vector<std::uint32_t> climb_answers(const quorbel::dom::Builder& b, Stops stops) {
    namespace dom = quorbel::dom;
    constexpr std::uint32_t UNKNOWN = dom::NONE - 1;
    std::vector<std::uint32_t> answer(b.nodes.size(), UNKNOWN);
    std::vector<std::uint32_t> path;
    for (std::uint32_t i = 0; i < b.nodes.size(); ++i) {
        std::uint32_t n = i;
        std::uint32_t found = dom::NONE;
        path.clear();
        while (n != dom::NONE) {
            if (answer[n] != UNKNOWN) {
                found = answer[n];
                break;
            }
            require(path.size() <= b.nodes.size(), "the parents end");
            path.push_back(n);
            if (stops(b.nodes[n].payload.tag)) {
                found = n;
                break;
            }
            n = b.nodes[n].parent;
        }
        for (const std::uint32_t p : path) answer[p] = found;
    }
    return answer;
}

// The elements that end tags search for from each node up to the nearest table or body, as a
// climb finds them.
inline std::vector<std::uint64_t> climb_open_tags(const quorbel::dom::Builder& b) {
    namespace dom = quorbel::dom;
    std::vector<std::uint64_t> tags(b.nodes.size());
    std::vector<bool> known(b.nodes.size());
    std::vector<std::uint32_t> path;
    for (std::uint32_t i = 0; i < b.nodes.size(); ++i) {
        std::uint64_t above = 0;  // of the node where the climb stopped
        path.clear();
        for (std::uint32_t n = i; n != dom::NONE; n = b.nodes[n].parent) {
            if (known[n]) {
                above = tags[n];
                break;
            }
            require(path.size() <= b.nodes.size(), "the parents end");
            const std::uint32_t tag = b.nodes[n].payload.tag;
            if (tag == dom::TAG_TABLE || tag == dom::TAG_BODY) {
                tags[n] = 0;
                known[n] = true;
                break;
            }
            path.push_back(n);
        }
        for (auto p = path.rbegin(); p != path.rend(); ++p) {
            above |= dom::end_tag_bit(b.nodes[*p].payload.tag);
            tags[*p] = above;
            known[*p] = true;
        }
    }
    return tags;
}

inline void check_records(const quorbel::dom::Builder& b) {
    namespace dom = quorbel::dom;
    const auto blocks = climb_answers(b, [](std::uint32_t tag) { return dom::block_level(tag); });
    const auto bases = climb_answers(b, [](std::uint32_t tag) { return !dom::reopenable(tag); });
    const auto open_tags = climb_open_tags(b);
    for (std::uint32_t i = 0; i < b.nodes.size(); ++i) {
        if (b.nodes[i].payload.is_text()) continue;  // only elements have records
        const dom::SearchRecords& r = b.nodes[i].records();
        require(r.block_above == blocks[i], "an element's block record is the block above it");
        require(r.base_above == bases[i], "an element's base record is the first element above it not re-opened");
        require(r.open_tags == open_tags[i], "an element's end tag record holds the elements above it");
    }
}

inline void check_page_tree(const quorbel::dom::Builder& b) {
    namespace dom = quorbel::dom;
    const std::size_t n = b.nodes.size();
    require(n >= 8 && n <= b.limits.nodes, "the node count within its limit");
    std::uint64_t text_bytes = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const dom::Node& node = b.nodes[i];
        const dom::Payload& p = node.payload;
        if (i < 8) require(node.parent == dom::NONE, "the heads have no parent");
        if (i >= 8 && node.parent == dom::NONE) require(p.is_text(), "only texts are detached");
        if (p.is_text()) {
            require(std::size_t{p.first} + p.size <=
                        (p.tag == dom::TEXT_8BIT ? b.characters_8bit.size() : b.characters_wide.size()),
                    "text inside its arena");
            const dom::TextChunks& c = node.chunks();
            require(c.first_chunk == dom::NONE
                        ? p.size == 0 && c.last_chunk == dom::NONE
                        : c.first_chunk <= c.last_chunk && c.last_chunk_bytes <= node.text_bytes() &&
                              std::uint64_t{c.last_chunk} + 8 + c.last_chunk_bytes <= b.text_store_end,
                    "a text's chunks inside the text store");
            require(node.first_child == dom::NONE && node.last_child == dom::NONE, "a text has no children");
            text_bytes += node.text_bytes();
        } else {
            std::uint32_t seen = 0;
            for (const dom::Attribute& a : dom::attributes_of(b, i)) {
                require(std::size_t{a.value.offset} + a.value.size <= b.strings.size(), "a value inside the strings");
                require(a.value_bytes == a.value.size, "a value stores its UTF-8 bytes");
                ++seen;
            }
            require(seen == p.size, "the attribute list holds its count");
        }
        std::uint32_t count = 0;
        std::uint32_t previous = dom::NONE;
        for (std::uint32_t c = node.first_child; c != dom::NONE; c = b.nodes[c].next_sibling) {
            require(c < n && count < n, "a child list inside the arena");
            require(b.nodes[c].parent == i, "a child names its parent");
            require(b.nodes[c].previous_sibling == previous, "sibling links agree");
            previous = c;
            ++count;
        }
        require(node.last_child == previous, "the last child ends the child list");
    }
    require(text_bytes <= b.text_store_end, "the text store holds every text");
    check_records(b);
    require(b.current < n && b.nodes[b.current].payload.is_element(), "current is an element");
}

}  // namespace quorbel::fuzz
