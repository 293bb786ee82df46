#pragma once
// The document builder of the css engine: the state in which one document accumulates while
// its pages are converted (text in the document charset, interned formats and their runs,
// groups, breaks, pages, link targets, links, names, tables, images, image maps,
// ExternalDocuments, bookmarks and the record and title streams), with the operations on
// pages, text, formats, runs, groups, link targets, links, anchors and the link filter (the
// last four in builder/links.cpp), the table stream and image maps (builder/tables.cpp).
//
// Operations answer u32 result codes in the converter's style: 0 for success, a value with
// the top bit set for a failure. The builder is used by one conversion on one thread; the
// page converters, tag handlers and style applier also read and write its fields directly.

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "css/builder/encode.hpp"
#include "css/builder/formats.hpp"
#include "css/builder/image_stream.hpp"
#include "css/builder/patterns.hpp"
#include "css/builder/record_stream.hpp"
#include "css/builder/records.hpp"
#include "css/builder/table_records.hpp"
#include "css/externals.hpp"
#include "css/pcre.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"
#include "quorbel_format/parallel.hpp"
#include "quorbel_format/text_record.hpp"

namespace quorbel::conv::link {
class CaseKeys;
}  // namespace quorbel::conv::link

namespace quorbel::css::builder {

// A key, fragment or name over 32000 bytes, or a file address whose key is over 2048 bytes.
using quorbel_format::E_FAIL_STATE;

// Result codes of the builder.
inline constexpr std::uint32_t E_NOT_A_TARGET = 0x85010001;     // a page address never registered
inline constexpr std::uint32_t E_PAGE_BEGUN_TWICE = 0x85010002;
inline constexpr std::uint32_t E_GROUP_NOT_OPEN = 0x8501000F;   // a group closed at depth 0
inline constexpr std::uint32_t E_NAME_WITHOUT_PAGE = 0x85010004;  // an anchor while no page is open
inline constexpr std::uint32_t E_INCONSISTENT = 0xFFFFFFFF;     // a link to the current page without one
inline constexpr std::uint32_t E_NO_ITEM_OPEN = 0x8501000A;     // a table item closed while none is open
inline constexpr std::uint32_t E_OTHER_ITEM_OPEN = 0x8501000B;  // a table item closed while another is open
using quorbel_format::E_PAST_END;                               // a table record written outside the stream
// Answers that are not failures (top bit clear) and one that reads as one but is not.
inline constexpr std::uint32_t NAME_PRESENT = 0x05010001;       // the page has this anchor already
inline constexpr std::uint32_t TARGET_PRESENT = 0x80140001;     // the address is a target already

// The reason a step gives when a builder operation it calls answers -1: the builder met a
// case that the converter's own code leaves open.
inline constexpr std::string_view UNESTABLISHED =
    "a builder slot met a case whose code is not established (css/builder)";

// The error that a failure answer of a builder operation (a code with the top bit set) becomes
// in the step that called it, `function`: -1 the refusal (function, reason), E_PATTERN_REFUSED
// (-2) the link-pattern refusal, any other code its DllCode.
[[nodiscard]] tl::unexpected<quorbel_format::ConversionError> answer_error(std::uint32_t code, std::string_view function,
                                                                          std::string_view reason = UNESTABLISHED);
// Success for an answer whose top bit is clear (0, NAME_PRESENT), else answer_error.
[[nodiscard]] quorbel_format::ConvResult<void> check_answer(std::uint32_t code, std::string_view function,
                                                           std::string_view reason = UNESTABLISHED);

// `DocumentBuilder::option_flags`: take the document charset from the first page.
inline constexpr std::uint32_t OPTION_CHARSET_FROM_PAGE = 8;
// `DocumentBuilder::link_options`: unresolved web links lead into documents named after
// their sites.
inline constexpr std::uint32_t LINK_OPTION_WEB_LINKS = 8;
// The tag handlers' flags word at construction.
inline constexpr std::uint32_t TAG_FLAGS_INITIAL = 0x866;

// Groups are recorded down to this depth; deeper ones are only counted.
inline constexpr std::uint32_t MAX_GROUP_DEPTH = 256;

// Records of N bytes, each kept once and numbered in the order first interned. Equal bytes
// are the same record: the map hashes the whole fixed-size record.
template <std::size_t N>
class InternTable {
public:
    using Record = std::array<std::uint8_t, N>;
    struct Interned {
        std::uint32_t index;
        bool added;  // the record was not there before
    };

