#pragma once
// The convert command and its variants crawl and info, once the options are parsed: the
// checks of the inputs and of the output, the choice of engine, one document converted from
// the inputs (or a list run, or a crawl list written), the events of the run on the progress
// line and to the diagnostics sink. Everything happens on the calling thread.

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/end.hpp"
#include "cli/options.hpp"
#include "cli/paths.hpp"
#include "lint/emit.hpp"
#include "progress.hpp"
#include "request.hpp"

namespace quorbel::cli {

// Runs the convert command (crawl and info included) with the parsed options; the options'
// engine may turn to legacy on the way. Results go to `out`, messages and the progress line
// to `err`. Answers success or the run's error text.
[[nodiscard]] Outcome run_convert(ConvertOptions& options, lint::emit::DiagnosticSink& sink, std::ostream& out,
                                  std::ostream& err);

// The error of an input that names no regular file (`input_not_found`), or, when it is a
// folder, "input file not found: the path names a folder, not a page" whose fix names the
// command that converts the folder's files (dir, not for check) and the one that walks its pages
// from a start page with --follow (the folder's index.html or index.htm, in any letter case,
// else its first HTML page by name; none without an HTML page).
[[nodiscard]] std::string missing_input_error(std::string_view input, bool check);

// The error of a first argument that was meant as a command word: it is no command, names
// nothing on disk (in any letter case) and is one edit (a letter added, dropped, changed, or
// two neighbours swapped) from a command word (capabilities, check, crawl, dir, info, init):
// E0001 whose fix names the command meant, with the other arguments as given. None otherwise.
[[nodiscard]] std::optional<std::string> mistyped_command(const std::vector<std::string>& args);

// Whether a path names a list: its last component is a name (not the root, "." or "..") whose
// extension (after its last dot, unless that dot starts the name) is "ixl" in any ASCII case.
[[nodiscard]] bool is_list_path(const std::filesystem::path& path);

// The error of an output path (-o) that names a folder by its form (`crawl::names_folder`: a
// final /, or . or ..), or none: "cannot write the output: it names a folder, not a file",
// whose fix shows the folder with the name the input would give ("{stem}.{extension}",
// "document" without a stem). A folder that stands at a path of another form is an existing
// output, as any other thing there.
[[nodiscard]] std::optional<std::string> output_folder_error(const std::filesystem::path& output,
                                                             std::string_view extension,
                                                             const std::vector<std::string>& inputs);

// The title of the run: --title when given, else the file stem of the first input (empty
// without input).
[[nodiscard]] std::string run_title(const ConvertOptions& options);

// The output path: -o when given, else the first input with its extension replaced by
// `extension` (added when it has none). Empty without -o and without input.
[[nodiscard]] std::filesystem::path output_path(const ConvertOptions& options, std::string_view extension);

// The css engine's request of the run's pages: the inputs as sources, the run's title, the
// --exclude patterns, the depth (--depth, else 99 with --follow, else 0), the command line's
// external documents and --export, text pages sniffed, the text records compressed on every
// available thread, the sources counted before the first page (check counts none); every list
// option at its default.
[[nodiscard]] ConversionRequest css_request(const ConvertOptions& options, const std::string& title);
// The same with other sources than the inputs: those the --exclude patterns leave
// (`crawl::kept_sources`).
[[nodiscard]] ConversionRequest css_request(const ConvertOptions& options, std::vector<std::string> sources,
                                            const std::string& title);

// Ends the run's progress line: a status line left standing gets its line feed.
void close_progress(progress::ProgressLine& line);

}  // namespace quorbel::cli
