#pragma once
// What one conversion is given: the pages to convert, the title, the Exclude patterns, the
// pages served from memory, and the option values of the list document (ListOptions) with its
// ExternalDocuments specifications. The list driver, `dir`, the convert driver and the check
// driver build a request; the conversion only reads it. Beside it, what a conversion answers
// (`conv::out::ConvertedDocument`, the same for both engines), the parsed options of the
// conversion commands (`cli::ConvertOptions`, filled by cli/options.hpp), which every driver
// and engine reads, and the (link prefix, other document) pairs of --external.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorbel_format/bytes.hpp"
#include "text/lines.hpp"

namespace quorbel_format {
class WorkerPool;
}  // namespace quorbel_format

namespace quorbel {

// One ExternalDocuments specification of a list.
struct ListSpecification {
    std::string path;
    std::string prefix;
    std::string map_file;
    std::uint16_t lookup = 0;       // 0 ByName, 1 ByID, 2 ByOffset
    std::uint16_t keep_prefix = 0;  // 1 for "yes"
    friend bool operator==(const ListSpecification&, const ListSpecification&) = default;
};

// The message slots of a list: Title, Version, Copyright, Notes, AuthorName, AuthorContact,
// AuthorNotes, PublisherName, PublisherContact, PublisherNotes.
inline constexpr std::size_t MESSAGE_SLOTS = 10;
inline constexpr std::size_t MESSAGE_TITLE = 0;

// `ListOptions::targets` bits.
inline constexpr std::uint32_t TARGETS_EXPORT_ALL = 1;
inline constexpr std::uint32_t TARGETS_LOOKUP_BY_NAME = 8;

// The option values of one list document, in the bit layouts the converter takes. Every field
// starts at the value a list that says nothing gives.
struct ListOptions {
    std::vector<ListSpecification> specifications;
    // Values of the list the conversion does not honour; any refuses the css engine.
    std::vector<std::string> notes;
    // The <Messages> texts by slot (UTF-8), absent when the list gives none.
    std::array<std::optional<std::string>, MESSAGE_SLOTS> messages{};
    // The list's charset is one whose conversion is not ported (windows-1252, UTF-16, another
    // declared charset, or UTF-8 that is not valid).
    bool list_not_utf8 = false;
    std::optional<std::string> bookmarks_file;
    // Image switches that are on, with the LossyLevel index in bits 12 to 14, and the switches
    // that are off: 1 Images exclude, 2 ImproveContrast, 4 Dither, 16 AltText include,
    // 32 ResizeLargeImages, 64 Compress, 128 .. 2048 BitDepth1 .. BitDepth16 include.
    std::uint32_t image_flags = 0x866;
    std::uint32_t image_flags_cleared = 0x791;
    std::uint32_t maximum_width = 144;
    std::uint32_t maximum_height = 144;
    // 1 IgnoreTables, 2 UseMinimumDepth, 4 UseMaximumBottomReach, 8 UnfoldFullPageTables,
    // 16 IgnorePixelWidths, 32 AddSeparators.
    std::uint32_t table_options = 0;
    // 1 TextColors ignore, 2 BackgroundColors ignore, 4 BackgroundColors IgnoreBody.
    std::uint32_t color_options = 0;
    // LeftRightMargins and LeftRightPadding: 0 keep, 1 ignore, 2 IgnoreBody, 4 IgnoreBDP.
    std::uint32_t margin_options = 0;
    std::uint32_t padding_options = 0;
    std::uint32_t tab_stop_width = 8;
    std::uint32_t monospace_font_size = 10;
    std::uint32_t source_charset = 0;  // MIBenum of Source/CharSet, 0 when absent
    std::uint32_t targets = TARGETS_LOOKUP_BY_NAME;
    // 1 FollowOffsite, 2 SubDirOnly, 4 UnresolvedDetail include, 8 UnresolvedWebLink.
    std::uint32_t link_options = 5;
    std::uint32_t maximum_depth = 1;
    std::uint32_t maximum_offsite_depth = 1;
    std::uint32_t specification_count = 0;
    bool use_file = false;
    bool use_named_anchors = false;
    // Bits 0-1 PreSingleLineBreaks (0 KeepAll, 1 RemoveAll, 2 KeepIfSpaceTab),
    // 8 PreUseMonospaceFont, 0x10 ProcessLineBreaks, 0x20 ConvertSingleLineBreaks,
    // 0x40 Preformatted, 0x80 UseMonospaceFont.
    std::uint8_t text_options = 0x18;

    // The options of a list that gives none: what a request of pages carries.
    [[nodiscard]] static ListOptions defaults() { return ListOptions{}; }

