// Lists read after their file was read: any bytes through the list charset rule and the reading
// of the documents. Never a fault; every span lies inside the decoded text on character
// boundaries, and any written path made local never faults.
//
// Input: the bytes of a list.

#include <string_view>

#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"
#include "ixl/list.hpp"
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
    } else {
        require(read.error().starts_with("error: "), "a failure is a message text");
    }
    const std::string_view written = as_text(data);
    (void)ixl::list_path(written, "lists");
    (void)ixl::list_path(written, "");
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(ixl_list)
