#pragma once
// A generated site of running text for the benchmarks of whole conversions: `pages` linked HTML
// pages of about `page_bytes` bytes each, paragraphs of words (page i links to pages i+1, i+2
// and i/2), written into a temporary folder that goes with the object, and the words of every
// page one after the other. `word_site` keeps one site of 20 KB pages per page count for the
// whole process, shared by every benchmark that asks for it.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include "quorbel_format/bytes.hpp"

namespace bench {

struct WordSite {
    std::filesystem::path folder;
    std::size_t bytes = 0;        // of every page
    quorbel_format::Bytes text;   // the words of every page, for the compressor

    WordSite(int pages, std::size_t page_bytes) {
        folder = std::filesystem::temp_directory_path() /
                 ("quorbel-bench-words-" + std::to_string(::getpid()) + "-" + std::to_string(pages));
        std::filesystem::create_directories(folder);
        std::mt19937 rng(11);
        const char* words[] = {"the ", "garden ", "of ", "kitchen ", "stone ", "window ", "and ", "light ", "river "};
        for (int i = 0; i < pages; ++i) {
            std::string page = "<html><head><title>Page " + std::to_string(i) + "</title></head><body>\n<h1>Page " +
                               std::to_string(i) + "</h1>\n";
            for (int link : {i + 1, i + 2, i / 2}) {
                if (link >= pages) continue;
                page += "<p><a href=\"p" + std::to_string(link) + ".htm\">to " + std::to_string(link) + "</a></p>\n";
            }
            while (page.size() < page_bytes) {
                page += "<p>";
                for (int w = 0; w < 40; ++w) {
                    const char* word = words[rng() % 9];
                    page += word;
                    text.insert(text.end(), word, word + std::char_traits<char>::length(word));
                }
                page += "</p>\n";
            }
            page += "</body></html>\n";
            bytes += page.size();
            std::ofstream(folder / ("p" + std::to_string(i) + ".htm"), std::ios::binary) << page;
        }
    }
    ~WordSite() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    WordSite(const WordSite&) = delete;
    WordSite& operator=(const WordSite&) = delete;

    // The path of the first page, where the links start.
    [[nodiscard]] std::string start() const { return (folder / "p0.htm").string(); }
};

// The site of `pages` pages of about 20 KB, written on first use and removed at the end of the
// process. Benchmarks run on one thread.
inline const WordSite& word_site(int pages) {
    static std::map<int, std::unique_ptr<WordSite>> sites;
    std::unique_ptr<WordSite>& site = sites[pages];
    if (!site) site = std::make_unique<WordSite>(pages, 20000);
    return *site;
}

}  // namespace bench
