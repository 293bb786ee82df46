// Database files from outside read as documents: reading answers a document or an error with a
// display text, never a fault; a document's whole text reads as the text length says or fails
// with an error of its own, and reads the same again from the block cache.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/text.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::fuzz {

void read_document(quorbel_format::ByteView data) {
    namespace qf = quorbel_format;
    const auto doc = qf::read(qf::Bytes(data.begin(), data.end()));
    if (!doc) {
        require(!qf::to_text(doc.error()).empty(), "an error has a display text");
        require(qf::utf8::is_valid(qf::to_text(doc.error())), "the display text is UTF-8");
        return;
    }
    require(qf::utf8::is_valid(doc->fields().name), "the name is UTF-8");
    require(doc->record_count() + 1 == doc->record_offsets().size(), "n + 1 record offsets");
    const std::uint32_t length = doc->fields().text_length;
    if (const auto& palmdoc = doc->palmdoc()) {
        require(palmdoc->text.size() == length, "a PalmDoc text has its length");
        const auto& pages = palmdoc->pages;
        require(!pages.empty() && pages[0] == 0, "the first page starts at 0");
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const std::size_t next = i + 1 < pages.size() ? pages[i + 1] : length;
            require(next > pages[i] || (pages.size() == 1 && length == 0), "pages strictly increase");
            require(next - pages[i] <= 65536, "a page holds at most 65536 bytes");
        }
    }
    qf::Bytes text;
    const auto whole = qf::reader::text_range(*doc, 0, length, text);
    if (!whole) {
        require(!qf::to_text(whole.error()).empty(), "a text error has a display text");
        return;
    }
    require(text.size() == length, "the whole text has the text length");
    qf::Bytes again;
    require(qf::reader::text_range(*doc, 0, length, again).has_value() && again == text, "the text reads again");
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(read_document)
