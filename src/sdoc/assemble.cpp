#include "sdoc/assemble.hpp"

#include <algorithm>
#include <memory>
#include <span>

#include "diag/timings.hpp"
#include "quorbel_format/deflate.hpp"
#include "quorbel_format/internal_error.hpp"
#include "quorbel_format/names.hpp"
#include "quorbel_format/parallel.hpp"
#include "quorbel_format/text_record.hpp"
#include "sdoc/class_entries.hpp"
#include "sdoc/directory.hpp"
#include "sdoc/exports.hpp"
#include "sdoc/groups.hpp"
#include "sdoc/header.hpp"
#include "sdoc/runs.hpp"

namespace quorbel::sdoc {

namespace qf = quorbel_format;
namespace st = quorbel_format::store;
namespace names = quorbel_format::names;

namespace {

constexpr std::uint32_t PIECE = 1024;
constexpr std::uint32_t LEAF_BASE = 0x40000000u;
constexpr std::uint32_t REFUSED_CHARSET = 1015;

// The converter functions whose refusals and trace checks the assembler answers for.
constexpr std::uint32_t DOCUMENT_WRITER = 0x100ac1c0;      // creates record 0 in the store
constexpr std::uint32_t CODE_PAGE_WRITER = 0x100acca0;     // the writer code page
constexpr std::uint32_t TEXT_WRITER = 0x100ad220;          // text records
constexpr std::uint32_t IMAGE_NUMBERS = 0x100c28d0;        // where the image records begin
constexpr std::uint32_t IMAGE_WRITER = 0x100c1040;         // image records
constexpr std::uint32_t PAGE_STATES_WRITER = 0x100bd380;   // class 2, the page states
constexpr std::uint32_t PROPERTY_WRITER = 0x100bb8f0;      // property records
constexpr std::uint32_t CELL_LAYOUT_WRITER = 0x100b8690;   // cell layouts after the classes

constexpr const char* RECORD0_TRACE = "the store trace of record 0 does not create record 0 (T027g)";
constexpr const char* SWAPPED_CODE_PAGE =
    "the writer code page 0x3f7: FUN_100acca0 swaps the bytes of each text block before compressing it "
    "(vErazODL.dll l. 102867), which the text writer and its trace do not";
constexpr const char* FIRST_IMAGE = "the first image record is not numbered \xC3\xA9" "crivain+0x4b4 after the text records";
constexpr const char* STORE_BEFORE_CELL_LAYOUT =
    "the store does not hold every record written before the 04 09: its count is not \xC3\xA9" "crivain+0x4b4 (T027g)";

// The records being built, their sections and directory entries, and the record store of
// Store mode.
struct Document {
    std::vector<qf::Bytes> records;
    Sections sections{};
    std::vector<DirectoryEntry> directory;
    std::optional<st::Store> store;

    // The number the next record receives. Record numbers are 16-bit; every caller of the
    // assembler keeps a document within them, so one past them is a program fault.
    [[nodiscard]] std::uint16_t next_record_number() const { return qf::narrow<std::uint16_t>(records.size()); }

