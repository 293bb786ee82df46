/*
 * Both appends answer the buffer's size before they write, so an offset names the u16 length field
 * and the payload starts two bytes further on, where read picks it up.
 */
#include "css/builder/record_stream.hpp"

#include "quorbel_format/internal_error.hpp"

namespace quorbel::css::builder {

namespace qf = quorbel_format;

std::uint32_t RecordStream::append(qf::ByteView record) {
    if (record.size() > MAX_RECORD) qf::internal_error("a record of the record stream over 32000 bytes");
    const auto offset = qf::narrow<std::uint32_t>(bytes_.size());
    qf::put_u16le(bytes_, static_cast<std::uint16_t>(record.size()));
    qf::put_bytes(bytes_, record);
    last_record_ = offset;
    return offset;
}

void RecordStream::truncate(std::uint32_t offset) {
    // Without the test, resize would grow the stream with zero bytes.
    if (offset < bytes_.size()) bytes_.resize(offset);
}

std::optional<qf::ByteView> RecordStream::read(std::uint32_t offset) const {
    const auto length = qf::slice(bytes_, offset, 2);
    if (!length) return std::nullopt;
    // The offset is widened before the addition, so one near 0xFFFFFFFF cannot wrap round to the
    // start.
    return qf::slice(bytes_, std::size_t{offset} + 2, qf::get_u16le(*length, 0));
}

std::uint32_t TitleStream::append(std::u16string_view units) {
    const auto offset = qf::narrow<std::uint32_t>(bytes_.size());
    qf::put_u16le(bytes_, qf::narrow<std::uint16_t>(units.size()));
    for (const char16_t u : units) qf::put_u16le(bytes_, u);
    return offset;
}

}  // namespace quorbel::css::builder
