#include "init/plan.hpp"

#include <algorithm>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "diag/paths.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::init {

namespace {

constexpr std::uint64_t MAX_U64 = std::numeric_limits<std::uint64_t>::max();

std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a > MAX_U64 - b ? MAX_U64 : a + b; }
std::uint64_t times(std::uint64_t a, std::uint64_t b) { return b != 0 && a > MAX_U64 / b ? MAX_U64 : a * b; }
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// The components of a folder text ("" gives none).
std::vector<std::string_view> components(std::string_view folder) {
    std::vector<std::string_view> parts;
    if (folder.empty()) return parts;
    for (std::size_t at = 0;;) {
        const std::size_t slash = folder.find('/', at);
        parts.push_back(folder.substr(at, slash == std::string_view::npos ? folder.npos : slash - at));
        if (slash == std::string_view::npos) return parts;
        at = slash + 1;
    }
}

PageStats sum_of(std::span<const PageStats> values, std::span<const std::size_t> indices) {
    PageStats sum;
    for (const std::size_t i : indices) sum += values[i];
    return sum;
}


std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out.append(separator);
        out.append(texts[i]);
    }
    return out;
}

std::string plural(std::uint64_t count, std::string_view word) {
    std::string out = std::to_string(count);
    out.push_back(' ');
    out.append(word);
    if (count != 1) out.push_back('s');
    return out;
}

// Where the next folder component of a page starts, in its lower-cased folder and in its folder
// as written: NO_MORE when the page has no component left (it lies in the folder at hand),
// OUTSIDE when it does not lie below the prefix it was grouped under.
struct Cursor {
    std::size_t lower = 0;
    std::size_t original = 0;
};
constexpr std::size_t NO_MORE = std::numeric_limits<std::size_t>::max();
constexpr std::size_t OUTSIDE = NO_MORE - 1;

// The end of the component that starts at `at` ('/' or the end of the text).
std::size_t component_end(std::string_view folder, std::size_t at) {
    const std::size_t slash = folder.find('/', at);
    return slash == std::string_view::npos ? folder.size() : slash;
}

// Past the component that starts at `at`: the start of the next one, or NO_MORE.
std::size_t after_component(std::string_view folder, std::size_t at) {
    const std::size_t end = component_end(folder, at);
    return end == folder.size() ? NO_MORE : end + 1;
}

// The folders of a site's pages split once, for every level of a split: each page's folder in
// Unicode lower case (kept per page index, filled for the pages asked for). Lower case maps
// character by character and never makes or removes a '/', so the components of the
// lower-cased folder are those of the folder, lower-cased, in the same order.
class Folders {
public:
    Folders(const std::vector<dir::FolderEntry>& pages, std::span<const std::size_t> indices)
        : pages_(pages), lower_(pages.size()) {
        for (const std::size_t i : indices)
            if (lower_[i].empty() && !pages[i].folder.empty()) lower_[i] = text::to_lower(pages[i].folder);
    }

    [[nodiscard]] std::string_view lower(std::size_t i) const { return lower_[i]; }
    [[nodiscard]] std::string_view original(std::size_t i) const { return pages_[i].folder; }

    // Where the component after `prefix` starts in each page's folder: the page lies below the
    // prefix when its first components equal the prefix's in lower case.
    [[nodiscard]] std::vector<Cursor> below(std::span<const std::size_t> indices, std::string_view prefix) const {
        const std::string prefix_lower = text::to_lower(prefix);
        const std::vector<std::string_view> wanted = components(prefix_lower);
        std::vector<Cursor> cursors;
        cursors.reserve(indices.size());
        for (const std::size_t i : indices) {
            const std::string_view lower = lower_[i];
            const std::string_view original = pages_[i].folder;
            Cursor at{lower.empty() ? NO_MORE : 0, original.empty() ? NO_MORE : 0};
            for (const std::string_view part : wanted) {
                if (at.lower == NO_MORE || lower.substr(at.lower, component_end(lower, at.lower) - at.lower) != part) {
                    at = {OUTSIDE, OUTSIDE};
                    break;
                }
                at = {after_component(lower, at.lower), after_component(original, at.original)};
            }
            cursors.push_back(at);
        }
        return cursors;
    }

private:
    const std::vector<dir::FolderEntry>& pages_;
    std::vector<std::string> lower_;
};

