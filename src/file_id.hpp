#pragma once
// A file known by what it is rather than by the path that names it: its identity (the device
// and inode of the file itself, reached through any symbolic link; two hard links of one file
// share it), and the record of the files a run read, by identity, so that no file the run
// writes replaces one of them, whatever path names the output.
//
// Nothing here keeps state between calls; an `InputFiles` belongs to one run and one thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quorbel::file_id {

// The device and inode of a file.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};

struct FileIdHash {
    [[nodiscard]] std::size_t operator()(const FileId& id) const noexcept;
};

// The identity of the file a path names, through its symbolic links; none when nothing stands
// there (a dangling link included) or the path cannot be examined.
[[nodiscard]] std::optional<FileId> of_path(const std::filesystem::path& path);

// The identity of an open file; none when the system cannot tell it.
[[nodiscard]] std::optional<FileId> of_descriptor(int fd);

// What a run read a file as.
enum class InputRole : std::uint8_t {
    Page,
    StyleSheet,
    Image,
    BookmarksFile,
    List,
    StartPage,
    TableOfContents,
};

// The role as a message names it: "page", "style sheet", "image", "bookmarks file", "list",
// "start page", "table of contents".
[[nodiscard]] std::string_view role_text(InputRole role);

// One file a run read: the path it was read by (as the reader opened it) and its role.
struct Input {
    std::string path;
    InputRole role = InputRole::Page;
};

// The files a run read, each once by its identity: the first record of a file is kept.
class InputFiles {
public:
    void add(FileId id, std::string path, InputRole role);
    // The file a path names now (through its links), when there is one.
    void add_path(const std::filesystem::path& path, InputRole role);

    // The file of that identity, or none.
    [[nodiscard]] const Input* find(FileId id) const;
    [[nodiscard]] std::size_t size() const { return files_.size(); }

private:
    std::unordered_map<FileId, Input, FileIdHash> files_;
};

}  // namespace quorbel::file_id
