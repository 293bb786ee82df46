/*
 * Finds the preformatted blocks that touch a range of text positions, from the tables of section
 * 7. The rows for the range name a record and a row within it; each record is decoded whole, and
 * the blocks wanted are then picked out by row. A record that cannot be decoded fails the whole
 * request.
 */
#include "quorbel_format/read/blocks.hpp"

#include <algorithm>
#include <optional>

#include "quorbel_format/read/tables.hpp"

namespace quorbel_format::reader {

namespace {

constexpr std::size_t BLOCK_SECTION = 7;
constexpr std::size_t BLOCK_ENTRY = 4;
constexpr std::uint8_t HAS_HIGH_BYTES = 0x10;

// One row of a section-7 record: the block without its end, which is checked per use.
struct BlockEntry {
    // Kept in 64 bits, as start plus length may go past 2^32.
    std::uint64_t end = 0;
    PreBlock block;
};

[[nodiscard]] tl::expected<std::vector<BlockEntry>, ReadError> block_record(const Document& doc, std::uint32_t number) {
    const auto record = doc.record(number);
    if (!record) return tl::unexpected(ReadError::damaged("section-7 record past the last record"));
    auto table = parse_key_table(*record);
    if (!table) return tl::unexpected(table.error());
    if (table->form != KeyTableRecord::Form::WithData) {
        return tl::unexpected(ReadError::unsupported("section-7 table without its byte column"));
    }
    const ReadError short_data = ReadError::damaged("section-7 preformatted blocks");
    const ByteView data = table->data;
    if (data.size() < 2) return tl::unexpected(short_data);
    const std::size_t area = get_u16be(data, 0);
    // The leftover bytes of an area that is no multiple of 4 need not be present, but they still
    // count for where the extension starts.
    if (!slice(data, 2, area - area % BLOCK_ENTRY)) return tl::unexpected(short_data);
    // The entries of the rows that have one; the extension area follows all entries.
    const std::size_t entries = std::min(area / BLOCK_ENTRY, table->keys.size());
    std::size_t extension = 2 + area;
    std::vector<BlockEntry> out;
    out.reserve(entries);
    for (std::size_t i = 0; i < entries; ++i) {
        const ByteView e = data.subspan(2 + BLOCK_ENTRY * i, BLOCK_ENTRY);
        std::uint8_t high_longest = 0;
        std::uint8_t high_count = 0;
        // Flagged rows take the next extension pair in turn, so a row's pair is known only after
        // walking the rows before it. With an area of 12 and rows 0 and 2 flagged, their pairs lie
        // at 14 and 16.
        if ((e[0] & HAS_HIGH_BYTES) != 0) {
            const auto high = slice(data, extension, 2);
            if (!high) return tl::unexpected(short_data);
            high_longest = (*high)[0];
            high_count = (*high)[1];
            extension += 2;
        }
        BlockEntry b;
        b.block.start = table->keys[i];
        b.end = std::uint64_t{table->keys[i]} + table->first[i];
        b.block.font_size = e[1];
        // The extension supplies the upper byte: 1 and 0x2C make 300.
        b.block.longest_line = static_cast<std::uint16_t>(high_longest << 8 | e[2]);
        b.block.line_count = static_cast<std::uint16_t>(high_count << 8 | e[3]);
        out.push_back(b);
    }
    return out;
}

}  // namespace

tl::expected<std::vector<PreBlock>, ReadError> preformatted_blocks(const Document& doc, std::uint32_t start,
                                                                   std::uint32_t end) {
    auto rows = section_rows(doc, BLOCK_SECTION, start, end);
    if (!rows) return tl::unexpected(rows.error());
    std::vector<PreBlock> out;
    out.reserve(rows->size());
    // Consecutive rows of one record share its parse.
    std::optional<std::uint32_t> parsed_number;
    tl::expected<std::vector<BlockEntry>, ReadError> parsed;
    for (const SectionRow& row : *rows) {
        // An empty optional differs from any number, so the first row always leads to a parse.
        if (row.record != parsed_number) {
            parsed = block_record(doc, row.record);
            parsed_number = row.record;
        }
        if (!parsed) return tl::unexpected(parsed.error());
        if (row.row >= parsed->size()) return tl::unexpected(ReadError::damaged("section-7 entry past its record"));
        const BlockEntry& b = (*parsed)[row.row];
        // Tested here and not while decoding, so an oversized block in another row does no harm.
        if (b.end > 0xFFFFFFFFu) return tl::unexpected(ReadError::damaged("section-7 block past 2^32"));
        PreBlock block = b.block;
        block.end = static_cast<std::uint32_t>(b.end);
        // The first row may begin before the range and counts only if it reaches into it: for a
        // start of 100, a block from 80 to 120 stays and one from 80 to 100 goes.
        if (block.start >= start || block.end > start) out.push_back(block);
    }
    return out;
}

}  // namespace quorbel_format::reader
