#include "text/search.hpp"

#include <cstdint>
#include <deque>
#include <unordered_map>

namespace quorbel::text {

namespace {

constexpr std::uint32_t NONE = 0xFFFFFFFFu;

// The automaton over the names. Node 0 is the root; edges are kept in one hash map keyed by
// (node, byte), so the memory follows the names' total length and not 256 per node.
struct Automaton {
    struct Node {
        std::uint32_t failure = 0;
        // The nearest node on the failure chain (this one included) that ends a name, or NONE.
        std::uint32_t output = NONE;
        // The first name that ends here, and the next node of the failure chain that ends one.
        std::uint32_t name = NONE;
        std::uint32_t depth = 0;
    };
    std::vector<Node> nodes{Node{}};
    std::unordered_map<std::uint64_t, std::uint32_t> edges;
    // Names equal to an earlier one share its node: their indices chained from the first.
    std::vector<std::uint32_t> same_name;

    static std::uint64_t key(std::uint32_t node, unsigned char byte) { return (std::uint64_t{node} << 8) | byte; }

    [[nodiscard]] std::uint32_t child(std::uint32_t node, unsigned char byte) const {
        const auto found = edges.find(key(node, byte));
        return found == edges.end() ? NONE : found->second;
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
    a.edges.reserve(total);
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
                a.nodes.push_back(made);
                a.edges.emplace(Automaton::key(node, byte), next);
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
    // that is also a path of the trie. The children of each node are found through the edges.
    std::vector<std::vector<std::pair<unsigned char, std::uint32_t>>> children(a.nodes.size());
    for (const auto& [k, to] : a.edges)
        children[static_cast<std::size_t>(k >> 8)].emplace_back(static_cast<unsigned char>(k & 0xFF), to);
    std::deque<std::uint32_t> queue;
    for (const auto& [byte, to] : children[0]) {
        a.nodes[to].failure = 0;
        queue.push_back(to);
    }
    while (!queue.empty()) {
        const std::uint32_t node = queue.front();
        queue.pop_front();
        Automaton::Node& n = a.nodes[node];
        n.output = n.name != NONE ? node : a.nodes[n.failure].output;
        for (const auto& [byte, to] : children[node]) {
            a.nodes[to].failure = a.step(n.failure, byte);
            queue.push_back(to);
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
