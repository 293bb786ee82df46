// Database files from outside read as documents, and as other documents for the names they
// export (every file, whether read takes it or not): reading answers a document or an error with a
// display text, never a fault; a document's whole text reads as the text length says or fails
// with an error of its own, and reads the same again from the block cache. Its property kinds,
// image table and key tables read as well: every format list has its default and one format per
// entry, every image below the count answers, and the rows of a range hold the row in force at
// its start and then keys inside it. Its name records, link targets and bookmarks read as values
// or errors, and the names' ranges lie in their pools. Its table classes read once, and every
// table that a table-instance row or an instance number names reads as an error or as cells that
// follow one another inside the table; the preformatted blocks end after they start. Its anchor
// index, read on one thread, holds sorted names inside its buffer and sorted targets; every page
// reads as a page or an error, its links overlap it, its anchors and items lie in it in order,
// and its item tree names items and tables that exist. Its structure report is a report or the
// reader's error text, and its line is valid UTF-8 on one line.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"
#include "quorbel_format/read/anchors.hpp"
#include "quorbel_format/read/blocks.hpp"
#include "quorbel_format/read/cells.hpp"
#include "quorbel_format/read/classes.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/kinds.hpp"
#include "quorbel_format/read/names.hpp"
#include "quorbel_format/read/other_documents.hpp"
#include "quorbel_format/read/page.hpp"
#include "quorbel_format/read/tables.hpp"
#include "quorbel_format/read/text.hpp"
#include "quorbel_format/seal.hpp"
#include "quorbel_format/utf8.hpp"
#include "report.hpp"

namespace quorbel::fuzz {

namespace {

namespace qf = quorbel_format;

void check_kinds(const qf::Document& doc) {
    const auto& kinds = doc.property_kinds();
    if (!kinds) {
        require(!qf::to_text(kinds.error()).empty(), "a directory error has a display text");
        return;
    }
    for (const auto& k : kinds->entries) require(k.length != 0 && k.bytes.size() % k.length == 0, "whole entries");
    require(kinds->paragraphs.size() == kinds->entries[6].size() + 1, "one paragraph format per entry");
    require(kinds->runs.size() == kinds->entries[7].size() + 1, "one run format per entry");
    const auto& images = qf::reader::image_table(doc);
    require(images.items.size() <= qf::MAX_IMAGES, "at most 65536 images");
    if (!images.items.empty()) {
        const auto last = static_cast<std::uint16_t>(images.items.size() - 1);
        require(doc.image(last).has_value() && *doc.image(last) == images.items[last], "the last image answers");
    }
}

// The rows of a range: the first may start before it, the others lie inside it in key order.
template <class Rows>
void check_rows(const Rows& rows, std::uint32_t from, std::uint32_t to) {
    if (!rows) {
        require(!qf::to_text(rows.error()).empty(), "a table error has a display text");
        return;
    }
    for (std::size_t i = 0; i < rows->size(); ++i) {
        require((*rows)[i].key < to, "rows end before the range");
        if (i > 0) require((*rows)[i].key >= from, "rows after the first lie in the range");
    }
}

void check_tables(const qf::Document& doc) {
    constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 4> RANGES = {
        {{0, 0xFFFFFFFF}, {0, 1}, {1000, 5000}, {0x10000, 0x10001}}};
    for (const auto& [from, to] : RANGES) {
        for (std::size_t section = 0; section < qf::SECTION_COUNT; ++section) {
            check_rows(qf::reader::section_rows(doc, section, from, to), from, to);
        }
        for (std::size_t set = 0; set < 2; ++set) {
            for (std::size_t group = 0; group < 3; ++group) {
                check_rows(qf::reader::group_rows(doc, set, group, from, to), from, to);
            }
        }
        const auto instances = qf::reader::table_instance_rows(doc, 0, from, to);
        require(instances.has_value() || !qf::to_text(instances.error()).empty(), "an error has a display text");
        const auto regions = qf::reader::section6_regions(doc, from, to);
        if (regions) {
            for (const auto& r : *regions) require(r.end >= r.start && (r.start >= from || r.end > from), "a region reaches in");
        }
    }
}

void check_table(const tl::expected<qf::Table, qf::ReadError>& table) {
    if (!table) {
        require(!qf::to_text(table.error()).empty(), "a table error has a display text");
        return;
    }
    const auto& cells = table->cells;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        require(cells[i].start > table->start && cells[i].start <= cells[i].end && cells[i].end < table->end,
                "a cell lies inside its table");
        require(i + 1 == cells.size() || cells[i].end == cells[i + 1].start, "a cell runs to the next one");
        require(cells[i].column_span > 0 && cells[i].row_span > 0, "a cell spans a column and a row");
    }
    require(cells.empty() || table->caption_end == cells.front().start, "the caption ends at the first cell");
    for (std::size_t i = 0; i < table->errors.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) require(!(table->errors[i] == table->errors[j]), "errors listed once");
    }
}