    [[nodiscard]] Interned intern(const Record& record);
    [[nodiscard]] std::optional<std::uint32_t> find(const Record& record) const;
    [[nodiscard]] std::size_t size() const { return records_.size(); }
    [[nodiscard]] const Record& operator[](std::size_t index) const { return records_[index]; }
    [[nodiscard]] const std::vector<Record>& records() const { return records_; }

private:
    struct Hash {
        [[nodiscard]] std::size_t operator()(const Record& r) const noexcept {
            return KeyHash{}(key_of(r));
        }
    };
    std::vector<Record> records_;
    std::unordered_map<Record, std::uint32_t, Hash> index_;
};

template <std::size_t N>
typename InternTable<N>::Interned InternTable<N>::intern(const Record& record) {
    const auto [it, added] = index_.try_emplace(record, quorbel_format::narrow<std::uint32_t>(records_.size()));
    if (added) records_.push_back(record);
    return {it->second, added};
}

template <std::size_t N>
std::optional<std::uint32_t> InternTable<N>::find(const Record& record) const {
    const auto it = index_.find(record);
    if (it == index_.end()) return std::nullopt;
    return it->second;
}

// A format table: the interned records, one use count per record (the runs that name it),
// and the count of its records written to the record stream.
template <std::size_t N>
struct FormatTable {
    InternTable<N> records;
    std::vector<std::uint32_t> use_counts;
    std::uint32_t written = 0;
};

// The runs of one kind of format: the runs appended, the open run (format NONE = none) and
// the last run appended (format NONE before the first).
struct RunState {
    std::vector<FormatRun> runs;
    FormatRun open{0, 0};
    FormatRun last{0, NONE};
};

struct GroupState {
    std::vector<GroupRecord> records;
    std::array<std::uint32_t, MAX_GROUP_DEPTH> last_at_depth{};  // group handles, NONE = none
    std::uint32_t depth = 0;
    std::uint32_t max_depth = 0;
};

// The page being built, and the counters that its PageEntry takes when it ends.
struct OpenPage {
    std::uint32_t marker = NONE;  // the page handle while a page is open
    std::uint32_t target = NONE;
    std::uint32_t target_again = NONE;
    std::uint32_t start = 0;
    std::uint32_t title = NONE;
    std::uint32_t name_list = 0;
    std::uint32_t name_count = 0;
    std::uint32_t map_name_list = 0;
    std::uint32_t map_count = 0;
    std::uint32_t first_link = 0;
    std::uint32_t link_count = 0;
    std::uint32_t first_image = 0;
    std::uint32_t image_count = 0;
    std::uint32_t first_break = 0;
    std::uint32_t break_count = 0;
    std::uint32_t flags = 0;  // PAGE_BACKGROUND, PAGE_CLASS
    std::array<std::uint8_t, 3> background{};  // red, green, blue, with PAGE_BACKGROUND
};

// The link being built: its LinkEntry fields and the handle it will get (NONE = no link).
struct OpenLink {
    std::uint32_t marker = NONE;
    LinkEntry entry{NONE, NONE, NONE, NONE, 0, 0, NONE};
    friend bool operator==(const OpenLink&, const OpenLink&) = default;
};

// The tables of the document: records written at byte offsets into the table stream
// (css/builder/table_records.hpp), one pending copy of the table, cell-head (a row group's),
// row and item records with their offsets, and the counters of the table handlers.
struct TableState {
    quorbel_format::Bytes stream;
    TableRecord table{};
    std::uint32_t table_offset = NONE;
    RowGroupRecord cell_head{};
    std::uint32_t cell_head_offset = NONE;
    RowRecord row{};
    std::uint32_t row_offset = NONE;
    ItemRecord item{};
    std::uint32_t item_offset = NONE;
    std::uint8_t dirty = 0;            // DIRTY_TABLE, DIRTY_CELL_HEAD, DIRTY_ROW, ITEM_OPEN
    // The allocation offset: every new record of the stream is made here, and it grows by the
    // record's size; `add_rows` leaves it just past the last rows added.
    std::uint32_t rows_end = 0;
    std::set<std::uint32_t> unknown_rows;  // row offsets added without a known value
    std::uint16_t running_height = 0;    // columns used inside the open column group
    std::uint16_t remaining_height = 0;  // columns of the table not declared yet
    std::uint16_t table_counter = 0;   // tables open: the number the next table takes
    std::uint32_t current_table = NONE;
    std::uint32_t last_table = NONE;
    std::uint32_t table_total = 0;     // tables opened in the document so far
    InternTable<44> cell_formats;      // cell format records and their numbers
};
inline constexpr std::uint8_t DIRTY_TABLE = 1;
inline constexpr std::uint8_t DIRTY_CELL_HEAD = 2;
inline constexpr std::uint8_t DIRTY_ROW = 4;
inline constexpr std::uint8_t ITEM_OPEN = 8;

struct ImageState {
    std::vector<ImageEntry> entries;
    KeyMap by_address;                       // address -> entry
    std::vector<ImageReference> references;  // one per use, in page order
    std::uint32_t reference_bytes = 0;       // 36 per reference: the id of the next one
    // The image stream (css/builder/image_stream.hpp): its bytes, the write offset (where the
    // next record starts: the length of the records written) and the number of records.
    quorbel_format::Bytes stream;
    std::uint32_t stream_end = 0;
    std::uint32_t stream_count = 0;
};

// A link target found by its address.
struct TargetLookup {
    std::uint32_t status = 0;            // 0, or the failure code of the address's key
    std::optional<std::uint32_t> index;  // none when the address is not a target
};

// A target registered, or found registered already.
struct InternedTarget {
    std::uint32_t status;  // 0 registered now, TARGET_PRESENT registered before
    std::uint32_t index;
};

// An anchor added: status 0 with the new entry, NAME_PRESENT with the entry the page has,
// or a failure (E_NAME_WITHOUT_PAGE, E_FAIL_STATE) with index NONE.
struct AnchorAnswer {
    std::uint32_t status;
    std::uint32_t index;
    friend bool operator==(const AnchorAnswer&, const AnchorAnswer&) = default;
};

class DocumentBuilder {
public:
    // Both default formats interned as index 0 (60 zero bytes; 56 zero bytes but the font
    // size 10), the current style (tag 0, format 0, format 0), both open runs at 0 with
    // format 0, no page or link open, document charset 0.
    DocumentBuilder();

