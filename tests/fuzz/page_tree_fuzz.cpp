// The tree construction driven by any sequence of the reader's calls: it answers an error or
// goes on, never faults, and leaves a consistent tree: every child list links up both ways and
// matches its count, every node but the heads and detached texts has a parent, every payload
// lies inside its arena, and `current` is an element of the tree.
//
// Input: a list of operations, each a byte and its arguments (see `page_tree` below). The
// limits are small so that the fuzzer reaches them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dom/construct.hpp"
#include "dom/names.hpp"
#include "dom/tree.hpp"
#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"

namespace quorbel::fuzz {

namespace {

namespace dom = quorbel::dom;
namespace qf = quorbel_format;

qf::ConvResult<void> run_start_tag(dom::Builder& b, Input& in, bool slash) {
    const auto code = static_cast<std::uint32_t>(in.take(1) % (dom::TAG_NAMES.size() + 2));
    if (auto r = dom::start_tag(b, code); !r) return r;
    const std::uint64_t count = in.take(1) % 4;
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto attribute = static_cast<std::uint32_t>(in.take(1) % (dom::ATTRIBUTE_NAMES.size() + 1));
        const std::string name = attribute == 0 ? "data-x" : std::string(dom::ATTRIBUTE_NAMES[attribute - 1]);
        if (auto r = dom::begin_attribute(b, name, attribute); !r) return r;
        std::vector<std::uint8_t> chars(in.take(1) % 8);
        for (auto& c : chars) c = static_cast<std::uint8_t>(in.take(1));
        if (auto r = dom::attribute_chunk_8bit(b, chars); !r) return r;
        if (in.take(1) & 1) {
            const auto wide = static_cast<std::uint32_t>(in.take(3));
            if (auto r = dom::attribute_chunk_wide(b, std::span<const std::uint32_t>(&wide, 1)); !r) return r;
        }
        if (in.take(1) & 1) dom::end_attribute(b);  // a value may also follow a closed attribute
    }
    if (auto r = dom::after_start_tag(b); !r) return r;
    if (slash) return dom::end_tag(b, code);
    return {};
}

qf::ConvResult<void> run(dom::Builder& b, Input& in) {
    while (!in.rest().empty()) {
        switch (in.take(1) % 6) {
            case 0:
                if (auto r = run_start_tag(b, in, false); !r) return r;
                break;
            case 1:
                if (auto r = run_start_tag(b, in, true); !r) return r;
                break;
            case 2:
                if (auto r = dom::end_tag(b, static_cast<std::uint32_t>(in.take(1) % (dom::TAG_NAMES.size() + 2))); !r) {
                    return r;
                }
                break;
            case 3: {
                std::vector<std::uint8_t> chars(in.take(1) % 16, 'x');
                if (auto r = dom::flush_8bit(b, chars); !r) return r;
                break;
            }
            case 4: {
                std::vector<std::uint32_t> chars(in.take(1) % 4, 0x263A);
                if (auto r = dom::flush_wide(b, chars); !r) return r;
                break;
            }
            default:
                dom::end_text_run(b);
                break;
        }
    }
    return {};
}

void check_tree(const dom::Builder& b) {
    const std::size_t n = b.nodes.size();
    require(n >= 8 && n <= b.limits.nodes, "the node count within its limit");
    std::uint64_t text_bytes = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const dom::Node& node = b.nodes[i];
        const dom::Payload& p = node.payload;
        if (i < 8) require(node.parent == dom::NONE, "the heads have no parent");
        if (i >= 8 && node.parent == dom::NONE) require(p.is_text(), "only texts are detached");
        if (p.tag == dom::TEXT_8BIT) {
            require(std::size_t{p.first} + p.size <= b.characters_8bit.size(), "8-bit text inside its arena");
            require(node.text_bytes == p.size, "8-bit text stores 1 byte a character");
        } else if (p.tag == dom::TEXT_WIDE) {
            require(std::size_t{p.first} + p.size <= b.characters_wide.size(), "wide text inside its arena");
            require(node.text_bytes == std::uint64_t{4} * p.size, "wide text stores 4 bytes a character");
        } else {
            std::uint32_t seen = 0;
            for (const dom::Attribute& a : dom::attributes_of(b, i)) {
                require(std::size_t{a.value.offset} + a.value.size <= b.strings.size(), "a value inside the strings");
                require(a.value_bytes == a.value.size, "a value stores its UTF-8 bytes");
                ++seen;
            }
            require(seen == p.size, "the attribute list holds its count");
        }
        text_bytes += node.text_bytes;
        std::uint32_t count = 0;
        std::uint32_t previous = dom::NONE;
        for (std::uint32_t c = node.first_child; c != dom::NONE; c = b.nodes[c].next_sibling) {
            require(c < n && count < n, "a child list inside the arena");
            require(b.nodes[c].parent == i, "a child names its parent");
            require(b.nodes[c].previous_sibling == previous, "sibling links agree");
            previous = c;
            ++count;
        }
        require(node.last_child == previous && node.child_count == count, "the child count and last child");
    }
    require(text_bytes <= b.text_store_end, "the text store holds every text");
    require(b.current < n && b.nodes[b.current].payload.is_element(), "current is an element");
}

}  // namespace

void page_tree(quorbel_format::ByteView data) {
    Input in(data);
    dom::Builder b({.nodes = 4096, .walk_steps = std::uint64_t{1} << 20});
    const auto result = run(b, in);
    check_tree(b);
    if (!result) require(!qf::to_text(result.error()).empty(), "an error names itself");
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(page_tree)
