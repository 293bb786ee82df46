/*
 * Asks the system for a file's identity and keeps a table from identity to the path and role first
 * recorded for it. Paths and descriptors both end in of_stat, so one file gives equal keys either
 * way. Lookups read the table alone and do not touch the file system.
 */
#include "file_id.hpp"

#include <sys/stat.h>

#include <utility>

namespace quorbel::file_id {

namespace {

FileId of_stat(const struct stat& st) {
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

std::size_t FileIdHash::operator()(const FileId& id) const noexcept {
    // Inodes differ far more often than devices: mixing the device in keeps two file systems'
    // inode numbers apart.
    const std::uint64_t mixed = id.inode ^ (id.device * 0x9E3779B97F4A7C15ull);
    // Folds the high bits, where the multiplication spreads the device, into the low ones.
    return static_cast<std::size_t>(mixed ^ (mixed >> 29));
}

std::optional<FileId> of_path(const std::filesystem::path& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    return of_stat(st);
}

std::optional<FileId> of_descriptor(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return std::nullopt;
    return of_stat(st);
}

std::string_view role_text(InputRole role) {
    switch (role) {
        case InputRole::Page: return "page";
        case InputRole::StyleSheet: return "style sheet";
        case InputRole::Image: return "image";
        case InputRole::BookmarksFile: return "bookmarks file";
        case InputRole::List: return "list";
        case InputRole::StartPage: return "start page";
        case InputRole::TableOfContents: return "table of contents";
    }
    return "file";
}

void InputFiles::add(FileId id, std::string path, InputRole role) {
    // try_emplace leaves an existing entry alone: a file added as a page and later as an image
    // stays a page.
    files_.try_emplace(id, Input{std::move(path), role});
}

void InputFiles::add_path(const std::filesystem::path& path, InputRole role) {
    // A path without an identity is passed over silently.
    if (const std::optional<FileId> id = of_path(path)) add(*id, path.native(), role);
}

const Input* InputFiles::find(FileId id) const {
    const auto at = files_.find(id);
    // The pointer leads into the map, whose elements stay in place when later additions rehash it.
    return at == files_.end() ? nullptr : &at->second;
}

}  // namespace quorbel::file_id