// Pages with their cursors.
struct Level {
    std::vector<std::size_t> pages;
    std::vector<Cursor> next;
};

// A group of one level: its name and its pages, cursors past the group's component.
struct Group {
    std::string name;
    Level level;
};

// The pages of a level grouped by their next component (in lower case, through a map), in
// order of first appearance, each group named by the prefix, "/" and the component as first
// written; and the pages that have no component left (the folder's own pages). Pages outside
// the prefix are in neither.
void group_level(const Folders& folders, const Level& level, std::string_view prefix, std::vector<Group>& groups,
                 std::vector<std::size_t>* own) {
    std::unordered_map<std::string_view, std::size_t> by_lower_name;
    for (std::size_t k = 0; k < level.pages.size(); ++k) {
        const std::size_t i = level.pages[k];
        const Cursor at = level.next[k];
        if (at.lower == OUTSIDE) continue;
        if (at.lower == NO_MORE) {
            if (own != nullptr) own->push_back(i);
            continue;
        }
        const std::string_view lower = folders.lower(i);
        const std::string_view original = folders.original(i);
        const std::string_view key = lower.substr(at.lower, component_end(lower, at.lower) - at.lower);
        const auto [found, added] = by_lower_name.try_emplace(key, groups.size());
        if (added) {
            std::string name(prefix);
            if (!name.empty()) name.push_back('/');
            name.append(original.substr(at.original, component_end(original, at.original) - at.original));
            groups.push_back({std::move(name), {}});
        }
        Level& into = groups[found->second].level;
        into.pages.push_back(i);
        into.next.push_back({after_component(lower, at.lower), after_component(original, at.original)});
    }
}

// The pages `own` (in walk order) cut into units of consecutive pages that each fit a document
// of their own with its start page (a page too big alone is a unit alone), each labelled by
// `label` with the positions of its first and last page among `own`, from 1.
template <class Label>
std::vector<SplitUnit> cut_pages(const std::vector<dir::FolderEntry>& pages, std::span<const PageStats> stats,
                                 std::span<const PageStats> costs, const std::vector<std::size_t>& own,
                                 std::uint64_t max_records, const Label& label) {
    std::vector<SplitUnit> units;
    std::size_t first = 0;
    const auto close = [&](std::size_t end) {
        SplitUnit unit{label(first + 1, end), {}, {}, {}, {}};
        for (std::size_t k = first; k < end; ++k) {
            const std::size_t i = own[k];
            unit.folders.push_back(relative_page_path(pages[i]));
            unit.pages.push_back(i);
            unit.stats += stats[i];
            unit.costs += costs[i];
        }
        units.push_back(std::move(unit));
        first = end;
    };
    PageStats taken;
    for (std::size_t k = 0; k < own.size(); ++k) {
        const PageStats with = taken + stats[own[k]] + costs[own[k]];
        if (k > first && over_limits(with + NEW_DOCUMENT, max_records)) {
            close(k);
            taken = stats[own[k]] + costs[own[k]];
        } else {
            taken = with;
        }
    }
    if (first < own.size()) close(own.size());
    return units;
}

// The positions of the first and last page of a cut, as a label says them.
std::string positions(std::size_t first, std::size_t last) {
    return std::to_string(first) + " to " + std::to_string(last);
}