    // Pages. `begin_page` first fixes the document charset when it is still 0 (from the
    // page's charset, see document_charset_for), then ends the open page, then binds the
    // page to its link target: 0, or E_NOT_A_TARGET, E_PAGE_BEGUN_TWICE, or the failure
    // code of the address lookup; after a failure no page is open. A charset fixed by pages
    // without one (8-bit pages: windows-1252) gives way to the charset of the first page that
    // has one, as long as the text written before it is ASCII alone (which reads the same in
    // either): the page's text is then written in its own charset. Text holding a byte from
    // 0x80 up keeps the document in windows-1252, every later page's characters written in it.
    [[nodiscard]] std::uint32_t begin_page(quorbel_format::ByteView address, std::uint32_t charset);
    // Closes the open link, appends the open page's PageEntry when a page is open, and
    // always resets the per-page state.
    void end_page();
    // Closes the open link at the current text position, if one is open: its LinkEntry is
    // appended, the link total grows by 28 and the page's link count by 1.
    void close_link();

    // Link targets, by key: a file address (scheme "file") is keyed by its page key (letters
    // lowered, "\" as "/", later bytes escaped; over 2048 bytes it fails with E_FAIL_STATE), or
    // with its letter case kept when `case_keys` says so, any other address by its own bytes.
    //
    // `find_target` looks the key up. `intern_target` registers the address with the entry
    // given, or answers the index it has (TARGET_PRESENT); a key over 32000 bytes fails with
    // E_FAIL_STATE. The key goes to the record stream as a record, and is taken back off it
    // when the address was there already.
    [[nodiscard]] TargetLookup find_target(quorbel_format::ByteView address) const;
    [[nodiscard]] tl::expected<InternedTarget, std::uint32_t> intern_target(quorbel_format::ByteView address,
                                                                            const TargetEntry& entry);