    void append(std::vector<qf::SealedRecord>&& more) {
        records.insert(records.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    void append_to(std::size_t section, std::vector<qf::SealedRecord>&& more) {
        append_section(sections[section], std::move(more), records);
    }
    // Replays the trace of the records from `first` to `end`, by default the last one (store
    // mode only).
    [[nodiscard]] qf::ConvResult<void> check(std::uint32_t writer, const st::Trace& trace, std::size_t first,
                                             std::optional<std::size_t> end = std::nullopt) {
        const auto records_checked = emitted(first).first(end.value_or(records.size()) - first);
        return st::check_trace(*store, qf::function_name(writer), trace, records_checked,
                               qf::narrow<std::uint16_t>(first));
    }
    // The records from `first` to the end.
    [[nodiscard]] std::span<const qf::SealedRecord> emitted(std::size_t first) const {
        return std::span<const qf::SealedRecord>(records).subspan(first);
    }
};

// The trace of a text record: created with room for 16384 bytes, its head zeroed, the model
// and the blocks written in pieces, then the head fields, the seal.
st::Trace text_record_trace(const qf::SealedRecord& record) {
    const auto size = qf::narrow<std::uint32_t>(record.size());
    const std::uint32_t head = static_cast<std::uint32_t>(qf::deflate::TEXT_HEAD);
    st::Trace trace;
    trace.emplace_back(st::CreateOpen{16384, 0});
    trace.emplace_back(st::Zero{0, head, 0});
    st::append_writes_in_pieces(trace, record, head, size);
    // 02 00 and the header length; the nine segment ends; the nine flag bytes.
    const qf::ByteView bytes(record);
    for (auto [from, to] : {std::pair<std::uint32_t, std::uint32_t>{4, 6}, {6, 8}, {8, 26}, {26, 35}})
        st::append_write(trace, bytes.subspan(from, to - from), from);
    trace.emplace_back(st::Seal{0, qf::RecordKind::TEXT, size});
    trace.emplace_back(st::Close{0});
    return trace;
}

// The text records: the sealed ones, then those of the open text, compressed on the run's
// threads (or the calling thread alone); their order is the text's.
std::vector<qf::SealedRecord> text_records(std::vector<qf::SealedRecord>&& sealed, const qf::Bytes& text,
                                           qf::WorkerPool* workers, qf::deflate::RecordScratch& scratch) {
    const std::size_t slice = qf::deflate::TEXT_SLICE;
    const std::size_t count = (text.size() + slice - 1) / slice;
    std::vector<qf::SealedRecord> out = std::move(sealed);
    const std::size_t first = out.size();
    out.resize(first + count);
    qf::deflate::build_text_records(text, std::span(out).subspan(first), workers, &scratch);
    return out;
}

// The external targets and the link entries.
struct ResolvedLinks {
    std::vector<qf::SealedRecord> target_records;
    std::vector<LinkSpan> entries;
};

// The external-target records are written in `scratch`; without it (the caller holds them) only
// the link entries are made.
ResolvedLinks resolve_links(const WriterSections& s, const AssembleOptions& options, qf::deflate::RecordScratch* scratch) {
    // The external-target keys among the links, and the index of the link of each: most links
    // lead inside the document, so only these are held.
    std::vector<names::ExternalKey> keys;
    std::vector<std::size_t> key_links;
    for (std::size_t i = 0; i < s.named_links.size(); ++i) {
        if (auto key = names::parse_key(qf::as_bytes(s.named_links[i].target))) {
            keys.push_back(std::move(*key));
            key_links.push_back(i);
        }
    }
    names::NameTables tables = names::build_tables(options.document_names, keys, options.text_mode, scratch);

    ResolvedLinks out;
    out.target_records = std::move(tables.records);
    out.entries.reserve(s.named_links.size() + s.links.size());
    std::size_t next_key = 0;
    for (std::size_t i = 0; i < s.named_links.size(); ++i) {
        const NamedLink& link = s.named_links[i];
        if (next_key < key_links.size() && key_links[next_key] == i) {
            auto leaf = tables.leaves.find(keys[next_key++]);
            if (leaf != tables.leaves.end())
                out.entries.push_back({link.start, link.length, leaf->second + LEAF_BASE});
            continue;
        }
        std::string_view name(link.target);
        while (!name.empty() && name.front() == '#') name.remove_prefix(1);
        auto found = s.name_map.find(name);
        if (found != s.name_map.end()) out.entries.push_back({link.start, link.length, found->second});
    }
    out.entries.insert(out.entries.end(), s.links.begin(), s.links.end());
    return out;
}

// The table records of a run of `count` keys.
std::size_t table_records(std::size_t count) { return (count + PIECE - 1) / PIECE; }

// The group record of the levels and their table records.
std::size_t group_records(std::span<const GroupLevel> levels) {
    if (levels.empty()) return 0;
    std::size_t n = 1;
    for (const GroupLevel& level : levels) n += table_records(level.size());
    return n;
}

// The records a css document gets after the cell layouts and table instances of its tables:
// the table groups, the regions, the preformatted blocks, the image tables, the directory, the
// messages record, `name_records` of exported names and external targets, the two closing
// records.
std::size_t records_after_tables(const WriterSections& s, const AssembleOptions& options, std::size_t name_records) {
    std::size_t n = s.tables ? group_records(s.tables->table_groups) : 0;
    n += table_records(s.table_regions.size());
    if (s.pre_blocks && s.pre_blocks->count != 0) n += s.pre_blocks->records.size();
    n += s.image_table_records.size();
    n += 1;  // the directory
    if (options.messages_record) n += 1;
    return n + name_records + 2;
}

// The records of the tables of a legacy document: the header and entry records of shapes
// and of row groups, the cell layouts, the table group with its one table record, the
// regions and the table instances.
constexpr std::size_t LEGACY_TABLE_RECORDS = 9;

}  // namespace

namespace {

NameRecords name_records_in(const WriterSections& s, const AssembleOptions& options,
                            qf::deflate::RecordScratch& scratch) {
    NameRecords out;
    if (options.export_names != 0) {
        out.exported = names::write_records(export_lists(options.export_sources, s.name_map), options.text_mode, scratch);
    }
    out.targets = resolve_links(s, options, &scratch).target_records;
    return out;
}

}  // namespace

NameRecords name_records(const WriterSections& s, const AssembleOptions& options) {
    if (options.scratch != nullptr) return name_records_in(s, options, *options.scratch);
    // A scratch of its own only when the caller gives none: its 32 KB head table is cleared
    // when made. (An empty std::optional of it would clear its room too, as g++ builds it.)
    qf::deflate::RecordScratch own;
    return name_records_in(s, options, own);
}

std::size_t record_bound(const WriterSections& s, const AssembleOptions& options,
                         std::size_t name_record_count) {
    std::size_t n = 1;  // record 0
    n += s.sealed_text.size() + (s.text.size() + qf::deflate::TEXT_SLICE - 1) / qf::deflate::TEXT_SLICE;
    if (s.images) n += s.images->records.size();
    n += 2;  // the page states
    n += table_records(s.pages.size());
    n += table_records(s.runs_a_keys.size()) + table_records(s.runs_b_keys.size());
    n += group_records(s.paragraph_groups);
    n += s.kind_records.size() + s.link_kind_records.size();
    if (s.map_tables.map_count != 0) {
        if (auto plans = plan_map_records(s.map_tables)) n += plans->size();
    }
    n += table_records(s.objects.size());
    n += table_records(s.named_links.size() + s.links.size());
    if (s.tables) n += s.tables->class0_records.size() + s.tables->class1_records.size();
    if (s.legacy_tables) n += LEGACY_TABLE_RECORDS;
    return n + records_after_tables(s, options, name_record_count);
}


namespace {

// One assembly under way: the sections handed in, the records built so far and the fields of
// record 0 they fill in. Each step appends the records of one section (or of records in no
// section) in the document's order; in store mode it replays their trace and compares.
struct Assembly {
    WriterSections s;
    const AssembleOptions& options;
    Document doc;
    DocumentHeader header;
    css::cells::PageClasses classes;
    ResolvedLinks links;
    std::optional<std::vector<qf::SealedRecord>> exported_name_records;
    std::optional<NumberedShapes> legacy_shapes;
    std::size_t text_bytes = 0;  // the text's length: the text itself is let go once compressed
    // Made when the caller gives none. Held apart: an empty std::optional of it would clear
    // its 32 KB room with every assembly, as g++ builds it.
    std::unique_ptr<qf::deflate::RecordScratch> own_scratch{};

