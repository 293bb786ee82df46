#include "sdoc/legacy_tables.hpp"

#include <algorithm>
#include <string_view>

#include "quorbel_format/internal_error.hpp"
#include "quorbel_format/seal.hpp"
#include "sdoc/class_entries.hpp"
#include "sdoc/classes.hpp"
#include "sdoc/groups.hpp"
#include "sdoc/tables.hpp"

namespace quorbel::sdoc {

namespace qf = quorbel_format;

namespace {

// The limits the legacy writer keeps; breaking one is a fault of ours.
constexpr std::string_view LEGACY_LIMIT = "bounded by the legacy layout (T130)";

[[noreturn]] void legacy_limit() { qf::internal_error(LEGACY_LIMIT); }

// Places item i at position new_numbers[i]; the numbers must be a permutation.
template <class T, class Take>
std::vector<qf::Bytes> place(std::span<T> items, std::span<const std::uint64_t> new_numbers, Take take) {
    if (new_numbers.size() != items.size()) legacy_limit();
    std::vector<qf::Bytes> placed(items.size());
    std::vector<bool> filled(items.size(), false);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::uint64_t at = new_numbers[i];
        if (at >= items.size() || filled[at]) legacy_limit();
        filled[at] = true;
        placed[at] = take(items[i]);
    }
    return placed;
}

}  // namespace

qf::ConvResult<std::vector<qf::Bytes>> class0_bytes(std::span<const Class0Entry> entries,
                                                    std::span<const std::uint64_t> new_class1_numbers) {
    auto new_number = [&](std::uint64_t index) {
        if (index >= new_class1_numbers.size()) legacy_limit();
        return new_class1_numbers[index];
    };
    std::vector<qf::Bytes> built;
    built.reserve(entries.size());
    for (const auto& entry : entries) {
        if (entry.bytes.size() < 2) legacy_limit();
        qf::Bytes out = entry.bytes;
        const auto& refs = entry.class1_indices;
        if (entry.bytes[1] == 2) {
            const std::uint64_t n = refs.empty() ? 0 : new_number(refs.front());
            if (n > 0xFFFF) {
                return qf::refuse(CLASS0_BYTES, "the row-group index of a table is over the 65535 its 16-bit field holds");
            }
            qf::put_u16be(out, qf::narrow<std::uint16_t>(n));
        } else {
            out.reserve(out.size() + refs.size() + 1);
            for (const std::uint64_t index : refs) {
                const std::uint64_t n = new_number(index);
                if (n > 0xFF) {
                    return qf::refuse(CLASS0_BYTES, "the row-group index of a table is over the 255 its 8-bit field holds");
                }
                out.push_back(qf::narrow<std::uint8_t>(n));
            }
            if (refs.size() % 2 != 0) out.push_back(0);
        }
        built.push_back(std::move(out));
    }
    return built;
}

std::vector<qf::Bytes> place_class0(std::vector<qf::Bytes> entries, std::span<const std::uint64_t> new_numbers) {
    return place(std::span<qf::Bytes>(entries), new_numbers, [](qf::Bytes& b) { return std::move(b); });
}

std::vector<qf::Bytes> place_class1(std::span<const Class1Entry> entries, std::span<const std::uint64_t> new_numbers) {
    return place(entries, new_numbers, [](const Class1Entry& e) { return e.entry; });
}

std::vector<TableInstance> renumber_instances(std::span<const TableInstance> instances,
                                              std::span<const std::uint64_t> new_class0_numbers) {
    std::vector<TableInstance> out;
    out.reserve(instances.size());
    for (const auto& instance : instances) {
        if (instance.class0_index >= new_class0_numbers.size()) legacy_limit();
        out.push_back({qf::narrow<std::uint32_t>(new_class0_numbers[instance.class0_index]), instance.byte,
                       instance.value});
    }
    return out;
}

void push_u16(qf::Bytes& out, std::uint16_t value) { qf::put_u16be(out, value); }

