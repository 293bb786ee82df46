#pragma once
// The page loop of a conversion: the sources registered as pages, then every page taken in
// page-number order (pages registered by the links of a converted page come later in the same
// loop), filtered, read as far as its kind needs, shown to the sink and converted.
//
// Reading. A memory page of the request stands for its source's file. Otherwise a page is
// opened first (only a regular file opens, without blocking) and read by its kind: an HTML
// or text page whole, up to MAX_PAGE_BYTES; a Palm database its first DATABASE_HEAD bytes;
// a source of unknown kind, when the request sniffs text, its first SNIFF_BYTES and then the
// rest when those look like text. A page of no kind is never read.
//
// A page read as a page (of HTML or text kind, or a source sniffed for text) whose first bytes
// show it to be no text (`kind::not_text`: a gzip file, a PDF document, a program, binary data)
// is not shown to the sink: the loop ends with the result code E_PAGE_NOT_TEXT, the place naming
// the page, what it is and the page whose link led to it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conv/converter.hpp"
#include "conv/sink.hpp"
#include "diag.hpp"
#include "files/lookup.hpp"
#include "quorbel_format/error.hpp"
#include "request.hpp"

namespace quorbel::conv::out {

// The warning of a source whose type no converter takes.
inline constexpr std::string_view UNSUPPORTED_SOURCE = "Unsupported content type: the source is not converted";

// What the loop leaves to the rest of the conversion.
struct PageLoopResult {
    std::vector<std::string> warnings;  // rendered messages, in the order they arose
    std::uint32_t document_charset = 0; // 0 when no converted page fixed one
    std::uint32_t source_count = 0;     // the distinct source pages
    // The folders of the sources: no linked page, sheet or image is read through a symbolic
    // link out of them.
    std::vector<crawl::SiteFolder> site;
    // The pages whose text wrote '?' for bytes windows-1252 leaves undefined (into a UTF-8
    // document), in page order, each named by its path below the folder of the first source
    // (else its whole path) with how many it wrote.
    std::vector<diag::PageCount> undefined_bytes;
};

// Whether the sources of the request alone make more than `most` pages of the document: the
// distinct files among them (by identity; a source in memory is not counted) that open as regular
// files and whose addresses give them the kind of an HTML or a text page, each of which the loop
// converts into a page of its own. Answers at once, without opening a file, when the sources are
// not more than `most`, and stops opening them once the count passes it. A count that stays
// within `most` tells nothing: the loop counts the pages it converts.
[[nodiscard]] bool sources_past(const ConversionRequest& request, std::size_t most);

// Registers the request's sources and runs the loop over the converter's builder. The sink sees
// every page the loop takes: Skipped, Unopened and Untyped pages without bytes, Html and Text pages
// with their bytes before they are converted. The text-page flag is set before a text page is
// shown; the place names each page from the moment it is taken (and the sheet of a refusal met in
// one of its sheets) and is empty after the loop. The first error ends the loop: a source path
// without a URL, a filter's refusal, a page that cannot be opened by its scheme or read, a page
// that is no text, a kind no ported converter takes, an HTML page under a list's Source/CharSet, or the error of a page
// converter (a deferred error of an HTML page first).
[[nodiscard]] quorbel_format::ConvResult<PageLoopResult> run_page_loop(Converter& converter,
                                                                       const ConversionRequest& request,
                                                                       PageSink& sink, bool& text_page,
                                                                       RefusalPlace& place);

}  // namespace quorbel::conv::out
