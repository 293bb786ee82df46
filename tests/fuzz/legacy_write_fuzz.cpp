// Pages joined by the legacy engine's link pass and written by its writer: a byte of options
// (bit 0 --show-urls, bit 1 export all, bits 2-3 the charset: 0, 1, 2 or automatic, bit 4 a Palm
// Doc text), then the pages of one document separated by NUL bytes (at most 8), read as UTF-8
// (a single page is cut in two at its middle). The writer answers a document or a message,
// never a fault; every database it writes reads back without a read error: a Palm Doc text
// whole, a dErev document its structure report (whose only complaint may be the line feeds of
// empty table rows, which lie in no cell), its whole text and its page starts; the pages held
// packed write the same document.

#include <string>
#include <vector>

#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"
#include "html/reader.hpp"
#include "legacy.hpp"
#include "quorbel_format/pdb.hpp"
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
    options.format = (flags & 16) != 0 ? sdoc::LegacyFormat::Doc : sdoc::LegacyFormat::Derev;

    std::string text = qf::utf8::lossy(as_text(in.rest()));
    if (text.find('\0') == std::string::npos) {
        std::size_t middle = text.size() / 2;
        while (middle > 0 && qf::utf8::is_continuation(text[middle])) --middle;
        text.insert(middle, 1, '\0');
    }
    std::vector<legacy::ReadPage> read_pages;
    std::size_t from = 0;
    for (std::size_t n = 0; n < 8 && from <= text.size(); ++n) {
        std::size_t end = text.find('\0', from);
        if (end == std::string::npos || n == 7) end = text.size();
        const std::string folder = n % 2 == 0 ? "/fuzz/" : "/fuzz/sub/";
        read_pages.push_back(legacy::ReadPage{folder + "page" + std::to_string(n) + ".htm",
                                         html::parse_page(std::string_view(text).substr(from, end - from)), std::nullopt});
        from = end + 1;
    }
    const std::size_t page_count = read_pages.size();
    const std::vector<cli::ExternalPair> pairs = {{"other/", "Other"}, {"sub/page1", "Third"}};
    const html::LegacyPage document = legacy::link_pages(std::move(read_pages), "/fuzz", {}, pairs);
    require(document.page_starts.size() == page_count && document.page_names.size() == page_count,
            "one start and one name per page");
    html::each_inline_list(document.blocks, [](const html::InlineList& list) {
        for (const auto& item : list)
            if (const auto* anchor = std::get_if<html::Anchor>(&item))
                require(anchor->name.starts_with("p"), "every anchor is named for its page");
    });
    const std::vector<std::string> others = {"Other", "Third"};
    const auto written = sdoc::write_legacy(document, "Fuzz", others, document.page_names.size(), options);
    if (!written) {
        require(!written.error().message.empty(), "a refusal has a message");
        return;
    }
    require(written->page_count == document.page_names.size(), "the page count is passed through");
    if (written->bytes.empty()) return;
    const auto read = qf::read(written->bytes);
    require(read.has_value(), "a written document reads back");
    if (options.format == sdoc::LegacyFormat::Doc) {
        require(read->palmdoc().has_value(), "a Palm Doc text reads back as one");
        require(read->palmdoc()->text == qf::pdb::encode_cp1252(sdoc::palm_doc_text(document.blocks)),
                "the text reads back whole");
        return;
    }
    require(read->record_count() == written->record_count, "the record count is the database's");
    // The document held as packed pages, as the driver holds it, writes the same bytes.
    html::PackedDocument packed;
    packed.page_names = document.page_names;
    for (std::size_t p = 0; p < document.page_starts.size(); ++p) {
        const std::size_t end = p + 1 < document.page_starts.size() ? document.page_starts[p + 1] : document.blocks.size();
        packed.pages.emplace_back(html::BlockList(document.blocks.begin() + static_cast<std::ptrdiff_t>(document.page_starts[p]),
                                                  document.blocks.begin() + static_cast<std::ptrdiff_t>(end)));
    }
    const auto unpacked = sdoc::write_legacy(std::move(packed), "Fuzz", others, document.page_names.size(), options);
    // (The dates the writer stamps may differ by the second between the two.)
    require(unpacked.has_value() && unpacked->bytes.size() == written->bytes.size() &&
                unpacked->record_count == written->record_count && unpacked->image_sources == written->image_sources,
            "packed pages write the same document");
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
