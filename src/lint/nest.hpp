#pragma once
// The nesting of a page's elements against the content models of HTML 4.01: a stack of open
// elements that the markup checker feeds with the page's tags and text in page order, implying
// what the DTDs let a page leave out (html, head, body, tbody, tr, and the end tags that are
// optional) and reporting what they refuse.
//
// Elements are numbers: their index in HTML401_ELEMENTS. A child is an element or TEXT.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lint/html401.hpp"
#include "lint/page_report.hpp"
#include "lint_pos.hpp"

namespace quorbel::lint::nest {

inline constexpr std::size_t ELEMENT_COUNT = HTML401_ELEMENTS.size();
// The child that is text rather than an element.
inline constexpr std::size_t TEXT = ELEMENT_COUNT;

// The content models: what an element may hold.
enum class ContentModel : std::uint8_t {
    Inline = 0,       // text and inline elements
    Address = 1,      // as Inline, and p
    Flow = 2,         // text, inline and block elements
    Body = 3,         // Strict: blocks, script, ins and del; else as Flow
    Noframes = 4,     // Frameset: body; else as Flow, and body
    Object = 5,       // as Flow, and param
    Fieldset = 6,     // as Flow, and legend
    Map = 7,          // blocks and area
    List = 8,         // li
    DefinitionList = 9,
    Table = 10,
    ColumnGroup = 11,
    RowGroup = 12,
    Row = 13,
    Select = 14,
    OptionGroup = 15,
    Option = 16,  // text only
    Html = 17,
    Head = 18,
    Frameset = 19,
    Empty = 20,
};

[[nodiscard]] ContentModel content_model(std::size_t element);
// The words of a cause that say what a model holds under a DTD.
[[nodiscard]] std::string_view model_description(ContentModel model, DtdKind dtd);
// Whether the model holds the child (an element or TEXT) under a DTD.
[[nodiscard]] bool accepts(ContentModel model, std::size_t child, DtdKind dtd);
[[nodiscard]] bool is_inline(std::size_t element);
[[nodiscard]] bool is_block(std::size_t element);
[[nodiscard]] bool is_head_content(std::size_t element);
// The ancestors whose content excludes an element, in the order they are tried (empty for
// most elements).
[[nodiscard]] Words excluding_ancestors(std::size_t element);

struct OpenElement {
    std::uint32_t element = 0;
    std::uint64_t start = 0;  // its tag, or the content that implied it
    std::uint8_t implied = 0;
    std::uint8_t muted = 0;  // it has refused or excluded a child: later refusals inside are silent
    friend bool operator==(const OpenElement&, const OpenElement&) = default;
};

// An element whose required end tag never came, ended by the end tag of an element around it.
struct CutElement {
    std::uint64_t end_tag = 0;  // the end tag that cut it
    OpenElement cut;
    OpenElement closed;  // the element that end tag closed
};

// What ended the last element of a kind.
struct LastEnd {
    static constexpr std::uint8_t BY_TEXT = 0;
    static constexpr std::uint8_t BY_ELEMENT = 1;
    static constexpr std::uint8_t NOTHING_YET = 2;
    std::uint8_t ender_kind = NOTHING_YET;
    std::uint32_t ender = 0;  // the element whose tag ended it
    OpenElement ended;
    std::uint64_t position = 0;
    std::uint8_t by_end_tag = 0;  // an end tag, else a start tag or text the element cannot hold
};

// The nesting of one page, reporting into the page's report.
class Nesting {
public:
    // How placing a child looks for the open element that takes it: by the open elements of
    // each kind (a bounded number of look-ups), or by walking down the stack (the plain reading,
    // kept to check the first against).
    enum class Search : std::uint8_t { ByKind, WalkStack };

    Nesting(DtdKind dtd, PageReport& report, const lint_pos::LineIndex& page, Search search = Search::ByKind);

    // Text that holds content, at its first unit that is not white space.
    void text(std::uint64_t offset);
    // A start tag of an element; `slash` when it ends with "/>".
    void start_tag(std::size_t element, std::uint64_t offset, bool slash);
    // An end tag of an element.
    void end_tag(std::size_t element, std::uint64_t offset);
    // The end of the page text: what is still open, and what was cut and never closed.
    void end_of_page(std::uint64_t offset);

    // "<{name}> opened at {position}" ("implied" for an implied element).
    [[nodiscard]] std::string describe(const OpenElement& element) const;
    // Closes the top of the stack for the end tag of `element` at `offset`.
    void close_top(std::size_t element, std::uint64_t offset);
    // Marks the element at a stack position muted.
    void mute(std::size_t position);

    // Places a child (an element or TEXT) at an offset: answers whether the caller goes on
    // to open the element.
    [[nodiscard]] bool place(std::size_t child, std::uint64_t offset);
    // The refusal of a child by the top of the stack.
    void check_content_model(std::size_t child, std::uint64_t offset);
    // The child comes after the end of the body: reported once per page.
    void content_after_end(std::size_t child, std::uint64_t offset);

    [[nodiscard]] const std::vector<OpenElement>& stack() const { return stack_; }
    [[nodiscard]] std::uint32_t muted_count() const { return muted_; }
    [[nodiscard]] std::span<const CutElement> cut(std::size_t element) const { return cut_[element]; }

private:
    // The stack position of the open element that takes the child, or none when the search
    // stops first.
    [[nodiscard]] std::optional<std::size_t> find_taker(std::size_t child) const;
    [[nodiscard]] std::optional<std::size_t> find_taker_by_kind(std::size_t child) const;
    [[nodiscard]] std::optional<std::size_t> find_taker_by_walk(std::size_t child) const;
    [[nodiscard]] bool takes(std::size_t level, std::size_t child) const;
    void push(std::size_t element, std::uint64_t offset, bool implied);
    // Removes the top; the caller records how it ended.
    OpenElement pop();
    void record_end_of_body(std::uint64_t offset, std::size_t element);
    void unclosed(const CutElement& cut);
    [[nodiscard]] std::string position(std::uint64_t offset) const;
    void append_position(std::string& out, std::uint64_t offset) const;

    DtdKind dtd_;
    PageReport& report_;
    const lint_pos::LineIndex& page_;
    Search search_;
    std::vector<OpenElement> stack_;
    std::array<std::vector<std::uint32_t>, ELEMENT_COUNT> open_;  // stack positions, innermost last
    std::array<std::vector<CutElement>, ELEMENT_COUNT> cut_;      // oldest first
    std::array<LastEnd, ELEMENT_COUNT> last_end_{};
    std::uint32_t muted_ = 0;
    bool head_seen_ = false;
    bool body_seen_ = false;
    bool after_end_ = false;
    bool after_end_reported_ = false;
    bool end_of_body_known_ = false;
    std::uint64_t end_of_body_offset_ = 0;
    std::uint32_t end_of_body_element_ = 0;
};

}  // namespace quorbel::lint::nest
