#pragma once
// The dir command once its command line is read: a folder and its subfolders converted into
// one dErev document behind a generated index page. The checks on the folder, the title and
// the output come first, in a fixed order, and nothing is read before the output is known to
// be free; then the walk (hidden names, symbolic links and the build folders left out), the
// judging of each file, the index page (served from memory: nothing is ever written inside the
// source folder), the conversion by the css engine and the document written by the caller's
// writer, which never replaces a file unless asked.
//
// Paths are made absolute and lexically normal (no link resolved) before any test; they become
// text only at the boundary (invalid UTF-8 as U+FFFD), and the bytes open the files.
// Everything runs on the calling thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/run_result.hpp"
#include "diag/write.hpp"
#include "dir/index.hpp"
#include "dir/walk.hpp"
#include "files/place.hpp"
#include "progress.hpp"
#include "request.hpp"

namespace quorbel::dir {

// The command line of dir.
struct DirOptions {
    std::optional<std::string> folder;  // the one folder (text as given)
    std::vector<std::string> exclude;   // folder names of every --exclude, in order
    std::optional<std::string> output;  // -o, --output (the last one)
    std::optional<std::string> title;   // -t, --title (the last one; empty allowed here)
    bool include_build = false;
    bool force = false;
    bool no_toc = false;
    bool quiet = false;
};

// The most pages of one dir document, the index page included.
inline constexpr std::size_t MAX_DIR_PAGES = 65534;

// The most pages, and bytes, of the command a refused folder's fix prints to convert its pages
// given on the command line: past them the fix says what to do instead (far below the 2 MiB of
// arguments a command takes, and a line still read).
inline constexpr std::size_t MAX_COMMAND_PAGES = 300;
inline constexpr std::size_t MAX_COMMAND_BYTES = 32768;

// The usage of dir (no final line break): printed by -h/--help and after each usage error.
extern const std::string_view DIR_USAGE;

// The build folders left out unless --include-build (compared with ASCII case ignored).
inline constexpr std::string_view BUILD_FOLDERS[] = {"bin", "obj", "node_modules", "target", "packages", "TestResults"};

// Whether a folder of that name is left out: an --exclude name (ASCII case ignored) always;
// else, without --include-build, a build folder name.
[[nodiscard]] bool is_left_out_folder(const DirOptions& options, std::string_view name);

// The walk filter of dir: a hidden name (starting with '.') is left out, file or folder (a
// hidden folder is not recorded); a folder `is_left_out_folder` answers is left out and its
// relative path (parent + "/" + name, the name alone below the root) appended to `left_out`;
// everything else is kept.
[[nodiscard]] bool dir_filter(const DirOptions& options, std::vector<std::string>& left_out, std::string_view parent,
                              std::string_view name, bool is_folder);

// The note on the folders left out, or none when there is none: "note: {n} folder{s} left out
// ({names})" and, without --include-build, "; --include-build reads the build folders". The
// names sorted by their bytes with A-Z folded; at most six, then ", …"; their control
// characters escaped (text::controls_escaped).
[[nodiscard]] std::optional<std::string> left_out_note(std::vector<std::string> left_out, bool include_build);

// Why a file of the folder is not converted, or none when it is: a path holding '\' (the
// converter reads it as '/'), a path without a file URL (not UTF-8, over 2048 bytes), a type
// the converter refuses, a file that cannot be opened or read, or binary content: an HTML page
// that begins with a UTF-16 byte-order mark, a file with a NUL in its first 8 KiB that does
// not (the NULs of UTF-16 text are expected), or one whose first bytes bear the signature of a
// file that is no text (`conv::kind::not_text`: "binary content (a PDF document)"). Reads at
// most 8 KiB of the file; never blocks on a FIFO or a device.
[[nodiscard]] std::optional<std::string> classify_file(const std::filesystem::path& path);

// Whether `path` lies inside `folder` (or is it): both absolute and normal, compared by their
// components in Unicode lower case.
[[nodiscard]] bool lies_inside(std::string_view path, std::string_view folder);

// Whether writing `output` would put a file inside `folder` (an existing folder): `lies_inside`
// on the paths as written, or on the paths resolved through their symbolic links: the folder
// itself; the output's folder (the part of it that exists, the rest taken as written) with the
// output's name; and, when something stands at the output, the file it names.
[[nodiscard]] bool output_inside(const std::filesystem::path& output, const std::filesystem::path& folder);

// The error of a document of too many pages (`kept` files, plus the index page unless
// `no_toc`), or none when it has at most MAX_DIR_PAGES.
[[nodiscard]] std::optional<std::string> page_count_error(std::size_t kept, bool no_toc,
                                                          const std::filesystem::path& folder);

// Appends a page served from memory.
void push_memory_page(std::vector<MemoryPage>& pages, MemoryPage page);

// Appends each entry's path to the pages to convert.
void entry_paths(std::vector<std::string>& pages, const std::vector<FolderEntry>& entries);

// Writes the converted document: the options hold the output path, the title, --force and
// -q over the defaults; the progress line is the conversion's; the output is checked with the
// checks given (the files read among them). Its error is the command's.
using DocumentWriter =
    std::function<diag::RunResult<void>(const conv::out::ConvertedDocument& document, const cli::ConvertOptions& options,
                                        progress::ProgressLine& line, const diag::OutputChecks& checks)>;

// Converts the pages (the first is the start page) into one document with the css engine: no
// link followed, sources of unknown type tried as text, no page judged. The progress line is
// drawn on `err` unless `quiet`, shows the document and the step "converting", then each
// warning of the document (unless `quiet`), and is closed on every path. A refusal or a result
// code of the converter becomes the folder's error, naming the file concerned when known; the
// fix of a refusal (other than of the title) is the command that converts the folder's pages
// (HTML and text) given on the command line one by one, in dir's order, where the legacy engine
// takes over; past MAX_COMMAND_PAGES pages or MAX_COMMAND_BYTES bytes, the advice to move the
// refused file out of the folder or to convert the subfolders one by one with dir. Every
// file the conversion reads is added to `inputs`, which the writer is given in `checks`.
[[nodiscard]] diag::RunResult<void> convert_folder(const std::vector<std::string>& pages,
                                                   std::vector<MemoryPage> memory_pages, const std::string& title,
                                                   const std::filesystem::path& output, bool force, bool quiet,
                                                   std::ostream& err, const DocumentWriter& writer,
                                                   files::InputFiles& inputs, diag::OutputChecks checks);

// The whole command after its parse: the checks (no folder, folder not found, the title, the
// output and whether it lies inside the folder, an existing output), the walk and its note,
// the files judged (a warning per skipped file), the page count, the index page and the
// conversion. Notes and warnings go to `err` unless quiet.
[[nodiscard]] diag::RunResult<void> run_command(const DirOptions& options, std::ostream& err,
                                                const DocumentWriter& writer);

}  // namespace quorbel::dir