// The units of one folder and, when it is split, of its subfolders, from an explicit stack.
void split_levels(const Folders& folders, const std::vector<dir::FolderEntry>& pages, std::span<const PageStats> stats,
                  std::span<const PageStats> costs, Level first, std::string prefix, std::uint64_t max_records,
                  std::vector<SplitUnit>& out) {
    struct Pending {
        Level level;
        std::string prefix;
    };
    std::vector<Pending> stack;
    stack.push_back({std::move(first), std::move(prefix)});
    while (!stack.empty()) {
        Pending folder = std::move(stack.back());
        stack.pop_back();
        const PageStats p = sum_of(stats, folder.level.pages);
        const PageStats c = sum_of(costs, folder.level.pages);
        const std::string slashed = folder.prefix + "/";
        std::vector<Group> groups;
        std::vector<std::size_t> own;
        const bool over = over_limits(p + c + NEW_DOCUMENT, max_records);
        if (over) group_level(folders, folder.level, folder.prefix, groups, &own);
        const auto cut_label = [&slashed](std::size_t from, std::size_t to) {
            return slashed + " (its own pages, " + positions(from, to) + ")";
        };
        if (groups.empty()) {
            std::vector<SplitUnit> cut;
            if (over) cut = cut_pages(pages, stats, costs, folder.level.pages, max_records, cut_label);
            if (cut.size() >= 2) {
                out.insert(out.end(), std::make_move_iterator(cut.begin()), std::make_move_iterator(cut.end()));
            } else {
                out.push_back({slashed, {slashed}, std::move(folder.level.pages), p, c});
            }
            continue;
        }
        if (!own.empty()) {
            const PageStats own_p = sum_of(stats, own);
            const PageStats own_c = sum_of(costs, own);
            if (over_limits(own_p + own_c + NEW_DOCUMENT, max_records)) {
                std::vector<SplitUnit> cut = cut_pages(pages, stats, costs, own, max_records, cut_label);
                out.insert(out.end(), std::make_move_iterator(cut.begin()), std::make_move_iterator(cut.end()));
            } else {
                SplitUnit unit{slashed + " (its own pages)", {}, {}, own_p, own_c};
                unit.folders.reserve(own.size());
                for (const std::size_t i : own) unit.folders.push_back(relative_page_path(pages[i]));
                unit.pages = std::move(own);
                out.push_back(std::move(unit));
            }
        }
        // Last in, first out: the first subfolder is split next, whole, before the second.
        for (auto group = groups.rbegin(); group != groups.rend(); ++group)
            stack.push_back({std::move(group->level), std::move(group->name)});
    }
}

}  // namespace

bool over_limits(const PageStats& stats, std::uint64_t max_records) {
    return stats.tables > DOCUMENT_TABLE_LIMIT || stats.pages > PAGE_LIMIT || record_estimate(stats) > max_records;
}

std::uint64_t record_estimate(const PageStats& s) {
    const std::uint64_t text_records = ceil_div(s.bytes, 16384);
    const std::uint64_t entry_records = ceil_div(add(add(s.pages, s.links), s.names), 512);
    return add(add(add(text_records, entry_records), times(s.images, 2)), 64);
}

PageStats entry_cost(std::string_view title, std::string_view relative_path) {
    PageStats cost;
    cost.bytes = add(times(add(title.size(), relative_path.size()), 2), 40);
    cost.links = 1;
    return cost;
}

PageStats generated_toc_stats(std::span<const PageStats> costs, std::uint64_t folders) {
    PageStats toc;
    toc.pages = 2;
    std::uint64_t entry_bytes = 0;
    for (const PageStats& cost : costs) entry_bytes = add(entry_bytes, cost.bytes);
    toc.bytes = add(add(entry_bytes, times(folders, 100)), 2048);
    toc.links = add(add(costs.size(), folders), 1);
    return toc;
}

