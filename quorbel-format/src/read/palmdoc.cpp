/*
 * Decodes the text of a PalmDoc database into one buffer and works out its pages and document
 * fields. read_palmdoc checks the sizes stated in record 0 against the file, then appends the text
 * records in order, compressed ones through decompress, and cuts the result to the stated length.
 * Pages are found last because palmdoc_pages needs the finished text. An error drops whatever was
 * decoded so far.
 */
#include "quorbel_format/read/palmdoc.hpp"

#include <algorithm>

namespace quorbel_format::reader {

namespace {

inline constexpr std::size_t RECORD0_SIZE = 16;
inline constexpr std::size_t DEFAULT_RECORD_SIZE = 4096;
inline constexpr std::uint16_t STORED = 1;
inline constexpr std::uint16_t COMPRESSED = 2;
inline constexpr std::size_t PAGE_MAX = 0x10000;
inline constexpr std::size_t PAGE_SEARCH_FROM = 0x8000;

constexpr std::string_view RECORD_TOO_LONG = "PalmDoc record longer than its maximum size";

// Appends the decoded bytes of one compressed record; at most `max` bytes come from it.
[[nodiscard]] tl::expected<void, ReadError> decompress(ByteView record, std::size_t max, Bytes& text) {
    // Back-references are measured from here, so a record cannot copy text that an earlier record
    // produced.
    const std::size_t start = text.size();
    std::size_t at = 0;
    while (at < record.size()) {
        const std::uint8_t c = record[at++];
        if (c == 0 || (c >= 0x09 && c <= 0x7F)) {
            text.push_back(c);
        } else if (c <= 0x08) {
            const auto run = slice(record, at, c);
            if (!run) return tl::unexpected(ReadError::truncated("PalmDoc literal run"));
            put_bytes(text, *run);
            at += c;
        } else if (c <= 0xBF) {
            if (at >= record.size()) return tl::unexpected(ReadError::truncated("PalmDoc back-reference"));
            // The two top bits mark the token and are masked away: 80 2B gives distance 5 (0x802B
            // >> 3, low 11 bits) and length 3 + 3 = 6.
            const unsigned word = (unsigned{c} << 8) | record[at++];
            const std::size_t distance = (word >> 3) & 0x7FF;
            const std::size_t length = (word & 7) + 3;
            if (distance == 0 || distance > text.size() - start) {
                return tl::unexpected(ReadError::damaged("PalmDoc back-reference before its record"));
            }
            // Copies one byte at a time because the length may exceed the distance: after "a",
            // distance 1 and length 4 append "aaaa", reading bytes this loop has just written.
            for (std::size_t i = 0; i < length; ++i) text.push_back(text[text.size() - distance]);
        } else {
            // 0xE1, for example, becomes a space and 0x61, the letter a.
            text.push_back(' ');
            text.push_back(static_cast<std::uint8_t>(c ^ 0x80));
        }
        if (text.size() - start > max) return tl::unexpected(ReadError::damaged(RECORD_TOO_LONG));
    }
    return {};
}

}  // namespace

tl::expected<PalmDocValues, ReadError> read_palmdoc(const DocumentFields& header, ByteView file,
                                                    std::span<const std::size_t> offsets) {
    const auto record0 = record_in(file, offsets, 0);
    if (!record0) return tl::unexpected(ReadError::damaged("no PalmDoc record 0"));
    if (record0->size() < RECORD0_SIZE) return tl::unexpected(ReadError::truncated("PalmDoc record 0"));
    const std::uint16_t compression = get_u16be(*record0, 0);
    const std::uint32_t length = get_u32be(*record0, 4);
    const std::size_t count = get_u16be(*record0, 8);
    const std::size_t max = get_u16be(*record0, 10) == 0 ? DEFAULT_RECORD_SIZE : get_u16be(*record0, 10);

    if (compression != STORED && compression != COMPRESSED) {
        return tl::unexpected(ReadError::unsupported("PalmDoc compression other than 1 (none) and 2 (LZ77)"));
    }
    // Record 0 was found, so there are at least two offsets and this cannot wrap.
    const std::size_t records = offsets.size() - 1;
    // Record 0 takes one place, so a file of 5 records can have 4 text records at most.
    if (count >= records) return tl::unexpected(ReadError::truncated("PalmDoc text records"));
    // Bounds the text before it is allocated: stored text is never longer than the file, and a
    // compressed byte gives at most 5 bytes of text (a space and a byte from one byte, or ten
    // from a two-byte back-reference).
    const std::uint64_t file_limit = std::uint64_t{file.size()} * (compression == STORED ? 1 : 5);
    if (std::uint64_t{max} * count < length || length > file_limit) {
        return tl::unexpected(ReadError::damaged("PalmDoc text length larger than its records"));
    }

    PalmDocValues values;
    Bytes& text = values.text.text;
    text.reserve(length);
    for (std::size_t i = 1; i <= count; ++i) {
        const auto record = record_in(file, offsets, i);
        if (!record) return tl::unexpected(ReadError::truncated("PalmDoc text record"));
        if (compression == STORED) {
            if (record->size() > max) return tl::unexpected(ReadError::damaged(RECORD_TOO_LONG));
            put_bytes(text, *record);
        } else if (auto decoded = decompress(*record, max, text); !decoded) {
            return tl::unexpected(decoded.error());
        }
        // Records after the one that completes the text are not decoded, so damage in them does
        // not fail the read.
        if (text.size() >= length) break;
    }
    if (text.size() < length) return tl::unexpected(ReadError::truncated("PalmDoc text shorter than record 0 says"));
    text.resize(length);

    values.text.pages = palmdoc_pages(text);
    values.fields = header;
    values.fields.date = palm_date(header.modification_date != 0 ? header.modification_date : header.creation_date);
    values.fields.text_length = length;
    values.fields.charset_mib = 2252;
    return values;
}

// Returns the start of each page, the first being 0 even for empty text. A page ends after the
// last line feed in the second half of its 64 KiB window, or at 64 KiB if there is none. For
// 100000 bytes whose last line feed before 65536 is at 50000, the starts are 0 and 50001.
std::vector<std::uint32_t> palmdoc_pages(ByteView text) {
    std::vector<std::uint32_t> pages{0};
    std::size_t p = 0;
    while (text.size() - p > PAGE_MAX) {
        const auto window = text.subspan(p + PAGE_SEARCH_FROM, PAGE_MAX - PAGE_SEARCH_FROM);
        const auto lf = std::find(window.rbegin(), window.rend(), std::uint8_t{0x0A});
        // The distance from lf to rend is the line feed's index in the window plus one, so the new
        // page starts just after it.
        p = lf == window.rend() ? p + PAGE_MAX : p + PAGE_SEARCH_FROM + static_cast<std::size_t>(window.rend() - lf);
        pages.push_back(narrow<std::uint32_t>(p));
    }
    return pages;
}

DateTime palm_date(std::uint32_t seconds) {
    // Zero means no date is set, so it stays all zeros instead of becoming a day in 1904.
    if (seconds == 0) return DateTime{0, 0, 0, 0, 0, 0};
    return civil_from_seconds(seconds, DAYS_TO_1904);
}

}  // namespace quorbel_format::reader
