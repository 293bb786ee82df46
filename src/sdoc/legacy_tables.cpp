#include "sdoc/legacy_tables.hpp"

#include <string_view>

#include "quorbel_format/internal_error.hpp"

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
            qf::put_u16be(out, static_cast<std::uint16_t>(n));
        } else {
            out.reserve(out.size() + refs.size() + 1);
            for (const std::uint64_t index : refs) {
                const std::uint64_t n = new_number(index);
                if (n > 0xFF) {
                    return qf::refuse(CLASS0_BYTES, "the row-group index of a table is over the 255 its 8-bit field holds");
                }
                out.push_back(static_cast<std::uint8_t>(n));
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
        out.push_back({static_cast<std::uint32_t>(new_class0_numbers[instance.class0_index]), instance.byte,
                       instance.value});
    }
    return out;
}

void push_u16(qf::Bytes& out, std::uint16_t value) { qf::put_u16be(out, value); }

void push_bounded_u16(qf::Bytes& out, std::uint64_t value) {
    if (value > 0xFFFF) legacy_limit();
    push_u16(out, static_cast<std::uint16_t>(value));
}

}  // namespace quorbel::sdoc
