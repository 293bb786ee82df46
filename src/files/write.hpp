#pragma once
// The one routine that stores a file: the bytes go to a temporary file beside the target,
// are flushed to disk, and only then appear under the target's name, by a hard link (which
// fails when the name exists) or, when replacing is allowed, by a rename over it. An existing
// file is never replaced unasked, only a regular file is ever replaced, and a reader never
// sees a half-written file.
//
// No temporary file outlives its run: the first write hands SIGINT and SIGTERM (when they
// still have their default action) to a handler that removes the temporary files being
// written, then ends the process by the same signal; and a write removes the temporary files
// of its target that a process which no longer runs left behind (after a kill -9).
//
// Beside it, what stands at a path, whether a file can be made in an output's folder, and
// whether a file reads as a Palm database: what the checks of an output look at.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "files/place.hpp"
#include "quorbel_format/bytes.hpp"

namespace quorbel::diag {

// What stands at a path, through its symbolic links (a dangling link stands for nothing).
enum class Standing : std::uint8_t {
    Nothing,
    RegularFile,
    Folder,
    Fifo,
    CharacterDevice,
    BlockDevice,
    Socket,
    Other,
};

[[nodiscard]] Standing standing_at(const std::filesystem::path& path);

// How a message names what stands there: "a folder", "a FIFO (named pipe)", "a character
// device", "a block device", "a socket", "a special file"; "nothing" and "a regular file".
[[nodiscard]] std::string_view standing_text(Standing standing);

// Why a file was not stored; `path` is the target in each.
namespace write_error {
// The target exists and replacing was not asked for.
struct Exists {
    std::filesystem::path path;
};
// The path does not end in a file name ("/", "a/..", "a/.", "a/", "").
struct NotAFileName {
    std::filesystem::path path;
};
// Every temporary name tried beside the target was taken; `last` is the last one tried.
struct TemporaryTaken {
    std::filesystem::path path;
    std::filesystem::path last;
};
// Something that is not a regular file stands at the target (a folder, a FIFO, a device …).
struct NotRegular {
    std::filesystem::path path;
    Standing standing = Standing::Other;
};
// A system call failed with `number`, or a write wrote nothing (`number` 0). `denied_replace`:
// a forced replace the system refused for want of permission.
struct System {
    std::filesystem::path path;
    int number = 0;
    bool denied_replace = false;
};
}  // namespace write_error

using WriteError = std::variant<write_error::Exists, write_error::NotAFileName, write_error::TemporaryTaken,
                                write_error::NotRegular, write_error::System>;

// Stores `bytes` at `path`; replaces an existing regular file (or the link that stands for
// one) only with `force`, and nothing else ever. Before it creates its temporary file it
// removes the temporary files of the same target whose process no longer runs (named
// ".{name}.{pid}.{counter}.tmp" beside it; one of a running process, this one included, is
// kept). While the temporary file exists, SIGINT and SIGTERM remove it before the process
// ends.
[[nodiscard]] tl::expected<void, WriteError> write_no_clobber(const std::filesystem::path& path, bool force,
                                                              quorbel_format::ByteView bytes);

// Whether anything (a file, a folder, a link, even a dangling one …) stands at the path.
[[nodiscard]] bool path_taken(const std::filesystem::path& path);

// A folder in which no file can be made: the folder and the system's error (EACCES, EPERM,
// EROFS).
struct UnwritableFolder {
    std::filesystem::path folder;
    int error = 0;
};

// The nearest folder of an output path that exists (its own folder, or the one its missing
// folders would be made in), when this process may not make a file in it (write and search
// permission for the effective user, a file system mounted read-only). None when it may, or
// when that cannot be told (the path leads through a file, a folder cannot be looked at): the
// write reports those.
[[nodiscard]] std::optional<UnwritableFolder> unwritable_folder(const std::filesystem::path& path);

// Whether the path names (through its links) a regular file that reads as a Palm database:
// either its header reads as one (quorbel_format::pdb::header_facts), whole, cut short or
// damaged after it; or a header of 78 bytes whose 32-byte name holds its closing NUL, a record
// list that fits in the file, and record offsets that start after the list, never go back and
// stay inside the file. Reads the header and the record list only.
[[nodiscard]] bool holds_palm_database(const std::filesystem::path& path);

// Adds the file a path names to `inputs`, as written or, when nothing stands there, the file
// found without regard to letter case (as the readers find it); nothing when neither is.
void add_input(files::InputFiles& inputs, const std::filesystem::path& path, files::InputRole role);

// The temporary files of a target that no running process writes: in the target's folder,
// the names ".{target's name}.{pid}.{counter}.tmp" (decimal numbers without leading zeros)
// of a regular file whose process id is not this process's and names no running process.
// Answers the paths removed, in the folder's order.
std::vector<std::filesystem::path> remove_stale_temporaries(const std::filesystem::path& target);

// The counter value the next temporary name will use (the counter is process-wide).
[[nodiscard]] std::uint64_t peek_temp_counter();

}  // namespace quorbel::diag