// The tables of the instance rows of the first groups, and every instance (at most 256) read
// through a row of its own.
void read_tables(const qf::Document& doc) {
    const auto& classes = qf::reader::table_classes(doc);
    require(&qf::reader::table_classes(doc) == &classes, "the table classes are computed once");
    for (std::size_t group = 0; group < 16; ++group) {
        const auto rows = qf::reader::table_instance_rows(doc, group, 0, 0xFFFFFFFF);
        if (!rows) continue;
        for (const auto& row : *rows) check_table(qf::reader::table(doc, row));
    }
    const std::size_t instances = std::min<std::size_t>(classes.instances.size() + 1, 256);
    for (std::uint32_t i = 0; i < instances; ++i) check_table(qf::reader::table(doc, {i, 0x10000, i}));
    if (const auto blocks = qf::reader::preformatted_blocks(doc, 0, 0xFFFFFFFF)) {
        for (const auto& b : *blocks) require(b.end >= b.start, "a block ends after it starts");
    }
}

void require_in(qf::NameRef ref, const qf::Bytes& pool) {
    require(ref.offset <= pool.size() && ref.length <= pool.size() - ref.offset, "a name lies in its pool");
}

// The exported names of every record, the link targets and the bookmarks.
void read_names(const qf::Document& doc) {
    const qf::Section section = doc.fields().sections[qf::reader::NAME_SECTION];
    for (std::size_t i = section.first; i < std::size_t{section.first} + section.count; ++i) {
        const auto record = qf::reader::name_record(doc, i, qf::RecordKind::EXPORTED_NAMES);
        const auto decoded = qf::reader::exported_names(doc, i);
        require(record.has_value() == (decoded != nullptr), "the 04 0f records are the ones decoded");
        if (!decoded) continue;
        const auto& names = *decoded;
        if (!names) continue;
        std::size_t anchors = 0;
        for (const auto& page : names->pages) {
            require_in(page.name, names->pool);
            require(page.first_anchor == anchors, "pages take their anchors in order");
            anchors += page.anchor_count;
        }
        require(anchors == names->anchors.size(), "every anchor belongs to a page");
        for (const auto& anchor : names->anchors) require_in(anchor.name, names->pool);
    }
    const auto& table = qf::reader::link_targets(doc);
    for (std::size_t r = 0; r < table.records.size(); ++r) {
        const auto& targets = table.records[r];
        require(!targets.targets.empty(), "a record kept has targets");
        require(r == 0 || table.records[r - 1].first < targets.first, "records in the order of first numbers");
        for (const auto& t : targets.targets) {
            require_in(t.anchor, targets.pool);
            require(t.document < targets.documents.size() && t.page < targets.pages.size(), "targets name their page");
        }
        const auto found = qf::reader::link_target(doc, 0x40000000u + (targets.first & 0x3FFFFFFFu));
        require(targets.first > 0x3FFFFFFFu || std::holds_alternative<qf::reader::ExternalTarget>(found),
                "a record's first target is found");
    }
    for (const auto& error : table.errors) require(!qf::to_text(error.error).empty(), "a record error has a text");
    if (const auto bookmarks = qf::reader::bookmarks(doc)) {
        for (const auto& b : *bookmarks) require(qf::utf8::is_valid(b.name), "bookmark names are UTF-8");
    }
}

// Any file read as another document for the names it exports, whether `read` takes it or not
// (it reads less of the file, so it may take what `read` refuses): an unreadable one has a text.
void read_other_document(quorbel_format::ByteView data) {
    const auto external = qf::read_external_document(qf::Bytes(data.begin(), data.end()));
    if (const auto* unreadable = std::get_if<qf::ExternalNames::Unreadable>(&external.value)) {
        require(!unreadable->text.empty(), "an unreadable document has a text");
    }
}

