// The tree construction driven by any sequence of the reader's calls: it answers an error or
// goes on, never faults, and leaves a consistent tree (tree_check.hpp).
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
#include "fuzz/tree_check.hpp"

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

}  // namespace

void page_tree(quorbel_format::ByteView data) {
    Input in(data);
    dom::Builder b({.nodes = 4096, .walk_steps = std::uint64_t{1} << 20});
    const auto result = run(b, in);
    check_page_tree(b);
    if (!result) require(!qf::to_text(result.error()).empty(), "an error names itself");
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(page_tree)
