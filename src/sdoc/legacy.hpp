#pragma once
// The dErev writer of the legacy engine: the page tree of a document laid out as paragraphs,
// lists and tables, written with fixed sizes and spacings per kind of block into one
// `LegacyWriter`, turned into the sections `sdoc::assemble` orders and seals, and wrapped in a
// Palm database.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "html/page.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/palmdoc.hpp"
#include "quorbel_format/pdb.hpp"
#include "quorbel_format/text_record.hpp"
#include "sdoc/assemble.hpp"
#include "sdoc/legacy_tables.hpp"

namespace quorbel::sdoc {

// What the legacy writer writes.
enum class LegacyFormat : std::uint8_t {
    Derev,  // a dErev document
    Doc,    // a Palm Doc text document
};

// The four options the writer reads.
// The most text a Palm Doc database holds: record 0 and 65534 text records of 4096 bytes.
inline constexpr std::uint64_t MAX_PALM_DOC_TEXT =
    std::uint64_t{quorbel_format::pdb::MAX_RECORDS - 1} * quorbel_format::palmdoc::RECORD_SIZE;

struct LegacyWriteOptions {
    LegacyFormat format = LegacyFormat::Derev;
    bool show_urls = false;   // a link that leads nowhere in the document shows its target
    bool export_all = false;  // every page and anchor is exported for other documents
    // 0 Latin-1, 1 Windows-1252, 2 UTF-8, used as given; 255 chosen from the text: the first of
    // Latin-1, Windows-1252 and UTF-8, from `least_charset` on, that holds every character.
    std::uint8_t charset = 255;
    std::uint8_t least_charset = 0;
    // The longest Palm Doc text a database is built for (smaller in tests).
    std::uint64_t max_palm_doc_text = MAX_PALM_DOC_TEXT;
    // The run's threads that compress the text records (none: the calling thread alone).
    quorbel_format::WorkerPool* workers = nullptr;
};

inline constexpr std::uint8_t AUTOMATIC_CHARSET = 255;

// Characters of one page written "?": those the document's charset lacks, and those that stand
// for a byte windows-1252 leaves undefined (`undefined_as_question_mark`), which no charset
// holds.
struct ReplacedOnPage {
    std::size_t page = 0;  // its index among the document's pages
    std::uint64_t characters = 0;
    std::uint64_t undefined = 0;
    friend bool operator==(const ReplacedOnPage&, const ReplacedOnPage&) = default;
};

// The five C1 controls that stand for the bytes windows-1252 leaves undefined (U+0081, U+008D,
// U+008F, U+0090, U+009D: how a page read in 8 bits reads those bytes, and how the references
// to them read) are no character of a document: the writer writes each as "?". Answers `text`
// itself when it holds none of them, else `scratch` filled with the text so written; `count`
// grows by the number written "?".
[[nodiscard]] std::string_view undefined_as_question_mark(std::string_view text, std::string& scratch,
                                                          std::uint64_t& count);

// A written document: the database bytes (empty when the database cannot be written: more
// than 65535 records or data past 4 GiB; `record_count` then tells how many it needed), the
// title as given, the sources of the images met in the text in document order, the name of
// the output charset, the characters of its text written "?" (by page in page order; for a
// Palm Doc text, one entry for the whole text, page 0), and the counts.
struct LegacyDocument {
    quorbel_format::Bytes bytes;
    std::string title;
    std::vector<std::string> image_sources;
    std::string charset_name;
    std::vector<ReplacedOnPage> replaced;
    std::uint64_t record_count = 0;
    std::uint64_t page_count = 0;
    std::uint64_t block_count = 0;
    std::uint32_t link_count = 0;
};

// The failure of a document that lays out to nothing.
inline constexpr std::string_view NO_TEXT = "the page has no text to convert";

// A further page whose table did not fit its fields: its index among the document's pages and
// the first words of that table's text.
struct TablePlace {
    std::size_t page = 0;
    std::string table_words;
    friend bool operator==(const TablePlace&, const TablePlace&) = default;
};

// Why the writer wrote no document: the message, and for a quantity past its field (a range
// error) where it was met: the page being written (its index among the document's pages) and,
// for a quantity of one table, the first words of that table's text (`table_words`). When the
// first such quantity is one of a table, the writer goes on to the end and `later_tables`
// names every later page holding a table that does not fit either (each page once, in page
// order); the message then tells how many pages hold one and what did not fit on the first:
// "--engine legacy: a table on each of {n} pages does not fit the fields of the legacy engine
// (on the first page, {what} is {value}, over the {max} its {bits}-bit field holds); split
// those tables, ...".
struct WriteFailure {
    std::string message;
    std::optional<std::size_t> page;
    std::optional<std::string> table_words;
    std::vector<TablePlace> later_tables{};
    friend bool operator==(const WriteFailure&, const WriteFailure&) = default;
};

// The message, for a test's or a log's output.
std::ostream& operator<<(std::ostream& out, const WriteFailure& failure);

// How many words of a table's text name it in a range error, and about how many bytes.
inline constexpr std::size_t TABLE_WORDS = 8;
inline constexpr std::size_t TABLE_WORDS_BYTES = 60;

// The first words of a text (UTF-8): words are cut at blanks and control characters and joined
// by one blank, at most TABLE_WORDS of them and no more than TABLE_WORDS_BYTES bytes (a first
// word longer than that is cut at a character's end), then "…" when more text follows; empty
// for a text of blanks.
[[nodiscard]] std::string first_words(std::string_view text);

// Styled text: its characters (UTF-8), the anchors that begin at it, the link it leads to and
// its style (1 italic, 2 underline, 4 bold).
struct LegacyRun {
    std::string text;
    std::vector<std::string> anchors;
    std::optional<std::string> link;
    std::uint8_t style = 0;
    friend bool operator==(const LegacyRun&, const LegacyRun&) = default;
};
using RunList = std::vector<LegacyRun>;

// Kinds of laid-out paragraphs.
namespace layout_kind {
inline constexpr std::uint8_t PARAGRAPH = 0;  // also preformatted text and block quotes
inline constexpr std::uint8_t LOOSE = 1;
inline constexpr std::uint8_t HEADING = 2;
inline constexpr std::uint8_t UNORDERED = 3;
inline constexpr std::uint8_t ORDERED = 4;
}  // namespace layout_kind

// The marker of a list item, from its own list: its number in that list for an ordered list,
// else a bullet.
struct ItemMarker {
    bool ordered = false;
    std::uint32_t number = 0;
};

// A paragraph, heading or list: one item of runs per list item (one for the others).
struct LayoutParagraph {
    std::vector<RunList> items;
    std::uint8_t kind = layout_kind::PARAGRAPH;
    std::uint8_t level = 0;  // 1-6 for a heading
    bool ends_in_block = false;
    std::uint8_t align = 0;  // 0 left, 1 center, 2 right; 0 for lists
    std::uint32_t list_ordinal = 0;  // of the items of a list, to join the next ones
    // For a list, the marker of each item in order. The items of a nested list join the list
    // element of the outer one but keep the markers of their own list. An item without one
    // (a list laid out by hand) is marked by the element's kind, numbered by its place in it.
    std::vector<ItemMarker> markers;
};

struct LayoutElement;

// A table cell: its runs, or the elements of the blocks it held.
struct LayoutCell {
    std::variant<RunList, std::vector<LayoutElement>> content;
    std::optional<std::uint32_t> width;  // in `width_unit`
    std::uint8_t width_unit = 0;         // 0 percent, 1 pixels
    std::uint32_t colspan = 1;
    std::uint32_t rowspan = 1;
    bool header = false;
    std::optional<std::uint8_t> align;  // 0 left, 1 center, 2 right
};

struct LayoutTable {
    std::vector<std::vector<LayoutCell>> rows;
    std::optional<std::uint32_t> width;
    std::uint8_t width_unit = 0;
    std::uint8_t border = 0;
};

// A laid-out element. Nested tables are freed without recursion, however deep they nest.
struct LayoutElement {
    std::variant<LayoutParagraph, LayoutTable> value;

