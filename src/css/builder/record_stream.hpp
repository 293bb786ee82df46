#pragma once
// The builder's two streams of variable records: the record stream (formats, target keys,
// link fragments, names, image addresses: a u16 little-endian length, then that many
// bytes), which other records refer to by offset, and the title stream (a u16 little-endian
// unit count, then that many UTF-16 units, little-endian).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "quorbel_format/bytes.hpp"

namespace quorbel::css::builder {

class RecordStream {
public:
    // The longest record; the callers refuse longer keys, fragments and addresses before
    // they append them, so a longer record is a program fault.
    static constexpr std::size_t MAX_RECORD = 32000;

    // Appends a record; answers its offset, which also becomes the last record offset.
    [[nodiscard]] std::uint32_t append(quorbel_format::ByteView record);
    // Removes every byte from `offset` on (a record appended and taken back again); an
    // offset past the end changes nothing. The last record offset stays as it was.
    void truncate(std::uint32_t offset);
    // The bytes of the record at `offset`, or none when its length or bytes lie outside
    // the stream.
    [[nodiscard]] std::optional<quorbel_format::ByteView> read(std::uint32_t offset) const;

    [[nodiscard]] const quorbel_format::Bytes& bytes() const { return bytes_; }
    [[nodiscard]] std::uint32_t last_record() const { return last_record_; }

private:
    quorbel_format::Bytes bytes_;
    std::uint32_t last_record_ = 0;
};

class TitleStream {
public:
    // Appends a title; answers its offset. The count field is 16 bits and the page
    // converters keep titles far shorter, so a title over 65535 units is a program fault.
    [[nodiscard]] std::uint32_t append(std::u16string_view units);

    [[nodiscard]] const quorbel_format::Bytes& bytes() const { return bytes_; }

private:
    quorbel_format::Bytes bytes_;
};

}  // namespace quorbel::css::builder
