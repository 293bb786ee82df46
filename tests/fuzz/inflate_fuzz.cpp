// Text records from documents we did not write: decoding answers a text or nothing, never a
// fault, and no block gives more text than the most it may hold.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"
#include "quorbel_format/text_record.hpp"

namespace quorbel::fuzz {

// The largest block limit tried: a little above a whole record's text.
inline constexpr std::size_t INFLATE_MAX_LIMIT = 0x8200;

void inflate(quorbel_format::ByteView data) {
    namespace qf = quorbel_format;
    Input in(data);
    const auto max = static_cast<std::size_t>(in.take(2) % (INFLATE_MAX_LIMIT + 1));
    const qf::ByteView record = in.rest();
    const auto text = qf::deflate::inflate_text_record(record, max);
    if (!text) return;
    // A decoded record has its segment count at byte 6: the model and at most 8 blocks.
    require(record.size() >= 10, "a decoded record holds its segment table");
    const std::size_t words = qf::get_u16be(record, 6);
    const std::size_t blocks = (4 * words - 8) / 3 - 1;
    require(blocks <= 8, "at most 8 blocks");
    require(text->size() <= blocks * max, "no block holds more than the most text of a block");
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(inflate)
