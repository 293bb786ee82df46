/*
 * Supplies the benchmarks with real HTML read from the installed manuals, and gathers their
 * figures into one table. The corpus and the page list are each read from disk on first request
 * and then kept for the rest of the run, so later calls cost no file reading. Recorded rates and
 * notes go through a single shared table, which prints itself when it is destroyed at program
 * exit.
 */
#include "side_by_side.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

namespace bench {

namespace {

constexpr std::size_t CORPUS_BYTES = 16u << 20;
constexpr const char* MANUALS[] = {"/usr/share/doc/gettext", "/usr/share/doc/vim"};

struct Row {
    std::string name;
    double rate = 0;
    bool project = false;
};
struct Group {
    std::vector<Row> rows;
    std::vector<std::pair<std::string, std::string>> notes;
};

// The figures of the run, printed when the program ends (after every benchmark).
class Table {
public:
    // A repeated name changes only the rate: the row keeps its place and the project mark of its
    // first record.
    void rate(const std::string& group, const std::string& name, double value, bool project) {
        const std::lock_guard lock(mutex_);
        auto& rows = group_of(group).rows;
        auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.name == name; });
        if (it == rows.end()) {
            rows.push_back({name, value, project});
        } else {
            it->rate = value;
        }
    }
    void note(const std::string& group, const std::string& name, const std::string& text) {
        const std::lock_guard lock(mutex_);
        auto& notes = group_of(group).notes;
        auto it = std::find_if(notes.begin(), notes.end(), [&](const auto& n) { return n.first == name; });
        if (it == notes.end()) {
            notes.emplace_back(name, text);
        } else {
            it->second = text;
        }
    }
    ~Table() {
        // A run that recorded nothing prints no heading.
        if (order_.empty()) return;
        std::printf("\nSide by side (one run; ratio = contender's speed / the project's)\n");
        for (const auto& name : order_) {
            const Group& g = groups_.at(name);
            // The first row marked as the project's is the reference. With the project at 200
            // MB/s, a contender at 300 prints 1.50 x. Without such a row, or with its rate at 0,
            // the ratio is left out, which also avoids dividing by zero.
            const auto project = std::find_if(g.rows.begin(), g.rows.end(), [](const Row& r) { return r.project; });
            std::printf("\n%s\n", name.c_str());
            for (const Row& r : g.rows) {
                std::printf("  %-34s %9.1f MB/s", r.name.c_str(), r.rate / 1e6);
                if (project != g.rows.end() && !r.project && project->rate > 0) {
                    std::printf("   %5.2f x the project", r.rate / project->rate);
                }
                std::printf("\n");
            }
            for (const auto& [label, text] : g.notes) std::printf("  %-34s %s\n", label.c_str(), text.c_str());
        }
        std::fflush(stdout);
    }

private:
    // Call with the mutex held. The map sorts by name, so order_ keeps the order in which groups
    // were first recorded, for printing.
    Group& group_of(const std::string& name) {
        auto [it, added] = groups_.try_emplace(name);
        if (added) order_.push_back(name);
        return it->second;
    }
    std::mutex mutex_;
    std::map<std::string, Group> groups_;
    std::vector<std::string> order_;
};

Table& table() {
    // Built on first use and destroyed at normal exit, which is what triggers the printing.
    static Table t;
    return t;
}

// The .html files under the manual folders, in the order of their paths.
std::vector<std::filesystem::path> manual_files() {
    std::vector<std::filesystem::path> files;
    for (const char* root : MANUALS) {
        std::error_code ec;
        // The error_code forms keep a missing folder from throwing: it simply adds no files. An
        // error while stepping ends the walk of that folder only.
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file(ec) && it->path().extension() == ".html") files.push_back(it->path());
        }
    }
    // Directory order is unspecified, so without the sort the corpus bytes, and hashes of output
    // made from them, could differ between machines.
    std::sort(files.begin(), files.end());
    return files;
}

[[noreturn]] void manuals_missing() {
    std::fprintf(stderr, "the benchmark corpus needs the HTML manuals of gettext-doc and vim-doc "
                         "(sh scripts/setup bench installs them)\n");
    std::exit(2);
}

}  // namespace

const std::vector<std::uint8_t>& html_corpus() {
    static const std::vector<std::uint8_t> corpus = [] {
        const std::vector<std::filesystem::path> files = manual_files();
        std::vector<std::uint8_t> out;
        out.reserve(CORPUS_BYTES);
        for (const auto& f : files) {
            std::ifstream in(f, std::ios::binary);
            out.insert(out.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (out.size() >= CORPUS_BYTES) break;
        }
        // Less than 1 MiB counts as missing manuals. Otherwise the resize cuts the last file
        // wherever the cap falls, possibly inside a tag.
        if (out.size() < (1u << 20)) manuals_missing();
        out.resize(std::min(out.size(), CORPUS_BYTES));
        return out;
    }();
    return corpus;
}

const std::vector<std::vector<std::uint8_t>>& html_pages() {
    static const std::vector<std::vector<std::uint8_t>> pages = [] {
        std::vector<std::vector<std::uint8_t>> out;
        std::size_t bytes = 0;
        for (const auto& f : manual_files()) {
            std::ifstream in(f, std::ios::binary);
            out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            bytes += out.back().size();
        }
        // Here the minimum applies to the sum of all pages.
        if (bytes < (1u << 20)) manuals_missing();
        return out;
    }();
    return pages;
}

std::vector<std::uint8_t> html_corpus_of(std::size_t size) {
    const auto& base = html_corpus();
    std::vector<std::uint8_t> out;
    out.reserve(size);
    // With a 16 MiB corpus, a size of 40 MiB is filled by 16, 16 and 8. The corpus is never empty,
    // since html_corpus ends the program first, so the loop finishes.
    while (out.size() < size) {
        const std::size_t n = std::min(base.size(), size - out.size());
        out.insert(out.end(), base.begin(), base.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return out;
}

std::uint64_t fnv1a(quorbel_format::ByteView bytes, std::uint64_t seed) {
    std::uint64_t h = seed;
    // XOR comes before the multiplication, as FNV-1a requires. Empty input returns the seed, which
    // keeps chaining consistent.
    for (const std::uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001B3ull;
    }
    return h;
}

void record_rate(const std::string& group, const std::string& name, double bytes_per_second, bool project) {
    table().rate(group, name, bytes_per_second, project);
}

void record_note(const std::string& group, const std::string& name, const std::string& text) {
    table().note(group, name, text);
}

std::string hex64(std::uint64_t value) {
    // Sixteen digits and the terminating null.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace bench