    // Opens a link (the caller sets its start and end) at the target of the address, and
    // answers 0 or a failure code; a failure leaves the open marker as it was.
    // - An empty address leads to the open page's own target (E_INCONSISTENT without one),
    //   with the fragment given.
    // - `spec` is the ExternalDocuments specification of a link into another document, NONE
    //   otherwise. Such a link's key is "X", the index in eight upper-case hexadecimal digits,
    //   ":" and the address before its last "#"; its fragment is what follows that "#" (none
    //   when nothing does), whatever fragment the caller gives.
    // - A new target starts with this link alone; its depth is the open page's depth + 1 for
    //   a followed link, else 0; it is flagged TARGET_EXTERNAL for a link into another
    //   document, and a followed page link goes through `filter_link` first (a failure
    //   answers its code, an excluded target is registered flagged TARGET_EXCLUDED).
    // - A known target chains the link to its last one and counts it; nothing else changes.
    // - A non-empty fragment goes to the record stream; over 32000 bytes it answers
    //   E_FAIL_STATE, after the target has counted the link.
    [[nodiscard]] std::uint32_t begin_link(quorbel_format::ByteView address, bool followed,
                                           std::optional<quorbel_format::ByteView> fragment, std::uint32_t spec);

    // Adds a named position at the current text position to the open page's names, making
    // the page's name list at its first name (lists are numbered from 1 across the
    // document). Names are compared byte for byte; a name already there is taken back off
    // the record stream.
    [[nodiscard]] AnchorAnswer add_anchor(quorbel_format::ByteView name);
    // Adds an image map's name to the open page's map names the same way, with value NONE
    // (end_map gives it the map's key), counted in the page's map count.
    [[nodiscard]] AnchorAnswer add_map_name(quorbel_format::ByteView name);

    // Runs an address through the Exclude list: the first pattern that matches decides, and
    // then the address still passes when a re-include pattern matches it. A pattern's failure
    // ends the filter with its code, the patterns before it having been tried.
    [[nodiscard]] FilterAnswer filter_link(quorbel_format::ByteView address);

    // Appends a page title to the title stream and makes it the open page's title.
    void append_title(std::u16string_view units);

    // Removes one trailing space from the text: the last 16-bit unit at 1013-1015 (read
    // big-endian at 1013), the last byte otherwise.
    void trim_trailing_space();
    // Takes back what still reaches past the end of the text once a trimmed space was not
    // replaced (at the end of a body), as if the space had never been written: runs appended
    // at or past the end are dropped, the run before them being the last appended again; the
    // open runs start at the end at the latest; the open page's links and anchors and the
    // open link end there at the latest. Changes nothing when nothing reaches past the end,
    // as after any append.
    void settle_text_end();

    // Formats: the record's index, appending it (and its record to the record stream)
    // when no equal record is there.
    [[nodiscard]] std::uint32_t intern_paragraph_format(const ParagraphFormat& format);
    [[nodiscard]] std::uint32_t intern_character_format(const CharacterFormat& format);