    // Where the records of the calling thread are compressed, one after another.
    qf::deflate::RecordScratch& scratch() {
        if (options.scratch != nullptr) return *options.scratch;
        if (!own_scratch) own_scratch = std::make_unique<qf::deflate::RecordScratch>();
        return *own_scratch;
    }

    // Record 0 stays a placeholder until the end; a document with tables or images creates it
    // in the record store first (store mode).
    qf::ConvResult<void> start() {
        doc.records.emplace_back();
        if (s.tables || s.images) {
            doc.store.emplace();
            auto made = doc.store->replay(st::Trace{st::Create{212}});
            if (!made) return tl::unexpected(std::move(made.error()));
            if (made->size() != 1 || made->front() != 0) return qf::refuse(qf::function_name(DOCUMENT_WRITER), RECORD0_TRACE);
        }
        // The code page whose text blocks the converter swaps is not ported.
        if (options.charset_mib == REFUSED_CHARSET) return qf::refuse(qf::function_name(CODE_PAGE_WRITER), SWAPPED_CODE_PAGE);
        return {};
    }

    // Section 0, the text records.
    qf::ConvResult<void> text() {
        std::vector<qf::SealedRecord> texts;
        {
            diag::PhaseTimer deflate(diag::Phase::Deflate);
            text_bytes = s.sealed_text.size() * qf::deflate::TEXT_SLICE + s.text.size();
            texts = text_records(std::move(s.sealed_text), s.text, options.workers, scratch());
        }
        qf::Bytes().swap(s.text);
        const std::size_t first = doc.records.size();
        doc.append_to(0, std::move(texts));
        if (doc.store) {
            // One record at a time: a trace holds a copy of its record's bytes.
            for (std::size_t i = first; i < doc.records.size(); ++i) {
                auto checked = doc.check(TEXT_WRITER, text_record_trace(doc.records[i]), i, i + 1);
                if (!checked) return tl::unexpected(std::move(checked.error()));
            }
        }
        return {};
    }

