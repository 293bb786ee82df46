#include "dir/walk.hpp"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <optional>
#include <system_error>
#include <utility>

#include "diag.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::dir {

namespace {

namespace fs = std::filesystem;

std::string path_text(const fs::path& path) { return quorbel_format::utf8::lossy(path.native()); }

tl::unexpected<diag::RunError> fail(std::string text) { return tl::unexpected(diag::RunError{std::move(text)}); }

std::string cannot_read(const fs::path& path, const std::error_code& ec) {
    return "cannot read " + path_text(path) + ": " + diag::os_error_text(ec.value());
}

// A folder waiting to be listed: its path and its folder relative to the root.
struct Pending {
    fs::path path;
    std::string relative;
};

}  // namespace

std::string folder_error(const fs::path& folder, std::string_view error) {
    std::string message = "cannot read folder (";
    message.append(error).append(")");
    return diag::file_error(message, folder, std::nullopt,
                            "check that the folder of the start page and its subfolders are readable");
}

SortKey sort_key(const FolderEntry& entry) {
    SortKey key;
    std::string_view rest = entry.folder;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        key.folder_lower.push_back(text::to_lower(rest.substr(0, slash)));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    key.name_lower = text::to_lower(entry.name);
    key.folder = entry.folder;
    key.name = entry.name;
    return key;
}

bool key_less(const SortKey& a, const SortKey& b) {
    // std::string compares as unsigned bytes (char_traits<char>::compare is memcmp).
    if (a.folder_lower != b.folder_lower) return a.folder_lower < b.folder_lower;
    if (a.name_lower != b.name_lower) return a.name_lower < b.name_lower;
    if (a.folder != b.folder) return a.folder < b.folder;
    return a.name < b.name;
}

void sort_entries(std::vector<FolderEntry>& entries) {
    if (entries.size() < 2) return;
    std::vector<SortKey> keys;
    keys.reserve(entries.size());
    for (const FolderEntry& entry : entries) keys.push_back(sort_key(entry));
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&keys](std::size_t a, std::size_t b) { return key_less(keys[a], keys[b]); });
    std::vector<FolderEntry> sorted;
    sorted.reserve(entries.size());
    for (const std::size_t i : order) sorted.push_back(std::move(entries[i]));
    entries = std::move(sorted);
}

diag::RunResult<std::vector<FolderEntry>> walk_folder(const fs::path& root, const FolderFilter& filter) {
    std::vector<FolderEntry> found;
    std::vector<Pending> pending;
    pending.push_back({root, std::string()});
    while (!pending.empty()) {
        const Pending folder = std::move(pending.back());
        pending.pop_back();
        std::error_code ec;
        fs::directory_iterator it(folder.path, ec);
        if (ec) return fail(folder_error(folder.path, diag::os_error_text(ec.value())));
        for (const fs::directory_iterator end; it != end;) {
            const fs::directory_entry& entry = *it;
            std::string name = path_text(entry.path().filename());
            const fs::file_status status = entry.symlink_status(ec);
            if (ec) return fail(cannot_read(entry.path(), ec));
            const bool is_folder = status.type() == fs::file_type::directory;
            if (filter(folder.relative, name, is_folder)) {
                if (is_folder) {
                    std::string relative = folder.relative.empty() ? name : folder.relative + "/" + name;
                    pending.push_back({entry.path(), std::move(relative)});
                } else if (status.type() == fs::file_type::regular) {
                    found.push_back({entry.path(), folder.relative, std::move(name)});
                }
            }
            it.increment(ec);
            if (ec) return fail(cannot_read(folder.path, ec));
        }
    }
    sort_entries(found);
    return found;
}

}  // namespace quorbel::dir
