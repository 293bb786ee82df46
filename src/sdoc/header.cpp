/*
 * Builds record 0 by appending big-endian fields strictly in order, so a field's offset follows
 * from all that was written before it. Two zero-filled gaps bring the buffer to fixed offsets. The
 * caller must already know the final record numbers, as nothing is looked up or patched here.
 */
#include "sdoc/header.hpp"

#include <algorithm>

#include "quorbel_format/internal_error.hpp"

namespace quorbel::sdoc {

namespace qf = quorbel_format;

namespace {

struct TextModeFields {
    std::uint16_t flags;
    std::uint16_t charset;  // IANA MIB number
};

// Mode 0 leaves both fields zero; 2252 and 106 are the registered numbers of windows-1252 and
// UTF-8.
TextModeFields text_mode_fields(std::uint8_t mode) {
    switch (mode) {
        case 0: return {0, 0};
        case 1: return {0, 2252};
        case 2: return {0x0008, 106};
        default: qf::internal_error("text mode above 2 in record 0");
    }
}

std::uint8_t date_byte(std::uint64_t date, unsigned shift) {
    return static_cast<std::uint8_t>(date >> shift);
}

}  // namespace

std::uint64_t pack_date(const qf::DateTime& date) {
    // Each part is widened before its shift, because shifts of 32 and more need 64 bits. 17 May
    // 2024 has the low half 0x110507E8.
    return std::uint64_t{date.year} | (std::uint64_t{date.month} << 16) | (std::uint64_t{date.day} << 24) |
           (std::uint64_t{date.hour} << 32) | (std::uint64_t{date.minute} << 40) | (std::uint64_t{date.second} << 48);
}

qf::Bytes header_record(const DocumentHeader& h) {
    const TextModeFields mode = text_mode_fields(h.text_mode);
    qf::Bytes out;
    out.reserve(HEADER_SIZE);
    // 0x00: format version and the constant tag.
    static constexpr std::uint8_t LEAD[12] = {0x00, 0x80, 0x03, 0x00, 0x03, 0x00,
                                              0x69, 0x73, 0x53, 0x69, 0x6C, 0x6F};
    qf::put_bytes(out, LEAD);
    // 0x0C: the date.
    qf::put_u16be(out, static_cast<std::uint16_t>(h.date));
    // The year went out as two bytes; month to second follow as one byte each, and a zero
    // completes the eight.
    for (unsigned shift : {16u, 24u, 32u, 40u, 48u}) qf::put_u8(out, date_byte(h.date, shift));
    qf::put_u8(out, 0);
    // 0x14
    qf::put_u32be(out, h.text_bytes);
    qf::put_u16be(out, 8);
    qf::put_u16be(out, 0x1000);
    qf::put_u16be(out, 0);
    qf::put_u16be(out, static_cast<std::uint16_t>(std::min<std::size_t>(h.page_count, 0xFFFF)));
    qf::put_u16be(out, h.first_closing);
    // The sum is computed as an int, so 0xFFFF becomes 0x10000 and is rejected by narrow instead
    // of wrapping to 0.
    qf::put_u16be(out, qf::narrow<std::uint16_t>(h.first_closing + 1));
    // 0x24
    qf::put_u16be(out, mode.flags);
    // Eight zero bytes, from 0x26. The size is absolute, so longer fields before it would shrink
    // this gap or be cut off.
    out.resize(0x2E, 0);
    qf::put_u16be(out, 0x0615);
    qf::put_u16be(out, 0xF000);
    qf::put_u8(out, 1);
    qf::put_u8(out, 1);
    qf::put_u8(out, 0);  // 0x34: colour use, set by the conversion driver
    qf::put_u8(out, 0);  // 0x35
    qf::put_u32be(out, 1);
    qf::put_u16be(out, mode.charset);
    qf::put_u16be(out, h.exported_name_records);
    qf::put_u16be(out, 0);
    qf::put_u16be(out, h.link_target_records);
    out.resize(0x80, 0);
    // 0x80: the records found through the header.
    qf::put_u16be(out, 4);
    qf::put_u16be(out, h.directory);
    qf::put_u16be(out, h.paragraph_groups);
    qf::put_u16be(out, h.table_groups);
    qf::put_u16be(out, h.messages);
    qf::put_u16be(out, static_cast<std::uint16_t>(SECTION_COUNT));
    // All first numbers precede all counts; section i has its first number at 0x8C + 2 * i.
    for (const Section& s : h.sections) qf::put_u16be(out, s.first);
    for (const Section& s : h.sections) qf::put_u16be(out, s.count);
    return out;
}

}  // namespace quorbel::sdoc
