#pragma once
// The pages of a read document. Section 1 of record 0 cuts the text into pages at its keys;
// a page is read on demand with its links (section 5), anchors (the anchor index), paragraph
// blocks (group set 0), text items between the positions where its text breaks, the text runs
// of each item (sections 2 and 3), list markers (section 4) and images (section 4).
//
// A page holds copies of its text and anchor names; the names of external link targets and the
// run and paragraph formats it refers to belong to the document and live as long as it.
// Everything a page holds is bounded by its text length (at most 64 MiB) and its rows: items
// and runs refer to the page's text, blocks and formats by index or range.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/mbcs.hpp"
#include "quorbel_format/read/anchors.hpp"
#include "quorbel_format/read/blocks.hpp"
#include "quorbel_format/read/cells.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/error.hpp"
#include "quorbel_format/read/kinds.hpp"
#include "quorbel_format/read/tables.hpp"
#include "quorbel_format/text_charset.hpp"

namespace quorbel_format {

// Where a link leads.
struct PageLink {
    enum class Kind : std::uint32_t { Internal = 0, External = 1, Unresolved = 2 };
    Kind kind = Kind::Internal;
    std::uint32_t value = 0;  // the position (Internal) or the raw target value (Unresolved)
    // External: the target's names as stored, owned by the document.
    ByteView document;
    ByteView page;
    ByteView anchor;
    std::uint32_t start = 0;
    std::uint32_t end = 0;  // start + length, at most 0xFFFFFFFF
};

// An unresolved link target that names an object.
struct ObjectClass {
    std::uint8_t object_class = 0;  // 0, 1 or 2
    std::uint8_t sub_kind = 0;      // for class 2: 2 or 3
    std::uint32_t number = 0;
    friend bool operator==(const ObjectClass&, const ObjectClass&) = default;
};

struct ObjectLink {
    std::uint64_t link = 0;  // index in the page's links
    ObjectClass object;
    friend bool operator==(const ObjectLink&, const ObjectLink&) = default;
};

struct PageAnchor {
    std::optional<Bytes> name;  // as stored in the 04 0f record; none for a bare link target
    std::uint32_t position = 0;
    friend bool operator==(const PageAnchor&, const PageAnchor&) = default;
};

// A paragraph block [start, end) of group set 0 and its format (none when it has none or it
// does not resolve).
struct ParagraphBlock {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::optional<std::uint32_t> format;  // index in the document's paragraph formats
};

// A stretch of text within one item under one pair of run rows.
struct TextRun {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t text_offset = 0;  // the decoded text: [offset, offset + length) of Page::run_text
    std::uint32_t text_length = 0;
    std::uint16_t value = 0;              // the section-2 value in force (its low 16 bits)
    std::optional<std::uint32_t> format;  // index in the document's run formats
};

// A list marker's label: a number ("12." reads as 12) or text.
struct MarkerLabel {
    std::optional<std::uint32_t> number;
    std::string text;  // UTF-8, when not a number
    friend bool operator==(const MarkerLabel&, const MarkerLabel&) = default;
};

struct PageImage {
    std::uint32_t position = 0;
    std::uint16_t id = 0;
    std::optional<ImageTableItem> item;  // none when the image table does not answer the id
};

// One stretch of text between two break positions.
struct TextItem {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t first_run = 0;  // runs [first_run, first_run + run_count) of Page::runs
    std::uint32_t run_count = 0;
    std::uint32_t first_image = 0;  // images [first_image, first_image + image_count)
    std::uint32_t image_count = 0;
    // The label of a marker that starts at the item: an index in Page::labels, or NO_LABEL.
    std::uint32_t label = NO_LABEL;
    bool has_marker = false;  // a marker starts at the item (with or without label)
    bool preformatted = false;

    static constexpr std::uint32_t NO_LABEL = 0xFFFFFFFF;
};

// A node of a page's item tree: a text item or a table.
struct TreeNode {
    enum class Kind : std::uint8_t { Item, Table };
    Kind kind = Kind::Item;
    std::uint32_t index = 0;  // in Page::items or ItemTree::tables
    friend bool operator==(const TreeNode&, const TreeNode&) = default;
};

// The nodes [first, first + count) of ItemTree::nodes, in position order.
struct NodeRange {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    friend bool operator==(const NodeRange&, const NodeRange&) = default;
};

struct PageTable {
    Table table;
    NodeRange caption;
    std::uint32_t first_cell = 0;  // the cells' contents: ItemTree::cells[first_cell + i] for cell i
};

// The page's text items nested into its tables: the top level, and each table's caption and
// cells.
struct ItemTree {
    std::vector<PageTable> tables;
    std::vector<TreeNode> nodes;
    std::vector<NodeRange> cells;
    NodeRange top;