std::vector<SubfolderGroup> subfolder_groups(const std::vector<dir::FolderEntry>& pages,
                                             std::span<const std::size_t> indices, std::string_view prefix) {
    const Folders folders(pages, indices);
    const Level level{std::vector<std::size_t>(indices.begin(), indices.end()), folders.below(indices, prefix)};
    std::vector<Group> found;
    group_level(folders, level, prefix, found, nullptr);
    std::vector<SubfolderGroup> groups;
    groups.reserve(found.size());
    for (Group& group : found) groups.push_back({std::move(group.name), std::move(group.level.pages)});
    return groups;
}

std::vector<std::size_t> own_pages(const std::vector<dir::FolderEntry>& pages, std::span<const std::size_t> indices,
                                   std::string_view folder) {
    const Folders folders(pages, indices);
    const std::vector<Cursor> next = folders.below(indices, folder);
    std::vector<std::size_t> own;
    for (std::size_t k = 0; k < indices.size(); ++k)
        if (next[k].lower == NO_MORE) own.push_back(indices[k]);
    return own;
}

void split_folder(const std::vector<dir::FolderEntry>& pages, std::span<const PageStats> stats,
                  std::span<const PageStats> costs, std::span<const std::size_t> indices, std::string_view prefix,
                  std::uint64_t max_records, std::vector<SplitUnit>& out) {
    const Folders folders(pages, indices);
    Level level{std::vector<std::size_t>(indices.begin(), indices.end()), folders.below(indices, prefix)};
    split_levels(folders, pages, stats, costs, std::move(level), std::string(prefix), max_records, out);
}

std::vector<PartPlan> split_site(const std::vector<dir::FolderEntry>& pages, std::span<const PageStats> stats,
                                 std::span<const PageStats> costs, const PageStats& toc, std::uint64_t max_records) {
    std::vector<std::size_t> all(pages.size());
    std::iota(all.begin(), all.end(), std::size_t{0});

    // The pages of the site folder itself go to the first document as long as they fit; the
    // others are cut into units of their own, ahead of the folders.
    std::vector<PartPlan> parts(1);
    parts[0].stats = toc;
    std::vector<std::size_t> deferred;
    for (const std::size_t i : all) {
        if (!pages[i].folder.empty()) continue;
        if (deferred.empty() && !over_limits(parts[0].stats + stats[i], max_records)) {
            parts[0].pages.push_back(i);
            parts[0].stats += stats[i];
        } else {
            deferred.push_back(i);
        }
    }
    // A first document with no page of the site folder yet takes the first one, whatever it holds.
    if (parts[0].pages.empty() && !deferred.empty()) {
        parts[0].pages.push_back(deferred.front());
        parts[0].stats += stats[deferred.front()];
        deferred.erase(deferred.begin());
    }
    std::vector<SplitUnit> units;
    const std::size_t kept = parts[0].pages.size();
    if (!deferred.empty()) {
        units = cut_pages(pages, stats, costs, deferred, max_records, [kept](std::size_t from, std::size_t to) {
            return "root folder, pages " + positions(kept + from, kept + to);
        });
    }

    // Every folder is lower-cased and split once, here, for all the levels of the split.
    const Folders folders(pages, all);
    const Level site{all, folders.below(all, "")};
    std::vector<Group> groups;
    group_level(folders, site, "", groups, nullptr);
    for (Group& group : groups)
        split_levels(folders, pages, stats, costs, std::move(group.level), std::move(group.name), max_records, units);

    for (SplitUnit& unit : units) {
        const PageStats added = parts.size() == 1 ? unit.stats : unit.stats + unit.costs;
        const PageStats candidate = parts.back().stats + added;
        if (over_limits(candidate, max_records)) {
            PartPlan part;
            part.stats = unit.stats + unit.costs + NEW_DOCUMENT;
            const bool records_fit = record_estimate(candidate) <= max_records;
            part.for_tables = records_fit && candidate.tables > DOCUMENT_TABLE_LIMIT;
            part.for_pages = records_fit && !part.for_tables;
            parts.push_back(std::move(part));
        } else {
            parts.back().stats = candidate;
        }
        PartPlan& part = parts.back();
        part.labels.push_back(std::move(unit.label));
        part.folders.insert(part.folders.end(), std::make_move_iterator(unit.folders.begin()),
                            std::make_move_iterator(unit.folders.end()));
        part.pages.insert(part.pages.end(), unit.pages.begin(), unit.pages.end());
    }
    for (PartPlan& part : parts) std::sort(part.pages.begin(), part.pages.end());
    return parts;
}

