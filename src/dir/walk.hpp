#pragma once
// The folder walk that the site tools share: every regular file of a folder tree that a filter
// keeps, in one fixed order: a folder's own files first, then its subfolders, each level by
// name with letter case ignored (Unicode lower case), ties broken by the exact bytes.
//
// The walk reads each folder once (its entries' types from the listing, read without following
// a link only where the file system does not give them), never follows a symbolic link (a link is never a folder
// here, so a cycle of links cannot make it loop) and keeps its pending folders on an explicit
// stack. Every entry is shown to the filter, links and special files included; only regular
// files become entries. A subfolder whose path is too long for the system to open (longer than
// PATH_MAX) is left out and reported to the caller, who warns of it. The first other folder
// that cannot be listed, entry that cannot be read or type that cannot be read ends the walk
// with its error text, and nothing found is answered. Runs on the calling thread.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/run_result.hpp"

namespace quorbel::dir {

// One file found by the walk.
struct FolderEntry {
    // The walked root joined with each folder name and the file name, as the system's bytes
    // (not necessarily UTF-8); absolute when the root is.
    std::filesystem::path path;
    // The file's folder relative to the root, folder names joined with "/" ("" at the root);
    // never starts or ends with "/". Text: invalid UTF-8 of a name is U+FFFD.
    std::string folder;
    // The file name as text (invalid UTF-8 as U+FFFD).
    std::string name;
    friend bool operator==(const FolderEntry&, const FolderEntry&) = default;
};

// Asked about every entry of every folder listed: the relative folder of the folder being
// listed, the entry's name as text, and whether the entry is a folder (never for a symbolic
// link). Answers true to keep the entry: a folder kept is walked, a regular file kept is
// listed, anything else is dropped either way.
using FolderFilter = std::function<bool(std::string_view parent, std::string_view name, bool is_folder)>;

// The entries of the tree under `root` that the filter keeps, in walk order; or the first
// error's text: `folder_error` for a folder that cannot be listed, "cannot read {folder}:
// {error}" for a listing that fails part way, "cannot read {entry}: {error}" for an entry
// whose type cannot be read. A subfolder kept whose path the system refuses as too long
// (ENAMETOOLONG) is left out, with what lies below it, and its path appended to `too_long` in
// the order met.
[[nodiscard]] diag::RunResult<std::vector<FolderEntry>> walk_folder(const std::filesystem::path& root,
                                                                    const FolderFilter& filter,
                                                                    std::vector<std::filesystem::path>& too_long);

// The warning of a folder the walk left out for the length of its path: "warning: {path}:
// folder left out, its path is longer than the {PATH_MAX} bytes the system opens", the path
// made absolute, its bytes that are not UTF-8 as U+FFFD and its control characters escaped
// (text::controls_escaped).
[[nodiscard]] std::string too_long_warning(const std::filesystem::path& folder);

// The error text of a folder that cannot be listed ("cannot read folder ({error})" with the
// folder as its file and the fix to make the folders readable); `error` is the system's text.
[[nodiscard]] std::string folder_error(const std::filesystem::path& folder, std::string_view error);

// The order of the walk, computed once per entry: the folder's components and the name in
// Unicode lower case, then the folder and the name as they are, then the path's bytes (two
// names that differ only in bytes that are not UTF-8). Components compare one by one (a list
// that is the start of the other first), texts by their bytes (a prefix first).
struct SortKey {
    std::vector<std::string> folder_lower;
    std::string name_lower;
    std::string_view folder;
    std::string_view name;
    std::string_view path;
};

// The key of an entry; it borrows the entry's texts.
[[nodiscard]] SortKey sort_key(const FolderEntry& entry);

// Whether `a` comes before `b` in walk order (a strict weak order).
[[nodiscard]] bool key_less(const SortKey& a, const SortKey& b);

// Sorts entries into walk order (stable; the keys are computed once).
void sort_entries(std::vector<FolderEntry>& entries);

}  // namespace quorbel::dir