    LayoutElement(LayoutParagraph p) : value(std::move(p)) {}  // NOLINT: an element is either
    LayoutElement(LayoutTable t) : value(std::move(t)) {}      // NOLINT
    LayoutElement(const LayoutElement&) = default;
    LayoutElement(LayoutElement&&) noexcept = default;
    LayoutElement& operator=(const LayoutElement&) = default;
    LayoutElement& operator=(LayoutElement&&) noexcept = default;
    ~LayoutElement();
};

// The most a laid-out document may hold, in bytes: what its text records can hold, counted
// over its text and, once per piece of linked text, the target of the link. A page's own text
// stays within its size, but every piece of a link's text (runs of other styles, line breaks)
// takes its own copy of the link's target, and --show-urls writes the address after every
// piece, so a short page of one long link could otherwise lay out far more than any document
// takes.
inline constexpr std::uint64_t MAX_LAYOUT_TEXT =
    std::uint64_t{MAX_DOCUMENT_RECORDS} * quorbel_format::deflate::TEXT_SLICE;
static_assert(MAX_LAYOUT_TEXT == 2147483648u, "TEXT_OVER_BOUND names the bound");

// The failure of a document whose laid-out text is over its bound.
inline constexpr std::string_view TEXT_OVER_BOUND =
    "--engine legacy: the text of the document and the targets of its links, once per piece of linked "
    "text, come to more than the 2147483648 bytes a document holds; split the document (--show-urls also "
    "writes a link's address after every piece of its text)";

// The laid-out document: its elements and, per page, the index of its first element;
// `over_text_bound` when its text went over its bound (the layout is then incomplete).
struct Layout {
    std::vector<LayoutElement> elements;
    std::vector<std::size_t> page_starts;
    bool over_text_bound = false;
};

// What the layout gathers besides the elements. `text_bytes` counts the text and link targets
// laid out so far against `max_text`; once over, no link is resolved and no address of
// --show-urls is added any more.
struct LayoutContext {
    std::vector<std::string> pending_anchors;
    std::vector<std::string> image_sources;
    std::set<std::string, std::less<>> anchors;  // the anchor names of the document
    bool show_urls = false;
    std::uint64_t text_bytes = 0;
    std::uint64_t max_text = MAX_LAYOUT_TEXT;
};

// Writes the document of a page tree (the blocks of all its pages, their page starts and
// names; its title is not read) under `title`: a Palm Doc text (`palm_doc_text` encoded in
// windows-1252, the database named `title` as it is, dated by the system clock; never refused
// for want of text; a text longer than a database holds gives no bytes, only the record count
// it needed) or a dErev document. `document_names` are the other documents an "ext:" link names by its
// position; `page_count` is passed through. A failure is its message, with the place of a range
// error.
[[nodiscard]] tl::expected<LegacyDocument, WriteFailure> write_legacy(const html::LegacyPage& document,
                                                                      const std::string& title,
                                                                      std::span<const std::string> document_names,
                                                                      std::uint64_t page_count,
                                                                      const LegacyWriteOptions& options);
// The same, for a tree the writer may take apart: the blocks of each page are freed (left as
// rules) once laid out for writing, so that the tree and the written text are not both held
// whole.
[[nodiscard]] tl::expected<LegacyDocument, WriteFailure> write_legacy(html::LegacyPage&& document,
                                                                      const std::string& title,
                                                                      std::span<const std::string> document_names,
                                                                      std::uint64_t page_count,
                                                                      const LegacyWriteOptions& options);

// The same, for a document of packed pages, as the driver writes a document: each page is
// unpacked when it is laid out (twice: once to survey the document, once to write it) and its
// bytes freed once written, so that no more than one page's tree is held at a time.
[[nodiscard]] tl::expected<LegacyDocument, WriteFailure> write_legacy(html::PackedDocument&& document,
                                                                      const std::string& title,
                                                                      std::span<const std::string> document_names,
                                                                      std::uint64_t page_count,
                                                                      const LegacyWriteOptions& options);

// The plain text of inline items: a text run's text, a line feed for a line break, nothing
// for an anchor, "[" alt "]" for an image with an alternative text (nothing without one).
[[nodiscard]] std::string inline_text(const html::InlineList& items);

// The plain text of a block: a text block's `inline_text` (whatever its kind), ten hyphens for
// a rule, a table's rows joined by a line feed, each row its cells joined by " | ", a cell its
// inline text or its nested blocks' texts joined by a blank. Nested tables are walked without
// recursion.
[[nodiscard]] std::string block_text(const html::LegacyBlock& block);

// The text of a Palm Doc document, UTF-8: each block's `block_text`, a heading in upper case
// (the full mapping: "ß" becomes "SS"), a list item after two blanks per level below the first
// and "{n}. " (ordered) or "• "; one line feed after a list item, two after any other block.
[[nodiscard]] std::string palm_doc_text(const html::BlockList& blocks);

// The anchor names of a document: "p{n}:" for each of its pages, and every anchor of its tree.
[[nodiscard]] std::set<std::string, std::less<>> anchor_set(const html::LegacyPage& document);

// Lays out the blocks of a document: text blocks become paragraphs, headings and lists (items
// of one list ordinal join the list element before them), rules nothing, tables tables whose
// cells of blocks are laid out in turn (without recursion); blocks of blanks only are dropped.
// `page_starts` gives each page's first block; the layout maps each page to the first element
// created from its blocks on.
[[nodiscard]] Layout layout_blocks(const html::BlockList& blocks, std::span<const std::uint64_t> page_starts,
                                   LayoutContext& context);

// The runs of a list of inline items; anchors still pending at its end make a run of their own.
[[nodiscard]] RunList inline_runs(const html::InlineList& items, LayoutContext& context);

// Appends a run: one with no text and no pending anchor is dropped; pending anchors always
// start a new run, which takes them all; a run of the last run's style and link joins it.
void push_run(RunList& runs, LegacyRun run, std::vector<std::string>& pending_anchors);

// The target a link of the tree is written with: an "ext:" target (more than 3 bytes) as it
// is, "#" and the part after the first "#" when the document has that anchor, else none.
[[nodiscard]] std::optional<std::string> resolve_link(std::string_view target,
                                                      const std::set<std::string, std::less<>>& anchors);

// The output charset a layout needs: 2 (UTF-8) when a character of U+0100 or above is not
// in Windows-1252, or when the text holds one that Windows-1252 holds and Latin-1 lacks beside a
// C1 control that Latin-1 holds and Windows-1252 lacks; else 1 when one of the former is, else
// 0 (Latin-1).
[[nodiscard]] std::uint8_t output_charset(const Layout& layout);

// Character formats (property kind 7): a font-size index (1-based), the style, the link flag
// and the border entry (1-based, 0 for none) the format refers to.
struct CharFormat {
    std::uint32_t font = 0;
    std::uint8_t style = 0;
    std::uint8_t link = 0;
    std::uint32_t border = 0;
    friend bool operator==(const CharFormat&, const CharFormat&) = default;
};

// Spacing formats (property kind 3): 0, space before, space after, indentation.
using Spacing = std::array<std::uint8_t, 4>;

// Paragraph formats (property kind 6); the extra value, 0 0 12 0, goes with the extra flag.
struct ParagraphFormat {
    std::uint32_t spacing = 0;  // 1-based, 0 for none
    std::uint8_t align = 0;
    std::uint8_t list_item = 0;
    std::uint8_t extra = 0;
    friend bool operator==(const ParagraphFormat&, const ParagraphFormat&) = default;
};

struct U16Key {
    std::string operator()(std::uint16_t v) const;
};
struct CharFormatKey {
    std::string operator()(const CharFormat& f) const;
};
struct SpacingKey {
    std::string operator()(const Spacing& s) const;
};
struct ParagraphFormatKey {
    std::string operator()(const ParagraphFormat& f) const;
};

// Everything written of one document. Interned lists keep their order of first use; their
// indices are 1-based (0 meaning none), those of the table lists as `LegacyTableLists` says.
struct LegacyWriter {
    std::uint8_t charset = 0;  // of the text: 0 Latin-1, 1 Windows-1252, 2 UTF-8
    std::uint64_t replaced = 0;   // characters written "?" for want of a byte in the charset
    std::uint64_t undefined = 0;  // characters written "?" for a byte windows-1252 leaves undefined
    std::string undefined_scratch;  // a run's text with those characters as "?"
    InternList<std::uint16_t, U16Key> font_sizes;
    InternList<CharFormat, CharFormatKey> char_formats;
    // The text: the text records of its leading slices once sealed (TEXT_SLICE bytes each),
    // then the bytes that follow them. Once a quantity did not fit its field the document
    // fails, and full slices are dropped unsealed (`dropped_slices` counts them and those
    // sealed before), so that the writer goes on to the end for the later tables that do not
    // fit without holding or compressing text it will not write.
    std::vector<quorbel_format::SealedRecord> sealed_text;
    std::size_t dropped_slices = 0;
    quorbel_format::Bytes text;
    // The character format of the text, run by run: (byte index, format) where it changes.
    std::vector<std::uint32_t> format_run_starts;
    std::vector<std::uint32_t> format_run_values;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> paragraph_starts;  // (position, format)
    std::vector<std::uint32_t> after_table;  // positions of paragraphs right after a table
    std::vector<Triple> groups;              // (start, length, paragraph format)
    std::vector<ObjectEntry> markers;        // (position, 1 start, 3 bullet, 2 end)
    // The links: a position, a length and the index of the target among `link_targets`, the
    // distinct targets in the order of their first use (a site's pages link to the same few
    // targets over and over).
    struct Link {
        std::uint32_t start = 0;
        std::uint32_t length = 0;
        std::uint32_t target = 0;
    };
    std::vector<Link> links;
    std::vector<const std::string*> link_targets;  // the keys of `link_target_index`
    struct TargetHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, std::uint32_t, TargetHash, std::equal_to<>> link_target_index;
    InternList<Spacing, SpacingKey> spacings;
    InternList<ParagraphFormat, ParagraphFormatKey> paragraph_formats;
    LegacyTableLists tables;
    NameMap anchors;
    bool ends_with_line_feed = false;
    // Room for the text of one run in the output charset, kept from run to run.
    quorbel_format::Bytes run_bytes;

