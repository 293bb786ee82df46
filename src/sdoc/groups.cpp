/*
 * Writes the nested groups as one group record followed by the table records it points to, and can
 * replay the paragraph groups as store operations to compare with what was written. The writer
 * builds the tables first to learn their counts; the trace instead predicts the counts
 * arithmetically. Both must number the records alike, or the comparison in the last function
 * fails. That check runs after the records are already in the document.
 */
#include "sdoc/groups.hpp"

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/internal_error.hpp"
#include "quorbel_format/seal.hpp"

namespace quorbel::sdoc {

namespace qf = quorbel_format;
namespace store = quorbel_format::store;

namespace {

// Rounds up: 0 triples need 0 pieces, 1024 need 1 and 1025 need 2. This has to match the number of
// tables that triple_tables produces.
std::size_t piece_count(std::size_t triples) { return (triples + PIECE_KEYS - 1) / PIECE_KEYS; }

void check_level_count(std::size_t levels) {
    if (levels == 0 || levels > MAX_GROUP_LEVELS) qf::internal_error("a group record holds 1 to 256 levels");
}

// The length of the group record, seal included.
std::uint32_t group_record_size(std::size_t levels) { return qf::narrow<std::uint32_t>(8 + 4 * levels); }

}  // namespace

std::uint16_t grouped_table(std::uint8_t group_set, std::span<const GroupLevel> levels, std::vector<Bytes>& document) {
    check_level_count(levels.size());
    const auto number = qf::narrow<std::uint16_t>(document.size());
    Bytes payload{0x04, group_set, 0x00, qf::narrow<std::uint8_t>(levels.size() - 1)};
    // Tables wait here because the group record precedes them in the document but lists their
    // numbers and counts.
    std::vector<SealedRecord> tables;
    for (const auto& level : levels) {
        auto pieces = triple_tables(FORM_GROUPS, level, PIECE_KEYS);
        // If the group record is number 10 and the levels have 2, 0 and 1 pieces, the pairs are
        // (11, 2), (13, 0) and (13, 1).
        qf::put_u16be(payload, qf::narrow<std::uint16_t>(number + 1 + tables.size()));
        qf::put_u16be(payload, qf::narrow<std::uint16_t>(pieces.size()));
        for (auto& piece : pieces) tables.push_back(std::move(piece));
    }
    document.push_back(qf::seal_record(qf::RecordKind::GROUPS, payload));
    for (auto& table : tables) document.push_back(std::move(table));
    return number;
}

Trace paragraph_groups_trace(std::span<const GroupLevel> levels, std::uint16_t first_number) {
    check_level_count(levels.size());
    const std::uint32_t size = group_record_size(levels.size());
    Trace trace;
    trace.push_back(store::CreateOpen{size, 0});
    trace.push_back(store::Zero{0, 4, 0});
    // Offset 4 leaves the first four bytes, zeroed above, for the seal. Storing the level count
    // less 1 lets 256 levels fit in a byte.
    trace.push_back(store::Write{
        Bytes{0x04, GROUP_SET_PARAGRAPHS, 0x00, qf::narrow<std::uint8_t>(levels.size() - 1)}, 4, 0});
    std::size_t written = 0;
    for (std::size_t l = 0; l < levels.size(); ++l) {
        triple_tables_trace(trace, 1, FORM_GROUPS, levels[l], PIECE_KEYS);
        const std::size_t pieces = piece_count(levels[l].size());
        Bytes field;
        qf::put_u16be(field, qf::narrow<std::uint16_t>(first_number + 1 + written));
        qf::put_u16be(field, qf::narrow<std::uint16_t>(pieces));
        // Each level's field is written only after its tables: level 0 at offset 8, level 2 at 16.
        trace.push_back(store::Write{std::move(field), qf::narrow<std::uint32_t>(8 + 4 * l), 0});
        written += pieces;
    }
    trace.push_back(store::Seal{0, qf::RecordKind::GROUPS, size});
    trace.push_back(store::Close{0});
    return trace;
}

qf::ConvResult<void> grouped_table_trace(store::Store& store, std::span<const GroupLevel> levels,
                                         std::uint16_t first_number, std::span<const Bytes> document) {
    if (first_number != store.record_count()) {
        return qf::refuse(qf::function_name(PARAGRAPH_GROUPS_WRITER),
                          "the number of the 04 03 of the paragraphs is not the count of the store (T027g)");
    }
    // Starts at 1 to count the group record itself.
    std::size_t records = 1;
    for (const auto& level : levels) records += piece_count(level.size());
    // The first test must come first, since it keeps the unsigned subtraction in the second from
    // wrapping.
    if (first_number > document.size() || records > document.size() - first_number) {
        qf::internal_error("the paragraph groups are checked after they are written");
    }
    return store::check_trace(store, qf::function_name(PARAGRAPH_GROUPS_WRITER),
                              paragraph_groups_trace(levels, first_number),
                              document.subspan(first_number, records), first_number);
}

}  // namespace quorbel::sdoc