    // The images, in no section.
    qf::ConvResult<void> images() {
        if (!s.images) return {};
        if (doc.next_record_number() != s.images->first_number) return qf::refuse(qf::function_name(IMAGE_NUMBERS), FIRST_IMAGE);
        const std::size_t first = doc.records.size();
        doc.append(std::move(s.images->records));
        return doc.check(IMAGE_WRITER, s.images->trace, first);
    }

    // Section 13, class 2, the page states.
    qf::ConvResult<void> page_states() {
        std::vector<qf::Bytes> entries;
        entries.reserve(classes.classes.size());
        for (std::uint8_t flag : classes.classes) entries.push_back(page_state_entry(flag));
        const std::size_t first = doc.records.size();
        std::vector<qf::SealedRecord> records;
        records.push_back(class_header_record(2, entries.size()));
        records.push_back(class_entry_record(2, entries));
        doc.append_to(13, std::move(records));
        if (!doc.store) return {};
        const std::uint16_t starts[] = {0};
        return doc.check(PAGE_STATES_WRITER, css::cells::indexed_record(2, starts, entries), first);
    }

    // Section 1, the page table.
    qf::ConvResult<void> page_table() {
        std::vector<std::uint32_t> starts;
        starts.reserve(s.pages.size());
        for (const PageStart& p : s.pages) starts.push_back(p.start);
        const auto text_length = qf::narrow<std::uint32_t>(text_bytes);
        const std::size_t first = doc.records.size();
        doc.append_to(1, run_tables(4, starts, classes.class_index, text_length, ColumnPosition::A));
        if (!doc.store) return {};
        return doc.check(PAGE_TABLE_WRITER, run_tables_trace(4, starts, classes.class_index, text_length), first);
    }