    // The current text position.
    [[nodiscard]] std::uint32_t position() const {
        return quorbel_format::narrow<std::uint32_t>(sealed_length() + text.size());
    }
    // The bytes of the text sealed into `sealed_text` or dropped.
    [[nodiscard]] std::size_t sealed_length() const {
        return (sealed_text.size() + dropped_slices) * quorbel_format::deflate::TEXT_SLICE;
    }
    // Seals the leading slices of the text into its text records once SEAL_BATCH of them are
    // full (compressed on the run's threads, or the calling thread alone without), so that a
    // document's text is not held whole until it is assembled; once a range error is kept,
    // drops them instead. The text from the first table on whose words are not read yet
    // (`RangeErrors::words_pending_from`) stays open: the failure names each such table by
    // its first words. Written text is never changed, so a slice is final once full.
    void seal_text(quorbel_format::WorkerPool* workers);
    static constexpr std::size_t SEAL_BATCH = 8;
    // 1-based indices.
    std::uint32_t font(std::uint16_t size) { return font_sizes.intern(size) + 1; }
    std::uint32_t char_format(const CharFormat& f) { return char_formats.intern(f) + 1; }
    std::uint32_t spacing(const Spacing& s) { return spacings.intern(s) + 1; }
    std::uint32_t paragraph_format(const ParagraphFormat& f) { return paragraph_formats.intern(f) + 1; }
    // Appends text bytes (already in the output charset) of one character format.
    void write_bytes(quorbel_format::ByteView bytes, std::uint32_t format);
    void write_text(std::string_view ascii, std::uint32_t format) {
        write_bytes(quorbel_format::as_bytes(ascii), format);
    }
    // Records linked text: it lengthens the last link when that has the same target and ends
    // at `start`.
    void add_link(std::uint32_t start, std::uint32_t length, const std::string& target);
};

// What `append_runs` answers: whether it wrote text, and the format of the last run written.
struct AppendedRuns {
    bool wrote = false;
    std::uint32_t last_format = 0;
};

// Appends runs in a font size (1-based index) with an extra style: anchors mapped to the
// position (the first position of a name wins), text encoded in the writer's charset, links
// recorded (one that ends where the next run of the same target starts is lengthened).
AppendedRuns append_runs(LegacyWriter& writer, const RunList& runs, std::uint32_t font, std::uint8_t extra_style);

// Writes the elements of one page or one table cell, and the tables among them with every
// cell's elements, without recursion.
void write_elements(LegacyWriter& writer, std::span<const LayoutElement> elements);

// The sections of a laid-out document in an output charset, or the first range error with the
// page it was met on and the first words of its table (and the later pages whose tables do not
// fit, as `WriteFailure` says).
[[nodiscard]] tl::expected<WriterSections, WriteFailure> legacy_sections(const Layout& layout, std::uint8_t charset);

// Writes a laid-out document (steps 5 on of `write_legacy`): the output charset, the sections,
// the records and the database named after the title ("dErev" gets one blank appended). The
// page names are those of the exported pages, the document names those of the "ext:" links.
// `image_sources`, `page_count` and `block_count` of the result are left to the caller. A
// document over MAX_DOCUMENT_RECORDS records, or one the database cannot hold, answers empty
// bytes and the record count it needs.
[[nodiscard]] tl::expected<LegacyDocument, WriteFailure> write_layout(const Layout& layout, const std::string& title,
                                                                      std::span<const std::string> page_names,
                                                                      std::span<const std::string> document_names,
                                                                      const LegacyWriteOptions& options);

// The output charset's name: "Latin-1", "Windows-1252" or "UTF-8".
[[nodiscard]] std::string_view charset_name(std::uint8_t charset);

}  // namespace quorbel::sdoc
