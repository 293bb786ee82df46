#pragma once
// The checks of links into other documents, made after the last document of a list is written:
// whether a document's ExternalDocuments specifications are well formed and used (L0301,
// L0302), and whether each target of its links into another document reaches a page and an
// anchor that the other document exports (L0303 to L0306).
//
// The other documents are only read, never written, each at most once per run: the cache of
// the run holds what reading each one gave, by path. Files are read without blocking and only
// when regular; an other document is read up to 4 GiB.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "lint/diagnostic.hpp"
#include "lint/session.hpp"
#include "quorbel_format/read/other_documents.hpp"
#include "request.hpp"

namespace quorbel::lint::externals {

// A target of a link into another document, from the document's own link-target records:
// the other document's name, the page and the anchor, as stored (the anchor empty when the
// target has none).
struct ExternalLinkTarget {
    std::string document;
    std::string page;
    std::string anchor;
    friend bool operator==(const ExternalLinkTarget&, const ExternalLinkTarget&) = default;
};

// What the checks of one document are given.
struct ExternalsRecord {
    // The targets read back from the document's own link-target records (unique, in record
    // order, without web or mail links), or the reader's error text when they did not read.
    tl::expected<std::vector<ExternalLinkTarget>, std::string> targets;
    std::string title;
    std::string list_file;  // the file of every diagnostic without a position
    std::filesystem::path output_folder;
    std::vector<ListSpecification> specifications;  // in list order
    std::vector<std::uint64_t> spec_uses;           // links captured, per specification
    std::vector<session::ExternalLinkNote> external_links;  // in page order
};

// The other documents of a run, shared by every call of `check`: what reading each gave, and
// the paths of the documents the run holds in memory (already entered in the cache).
struct OtherDocuments {
    quorbel_format::OtherDocumentCache cache;
    std::vector<std::filesystem::path> in_memory;
};

// The L03xx diagnostics of one document: its specifications in list order (L0302, L0301), then
// its own link-target records that do not read (one L0306 and nothing more), or, per other
// document in the order its name first appears among the targets, L0305, L0306 or the
// targets not reached (L0303, L0304: one per link that shows the target, at the link; or one
// in the list file when no link does). The output folder is listed at most once per call.
[[nodiscard]] std::vector<Diagnostic> check(const ExternalsRecord& record, OtherDocuments& others);

// Whether a text can name a document: not empty, not "." nor "..", and no '/', '\', ':' or NUL.
[[nodiscard]] bool is_document_name(std::string_view name);

// The L0303 (page not exported) or L0304 (anchor not exported) of a target not reached, with
// the fields `link` (only when a link is given), `document` (the title), `other` (the path of
// the other document), `page` and, for L0304, `anchor`. No file or position.
[[nodiscard]] Diagnostic check_links(std::string_view title, const ExternalLinkTarget& target,
                                     std::string_view other_path, bool page_exported,
                                     const std::optional<std::string>& link_text);

// Appends the fields `prefix`, `path` and `specification` of the specification at `index` (from
// 0; the field counts from 1).
void collect_specs(Diagnostic& diagnostic, const ListSpecification& specification, std::size_t index);

}  // namespace quorbel::lint::externals
