#pragma once
// The writer close: turns the state of a finished document builder (text, formats and runs,
// groups, links, image maps, pages, images) into the section payloads the assembler orders
// and seals, step by step in the order that decides the document's bytes.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "css/builder.hpp"
#include "quorbel_format/error.hpp"
#include "quorbel_format/seal.hpp"
#include "sdoc/assemble.hpp"

namespace quorbel::css::cells {

// The images of a document as the conversion's image writer answers them: their records, one
// entry per written image in stream order (so ascending by stream offset, the image's key),
// and the image table records of those entries.
struct WrittenImages {
    sdoc::ImageSections sections;
    std::vector<sdoc::ImageTableEntry> entries;
    std::vector<quorbel_format::SealedRecord> table_records;
};

// Writes the image records of the images in the builder's image stream, numbered from
// `first_number` with no gap, and their image table. The close calls it once, only when the
// stream holds images, after its table pass; an error ends the close unchanged. The
// conversion driver hands in conv::imgout::image_writer.
using ImageWriter = std::function<quorbel_format::ConvResult<WrittenImages>(std::uint32_t first_number)>;

// The number the first image record gets: 1 without text, else one more than the records
// the text takes (one per 0x8000 bytes), in 32-bit arithmetic.
[[nodiscard]] std::uint32_t first_image_record(std::uint32_t text_length);

// Refuses the first image reference flagged as part of a larger image record: with
// "FUN_100c2c00" when its record key is the key of a written image (`written`, ascending by
// key), else with the code 0x80000000.
[[nodiscard]] quorbel_format::ConvResult<void> check_shared_images(
    const builder::DocumentBuilder& builder, std::span<const sdoc::ImageTableEntry> written);

// Closes the writer over a finished builder (no page open), which it only reads. The text
// stays the builder's: the caller moves its sealed records and its open bytes into the
// sections (`sealed_text`, `text`) once nothing else reads them, so that a document's text is
// never held twice. `table_options`
// is the TableOptions word (IGNORE_TABLES ...); `write_images` writes the image records (the
// driver's image writer holds the image option word they are written with). Answers the sections, or the first refusal or result code of its steps;
// nothing of a failed close survives. A document with tables gets its table sections (with
// the writer of its cell layouts) and, past 65536 table instances, the warning that the reader
// cannot tell the later ones apart; a document with images in its image stream gets their
// records, its written images' object positions and their image table.
[[nodiscard]] quorbel_format::ConvResult<sdoc::WriterSections> close_writer(const builder::DocumentBuilder& builder,
                                                                           std::uint32_t table_options,
                                                                           const ImageWriter& write_images);

// The conversion's close: close_writer, but the builder's format runs and paragraph groups are
// taken once read (the builder is left without them), so that a whole site's are not held
// twice while the rest is closed. The sections are the same.
[[nodiscard]] quorbel_format::ConvResult<sdoc::WriterSections> close_document(builder::DocumentBuilder& builder,
                                                                             std::uint32_t table_options,
                                                                             const ImageWriter& write_images);

}  // namespace quorbel::css::cells