void push_bounded_u16(qf::Bytes& out, std::uint64_t value) {
    if (value > 0xFFFF) legacy_limit();
    push_u16(out, qf::narrow<std::uint16_t>(value));
}

std::vector<qf::SealedRecord> collect_class_records(std::optional<qf::SealedRecord> header,
                                                    std::vector<qf::SealedRecord> entries) {
    if (!header) return entries;
    std::vector<qf::SealedRecord> records;
    records.reserve(1 + entries.size());
    records.push_back(std::move(*header));
    for (auto& entry : entries) records.push_back(std::move(entry));
    return records;
}

qf::ConvResult<void> check_class_trace(qf::store::Store& store, const qf::store::Trace& operations,
                                       std::span<const qf::SealedRecord> records, std::uint16_t first_number) {
    return qf::store::check_trace(store, qf::function_name(TABLE_CLASSES_WRITER), operations, records, first_number);
}

namespace {

inline constexpr std::size_t SECTION_REGIONS = 6;
inline constexpr std::size_t SECTION_TABLE_SHAPES = 11;
inline constexpr std::size_t SECTION_ROW_GROUPS = 12;
inline constexpr std::uint8_t DIRECTORY_TABLE_INSTANCES = 11;
inline constexpr std::size_t MAX_INSTANCES = 0xFFFF / 6;  // six bytes each within a 16-bit size
inline constexpr std::uint32_t REGION_FLAG = 2;

struct UseCounts {
    std::vector<std::uint64_t> class0;
    std::vector<std::uint64_t> class1;
};

// One use of a shape per instance, and one use of each distinct row group of that shape.
UseCounts use_counts(const LegacyTables& tables) {
    UseCounts counts{std::vector<std::uint64_t>(tables.class0.size(), 0),
                     std::vector<std::uint64_t>(tables.class1.size(), 0)};
    std::vector<std::vector<std::uint64_t>> distinct(tables.class0.size());
    for (std::size_t i = 0; i < tables.class0.size(); ++i) {
        auto& groups = distinct[i];
        groups = tables.class0[i].class1_indices;
        std::sort(groups.begin(), groups.end());
        groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
        if (!groups.empty() && groups.back() >= tables.class1.size()) legacy_limit();
    }
    for (const auto& instance : tables.instances) {
        if (instance.class0_index >= tables.class0.size()) legacy_limit();
        ++counts.class0[instance.class0_index];
        for (const std::uint64_t group : distinct[instance.class0_index]) ++counts.class1[group];
    }
    return counts;
}

// The regions as one table record of (start, length, value) rows.
SealedRecord region_record(std::uint8_t form, std::span<const std::uint32_t> starts,
                           std::span<const std::uint32_t> lengths, std::span<const std::uint32_t> values) {
    const std::uint32_t end = starts.back() + lengths.back();
    return table_record(TWO_COLUMN_MODE, starts, end, TwoColumns{form, lengths, values});
}

}  // namespace

qf::ConvResult<NumberedShapes> number_legacy_shapes(const LegacyTables& tables) {
    if (tables.instances.empty() || tables.regions.empty() || tables.instances.size() > MAX_INSTANCES) {
        legacy_limit();
    }
    const UseCounts counts = use_counts(tables);
    NumberedShapes out{css::cells::order_by_count(counts.class0), css::cells::order_by_count(counts.class1), {}};
    auto shapes = class0_bytes(tables.class0, out.new_class1);
    if (!shapes) return tl::unexpected(std::move(shapes.error()));
    out.shapes = std::move(*shapes);
    return out;
}

qf::ConvResult<std::uint16_t> append_legacy_tables(const LegacyTables& tables, std::vector<qf::Bytes>& document,
                                                   Sections& sections, std::vector<DirectoryEntry>& directory) {
    auto numbered = number_legacy_shapes(tables);
    if (!numbered) return tl::unexpected(std::move(numbered.error()));
    return append_legacy_tables(tables, std::move(*numbered), document, sections, directory);
}

