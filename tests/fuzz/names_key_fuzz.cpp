// Link targets of pages as external-target keys, and the external-targets records built from
// them: never a fault, sealed records of their kind, and leaves numbered 0, 1, 2, ...
//
// Input: a charset byte, then link targets separated by NUL bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"
#include "quorbel_format/names.hpp"
#include "quorbel_format/seal.hpp"

namespace quorbel::fuzz {

// Cuts the input into targets, keeps those that parse as keys, builds the tables from them with
// two fixed document names, then checks the records' seals and the leaf numbering.
void names_key(quorbel_format::ByteView data) {
    namespace qf = quorbel_format;
    namespace names = qf::names;
    Input in(data);
    // The remainder keeps the charset in 0 to 3: a byte of 7 gives 3.
    const auto charset = static_cast<std::uint8_t>(in.take(1) % 4);
    const qf::ByteView rest = in.rest();

    std::vector<names::ExternalKey> keys;
    for (auto it = rest.begin(); it != rest.end();) {
        const auto end = std::find(it, rest.end(), std::uint8_t{0});
        const qf::ByteView target(it, end);
        // Refused targets are dropped, so keys may end up empty; repeated ones stay in.
        if (auto key = names::parse_key(target)) {
            require(std::string_view(reinterpret_cast<const char*>(target.data()), target.size()).starts_with("ext:"),
                    "a key begins with ext:");
            keys.push_back(std::move(*key));
        }
        // Steps over the NUL only if one was found, since end + 1 would pass the end of the range.
        it = end == rest.end() ? end : end + 1;
    }

    const std::vector<std::string> documents = {"garden", "kitchen \xC3\xA9"};
    const names::NameTables tables = names::build_tables(documents, keys, charset);
    require(keys.empty() == tables.records.empty(), "records exactly when there are keys");
    for (const auto& record : tables.records) {
        require(record.size() >= 4 && record[0] == 0x04 && record[1] == qf::RecordKind::LINK_TARGETS,
                "a sealed external-targets record");
        // The check is stored big-endian in bytes 2 and 3 and covers everything from byte 4 on.
        require(qf::get_u16be(record, 2) == qf::seal_check(qf::ByteView(record).subspan(4)), "the seal's check");
    }
    // With one slot per leaf, numbers in range and unrepeated must fill 0 to n - 1: of three
    // leaves, 0, 2, 2 fails on the repeat.
    std::vector<bool> seen(tables.leaves.size(), false);
    for (const auto& [key, number] : tables.leaves) {
        require(number < seen.size() && !seen[number], "leaves numbered 0, 1, 2, ...");
        seen[number] = true;
        require(std::find(keys.begin(), keys.end(), key) != keys.end(), "every leaf is a key");
    }
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(names_key)
