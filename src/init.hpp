#pragma once
// The init command once its command line is read: the project of a site prepared from its
// start page. In order: the start page found (in any letter case), the interview that settles
// the document's texts (init/interview.hpp), the pages of the folder and its subfolders listed
// and surveyed (init/survey.hpp), the estimate of records and the split into documents
// (init/plan.hpp), the walk from the start page that finds the pages no link reaches, then
// the list and the generated pages written, and the plan answered for the report.
//
// Every check that can refuse the command comes before anything is written. All questions
// are asked before the folder is walked. Runs on the calling thread.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "conv/sink.hpp"
#include "diag/run_result.hpp"
#include "dir/index.hpp"
#include "dir/walk.hpp"
#include "files/place.hpp"
#include "init/interview.hpp"
#include "init/plan.hpp"
#include "init/survey.hpp"
#include "progress.hpp"

namespace quorbel::init {

// The bytes of a generated page in its encoding (shared with the index page of dir).
using dir::page_bytes;
using dir::PageEncoding;

// The usage of init (no final line break): printed by -h/--help and after the error of a
// missing start page.
extern const std::string_view INIT_USAGE;

// The walk from the start page follows no link that this pattern matches.
inline constexpr std::string_view WEB_LINK_PATTERN = "RE::https?://.*";

// The fix of a start page or table of contents that a list cannot name (`ixl::unheld_reason`).
inline constexpr std::string_view UNLISTED_INIT_FIX =
    "rename the file or its folders (names without control characters, and no white space at the end), then run "
    "init again";
// The fix of a page that no link of the generated pages can lead to (`unlinkable_reason`).
inline constexpr std::string_view UNLINKABLE_INIT_FIX =
    "rename the file or its folders (names in UTF-8 without '\\') and the links to it, then run init again";
// Leaves out of `pages` (walked from `folder`) each page that no link of the generated pages can
// lead to (`unlinkable_reason` of its path from the folder), with the warning "page left
// out of the contents: {reason}" (fields file, fix UNLINKABLE_INIT_FIX) shown for each.
void leave_out_unlinkable(std::vector<dir::FolderEntry>& pages, const std::filesystem::path& folder,
                          const EventTarget& show);

// The walk follows no link of a page at this level or deeper (the start page is level 0).
inline constexpr std::uint32_t WALK_DEPTH = 99;

// The number of pages of `pages` that the walk from `start` (absolute) does not reach: breadth
// first, links that WEB_LINK_PATTERN matches (as written or by their target's file URL) left
// out, only local HTML pages followed, each once by its path with '\' written '/'; a page that
// cannot be read is not reached. A page read through a link in another letter case than its
// file reaches that file (the file the reader found). The walk's events (pages read, pages
// found) go to `show`. With `read`, every page the walk read is put in it, in reading order;
// with `names`, the files the pages read name are shown to it (`crawl::follow_links`).
[[nodiscard]] std::uint64_t count_unreached(const std::filesystem::path& start, const std::vector<dir::FolderEntry>& pages,
                                            const EventTarget& show, std::vector<std::string>* read = nullptr,
                                            conv::PageSink* names = nullptr);

// The whole command. `prompter` is given only when standard input is a terminal; notes, steps
// and pages go to `line`. Answers the plan, or the error text of the first check that fails.
[[nodiscard]] diag::RunResult<InitPlan> run_init(const InitOptions& options, Prompter* prompter,
                                                 progress::ProgressLine& line);

}  // namespace quorbel::init