    // The style stack. A push saves the current style and makes the tag and the given
    // formats current (an absent format keeps the current one), appending or merging the
    // open runs where a format changes; a paragraph format with a spacing byte gets a run
    // of its own. A push onto a current paragraph index that names no format changes
    // nothing. A pop restores the saved style the same way; on an empty stack it makes the
    // style (0, NONE, NONE) and leaves the runs alone.
    void push_style(std::uint32_t tag, const std::optional<ParagraphFormat>& paragraph,
                    const std::optional<CharacterFormat>& character);
    void pop_style();
    // Closes both open runs at the end of the document: an empty one is dropped, the
    // others appended or merged; both open formats become NONE.
    void close_runs();

    // Groups: opening answers the new depth; closing answers 0 or E_GROUP_NOT_OPEN.
    // Deeper than MAX_GROUP_DEPTH only the depth changes.
    [[nodiscard]] std::uint32_t open_group(std::uint16_t kind);
    [[nodiscard]] std::uint32_t close_group();

    // The table stream's pending records: each is written back at its offset when its dirty
    // bit is set (the stream grows with zero bytes up to the record's end) and the bit is
    // cleared. Answers 0, or 1, having written nothing, when the offset is negative (NONE
    // included) or lies past the end of the stream.
    [[nodiscard]] std::uint32_t flush_table();
    [[nodiscard]] std::uint32_t flush_cell_head();
    [[nodiscard]] std::uint32_t flush_pending_row();

    // Makes the record at `offset` the pending one of its kind: unless it is already, the
    // pending one is written back (E_PAST_END when that fails) and the record read. Answers 0,
    // E_PAST_END, or E_INCONSISTENT for an offset that is negative or a record that does not
    // lie wholly in the stream (the pending record then stays as it was, written back).
    [[nodiscard]] std::uint32_t load_table(std::uint32_t offset);
    [[nodiscard]] std::uint32_t load_cell_head(std::uint32_t offset);
    [[nodiscard]] std::uint32_t load_row(std::uint32_t offset);

    // Writes a cell record, or a column item, at an offset of the table stream, growing it as
    // a flush does: 0, or 1 for an offset that is negative or past the end.
    [[nodiscard]] std::uint32_t write_cell(std::uint32_t offset, const CellRecord& cell);
    [[nodiscard]] std::uint32_t write_item(std::uint32_t offset, const ItemRecord& item);

    // Closes the open table item, which must lie at `offset`: its height (u16 at 10) is raised
    // to the running height, the remaining height drops by the running height, the pending
    // table's height (u16 at 56) grows by the item's and the table turns dirty; then the item
    // is written and no item is open. Answers 0, E_NO_ITEM_OPEN, E_OTHER_ITEM_OPEN (the item
    // stays open, nothing changes), or E_PAST_END when the write fails (the counters have
    // changed, the item stays open).
    [[nodiscard]] std::uint32_t close_table_item(std::uint32_t offset);

    // Adds `n` rows of one cell each at `first`, 44 bytes apart, to the table at `table`:
    // the row record they chain to (the table's last row, or the record named at table
    // bytes 44-47 when it has none) and the table become the pending ones (each written back
    // first when another record is pending), the chained record leads to `first`, the
    // table's row counts (36, 48) grow by `n` and its last row (52) is the last new row. Each
    // new row takes its column and span from `cell` (u16 at 10 and 12), whose copy follows it
    // with no next cell; its value is `value` when flags bit 0 is set, else 0 and its offset
    // goes into the set of rows without a known value. Answers `b`; E_PAST_END when a record
    // cannot be written, E_INCONSISTENT when the chained row or the table does not lie wholly
    // in the stream. What was done before a failure stays done.
    [[nodiscard]] tl::expected<std::uint32_t, std::uint32_t> add_rows(std::uint32_t table, const CellRecord& cell,
                                                                      std::uint32_t first, std::uint32_t n,
                                                                      std::uint32_t b, std::uint32_t flags,
                                                                      std::uint32_t value);

