#pragma once
// The conversion of one document by the css engine: from a conversion request to the records
// of a dErev document (`convert_observed`) and to the bytes of its Palm database
// (`convert_to_pdb`). Everything runs on the calling thread and in memory, but for the text
// records, compressed on the run's threads (`request.workers`); nothing is printed or written to
// disk. Every page the conversion takes is shown to the caller's `PageSink` before it is
// converted.
//
// Two out-parameters belong to the caller: the text-page flag, set when a text page is
// converted (never cleared here), and the place, whose page names the page being converted
// while the page loop runs and is none before and after it. After a refusal it names the page
// whose conversion was under way (for an image, the page that shows it first; for a page
// background, that page), or none when the refusal came from no page; and, when the refused
// thing stands in another file that page names (an image, a linked or imported sheet), that
// file and, for an @import, the line of it in the sheet that imports.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conv/sink.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"
#include "request.hpp"

namespace quorbel::conv::out {

using quorbel_format::ConvResult;

// The records of a converted document, record 0 first, and its warnings. A document too large
// to be numbered has no records, only the count it needs (at most that many).
struct ObservedDocument {
    std::vector<quorbel_format::Bytes> records;
    std::size_t record_count = 0;
    std::size_t link_count = 0;  // the link entries written
    std::vector<std::string> warnings;
    std::uint32_t document_charset = 0;      // as record 0 names it: 0 for windows-1252
    std::uint64_t missing_characters = 0;    // of the page text, that the charset holds no byte of
};

// What record 0 says of the document charset: its flags word (offset 0x24) and the charset
// written (offset 0x3A).
struct Record0Charset {
    std::uint16_t flags = 0;
    std::uint16_t charset = 0;
    friend bool operator==(const Record0Charset&, const Record0Charset&) = default;
};

// The closing placeholder that the assembler leaves as a document's last record, and that
// the bookmark record replaces.
inline constexpr std::uint8_t CLOSING_PLACEHOLDER[8] = {0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// The flags word and charset of record 0 for a document charset (an IANA MIB number): 3, 4
// and 2252 write 2252; 10 and 2253 write 2253; 11 and 2255 write 2255; 12 and 2254 write
// 2254; 57, 113 and 2025 write 2025; 2026 and 2101 write 2026; 106 writes 106 with the flags
// 0x0008; 1015 writes 1013 with the flags 0x0010; any other its own low 16 bits.
[[nodiscard]] Record0Charset record0_charset(std::uint32_t document_charset);

// The conversion proper: the refusals of what this engine does not port, the messages
// record, the converter, the page loop, the images, the bookmarks file, the end of the
// document, the writer close, the name records, the assembly (with the packed `date`), the
// bookmark record and the patches of record 0. The first refusal or result code ends it and
// nothing of the document is kept. A document of more than sdoc::MAX_DOCUMENT_RECORDS
// records is not assembled: it answers its record count alone.
// With `utf8_document`, the document is UTF-8 whatever its first page's charset.
[[nodiscard]] ConvResult<ObservedDocument> convert_observed(const ConversionRequest& request, std::uint64_t date,
                                                            bool& text_page,
                                                            RefusalPlace& place,
                                                            PageSink& sink, bool utf8_document = false);

// The whole conversion: the title refused when it is exactly "dErev", `convert_observed` with
// the date of `diag::reproducible_now` (and again, as a UTF-8 document shown to no sink, when
// the charset of the first conversion lacked characters of the text), then the Palm database (type "SDoc", creator "VorI",
// named after the title or "Untitled", fixed stamps) written in memory. Timed as the builder
// phase, the database as the serialize phase.
[[nodiscard]] ConvResult<ConvertedDocument> convert_to_pdb(const ConversionRequest& request, bool& text_page,
                                                           RefusalPlace& place, PageSink& sink);

}  // namespace quorbel::conv::out
