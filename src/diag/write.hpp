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
// Beside it, the checks every output passes before it is written (`output_refusal`): nothing
// but a regular file stands there, it is none of the run's inputs, and it is new unless
// replacing was asked for.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "diag/run_result.hpp"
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

// The message text of the error: the complete error about an existing output file, or
// "cannot write {path}: {reason}" (without severity word); for something that is not a
// regular file the reason is "it is {what stands there}, not a regular file".
[[nodiscard]] std::string to_text(const WriteError& error);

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

// The fix of the error about an existing output, and the fix of an output that cannot be
// written there at all (a folder, a special file, one of the inputs).
inline constexpr std::string_view EXISTS_FIX = "add --force to replace it, or give another output path with -o";
inline constexpr std::string_view OTHER_OUTPUT_FIX = "give another output path with -o";

// The error of an output path where something already exists (a file, a folder, a link …),
// with the fix given.
[[nodiscard]] std::string output_exists_error(const std::filesystem::path& path,
                                              std::string_view fix = EXISTS_FIX);

// What an output is checked against before it is written, and how the refusals name the way
// out. Borrows what it points to.
struct OutputChecks {
    // The files the run read; none: nothing to compare with.
    const files::InputFiles* inputs = nullptr;
    // The fix of an output that stands on a special file or on one of the inputs.
    std::string_view fix = OTHER_OUTPUT_FIX;
    // The fix of an output that is a folder; empty: `fix`.
    std::string_view folder_fix;
    // The fix of an existing output, when replacing was not asked for.
    std::string_view exists_fix = EXISTS_FIX;
    // The "referenced by" of the refusals of a folder, a special file or an input.
    std::optional<std::string> referenced_by;
};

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

// Why the output cannot be written, checked in this order, or none:
// - a folder stands at the path (through its links): "cannot write the output: it names a
//   folder, not a file" with the folder fix;
// - a FIFO, a device, a socket …: "cannot write the output: it is {what}, not a regular file";
// - the file at the path (through its links) is one of the inputs, by identity: "cannot write
//   the output: it is the same file as the {role} {input path made absolute}";
// - no file can be made in its folder (`unwritable_folder`): "cannot write the output: no file
//   can be made in the folder {folder} ({error})", with the fix given;
// - anything stands there and `force` is off: the error about an existing output.
// Each names the output in its `file` line; `force` changes the last check only.
[[nodiscard]] std::optional<std::string> output_refusal(const std::filesystem::path& path, bool force,
                                                        const OutputChecks& checks);

// Whether the path names (through its links) a regular file that reads as a Palm database: a
// header of 78 bytes whose 32-byte name holds its closing NUL, a record list that fits in the
// file, and record offsets that start after the list, never go back and stay inside the file.
// Reads the header and the record list only.
[[nodiscard]] bool holds_palm_database(const std::filesystem::path& path);

// Adds the file a path names to `inputs`, as written or, when nothing stands there, the file
// found without regard to letter case (as the readers find it); nothing when neither is.
void add_input(files::InputFiles& inputs, const std::filesystem::path& path, files::InputRole role);

// Stores a list, a generated page or another output file: refused as `output_refusal` says,
// else written by `write_no_clobber` (replacing allowed with `force`). Makes no folder, sends
// no event, prints nothing; a failure is the finished error text.
[[nodiscard]] RunResult<void> create_output_file(const std::filesystem::path& path, bool force,
                                                 quorbel_format::ByteView bytes, const OutputChecks& checks = {});

// The temporary files of a target that no running process writes: in the target's folder,
// the names ".{target's name}.{pid}.{counter}.tmp" (decimal numbers without leading zeros)
// of a regular file whose process id is not this process's and names no running process.
// Answers the paths removed, in the folder's order.
std::vector<std::filesystem::path> remove_stale_temporaries(const std::filesystem::path& target);

// The counter value the next temporary name will use (the counter is process-wide).
[[nodiscard]] std::uint64_t peek_temp_counter();

}  // namespace quorbel::diag