    // Image maps. `add_map_area` adds an area to the pending map, keeping for a default area
    // no coordinate, a rectangle its first 4 (at least 4), a circle its first 3 or 4 (at least
    // 3), a polygon an even count without a closing point equal to the first (at least 6
    // given, 8 when the closing point was dropped); other shapes and shorter lists are ignored
    // and answer 0. The fragment is kept only with an address. Answers 0, or E_INCONSISTENT
    // when no map is pending (a kept area only).
    [[nodiscard]] std::uint32_t add_map_area(std::uint32_t shape, std::optional<quorbel_format::ByteView> address,
                                             std::optional<quorbel_format::ByteView> fragment,
                                             std::span<const std::uint32_t> coordinates);
    // Ends the pending map, if any: a map without areas is dropped; a map equal to a kept
    // one takes its key; any other is kept under the next key, each of its areas with an
    // address or a fragment becoming a link of its own (no page, start the key, end
    // LINK_MAP_AREA + the area's number) beside the open link. The map's name entry in the
    // open page's map names gets the key. Answers 0, or the failure code of an area's link
    // (the map is then dropped).
    [[nodiscard]] std::uint32_t end_map();

    // Seals the leading slices of the text into its text records once enough of them are
    // full (compressed on the run's threads, or the calling thread alone without), so that a whole site's text is not held
    // uncompressed until the document is assembled. A slice is sealed only when the bytes
    // after it hold a unit other than a space, so that no later trim of a trailing space
    // reaches it; the last KEPT_TEXT bytes always stay open. Called between pages; nothing
    // else but a trim or a page's roll-back of its own append may shorten the open text.
    void seal_text(quorbel_format::WorkerPool* workers);
    static constexpr std::size_t SEAL_BATCH = 8;    // slices sealed at a time, at least
    static constexpr std::size_t KEPT_TEXT = 4096;  // bytes of the end never sealed

    // The current text position.
    [[nodiscard]] std::uint32_t position() const {
        return quorbel_format::narrow<std::uint32_t>(sealed_length() + text.size());
    }
    // The bytes of the text sealed into `sealed_text`.
    [[nodiscard]] std::size_t sealed_length() const { return sealed_text.size() * quorbel_format::deflate::TEXT_SLICE; }

    // Settings.
    std::uint32_t option_flags = 0;           // OPTION_CHARSET_FROM_PAGE
    std::uint32_t link_options = 0;           // low four bits from the list; LINK_OPTION_WEB_LINKS
    std::uint32_t image_options = 0;          // the image option word
    std::uint32_t max_image_width = 0;        // 0 = none
    std::uint32_t max_image_height = 0;
    std::uint32_t tag_flags = TAG_FLAGS_INITIAL;
    std::uint32_t document_charset = 0;       // IANA MIB number, 0 until the first page
    // Characters of the page text that a single-byte document charset holds no byte of
    // (missing_characters): written '?' or as a stand-in.
    std::uint64_t missing_characters = 0;
    // Bytes of 8-bit text that windows-1252 leaves undefined, written '?' into a UTF-8 document
    // (append_page_bytes).
    std::uint64_t undefined_bytes = 0;

    // The document text, in the document charset: the text records of its leading slices
    // once sealed (TEXT_SLICE bytes each), then the bytes that follow them.
    std::vector<quorbel_format::SealedRecord> sealed_text;
    quorbel_format::Bytes text;

    // Formats, the style stack and the runs.
    FormatTable<60> paragraph_formats;
    FormatTable<56> character_formats;
    std::vector<StyleFrame> style_stack;
    StyleFrame style{0, 0, 0};
    RunState paragraph_runs;
    RunState character_runs;