std::uint16_t append_legacy_tables(const LegacyTables& tables, NumberedShapes&& numbered,
                                   std::vector<qf::Bytes>& document, Sections& sections,
                                   std::vector<DirectoryEntry>& directory) {
    const auto& new_class0 = numbered.new_class0;
    const auto& new_class1 = numbered.new_class1;
    const auto placed_shapes = place_class0(std::move(numbered.shapes), new_class0);
    append_section(sections[SECTION_TABLE_SHAPES],
                   {class_header_record(CLASS_TABLE_SHAPES, placed_shapes.size()),
                    class_entry_record(CLASS_TABLE_SHAPES, placed_shapes)},
                   document);
    const auto placed_groups = place_class1(tables.class1, new_class1);
    append_section(sections[SECTION_ROW_GROUPS],
                   {class_header_record(CLASS_ROW_GROUPS, placed_groups.size()),
                    class_entry_record(CLASS_ROW_GROUPS, placed_groups)},
                   document);

    // The cell layouts, which the table instances point to.
    const auto cell_layout = qf::narrow<std::uint16_t>(document.size());
    document.push_back(qf::seal_record(qf::RecordKind::CELL_LAYOUT, tables.cell_layout));

    // The table group: one level in one table record of the regions as given.
    std::vector<std::uint32_t> starts;
    std::vector<std::uint32_t> lengths;
    std::vector<std::uint32_t> indices;
    starts.reserve(tables.regions.size());
    lengths.reserve(tables.regions.size());
    indices.reserve(tables.regions.size());
    for (std::size_t i = 0; i < tables.regions.size(); ++i) {
        starts.push_back(tables.regions[i].start);
        lengths.push_back(tables.regions[i].length);
        indices.push_back(qf::narrow<std::uint32_t>(i));
    }
    const auto table_groups = qf::narrow<std::uint16_t>(cell_layout + 1);
    qf::Bytes group{0x04, GROUP_SET_TABLES, 0x00, 0x00};
    push_u16(group, qf::narrow<std::uint16_t>(cell_layout + 2));
    push_u16(group, 1);
    document.push_back(qf::seal_record(qf::RecordKind::GROUPS, group));
    document.push_back(region_record(FORM_GROUPS, starts, lengths, indices));

    // Section 6: the regions, those that touch merged, in one record.
    std::vector<std::uint32_t> merged_starts;
    std::vector<std::uint32_t> merged_lengths;
    for (const auto& region : tables.regions) {
        if (!merged_starts.empty() && merged_starts.back() + merged_lengths.back() == region.start) {
            merged_lengths.back() += region.length;
        } else {
            merged_starts.push_back(region.start);
            merged_lengths.push_back(region.length);
        }
    }
    const std::vector<std::uint32_t> flags(merged_starts.size(), REGION_FLAG);
    append_section(sections[SECTION_REGIONS], {region_record(FORM_REGIONS, merged_starts, merged_lengths, flags)},
                   document);

    // The table instances.
    const auto instances = renumber_instances(tables.instances, new_class0);
    directory.push_back({qf::narrow<std::uint16_t>(document.size()), DIRECTORY_TABLE_INSTANCES, 1});
    qf::Bytes payload{0x06, 0x01, 0x00, 0x00};
    payload.reserve(8 + 6 * instances.size());
    push_bounded_u16(payload, instances.size() - 1);
    push_bounded_u16(payload, 6 * instances.size());
    for (const auto& instance : instances) {
        if (instance.class0_index > 0xFF) legacy_limit();
        payload.push_back(instance.byte);
        payload.push_back(qf::narrow<std::uint8_t>(instance.class0_index));
        push_u16(payload, cell_layout);
        push_bounded_u16(payload, instance.value);
    }
    document.push_back(qf::seal_record(qf::RecordKind::TYPED_TABLE, payload));
    return table_groups;
}

}  // namespace quorbel::sdoc
