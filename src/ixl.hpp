#pragma once
// What a document of a list needs between its reading and its conversion: the check that its
// sources are there (`check_sources`), its pages when the program walks its links itself for
// the legacy engine (`gather_pages`), and the request the css engine is given
// (`conversion_request`).
//
// The depth of a document is --depth when given, else the list's MaximumDepth: the sources
// check and the walk read it as `ListDocument::depth_value` (0 when the list has none, or none
// that is a whole number), the css request as `ListOptions::maximum_depth` (1 when none).

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crawl/follow.hpp"
#include "diag/run_result.hpp"
#include "ixl/list.hpp"
#include "lint/run_event.hpp"
#include "request.hpp"

namespace quorbel::ixl {

// Where the events of a list document go.
using EventTarget = std::function<void(const lint::RunEvent&)>;

// The fix of a source of a list that is not found.
inline constexpr std::string_view SOURCE_FIX = "correct the <Path> under <Sources> in the list, or restore the file";

// Checks that the document's sources are there before the legacy engine reads them. A source
// is there when it names a regular file, as written or in another letter case; a folder,
// anything else and nothing are missing. When some but not all are missing and the depth is
// not 0, the document goes on (the walk leaves out what it cannot read) and each missing one
// is warned about as a Message (E0015) unless quiet in text mode; otherwise (depth 0, or none
// there) the answer is the error E0014 naming the first missing one and how many more there
// are. A source is placed by the line of the list where its file name first stands from the
// start of the document's sources, all of them found in one pass over the list.
[[nodiscard]] diag::RunResult<void> check_sources(const ListDocument& document, const std::filesystem::path& list,
                                                  std::string_view text, const cli::ConvertOptions& options,
                                                  const EventTarget& target);

// The fix of a source or bookmarks file of a list whose name matches several files in other
// letter cases.
inline constexpr std::string_view LETTER_CASE_FIX =
    "write the <Path> in the list in the letter case of the file meant, as the disk writes it";

// The refusal of the first of `sources` (the document's, or those of them it converts), then of
// its bookmarks file, that names no file as written and several files in other letter cases,
// which the name cannot tell apart: for a source the error E0014 "source file of document
// '{title}' not found as written: {`crawl::ambiguity_text`}", for the bookmarks file "bookmarks
// file of document '{title}' not found as written: {…}", with the path as given, its position in
// the list as a source is placed (`check_sources`), and LETTER_CASE_FIX. None otherwise; a file
// found as written, or one alone in another letter case, is no refusal.
[[nodiscard]] std::optional<std::string> letter_case_refusal(const ListDocument& document,
                                                             const std::vector<std::string>& sources,
                                                             const std::filesystem::path& list, std::string_view text);

// The pages of the document for the legacy engine: at depth 0 its sources as they stand (no
// keys, no text page); otherwise the walk from its sources, to the depth, past the document's
// Exclude patterns then the --exclude values as typed, with the document's ExternalDocuments
// pairs then the --external ones. The walk's summary line goes to `out` unless quiet or JSON.
// Answers the error of a pattern that does not compile, and that of a page of the walk that is
// no text (`crawl::not_text_error`).
[[nodiscard]] diag::RunResult<crawl::FollowResult> gather_pages(const ListDocument& document,
                                                                const cli::ConvertOptions& options,
                                                                const EventTarget& target, std::ostream& out);

// The css engine's request of the document: its sources; --title when given, else the list's
// title (empty stays empty); the document's Exclude patterns then the --exclude values as list
// patterns (`cli::exclude_patterns`); the document's options; the depth; whether the command
// line gave --external; export all from the list or --export; no page from memory, no page
// of unknown kind tried as text; the text records compressed on every available thread; the
// sources counted before the first page (check counts none).
[[nodiscard]] ConversionRequest conversion_request(const ListDocument& document, const cli::ConvertOptions& options);

}  // namespace quorbel::ixl
