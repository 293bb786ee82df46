#include "text/search.hpp"

#include <array>
#include <cstdint>

namespace quorbel::text {

namespace {

constexpr std::uint32_t NONE = 0xFFFFFFFFu;

// The automaton over the names. Node 0 is the root, nobody's child. A node takes 28 bytes: its
// children are a list of siblings (the root's a table of 256) and the nodes lie in one array
// sized once, so a name as long as its list costs a small multiple of its bytes, not a hash
// entry and a vector per byte.
struct Automaton {
    struct Node {
        std::uint32_t failure = 0;
        // The nearest node on the failure chain (this one included) that ends a name, or NONE.
        std::uint32_t output = NONE;
        // The first name that ends here, and the next node of the failure chain that ends one.
        std::uint32_t name = NONE;
        std::uint32_t depth = 0;
        std::uint32_t first_child = 0;  // 0: none
        std::uint32_t next_sibling = 0;
        unsigned char byte = 0;
    };
    std::vector<Node> nodes{Node{}};
    std::array<std::uint32_t, 256> root{};
    // Names equal to an earlier one share its node: their indices chained from the first.
    std::vector<std::uint32_t> same_name;

    [[nodiscard]] std::uint32_t child(std::uint32_t node, unsigned char byte) const {
        if (node == 0) return root[byte] == 0 ? NONE : root[byte];
        for (std::uint32_t c = nodes[node].first_child; c != 0; c = nodes[c].next_sibling)
            if (nodes[c].byte == byte) return c;
        return NONE;
    }

    // The node reached from `node` by `byte`, following failure links; the root at worst.
    [[nodiscard]] std::uint32_t step(std::uint32_t node, unsigned char byte) const {
        while (true) {
            const std::uint32_t next = child(node, byte);
            if (next != NONE) return next;
            if (node == 0) return 0;
            node = nodes[node].failure;
        }
    }
};

Automaton build(std::span<const std::string> names) {
    Automaton a;
    a.same_name.assign(names.size(), NONE);
    std::size_t total = 0;
    for (const std::string& name : names) total += name.size();
    a.nodes.reserve(total + 1);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty()) continue;
        std::uint32_t node = 0;
        for (const char c : names[i]) {
            const auto byte = static_cast<unsigned char>(c);
            std::uint32_t next = a.child(node, byte);
            if (next == NONE) {
                next = static_cast<std::uint32_t>(a.nodes.size());
                Automaton::Node made;
                made.depth = a.nodes[node].depth + 1;
                made.byte = byte;
                if (node == 0) {
                    a.root[byte] = next;
                } else {
                    made.next_sibling = a.nodes[node].first_child;
                    a.nodes[node].first_child = next;
                }
                a.nodes.push_back(made);
            }
            node = next;
        }
        const auto index = static_cast<std::uint32_t>(i);
        if (a.nodes[node].name == NONE) {
            a.nodes[node].name = index;
        } else {
            a.same_name[i] = a.same_name[a.nodes[node].name];
            a.same_name[a.nodes[node].name] = index;
        }
    }
    // Failure links breadth first: a node's failure is the longest proper suffix of its path
    // that is also a path of the trie.
    std::vector<std::uint32_t> order;
    order.reserve(a.nodes.size());
    for (const std::uint32_t to : a.root)
        if (to != 0) order.push_back(to);
    for (std::size_t next = 0; next < order.size(); ++next) {
        const std::uint32_t node = order[next];
        Automaton::Node& n = a.nodes[node];
        n.output = n.name != NONE ? node : a.nodes[n.failure].output;
        for (std::uint32_t to = n.first_child; to != 0; to = a.nodes[to].next_sibling) {
            a.nodes[to].failure = a.step(n.failure, a.nodes[to].byte);
            order.push_back(to);
        }
    }
    return a;
}

}  // namespace

std::vector<std::size_t> first_occurrences(std::string_view haystack, std::size_t from,
                                           std::span<const std::string> names) {
    std::vector<std::size_t> found(names.size(), std::string_view::npos);
    if (names.empty() || from > haystack.size()) return found;
    const Automaton a = build(names);
    std::vector<bool> seen(a.nodes.size(), false);
    std::size_t left = 0;
    for (const std::string& name : names) left += name.empty() ? 0 : 1;

    std::uint32_t node = 0;
    for (std::size_t i = from; i < haystack.size() && left > 0; ++i) {
        node = a.step(node, static_cast<unsigned char>(haystack[i]));
        // Every name ending here: the output chain, stopped at the first node already seen,
        // whose names are suffixes of it and so were all found when it was.
        for (std::uint32_t out = a.nodes[node].output; out != NONE && !seen[out];
             out = a.nodes[a.nodes[out].failure].output) {
            seen[out] = true;
            const std::size_t start = i + 1 - a.nodes[out].depth;
            for (std::uint32_t k = a.nodes[out].name; k != NONE; k = a.same_name[k]) {
                found[k] = start;
                --left;
            }
        }
    }
    return found;
}

}  // namespace quorbel::text