std::string part_name(std::string_view name, std::size_t k) {
    std::string out(name);
    if (k >= 2) out.append("_part_").append(std::to_string(k));
    return out;
}

std::string part_start_page_name(std::size_t k) { return "sommaire_part_" + std::to_string(k) + ".htm"; }

std::vector<PlanRow> plan_rows(const std::vector<PartPlan>& parts, const std::vector<std::string>& names,
                               const std::vector<std::optional<std::string>>& start_pages,
                               std::string_view root_label) {
    std::vector<PlanRow> rows;
    rows.reserve(parts.size());
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const PartPlan& part = parts[k];
        PlanRow row;
        row.name = k < names.size() ? names[k] : std::string();
        if (k == 0) row.labels.push_back(std::string(root_label) + " (root folder)");
        row.labels.insert(row.labels.end(), part.labels.begin(), part.labels.end());
        row.start_page = k < start_pages.size() ? start_pages[k] : std::nullopt;
        row.pages = part.pages.size();
        row.records = record_estimate(part.stats);
        row.tables = part.stats.tables;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string report_text(const InitPlan& plan) {
    const std::string max = std::to_string(plan.max_records);
    const std::string table_limit = std::to_string(DOCUMENT_TABLE_LIMIT);
    const std::size_t documents = std::max<std::size_t>(plan.rows.size(), 1);
    std::string r;
    const auto line = [&r](std::string_view text) { r.append(text).push_back('\n'); };

    // The paths and the labels come from the site's folder names: a control character in one is
    // escaped (text::controls_escaped), never written to the terminal, and bytes of a path that
    // are not UTF-8 are shown as U+FFFD (the suggested command quotes both for the shell).
    const auto shown = [](std::string_view value) { return text::controls_escaped(value); };
    line("Wrote " + shown(plan.list_path) + " (vErazO list, " + plural(documents, "document") + ")");
    if (plan.start_page) line("Wrote " + shown(*plan.start_page) + " (start page: table of contents)");
    if (plan.bookmarks_page) line("Wrote " + shown(*plan.bookmarks_page) + " (dErev bookmarks, one per folder)");
    for (std::size_t k = 0; k < plan.rows.size(); ++k)
        if (plan.rows[k].start_page)
            line("Wrote " + shown(*plan.rows[k].start_page) + " (start page of part " + std::to_string(k + 1) + ")");
    const DocumentTexts& t = plan.texts;
    line("Document: name \"" + t.name + "\", title \"" + t.title + "\", author \"" + t.author + "\", version \"" +
         t.version + "\", copyright \"" + t.copyright + "\"");
    line("Pages: " + std::to_string(plan.pages) + " in " + plural(plan.folders, "folder"));
    if (plan.unreached > 0) {
        if (plan.start_page)
            line(plural(plan.unreached, "page") + " reachable only through sommaire.htm");
        else
            line(plural(plan.unreached, "page") + " reached by no link from the start page: left out of the document");
    }
    line("limit: a .pdb holds at most " + std::to_string(RECORD_LIMIT) + " records; estimated " +
         std::to_string(plan.estimate) + " for this site");

    if (plan.rows.size() >= 2) {
        const std::string count = std::to_string(plan.rows.size());
        if (plan.table_split)
            line("split: over the " + table_limit + " table instances a document holds (the legacy engine writes no "
                 "more, dErev.exe reads " + std::to_string(TABLE_LIMIT) + "), the site is split into " + count +
                 " documents:");
        else if (plan.page_split)
            line("split: over the " + std::to_string(PAGE_LIMIT) + " pages a document holds (the css engine writes at "
                 "most 0xfffe page records), the site is split into " + count + " documents:");
        else
            line("split: over the split threshold (" + max + ", --max-records), the site is split into " + count +
                 " documents:");
        const bool show_tables = plan.table_split || std::any_of(plan.rows.begin(), plan.rows.end(), [](const PlanRow& row) {
                                     return row.tables > DOCUMENT_TABLE_LIMIT;
                                 });
        std::vector<std::string> files;
        for (std::size_t k = 0; k < plan.rows.size(); ++k) {
            const PlanRow& row = plan.rows[k];
            std::string text = "  part " + std::to_string(k + 1) + ": " + row.name + " - folders: " +
                               shown(joined(row.labels, ", ")) + "; " + plural(row.pages, "page") + "; estimated " +
                               std::to_string(row.records) + " records";
            if (show_tables) text.append("; ").append(std::to_string(row.tables)).append(" table instances");
            line(text);
            files.push_back(row.name + ".pdb");
        }
        line("links between parts: automatic (ExternalDocuments and Export all in the list), nothing to do");
        line("copy ALL the .pdb files together to the device: " + joined(files, ", "));
        for (const PlanRow& row : plan.rows)
            if (row.records > plan.max_records)
                line("warning: " + row.name + " is estimated at " + std::to_string(row.records) +
                     " records, over the split threshold: one of its pages is too big alone");
        for (const PlanRow& row : plan.rows)
            if (row.tables > DOCUMENT_TABLE_LIMIT)
                line("warning: " + row.name + " holds " + std::to_string(row.tables) + " table instances, more than the " +
                     table_limit + " a document holds: one of its pages is too big alone");
        if (!plan.escaped_names.empty())
            line("warning: these names hold characters a link may write as %XX: " +
                 shown(joined(plan.escaped_names, ", ")) +
                 "; the list also gives their %XX forms as ExternalDocuments, but a link written another way "
                 "(ISO-8859-1 %E9, everything encoded) is not seen as a link to another part and its page is "
                 "converted twice; it is better to rename the folders in ASCII (letters, digits, '.', '_' and '-') "
                 "and run init again");
    } else {
        const std::uint64_t tables = plan.rows.empty() ? 0 : plan.rows.front().tables;
        if (plan.estimate <= plan.max_records && tables <= DOCUMENT_TABLE_LIMIT) {
            const std::uint64_t margin = plan.estimate >= RECORD_LIMIT ? 0 : RECORD_LIMIT - plan.estimate;
            line("margin: " + std::to_string(margin) + " records under the limit, " +
                 std::to_string(plan.max_records - plan.estimate) + " under the split threshold (" + max +
                 ", --max-records): one document");
        } else {
            if (plan.estimate > plan.max_records)
                line("warning: the estimate is over the split threshold (" + max +
                     "), but a page too big alone cannot be split; if the conversion refuses the document, cut that "
                     "page into several and run init again");
            if (tables > DOCUMENT_TABLE_LIMIT)
                line("warning: the site holds " + std::to_string(tables) + " table instances, more than the " +
                     table_limit +
                     " a document holds, but a page too big alone cannot be split; if the conversion refuses the "
                     "document, cut that page into several and run init again");
        }
    }
    for (const PlanRow& row : plan.rows) {
        if (row.name.size() >= 32) {
            line("warning: the name " + row.name + " is longer than the 31 bytes of a .pdb name and is cut in the "
                 ".pdb; give a shorter --name");
            break;
        }
    }
    line("Convert it with:");
    line("  quorbel-builder " + diag::shell_value(plan.list_path) + " -o " + diag::shell_value(plan.output_folder));
    return r;
}

}  // namespace quorbel::init
