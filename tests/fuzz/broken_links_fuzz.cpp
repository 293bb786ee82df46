// The broken links of any page text (read as UTF-8) in an empty temporary start folder, where
// every local target is missing: no fault, the lines of the entries never decrease, and each
// target is given once.

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "crawl/check.hpp"
#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::fuzz {

namespace {

// An empty folder for the whole run, removed at its end.
struct EmptyFolder {
    std::filesystem::path path;
    EmptyFolder() {
        path = std::filesystem::temp_directory_path() / ("quorbel-fuzz-links-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
    }
    ~EmptyFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    EmptyFolder(const EmptyFolder&) = delete;
    EmptyFolder& operator=(const EmptyFolder&) = delete;
};

}  // namespace

void broken_links(quorbel_format::ByteView data) {
    static const EmptyFolder folder;
    const std::string text = quorbel_format::utf8::lossy(as_text(data));
    const std::string start = folder.path.native();
    crawl::TargetCache cache;
    const std::vector<crawl::PageLink> page_links = crawl::page_links(text);
    const auto links = crawl::find_broken_links(start, start + "/page.htm", text, page_links, {}, cache);
    std::uint64_t line = 1;
    std::set<std::string> targets;
    for (const diag::BrokenLink& link : links) {
        if (link.line) {
            require(*link.line >= line, "lines never decrease");
            line = *link.line;
        }
        require(targets.insert(link.target).second, "each target once per page");
        require(link.reason == "file not found" || link.reason == "a folder, not a file", "a known reason");
    }
    // Where the values are written only spares searching.
    std::vector<crawl::PageLink> unplaced = page_links;
    for (crawl::PageLink& link : unplaced) link.at = std::string::npos;
    require(crawl::link_lines(text, page_links) == crawl::link_lines(text, unplaced), "the places change no line");
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(broken_links)
