#pragma once
// Paths without regard to letter case: the lexical normalisation of a path, and the look-up of
// the file on disk that a path names when the letter case of its names differs.
//
// Pages written for case-insensitive systems name their files in any case; on a case-sensitive
// file system `find_path_nocase` finds them. Folder listings are kept per thread, for the
// thread's lifetime, and never read again: a file created later in a listed folder is found
// only by its exact name. Safe on several threads at once (each has its own listings).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorbel::crawl {

// The current folder as the system gives it, or empty when it cannot be read.
[[nodiscard]] std::string current_folder();

// The path made absolute and normalised without the file system: a path that does not start
// with "/" is joined to `current` (left relative when `current` is empty); "." components are
// dropped, each ".." removes the name kept before it (at the root it vanishes; at the start of
// a relative path it stays). Symbolic links are not followed. Bytes in, bytes out.
[[nodiscard]] std::string normalise_path(std::string_view path, std::string_view current);

// The same, joined to the process's current folder.
[[nodiscard]] std::string normalise_path(std::string_view path);

// Whether a path names a folder by its form alone: it ends in '/', or its last component is
// "." or "..". Such a path never names a page, whatever stands at the place without the end.
[[nodiscard]] bool names_folder(std::string_view path);

// The existing file that the path names without regard to letter case, or none. The path is
// normalised first; then, name by name, a name that exists as written (its metadata can be
// read) is kept, else the first name of the folder's listing (names in byte order) whose
// Unicode lower case (of its text, invalid UTF-8 as U+FFFD) equals the name's is taken. A
// folder that cannot be listed counts as empty. A path that `names_folder` answers with a
// final '/', so that it names only a folder (a file found there is not regular).
[[nodiscard]] std::optional<std::filesystem::path> find_path_nocase(const std::filesystem::path& path);

}  // namespace quorbel::crawl
