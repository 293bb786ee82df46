/*
 * Serialises the directory from a fixed table of per-kind layouts, which supplies everything but
 * the record number and count of each entry. The record is written in the order given and that
 * order is not checked, so callers sort the entries first.
 */
#include "sdoc/directory.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "quorbel_format/internal_error.hpp"

namespace quorbel::sdoc {

namespace qf = quorbel_format;

namespace {

// What a reader checks for each kind: the unit byte, the lead byte and the field widths.
struct KindLayout {
    std::uint8_t unit;
    std::uint8_t lead;
    std::uint8_t width_count;
    std::array<std::uint8_t, 3> widths;
};

// The row number is the kind, so rows must not be reordered. Only the first width_count widths of
// a row are written; the rest are zero filler.
constexpr std::array<KindLayout, MAX_DIRECTORY_KIND + 1> KIND_LAYOUTS = {{
    {8, 2, 0, {}},         // 0 font
    {4, 4, 0, {}},         // 1 colour
    {8, 2, 2, {2, 1}},     // 2 pair
    {4, 2, 2, {4, 4}},     // 3 margins
    {8, 2, 2, {1, 2}},     // 4 padding
    {4, 4, 2, {8, 6}},     // 5 borders
    {4, 4, 3, {4, 4, 4}},  // 6 alignment
    {4, 4, 2, {4, 4}},     // 7
    {8, 2, 2, {4, 4}},     // 8 cell format
    {2, 8, 2, {4, 4}},     // 9 image table
    {4, 4, 1, {2}},        // 10 preformatted blocks
    {2, 6, 1, {6}},        // 11 table instances
}};

}  // namespace

void sort_directory(std::span<DirectoryEntry> entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.kind < b.kind; });
}

qf::SealedRecord directory_record(std::span<const DirectoryEntry> entries) {
    qf::Bytes payload = {0x04, 0x00, qf::narrow<std::uint8_t>(entries.size()), 0x08};
    // 12 bytes is the longest entry: 9 fixed bytes plus either three widths, or two widths and the
    // padding byte.
    payload.reserve(4 + 12 * entries.size());
    for (const DirectoryEntry& e : entries) {
        if (e.kind > MAX_DIRECTORY_KIND) {
            qf::internal_error("entered unreachable code: directory kind " + std::to_string(e.kind) + " is never written");
        }
        const KindLayout& k = KIND_LAYOUTS[e.kind];
        payload.insert(payload.end(), {e.kind, k.width_count, k.unit, 0x00});
        qf::put_u16be(payload, e.first);
        qf::put_u16be(payload, e.count);
        payload.push_back(k.lead);
        payload.insert(payload.end(), k.widths.begin(), k.widths.begin() + k.width_count);
        // Nine fixed bytes plus an even number of widths would be odd, so this byte keeps each
        // entry even: 0 or 1 widths give 10 bytes, 2 or 3 give 12.
        if (k.width_count % 2 == 0) payload.push_back(0);
    }
    return qf::seal_record(qf::RecordKind::DIRECTORY, payload);
}

}  // namespace quorbel::sdoc
