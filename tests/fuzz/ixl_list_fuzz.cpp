// Lists read after their file was read: any bytes through the list charset rule and the reading
// of the documents. Never a fault; every span lies inside the decoded text on character
// boundaries, and any written path made local never faults. Every list read is also rewritten
// as the crawl of a list rewrites it, each document's own sources as its pages: the new text
// reads back with the same documents (sources, MaximumDepth 0 where it had one), or with fewer
// when a document stood inside another's sources.
//
// Input: the bytes of a list.

#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"
#include "ixl/list.hpp"
#include "ixl/splice.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::fuzz {

namespace {

bool on_boundary(std::string_view text, std::size_t at) {
    return at == text.size() || !quorbel_format::utf8::is_continuation(text[at]);
}

void check_span(std::string_view text, const std::optional<ixl::xml::Range>& span) {
    if (!span) return;
    require(span->begin <= span->end && span->end <= text.size(), "a span lies inside the text");
    require(on_boundary(text, span->begin) && on_boundary(text, span->end), "a span cuts no character");
}

// The list rewritten with each document's sources as its pages, read back from a file name
// without a folder, so that the sources (already made local against "lists") stay as they are.
void check_rewrite(const ixl::ParsedList& list) {
    std::vector<std::vector<std::string>> pages;
    pages.reserve(list.documents.size());
    for (const ixl::ListDocument& d : list.documents) pages.push_back(d.sources);
    const std::string text = ixl::crawl_list_text(list, pages);
    // A list that declares a charset it is not written in (UTF-16 read through its mark) is
    // not read back the same way: left out here.
    const auto decoded = ixl::decode_list(quorbel_format::as_bytes(text));
    if (!decoded || !(text == decoded->text || text == "\xEF\xBB\xBF" + decoded->text)) return;
    const auto again = ixl::read_list_bytes(quorbel_format::as_bytes(text), "fuzz.ixl");
    require(again.has_value(), "a rewritten list reads back");
    if (!again) return;
    require(again->documents.size() <= list.documents.size(), "a rewrite adds no document");
    if (again->documents.size() != list.documents.size()) return;
    for (std::size_t i = 0; i < list.documents.size(); ++i) {
        const ixl::ListDocument& before = list.documents[i];
        const ixl::ListDocument& after = again->documents[i];
        require(after.sources == before.sources, "a rewritten document keeps its sources");
        require(after.title == before.title && after.excludes == before.excludes &&
                    after.externals == before.externals,
                "a rewritten document keeps its title, patterns and pairs");
        require(after.depth_value == (before.depth_span ? 0 : before.depth_value),
                "a rewritten document has the depth 0 where it had a MaximumDepth");
    }
}

}  // namespace

void ixl_list(quorbel_format::ByteView data) {
    const auto decoded = ixl::decode_list(data);
    if (decoded) require(quorbel_format::utf8::is_valid(decoded->text), "a decoded list is UTF-8");
    const auto read = ixl::read_list_bytes(data, "lists/fuzz.ixl");
    if (read) {
        require(decoded.has_value() && read->text == decoded->text, "the list's text is the decoded text");
        require(!read->documents.empty(), "a list read has a document");
        for (const ixl::ListDocument& d : read->documents) {
            check_span(read->text, d.sources_span);
            check_span(read->text, d.depth_span);
            require(d.options.list_not_utf8 == !decoded->utf8, "every document carries the charset flag");
        }
        check_rewrite(*read);
    } else {
        require(read.error().starts_with("error: "), "a failure is a message text");
    }
    const std::string_view written = as_text(data);
    (void)ixl::list_path(written, "lists");
    (void)ixl::list_path(written, "");
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(ixl_list)
