/*
 * Decides whether an output path may be written, words the refusals and stores the bytes.
 * `output_refusal` chains the checks, each of which gives no value when it finds nothing, so that
 * the next one runs; `create_output_file` runs that chain before `write_no_clobber`, whose errors
 * `to_text` turns into text. `same_file_output` and `unwritable_output` offer single links of the
 * chain with the same wording, for callers that need them at another time.
 */
#include "diag/write.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "diag.hpp"
#include "diag/paths.hpp"
#include "files/lookup.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::diag {

namespace {

std::string path_text(const std::filesystem::path& path) { return quorbel_format::utf8::lossy(path.native()); }

// The refusal of an output whose folder takes no file, or none.
std::optional<std::string> unwritable_folder_refusal(const std::filesystem::path& path, const OutputChecks& checks) {
    const std::optional<UnwritableFolder> folder = unwritable_folder(path);
    if (!folder) return std::nullopt;
    return file_error("cannot write the output: no file can be made in the folder " + path_text(folder->folder) + " (" +
                          os_error_text(folder->error) + ")",
                      path, checks.referenced_by, checks.unwritable_fix.empty() ? checks.fix : checks.unwritable_fix);
}

// `same_file_output` once the path is known to hold a regular file.
std::optional<std::string> same_file_refusal(const std::filesystem::path& path, const OutputChecks& checks) {
    if (checks.inputs == nullptr) return std::nullopt;
    // Files are compared by identity, not by path text, since two spellings or a link can lead to
    // one file. A path that yields no identity counts as no match.
    const std::optional<files::FileId> id = files::of_path(path);
    if (!id) return std::nullopt;
    const files::Input* input = checks.inputs->find(*id);
    if (input == nullptr) return std::nullopt;
    return file_error("cannot write the output: it is the same file as the " +
                          std::string(files::role_text(input->role)) + " " + absolute_path_text(input->path),
                      path, checks.referenced_by, checks.fix);
}

}  // namespace

std::string to_text(const WriteError& error) {
    using namespace write_error;
    // Answered first because this text is a complete error with its own file and fix lines, while
    // the other kinds share the "cannot write" start.
    if (const auto* e = std::get_if<Exists>(&error)) {
        return file_error("output file already exists (it is never replaced without --force)", e->path, std::nullopt,
                          "add --force to replace it, or give another output path with -o");
    }
    std::string out = "cannot write ";
    if (const auto* n = std::get_if<NotRegular>(&error)) {
        out.append(path_text(n->path)).append(": it is ").append(standing_text(n->standing));
        out.append(", not a regular file");
    } else if (const auto* e = std::get_if<NotAFileName>(&error)) {
        out.append(path_text(e->path)).append(": invalid input parameter");
    } else if (const auto* t = std::get_if<TemporaryTaken>(&error)) {
        out.append(path_text(t->path)).append(": temporary file ").append(path_text(t->last));
        out.append(" already exists (left by an interrupted run?); remove it and retry");
    } else {
        // Taken for whatever the branches above do not match: `std::get` throws if a new kind of
        // error is added without its own branch.
        const auto& sys = std::get<System>(error);
        out.append(path_text(sys.path)).append(": ");
        // A number of 0 holds no system error to describe, so a fixed text takes its place.
        out.append(sys.number == 0 ? std::string("failed to write whole buffer") : os_error_text(sys.number));
        if (sys.denied_replace) out.append(" (the file may be open in another program)");
    }
    return out;
}

std::string output_exists_error(const std::filesystem::path& path, std::string_view fix) {
    return file_error("output file already exists (it is never replaced without --force)", path, std::nullopt, fix);
}

std::optional<std::string> same_file_output(const std::filesystem::path& path, const OutputChecks& checks) {
    if (standing_at(path) != Standing::RegularFile) return std::nullopt;
    return same_file_refusal(path, checks);
}

std::optional<std::string> output_refusal(const std::filesystem::path& path, bool force, const OutputChecks& checks) {
    const auto refuse = [&](const std::string& message, std::string_view fix) {
        return file_error(message, path, checks.referenced_by, fix);
    };
    const Standing standing = standing_at(path);
    if (standing == Standing::Folder) {
        return refuse("cannot write the output: it names a folder, not a file",
                      checks.folder_fix.empty() ? checks.fix : checks.folder_fix);
    }
    if (standing != Standing::Nothing && standing != Standing::RegularFile) {
        return refuse("cannot write the output: it is " + std::string(standing_text(standing)) + ", not a regular file",
                      checks.fix);
    }
    // Folders and special files have returned above, so the only other standing left here is
    // `Nothing`, which has no identity to compare.
    if (standing == Standing::RegularFile)
        if (auto same = same_file_refusal(path, checks)) return same;
    // Comes before the test for an existing file, so that nobody is told to add --force for a
    // folder in which the write could not succeed anyway.
    if (auto refused = unwritable_folder_refusal(path, checks)) return refused;
    if (!force && path_taken(path)) return output_exists_error(path, checks.exists_fix);
    return std::nullopt;
}

std::optional<std::string> unwritable_output(const std::filesystem::path& path, const OutputChecks& checks) {
    const Standing standing = standing_at(path);
    // A folder or special file at the path gives none here; `output_refusal` reports those with
    // texts of their own.
    if (standing != Standing::Nothing && standing != Standing::RegularFile) return std::nullopt;
    return unwritable_folder_refusal(path, checks);
}

RunResult<void> create_output_file(const std::filesystem::path& path, bool force, quorbel_format::ByteView bytes,
                                   const OutputChecks& checks) {
    if (auto refused = output_refusal(path, force, checks)) return tl::unexpected(RunError{std::move(*refused)});
    // The path can change after the checks, so `force` is passed on and the error of the write can
    // still say that the file exists.
    auto written = write_no_clobber(path, force, bytes);
    if (!written) return tl::unexpected(RunError{to_text(written.error())});
    return {};
}

}  // namespace quorbel::diag
