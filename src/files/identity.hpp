#pragma once
// The identity of a file: the device and inode numbers the system gives it, and the real path
// it lies at. Two paths name one file exactly when their identities are equal, whatever
// symbolic links, hard links, letter case or "." and ".." components lead to it. An identity
// holds for the moment it was read: a file removed and another one made may get its numbers.
// Nothing here keeps state; safe on several threads at once.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quorbel::files {

// A file as the system tells files apart.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
    friend auto operator<=>(const FileId&, const FileId&) = default;
};

// A hash of an identity, for unordered containers.
struct FileIdHash {
    [[nodiscard]] std::size_t operator()(const FileId& id) const {
        return static_cast<std::size_t>(id.inode * 0x9E3779B97F4A7C15u ^ id.device);
    }
};

// The identity that a file's status gives.
[[nodiscard]] FileId of_status(const struct stat& status);

// The identity of the file a path names, symbolic links followed; none when its status cannot
// be read (nothing there, a link that leads nowhere, a folder on the way that cannot be searched).
[[nodiscard]] std::optional<FileId> of_path(const std::filesystem::path& path);

// The identity of the entry a path names itself: a symbolic link is its own file, not followed.
[[nodiscard]] std::optional<FileId> of_entry(const std::filesystem::path& path);

// The identity of an open file; none when its status cannot be read.
[[nodiscard]] std::optional<FileId> of_descriptor(int fd);

// The real path of a path: absolute, every symbolic link followed, no "." or ".." component,
// no empty one; none when a component does not exist or cannot be searched.
[[nodiscard]] std::optional<std::string> real_path(const std::filesystem::path& path);

// The real path of an open file, which `path` opened: the system's own name of the open file
// when it gives one (so a link changed after the open does not lead elsewhere), else
// `real_path` of the path.
[[nodiscard]] std::optional<std::string> real_path_of(int fd, const std::filesystem::path& path);

}  // namespace quorbel::files
