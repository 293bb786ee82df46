#pragma once
// A generated site of linked pages of about 6 KB each (anchors, links to the next two pages and
// to the page at half the number, tables, lists), written once per size into a temporary
// folder and removed at the end of the run: the site the benchmarks of whole sites share.

#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace bench {

struct LinkedSite {
    std::filesystem::path folder;
    std::vector<std::string> paths;
    std::size_t bytes = 0;

    explicit LinkedSite(int pages) {
        folder = std::filesystem::temp_directory_path() /
                 ("quorbel-bench-site-" + std::to_string(::getpid()) + "-" + std::to_string(pages));
        std::filesystem::create_directories(folder);
        for (int i = 0; i < pages; ++i) {
            std::string page = "<html><head><title>Page " + std::to_string(i) + "</title></head><body>\n";
            for (int section = 0; section < 6; ++section) {
                page += "<h2><a name=\"s" + std::to_string(section) + "\">Section " + std::to_string(section) +
                        "</a></h2>\n<p>";
                for (int link : {i + 1, i + 2, i / 2}) {
                    if (link >= pages) continue;
                    page += "See <a href=\"p" + std::to_string(link) + ".htm#s" + std::to_string(section) +
                            "\">page " + std::to_string(link) + "</a>, ";
                }
                page += "the <b>garden</b> of the kitchen stone and the window light over the river.</p>\n"
                        "<table border=1><tr><th>name<th>value</tr><tr><td>alpha<td>1</tr><tr><td>beta<td>2</tr>"
                        "</table>\n<ul><li>one<li>two<li><a href=\"#s0\">top</a></ul>\n";
            }
            page += "</body></html>\n";
            bytes += page.size();
            const std::filesystem::path path = folder / ("p" + std::to_string(i) + ".htm");
            std::ofstream(path, std::ios::binary) << page;
            paths.push_back(path.native());
        }
    }
    ~LinkedSite() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    LinkedSite(const LinkedSite&) = delete;
    LinkedSite& operator=(const LinkedSite&) = delete;
};

// The site of `pages` pages, made on first use.
inline const LinkedSite& linked_site(int pages) {
    static std::map<int, std::unique_ptr<LinkedSite>> sites;
    auto& s = sites[pages];
    if (!s) s = std::make_unique<LinkedSite>(pages);
    return *s;
}

}  // namespace bench
