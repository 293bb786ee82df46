#pragma once
// init's estimate of the records a site needs, its split into several documents of one list
// when one document would hold too many records or table instances, and the plan that the
// command reports.
//
// A .pdb holds at most 65535 records, and the reader tells apart at most 65536 table instances
// of one document. The estimate adds up the counts of the survey (init/survey.hpp), never
// converting anything; the split keeps the pages of the site folder in the first document and
// packs whole folders after them in walk order, a folder too big alone split by its
// subfolders. Everything is deterministic for a given site, runs on the calling thread and
// never fails: what cannot be split is reported by the plan's warnings.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dir/walk.hpp"
#include "init/interview.hpp"
#include "init/survey.hpp"
#include "quorbel_format/pdb.hpp"

namespace quorbel::init {

// The most records of a .pdb.
inline constexpr std::uint64_t RECORD_LIMIT = quorbel_format::pdb::MAX_RECORDS;
// The most table instances the reader tells apart in one document.
inline constexpr std::uint64_t TABLE_LIMIT = 65536;
// The most table instances one document holds whatever engine converts it: the legacy engine
// writes its table instances into one record of six bytes a table and six more, at most 65535
// bytes (the css engine writes up to TABLE_LIMIT).
inline constexpr std::uint64_t DOCUMENT_TABLE_LIMIT = 10922;
// The most pages one document holds: with the page of its unresolved links, the 0xFFFE page
// records the css engine writes.
inline constexpr std::uint64_t PAGE_LIMIT = 0xFFFE - 1;

// Whether counts go past a document's limits: `max_records` records (estimated), or
// DOCUMENT_TABLE_LIMIT table instances, or PAGE_LIMIT pages.
[[nodiscard]] bool over_limits(const PageStats& stats, std::uint64_t max_records);

// The records a sum of counts needs, on the high side: ceil(bytes / 16384) + ceil((pages +
// links + names) / 512) + 2 × images + 64 (stopping at 2^64 - 1).
[[nodiscard]] std::uint64_t record_estimate(const PageStats& stats);

// The cost of a page's line in a generated start page: bytes 2 × (title bytes + relative path
// bytes) + 40 and one link.
[[nodiscard]] PageStats entry_cost(std::string_view title, std::string_view relative_path);

// What a new document adds besides its pages: its start page (one page, 2048 bytes, one link).
inline constexpr PageStats NEW_DOCUMENT = {1, 2048, 1, 0, 0, 0};

// The counts of a generated table of contents over pages of these entry costs in `folders`
// folders: pages 2, bytes the entries' bytes + 100 per folder + 2048, links one per page, one
// per folder and one.
[[nodiscard]] PageStats generated_toc_stats(std::span<const PageStats> costs, std::uint64_t folders);

// A group of pages by their next folder component below a prefix.
struct SubfolderGroup {
    std::string name;                  // the prefix (if any), "/" and the component as first met
    std::vector<std::size_t> pages;    // page indices, in the order given
    friend bool operator==(const SubfolderGroup&, const SubfolderGroup&) = default;
};

// The pages of `indices` that lie below `prefix`, grouped by their next folder component, in
// order of first appearance. With an empty prefix the pages of the site folder itself are
// passed over and a page's group is its first folder component; otherwise a page counts when
// its folder's first components equal the prefix's and more follow, and its group is the
// prefix, "/" and the next component. Components compare in Unicode lower case, and a page
// joins the group of the same name in lower case (found through a map, not a scan).
[[nodiscard]] std::vector<SubfolderGroup> subfolder_groups(const std::vector<dir::FolderEntry>& pages,
                                                           std::span<const std::size_t> indices,
                                                           std::string_view prefix);

// The indices of `indices` whose folder is `folder` (Unicode lower case), in order.
[[nodiscard]] std::vector<std::size_t> own_pages(const std::vector<dir::FolderEntry>& pages,
                                                 std::span<const std::size_t> indices, std::string_view folder);

// A piece of the site the split places whole: a folder, or the own pages of a folder split
// by its subfolders.
struct SplitUnit {
    std::string label;                  // "{folder}/" or "{folder}/ (its own pages)"
    std::vector<std::string> folders;   // "{folder}/", or the relative path of each own page
    std::vector<std::size_t> pages;     // page indices
    PageStats stats;                    // P: the sum of the pages' counts
    PageStats costs;                    // C: the sum of their entry costs
    friend bool operator==(const SplitUnit&, const SplitUnit&) = default;
};

// Appends the units of the folder `prefix` holding the pages `indices`: one unit when the
// folder with a start page of its own (P + C + NEW_DOCUMENT) stays within the limits
// (`over_limits`); else the unit of its own pages (when it has some), then the units of each
// subfolder in order, split the same way. Pages that cannot go into one document (the own
// pages of a folder, or a folder without subfolder) are cut into units of consecutive pages
// that each fit one ("{folder}/ (its own pages, {first} to {last})", counted from 1); a folder
// without subfolder whose pages cannot be cut so (one page too big alone) stays one unit. The folders are taken from an
// explicit stack, never by recursion. Each page's folder is lower-cased once, and each level
// steps one component further into it: a level costs the pages below it, not their paths
// again, so a chain of D nested folders takes about D² small steps (not D³).
void split_folder(const std::vector<dir::FolderEntry>& pages, std::span<const PageStats> stats,
                  std::span<const PageStats> costs, std::span<const std::size_t> indices, std::string_view prefix,
                  std::uint64_t max_records, std::vector<SplitUnit>& out);

// One document of the split site.
struct PartPlan {
    std::vector<std::string> labels;
    std::vector<std::string> folders;  // the folder entries of its units
    std::vector<std::size_t> pages;    // ascending (walk order)
    PageStats stats;
    // Opened because of the table count alone: its records would have fit in the previous one.
    bool for_tables = false;
    // Opened because of the page count alone: its records and tables would have fit.
    bool for_pages = false;
    friend bool operator==(const PartPlan&, const PartPlan&) = default;
};

// The split of the site: the first document holds the pages of the site folder itself with
// `toc` (the table of contents' counts), as many as fit in order, the rest cut into units of
// consecutive pages that each fit a document ("root folder, pages {first} to {last}"); then the
// units of each first-level folder (`split_folder`) are packed in order: a unit joins the last
// document (adding P to the first document, P + C to the others) unless the sum would go past
// the limits (`over_limits`), in which case it opens a document of P + C + NEW_DOCUMENT, marked
// `for_tables` when the records would have fit, else `for_pages` when the records and the
// tables would have.
[[nodiscard]] std::vector<PartPlan> split_site(const std::vector<dir::FolderEntry>& pages,
                                               std::span<const PageStats> stats, std::span<const PageStats> costs,
                                               const PageStats& toc, std::uint64_t max_records);

// The name of document k (from 1): the name, then "{name}_part_{k}".
[[nodiscard]] std::string part_name(std::string_view name, std::size_t k);
// The start page file name of document k from 2: "sommaire_part_{k}.htm".
[[nodiscard]] std::string part_start_page_name(std::size_t k);

// The report's view of one document.
struct PlanRow {
    std::string name;
    std::vector<std::string> labels;
    std::optional<std::string> start_page;  // none for the first document
    std::uint64_t pages = 0;
    std::uint64_t records = 0;  // `record_estimate` of its counts
    std::uint64_t tables = 0;
    friend bool operator==(const PlanRow&, const PlanRow&) = default;
};

// The rows of the documents, the first document's labels led by "{root_label} (root folder)".
[[nodiscard]] std::vector<PlanRow> plan_rows(const std::vector<PartPlan>& parts, const std::vector<std::string>& names,
                                             const std::vector<std::optional<std::string>>& start_pages,
                                             std::string_view root_label);

// What init answers: the list, the texts, the documents and the figures of the report.
struct InitPlan {
    // The two paths of the suggested command, absolute, as the system's bytes (not always
    // UTF-8), so that the command names the very files; the report shows them as text.
    std::string list_path;
    DocumentTexts texts;
    // The folder to convert into: the site folder, or the list's when no file can be made in
    // the site folder.
    std::string output_folder;
    std::vector<PlanRow> rows;
    // The names that a link may write with %XX escapes, in order of first appearance.
    std::vector<std::string> escaped_names;
    std::optional<std::string> start_page;      // the generated start page, when written
    std::optional<std::string> bookmarks_page;  // the generated bookmarks page, when written
    std::uint64_t pages = 0;
    std::uint64_t folders = 0;    // folders holding pages
    std::uint64_t unreached = 0;  // pages no link from the start page reaches
    std::uint64_t estimate = 0;   // records of the whole site
    std::uint64_t max_records = DEFAULT_MAX_RECORDS;
    bool table_split = false;     // a document was opened for its table count alone
    bool page_split = false;      // a document was opened for its page count alone
    friend bool operator==(const InitPlan&, const InitPlan&) = default;
};

// The report printed on standard output after init, every line ending with a line feed. The
// suggested command quotes its two paths for the shell (`diag::shell_value`).
[[nodiscard]] std::string report_text(const InitPlan& plan);

}  // namespace quorbel::init
