#pragma once
// The legacy engine, the older converter that takes over the documents the css engine refuses
// and alone honours --format doc, --charset and --show-urls: its driver reads the pages of a
// document one after the other (shown to the check session, their broken links reported), joins
// them into one page tree whose anchors and links are named for the document, and writes it as
// a dErev document or a Palm Doc text. Its progress, messages and diagnostics go out as events.

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "conv/sink.hpp"
#include "crawl/follow.hpp"
#include "diag/run_result.hpp"
#include "files/place.hpp"
#include "html/page.hpp"
#include "lint/run_event.hpp"
#include "request.hpp"
#include "text/lines.hpp"

namespace quorbel::legacy {

// The names the pages are to carry in the document, by `crawl::page_key` (the list driver fills
// it).
using PageNames = std::map<std::string, std::string>;

// How many broken links and images left out are shown (all of them with JSON diagnostics).
inline constexpr std::uint64_t SHOWN_WARNINGS = 100;

// What the advice of a failed conversion may offer: the pages given as sources (--exclude leaves
// out a source as it does a linked page, but a document needs one source left), whether the
// css engine refused the document already (then converting with it is no way out), the
// other paths by which the walk that found the pages reached their files (a pattern that
// leaves a page out must leave out each of them), and the pages the walk could not read (which
// the pattern must leave in, as every other page met).
struct FailureAdvice {
    std::vector<std::string> sources;
    bool css_refused = false;
    crawl::OtherPaths other_paths{};
    std::vector<std::string> unreadable{};
    std::vector<crawl::WrittenLink> written_links{};
};

// How the engine tells and reads the text pages of a document: the rules of their line ends
// and tabs (a list's TextOptions; by default those of a list that gives none), and whether a
// page whose name tells no kind is a text page when its first bytes look like text, as the css
// engine takes the pages given on the command line (a walk never reaches such a page).
struct TextReading {
    text::LineRules lines;
    bool sniff = false;
};

// Converts the pages, in reading order, into one document. A page is a text page when
// `conv::kind::is_text_page` says so (`reading.sniff` for a page of unknown kind), and is then
// read as `html::read_text_page` reads it under `reading.lines` (its first charset, for the
// document's: UTF-8 when it was read as Unicode, else windows-1252) and searched for no link;
// any other page is read as HTML. Each page read is shown to `feed` (outcome Text or Html, its
// bytes as read, its file URL, its index, depth 0, no referrer). When
// diagnostics are shown (JSON, or not quiet) the broken links of each HTML page go to `target` as
// L0001 diagnostics (the first 100 unless JSON) and a count line closes them (not with JSON);
// the images the document leaves out go out as warnings (the first 100 unless JSON) with a
// count line when fewer were shown. Errors: "no page to convert", the page that cannot be read
// and the page that is no text (`conv::kind::not_text`, `diag::not_text_page`; it is shown to no
// one), nothing being written, and the writer's; a range error of the writer (a quantity past its
// field) names the page it was met on as given (`file`), the first words of its table
// (`table`) and what works (`fix`, `failure_fix`). When tables of several pages do not fit,
// each of the first TABLE_PAGES_NAMED pages gets its `file` and `table` lines, in page order,
// a line "more: {n} more pages, which the fix leaves out too" counts the rest, and the fix
// names them all.
[[nodiscard]] diag::RunResult<conv::out::ConvertedDocument> convert(
    conv::PageSink& feed, const std::vector<std::string>& pages, const PageNames& names,
    const std::optional<std::string>& title, const std::vector<cli::ExternalPair>& externals,
    const crawl::FollowSettings& settings, const cli::ConvertOptions& options,
    const std::function<void(const lint::RunEvent&)>& target, const FailureAdvice& advice = {},
    const TextReading& reading = {});

// How many pages the error of tables of several pages names one by one.
inline constexpr std::size_t TABLE_PAGES_NAMED = 10;

// How many of the other pages the patterns of a fix leave out it names.
inline constexpr std::size_t ALSO_NAMED = 5;

// The fix of a range error met on the pages `given` (as the pages name them: one, or each page
// whose tables do not fit) of a document of the pages `document`, joined by ", or ":
// - for a quantity of one table (`table_quantity`): "leave that page out with --exclude
//   {pattern}", or for several pages "leave those pages out with --exclude {pattern} ...": the
//   patterns of `crawl::exclusion_of` for the pages, each with the other paths that lead to its
//   file (`advice.other_paths`), against every page the run met (the document's pages, the other
//   paths, the sources, the pages not read), quoted for the shell; followed, when they leave out
//   other pages met, by " (the pattern also leaves out {n} other pages the run met: {paths})";
//   nothing when those patterns would leave out every source (`crawl::leaves_out`: a document
//   needs one);
// - for a quantity of the whole document: "convert the pages in several documents (the .ixl
//   list that 'quorbel-builder init' writes splits a site)";
// - unless the css engine refused the document: "convert with --engine css", or, when options
//   only the legacy engine honours are given, "convert with the css engine, without {options}".
// Empty when nothing is left to offer.
[[nodiscard]] std::string failure_fix(std::span<const std::string> given, bool table_quantity,
                                      std::span<const std::string> document, const FailureAdvice& advice,
                                      const cli::ConvertOptions& options);
// The same for one page.
[[nodiscard]] std::string failure_fix(std::string_view given, bool table_quantity, std::span<const std::string> document,
                                      const FailureAdvice& advice, const cli::ConvertOptions& options);

// The distinct image sources of a document, in order: the images the legacy engine left out.
[[nodiscard]] std::vector<std::string_view> distinct_images(const std::vector<std::string>& sources);

// The title of a document whose caller gave none: the document's title (each character that
// stands for a byte windows-1252 leaves undefined as "?", as in the text); else the file stem of
// the first page's path as the caller gave it (up to its last '.'); else "Untitled".
[[nodiscard]] std::string document_title(const html::LegacyPage& document, const std::string& first_page);
[[nodiscard]] std::string document_title(const std::optional<std::string>& title, const std::string& first_page);

// The folder of the first page: its path made absolute and normalised, without its last
// component; none when the path has no last component.
[[nodiscard]] std::optional<std::string> start_folder(const std::string& first_page);

// A page read for the link pass: its absolute, normalised path, its tree, and the identity of
// its file when it is known.
struct ReadPage {
    std::string path;
    html::LegacyPage page;
    std::optional<files::FileId> identity;
};

// Names the anchors of page n of a document: every anchor x becomes "p{n}:x" and "p{n}:" starts
// the page's first inline list.
void name_anchors(html::BlockList& blocks, std::size_t n);

// A page read and packed for the link pass: its absolute, normalised path, its blocks with
// their anchors named (`name_anchors`), and the identity of its file when it is known.
struct PackedPage {
    std::string path;
    html::PackedBlocks blocks;
    std::optional<files::FileId> identity;
};

// The document of packed pages whose anchors are named, as `link_pages` joins them (its title
// is left to the caller).
[[nodiscard]] html::PackedDocument link_packed(std::vector<PackedPage> pages, const std::optional<std::string>& start,
                                               const PageNames& names, const std::vector<cli::ExternalPair>& externals);

// Joins the pages into one tree, as the driver joins them packed (`name_anchors`, packed,
// `link_packed`, unpacked page by page). Every anchor x of page n becomes
// "p{n}:x" and "p{n}:" starts each page's first inline list; links are rewritten: a fragment
// of the same page or a link to a page of the document to "#p{m}:x" when page m has the anchor
// x, else "#p{m}:"; a local file under one of the external prefixes (relative to the start
// folder, leading "../" removed, in lower case) to "ext:s{i}", U+0001, that target, U+0001 and
// the fragment; a local file that is the file of a page (its identity known), under another
// path, as a link to that page; anything else keeps its target. A page's name is `names` under its `crawl::page_key`,
// else its path relative to the start folder, else its last component. The document's title
// is the first page's.
[[nodiscard]] html::LegacyPage link_pages(std::vector<ReadPage> pages, const std::optional<std::string>& start,
                                          const PageNames& names, const std::vector<cli::ExternalPair>& externals);

}  // namespace quorbel::legacy
