// One table of 1,000 row groups of 10 cells (10,000 cells) read back from a written document:
// its class entries are parsed once per document, so each read is the walk over its cell
// layout, group by group and cell by cell, with the cells' spans and formats.

#include <benchmark/benchmark.h>

#include "quorbel_format/pdb.hpp"
#include "quorbel_format/read/cells.hpp"
#include "quorbel_format/read/document.hpp"
#include "sdoc/assemble.hpp"

namespace {

namespace qf = quorbel_format;
namespace sdoc = quorbel::sdoc;

constexpr std::uint32_t GROUPS = 1000;
constexpr std::uint32_t CELLS = 10;  // per group
constexpr std::uint32_t CELL_BYTES = 10;
constexpr std::uint32_t TEXT_BYTES = GROUPS * CELLS * CELL_BYTES + 2;

const qf::Document& written() {
    static const qf::Document doc = [] {
        sdoc::WriterSections s;
        s.text = qf::Bytes(TEXT_BYTES, 'a');
        s.pages = {{0, 0}};
        sdoc::LegacyTables t;
        // The table: 10 columns, 1,000 rows, 1,000 row groups, 10,000 cells, one row-group
        // byte per group (flags 04); the row group: 10 cells in a row, one constant format and
        // no span list (flags 16).
        qf::Bytes shape = {0x0E, 0x04, 0, 0, 0, 0};
        for (const std::uint32_t v : {CELLS, GROUPS, GROUPS, GROUPS * CELLS}) qf::put_u16be(shape, static_cast<std::uint16_t>(v));
        t.class0 = {sdoc::Class0Entry{shape, std::vector<std::uint64_t>(GROUPS, 0)}};
        t.class1 = {sdoc::Class1Entry{{0x04, 0x16, CELLS, 1, 0, 0}, {}}};
        // Flags 02: group starts of 4 bytes, absolute; cell starts of 1 byte from their group's.
        for (std::uint32_t g = 1; g < GROUPS; ++g) qf::put_u32be(t.cell_layout, 1 + g * CELLS * CELL_BYTES);
        for (std::uint32_t g = 0; g < GROUPS; ++g) {
            for (std::uint32_t c = 1; c < CELLS; ++c) t.cell_layout.push_back(static_cast<std::uint8_t>(c * CELL_BYTES));
        }
        t.instances = {{0, 0x02, 4}};
        t.regions = {{0, TEXT_BYTES}};
        s.legacy_tables = std::move(t);
        auto assembled = sdoc::assemble(std::move(s), sdoc::AssembleOptions{}, 2024);
        qf::pdb::PalmDatabase db;
        db.type = {'S', 'D', 'o', 'c'};
        db.creator = {'V', 'o', 'r', 'I'};
        db.fixed_stamps = true;
        db.records = std::move(assembled->records);
        return std::move(*qf::read(*qf::pdb::write(db)));
    }();
    return doc;
}

void BM_ReadTableOf10000Cells(benchmark::State& state) {
    const qf::Document& doc = written();
    const qf::TableInstanceRow row{0, TEXT_BYTES, 0};
    for (auto _ : state) {
        auto table = qf::reader::table(doc, row);
        if (!table || table->cells.size() != GROUPS * CELLS) {
            state.SkipWithError("the table does not read");
            break;
        }
        benchmark::DoNotOptimize(table->cells.data());
    }
    state.SetItemsProcessed(state.iterations() * GROUPS * CELLS);
}
BENCHMARK(BM_ReadTableOf10000Cells);

}  // namespace
