#pragma once
// The legacy engine's page tree: a LegacyPage is a list of blocks (text blocks, rules,
// tables) whose text is held in lists of inline items (styled text runs, line breaks, anchors,
// images). The HTML reader builds one per page, the driver merges the pages of a document into
// one, the writers read it. Every field is owned by its parent, so a page moves as one value.
//
// each_inline_list is the one walk over the tree that its users share.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorbel::html {

// The five flags of a text's style, in this order.
struct TextStyle {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool monospace = false;
    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

enum class WidthUnit : std::uint8_t { Percent, Pixels };

// A width attribute read as a number: "50%" or "120" (pixels).
struct Width {
    WidthUnit unit = WidthUnit::Pixels;
    std::uint32_t value = 0;
    friend bool operator==(const Width&, const Width&) = default;
};

// The target of a link, or none: read like an optional text. The items under one link share
// one copy of its text, so a long href over many runs and line breaks is held once; a target
// is one pointer to its counted text, so every text run carries it at little cost. Two targets
// are equal when both are none or their texts are equal.
class LinkTarget {
public:
    LinkTarget() = default;
    explicit LinkTarget(std::string href) : href_(new Shared{{1}, std::move(href)}) {}
    LinkTarget(const LinkTarget& other) noexcept : href_(other.href_) {
        if (href_ != nullptr) href_->count.fetch_add(1, std::memory_order_relaxed);
    }
    LinkTarget(LinkTarget&& other) noexcept : href_(std::exchange(other.href_, nullptr)) {}
    LinkTarget& operator=(const LinkTarget& other) noexcept {
        LinkTarget copy(other);
        std::swap(href_, copy.href_);
        return *this;
    }
    LinkTarget& operator=(LinkTarget&& other) noexcept {
        LinkTarget taken(std::move(other));
        std::swap(href_, taken.href_);
        return *this;
    }
    ~LinkTarget() {
        if (href_ != nullptr && href_->count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete href_;
    }

    [[nodiscard]] bool has_value() const { return href_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    // The text; only when has_value().
    [[nodiscard]] const std::string& operator*() const { return href_->text; }
    const std::string* operator->() const { return &href_->text; }

    friend bool operator==(const LinkTarget& a, const LinkTarget& b) {
        if (a.href_ == b.href_) return true;
        return a.href_ != nullptr && b.href_ != nullptr && a.href_->text == b.href_->text;
    }

private:
    struct Shared {
        std::atomic<std::uint32_t> count;
        const std::string text;
    };
    Shared* href_ = nullptr;
};

// Styled text; `link` is the href of the innermost open link, if any. Never empty in a block,
// and two neighbouring runs never share both style and link (the reader joins them).
struct TextRun {
    std::string text;
    LinkTarget link;
    TextStyle style;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

struct LineBreak {
    LinkTarget link;
    TextStyle style;
    friend bool operator==(const LineBreak&, const LineBreak&) = default;
};

// A place a link can go to, by name.
struct Anchor {
    std::string name;
    friend bool operator==(const Anchor&, const Anchor&) = default;
};

// An image element: its source and alternative text, each possibly empty, held in one text.
class Image {
public:
    Image() = default;
    Image(std::string_view source, std::string_view alt) : texts_(source), alt_at_(source.size()) {
        texts_.append(alt);
    }

    [[nodiscard]] std::string_view source() const { return std::string_view(texts_).substr(0, alt_at_); }
    [[nodiscard]] std::string_view alt() const { return std::string_view(texts_).substr(alt_at_); }

    friend bool operator==(const Image&, const Image&) = default;

private:
    std::string texts_;
    std::size_t alt_at_ = 0;
};

using LegacyInline = std::variant<TextRun, LineBreak, Anchor, Image>;
using InlineList = std::vector<LegacyInline>;

// What a text block is: a paragraph (text of a p, dd or dt element, or of another text element
// whose kind an inner block element cleared), loose text (text not directly inside such an
// element), a heading, a list item (the first paragraph of an item, whatever block holds it;
// an item whose first block is a table, a list or a heading has one of its own, a line break),
// preformatted text or a blockquote.
enum class BlockKind : std::uint8_t {
    Paragraph = 0,
    Loose = 1,
    Heading = 2,
    ListItem = 3,
    Preformatted = 4,
    Blockquote = 5,
};

// Alignments of text blocks and cells; a cell's align may also be ALIGN_NONE.
inline constexpr std::uint8_t ALIGN_LEFT = 0;
inline constexpr std::uint8_t ALIGN_CENTER = 1;
inline constexpr std::uint8_t ALIGN_RIGHT = 2;
inline constexpr std::uint8_t ALIGN_NONE = 255;

// A paragraph of inline items. `depth` is the level 1 to 6 of a heading and the list depth
// (from 1) of a list item; `ordered`, `item_number` and `list_ordinal` (how many outermost
// lists had begun in the page) belong to list items. The reader leaves them 0 where they
// carry no meaning. `ends_in_block` tells whether a block element was still open when the
// block ended (false only for a block ended by the end of the body or page). The items hold
// at least one line break, image, or text run with a character other than U+0020.
struct TextBlock {
    std::uint8_t align = ALIGN_LEFT;
    bool ends_in_block = false;
    BlockKind kind = BlockKind::Paragraph;
    std::uint8_t depth = 0;
    bool ordered = false;
    std::uint32_t item_number = 0;
    std::uint32_t list_ordinal = 0;
    InlineList items;
    friend bool operator==(const TextBlock&, const TextBlock&) = default;
};

// A horizontal rule.
struct Rule {
    friend bool operator==(const Rule&, const Rule&) = default;
};

struct LegacyCell;

// Rows of cells; `border` is the border attribute when it is a number from 0 to 255, else 0.
struct Table {
    std::vector<std::vector<LegacyCell>> rows;
    std::optional<Width> width;
    std::uint8_t border = 0;
    friend bool operator==(const Table&, const Table&);
};

using LegacyBlock = std::variant<TextBlock, Rule, Table>;
using BlockList = std::vector<LegacyBlock>;

// A cell holds inline items (possibly none) or blocks.
using CellContent = std::variant<InlineList, BlockList>;

struct LegacyCell {
    CellContent content;
    std::optional<Width> width;
    std::uint32_t colspan = 1;  // 1 to 32000
    std::uint32_t rowspan = 1;  // 1 to 32000
    bool header = false;        // a th cell
    std::uint8_t align = ALIGN_NONE;
    friend bool operator==(const LegacyCell&, const LegacyCell&) = default;
};

inline bool operator==(const Table& a, const Table& b) {
    return a.rows == b.rows && a.width == b.width && a.border == b.border;
}

// A page, or a merged document of pages: `page_starts` holds the index in `blocks` of each
// page's first block and `page_names` each page's name (both empty for one page read by the
// reader); `title` is never an empty text.
struct LegacyPage {
    BlockList blocks;
    std::vector<std::uint64_t> page_starts;
    std::vector<std::string> page_names;
    std::optional<std::string> title;
    friend bool operator==(const LegacyPage&, const LegacyPage&) = default;
};

// A list of blocks packed into one string of bytes, held between the read of a page and its
// writing at about the size of its text: the tree of a page of short paragraphs takes several
// times that in small allocations. The bytes hold the number of blocks, the anchors' names (in
// the order of the anchor items, one per item), then the blocks depth first as the tree holds
// them (a paragraph in one byte and its items), every size and number as a variable-length
// integer (7 bits a byte, low bits first);
// the link targets are a table of their own, one entry per distinct text, that the items refer
// to by index, so that the links can be rewritten without the blocks. Unpacking gives the same
// tree (items of one target share it).
class PackedBlocks {
public:
    PackedBlocks() = default;  // no block
    explicit PackedBlocks(const BlockList& blocks);

    [[nodiscard]] BlockList unpack() const;
    // The number of blocks (not counting those of table cells).
    [[nodiscard]] std::uint64_t block_count() const;
    // Calls `op` on the name of every anchor, in document order.
    void each_anchor(const std::function<void(std::string_view)>& op) const;
    // Gives every link the target `op` answers for its text, or keeps it when `op` answers none;
    // `op` is called once per distinct text.
    void relink(const std::function<std::optional<std::string>(const std::string&)>& op);
    // The bytes as packed: the blocks with the anchors' names, and the link targets.
    [[nodiscard]] std::string_view block_bytes() const { return bytes_; }
    [[nodiscard]] std::string_view link_bytes() const { return links_; }

    friend bool operator==(const PackedBlocks&, const PackedBlocks&) = default;

private:
    std::string bytes_;  // the block count, the anchors, the blocks
    std::string links_;  // the number of targets, then each target's size and text
};

// A document of packed pages, for the writer: the pages' blocks in order (their anchors named
// for the document, their links rewritten), each page's name, and the first page's title.
struct PackedDocument {
    std::vector<PackedBlocks> pages;
    std::vector<std::string> page_names;
    std::optional<std::string> title;
};

// Calls `op` on every list of inline items of `blocks` in document order: a text block's items;
// for a table, row by row and cell by cell, a cell's inline items (also an empty list) or the
// lists of the blocks it holds, depth first. Rules give nothing. The walk keeps its own stack,
// so any depth of nesting is safe. In the mutable form `op` may change the list it is given
// (insert, replace or rename items), never the blocks around it.
void each_inline_list(const BlockList& blocks, const std::function<void(const InlineList&)>& op);
void each_inline_list(BlockList& blocks, const std::function<void(InlineList&)>& op);

// Ends the line that the text of a page another page follows leaves open: a last block of text
// that the end of the body or of the page ended (no block element open, so that the writer gives
// it no line end) ends as one that a block element ended does, and the next page starts on a
// line of its own. A page whose last block is a rule or a table, or text ended in a block, stays
// as it is; so does Palm Doc text, which ends every block's line whatever ended it.
void end_open_line(BlockList& blocks);

}  // namespace quorbel::html