void check_pages(const qf::Document& doc) {
    const qf::AnchorIndex index = qf::reader::read_all(doc, 1);
    for (std::size_t i = 0; i < index.names.size(); ++i) {
        const auto& n = index.names[i];
        require(n.start < n.end && n.end <= index.name_bytes.size(), "a name lies in the buffer");
        require(i == 0 || index.names[i - 1].position <= n.position, "names by position");
    }
    for (std::size_t i = 0; i < index.targets.size(); ++i) {
        require(index.targets[i] < qf::reader::FIRST_NON_POSITION, "targets are positions");
        require(i == 0 || index.targets[i - 1] < index.targets[i], "targets ascend");
    }
    const auto& starts = doc.page_starts();
    if (!starts) {
        require(!qf::to_text(starts.error()).empty(), "an error has a display text");
        return;
    }
    require(!starts->empty(), "at least one page");
    for (std::uint32_t n = 0; n <= starts->size(); ++n) {
        const auto page = qf::reader::page(doc, n);
        if (!page) {
            require(!qf::to_text(page.error()).empty(), "an error has a display text");
            continue;
        }
        require(n < starts->size() && page->end - page->start == page->text.size(), "a page holds its text");
        for (const auto& link : page->links) require(link.start < page->end && link.end > page->start, "links overlap");
        for (std::size_t i = 0; i < page->anchors.size(); ++i) {
            const auto p = page->anchors[i].position;
            require(p >= page->start && p < page->end, "anchors lie in the page");
            require(i == 0 || page->anchors[i - 1].position <= p, "anchors by position");
        }
        std::uint32_t at = page->start;
        for (const auto& item : page->items) {
            require(item.start == at && item.end > item.start, "items cover the page in order");
            at = item.end;
            for (std::uint32_t r = item.first_run; r < item.first_run + item.run_count; ++r) {
                require(r < page->runs.size(), "runs belong to the page");
                require(page->runs[r].start >= item.start && page->runs[r].end <= item.end, "runs lie in their item");
                (void)page->text_of(page->runs[r]);
            }
        }
        require(at == page->end, "items reach the page end");
        std::size_t placed = 0;
        for (const auto& node : page->tree.nodes) {
            const bool item = node.kind == qf::TreeNode::Kind::Item;
            require(node.index < (item ? page->items.size() : page->tree.tables.size()), "tree nodes name what exists");
            placed += item ? 1 : 0;
        }
        require(placed <= page->items.size(), "an item is placed once at most");
        for (const auto& e : page->errors) require(!qf::to_text(e).empty(), "an error has a display text");
    }
}

}  // namespace

void check_report(quorbel_format::ByteView data) {
    const auto report = report::of(data);
    if (!report) {
        require(!report.error().empty(), "a refused document has an error text");
        return;
    }
    require(report->sections.size() == qf::SECTION_COUNT, "a report has its 18 sections");
    std::uint64_t named = 0;
    for (const auto& [name, count] : report->records_by_kind) named += count;
    require(named == report->records, "every record has one name");
    const std::string line = report->json();
    require(qf::utf8::is_valid(line) && line.find('\n') == std::string::npos, "the line is UTF-8 on one line");
}

void read_document(quorbel_format::ByteView data) {
    check_report(data);
    read_other_document(data);
    const auto doc = qf::read(qf::Bytes(data.begin(), data.end()));
    if (!doc) {
        require(!qf::to_text(doc.error()).empty(), "an error has a display text");
        require(qf::utf8::is_valid(qf::to_text(doc.error())), "the display text is UTF-8");
        return;
    }
    require(qf::utf8::is_valid(doc->fields().name), "the name is UTF-8");
    require(doc->record_count() + 1 == doc->record_offsets().size(), "n + 1 record offsets");
    check_kinds(*doc);
    check_tables(*doc);
    read_tables(*doc);
    const std::uint32_t length = doc->fields().text_length;
    if (const auto& palmdoc = doc->palmdoc()) {
        require(palmdoc->text.size() == length, "a PalmDoc text has its length");
        const auto& pages = palmdoc->pages;
        require(!pages.empty() && pages[0] == 0, "the first page starts at 0");
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const std::size_t next = i + 1 < pages.size() ? pages[i + 1] : length;
            require(next > pages[i] || (pages.size() == 1 && length == 0), "pages strictly increase");
            require(next - pages[i] <= 65536, "a page holds at most 65536 bytes");
        }
    }
    read_names(*doc);
    check_pages(*doc);
    qf::Bytes text;
    const auto whole = qf::reader::text_range(*doc, 0, length, text);
    if (!whole) {
        require(!qf::to_text(whole.error()).empty(), "a text error has a display text");
        return;
    }
    require(text.size() == length, "the whole text has the text length");
    qf::Bytes again;
    require(qf::reader::text_range(*doc, 0, length, again).has_value() && again == text, "the text reads again");
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(read_document)
