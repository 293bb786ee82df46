#pragma once
// Table streams for tests and benchmarks, built with the builder's own table operations:
// each table record is written through the pending table, each row made by `add_rows` with
// the row's first cell as its template, and each further cell of a row by `write_cell`, the
// cell before it written again to lead to it. Tables follow one another from offset 0.

#include <cstdint>
#include <vector>

#include "css/builder.hpp"
#include "quorbel_format/bytes.hpp"

namespace quorbel::test {

struct TableCell {
    std::uint16_t column = 0;
    std::uint32_t start = 0;  // text start
    std::uint32_t format = 0;
    std::uint16_t span = 1;
    std::uint16_t row_span = 1;
    bool skipped = false;  // a place a spanning cell covers
};

struct TableShape {
    std::uint16_t columns = 1;  // the column count of the record
    std::uint32_t format = 0;
    std::uint32_t start = 0;    // text start and end
    std::uint32_t end = 0;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::uint16_t depth = 0;
    std::uint8_t flags[4] = {0, 0, 0, 0};  // record bytes 12-15
    std::vector<std::vector<TableCell>> rows;  // each row at least one cell
};

// The cell record: next cell, format, flags, column, placement (span, row span), start.
inline css::builder::CellRecord table_cell_record(const TableCell& cell, std::uint32_t next) {
    namespace qf = quorbel_format;
    css::builder::CellRecord record{};
    qf::set_u32le(record, 0, next);
    qf::set_u32le(record, 4, cell.format);
    record[8] = cell.skipped ? 1 : 0;
    qf::set_u16le(record, 10, cell.column);
    qf::set_u16le(record, 12, cell.span);
    qf::set_u16le(record, 14, cell.row_span);
    qf::set_u32le(record, 16, cell.start);
    return record;
}

class TableStream {
public:
    explicit TableStream(css::builder::DocumentBuilder& builder) : b_(builder) {}

    // Appends a table; answers its offset. Failures of the operations fail the test (they
    // are answered as false by `ok`).
    std::uint32_t add(const TableShape& shape) {
        namespace b = css::builder;
        namespace qf = quorbel_format;
        b::TableState& t = b_.tables;
        const auto offset = qf::narrow<std::uint32_t>(t.stream.size());
        if (last_ != b::NONE) {
            // The table before leads to this one.
            qf::set_u32le(t.table, 0, offset);
            t.dirty |= b::DIRTY_TABLE;
            check(b_.flush_table() == 0);
        }
        // The record; its rows chain to a scratch row record that follows it while it has
        // no last row, and the first row is the record after that.
        const std::uint32_t scratch = offset + b::TABLE_RECORD_SIZE;
        const std::uint32_t first_row = scratch + b::ROW_RECORD_SIZE;
        t.table.fill(0);
        qf::set_u32le(t.table, 0, b::NONE);
        qf::set_u32le(t.table, 8, shape.format);
        for (int i = 0; i < 4; ++i) t.table[static_cast<std::size_t>(12 + i)] = shape.flags[i];
        qf::set_u32le(t.table, 16, shape.start);
        qf::set_u32le(t.table, 20, shape.end);
        qf::set_u32le(t.table, 24, shape.a);
        qf::set_u32le(t.table, 28, shape.b);
        qf::set_u16le(t.table, 32, shape.depth);
        qf::set_u16le(t.table, 34, shape.columns);
        qf::set_u32le(t.table, 40, shape.rows.empty() ? b::NONE : first_row);
        qf::set_u32le(t.table, 44, scratch);
        qf::set_u32le(t.table, 52, b::NONE);
        t.table_offset = offset;
        t.dirty |= b::DIRTY_TABLE;
        check(b_.flush_table() == 0);
        t.stream.resize(first_row, 0xFF);

        for (const auto& row : shape.rows) {
            const auto at = qf::narrow<std::uint32_t>(t.stream.size());
            check(b_.add_rows(offset, table_cell_record(row.at(0), b::NONE), at, 1, 0, 1, 0).has_value());
            std::uint32_t previous = at + b::ROW_RECORD_SIZE;
            for (std::size_t i = 1; i < row.size(); ++i) {
                const auto next = qf::narrow<std::uint32_t>(t.stream.size());
                check(b_.write_cell(next, table_cell_record(row[i], b::NONE)) == 0);
                check(b_.write_cell(previous, table_cell_record(row[i - 1], next)) == 0);
                previous = next;
            }
        }
        check(b_.flush_pending_row() == 0);
        check(b_.flush_table() == 0);
        last_ = offset;
        return offset;
    }

    [[nodiscard]] bool ok() const { return ok_; }

private:
    void check(bool fine) { ok_ = ok_ && fine; }

    css::builder::DocumentBuilder& b_;
    std::uint32_t last_ = css::builder::NONE;
    bool ok_ = true;
};

// Appends `count` tables of `rows` x `columns` cells, their text one after another from 0 (a
// table's start, then its cells, then its end), the cell in row r and column c of table t of
// the cell format `format(t, r, c)`. False when an operation failed.
template <class Format>
bool add_grid_tables(css::builder::DocumentBuilder& builder, std::uint32_t count, std::uint16_t rows,
                     std::uint16_t columns, Format format) {
    TableStream stream(builder);
    std::uint32_t start = 0;
    for (std::uint32_t t = 0; t < count; ++t) {
        TableShape shape;
        shape.columns = columns;
        shape.start = start++;
        for (std::uint16_t r = 0; r < rows; ++r) {
            auto& row = shape.rows.emplace_back();
            for (std::uint16_t c = 0; c < columns; ++c) {
                row.push_back(TableCell{c, start++, static_cast<std::uint32_t>(format(t, r, c))});
            }
        }
        shape.end = start++;
        stream.add(shape);
    }
    return stream.ok();
}

// Interns `count` distinct cell formats into the builder, numbers 0 .. count - 1.
inline void add_cell_formats(css::builder::DocumentBuilder& builder, std::uint8_t count) {
    for (std::uint8_t i = 0; i < count; ++i) {
        css::builder::CellFormat format{};
        format[0] = i;
        (void)builder.tables.cell_formats.intern(format);
    }
}

}  // namespace quorbel::test
