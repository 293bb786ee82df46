#pragma once
// The broken links of a page: each link whose local target is missing or is a folder, with the
// line of the link in the page. The crawl command checks the pages it found with it and the
// legacy engine the pages it converts.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "crawl/follow.hpp"
#include "crawl/links.hpp"
#include "diag.hpp"

namespace quorbel::crawl {

// What the broken-link check keeps over the pages of one document or one crawl, whose start
// folder and follow settings stay the same: whether each link target exists as a regular file,
// by its path as resolved (absolute and normalised), so that each target is looked up on disk
// once (once for each letter case it is written in, which finds the same answer); and where each
// link value leads from the pages of one folder, so that the values a site repeats on its pages
// are resolved once per folder, and the values that differ only in what their target does not
// depend on (a fragment, a query: `link_path_part`) once between them.
struct TargetCache {
    // An entry of `exists`: a target and whether it is a regular file.
    using Target = const std::pair<const std::string, bool>*;
    std::unordered_map<std::string, bool> exists;
    // The targets from the pages of one folder, none (null) for a value passed over: by value
    // as written, and by the part of the values not excluded as written (looked up by a view).
    struct TextHash {
        using is_transparent = void;
        [[nodiscard]] std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    struct Folder {
        std::unordered_map<std::string, Target> values;
        std::unordered_map<std::string, Target, TextHash, std::equal_to<>> parts;
    };
    std::unordered_map<std::string, Folder> folders;
};

// The broken links of the page at `page_path` (absolute and normalised), whose decoded text is
// `page_text` and whose link values are `links` (`page_links` of the text, or what the one
// read of the page gathered with `tag_link`), in their order. For each value:
// - its line: the value is searched for in the text from where the previous value found ends;
//   found, the line grows by the line feeds passed since that value and the search goes on
//   after it; not found, the entry has no line and the search stays where it was;
// - a value that an Exclude pattern matches as written is skipped; so is one that does not
//   resolve to a local target (`resolve_link`), one whose target's file URL (`file_url`) a
//   pattern matches, and one whose target relative to `start_folder` (`relative_link`, its
//   leading "../" removed, in lower case) starts with one of the settings' prefixes (in lower
//   case);
// - a target that is a regular file, as written or found without regard to letter case, is
//   not broken; each missing target is given once per page, at its first link, with the reason
//   "a folder, not a file" for a folder and "file not found" otherwise.
// The entry's page is `page_path` relative to `start_folder` (`relative_path`) and its target
// the target path. The lines are placed (as `link_lines` places them) only as far as the last
// link of the page found broken that is among the first `lines_wanted` entries: the entries
// after those (which a run in text mode only counts) have no line.
[[nodiscard]] std::vector<diag::BrokenLink> find_broken_links(
    std::string_view start_folder, std::string_view page_path, std::string_view page_text,
    std::span<const PageLink> links, const FollowSettings& settings, TargetCache& cache,
    std::uint64_t lines_wanted = std::numeric_limits<std::uint64_t>::max());

// The line of each value searched in order as `find_broken_links` does: none for a value not
// found from where the previous one found ends. Where each value is written (`PageLink::at`)
// spares the search: a value that stands there as read is found at the latest there, so the
// searches end at the values' places and read the text about once. Only when a value does not
// (its references decoded, an "&amp;" written in an address, or a place that the search has
// passed) is where each value from there on starts for the last time in the rest of the text
// found, once for the page, so that a value missing from the rest of the text costs no scan of
// it; each search never steps back over the text. A wrong place costs time, never a line: the
// answer is that of the search alone. The time grows with the page and its values, not with
// their product.
[[nodiscard]] std::vector<std::optional<std::uint64_t>> link_lines(std::string_view page_text,
                                                                   std::span<const PageLink> links);

// How many broken links a crawl or a legacy conversion shows as warnings in text mode; the rest
// are only counted.
inline constexpr std::uint64_t SHOWN_BROKEN_LINKS = 100;

// How many more of a run's broken links are shown, after `found` of them: every one with
// `json`, else up to SHOWN_BROKEN_LINKS in all.
[[nodiscard]] std::uint64_t broken_links_still_shown(std::uint64_t found, bool json);

// The closing line of the broken links of a run in text mode: "warning: {n} broken link(s)
// (see warnings above)" up to SHOWN_BROKEN_LINKS, else "warning: {n} broken links (the first
// 100 are shown above)".
[[nodiscard]] std::string broken_links_line(std::uint64_t count);

// Checks the links of the pages a crawl found, in their order, against one target cache: the
// start folder is the walk's (`start_folder`); a text page (`is_text_path`) holds no link and
// is passed over; each other page is read through the bounded reader in
// any letter case (`read_file_nocase`) and decoded (`charset::decode_page_bytes`), a page that
// cannot be read is passed over in silence; each broken link (`find_broken_links`, the page
// made absolute and normalised) is counted and sent as a Diagnostic event (`diag::broken_link`)
// with `json`, or while the count is at most SHOWN_BROKEN_LINKS. Without `json`, a count above
// 0 ends with the Message `broken_links_line`. The Exclude patterns are matched as the walk
// matches them (a wildcard's '.' does not cross a line feed of a link value).
void check_crawl_links(const std::vector<std::string>& pages, const FollowSettings& settings, bool json,
                       const EventTarget& target);

}  // namespace quorbel::crawl
