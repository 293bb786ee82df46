#pragma once
// A page for tag-handler tests: markup built into a page tree (test::build), a converter of the
// default list options whose builder has the page file:///site/p.html registered and open, the
// page's address, and a style; `run` calls the tag dispatcher on an element as the page walk
// does and answers "ok" or the error's text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conv/image/tags.hpp"
#include "conv/converter.hpp"
#include "css/builder.hpp"
#include "css/engine.hpp"
#include "dom/tree.hpp"

namespace quorbel::test {

inline constexpr std::string_view TAG_PAGE_URL = "file:///site/p.html";

struct TagPage {
    explicit TagPage(std::string_view markup, bool page_open = true);

    // The elements under the body, in document order.
    [[nodiscard]] std::vector<std::uint32_t> elements() const;
    // The n-th of them (from 0).
    [[nodiscard]] std::uint32_t element(std::size_t n) const;

    // handle_tag on the element with its own tag code.
    [[nodiscard]] std::string run(std::uint32_t node, bool end = false);
    // handle_tag on the element with the given kind.
    [[nodiscard]] std::string run_kind(std::uint32_t node, std::uint32_t kind, bool end = false);

    // Walks the body in document order as the page walk does, without style handlers: every
    // element's start tag (with `style`) on entering it and its end tag on leaving it, every
    // 8-bit text through conv::text::add_8bit_text. Answers "ok" or the first error's text.
    [[nodiscard]] std::string walk();

    // The builder's text as characters.
    [[nodiscard]] std::string text() const;

    dom::Builder tree;
    conv::Converter converter{ListOptions::defaults()};
    conv::PageWalkState& state = converter.walk;
    css::builder::DocumentBuilder& builder = converter.builder;
    conv::PageAddress address;
    css::ComputedStyle style;
};

}  // namespace quorbel::test