    [[nodiscard]] std::span<const TreeNode> of(NodeRange r) const {
        return std::span(nodes).subspan(r.first, r.count);
    }
};

struct Page {
    std::uint32_t number = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    Bytes text;  // [start, end) as stored
    TextCharset charset;
    std::vector<PageLink> links;  // in the order of section 5's rows
    std::vector<ObjectLink> object_links;
    std::vector<PageAnchor> anchors;  // by position
    std::optional<std::uint32_t> own_format;  // the page's own paragraph format
    std::vector<ParagraphBlock> blocks;       // in row order, group after group
    std::vector<TextItem> items;              // in position order
    std::vector<MarkerLabel> labels;          // of the items' markers, in item order
    std::vector<PreBlock> pre_blocks;         // the preformatted blocks reaching into the page
    ItemTree tree;                            // the items nested into the page's tables
    std::vector<TextRun> runs;
    std::string run_text;  // the runs' decoded text back to back, UTF-8
    std::vector<PageImage> images;  // by position
    std::vector<mbcs::LengthChange> length_changes;  // multibyte charsets: over every run
    std::vector<ReadError> errors;  // without duplicates
    // The document's formats that blocks and runs name (they live as long as the document).
    std::span<const ParagraphFormat> paragraph_formats;
    std::span<const RunFormat> run_formats;

    [[nodiscard]] const MarkerLabel* label_of(const TextItem& item) const {
        return item.label == TextItem::NO_LABEL ? nullptr : &labels.at(item.label);
    }
    [[nodiscard]] std::string_view text_of(const TextRun& run) const {
        return std::string_view(run_text).substr(run.text_offset, run.text_length);
    }
    // The innermost blocks open at a position (start <= position < end), at most 32, as indices
    // in `blocks`, outermost first.
    [[nodiscard]] std::vector<std::uint32_t> open_blocks(std::uint32_t position) const;
};

namespace reader {

inline constexpr std::uint32_t MAX_PAGE = 0x4000000;  // bytes of text per page
inline constexpr std::size_t MAX_OPEN_BLOCKS = 32;

// The page starts from the keys of section 1 ([0] when it has none).
[[nodiscard]] tl::expected<std::vector<std::uint32_t>, ReadError> page_starts(const Document& document);

// Reads page n (from 0). Its text breaks at the edges of paragraph blocks and preformatted
// blocks, at markers and after line feeds, and at the edges of the parts of every table read
// (first and last text unit, caption, each cell), so that no item spans two cells.
[[nodiscard]] tl::expected<Page, ReadError> page(const Document& document, std::uint32_t n);

// The object a link target value names, if any.
[[nodiscard]] std::optional<ObjectClass> object_class(std::uint32_t value);
[[nodiscard]] std::vector<ObjectLink> object_links(std::span<const PageLink> links);

// The anchors in [start, end): the named ones with their names, then the link targets that are
// not the position of any named anchor of the index, by position.
[[nodiscard]] std::vector<PageAnchor> page_anchors(const AnchorIndex& index, std::uint32_t start, std::uint32_t end);

// Nests the page's items (in position order, covering [start, end)) into its tables (each wholly
// inside the page): a table takes the items and tables inside its caption and its cells. A table
// that crosses its container, or whose text lies outside its caption and cells, is left out
// with an error in `errors`; its contents stay with its container.
[[nodiscard]] ItemTree table_tree(std::span<const TextItem> items, std::vector<Table> tables, std::uint32_t start,
                                  std::uint32_t end, std::uint32_t unit, std::vector<ReadError>& errors);

// Bytes per code unit of a charset class: 2 for UTF-16, else 1.
[[nodiscard]] std::uint32_t unit_width(TextCharset charset);

// The keys in [start, end) of the rows that follow a line feed of the page's text (which
// starts at `start`).
[[nodiscard]] std::vector<std::uint32_t> line_feed_starts(std::span<const SectionRow> rows, ByteView text,
                                                          std::uint32_t start, std::uint32_t end,
                                                          TextCharset charset);

// The row (index) of the value-2 row that ends the marker starting at rows[from], before
// position `limit`; none when a value-1 row or the limit comes first.
[[nodiscard]] std::optional<std::size_t> marker_end(std::span<const SectionRow> rows, std::size_t from,
                                                    std::uint32_t limit);

// The label of the marker from rows[from] to rows[to] (its end); none when a value-3 row lies
// between them. `text` is the page's text, which starts at `page_start`.
[[nodiscard]] std::optional<MarkerLabel> marker_text(std::span<const SectionRow> rows, std::size_t from,
                                                     std::size_t to, ByteView text, std::uint32_t page_start,
                                                     TextCharset charset);

}  // namespace reader

}  // namespace quorbel_format
