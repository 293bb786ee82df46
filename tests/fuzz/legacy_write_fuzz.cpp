// Pages written by the legacy engine's dErev writer: a byte of options (bit 0 --show-urls, bit 1
// export all, bits 2-3 the charset: 0, 1, 2 or automatic), then the pages of one document
// separated by NUL bytes (at most 8), read as UTF-8. The writer answers a document or a
// message, never a fault; every database it writes reads back without a read error: its
// structure report (whose only complaint may be the line feeds of empty table rows, which lie
// in no cell), its whole text and its page starts.

#include <string>
#include <vector>

#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"
#include "html/reader.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/text.hpp"
#include "quorbel_format/utf8.hpp"
#include "report.hpp"
#include "sdoc/legacy.hpp"

namespace quorbel::fuzz {

void legacy_write(quorbel_format::ByteView data) {
    namespace qf = quorbel_format;
    Input in(data);
    const auto flags = static_cast<std::uint8_t>(in.take(1));
    sdoc::LegacyWriteOptions options;
    options.show_urls = (flags & 1) != 0;
    options.export_all = (flags & 2) != 0;
    const std::uint8_t charset = (flags >> 2) & 3;
    options.charset = charset == 3 ? sdoc::AUTOMATIC_CHARSET : charset;

    const std::string text = qf::utf8::lossy(as_text(in.rest()));
    html::LegacyPage document;
    std::size_t from = 0;
    for (std::size_t n = 0; n < 8 && from <= text.size(); ++n) {
        std::size_t end = text.find('\0', from);
        if (end == std::string::npos || n == 7) end = text.size();
        html::LegacyPage page = html::parse_page(std::string_view(text).substr(from, end - from));
        document.page_starts.push_back(document.blocks.size());
        document.page_names.push_back("page" + std::to_string(n) + ".htm");
        for (auto& block : page.blocks) document.blocks.push_back(std::move(block));
        from = end + 1;
    }
    const std::vector<std::string> others = {"Other", "Third"};
    const auto written = sdoc::write_legacy(document, "Fuzz", others, document.page_names.size(), options);
    if (!written) {
        require(!written.error().empty(), "a refusal has a message");
        return;
    }
    require(written->page_count == document.page_names.size(), "the page count is passed through");
    if (written->bytes.empty()) return;
    const auto read = qf::read(written->bytes);
    require(read.has_value(), "a written document reads back");
    require(read->record_count() == written->record_count, "the record count is the database's");
    const auto report = report::of(written->bytes);
    require(report.has_value(), "a written document has a report");
    // The one reading the structure report disputes: the line feed of an empty table row lies
    // in no cell, as the legacy tables write it.
    for (const std::string& error : report->read_errors) {
        require(error.find("table text outside its cells") != std::string::npos, "every part of a document reads");
    }
    qf::Bytes whole;
    require(qf::reader::text_range(*read, 0, read->fields().text_length, whole).has_value(), "the whole text reads");
    const auto& pages = read->page_starts();
    require(pages.has_value() && pages->size() <= document.page_names.size(), "the pages read, at most one per page");
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(legacy_write)
