#pragma once
// The conversion state of one document of the css engine (Converter): the page and text
// state shared by the page converters, the document builder, the style engine, the address
// of the page being converted, the title buffer and the text-page settings. It lives for one
// conversion, on that conversion's thread.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "css/builder.hpp"
#include "css/engine.hpp"
#include "dom/tree.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"
#include "request.hpp"
#include "streams/walk_state.hpp"

namespace quorbel::conv {

// The title buffer holds this many UTF-16 units.
inline constexpr std::uint32_t TITLE_UNITS = 512;
// The text-page settings clamp the tab stop width and the monospace font size.
inline constexpr std::uint32_t MAX_TEXT_TAB_WIDTH = 80;
inline constexpr std::uint32_t MAX_MONOSPACE_SIZE = 255;

// The address of the page being converted, and a second address.
struct PageAddress {
    std::optional<quorbel_format::Bytes> page;
    std::optional<quorbel_format::Bytes> second;
};

// What a text page is converted with.
struct TextPageSettings {
    std::uint8_t text_options = 0;     // the TextOptions flag byte of the list
    std::uint32_t tab_width = 0;       // at most MAX_TEXT_TAB_WIDTH
    std::uint8_t monospace_size = 0;   // at most MAX_MONOSPACE_SIZE
};

class Converter {
public:
    // The state before the first page, taken from the list's options: the page and text
    // state with its option words, an empty builder (default formats interned, no page open,
    // document charset 0), an empty style engine with its initial style installed, no page
    // address, an empty title and the text-page settings. The option words of the builder
    // are set afterwards (conv::out::set_up_converter).
    explicit Converter(const ListOptions& options);
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Ends the document in the builder (css::builder::finish_document): once, after the last
    // page and the bookmarks file; `heading` when the list asks for the Unresolved Links page.
    [[nodiscard]] quorbel_format::ConvResult<void> finish(std::optional<quorbel_format::ByteView> heading);

    // Ends the line the last page's text left open (`builder.line_open`: a text page whose
    // text ends without a line end, an HTML page whose text ends outside a block) before
    // another page begins, so that every page starts on a line of its own. The LF is written
    // as a block's end writes it inside a page (streams::line_break: it takes the formats of
    // the text it ends) and belongs to that text's group (`builder.line_group`), as if the text
    // had ended with it; the page is still the one that left the line open. Nothing when no
    // line is open. A document charset without a LF refuses ("FUN_10016940"), having written
    // nothing.
    [[nodiscard]] quorbel_format::ConvResult<void> end_open_line();

    PageWalkState walk;
    css::builder::DocumentBuilder builder;
    css::RuleEngine engine;
    PageAddress address;
    std::array<char16_t, TITLE_UNITS> title{};
    std::uint32_t longest_title = 0;   // the longest title of the document, at most TITLE_UNITS
    TextPageSettings text_page;
    std::uint32_t title_length = 0;    // this page's title, in units
    std::uint32_t page_charset = 0;    // MIBenum of the page being converted
    // The document is UTF-8 from its first page on, whatever its pages' charsets (a conversion
    // again of a document whose charset lacked characters of its text).
    bool utf8_document = false;

    // The tree of the HTML page being converted and the style of each of its nodes: each page
    // is read into the same ones, which keep their memory for the next page (up to a modest
    // size, given back after an unusually large page).
    dom::Builder page_tree;
    std::vector<css::NodeStyle> page_styles;
};

}  // namespace quorbel::conv
