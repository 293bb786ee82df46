#include "conv/imgout.hpp"

#include <algorithm>
#include <array>

#include "quorbel_format/bytes.hpp"

namespace quorbel::conv::imgout {

namespace qf = quorbel_format;

namespace {

constexpr const char* NOT_WRITTEN = "image records are not written in this build yet";

}  // namespace

qf::ConvResult<ImageRecords> image_records(const css::builder::DocumentBuilder& /*builder*/,
                                           std::uint32_t /*depth_mask*/, std::uint32_t /*first_number*/) {
    return qf::refuse("image_records", NOT_WRITTEN);
}

qf::ConvResult<std::vector<qf::SealedRecord>> image_table_records(std::span<const std::uint32_t> written_keys) {
    if (written_keys.empty()) return std::vector<qf::SealedRecord>{};
    return qf::refuse("image_records", NOT_WRITTEN);
}

qf::ConvResult<std::vector<qf::SealedRecord>> image_table_records(std::span<const ImageTableEntry> entries) {
    constexpr std::uint8_t TILED = 0x01;
    constexpr std::uint8_t LARGE = 0x10;
    constexpr std::uint8_t SCALED = 0x20;
    if (entries.size() > 0x10000) return qf::fail_code(qf::E_FAIL_STATE);
    std::vector<qf::SealedRecord> records;
    for (std::size_t first = 0; first < entries.size(); first += IMAGES_PER_TABLE_RECORD) {
        const auto group = entries.subspan(first, std::min(IMAGES_PER_TABLE_RECORD, entries.size() - first));
        const auto flags_of = [](const ImageTableEntry& e) {
            std::uint8_t flags = e.tiled != 0 ? TILED : 0;
            if (e.width >= 256 || e.height >= 256 || e.tile_shape != 0) flags |= LARGE;
            if (e.scale != 0) flags |= SCALED;
            return flags;
        };
        const auto large = static_cast<std::size_t>(std::count_if(
            group.begin(), group.end(), [&](const ImageTableEntry& e) { return (flags_of(e) & LARGE) != 0; }));
        qf::Bytes payload;
        payload.reserve(10 + 16 * group.size());
        qf::put_u8(payload, 0x06);
        qf::put_u8(payload, 0x00);
        qf::put_u16be(payload, qf::narrow<std::uint16_t>(first));
        qf::put_u16be(payload, qf::narrow<std::uint16_t>(first + group.size() - 1));
        qf::put_u16be(payload, qf::narrow<std::uint16_t>(8 * group.size()));
        qf::put_u16be(payload, qf::narrow<std::uint16_t>(8 * group.size() + 4 * large));
        for (const auto& e : group) {
            qf::put_u8(payload, flags_of(e));
            qf::put_u8(payload, 0);
            qf::put_u8(payload, static_cast<std::uint8_t>(e.width & 0xFF));
            qf::put_u8(payload, static_cast<std::uint8_t>(e.height & 0xFF));
            qf::put_u16be(payload, e.first_record);
            qf::put_u16be(payload, e.tile_count);
        }
        for (const auto& e : group) {
            if ((flags_of(e) & LARGE) == 0) continue;
            qf::put_u8(payload, static_cast<std::uint8_t>(e.width >> 8));
            qf::put_u8(payload, static_cast<std::uint8_t>(e.height >> 8));
            qf::put_u8(payload, static_cast<std::uint8_t>(e.tile_shape & 0xFF));
            qf::put_u8(payload, static_cast<std::uint8_t>(e.tile_shape >> 8));
        }
        for (const auto& e : group) {
            if ((flags_of(e) & SCALED) == 0) continue;
            qf::put_bytes(payload, std::array<std::uint8_t, 4>{e.scale, 0, 0, 0});
        }
        records.push_back(qf::seal_record(qf::RecordKind::TYPED_TABLE, payload));
    }
    return records;
}

}  // namespace quorbel::conv::imgout
