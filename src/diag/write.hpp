#pragma once
// The one routine that stores a file: the bytes go to a temporary file beside the target,
// are flushed to disk, and only then appear under the target's name, by a hard link (which
// fails when the name exists) or, when replacing is allowed, by a rename over it. An existing
// file is never replaced unasked and a reader never sees a half-written file.

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include <tl/expected.hpp>

#include "diag/run_result.hpp"
#include "quorbel_format/bytes.hpp"

namespace quorbel::diag {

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
// A system call failed with `number`, or a write wrote nothing (`number` 0). `denied_replace`:
// a forced replace the system refused for want of permission.
struct System {
    std::filesystem::path path;
    int number = 0;
    bool denied_replace = false;
};
}  // namespace write_error

using WriteError = std::variant<write_error::Exists, write_error::NotAFileName, write_error::TemporaryTaken,
                                write_error::System>;

// The message text of the error: the complete error about an existing output file, or
// "cannot write {path}: {reason}" (without severity word).
[[nodiscard]] std::string to_text(const WriteError& error);

// Stores `bytes` at `path`; replaces an existing file only with `force`.
[[nodiscard]] tl::expected<void, WriteError> write_no_clobber(const std::filesystem::path& path, bool force,
                                                              quorbel_format::ByteView bytes);

// Whether anything (a file, a folder, a link, even a dangling one …) stands at the path.
[[nodiscard]] bool path_taken(const std::filesystem::path& path);

// The error of an output path where something already exists (a file, a folder, a link …).
[[nodiscard]] std::string output_exists_error(const std::filesystem::path& path);

// Stores a list, a generated page or another output file: anything existing at the path is
// refused unless `force`, which also lets the writer replace it. Makes no folder, sends no
// event, prints nothing; a failure is the finished error text.
[[nodiscard]] RunResult<void> create_output_file(const std::filesystem::path& path, bool force,
                                                 quorbel_format::ByteView bytes);

// The counter value the next temporary name will use (the counter is process-wide).
[[nodiscard]] std::uint64_t peek_temp_counter();

}  // namespace quorbel::diag
