/*
 * Checks how a site is cut into documents that stay within limits on records, table instances and
 * pages, and how the resulting plan is reported. Site builds parallel lists of pages, counts and
 * costs that feed split_site or split_folder; plan_of turns the parts into rows and totals for
 * report_text, whose lines are compared as text. The plain_ functions split folders again in a
 * slow, direct way, and a seeded random test holds split_folder to their result. Page indices are
 * positions in Site::pages, so the three lists must grow together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dir/walk.hpp"
#include "init/plan.hpp"
#include "text.hpp"

namespace {

namespace init = quorbel::init;
namespace dir = quorbel::dir;
using init::PageStats;

// A synthetic site: pages by relative path (in walk order), their counts, and their entry
// costs with the path as title.
struct Site {
    std::vector<dir::FolderEntry> pages;
    std::vector<PageStats> stats;
    std::vector<PageStats> costs;

    // Derives folder and name from the last slash: a/X/p.htm gives folder a/X and name p.htm,
    // while index.htm has no slash and gives the empty folder, which stands for the site root. The
    // page count is set to 1 here, so callers can pass {} or images(n).
    void add(const std::string& relative, PageStats counts) {
        const std::size_t slash = relative.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : relative.substr(0, slash);
        const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
        pages.push_back({"/site/" + relative, folder, name});
        counts.pages = 1;
        stats.push_back(counts);
        // The file name takes the place of the title: for a/p.htm the second count becomes 2 * (5
        // + 7) + 40 = 64 and the third 1.
        costs.push_back(init::entry_cost(name, relative));
    }
    // toc carries the counts of generated pages, which take up room in the first document; it is
    // zero by default.
    [[nodiscard]] std::vector<init::PartPlan> split(std::uint64_t max, const PageStats& toc = {}) const {
        return init::split_site(pages, stats, costs, toc, max);
    }
};

// The fifth count is images, at 2 records apiece; the sixth is table instances, which add nothing
// to the record estimate but have a limit of their own.
PageStats images(std::uint64_t n) { return {0, 0, 0, 0, n, 0}; }
PageStats tables(std::uint64_t n) { return {0, 0, 0, 0, 0, n}; }

std::vector<std::vector<std::string>> labels_of(const std::vector<init::PartPlan>& parts) {
    std::vector<std::vector<std::string>> out;
    for (const auto& part : parts) out.push_back(part.labels);
    return out;
}

// The plan of a synthetic site as run_init makes it (no generated pages, all reached).
init::InitPlan plan_of(const Site& site, std::uint64_t max, const std::string& name = "site") {
    const std::vector<init::PartPlan> parts = site.split(max);
    std::vector<std::string> names;
    std::vector<std::optional<std::string>> starts;
    for (std::size_t k = 1; k <= parts.size(); ++k) {
        names.push_back(init::part_name(name, k));
        starts.push_back(k == 1 ? std::nullopt : std::optional<std::string>("/site/" + init::part_start_page_name(k)));
    }
    init::InitPlan plan;
    plan.list_path = "/site/" + name + ".ixl";
    plan.texts = {name, "T", "", "1.0", "2026", "(c) 2026"};
    plan.output_folder = "/site";
    plan.rows = init::plan_rows(parts, names, starts, "site");
    plan.pages = site.pages.size();
    plan.folders = 1;
    PageStats total;
    for (const PageStats& s : site.stats) total += s;
    plan.estimate = init::record_estimate(total);
    plan.max_records = max;
    // One part opened because of tables is enough to make the report name table instances as the
    // reason for the split. page_split is not set here; a test that needs it sets it afterwards.
    for (const auto& part : parts) plan.table_split = plan.table_split || part.for_tables;
    return plan;
}

// Matches whole lines: the text must start the report or follow a line feed, and must end with
// one, so a longer line that contains the wanted text does not pass.
bool has_line(const std::string& report, const std::string& line) {
    return report.find("\n" + line + "\n") != std::string::npos || report.starts_with(line + "\n");
}

TEST(InitPlan, RecordEstimate) {
    // An empty document already costs 64 records. The second count is taken in steps of 16384,
    // rounded up, so 16385 needs a second record. In the third case the page and the 511 entries
    // share one record of 512, and the 9 tables add nothing.
    EXPECT_EQ(init::record_estimate({}), 64u);
    EXPECT_EQ(init::record_estimate({1, 16384, 0, 0, 0, 0}), 66u);          // 1 + 1 + 64
    EXPECT_EQ(init::record_estimate({1, 16385, 511, 0, 3, 9}), 73u);  // 2 + 1 + 6 + 64
    EXPECT_EQ(init::record_estimate({0, 0, 300, 213, 0, 0}), 66u);          // 513 entries: 2 + 64
    const std::uint64_t max = UINT64_MAX;
    EXPECT_EQ(init::record_estimate({max, max, max, max, max, max}), max);  // stops, never wraps
    EXPECT_EQ(init::entry_cost("Tïtle", "a/p.htm"), (PageStats{0, 2 * (6 + 7) + 40, 1, 0, 0, 0}));
    EXPECT_EQ(init::generated_toc_stats(std::vector<PageStats>{{0, 50, 1}, {0, 60, 1}}, 2),
              (PageStats{2, 50 + 60 + 200 + 2048, 2 + 2 + 1, 0, 0, 0}));
}

TEST(InitPlan, PackingUnderMaxRecords) {
    // --max-records 100: the root page, then folders a and b packed by the estimate of the sum.
    const struct {
        const char* name;
        std::uint64_t root, a, b;  // images of each page: 2 records apiece
        std::vector<std::vector<std::string>> parts;
    } cases[] = {
        {"a joins the first document, b opens part 2", 0, 10, 10, {{"a/"}, {"b/"}}},
        {"a opens part 2 and b joins it", 10, 15, 1, {{}, {"a/", "b/"}}},
        {"a and b each open a part", 10, 15, 3, {{}, {"a/"}, {"b/"}}},
    };
    // With the fixed 64 records, part 1 of the first case stands at 84 after a, and the 20 of b
    // would make 104. In the other two, a needs 30 on top of 84, so it opens part 2 at 94; one
    // image of b brings that to 96, which leaves room for the page and text records, while three
    // bring it to 100 and those records go over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Site site;
        site.add("index.htm", images(c.root));
        site.add("a/p.htm", images(c.a));
        site.add("b/q.htm", images(c.b));
        const auto parts = site.split(100);
        EXPECT_EQ(labels_of(parts), c.parts);
        for (const auto& part : parts) EXPECT_FALSE(part.for_tables);
    }
}

TEST(InitPlan, FolderTooBigIsSplitBySubfolders) {
    Site site;
    site.add("index.htm", {});
    site.add("a/1.htm", {});
    site.add("a/2.htm", {});
    site.add("a/X/p.htm", images(30));
    site.add("a/x/q.htm", {});  // another letter case: the same subfolder, first spelling kept
    site.add("a/y/r.htm", images(30));
    std::vector<init::SplitUnit> units;
    // Indices of the pages under a; index.htm at 0 is left out, since split_folder is given just
    // the pages of the folder it divides.
    const std::vector<std::size_t> a = {1, 2, 3, 4, 5};
    init::split_folder(site.pages, site.stats, site.costs, a, "a", 100, units);
    // The pages under a hold 60 images, 120 records before the fixed 64, so the folder is opened
    // up: its own pages first, then its subfolders in order of first appearance.
    ASSERT_EQ(units.size(), 4u);
    EXPECT_EQ(units[0].label, "a/ (its own pages)");
    EXPECT_EQ(units[0].folders, (std::vector<std::string>{"a/1.htm", "a/2.htm"}));
    EXPECT_EQ(units[0].pages, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(units[0].stats, (PageStats{2, 0, 0, 0, 0, 0}));
    EXPECT_EQ(units[0].costs, site.costs[1] + site.costs[2]);
    // a/X is too big with its two pages and has no subfolder: it is cut between them.
    EXPECT_EQ(units[1].label, "a/X/ (its own pages, 1 to 1)");
    EXPECT_EQ(units[1].folders, (std::vector<std::string>{"a/X/p.htm"}));
    EXPECT_EQ(units[1].pages, (std::vector<std::size_t>{3}));
    EXPECT_EQ(units[2].label, "a/X/ (its own pages, 2 to 2)");
    EXPECT_EQ(units[2].folders, (std::vector<std::string>{"a/x/q.htm"}));
    // a/y is over the threshold too (60 + 64), but its one page makes a single run, so the unit
    // keeps the plain folder label.
    EXPECT_EQ(units[3].label, "a/y/");

    // Within the threshold the folder stays whole.
    units.clear();
    init::split_folder(site.pages, site.stats, site.costs, a, "a", 1000, units);
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].label, "a/");
    EXPECT_EQ(units[0].pages, a);
}

TEST(InitPlan, FolderTooBigWithoutSubfolderStaysWhole) {
    Site site;
    site.add("index.htm", {});
    site.add("big/p.htm", images(100));
    // The page needs 200 records for its images alone and cannot be cut, so its part stays over
    // the threshold and the report has to say so.
    const init::InitPlan plan = plan_of(site, 100);
    ASSERT_EQ(plan.rows.size(), 2u);
    EXPECT_EQ(plan.rows[1].labels, (std::vector<std::string>{"big/"}));
    const std::string report = init::report_text(plan);
    EXPECT_TRUE(has_line(report, "warning: site_part_2 is estimated at " + std::to_string(plan.rows[1].records) +
                                     " records, over the split threshold: one of its pages is too big alone"))
        << report;
}

// A folder without subfolder, or the site folder itself, too big for one document is cut into
// runs of its pages, each within every limit a conversion meets: the records, the table
// instances the legacy engine writes, the pages the css engine writes.
TEST(InitPlan, PagesOfOneFolderAreCutByEveryLimit) {
    // By records: three pages of 30 images (125 records each) in a folder, at most 170 records a
    // document: the first run joins the first document.
    Site records;
    records.add("index.htm", {});
    for (int k = 1; k <= 3; ++k) records.add("big/p" + std::to_string(k) + ".htm", images(30));
    // Two pages would take 120 + 64 = 184 records, over 170, so each run has one page; the first
    // still fits beside index.htm.
    const auto by_records = records.split(170);
    EXPECT_EQ(labels_of(by_records), (std::vector<std::vector<std::string>>{{"big/ (its own pages, 1 to 1)"},
                                                                            {"big/ (its own pages, 2 to 2)"},
                                                                            {"big/ (its own pages, 3 to 3)"}}));
    EXPECT_EQ(by_records[1].folders, (std::vector<std::string>{"big/p2.htm"}));

    // By tables: 4000 table instances a page, 10922 at most a document.
    Site tables_site;
    tables_site.add("index.htm", {});
    for (int k = 1; k <= 5; ++k) tables_site.add("t/p" + std::to_string(k) + ".htm", tables(4000));
    const auto by_tables = tables_site.split(init::DEFAULT_MAX_RECORDS);
    // Two pages give 8000 instances and a third would give 12000, over 10922, hence runs of two.
    // The last run cannot join part 2 either, as 8000 + 4000 is over again.
    EXPECT_EQ(labels_of(by_tables), (std::vector<std::vector<std::string>>{{"t/ (its own pages, 1 to 2)"},
                                                                           {"t/ (its own pages, 3 to 4)"},
                                                                           {"t/ (its own pages, 5 to 5)"}}));
    EXPECT_TRUE(by_tables[2].for_tables);
    const std::string tables_report = init::report_text(plan_of(tables_site, init::DEFAULT_MAX_RECORDS));
    EXPECT_TRUE(has_line(tables_report, "split: over the 10922 table instances a document holds (the legacy engine "
                                        "writes no more, dErev.exe reads 65536), the site is split into 3 documents:"))
        << tables_report;

    // By pages: 70000 pages in the site folder itself, none of them heavy.
    Site pages_site;
    for (int k = 0; k < 70000; ++k) pages_site.add("p" + std::to_string(k) + ".htm", {});
    // The two pages passed as toc count against the first document, so it takes 65533 - 2 = 65531
    // site pages, p0 to p65530.
    const auto by_pages = pages_site.split(init::DEFAULT_MAX_RECORDS, PageStats{2, 0, 0, 0, 0, 0});
    ASSERT_EQ(by_pages.size(), 2u);
    EXPECT_EQ(by_pages[0].pages.size() + 2, init::PAGE_LIMIT);
    // Root pages in the first document get no label; in a later part they are labelled with their
    // range, counted from 1, so page 65532 is p65531.htm.
    EXPECT_TRUE(by_pages[0].labels.empty());
    EXPECT_EQ(by_pages[1].labels, (std::vector<std::string>{"root folder, pages 65532 to 70000"}));
    EXPECT_EQ(by_pages[1].folders.front(), "p65531.htm");
    EXPECT_TRUE(by_pages[1].for_pages);
    for (const auto& part : by_pages) EXPECT_LE(part.stats.pages, init::PAGE_LIMIT);
    init::InitPlan plan = plan_of(pages_site, init::DEFAULT_MAX_RECORDS);
    plan.page_split = true;
    EXPECT_TRUE(has_line(init::report_text(plan), "split: over the 65533 pages a document holds (the css engine "
                                                  "writes at most 0xfffe page records), the site is split into 2 "
                                                  "documents:"));
}

TEST(InitPlan, TableInstancesOpenParts) {
    Site site;
    site.add("index.htm", {});
    site.add("a/p.htm", tables(70000));
    site.add("b/q.htm", tables(10));
    const auto parts = site.split(init::DEFAULT_MAX_RECORDS);
    // a alone passes the limit of 10922, so it opens part 2. The 10 instances of b would add to a
    // total already over, so b opens part 3. Part 1 is not marked for_tables, since no limit
    // opened it.
    EXPECT_EQ(labels_of(parts), (std::vector<std::vector<std::string>>{{}, {"a/"}, {"b/"}}));
    EXPECT_FALSE(parts[0].for_tables);
    EXPECT_TRUE(parts[1].for_tables);
    EXPECT_TRUE(parts[2].for_tables);

    const init::InitPlan plan = plan_of(site, init::DEFAULT_MAX_RECORDS);
    EXPECT_TRUE(plan.table_split);
    const std::string report = init::report_text(plan);
    EXPECT_TRUE(has_line(report, "split: over the 10922 table instances a document holds (the legacy engine writes "
                                 "no more, dErev.exe reads 65536), the site is split into 3 documents:"))
        << report;
    // The root part has no label of its own; plan_rows adds the root folder entry from the folder
    // name it is given. The 65 records are the fixed 64 plus one for the page, and table counts
    // are shown because tables caused the split.
    EXPECT_TRUE(has_line(report, "  part 1: site - folders: site (root folder); 1 page; estimated 65 records; 0 table "
                                 "instances"))
        << report;
    EXPECT_TRUE(has_line(report, "warning: site_part_2 holds 70000 table instances, more than the 10922 a document "
                                 "holds: one of its pages is too big alone"))
        << report;
}

TEST(InitPlan, SubfolderGroups) {
    Site site;
    site.add("index.htm", {});
    site.add("A/1.htm", {});
    site.add("a/x/2.htm", {});
    site.add("B/3.htm", {});
    site.add("a/4.htm", {});
    site.add("ab/5.htm", {});
    const std::vector<std::size_t> all = {0, 1, 2, 3, 4, 5};
    using G = init::SubfolderGroup;
    // Letter case is ignored in comparing, but the first spelling met becomes the name, so A
    // collects pages 1, 2 and 4 in index order. index.htm lies in no subfolder and falls out.
    EXPECT_EQ(init::subfolder_groups(site.pages, all, ""),
              (std::vector<G>{{"A", {1, 2, 4}}, {"B", {3}}, {"ab", {5}}}));
    // Comparison goes by whole folder names, so ab does not count as lying under A. The result
    // joins the prefix as passed with the subfolder as the page spells it.
    EXPECT_EQ(init::subfolder_groups(site.pages, all, "A"), (std::vector<G>{{"A/x", {2}}}));
    EXPECT_EQ(init::own_pages(site.pages, all, "A"), (std::vector<std::size_t>{1, 4}));
    EXPECT_EQ(init::part_name("site", 1), "site");
    EXPECT_EQ(init::part_name("site", 3), "site_part_3");
    EXPECT_EQ(init::part_start_page_name(2), "sommaire_part_2.htm");
}

// The split by its plain definition, each level lower-casing and cutting every folder again:
// the yardstick the split of the program must match on any site.
std::vector<std::string> parts_of(const std::string& folder) {
    std::vector<std::string> parts;
    // The empty folder is the root and gives no parts, while the loop below would return one empty
    // part for it; a/b gives a and b.
    if (folder.empty()) return parts;
    for (std::size_t at = 0;;) {
        const std::size_t slash = folder.find('/', at);
        parts.push_back(folder.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
        if (slash == std::string::npos) return parts;
        at = slash + 1;
    }
}

std::vector<init::SubfolderGroup> plain_groups(const Site& site, const std::vector<std::size_t>& indices,
                                               const std::string& prefix) {
    namespace text = quorbel::text;
    const std::vector<std::string> wanted = parts_of(text::to_lower(prefix));
    std::vector<init::SubfolderGroup> groups;
    std::vector<std::string> keys;
    for (const std::size_t i : indices) {
        const std::vector<std::string> lower = parts_of(text::to_lower(site.pages[i].folder));
        // Keeps pages at least one level below the prefix. The size test comes first, so
        // std::equal never reads past the end of lower.
        if (lower.size() <= wanted.size() || !std::equal(wanted.begin(), wanted.end(), lower.begin())) continue;
        const std::string& key = lower[wanted.size()];
        const auto at = static_cast<std::size_t>(std::find(keys.begin(), keys.end(), key) - keys.begin());
        if (at == keys.size()) {
            keys.push_back(key);
            // The name is taken from the folder as the page spells it, at the same depth as the
            // lower-cased key, so the first page met decides the spelling of the group.
            groups.push_back({(prefix.empty() ? "" : prefix + "/") + parts_of(site.pages[i].folder)[wanted.size()], {}});
        }
        groups[at].pages.push_back(i);
    }
    return groups;
}

std::vector<std::size_t> plain_own(const Site& site, const std::vector<std::size_t>& indices, const std::string& folder) {
    std::vector<std::size_t> own;
    for (const std::size_t i : indices)
        if (quorbel::text::to_lower(site.pages[i].folder) == quorbel::text::to_lower(folder)) own.push_back(i);
    return own;
}

// Pages cut into runs that each fit a document of their own: a page joins the run before it
// when the run, the page and a start page stay within the limits.
std::vector<init::SplitUnit> plain_cut(const Site& site, const std::vector<std::size_t>& own, std::uint64_t max,
                                       const std::string& slashed) {
    std::vector<init::SplitUnit> out;
    std::vector<std::size_t> firsts;
    for (std::size_t k = 0; k < own.size(); ++k) {
        const std::size_t i = own[k];
        // An empty list makes the first page open a run whatever its weight, so a page that is
        // over the limits alone still gets a run. Nothing can join that run later, because the
        // sums just grow.
        const bool joins = !out.empty() && !init::over_limits(out.back().stats + out.back().costs + site.stats[i] +
                                                                  site.costs[i] + init::NEW_DOCUMENT,
                                                              max);
        if (!joins) {
            out.push_back({});
            firsts.push_back(k + 1);
        }
        out.back().folders.push_back(init::relative_page_path(site.pages[i]));
        out.back().pages.push_back(i);
        out.back().stats += site.stats[i];
        out.back().costs += site.costs[i];
    }
    for (std::size_t u = 0; u < out.size(); ++u) {
        // A run ends just before the next one starts: firsts of 1, 3 and 5 over five pages give 1
        // to 2, 3 to 4 and 5 to 5. Labels wait for this loop because the end of a run is not known
        // while it grows.
        const std::size_t last = u + 1 < out.size() ? firsts[u + 1] - 1 : own.size();
        out[u].label = slashed + " (its own pages, " + std::to_string(firsts[u]) + " to " + std::to_string(last) + ")";
    }
    return out;
}

// Appends to out a whole folder if it fits, else its own pages and then each subfolder in turn.
// The recursion ends because each group lies one level deeper. When no group is found, the indices
// are not checked against the prefix, so pages outside it land in the unit too, as the random test
// does with a prefix no page lies under.
void plain_split(const Site& site, const std::vector<std::size_t>& indices, const std::string& prefix,
                 std::uint64_t max, std::vector<init::SplitUnit>& out) {
    PageStats p, c;
    for (const std::size_t i : indices) {
        p += site.stats[i];
        c += site.costs[i];
    }
    const bool over = init::over_limits(p + c + init::NEW_DOCUMENT, max);
    // Groups are sought once the folder is over the limits, so an empty list means either that it
    // fits or that it has no subfolder.
    const std::vector<init::SubfolderGroup> groups = over ? plain_groups(site, indices, prefix)
                                                          : std::vector<init::SubfolderGroup>{};
    if (groups.empty()) {
        std::vector<init::SplitUnit> cut;
        if (over) cut = plain_cut(site, indices, max, prefix + "/");
        // A cut into fewer than two runs divides nothing, so the folder stays one unit under its
        // plain label.
        if (cut.size() >= 2) {
            out.insert(out.end(), cut.begin(), cut.end());
        } else {
            out.push_back({prefix + "/", {prefix + "/"}, indices, p, c});
        }
        return;
    }
    const std::vector<std::size_t> own = plain_own(site, indices, prefix);
    if (!own.empty()) {
        // The folders list gets page paths and not the folder itself, because a/ would also take
        // in the subfolders, which get units of their own.
        init::SplitUnit unit{prefix + "/ (its own pages)", {}, own, {}, {}};
        for (const std::size_t i : own) {
            unit.folders.push_back(init::relative_page_path(site.pages[i]));
            unit.stats += site.stats[i];
            unit.costs += site.costs[i];
        }
        // Unlike above, the cut is used even with a single run, so one heavy own page gets a label
        // ending in 1 to 1.
        if (init::over_limits(unit.stats + unit.costs + init::NEW_DOCUMENT, max)) {
            const std::vector<init::SplitUnit> cut = plain_cut(site, own, max, prefix + "/");
            out.insert(out.end(), cut.begin(), cut.end());
        } else {
            out.push_back(std::move(unit));
        }
    }
    for (const init::SubfolderGroup& group : groups) plain_split(site, group.pages, group.name, max, out);
}

TEST(InitPlan, SplitMatchesItsPlainDefinitionOnRandomSites) {
    // Folder names in several letter cases (ASCII and not), nested up to six deep, pages of
    // random weight; the prefixes include other cases, a prefix no page lies under and the root.
    const std::vector<std::string> names = {"a", "A", "b", "\xc3\x89t\xc3\xa9", "\xc3\xa9T\xc3\xa9", "x"};
    const std::vector<std::string> prefixes = {"", "a", "A", "a/b", "A/B", "\xc3\xa9t\xc3\xa9", "zz", "a/x/A"};
    // The seed is fixed, so the same sites are built each time and a failing round can be
    // repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        Site site;
        const int count = 1 + static_cast<int>(random() % 40);
        for (int k = 0; k < count; ++k) {
            std::string path;
            for (auto depth = random() % 7; depth > 0; --depth) path += names[random() % names.size()] + "/";
            site.add(path + "p" + std::to_string(k) + ".htm", images(random() % 12));
        }
        // About one page in four is left out, so positions in indices differ from those in
        // site.pages and a mix-up of the two would show.
        std::vector<std::size_t> indices;
        for (std::size_t i = 0; i < site.pages.size(); ++i)
            if (random() % 4 != 0) indices.push_back(i);
        // A threshold of 70 to 129 lies just over the fixed 64 records, and a page has up to 11
        // images (22 records), so a folder may fit, need dividing or hold a page too big alone.
        const std::uint64_t max = 70 + random() % 60;
        for (const std::string& prefix : prefixes) {
            SCOPED_TRACE(prefix);
            EXPECT_EQ(init::subfolder_groups(site.pages, indices, prefix), plain_groups(site, indices, prefix));
            EXPECT_EQ(init::own_pages(site.pages, indices, prefix), plain_own(site, indices, prefix));
            std::vector<init::SplitUnit> units, expected;
            init::split_folder(site.pages, site.stats, site.costs, indices, prefix, max, units);
            plain_split(site, indices, prefix, max, expected);
            EXPECT_EQ(units, expected);
        }
    }
}

TEST(InitReport, OneDocument) {
    init::InitPlan plan;
    plan.list_path = "/s/site.ixl";
    plan.texts = {"site", "Tom & Jerry", "", "1.0", "2026", "(c) 2026"};
    plan.output_folder = "/s";
    plan.rows = {{"site", {"site (root folder)"}, std::nullopt, 3, 1000, 2}};
    plan.start_page = "/s/sommaire.htm";
    plan.bookmarks_page = "/s/bookmarks.htm";
    plan.pages = 3;
    plan.folders = 1;
    plan.unreached = 1;
    plan.estimate = 1000;
    // The margins are 65535 - 1000 = 64535 and 60000 - 1000 = 59000. With a generated start page
    // the unreached page is still linked from it; the plan in ThreeParts has none and such pages
    // are reported as left out.
    EXPECT_EQ(init::report_text(plan),
              "Wrote /s/site.ixl (vErazO list, 1 document)\n"
              "Wrote /s/sommaire.htm (start page: table of contents)\n"
              "Wrote /s/bookmarks.htm (dErev bookmarks, one per folder)\n"
              "Document: name \"site\", title \"Tom & Jerry\", author \"\", version \"1.0\", copyright \"(c) 2026\"\n"
              "Pages: 3 in 1 folder\n"
              "1 page reachable only through sommaire.htm\n"
              "limit: a .pdb holds at most 65535 records; estimated 1000 for this site\n"
              "margin: 64535 records under the limit, 59000 under the split threshold (60000, --max-records): one "
              "document\n"
              "Convert it with:\n"
              "  quorbel-builder \"/s/site.ixl\" -o \"/s\"\n");

    // No document at all still reports one; the margin stops at 0 past the limit.
    plan.rows.clear();
    // 70000 is past 65535, so the first margin stops at 0, while 80000 - 70000 still leaves 10000.
    plan.estimate = 70000;
    plan.max_records = 80000;
    EXPECT_NE(init::report_text(plan).find("(vErazO list, 1 document)\n"), std::string::npos);
    EXPECT_NE(init::report_text(plan).find("margin: 0 records under the limit, 10000 under the split threshold (80000, "
                                           "--max-records): one document\n"),
              std::string::npos);
}

TEST(InitReport, ThreeParts) {
    init::InitPlan plan;
    plan.list_path = "/s/site.ixl";
    plan.texts = {"site", "T", "Ann", "2", "1999", "(c) 1999 Ann"};
    plan.output_folder = "/s";
    plan.rows = {{"site", {"site (root folder)", "a/"}, std::nullopt, 4, 80, 0},
                 {"site_part_2", {"b/"}, "/s/sommaire_part_2.htm", 1, 120, 0},
                 {"site_part_3", {"c/ (its own pages)", "c/d/"}, "/s/sommaire_part_3.htm", 4, 90, 0}};
    plan.escaped_names = {"é t/", "x y/"};
    plan.pages = 9;
    plan.folders = 4;
    plan.unreached = 2;
    plan.estimate = 150;
    // Of the three rows, the second with its 120 records is over 100 and gets a warning. The part
    // lines show no table counts because table_split is not set.
    plan.max_records = 100;
    EXPECT_EQ(init::report_text(plan),
              "Wrote /s/site.ixl (vErazO list, 3 documents)\n"
              "Wrote /s/sommaire_part_2.htm (start page of part 2)\n"
              "Wrote /s/sommaire_part_3.htm (start page of part 3)\n"
              "Document: name \"site\", title \"T\", author \"Ann\", version \"2\", copyright \"(c) 1999 Ann\"\n"
              "Pages: 9 in 4 folders\n"
              "2 pages reached by no link from the start page: left out of the document\n"
              "limit: a .pdb holds at most 65535 records; estimated 150 for this site\n"
              "split: over the split threshold (100, --max-records), the site is split into 3 documents:\n"
              "  part 1: site - folders: site (root folder), a/; 4 pages; estimated 80 records\n"
              "  part 2: site_part_2 - folders: b/; 1 page; estimated 120 records\n"
              "  part 3: site_part_3 - folders: c/ (its own pages), c/d/; 4 pages; estimated 90 records\n"
              "links between parts: automatic (ExternalDocuments and Export all in the list), nothing to do\n"
              "copy ALL the .pdb files together to the device: site.pdb, site_part_2.pdb, site_part_3.pdb\n"
              "warning: site_part_2 is estimated at 120 records, over the split threshold: one of its pages is too big "
              "alone\n"
              "warning: these names hold characters a link may write as %XX: é t/, x y/; the list also gives their "
              "%XX forms as ExternalDocuments, but a link written another way (ISO-8859-1 %E9, everything encoded) "
              "is not seen as a link to another part and its page is converted twice; it is better to rename the "
              "folders in ASCII (letters, digits, '.', '_' and '-') and run init again\n"
              "Convert it with:\n"
              "  quorbel-builder \"/s/site.ixl\" -o \"/s\"\n");

    // Labels and names from folder names show their control characters escaped.
    plan.rows[1].labels = {"b\x1B[2J/"};
    plan.escaped_names = {"\xC2\x9B t/"};
    const std::string report = init::report_text(plan);
    EXPECT_NE(report.find("part 2: site_part_2 - folders: b\\u001b[2J/; "), std::string::npos) << report;
    EXPECT_NE(report.find("%XX: \\u009b t/; "), std::string::npos) << report;
}

TEST(InitReport, OneFolderOverTheLimitsAndLongNames) {
    init::InitPlan plan;
    const std::string name(32, 'n');
    plan.list_path = "/s/it's $x.ixl";
    plan.texts = {name, "T", "", "1.0", "2026", "(c) 2026"};
    plan.output_folder = "/s/say \"hi\"";
    plan.rows = {{name, {"n (root folder)"}, std::nullopt, 5000, 70000, 70000}};
    plan.pages = 5000;
    plan.folders = 1;
    plan.estimate = 70000;
    // One row means nothing was split, so the 70000 records against 60000 and the 70000 tables
    // against 10922 each get the wording for a page that cannot be split. The name is one byte
    // over the 31 allowed.
    const std::string report = init::report_text(plan);
    const std::string tail =
        "limit: a .pdb holds at most 65535 records; estimated 70000 for this site\n"
        "warning: the estimate is over the split threshold (60000), but a page too big alone cannot be split; if the "
        "conversion refuses the document, cut that page into several and run init again\n"
        "warning: the site holds 70000 table instances, more than the 10922 a document holds, but a page too big alone "
        "cannot be split; if the conversion refuses the document, cut that page into several and run init again\n"
        "warning: the name " + name + " is longer than the 31 bytes of a .pdb name and is cut in the .pdb; give a "
        "shorter --name\n"
        "Convert it with:\n"
        "  quorbel-builder '/s/it'\\''s $x.ixl' -o '/s/say \"hi\"'\n";
    // Without this check a shorter report would make the unsigned subtraction below wrap and
    // substr throw. The tail also covers shell quoting: these paths go in single quotes, and a
    // single quote inside closes the string, adds an escaped quote and opens it again.
    ASSERT_GE(report.size(), tail.size());
    EXPECT_EQ(report.substr(report.size() - tail.size()), tail);

    // 31 bytes: no warning.
    plan.rows[0].name = plan.texts.name = std::string(31, 'n');
    EXPECT_EQ(init::report_text(plan).find("is longer than"), std::string::npos);
}

}  // namespace