    // Sections 2 and 3, the runs.
    qf::ConvResult<void> runs() {
        const std::size_t first = doc.records.size();
        doc.append_to(2, run_tables(0, s.runs_a_keys, s.runs_a_values, 0xFFFFFFFFu, ColumnPosition::B));
        doc.append_to(3, run_tables(1, s.runs_b_keys, s.runs_b_values, 0xFFFFFFFFu, ColumnPosition::B));
        if (!doc.store) return {};
        st::Trace trace = run_tables_trace_b(0, s.runs_a_keys, s.runs_a_values);
        st::Trace more = run_tables_trace_b(1, s.runs_b_keys, s.runs_b_values);
        trace.insert(trace.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        return doc.check(RUN_TABLES_WRITER, trace, first);
    }

    // The paragraph groups, in no section.
    qf::ConvResult<void> paragraph_groups() {
        if (s.paragraph_groups.empty()) return {};
        header.paragraph_groups = grouped_table(GROUP_SET_PARAGRAPHS, s.paragraph_groups, doc.records);
        if (!doc.store) return {};
        return grouped_table_trace(*doc.store, s.paragraph_groups, header.paragraph_groups, doc.records);
    }

    // The shapes of a legacy document are numbered before the property records: their refusal
    // is the only one a legacy document can meet, and it must come before the property
    // records, whose 16-bit offsets only the tables of such a refused document could pass.
    qf::ConvResult<void> legacy_shape_numbers() {
        if (!s.legacy_tables) return {};
        auto numbered = number_legacy_shapes(*s.legacy_tables);
        if (!numbered) return tl::unexpected(std::move(numbered.error()));
        legacy_shapes = std::move(*numbered);
        return {};
    }

    // The property records, in no section.
    qf::ConvResult<void> property_records() {
        const bool linked = !links.entries.empty();
        for (const PropertyKindEntry* entry : order_property_records(s.kind_records, s.link_kind_records, linked)) {
            const std::size_t first = doc.records.size();
            doc.directory.push_back({doc.next_record_number(), entry->kind, 1});
            doc.records.push_back(property_record(*entry));
            if (doc.store) {
                auto checked = doc.check(PROPERTY_WRITER, st::sealed_record_trace(doc.records.back()), first);
                if (!checked) return tl::unexpected(std::move(checked.error()));
            }
        }
        return {};
    }

    // Section 17, the map tables.
    qf::ConvResult<void> map_tables() {
        if (s.map_tables.map_count == 0) return {};
        auto maps = map_records(s.map_tables);
        if (!maps) return tl::unexpected(std::move(maps.error()));
        const std::size_t first = doc.records.size();
        doc.append_to(17, std::move(maps->records));
        if (!doc.store) return {};
        return check_map_trace(*doc.store, maps->trace, doc.emitted(first), qf::narrow<std::uint16_t>(first));
    }

    // Section 4, the object positions.
    qf::ConvResult<void> objects() {
        std::vector<std::uint32_t> keys, values;
        keys.reserve(s.objects.size());
        values.reserve(s.objects.size());
        for (const ObjectEntry& o : s.objects) {
            keys.push_back(o.position);
            values.push_back(o.value);
        }
        const std::size_t first = doc.records.size();
        doc.append_to(4, object_table(keys, values));
        if (!doc.store) return {};
        return object_table_trace(*doc.store, keys, values, doc.emitted(first), qf::narrow<std::uint16_t>(first));
    }

    // Section 5, the links.
    qf::ConvResult<void> link_entries() {
        const std::size_t first = doc.records.size();
        doc.append_to(5, link_table(links.entries));
        if (!doc.store) return {};
        return link_table_trace(*doc.store, links.entries, doc.emitted(first), qf::narrow<std::uint16_t>(first));
    }

    // The tables of a legacy document.
    void legacy_tables() {
        header.table_groups =
            append_legacy_tables(*s.legacy_tables, std::move(*legacy_shapes), doc.records, doc.sections, doc.directory);
    }

    // The tables of a css document: the class records of sections 11 and 12, the cell layouts
    // and the table groups; then the regions (section 6), the preformatted blocks (section 7),
    // the image tables and the table instances.
    qf::ConvResult<void> css_tables() {
        std::vector<qf::SealedRecord> instances;
        if (s.tables) {
            auto written = cell_layouts();
            if (!written) return tl::unexpected(std::move(written.error()));
            instances = std::move(*written);
        }
        doc.append_to(6, region_table(s.table_regions, PIECE));
        if (s.pre_blocks && s.pre_blocks->count == 0 && !s.pre_blocks->records.empty())
            qf::internal_error("preformatted-block records with a count of 0");
        if (s.pre_blocks && s.pre_blocks->count != 0) {
            doc.directory.push_back({doc.next_record_number(), s.pre_blocks->kind, s.pre_blocks->count});
            doc.append_to(7, std::move(s.pre_blocks->records));
        }
        if (!s.image_table_records.empty()) {
            doc.directory.push_back({doc.next_record_number(), 9, qf::narrow<std::uint16_t>(s.image_table_records.size())});
            doc.append(std::move(s.image_table_records));
        }
        if (!instances.empty()) {
            doc.directory.push_back({doc.next_record_number(), 11, qf::narrow<std::uint16_t>(instances.size())});
            doc.append(std::move(instances));
        }
        return {};
    }

    // The class records of a css document's tables, then its cell layouts, which the writer of
    // its tables makes in the store; answers the table-instance records that come later.
    qf::ConvResult<std::vector<qf::SealedRecord>> cell_layouts() {
        TableSections& t = *s.tables;
        if (!doc.store) qf::internal_error("writer_tables make the store");
        const std::size_t first = doc.records.size();
        doc.append_to(11, std::move(t.class0_records));
        doc.append_to(12, std::move(t.class1_records));
        {
            auto checked = check_class_trace(*doc.store, t.class_trace, doc.emitted(first), qf::narrow<std::uint16_t>(first));
            if (!checked) return tl::unexpected(std::move(checked.error()));
        }
        if (doc.store->record_count() != doc.records.size())
            return qf::refuse(qf::function_name(CELL_LAYOUT_WRITER), STORE_BEFORE_CELL_LAYOUT);
        if (!t.cell_layout_writer) qf::internal_error("tables without a cell-layout writer");
        auto written = t.cell_layout_writer->write(*doc.store, doc.next_record_number());
        if (!written) return tl::unexpected(std::move(written.error()));
        // The records still to come must be numbered within 16 bits, as the store's are.
        const std::size_t names =
            (exported_name_records ? exported_name_records->size() : 0) + links.target_records.size();
        if (doc.records.size() + written->cell_layouts.size() + written->table_instances.size() +
                records_after_tables(s, options, names) >
            MAX_DOCUMENT_RECORDS) {
            return qf::fail_code(qf::E_STORE_FULL);
        }
        doc.append(std::move(written->cell_layouts));
        if (!t.table_groups.empty()) header.table_groups = grouped_table(GROUP_SET_TABLES, t.table_groups, doc.records);
        return std::move(written->table_instances);
    }

    // The directory, then the messages record.
    void directory_and_messages() {
        sort_directory(doc.directory);
        header.directory = doc.next_record_number();
        doc.records.push_back(directory_record(doc.directory));
        if (options.messages_record) {
            header.messages = doc.next_record_number();
            doc.records.push_back(*options.messages_record);
        }
    }

    // Section 16, the exported names, then the external targets.
    void names_section() {
        std::vector<qf::SealedRecord> exported;
        if (exported_name_records) {
            exported = std::move(*exported_name_records);
        } else if (options.export_names != 0) {
            exported = names::write_records(export_lists(options.export_sources, s.name_map), options.text_mode, scratch());
        }
        header.exported_name_records = qf::narrow<std::uint16_t>(exported.size());
        header.link_target_records = qf::narrow<std::uint16_t>(links.target_records.size());
        doc.append_to(16, std::move(exported));
        doc.append_to(16, std::move(links.target_records));
    }

    // The two closing records, then record 0 from everything numbered above.
    AssembledDocument finish(std::uint64_t date) {
        header.first_closing = doc.next_record_number();
        doc.records.push_back(closing_record());
        doc.records.push_back(closing_record());
        header.date = date;
        header.text_bytes = qf::narrow<std::uint32_t>(text_bytes);
        header.page_count = s.pages.size();
        header.text_mode = options.text_mode;
        header.sections = doc.sections;
        doc.records[0] = header_record(header);
        return AssembledDocument{std::move(doc.records), qf::narrow<std::uint32_t>(links.entries.size())};
    }
};

}  // namespace

qf::ConvResult<AssembledDocument> assemble(WriterSections s, const AssembleOptions& options, std::uint64_t date,
                                           std::optional<std::vector<qf::SealedRecord>> link_target_records,
                                           std::optional<std::vector<qf::SealedRecord>> exported_name_records) {
    diag::PhaseTimer timer(diag::Phase::Assemble);

    // The page classes, the external targets and the link entries.
    for (const PageStart& p : s.pages) {
        if (p.flag > 1) qf::internal_error("page flag above 1");
    }
    Assembly a{std::move(s), options, {}, {}, {}, {}, std::move(exported_name_records), std::nullopt};
    a.classes = css::cells::page_classes(a.s.pages);
    a.links = resolve_links(a.s, options, link_target_records ? nullptr : &a.scratch());
    if (link_target_records) a.links.target_records = std::move(*link_target_records);

    for (const auto step : {&Assembly::start, &Assembly::text, &Assembly::images, &Assembly::page_states,
                            &Assembly::page_table, &Assembly::runs, &Assembly::paragraph_groups,
                            &Assembly::legacy_shape_numbers, &Assembly::property_records, &Assembly::map_tables,
                            &Assembly::objects, &Assembly::link_entries}) {
        if (auto done = (a.*step)(); !done) return tl::unexpected(std::move(done.error()));
    }
    if (a.s.legacy_tables) {
        a.legacy_tables();
    } else if (auto tables = a.css_tables(); !tables) {
        return tl::unexpected(std::move(tables.error()));
    }
    a.directory_and_messages();
    a.names_section();
    return a.finish(date);
}

}  // namespace quorbel::sdoc
