/*
 * Closes a finished document builder into the sections the assembler takes. One internal routine
 * serves both public entry points, which differ in whether the builder's format runs and paragraph
 * groups are taken from it or left in place. A WriterState travels through the passes: runs are
 * counted and copied first, tables, images and groups are read next, formats are then resolved to
 * properties, and the format indices in the runs are replaced after that. Several steps read what
 * an earlier one produced, so they cannot be reordered freely. A step that fails ends the close
 * with an error, and the half-built sections are dropped.
 */
#include "css/cells/close.hpp"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "css/cells/classes.hpp"
#include "css/cells/columns.hpp"
#include "css/cells/groups.hpp"
#include "css/cells/layouts.hpp"
#include "css/cells/links.hpp"
#include "css/cells/pages.hpp"
#include "css/cells/properties.hpp"
#include "css/cells/section4.hpp"
#include "css/cells/state.hpp"
#include "css/cells/tables.hpp"
#include "css/cells/warning.hpp"
#include "sdoc/class_entries.hpp"

namespace quorbel::css::cells {

namespace qf = quorbel_format;
using builder::FormatRun;
using builder::NONE;

namespace {

constexpr std::uint32_t E_RANGE = 0x80000000u;
constexpr std::uint32_t E_STATE = 0xFFFFFFFFu;

// The image reference state bit of a reference that is part of a larger image record.
constexpr std::uint8_t IMAGE_SHARED = 1;

// Counts one use of each run's format and copies the runs (or takes them from `taken`, the
// builder's, when given); a format index at or past `format_count` fails with E_RANGE.
qf::ConvResult<void> count_runs(std::span<const FormatRun> runs, std::size_t format_count,
                                std::vector<FormatUse>& uses, std::vector<FormatRun>& copy,
                                std::vector<FormatRun>* taken) {
    uses.assign(format_count, FormatUse{});
    for (const FormatRun& run : runs) {
        if (run.format >= format_count) return qf::fail_code(E_RANGE);
        ++uses[run.format].uses;
    }
    // `runs` may view the very vector that `taken` points to, so the counting loop has to finish
    // before the exchange empties it. A bad index returns earlier and leaves that vector as it
    // was.
    copy = taken != nullptr ? std::exchange(*taken, {}) : copy_runs(runs);
    return {};
}

// The first matching test decides. IGNORE_TABLES wins over the rest, so a word with it and
// USE_MINIMUM_DEPTH set passes. The close asks only when the document has tables.
qf::ConvResult<void> check_table_options(std::uint32_t options) {
    if (options & IGNORE_TABLES) return {};
    if (options & UNFOLD_FULL_PAGE_TABLES) {
        return qf::refuse("FUN_100b6040", "UnfoldFullPageTables (+0x270 & 8): a table alone in its paragraph");
    }
    if (options & USE_MAXIMUM_BOTTOM_REACH) {
        return qf::refuse("FUN_100b6320", "UseMaximumBottomReach (+0x270 & 4): the ranges of \xC3\xA9" "crivain[0x1c]");
    }
    if (options & USE_MINIMUM_DEPTH) {
        return qf::refuse("FUN_100b63e0", "UseMinimumDepth (+0x270 & 2): the text rewrite of a table set aside");
    }
    return {};
}

// Reads the `start` field of whatever entry type it gets, so instance spans, pre items, group
// spans and format runs share one check.
template <class Entry>
bool starts_do_not_grow(std::span<const Entry> entries) {
    return find_non_increasing(entries, [](const Entry& e) { return e.start; });
}

// The first instance past the limit the reader tells apart: the instance count and its start.
struct InstanceLimit {
    std::uint64_t count = 0;
    std::uint32_t start = 0;
};

// The table sections of a laid-out table pass, with the instance ranges for the column spans
// and, past the instance limit, where the first instance past it starts. The pass's pools are
// rewritten with the cell formats' properties; its instances and cell starts move into the
// cell-layout writer.
struct LaidOutTables {
    sdoc::TableSections sections;
    std::vector<TextRange> ranges;
    std::optional<InstanceLimit> limit;
};

// Consumes `tables`: the instances and cell starts are moved out at the end, once the steps that
// read them are done, and `close` then drops the rest of the pass.
qf::ConvResult<LaidOutTables> table_sections(TablePassResult& tables, const WriterState& state) {
    // Has to come before the class records are laid out, because it rewrites the pools they are
    // made from. `close` has run `format_properties` by then.
    if (auto applied = apply_cell_formats(tables.table_layouts, tables.row_groups, state.cell_format_uses); !applied) {
        return tl::unexpected(std::move(applied.error()));
    }
    auto layouts = layout_class_records(tables);
    if (!layouts) return tl::unexpected(std::move(layouts.error()));
    auto groups = group_class_records(tables);
    if (!groups) return tl::unexpected(std::move(groups.error()));

    LaidOutTables out;
    sdoc::TableSections& t = out.sections;
    auto class0 = seal_class_records(0, *layouts);
    if (!class0) return tl::unexpected(std::move(class0.error()));
    auto class1 = seal_class_records(1, *groups);
    if (!class1) return tl::unexpected(std::move(class1.error()));
    auto trace0 = class_record_trace(0, *layouts);
    if (!trace0) return tl::unexpected(std::move(trace0.error()));
    auto trace1 = class_record_trace(1, *groups);
    if (!trace1) return tl::unexpected(std::move(trace1.error()));
    append_trace(*trace0, std::move(*trace1));
    auto levels = instance_levels(tables);
    if (!levels) return tl::unexpected(std::move(levels.error()));

    // Indices start at 0, so the element at TABLE_INSTANCE_LIMIT is the first one past the limit.
    // With a limit of 65536, 65536 instances record nothing, while 65537 record that count and the
    // start of the last instance.
    if (tables.instances.size() > TABLE_INSTANCE_LIMIT) {
        out.limit = InstanceLimit{tables.instances.size(),
                                  qf::get_u32le(tables.instances[TABLE_INSTANCE_LIMIT], INSTANCE_START)};
    }
    // Each level is tested by itself: starts have to grow within a depth, not from one depth to
    // the next.
    for (const sdoc::GroupLevel& level : *levels) {
        if (starts_do_not_grow(std::span<const InstanceSpan>(level))) {
            return qf::refuse("FUN_100c5030",
                              "a depth of the instance table whose starts do not grow: FUN_100c5030 wraps the key "
                              "deltas and sdoc::table_record writes the wrap as is, but no vErazO reference exercises "
                              "such a depth");
        }
    }
    // Taken here because the instances move into the cell-layout writer a few lines below.
    out.ranges = instance_ranges(tables.instances);

    t.class0_records = std::move(*class0);
    t.class1_records = std::move(*class1);
    t.class_trace = std::move(*trace0);
    t.table_groups = std::move(*levels);
    t.cell_layout_writer = std::make_unique<CellLayouts>(std::move(tables.instances), std::move(tables.cell_starts));
    return out;
}

}  // namespace

// Rounds the text up to whole records and adds one. Lengths 1 and 0x8000 both give 2, and 0x8001
// gives 3, since 0x8001 + 0x7FFF is 0x10000 and shifting that right by 15 leaves 2.
std::uint32_t first_image_record(std::uint32_t text_length) {
    if (text_length == 0) return 1;
    return ((text_length + 0x7FFFu) >> 15) + 1;
}

qf::ConvResult<void> check_shared_images(const builder::DocumentBuilder& builder,
                                         std::span<const sdoc::ImageTableEntry> written) {
    const auto& references = builder.images.references;
    // The first flagged reference decides the outcome; later ones are not looked at.
    const auto shared = std::find_if(references.begin(), references.end(),
                                     [](const builder::ImageReference& r) { return (r.state & IMAGE_SHARED) != 0; });
    if (shared == references.end()) return {};
    const std::uint32_t key = shared->image_record;
    // The binary search relies on `written` ascending by stream offset. When no images were
    // written the span is empty, so a flagged reference ends in E_RANGE, as does one whose key is
    // NONE.
    if (key != NONE && std::ranges::binary_search(written, key, {}, &sdoc::ImageTableEntry::stream_offset)) {
        return qf::refuse("FUN_100c2c00",
                          "an image record with +0x18 bit 0 (an image shared by a larger record): bytes +0x10..+0x13 "
                          "of its entry of +0x198 are a stack byte FUN_100c2c00 never writes, which FUN_100b4ad0 and "
                          "FUN_100b4b70 read");
    }
    return qf::fail_code(E_RANGE);
}

namespace {

// The close; `owner`, when given, is the builder itself, whose runs and groups it takes.
qf::ConvResult<sdoc::WriterSections> close(const builder::DocumentBuilder& builder, builder::DocumentBuilder* owner,
                                           std::uint32_t table_options, const ImageWriter& write_images) {
    // Tested before anything is read or taken, so this refusal leaves the builder as it was.
    if (builder.page.marker != NONE) {
        return qf::refuse("FUN_10018370", "a page still open: the final flush (Converter::finish) was not run");
    }
    WriterState state;
    state.table_options = table_options;

    // Later steps work on the copies in `state`. With an owner, the builder's own run lists are
    // empty once counted, so code below that needs runs has to read `state.paragraph_runs` or
    // `state.character_runs`.
    if (auto counted = count_runs(builder.paragraph_runs.runs, builder.paragraph_formats.records.size(),
                                  state.paragraph_uses, state.paragraph_runs,
                                  owner != nullptr ? &owner->paragraph_runs.runs : nullptr);
        !counted) {
        return tl::unexpected(std::move(counted.error()));
    }
    if (auto counted = count_runs(builder.character_runs.runs, builder.character_formats.records.size(),
                                  state.character_uses, state.character_runs,
                                  owner != nullptr ? &owner->character_runs.runs : nullptr);
        !counted) {
        return tl::unexpected(std::move(counted.error()));
    }

    std::optional<TablePassResult> tables;
    // Without tables the option word is not checked, `tables` stays empty, and the table sections
    // and the limit warning further down are left out.
    if (builder.tables.table_total != 0) {
        if (auto options = check_table_options(table_options); !options) return tl::unexpected(std::move(options.error()));
        auto passed = table_pass(builder, table_options, state);
        if (!passed) return tl::unexpected(std::move(passed.error()));
        tables = std::move(*passed);
    }

    const std::uint32_t text_length = builder.position();
    sdoc::WriterSections out;
    std::vector<sdoc::ImageTableEntry> written;
    std::vector<qf::SealedRecord> image_table;
    // Image numbering starts after the text's records, so the text length must be known first.
    // Without an image stream `written` stays empty, and the steps below still take it.
    if (builder.images.stream_count != 0) {
        auto images = write_images(first_image_record(text_length));
        if (!images) return tl::unexpected(std::move(images.error()));
        written = std::move(images->entries);
        image_table = std::move(images->table_records);
        out.images = std::move(images->sections);
    }
    if (auto shared = check_shared_images(builder, written); !shared) return tl::unexpected(std::move(shared.error()));

    if (auto groups = group_pass(builder, state); !groups) return tl::unexpected(std::move(groups.error()));
    // Swapping with an empty temporary gives the memory back, which clearing the vector need not
    // do. The group pass has read the builder's groups by now, and later steps use `state.groups`.
    if (owner != nullptr) decltype(owner->groups.records)().swap(owner->groups.records);
    if (auto properties = format_properties(state, builder); !properties) {
        // One code is turned into a named refusal here; any other error passes through unchanged.
        const auto* code = std::get_if<qf::DllCode>(&properties.error());
        if (code != nullptr && code->code == E_KIND_PAST_BYTE) {
            return qf::refuse("FUN_100bee00", "a kind past 0xff entries: the widening of FUN_100bfb50 is not ported");
        }
        return tl::unexpected(std::move(properties.error()));
    }

    std::vector<TextRange> instance_spans;
    std::optional<InstanceLimit> instance_limit;
    if (tables) {
        auto laid = table_sections(*tables, state);
        if (!laid) return tl::unexpected(std::move(laid.error()));
        instance_spans = std::move(laid->ranges);
        instance_limit = laid->limit;
        out.tables = std::move(laid->sections);
        // The ranges, the limit and the sections are out of the pass, so what remains of it can be
        // freed before the other sections are built.
        tables.reset();
    }

    auto objects = section4_entries(builder, written);
    if (!objects) return tl::unexpected(std::move(objects.error()));
    out.objects = std::move(*objects);

    auto maps = map_areas(builder);
    if (!maps) return tl::unexpected(std::move(maps.error()));
    auto map_stream = sdoc::pack_item_lists(*maps);
    if (!map_stream) return tl::unexpected(std::move(map_stream.error()));
    out.map_tables = std::move(*map_stream);

    // Takes the words of the packed map stream, so the image maps have to be packed before the
    // links are listed.
    auto links = link_list(builder, out.map_tables.map_words());
    if (!links) return tl::unexpected(std::move(links.error()));
    out.links = std::move(*links);

    // The run copies still hold format indices here.
    auto pre = pre_items(state.paragraph_runs, builder, state.character_runs, DocumentText{builder.sealed_text, builder.text});
    if (!pre) return tl::unexpected(std::move(pre.error()));
    if (starts_do_not_grow(std::span<const PreItem>(*pre))) {
        return qf::refuse("FUN_100c5030",
                          "pre items whose starts do not grow: FUN_100c5030 wraps the key deltas and "
                          "sdoc::column_record writes the wrap as is, but no vErazO reference exercises non-growing "
                          "starts in section 7");
    }
    out.table_regions = column_spans(pre_ranges(*pre), instance_spans);
    if (!pre->empty()) {
        sdoc::PreBlocks blocks;
        blocks.records = pre_item_table(*pre);
        // Counts the table records, not the pre items: one record can hold several items.
        blocks.count = qf::narrow<std::uint16_t>(blocks.records.size());
        out.pre_blocks = std::move(blocks);
    }

    // From here on `format` in the run copies holds a property, no longer an index. The pre items
    // above had to be found before this, and the columns split off below carry the properties.
    if (!runs_to_properties(state)) return qf::fail_code(E_STATE);
    auto levels = group_levels(state);
    if (!levels) return tl::unexpected(std::move(levels.error()));
    for (const sdoc::GroupLevel& level : *levels) {
        if (starts_do_not_grow(std::span<const GroupSpan>(level))) {
            return qf::refuse("FUN_100c5030",
                              "a paragraph group whose starts do not grow: FUN_100c5030 wraps the key deltas and "
                              "sdoc::grouped_table writes the wrap as is, but no vErazO reference exercises such a group");
        }
    }
    out.paragraph_groups = std::move(*levels);
    // The levels hold what the document keeps of the groups: a whole site's groups are not held
    // twice while the rest is closed.
    decltype(state.groups)().swap(state.groups);

    out.image_table_records = std::move(image_table);

    if (instance_limit) {
        out.table_limit_warning = table_limit_warning(builder.pages, builder, instance_limit->count, instance_limit->start);
    }

    out.kind_records = collect_kind_records(state);
    if (starts_do_not_grow(std::span<const FormatRun>(state.paragraph_runs))) {
        return qf::refuse("FUN_100c5030",
                          "paragraph runs whose starts do not grow: FUN_100c5030 wraps the key deltas and "
                          "sdoc::run_tables writes the wrap as is, but no vErazO reference exercises such runs");
    }
    if (starts_do_not_grow(std::span<const FormatRun>(state.character_runs))) {
        return qf::refuse("FUN_100c5030",
                          "character runs whose starts do not grow: FUN_100c5030 wraps the key deltas and "
                          "sdoc::run_tables writes the wrap as is, but no vErazO reference exercises such runs");
    }
    // Each run copy is let go once split into its columns.
    std::tie(out.runs_a_keys, out.runs_a_values) = split_pairs(state.paragraph_runs);
    decltype(state.paragraph_runs)().swap(state.paragraph_runs);
    std::tie(out.runs_b_keys, out.runs_b_values) = split_pairs(state.character_runs);
    decltype(state.character_runs)().swap(state.character_runs);

    auto pages = page_records(builder.pages, text_length);
    if (!pages) return tl::unexpected(std::move(pages.error()));
    auto pooled = intern_page_properties(*pages);
    if (!pooled) return tl::unexpected(std::move(pooled.error()));
    // Compares the class order that interning gave with the one `page_classes` gives. A difference
    // refuses the document before the pages move into the sections.
    if (*pooled != page_classes(*pages)) {
        return qf::refuse("FUN_100c42d0",
                          "the class-2 order of the Shell sort FUN_10030940 differs from the one sdoc::assemble writes");
    }
    out.pages = std::move(*pages);
    out.colour_use = state.colour_use;
    return out;
}

}  // namespace

qf::ConvResult<sdoc::WriterSections> close_writer(const builder::DocumentBuilder& builder, std::uint32_t table_options,
                                                  const ImageWriter& write_images) {
    // With no owner the runs are copied and the builder's groups stay in place.
    return close(builder, nullptr, table_options, write_images);
}

qf::ConvResult<sdoc::WriterSections> close_document(builder::DocumentBuilder& builder, std::uint32_t table_options,
                                                    const ImageWriter& write_images) {
    // `builder` and `owner` name the same object, so what is taken through one is gone from the
    // other. If a later step fails, runs and groups already taken are not put back.
    return close(builder, &builder, table_options, write_images);
}

}  // namespace quorbel::css::cells
