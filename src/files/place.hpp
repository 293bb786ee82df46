#pragma once
// What a run reads and writes, known by file rather than by path (by the identity of
// files/identity.hpp: its device and inode, reached through any symbolic link; two hard links
// of one file share it): the place a write lands, and the record of the files a run read, by
// identity, so that no file the run writes replaces one of them, whatever path names the output.
//
// Nothing here keeps state between calls; an `InputFiles` belongs to one run and one thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "files/identity.hpp"

namespace quorbel::files {

// Where a file written at `path` lands: a write replaces the path's last component itself (a
// link standing there included) in the folder the rest of the path leads to through its links.
// That folder is resolved as far as it exists (the rest taken as written, "." and ".."
// folded), made absolute, then the last component is put back; none when the folder cannot be
// resolved. Two paths whose places are equal name the same file once written.
[[nodiscard]] std::optional<std::filesystem::path> written_place(const std::filesystem::path& path);

// What a run read a file as.
enum class InputRole : std::uint8_t {
    Page,
    StyleSheet,
    Image,
    BookmarksFile,
    List,
    StartPage,
    TableOfContents,
    Document,
    Object,
    Script,
};

// The role as a message names it: "page", "style sheet", "image", "bookmarks file", "list",
// "start page", "table of contents", "document", "object", "script".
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
    // Every file of `other` this record does not hold yet.
    void add_all(const InputFiles& other);

    // The file of that identity, or none.
    [[nodiscard]] const Input* find(FileId id) const;
    [[nodiscard]] std::size_t size() const { return files_.size(); }
    // Every file of the record by its identity, in no set order.
    [[nodiscard]] const std::unordered_map<FileId, Input, FileIdHash>& all() const { return files_; }

private:
    std::unordered_map<FileId, Input, FileIdHash> files_;
};

}  // namespace quorbel::files
