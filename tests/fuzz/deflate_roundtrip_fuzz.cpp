// Any slice of document text compresses into a text record that decodes to the same bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"
#include "quorbel_format/text_record.hpp"

namespace quorbel::fuzz {

void deflate_roundtrip(quorbel_format::ByteView data) {
    namespace qf = quorbel_format;
    namespace df = qf::deflate;
    // Longer input is cut to one slice, and an empty input stays an empty slice that must
    // round-trip too.
    const qf::ByteView slice = data.first(std::min(data.size(), df::TEXT_SLICE));
    const qf::SealedRecord record = df::build_text_record(slice);
    // The size test comes first so that the header bytes can be read. Bytes 2 and 3 hold the
    // check, big-endian, taken over everything after the first four bytes.
    require(record.size() >= 4 && record[0] == 0x04 && record[1] == qf::RecordKind::TEXT, "a sealed text record");
    require(qf::get_u16be(record, 2) == qf::seal_check(qf::ByteView(record).subspan(4)), "the seal's check");
    require(record.size() % 4 == 0, "the record is whole 4-byte groups");
    const auto text = df::inflate_text_record(record, df::TEXT_BLOCK);
    require(text.has_value(), "the record decodes");
    // The form with both ends also compares lengths, so missing or extra bytes fail.
    require(std::equal(text->begin(), text->end(), slice.begin(), slice.end()), "the record decodes to its slice");
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(deflate_roundtrip)
