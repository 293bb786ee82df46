#pragma once
// The structure report of a written document: what its bytes hold (records and what names
// them, sections, pages, text, charset, tables, images, links, exported names, bookmarks and
// the parts that cannot be read), and the one JSON line of type "report" that `--report json`
// prints per document.

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "quorbel_format/bytes.hpp"

namespace quorbel::report {

// The pages a conversion's page loop met, by what it did with them.
struct PageCounts {
    std::uint32_t seen = 0;
    std::uint32_t converted = 0;  // HTML and text pages
    std::uint32_t skipped = 0;    // left out by the filters, or of no type a converter takes
    std::uint32_t unopened = 0;   // could not be opened
    friend bool operator==(const PageCounts&, const PageCounts&) = default;
};

// What the command line knows of a document's conversion.
struct ConversionFacts {
    std::optional<std::string> fallback_reason;  // why css handed the document to legacy
    std::optional<std::string> refusal;          // the css engine's refusal: "FUN_…: reason"
    std::optional<PageCounts> pages;             // known for a css conversion
    bool css = false;                            // the css engine wrote the document
    std::optional<std::string> refusal_page{};   // the page the refusal was met at, when known
    std::optional<std::string> refusal_file{};   // the image or sheet of that page it was met in
    std::optional<std::uint32_t> refusal_line{}; // the line of the refused thing in that file
    friend bool operator==(const ConversionFacts&, const ConversionFacts&) = default;
};

struct Report {
    std::string title;
    std::string kind;  // "derev", "palmdoc", or empty without a document
    std::uint32_t records = 0;
    std::map<std::string, std::uint32_t> records_by_kind;  // by record name, in byte order
    std::vector<std::pair<std::uint16_t, std::uint16_t>> sections;  // 18 (first, records), or none
    std::uint32_t pages = 0;
    std::uint32_t text_bytes = 0;
    std::optional<std::string> charset;
    std::uint16_t charset_mib = 0;
    std::uint32_t tables = 0;
    std::uint32_t images = 0;
    std::uint32_t internal_links = 0;
    std::uint32_t unresolved_links = 0;
    std::uint32_t object_links = 0;
    std::uint32_t external_links = 0;
    std::map<std::string, std::uint32_t> external_targets;  // by document name (UTF-8)
    std::uint32_t exported_pages = 0;
    std::uint32_t exported_anchors = 0;
    std::uint32_t bookmarks = 0;
    std::uint32_t unresolved_bookmarks = 0;
    std::vector<std::string> read_errors;
    // What the conversion adds; report::of leaves them absent.
    std::optional<std::string> engine;
    std::optional<std::string> fallback_reason;
    std::optional<std::string> refusal;
    std::optional<std::uint32_t> pages_seen;
    std::optional<std::uint32_t> pages_converted;
    std::optional<std::uint32_t> pages_skipped;
    std::optional<std::uint32_t> pages_unopened;
    std::optional<std::string> refusal_page;
    std::optional<std::string> refusal_file;
    std::optional<std::uint32_t> refusal_line;

    // The JSON object on one line, without the line feed; every key present, in a fixed order.
    // The names (the title, the documents linked to, the refusal's page and file) are held as
    // the messages write them, their control characters escaped (text::controls_escaped).
    [[nodiscard]] std::string json() const;
};

// Reads the bytes of one database and reports its structure, or answers the reader's error
// text when the bytes cannot be read as a document. A part that cannot be read adds a text to
// `read_errors`.
[[nodiscard]] tl::expected<Report, std::string> of(quorbel_format::ByteView bytes);

// When enabled, writes the report line of a document and a line feed on `out`. Without bytes
// the report is empty under the given title; bytes that cannot be read give the empty report
// with the reader's error; otherwise the title is the database name. The facts fill the
// conversion keys.
void report_line(std::ostream& out, bool enabled, std::string_view title,
                 std::optional<quorbel_format::ByteView> bytes, const ConversionFacts& facts);

}  // namespace quorbel::report
