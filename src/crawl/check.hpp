#pragma once
// The broken links of a page: each link whose local target is missing or is a folder, with the
// line of the link in the page. The crawl command checks the pages it found with it and the
// legacy engine the pages it converts.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "crawl/follow.hpp"
#include "diag.hpp"

namespace quorbel::crawl {

// Whether a link target exists as a regular file, by its page key (`forward_slashes`): one
// cache serves all the pages of a document or a crawl, so each target is looked up once.
using TargetCache = std::unordered_map<std::string, bool>;

// The broken links of the page at `page_path` (absolute and normalised), whose decoded text is
// `page_text`, in the order of its link values (`page_links`). For each value:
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
// the target path. The text is searched through an index built once, so that values missing
// from the text (an "&amp;" written in an address) cost no scan of the rest of the page.
[[nodiscard]] std::vector<diag::BrokenLink> find_broken_links(std::string_view start_folder,
                                                              std::string_view page_path, std::string_view page_text,
                                                              const FollowSettings& settings, TargetCache& cache);

// The line of each value searched in order as `find_broken_links` does: none for a value not
// found from where the previous one found ends.
[[nodiscard]] std::vector<std::optional<std::uint64_t>> link_lines(std::string_view page_text,
                                                                   const std::vector<std::string>& values);

}  // namespace quorbel::crawl