    // Breaks; the open page counts its own.
    std::vector<BreakEntry> breaks;

    GroupState groups;
    TableState tables;

    // Pages.
    std::vector<PageEntry> pages;
    OpenPage page;
    std::uint32_t page_number = 0;    // the current page, set by the driver: referrer of new targets
    std::uint32_t page_depth = 0;     // link depth of the open page's target, for new targets
    std::uint32_t last_page_end = 0;
    // The text ends inside a line that the last page left open (a text page whose text ends
    // without a line end, an HTML page whose text ends outside a block): the page that follows,
    // if any, first ends that line, so that every page starts on a line of its own.
    // `line_group` is the handle of the group of that text (a text page's, an HTML page's body)
    // that the line end belongs to; NONE when it got no record.
    bool line_open = false;
    std::uint32_t line_group = NONE;

    ImageState images;

    // Link targets, in registration order (key bytes and entries), and the key map.
    std::vector<quorbel_format::Bytes> target_names;
    std::vector<TargetEntry> targets;
    KeyMap target_index;
    // When set (borrowed), a file address that opens another file than its page key does is
    // keyed with its letter case kept (`conv::link::CaseKeys`); else every file address by its
    // page key.
    conv::link::CaseKeys* case_keys = nullptr;

    // Link patterns: the Exclude list, the re-include list and the compiled expressions.
    std::vector<quorbel_format::Bytes> exclude_patterns;
    std::vector<quorbel_format::Bytes> include_patterns;
    pcre::PatternCache pattern_cache;

    // Links: the entries, the running link total (28 per link appended: the handle the next
    // link gets) and the open link.
    std::vector<LinkEntry> links;
    std::uint32_t link_total = 0;
    OpenLink link;

    // Name lists (anchors of pages, and map names), numbered from 1.
    std::vector<NameList> name_lists;

    // Image maps.
    std::optional<PendingMap> pending_map;
    std::vector<KeptMap> maps;
    // The kept maps by their areas (a key of their bytes), to their index in `maps`.
    KeyMap kept_map_index;

    // ExternalDocuments, absent until the first specification, and the range of
    // specifications that the web-link step of the finish touched.
    std::optional<externals::State> externals;
    std::uint32_t spec_lowest = NONE;
    std::uint32_t spec_highest = 0;

    // Bookmarks: their names one after another, and the entries.
    quorbel_format::Bytes bookmark_text;
    std::vector<BookmarkEntry> bookmarks;

    RecordStream records;
    TitleStream titles;

private:
    [[nodiscard]] tl::expected<InternedTarget, std::uint32_t> intern_key(std::string_view key,
                                                                         const TargetEntry& entry);
    void reset_page_state();
    [[nodiscard]] AnchorAnswer add_name(std::uint32_t& list_number, std::uint32_t& count, quorbel_format::ByteView name,
                                        std::uint32_t value);
    void append_run(RunState& runs, std::vector<std::uint32_t>& use_counts);
    void settle_runs(RunState& runs, std::vector<std::uint32_t>& use_counts);
    void append_paragraph_run();
    void append_character_run();
    void end_paragraph_run();
    void end_character_run();

    // The open text as the sealing last looked at it: its length then, and the length up to
    // its last byte other than 00 and 20 (0: none), which no trim takes back.
    std::size_t seen_text_ = 0;
    std::size_t held_text_ = 0;

    // Looks for a byte from 0x80 up in the open text written since the last look, while the
    // document charset was fixed by pages without a charset of their own.
    void look_for_high_bytes();
    // The document charset was fixed by pages without a charset, and no page with one came yet.
    bool charset_provisional_ = false;
    // The text written meanwhile holds a byte from 0x80 up.
    bool text_high_ = false;
    // Up to where the open text needs no second look: its last byte other than 00 and 20 then
    // (bytes a trim may take back and others replace are looked at again).
    std::size_t high_seen_ = 0;
};

}  // namespace quorbel::css::builder
