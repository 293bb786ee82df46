#pragma once
// Documents and lists put on disk: the checks before a converted document is written (the
// record limit of a Palm database, the 4 GiB a database can address, an existing file never
// replaced without --force), the output folder made when missing, the writing reported as run
// events, and the "Title:" and "Wrote …" lines. Every file is stored by the no-clobber writer
// (a temporary file beside the target, flushed, then linked into place), so nothing is written
// when a check fails and a reader never sees half a file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "cli/events.hpp"
#include "cli/options.hpp"
#include "conv/out/convert.hpp"
#include "diag/run_result.hpp"
#include "diag/write.hpp"
#include "init/interview.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/pdb.hpp"

namespace quorbel::cli {

// The most records a Palm database holds.
inline constexpr std::uint64_t RECORD_LIMIT = quorbel_format::pdb::MAX_RECORDS;
// The default of init's --max-records, which the record-limit fix refers to.
inline constexpr std::uint64_t INIT_MAX_RECORDS_DEFAULT = init::DEFAULT_MAX_RECORDS;

// What the writer reads of a converted document (of either engine), borrowed for the call.
struct OutputDocument {
    quorbel_format::ByteView bytes;  // the database; empty: its data ends past 4 GiB
    std::string_view title;
    std::uint64_t records = 0;
    std::uint64_t pages = 0;
    std::uint64_t blocks = 0;
    std::uint64_t links = 0;
    std::string_view charset;  // "UTF-8", or the legacy engine's charset name
};

// The view of a converted document with the engine's own counts: the legacy engine's pages,
// blocks and links.
[[nodiscard]] OutputDocument output_document(const conv::out::ConvertedDocument& document);
// The view of a document the css engine converted: its pages are the pages converted (`pages`,
// the counting sink's count), its links the link entries written, its blocks 0.
[[nodiscard]] OutputDocument css_output_document(const conv::out::ConvertedDocument& document, std::uint64_t pages);

// Makes the folder of an output path and the missing folders above it, when the path ends in
// a name and has a folder; "cannot create {folder}: {error}" when that fails.
[[nodiscard]] diag::RunResult<void> make_output_folder(const std::filesystem::path& output);

// The existing-output checks and the writer of other output files, under the command line's
// names (diag/write.hpp, and files/write.hpp for `path_taken`).
using diag::create_output_file;
using diag::output_exists_error;
using diag::path_taken;

// None when a database of `records` records fits in a Palm database; otherwise the error of a
// document too large for one, whose fix tells how to split the site into several documents
// (with init, or by hand), naming the split list "{stem}_split.ixl" beside `first_input` (the
// first page of the conversion; without one the command shows "<index.htm>"). The values of
// the command it suggests are written in double quotes, or in single quotes when they hold a
// character the shell reads inside double quotes (", $, `, \) or a line break.
[[nodiscard]] std::optional<std::string> check_record_limit(std::uint64_t records, const std::filesystem::path& output,
                                                            const std::optional<std::filesystem::path>& first_input);

// The error of a document whose data ends past the 4 GiB a database can address (the
// converter then answers empty bytes), naming the document's output path.
[[nodiscard]] std::string four_gib_error(const std::filesystem::path& output);

// The fix of a page left out of a list the program writes.
inline constexpr std::string_view UNLISTED_FIX =
    "rename the file and the links to it (a name in UTF-8 without control characters nor '\\', and no white space "
    "at either end), then crawl again";

// Whether a list can name `page` when it writes it as `written` (`ixl::unlisted_reason` of
// `written`, and of the file's own path when the page was found without regard to case under a
// name that is not UTF-8).
// When it cannot, the page is left out of the list: unless `options.quiet` without JSON, the
// warning "page left out of the list: {reason}" goes as a Message event, with the fields
// `file` (the page as `absolute_path_text` shows it) and `fix` (UNLISTED_FIX).
[[nodiscard]] bool keep_in_list(const std::string& page, std::string_view written, const ConvertOptions& options,
                                const EventTarget& target);

// The warning of a document whose database name (31 bytes of windows-1252, the name a
// handheld lists) is not its title: the title does not fit, or holds letters the code page
// lacks. None for an empty title, or a name that is the title (blanks after it aside).
[[nodiscard]] std::optional<std::string> stored_title_warning(std::string_view title,
                                                             quorbel_format::ByteView database);

// Writes a converted document at `output`, in this order: the record limit; empty bytes give
// the 4 GiB error (`four_gib_error`); the missing folders of the path are made (when it ends
// in a name and has a parent); the output's checks (`diag::output_refusal` with `checks`: a
// folder or a special file there, one of the run's inputs, anything existing unless
// `options.force`); the Step event "writing {path}"; the bytes stored (timed as the "write"
// phase); the Done event; the Message event of `stored_title_warning`, when it warns; then,
// unless quiet or JSON, "Title: {}" and "Wrote {}: …" on `out`.
// Answers the first error text. A folder made stays when a later step fails.
[[nodiscard]] diag::RunResult<void> write_document(const std::filesystem::path& output, const OutputDocument& document,
                                                   const ConvertOptions& options,
                                                   const std::optional<std::filesystem::path>& first_input,
                                                   const EventTarget& target, std::ostream& out,
                                                   const diag::OutputChecks& checks = {});

}  // namespace quorbel::cli
