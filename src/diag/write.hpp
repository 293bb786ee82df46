#pragma once
// The checks every output passes before it is written (`output_refusal`): nothing but a
// regular file stands there, it is none of the run's inputs, and it is new unless replacing
// was asked for; the message texts of a write that failed; and the store of an output file
// that joins the checks to the write of files/write.hpp.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "diag/run_result.hpp"
#include "files/place.hpp"
#include "files/write.hpp"
#include "quorbel_format/bytes.hpp"

namespace quorbel::diag {

// The message text of the error: the complete error about an existing output file, or
// "cannot write {path}: {reason}" (without severity word); for something that is not a
// regular file the reason is "it is {what stands there}, not a regular file".
[[nodiscard]] std::string to_text(const WriteError& error);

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
    // The fix of an output in whose folder no file can be made; empty: `fix`.
    std::string_view unwritable_fix;
    // The fix of an existing output, when replacing was not asked for.
    std::string_view exists_fix = EXISTS_FIX;
    // The "referenced by" of the refusals of a folder, a special file or an input.
    std::optional<std::string> referenced_by;
};

// The refusal of an output that is one of `checks.inputs`: the regular file at the path
// (through its links) is an input by identity: "cannot write the output: it is the same file as
// the {role} {input path made absolute}", worded as `output_refusal` words it; none for anything
// else at the path, or nothing.
[[nodiscard]] std::optional<std::string> same_file_output(const std::filesystem::path& path,
                                                          const OutputChecks& checks);

// Why the output cannot be written, checked in this order, or none:
// - a folder stands at the path (through its links): "cannot write the output: it names a
//   folder, not a file" with the folder fix;
// - a FIFO, a device, a socket …: "cannot write the output: it is {what}, not a regular file";
// - the file at the path (through its links) is one of the inputs, by identity: "cannot write
//   the output: it is the same file as the {role} {input path made absolute}";
// - no file can be made in its folder (`unwritable_folder`): "cannot write the output: no file
//   can be made in the folder {folder} ({error})", with the unwritable fix;
// - anything stands there and `force` is off: the error about an existing output.
// Each names the output in its `file` line; `force` changes the last check only.
[[nodiscard]] std::optional<std::string> output_refusal(const std::filesystem::path& path, bool force,
                                                        const OutputChecks& checks);

// The refusal of an output in whose folder no file can be made (`unwritable_folder`), worded
// as `output_refusal` words it, when nothing or a regular file stands at the path; else none.
// A run that learns its other checks only once it has read its site (the files it read, the
// pages it writes) makes this one first, before any reading.
[[nodiscard]] std::optional<std::string> unwritable_output(const std::filesystem::path& path,
                                                           const OutputChecks& checks);

// Stores a list, a generated page or another output file: refused as `output_refusal` says,
// else written by `write_no_clobber` (replacing allowed with `force`). Makes no folder, sends
// no event, prints nothing; a failure is the finished error text.
[[nodiscard]] RunResult<void> create_output_file(const std::filesystem::path& path, bool force,
                                                 quorbel_format::ByteView bytes, const OutputChecks& checks = {});

}  // namespace quorbel::diag