    // The rules of the line ends and tabs of text pages: ProcessLineBreaks,
    // ConvertSingleLineBreaks and TabStopWidth.
    [[nodiscard]] text::LineRules text_line_rules() const {
        return {(text_options & 0x10) != 0, (text_options & 0x20) != 0, tab_stop_width};
    }
};

// A page served from memory in place of the disk.
struct MemoryPage {
    std::string path;
    quorbel_format::Bytes text;  // its HTML text
};

// One document to convert.
struct ConversionRequest {
    std::vector<std::string> sources;  // paths, in order; each a page of depth 0
    std::string title;                 // may be empty
    // Exclude link patterns: the list's, then those of the command line.
    std::vector<std::string> excludes;
    std::vector<MemoryPage> memory_pages;
    ListOptions options = ListOptions::defaults();
    std::uint32_t depth = 0;                 // the deepest link level followed
    bool command_line_externals = false;     // ExternalDocuments given on the command line
    bool export_all = false;
    bool sniff_text = false;                 // a source of unknown kind is tried as text
    // The run's threads that compress the text records; none: the calling thread alone.
    quorbel_format::WorkerPool* workers = nullptr;
    // The most pages the css engine's document may hold; none: as many as a document holds. A
    // site of more is refused as soon as the page loop converts one page too many; a test
    // lowers the limit to meet that refusal with a few pages.
    std::optional<std::size_t> most_pages;
    // Whether the sources are counted before the loop converts a page: a document whose sources
    // alone are more pages than it may hold is refused then, as the loop would refuse it at its
    // page too many, with no page converted. The requests of the commands that write the
    // document ask for it, whose refused document the legacy engine takes over at once; check's
    // do not, and it judges the pages converted before the refusal.
    bool count_sources_first = false;
};

}  // namespace quorbel

namespace quorbel::conv::out {

// What a conversion answers, by either engine.
struct ConvertedDocument {
    // The Palm database; empty when the database writer refused the records (more than 65535
    // records or more than 4 GiB): `record_count` then tells why.
    quorbel_format::Bytes bytes;
    std::string title;                     // the request's title as given (empty stays empty)
    std::vector<std::string> legacy_list;  // filled by the legacy engine only
    std::string_view charset_name = "UTF-8";
    std::size_t record_count = 0;          // the records handed to the database writer
    std::size_t source_count = 0;          // the sources of the request
    std::size_t block_count = 0;           // filled by the legacy engine only
    std::size_t link_count = 0;            // the link entries the assembly wrote
    std::vector<std::string> warnings;     // rendered messages, in the order they arose
};

}  // namespace quorbel::conv::out

namespace quorbel::cli {

// What a conversion writes.
enum class OutputFormat : std::uint8_t {
    Derev,  // a dErev document
    Doc,    // a Palm Doc text document
};

enum class Engine : std::uint8_t {
    Css,     // the default converter
    Legacy,  // the older converter, which takes over what the css engine refuses
};

// The charset the pages are read in; the numbers are the ones the legacy engine stores.
enum class PageCharset : std::uint8_t {
    Latin1 = 0,   // ISO-8859-1
    Cp1252 = 1,   // Windows-1252
    Utf8 = 2,     // UTF-8
    Auto = 255,   // the engine decides from the page
};

// One --external value, cut at its first "=" (either part may be empty).
struct ExternalPair {
    std::string prefix;
    std::string document;
    friend bool operator==(const ExternalPair&, const ExternalPair&) = default;
};

// The depth of the links --follow follows when --depth is not given.
inline constexpr std::uint32_t FOLLOW_DEPTH = 99;

// The parsed options. A default-made record holds the defaults.
struct ConvertOptions {
    std::vector<std::string> inputs;         // positional arguments, in order
    std::vector<std::string> excludes;       // --exclude values, in order
    std::vector<ExternalPair> externals;     // --external values, in order
    std::optional<std::string> output;       // -o, --output
    std::optional<std::string> title;        // -t, --title (empty allowed)
    std::optional<std::string> screenshot;   // --screenshot: the PNG file to write
    std::optional<std::string> info;         // the document after a first word "info"
    std::optional<std::uint32_t> depth;      // --depth
    OutputFormat format = OutputFormat::Derev;
    bool quiet = false;         // -q, --quiet
    bool show_urls = false;     // --show-urls
    bool force = false;         // --force
    bool export_all = false;    // --export
    bool crawl = false;         // a first word "crawl"
    bool follow = false;        // --follow
    Engine engine = Engine::Css;
    bool engine_given = false;  // any --engine, valid or not
    bool json = false;          // --diagnostics json
    PageCharset charset = PageCharset::Auto;
    // Not an option: the run's threads that compress the text records, which the command's
    // entry starts once for all its documents (none: the calling thread alone).
    quorbel_format::WorkerPool* workers = nullptr;
    friend bool operator==(const ConvertOptions&, const ConvertOptions&) = default;
};

// The list patterns of --exclude values, in order: a value whose part before its first ":"
// (the whole value without one) is "re" or "wc" in any ASCII case is kept as written; any
// other value becomes the wildcard pattern "WC::{value}".
[[nodiscard]] std::vector<std::string> exclude_patterns(const std::vector<std::string>& values);

// The E0003 error of an --exclude value that the program cannot use, or none: a value kept as
// a pattern of its own ("re" or "wc" before its first ':', or as the whole value) must have a
// second ':' after its options, as in RE::x or WC:c:*.GIF; without one the converter's link
// filter refuses every link (0x80180003, or 0x80180002 for the bare kind) while the walk would
// read the value as a wildcard. The error names the value and the forms a pattern takes:
// "bad pattern '{}': --exclude takes WC:{options}:{wildcard}, RE:{options}:{regular
// expression} or a wildcard alone, and this value has one ':' (with no option: {kind}::{rest})",
// or "... has no ':' (as a wildcard of these letters: WC::{value})".
[[nodiscard]] std::optional<std::string> exclude_error(std::string_view value);

}  // namespace quorbel::cli
