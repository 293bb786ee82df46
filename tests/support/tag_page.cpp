/*
 * Builds a page tree from markup and feeds its nodes to the tag dispatcher and the text writer,
 * one chosen element at a time or in a whole walk, turning each result into a string that is "ok"
 * on success. Every call works on the same converter, builder, address and style, so what one call
 * leaves there is seen by the next.
 */
#include "support/tag_page.hpp"

#include <gtest/gtest.h>

#include "conv/text.hpp"
#include "support/builder.hpp"
#include "support/page_tree.hpp"
#include "support/results.hpp"

namespace quorbel::test {

TagPage::TagPage(std::string_view markup, bool page_open) {
    EXPECT_EQ(error_of(build(tree, markup)), "ok") << markup;
    const auto url = quorbel_format::as_bytes(TAG_PAGE_URL);
    address.page.emplace(url.begin(), url.end());
    address.second = address.page;
    // The address is set either way; only the builder's page depends on page_open. The URL is
    // registered before begin_page is called with it.
    if (page_open) {
        register_target(builder, TAG_PAGE_URL);
        EXPECT_EQ(builder.begin_page(quorbel_format::as_bytes(TAG_PAGE_URL), 0), 0U);
    }
}

std::vector<std::uint32_t> TagPage::elements() const {
    std::vector<std::uint32_t> out;
    std::vector<std::uint32_t> stack;
    const auto& nodes = tree.nodes;
    // Children are pushed last to first, so the stack gives them back first to last, each one's
    // descendants before its next sibling.
    for (std::uint32_t n = nodes[dom::HEAD_BODY].last_child; n != dom::NONE; n = nodes[n].previous_sibling)
        stack.push_back(n);
    while (!stack.empty()) {
        const std::uint32_t n = stack.back();
        stack.pop_back();
        // A node that is not an element is dropped together with whatever is under it.
        if (!nodes[n].payload.is_element()) continue;
        out.push_back(n);
        for (std::uint32_t c = nodes[n].last_child; c != dom::NONE; c = nodes[c].previous_sibling) stack.push_back(c);
    }
    return out;
}

std::uint32_t TagPage::element(std::size_t n) const {
    const auto all = elements();
    if (n >= all.size()) {
        // ADD_FAILURE marks the test failed but does not stop it, so the caller still gets an
        // index that exists in the tree.
        ADD_FAILURE() << "no element " << n;
        return dom::HEAD_BODY;
    }
    return all[n];
}

std::string TagPage::run(std::uint32_t node, bool end) { return run_kind(node, tree.at(node).payload.tag, end); }

std::string TagPage::run_kind(std::uint32_t node, std::uint32_t kind, bool end) {
    return error_of(conv::image::handle_tag(converter, builder, tree, node, kind, end, address, style));
}

std::string TagPage::walk() {
    struct Step {
        std::uint32_t node;
        bool leaving;
    };
    std::vector<Step> stack;
    const auto push_children = [&](std::uint32_t parent) {
        for (std::uint32_t c = tree.nodes[parent].last_child; c != dom::NONE; c = tree.nodes[c].previous_sibling)
            stack.push_back({c, false});
    };
    push_children(dom::HEAD_BODY);
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        const dom::Payload& payload = tree.nodes[step.node].payload;
        std::string result = "ok";
        if (payload.tag == dom::TEXT_8BIT) {
            result = error_of(conv::text::add_8bit_text(converter, builder, tree.chars_8bit(step.node)));
        } else if (payload.is_element()) {
            result = run(step.node, step.leaving);
            if (!step.leaving) {
                // The leaving step goes under the children, so it is popped after all descendants.
                // For a text x inside an element the order is start, x, end.
                stack.push_back({step.node, true});
                push_children(step.node);
            }
        }
        if (result != "ok") return result;
    }
    return "ok";
}

std::string TagPage::text() const { return {builder.text.begin(), builder.text.end()}; }

}  // namespace quorbel::test
