#include "dir/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numeric>
#include <optional>
#include <utility>

#include "diag.hpp"
#include "diag/paths.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::dir {

namespace {

namespace fs = std::filesystem;

tl::unexpected<diag::RunError> fail(std::string text) { return tl::unexpected(diag::RunError{std::move(text)}); }

std::string cannot_read(std::string_view path, int number) {
    return "cannot read " + quorbel_format::utf8::lossy(path) + ": " + diag::os_error_text(number);
}

std::string joined(const std::string& folder, std::string_view name) {
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    out.append(folder);
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// A folder met by the walk: its path (bytes), its folder relative to the root (text) and the
// Unicode lower case of that folder's components, computed once for all its files: one text,
// each component after the first led by a NUL byte. A name holds no NUL, and NUL is below
// every other byte, so two such texts compare as their lists of components would, one by one
// (a list that is the start of the other first), in the space of the relative folder (not a
// string per component at every level of a deep tree).
struct WalkedFolder {
    std::string path;
    std::string relative;
    std::string lower;
};

// A regular file kept: its folder (an index into the folders met), its name as the system's
// bytes, as text and in lower case.
struct Found {
    std::uint32_t folder;
    std::string bytes;
    std::string name;
    std::string lower;
};

// The type of an entry without following a link: from the listing, or read when the file
// system does not say (DT_UNKNOWN).
enum class Type : std::uint8_t { Folder, Regular, Other };

std::optional<Type> type_of(int folder_fd, const dirent& entry, int& number) {
    switch (entry.d_type) {
    case DT_DIR: return Type::Folder;
    case DT_REG: return Type::Regular;
    case DT_UNKNOWN: break;
    default: return Type::Other;
    }
    struct stat st {};
    if (::fstatat(folder_fd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        number = errno;
        return std::nullopt;
    }
    if (S_ISDIR(st.st_mode)) return Type::Folder;
    if (S_ISREG(st.st_mode)) return Type::Regular;
    return Type::Other;
}

// The files in walk order: the folders ranked once by their lower-case components (equal
// components share a rank) and by their exact text and bytes, then each file by its folder's
// first rank, its lower-case name, its folder's second rank, its name, its bytes.
std::vector<FolderEntry> in_walk_order(const std::vector<WalkedFolder>& folders, std::vector<Found>& found) {
    std::vector<std::uint32_t> by_folder(folders.size());
    std::iota(by_folder.begin(), by_folder.end(), std::uint32_t{0});
    std::sort(by_folder.begin(), by_folder.end(), [&folders](std::uint32_t a, std::uint32_t b) {
        const WalkedFolder& x = folders[a];
        const WalkedFolder& y = folders[b];
        if (x.lower != y.lower) return x.lower < y.lower;
        if (x.relative != y.relative) return x.relative < y.relative;
        return x.path < y.path;
    });
    std::vector<std::uint32_t> lower_rank(folders.size());
    std::vector<std::uint32_t> exact_rank(folders.size());
    for (std::uint32_t i = 0, rank = 0; i < by_folder.size(); ++i) {
        if (i > 0 && folders[by_folder[i]].lower != folders[by_folder[i - 1]].lower) ++rank;
        lower_rank[by_folder[i]] = rank;
        exact_rank[by_folder[i]] = i;
    }

    std::vector<std::size_t> order(found.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const Found& x = found[a];
        const Found& y = found[b];
        if (lower_rank[x.folder] != lower_rank[y.folder]) return lower_rank[x.folder] < lower_rank[y.folder];
        if (x.lower != y.lower) return x.lower < y.lower;
        if (exact_rank[x.folder] != exact_rank[y.folder]) return exact_rank[x.folder] < exact_rank[y.folder];
        if (x.name != y.name) return x.name < y.name;
        return x.bytes < y.bytes;
    });

    std::vector<FolderEntry> entries;
    entries.reserve(found.size());
    for (const std::size_t i : order) {
        Found& f = found[i];
        const WalkedFolder& folder = folders[f.folder];
        entries.push_back({fs::path(joined(folder.path, f.bytes)), folder.relative, std::move(f.name)});
    }
    return entries;
}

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
    key.path = entry.path.native();
    return key;
}

bool key_less(const SortKey& a, const SortKey& b) {
    // std::string compares as unsigned bytes (char_traits<char>::compare is memcmp).
    if (a.folder_lower != b.folder_lower) return a.folder_lower < b.folder_lower;
    if (a.name_lower != b.name_lower) return a.name_lower < b.name_lower;
    if (a.folder != b.folder) return a.folder < b.folder;
    if (a.name != b.name) return a.name < b.name;
    return a.path < b.path;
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

std::string too_long_warning(const fs::path& folder) {
    return "warning: " + text::controls_escaped(diag::absolute_path_text(folder)) +
           ": folder left out, its path is longer than the " + std::to_string(PATH_MAX) + " bytes the system opens";
}

diag::RunResult<std::vector<FolderEntry>> walk_folder(const fs::path& root, const FolderFilter& filter,
                                                      std::vector<fs::path>& too_long) {
    std::vector<WalkedFolder> folders;
    folders.push_back({root.native(), std::string(), {}});
    std::vector<std::uint32_t> pending = {0};
    std::vector<Found> found;
    while (!pending.empty()) {
        const std::uint32_t index = pending.back();
        pending.pop_back();
        // Copies: the list of folders grows while this one is read.
        const std::string path = folders[index].path;
        const std::string relative = folders[index].relative;
        const DirHandle listing(::opendir(path.empty() ? "." : path.c_str()));
        if (!listing) {
            const int number = errno;
            if (number == ENAMETOOLONG && index != 0) {
                too_long.emplace_back(path);
                continue;
            }
            return fail(folder_error(fs::path(path), diag::os_error_text(number)));
        }
        const int fd = ::dirfd(listing.get());
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(listing.get());
            if (entry == nullptr) {
                if (errno != 0) return fail(cannot_read(path, errno));
                break;
            }
            const std::string_view bytes(entry->d_name);
            if (bytes == "." || bytes == "..") continue;
            int number = 0;
            const std::optional<Type> type = type_of(fd, *entry, number);
            if (!type) return fail(cannot_read(joined(path, bytes), number));
            std::string name = quorbel_format::utf8::lossy(bytes);
            if (!filter(relative, name, *type == Type::Folder)) continue;
            if (*type == Type::Folder) {
                WalkedFolder sub{joined(path, bytes), relative.empty() ? name : relative + "/" + name,
                                 folders[index].lower};
                if (!relative.empty()) sub.lower.push_back('\0');
                sub.lower.append(text::to_lower(name));
                folders.push_back(std::move(sub));
                pending.push_back(static_cast<std::uint32_t>(folders.size() - 1));
            } else if (*type == Type::Regular) {
                std::string lower = text::to_lower(name);
                found.push_back({index, std::string(bytes), std::move(name), std::move(lower)});
            }
        }
    }
    return in_walk_order(folders, found);
}

}  // namespace quorbel::dir
