#pragma once
// A generated site of pages of about 5 KB (headings, paragraphs, a list, a small table and a
// few links each), for the benchmarks of whole sites: pages p0.htm to p{n-1}.htm in a temporary
// folder removed at the end of the process; page i links to pages i+1 and i+2 (so that
// following links from p0 reaches every page), to page i/2, and to anchors of its own. With
// `own_style` each page also has a <style> element of its own in its head; without `table`
// the small table is left out (the legacy engine writes no more than 65,535 bytes of table
// data into a document, which thousands of tables exceed).

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>

namespace bench {

struct FivePageSite {
    std::filesystem::path folder;
    std::size_t bytes = 0;

    FivePageSite(int pages, bool own_style, bool table = true) {
        folder = std::filesystem::temp_directory_path() /
                 ("quorbel-bench-5k-" + std::to_string(::getpid()) + "-" + std::to_string(pages) +
                  (own_style ? "-style" : "") + (table ? "" : "-no-table"));
        std::filesystem::create_directories(folder);
        for (int i = 0; i < pages; ++i) {
            const std::string n = std::to_string(i);
            std::string page = "<html><head><title>Page " + n + " of the site</title>";
            if (own_style) {
                page += "<style>h2 { color: #204080 } p.note { margin-left: 2em } .p" + n +
                        " b { font-weight: bold }</style>";
            }
            page += "</head><body>\n<h1>Page " + n + "</h1>\n";
            for (int section = 0; section < 4; ++section) {
                const std::string s = std::to_string(section);
                page += "<h2><a name=\"s" + s + "\">Section " + s + " of page " + n + "</a></h2>\n";
                page += "<p>The <b>garden</b> of the kitchen stone and the window light over the river, where the "
                        "<i>morning</i> boats go down to the harbour and come back with the evening tide.</p>\n"
                        "<p>Walls of old brick keep the wind from the beds of herbs; the path turns twice before "
                        "it reaches the gate that opens on the lane.</p>\n";
            }
            page += "<p>See ";
            for (int link : {i + 1, i + 2, i / 2}) {
                if (link >= pages) continue;
                page += "<a href=\"p" + std::to_string(link) + ".htm#s1\">page " + std::to_string(link) + "</a>, ";
            }
            page += "or <a href=\"#s0\">the top</a>.</p>\n"
                    "<ul><li>bread and salt<li>a lamp for the stairs<li>the key of the shed</ul>\n";
            if (table) {
                page += "<table border=1><tr><th>name<th>count</tr><tr><td>apples<td>12</tr><tr><td>pears<td>7</tr>"
                        "</table>\n";
            }
            while (page.size() < 4900) {
                page += "<p>Light on the water, the <em>hills</em> beyond, and a road that nobody takes.</p>\n";
            }
            page += "</body></html>\n";
            bytes += page.size();
            std::ofstream(folder / ("p" + n + ".htm"), std::ios::binary) << page;
        }
    }
    ~FivePageSite() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    FivePageSite(const FivePageSite&) = delete;
    FivePageSite& operator=(const FivePageSite&) = delete;

    // The path of the first page, where the links start.
    [[nodiscard]] std::string start() const { return (folder / "p0.htm").string(); }
    // The path of page `n`.
    [[nodiscard]] std::string page(int n) const { return (folder / ("p" + std::to_string(n) + ".htm")).string(); }
};

// The site of `pages` pages, with or without a <style> and a table per page, written on first
// use and removed at the end of the process. Benchmarks run on one thread.
inline const FivePageSite& five_page_site(int pages, bool own_style = false, bool table = true) {
    static std::map<std::tuple<int, bool, bool>, std::unique_ptr<FivePageSite>> sites;
    std::unique_ptr<FivePageSite>& site = sites[{pages, own_style, table}];
    if (!site) site = std::make_unique<FivePageSite>(pages, own_style, table);
    return *site;
}

}  // namespace bench
