#pragma once
// The walk of a site from its start pages, for --follow under the legacy engine, the crawl
// command and the documents of a list with a depth: its settings, the pages it reaches, and the
// check of their links.
//
// The walk reads each local HTML page once, breadth first from the start pages down to the
// depth, and follows its links (a/area href, frame/iframe src) to local HTML and text pages,
// leaving out what an Exclude pattern matches and what falls under a prefix of another
// document. A text page (a file whose name gives it the kind of text, `conv::kind::classify`)
// is a page of the walk like any other, but it holds no link: it is never searched. Pages are
// keyed by `page_key` of their path, so a page named in several letter cases or through ".." is
// read once, while two files whose names differ only in letter case are two pages; a key is
// marked when its page is queued. A page is also the file it reads:
// a file read already under another path (a symbolic or hard link, a folder linked to itself)
// is not read again, so a site whose links loop through a link to its own folder is read once.
// Every file is read through the bounded reader: a folder, FIFO or device linked from a page is
// a page that cannot be read. No symbolic link leads the walk out of the site: a page whose
// path a link leads to a file outside the start pages' folders (their real paths) is not read;
// a path that names a file elsewhere by itself (through "..", from the root) is followed as
// written. Runs on the calling thread and keeps nothing between calls. (With `plain_keys` a page is keyed by `plain_slashes` of its resolved
// path instead.)

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "conv/sink.hpp"
#include "crawl/page_patterns.hpp"
#include "crawl/patterns.hpp"
#include "diag.hpp"
#include "diag/run_result.hpp"
#include "lint/run_event.hpp"
#include "request.hpp"

namespace quorbel::crawl {

// What a walk follows.
struct FollowSettings {
    // The Exclude patterns, in their order.
    std::vector<Pattern> patterns;
    // The prefix of each ExternalDocuments pair, in order, as given.
    std::vector<std::string> prefixes;
    // The deepest link level followed; a start page is level 0.
    std::uint32_t depth = 0;
    // Pages keyed by `plain_slashes` (letter case and the path as resolved kept) instead of
    // `page_key`: init's walk, whose pages are compared with the listed files.
    bool plain_keys = false;
};

// A page of a walk that is no text (`conv::kind::not_text`): its path as in the pages, what it
// is, and the page whose link led to it (none for a start page).
struct WalkedNotText {
    std::string path;
    conv::kind::NotText found;
    std::optional<std::string> referrer;
};

// For pages by their paths, the other paths that lead to their files.
using OtherPaths = std::map<std::string, std::vector<std::string>>;

// What a walk found.
struct FollowResult {
    // Every page read, in reading order (the start pages first).
    std::vector<std::string> pages;
    // Every queued page that could not be read, in the order tried, those outside the site
    // included.
    std::vector<std::string> unreadable;
    // Every page a symbolic link leads out of the site, in the order tried, with where it leads.
    std::vector<diag::OutsidePage> outside;
    // For each page read, its page key (`page_key`) and its path relative to the start
    // folder (the first start page's folder).
    std::map<std::string, std::string> page_keys;
    // The other paths by which the walk reached the file of a page read (a symbolic or hard
    // link to it, a linked folder on the way), which it did not read again, then the other
    // names by which links named a page queued (its path in other letter case, which has its
    // key): for each such page, by its path as in `pages`, those paths in the order met, each
    // once. What leaves a page out of a later run must leave out each of them too.
    OtherPaths other_paths;
    // The links followed that are written as file URLs other than that of the page they lead to
    // ("%20" for a blank), each text once, in the order met: a pattern matches them as written.
    std::vector<WrittenLink> written_links;
    // The first page read that is no text, which stays a page of the walk; the conversions and
    // the crawl list refuse it (`not_text_error`).
    std::optional<WalkedNotText> not_text;
    // Link occurrences left out because they fall under a prefix of another document.
    std::uint64_t links_to_other_documents = 0;
    // Link occurrences left out by an Exclude pattern.
    std::uint64_t links_excluded = 0;
};

using EventTarget = std::function<void(const lint::RunEvent&)>;

// The decoded text of a page: `read_file_nocase`, then `charset::decode_page_bytes` (the
// charset every reader of pages settles on), or the message "cannot read {path}: {error}" (the
// path as text, invalid UTF-8 as U+FFFD).
[[nodiscard]] tl::expected<std::string, std::string> read_page_text(const std::string& path);

// The settings of a walk: the patterns compiled in order, the prefixes of `externals`, the
// depth; or the error of the first pattern that does not compile ("bad pattern '{}': {}").
[[nodiscard]] diag::RunResult<FollowSettings> follow_settings(std::uint32_t depth,
                                                              const std::vector<std::string>& excludes,
                                                              const std::vector<cli::ExternalPair>& externals);

// Walks the local HTML and text pages from the start pages, breadth first.
//
// The start pages are queued at level 0 in their order, whatever their names and the patterns
// say, a page whose key was already queued dropped; their folders are the site. Each page
// taken from the queue is read (`read_known_file_nocase`, decoded as `read_page_text` does; a
// failure adds it to `unreadable`). A linked page that a symbolic link leads out of the site
// (`led_out_of_site`: a path inside a start page's folder whose real path is outside) is
// left out (added to `unreadable` and `outside`); a page whose file was read already, under
// another path, is passed over, that path kept in `other_paths`. The others are recorded and
// announced with RunEvent::LinksRead{pages read, pages still queued}. Below the depth, each
// link value (`page_links`) of a page that is not a text page, in order:
// 1. matched as written by a pattern: excluded;
// 2. resolved (`resolve_link`); a fragment or a link elsewhere is passed over, and so is a
//    local file that is neither an HTML page (`is_html_path`) nor a text page;
// 3. excluded when a pattern matches its `file_url`; else its text relative to the start
//    folder (`relative_link`, or `relative_path` of the target), lower-cased and without its
//    leading "../", falls under another document when it starts with a prefix (lower-cased; an
//    empty prefix takes every such link); else, when its key is new, it is queued one level
//    deeper with the relative text.
// At the end RunEvent::LinksFound{pages read} is sent and, unless `silent`, the line
// "Followed links: {} pages, {} links to other documents, {} links excluded, {} missing files"
// is written on `out`. Counts count occurrences. The walk never fails.
//
// With `names` (borrowed) that wants them, the files each HTML page read names besides its links
// (`each_tag_name`, and the text of its style elements) are shown to it from the same read, a
// page at the depth included, whose links are not followed; each such page is announced first
// with `names_of_page` (its path and the identity of the file read). A text page names none.
[[nodiscard]] FollowResult follow_links(const std::vector<std::string>& start, const FollowSettings& settings,
                                        bool silent, const EventTarget& target, std::ostream& out,
                                        conv::PageSink* names = nullptr);

// The warnings of the pages a walk left out because a link leads them out of the site (P0007,
// `diag::outside_site`), sent to `target` in order.
void warn_outside(const FollowResult& result, const EventTarget& target);

// The error of the page of a walk that is no text (`diag::not_text_page`), none when every page
// read is text.
[[nodiscard]] std::optional<std::string> not_text_error(const FollowResult& result);

// The folder a walk from these start pages names its pages against: the first page's folder,
// absolute and normalised; empty without a start page or when that page has no parent.
[[nodiscard]] std::string start_folder(const std::vector<std::string>& start);

}  // namespace quorbel::crawl
