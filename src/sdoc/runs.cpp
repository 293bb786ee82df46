/*
 * Cuts keyed tables into records and, separately, into the store traces that mirror them.
 * One-column tables pass through for_each_record and (start, length, value) entries through
 * for_each_triple_piece; each hands its pieces to a callback that either builds a record or
 * appends trace steps. Sharing the cutters gives records and traces the same boundaries, provided
 * the caller passes the same input to both. Object and link traces are checked against their
 * records here, while the others go back to the caller unchecked.
 */
#include "sdoc/runs.hpp"

#include <algorithm>

#include "quorbel_format/internal_error.hpp"

namespace quorbel::sdoc {

namespace qf = quorbel_format;
namespace st = quorbel_format::store;

namespace {

// End key for the last record of a run in position B; earlier records still end at their
// successor's first key.
constexpr std::uint32_t OPEN_END = 0xFFFFFFFFu;
constexpr std::uint8_t OBJECT_MODE = 3;

enum class EndRule : std::uint8_t {
    NextFirstKey,  // the next record's first key; the last record ends at the given end
    OwnLastKey,    // the record's own last key + 1
};

// Calls emit(keys, values, end key) for each record of a one-column run.
template <class Emit>
void for_each_record(std::span<const std::uint32_t> keys, std::span<const std::uint32_t> values, EndRule rule,
                     std::uint32_t end_of_last, Emit&& emit) {
    // Guards the values.subspan call below. Surplus values are allowed and ignored.
    if (values.size() < keys.size()) qf::internal_error("a table column holds fewer values than the table has keys");
    for (std::size_t at = 0; at < keys.size(); at += PIECE_KEYS) {
        const std::size_t n = std::min(PIECE_KEYS, keys.size() - at);
        const auto piece = keys.subspan(at, n);
        std::uint32_t end = piece.back() + 1;
        // With 2500 keys the records hold 1024, 1024 and 452 keys and end at keys[1024],
        // keys[2048] and end_of_last. Without keys the loop never runs and nothing is emitted.
        if (rule == EndRule::NextFirstKey) end = at + n < keys.size() ? keys[at + n] : end_of_last;
        emit(piece, values.subspan(at, n), end);
    }
}

// The columns of a piece of triples.
struct TriplePiece {
    std::vector<std::uint32_t> starts, lengths, values;
};

// These overloads let one template cut both entry types; another type would need start, length and
// its own value_of.
std::uint32_t value_of(const Triple& t) { return t.value; }
std::uint32_t value_of(const LinkSpan& link) { return link.target; }

template <class Entry, class Emit>
void for_each_triple_piece(std::span<const Entry> triples, std::size_t piece_size, Emit&& emit) {
    // A zero step would never advance the loop below.
    if (piece_size == 0) qf::internal_error("triple tables are cut into pieces of at least one entry");
    // One buffer serves all pieces and is cleared for each, so a callback must be done with the
    // columns when it returns.
    TriplePiece piece;
    for (std::size_t at = 0; at < triples.size(); at += piece_size) {
        const std::size_t n = std::min(piece_size, triples.size() - at);
        piece.starts.clear();
        piece.lengths.clear();
        piece.values.clear();
        for (const Entry& t : triples.subspan(at, n)) {
            piece.starts.push_back(t.start);
            piece.lengths.push_back(t.length);
            piece.values.push_back(value_of(t));
        }
        emit(piece);
    }
}

template <class Entry>
std::vector<SealedRecord> two_column_tables(std::uint8_t column_form, std::span<const Entry> triples,
                                            std::size_t piece_size) {
    std::vector<SealedRecord> out;
    for_each_triple_piece(triples, piece_size, [&](const TriplePiece& p) {
        // Taken from the last entry alone, not the furthest end in the piece: a last start of 500
        // with length 20 gives 520.
        const std::uint32_t end = p.starts.back() + p.lengths.back();
        out.push_back(table_record(TWO_COLUMN_MODE, p.starts, end, TwoColumns{column_form, p.lengths, p.values}));
    });
    return out;
}

template <class Entry>
void two_column_tables_trace(Trace& trace, std::uint8_t slot, std::uint8_t column_form,
                             std::span<const Entry> triples, std::size_t piece_size) {
    for_each_triple_piece(triples, piece_size, [&](const TriplePiece& p) {
        two_column_record_trace(trace, slot, column_form, p.starts, p.lengths, p.values);
    });
}

}  // namespace

std::vector<SealedRecord> run_tables(std::uint8_t mode, std::span<const std::uint32_t> keys,
                                     std::span<const std::uint32_t> values, std::uint32_t end_of_last,
                                     ColumnPosition position) {
    std::vector<SealedRecord> out;
    for_each_record(keys, values, EndRule::NextFirstKey, end_of_last, [&](auto k, auto v, std::uint32_t end) {
        out.push_back(table_record(mode, k, end, OneColumn{v, position}));
    });
    return out;
}

// The 0 passed as end_of_last is unused under OwnLastKey. Keys 5, 9 and 12 give one record that
// ends at 13.
std::vector<SealedRecord> object_table(std::span<const std::uint32_t> keys, std::span<const std::uint32_t> values) {
    std::vector<SealedRecord> out;
    for_each_record(keys, values, EndRule::OwnLastKey, 0, [&](auto k, auto v, std::uint32_t end) {
        out.push_back(table_record(OBJECT_MODE, k, end, OneColumn{v, ColumnPosition::A}));
    });
    return out;
}

std::vector<SealedRecord> triple_tables(std::uint8_t column_form, std::span<const Triple> triples,
                                        std::size_t piece_size) {
    return two_column_tables(column_form, triples, piece_size);
}

std::vector<SealedRecord> region_table(std::span<const Triple> triples, std::size_t piece_size) {
    return triple_tables(FORM_REGIONS, triples, piece_size);
}

std::vector<SealedRecord> link_table(std::span<const LinkSpan> links) {
    return two_column_tables(FORM_LINKS, links, PIECE_KEYS);
}

// Mirrors run_tables only when that was called with position A and the same mode, keys, values and
// end, since the position is fixed here.
Trace run_tables_trace(std::uint8_t mode, std::span<const std::uint32_t> keys, std::span<const std::uint32_t> values,
                       std::uint32_t end_of_last) {
    Trace trace;
    for_each_record(keys, values, EndRule::NextFirstKey, end_of_last, [&](auto k, auto v, std::uint32_t end) {
        one_column_record_trace(trace, 0, mode, k, end, v, ColumnPosition::A);
    });
    return trace;
}

// Counterpart of run_tables with position B and an end of 0xFFFFFFFF.
Trace run_tables_trace_b(std::uint8_t mode, std::span<const std::uint32_t> keys,
                         std::span<const std::uint32_t> values) {
    Trace trace;
    for_each_record(keys, values, EndRule::NextFirstKey, OPEN_END, [&](auto k, auto v, std::uint32_t end) {
        one_column_record_trace(trace, 0, mode, k, end, v, ColumnPosition::B);
    });
    return trace;
}

// Adds to the caller's trace and keeps the steps already in it. The column form and piece size
// must equal those given to triple_tables, or the pieces fall differently.
void triple_tables_trace(Trace& trace, std::uint8_t slot, std::uint8_t column_form, std::span<const Triple> triples,
                         std::size_t piece_size) {
    two_column_tables_trace(trace, slot, column_form, triples, piece_size);
}

// Rebuilds the trace from keys and values, which must be those object_table received, and returns
// the outcome of comparing it with the records.
qf::ConvResult<void> object_table_trace(st::Store& store, std::span<const std::uint32_t> keys,
                                        std::span<const std::uint32_t> values, std::span<const SealedRecord> records,
                                        std::uint16_t first) {
    Trace trace;
    for_each_record(keys, values, EndRule::OwnLastKey, 0, [&](auto k, auto v, std::uint32_t end) {
        one_column_record_trace(trace, 0, OBJECT_MODE, k, end, v, ColumnPosition::A);
    });
    return st::check_trace(store, qf::function_name(OBJECT_TABLE_WRITER), trace, records, first);
}

// Uses the same form and piece size as link_table, so the two must change together.
qf::ConvResult<void> link_table_trace(st::Store& store, std::span<const LinkSpan> links,
                                      std::span<const SealedRecord> records, std::uint16_t first) {
    Trace trace;
    two_column_tables_trace(trace, 0, FORM_LINKS, links, PIECE_KEYS);
    return st::check_trace(store, qf::function_name(LINK_TABLE_WRITER), trace, records, first);
}

}  // namespace quorbel::sdoc
