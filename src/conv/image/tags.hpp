#pragma once
// The tag handlers of the css engine: what an element's start and end tags write into the
// document builder beyond their style (links and anchors, line feeds, the page background,
// list markers, tables: image/tables.hpp, images), and the refusals of the elements this engine
// does not port.
//
// The page walk runs, on entering an element, its style handler and then handle_tag with
// `end` false; on leaving it, handle_tag with `end` true and then the style handler. The
// handlers share the page walk state between the tags of one page (list and table save
// lists, item counter, the white-space state) and write into the builder only. A failure
// stops the page: what was written before it stays in the builder.
//
// TAG_HANDLERS holds one handler per element kind (the tag code, 1-based in dom::TAG_NAMES);
// kinds without a handler, and kinds past the table, do nothing. Every kind the converter
// handles has its handler here, so the converter's refusal of a handler without a port
// (FUN_1000b4b0) is never answered.

#include <array>
#include <cstdint>
#include <string_view>

#include "conv/converter.hpp"
#include "conv/link/url.hpp"
#include "css/builder.hpp"
#include "css/engine.hpp"
#include "dom/names.hpp"
#include "dom/tree.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::conv::image {

// One run of a tag handler.
struct TagCall {
    Converter& converter;
    PageWalkState& state;                   // the converter's
    css::builder::DocumentBuilder& builder;
    const dom::Builder& page;       // the page tree
    std::uint32_t node;             // the element
    std::uint32_t kind;             // its tag code, below TAG_KINDS
    bool end;                       // the end tag
    const PageAddress& address;     // the page's URL, and its own address without fragment
    const css::ComputedStyle& style;  // the element's computed style
};

using TagHandler = quorbel_format::ConvResult<void> (*)(const TagCall&);

// The longest attribute value the handlers read (`name`, `href`, `src`, `usemap`, map names,
// `coords`); a longer one refuses the page.
inline constexpr std::size_t VALUE_CAPACITY = 0x800;

// A link value of the page (an href, a usemap) resolved against the page address, with the
// document's ExternalDocuments specifications when it has any (link::href_with).
[[nodiscard]] quorbel_format::ConvResult<link::ResolvedHref> resolve_in_page(css::builder::DocumentBuilder& builder,
                                                                            const PageAddress& address,
                                                                            std::string_view value);

// The handlers, by the elements they serve.
[[nodiscard]] quorbel_format::ConvResult<void> handle_anchor(const TagCall& call);     // a
[[nodiscard]] quorbel_format::ConvResult<void> handle_body(const TagCall& call);       // body
[[nodiscard]] quorbel_format::ConvResult<void> handle_image(const TagCall& call);      // image, img
[[nodiscard]] quorbel_format::ConvResult<void> handle_line_feed(const TagCall& call);  // br, hr
[[nodiscard]] quorbel_format::ConvResult<void> handle_list(const TagCall& call);       // dir, menu, ol, ul
[[nodiscard]] quorbel_format::ConvResult<void> handle_list_item(const TagCall& call);  // li
[[nodiscard]] quorbel_format::ConvResult<void> handle_table(const TagCall& call);      // table
[[nodiscard]] quorbel_format::ConvResult<void> handle_caption(const TagCall& call);    // caption
[[nodiscard]] quorbel_format::ConvResult<void> handle_row_group(const TagCall& call);  // thead, tbody, tfoot
[[nodiscard]] quorbel_format::ConvResult<void> handle_columns(const TagCall& call);    // col, colgroup
[[nodiscard]] quorbel_format::ConvResult<void> handle_row(const TagCall& call);        // tr
[[nodiscard]] quorbel_format::ConvResult<void> handle_cell(const TagCall& call);       // td, th
[[nodiscard]] quorbel_format::ConvResult<void> refuse_input(const TagCall& call);
[[nodiscard]] quorbel_format::ConvResult<void> refuse_option(const TagCall& call);
[[nodiscard]] quorbel_format::ConvResult<void> refuse_select(const TagCall& call);

inline constexpr std::size_t TAG_KINDS = 114;

inline constexpr std::array<TagHandler, TAG_KINDS> TAG_HANDLERS = [] {
    std::array<TagHandler, TAG_KINDS> t{};
    using dom::tag_of;
    t[tag_of("a")] = &handle_anchor;
    t[tag_of("body")] = &handle_body;
    t[tag_of("br")] = &handle_line_feed;
    t[tag_of("hr")] = &handle_line_feed;
    t[tag_of("dir")] = &handle_list;
    t[tag_of("menu")] = &handle_list;
    t[tag_of("ol")] = &handle_list;
    t[tag_of("ul")] = &handle_list;
    t[tag_of("li")] = &handle_list_item;
    t[tag_of("input")] = &refuse_input;
    t[tag_of("option")] = &refuse_option;
    t[tag_of("select")] = &refuse_select;
    // Tables, captions, row groups, columns, rows and cells.
    t[tag_of("caption")] = &handle_caption;
    t[tag_of("col")] = &handle_columns;
    t[tag_of("colgroup")] = &handle_columns;
    t[tag_of("table")] = &handle_table;
    t[tag_of("tbody")] = &handle_row_group;
    t[tag_of("tfoot")] = &handle_row_group;
    t[tag_of("thead")] = &handle_row_group;
    t[tag_of("td")] = &handle_cell;
    t[tag_of("th")] = &handle_cell;
    t[tag_of("tr")] = &handle_row;
    // Images.
    t[tag_of("image")] = &handle_image;
    t[tag_of("img")] = &handle_image;
    return t;
}();

// Runs the handler of `kind` for the start tag (`end` false) or the end tag of the element
// `node` of the page tree. Success without effect for a kind without handler or past the
// table.
[[nodiscard]] quorbel_format::ConvResult<void> handle_tag(Converter& converter,
                                                          css::builder::DocumentBuilder& builder,
                                                          const dom::Builder& page, std::uint32_t node,
                                                          std::uint32_t kind, bool end, const PageAddress& address,
                                                          const css::ComputedStyle& style);

}  // namespace quorbel::conv::image
