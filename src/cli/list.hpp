#pragma once
// The list driver of the convert command: each document of an .ixl list settled (its output
// file and the checks before it is converted), converted by the css engine beside the check
// session, or by the legacy engine (chosen by the options, or taking over a document the css
// engine refuses), written and reported; after the last document, the checks of the links
// that lead from one document into another. The first error of a document ends the run; the
// documents written before it stay.
//
// Given to crawl, the list is not converted: each document's pages are gathered (the walk from
// its sources to its depth), and a new list is written once at the end, the list's own text with
// each document's sources replaced by its pages and its MaximumDepth set to 0.
//
// Printed: "== {title}" on `out` before each document (unless quiet or JSON), the lines of the
// writer and the report lines on `out` (after a crawl, "Wrote {list} ({n} pages in {m}
// documents)"), the progress line on `err`; everything else goes as events to the run's
// diagnostics sink.

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "cli/end.hpp"
#include "cli/events.hpp"
#include "conv/sink.hpp"
#include "diag/run_result.hpp"
#include "ixl/list.hpp"
#include "lint/emit.hpp"
#include "lint/externals.hpp"
#include "quorbel_format/bytes.hpp"
#include "request.hpp"

namespace quorbel::cli {

// A target of a link into another document: the other document's name, the page, the anchor.
using lint::externals::ExternalLinkTarget;

// The page a document's record-limit fix starts from: the first page whose file name is
// "index.html" or "index.htm" in any ASCII case, else the last; none without pages.
[[nodiscard]] std::optional<std::filesystem::path> start_page(const std::vector<std::string>& pages);

// The targets of a written document's links into other documents, read back from its bytes:
// the targets of its 04 10 records in record order, each (document, page, anchor) once in the
// order first met, without those whose document names a web address (holding "://") or
// begins "mailto:" or "tel:" in any ASCII case. The error of a document that does not read,
// or "04 10 record {number}: {error}" of the first such record that does not parse (nothing
// collected then).
[[nodiscard]] tl::expected<std::vector<ExternalLinkTarget>, std::string> collect_link_targets(
    quorbel_format::Bytes bytes);

// The legacy conversion of a list document: its pages (`ixl::gather_pages`, linked text pages
// among them); the title (--title, else the list's when not empty, else none for the engine to
// choose); the walk's settings of depth 0 for the engine's links, with the document's then the
// command line's patterns and pairs; export all from --export or the list; the text pages read
// under the list's TextOptions and TabStopWidth, a source of unknown kind never tried as text
// (as the css engine does not try it). The engine shows the pages it reads to `pages`.
[[nodiscard]] diag::RunResult<conv::out::ConvertedDocument> convert_legacy(const ixl::ListDocument& document,
                                                                         const ConvertOptions& options,
                                                                         std::optional<std::string_view> refusal,
                                                                         const EventTarget& target,
                                                                         conv::PageSink& pages, std::ostream& out);

// A list given on the command line as the disk writes it (crawl::path_as_found): named in
// another letter case, it is the file found, as a page is, so that its folder (the base of its
// paths and destinations), its messages and the list crawl writes beside it take the disk's
// spelling rather than making a folder of another case. A path that stands as written is kept.
[[nodiscard]] std::filesystem::path list_as_found(const std::filesystem::path& given);

// Runs the list at `list` (given on the command line; taken through list_as_found) for the
// convert command (or, with the crawl flag, for crawl), to its end or its first error.
[[nodiscard]] Outcome convert_list(const std::filesystem::path& list, const ConvertOptions& options,
                                   lint::emit::DiagnosticSink& sink, std::ostream& out, std::ostream& err);

}  // namespace quorbel::cli
