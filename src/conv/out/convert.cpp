/*
 * Turns a conversion request into the records of a document, and those into the bytes of a Palm
 * database. convert_to_pdb calls convert_observed, and calls it again in UTF-8 mode when the first
 * run counted characters that the charset could not hold. convert_observed drives one Converter
 * through a fixed order of steps: refusals, setup, page loop, images, bookmarks file, finish,
 * close, name records, assembly and the patches of record 0. The steps share the converter's
 * builder, so each relies on what the earlier ones left there. A step that fails ends the run with
 * its error, and `place` tells the caller which page it came from, where one is known.
 */
#include "conv/out/convert.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "conv/bookmarks.hpp"
#include "conv/converter.hpp"
#include "conv/export_names.hpp"
#include "conv/imgout.hpp"
#include "conv/link/files.hpp"
#include "conv/link_names.hpp"
#include "conv/out/exports.hpp"
#include "conv/out/images.hpp"
#include "conv/out/loop.hpp"
#include "conv/out/messages.hpp"
#include "conv/out/pages.hpp"
#include "conv/out/setup.hpp"
#include "css/builder/bookmarks.hpp"
#include "css/builder/finish.hpp"
#include "css/cells/close.hpp"
#include "css/cells/pages.hpp"
#include "diag.hpp"
#include "diag/clock.hpp"
#include "diag/timings.hpp"
#include "files/lookup.hpp"
#include "quorbel_format/document_header.hpp"
#include "quorbel_format/pdb.hpp"
#include "sdoc/assemble.hpp"
#include "sdoc/header.hpp"

namespace quorbel::conv::out {

namespace qf = quorbel_format;
namespace header_at = quorbel_format::header_at;

namespace {

// Step 7: Export all needs the lookup by name, and the request's flag must agree with the list.
bool export_unported(const ConversionRequest& request) {
    // With the export-all bit set, the by-name bit must be set too and request.export_all must be
    // true. With it clear, request.export_all must be false, and the by-name bit may be either.
    const bool export_all = (request.options.targets & TARGETS_EXPORT_ALL) != 0;
    const bool by_name = (request.options.targets & TARGETS_LOOKUP_BY_NAME) != 0;
    return (export_all && !by_name) || request.export_all != export_all;
}

// What this engine refuses of a request before it builds anything but the messages record
// (steps 4 to 9, in their order).
ConvResult<void> refuse_unported(const ConversionRequest& request) {
    const ListOptions& list = request.options;
    // The charset and path of the bookmarks file count only with use_file; without it, a leftover
    // source_charset refuses nothing.
    if (list.use_file) {
        if (list.source_charset != 0) {
            return qf::refuse("FUN_10024510",
                              "a <Bookmarks> file with a Source/CharSet: the parse with session +0x1b0 set is not "
                              "ported");
        }
        // Past this check, use_file implies a path, which convert_observed later dereferences to
        // convert the bookmarks file.
        if (!list.bookmarks_file) {
            return qf::refuse("FUN_0042bb70",
                              "a <Bookmarks> document with UseFile and no Path: whether string 8 is NULL then (the "
                              "named-anchor branch) is not read");
        }
    }
    if (list.use_named_anchors) {
        return qf::refuse("FUN_100247b0",
                          "a <Bookmarks> document with UseNamedAnchors: FUN_10024830 calls FUN_100247b0 (session "
                          "+0x1d8 = NamedAnchorType 1..3), whose slots +0x28 and +0x38 are not ported");
    }
    if (request.command_line_externals) {
        return qf::refuse("FUN_0042bd40",
                          "an external document of the command line: vErazO.exe sends only the Specifications of the "
                          "list (0x5020038), what it would send for this one is not established");
    }
    if (export_unported(request)) {
        return qf::refuse("FUN_100b39f0", "Export all without writer +0x310 & 8 (FUN_100b38d0 not run): not established");
    }
    // The search is for a backslash and a capital X anywhere in the title, so "\Xtitle" is caught
    // and "\x" is not.
    if (request.title.find("\\X") != std::string::npos) {
        return qf::refuse("FUN_10024ea0",
                          "a \\X macro in Destination/Title (\\Xtitle: title of page 0, undefined without <title>, "
                          "B12g)");
    }
    if (request.sources.empty()) return qf::refuse("FUN_10011530", "a document without source");
    return {};
}

// Lets go of the link entries, which only the writer close reads (it copied what the document
// needs, and took the runs and paragraph groups itself), so that they are not held while the
// document is assembled. The names, targets, pages and bookmarks stay: the name records read them.
void release_closed(css::builder::DocumentBuilder& builder) {
    // (Assigning {} would keep the memory: it clears through the initializer-list overload.)
    decltype(builder.links)().swap(builder.links);
}

// Step 16: the exported-names records (when the document exports all its names) and the
// external-target records.
struct NameRecords {
    // No value means that the document does not export its names, which differs from an export
    // that made an empty list; convert_observed counts no value as zero records.
    std::optional<std::vector<qf::SealedRecord>> exported;
    std::vector<qf::SealedRecord> targets;
};

ConvResult<NameRecords> name_records(const css::builder::DocumentBuilder& builder, bool export_all) {
    diag::PhaseTimer timer(diag::Phase::Names);
    NameRecords out;
    if (export_all) {
        // The table is needed only until its records are written, so it lives in this block and is
        // gone before the external targets are handled.
        auto table = export_table(builder);
        if (!table) return tl::unexpected(std::move(table.error()));
        auto records = export_names::write_records(*table);
        if (!records) return tl::unexpected(std::move(records.error()));
        out.exported = std::move(*records);
    }
    // Written whether or not the document exports its own names, since these records serve the
    // links that lead out of it.
    auto targets = link_names::write_records(builder.externals);
    if (!targets) return tl::unexpected(std::move(targets.error()));
    out.targets = std::move(*targets);
    return out;
}

}  // namespace

Record0Charset record0_charset(std::uint32_t document_charset) {
    switch (document_charset) {
        case 3: case 4: case 2252: return {0, 2252};
        case 10: case 2253: return {0, 2253};
        case 11: case 2255: return {0, 2255};
        case 12: case 2254: return {0, 2254};
        case 57: case 113: case 2025: return {0, 2025};
        case 106: return {0x0008, 106};
        case 1015: return {0x0010, 1013};
        case 2026: case 2101: return {0, 2026};
        // Zero lands here and gives flags 0 and charset 0. A number over 16 bits loses its high
        // part: 65537 (0x10001) gives 1.
        default: return {0, static_cast<std::uint16_t>(document_charset & 0xFFFF)};
    }
}

ConvResult<ObservedDocument> convert_observed(const ConversionRequest& request, std::uint64_t date, bool& text_page,
                                              RefusalPlace& place, PageSink& sink,
                                              bool utf8_document) {
    // The caller's place may still hold a page from an earlier run, so it is cleared first; a
    // refusal before the page loop then names no page.
    place = {};
    const ListOptions& list = request.options;
    if (!list.notes.empty()) {
        return qf::refuse("FUN_00429bf0", "a list option whose reader in the DLL is not established");
    }
    // Made before the unported checks, so an error in the messages is reported ahead of any
    // refusal of refuse_unported. The record is kept until the assembly options take it.
    auto messages = messages_record(list);
    if (!messages) return tl::unexpected(std::move(messages.error()));
    if (auto unported = refuse_unported(request); !unported) return tl::unexpected(std::move(unported.error()));

    Converter converter(list);
    converter.utf8_document = utf8_document;
    // Two files whose names differ only in letter case stay two pages.
    link::CaseKeys case_keys;
    // The builder gets only the address of case_keys, so that object must stay in this scope for
    // as long as the builder does its work.
    converter.builder.case_keys = &case_keys;
    if (auto set_up = set_up_converter(converter, request); !set_up) return tl::unexpected(std::move(set_up.error()));
    css::builder::DocumentBuilder& builder = converter.builder;

    // A document whose sources alone are more pages than it may hold is refused before the loop
    // converts the first of them, as the loop refuses it at its page too many.
    if (request.count_sources_first) {
        // The refusal is asked for most + 1, the first count past the limit, and not for the real
        // number of sources: with a limit of 10 it is asked about 11 pages.
        const std::size_t most = request.most_pages.value_or(css::cells::MAX_PAGES);
        if (sources_past(request, most))
            if (auto within = css::cells::page_count_refusal(most + 1, most); !within)
                return tl::unexpected(std::move(within.error()));
    }

    // The loop result carries the charset, the site and the undefined byte counts that the steps
    // below need, so none of them can move ahead of it.
    auto loop = run_page_loop(converter, request, sink, text_page, place);
    if (!loop) return tl::unexpected(std::move(loop.error()));
    ObservedDocument out;
    out.warnings = std::move(loop->warnings);
    out.document_charset = loop->document_charset;

    // Receives the index of the image that was refused; it is read only on failure, and checked
    // against the entries because the failure may leave it naming none.
    std::size_t image_at = 0;
    if (auto loaded = images(builder, list.link_options, list.maximum_offsite_depth, loop->site, sink, &image_at);
        !loaded) {
        // An image is refused once every page is read: the refusal names the image and the page
        // that shows it first.
        if (image_at < builder.images.entries.size()) {
            const css::builder::ImageEntry& entry = builder.images.entries[image_at];
            // first_page indexes the target names. When it lies outside them the image is still
            // named, but without a page.
            if (entry.first_page < builder.target_names.size())
                place.page = page_name(builder.target_names[entry.first_page]);
            place.file = RefusedFile{"image", page_name(entry.address), std::nullopt};
        }
        return tl::unexpected(std::move(loaded.error()));
    }
    // Comes after the page loop, which settles the charset passed here, and before finish, so that
    // the bookmarks are in the builder when the document is ended.
    if (list.use_file && list.bookmarks_file) {
        auto converted = bookmarks::convert_file(converter, *list.bookmarks_file, loop->document_charset);
        if (!converted) {
            // The bookmarks file is read as a page of the document: its refusal names it.
            place.page = crawl::path_as_found(*list.bookmarks_file);
            return tl::unexpected(std::move(converted.error()));
        }
    }
    const std::optional<qf::ByteView> heading =
        (list.link_options & LINK_UNRESOLVED_DETAIL) != 0 ? std::optional(qf::as_bytes(css::builder::UNRESOLVED_HEADING))
                                                          : std::nullopt;
    if (auto finished = converter.finish(heading); !finished) return tl::unexpected(std::move(finished.error()));

    // Cleared flags win over set ones: image_flags 0b0111 with image_flags_cleared 0b0010 gives
    // the writer 0b0101.
    auto sections = css::cells::close_document(
        builder, list.table_options, imgout::image_writer(builder, list.image_flags & ~list.image_flags_cleared));
    // The error is a variant: for a plain result code get_if gives null, and the place is then
    // left as it was.
    if (!sections) {
        // A page background is refused once every page is read: the refusal names its page.
        if (const auto* refusal = std::get_if<qf::PortRefusal>(&sections.error());
            refusal != nullptr && refusal->function == css::cells::BACKGROUND_REFUSAL) {
            if (const auto page = css::cells::background_page(builder.pages); page && *page < builder.target_names.size())
                place.page = page_name(builder.target_names[*page]);
        }
        return tl::unexpected(std::move(sections.error()));
    }
    // Moved only after the close has returned, since from here on the text belongs to the sections
    // that the assembly consumes. The builder must not be asked for its text below this point.
    sections->sealed_text = std::move(builder.sealed_text);
    sections->text = std::move(builder.text);
    // Copied out for convert_to_pdb, which converts the document again when this is not zero.
    out.missing_characters = builder.missing_characters;
    release_closed(builder);
    if (sections->table_limit_warning) out.warnings.push_back(*sections->table_limit_warning);
    if (!loop->undefined_bytes.empty()) {
        // One warning covers the whole document: two pages with 3 and 4 undefined bytes give a
        // single message with the total 7 and the pages named in it.
        std::uint64_t undefined = 0;
        for (const diag::PageCount& page : loop->undefined_bytes) undefined += page.count;
        const std::string named = diag::counted_pages(loop->undefined_bytes, diag::COUNTED_PAGES_NAMED);
        out.warnings.push_back(diag::render_message("warning", diag::question_marks_message(0, undefined, "UTF-8"),
                                                    {{"pages", named}, {"fix", diag::UNDEFINED_BYTES_FIX}}));
    }

    // refuse_unported has already made sure that this bit and request.export_all agree, so either
    // would give the same answer here.
    const bool export_all = (list.targets & TARGETS_EXPORT_ALL) != 0;
    auto names = name_records(builder, export_all);
    if (!names) return tl::unexpected(std::move(names.error()));

    sdoc::AssembleOptions options;
    options.messages_record = std::move(*messages);
    options.charset_mib = loop->document_charset;
    options.export_names = export_all ? 1 : 0;
    options.text_mode = 2;
    options.workers = request.workers;
    // The name records are handed to the assembler beside the sections, so the bound must be told
    // of them: 3 exported and 2 target records make 5.
    const std::size_t given = (names->exported ? names->exported->size() : 0) + names->targets.size();
    // Checked before the sections are moved away. Too large a document is a success without
    // records: the count goes out with the warnings gathered so far, and convert_to_pdb then
    // writes no bytes.
    if (const std::size_t bound = sdoc::record_bound(*sections, options, given); bound > sdoc::MAX_DOCUMENT_RECORDS) {
        out.record_count = bound;
        return out;
    }

    // Both bytes are taken now because the next call moves the sections away; they are written
    // into record 0 at the end. A document without images gets 0.
    const std::uint8_t colour_use = sections->colour_use;
    const std::uint8_t image_byte = sections->images ? sections->images->header_byte : 0;
    auto assembled = sdoc::assemble(std::move(*sections), options, date, std::move(names->targets),
                                    std::move(names->exported));
    if (!assembled) return tl::unexpected(std::move(assembled.error()));
    out.records = std::move(assembled->records);
    // Replaces the estimate by the exact number. The bookmark record below takes the place of an
    // existing record, so the count stays right.
    out.record_count = out.records.size();
    out.link_count = assembled->link_count;

    if (auto bookmarks = css::builder::write_bookmark_names(builder)) {
        qf::Bytes& last = out.records.back();
        // The comparison covers length as well as content, so a record of 7 or 9 bytes does not
        // pass. It keeps the bookmark record from overwriting a real record if the assembler's
        // last record ever changes.
        if (!std::equal(last.begin(), last.end(), std::begin(CLOSING_PLACEHOLDER), std::end(CLOSING_PLACEHOLDER))) {
            return qf::refuse("FUN_100af120", "the last record is not the closing 00 08 record of +0x336");
        }
        last = std::move(*bookmarks);
    }

    // Patched after the assembly, since record 0 exists only then. The 16-bit fields are
    // big-endian: document charset 1015 is written as 1013, the bytes 03 F5, with the flags 00 10.
    qf::Bytes& record0 = out.records.front();
    const Record0Charset charset = record0_charset(loop->document_charset);
    qf::set_u16be(record0, header_at::TEXT_FLAGS, charset.flags);
    record0[header_at::COLOUR_USE] = colour_use;
    record0[header_at::IMAGE_BYTE] = image_byte;
    qf::set_u16be(record0, header_at::CHARSET, charset.charset);
    return out;
}

ConvResult<ConvertedDocument> convert_to_pdb(const ConversionRequest& request, bool& text_page,
                                             RefusalPlace& place, PageSink& sink) {
    // Held in an optional so that the phase can be ended by hand before serializing; on an early
    // return its destructor ends it.
    std::optional<diag::PhaseTimer> builder_phase(std::in_place, diag::Phase::Builder);
    // Read once, so that a second conversion in UTF-8 carries the same date as the first.
    const std::uint64_t date = sdoc::pack_date(diag::reproducible_now());
    place = {};
    // An exact, case-sensitive match of the whole title: "derev" and "dErev 2" pass.
    if (request.title == "dErev") {
        return qf::refuse("FUN_10013af0",
                          "the document name 'dErev' (the legacy path adds a space, not read in the DLL)");
    }
    auto observed = convert_observed(request, date, text_page, place, sink);
    if (!observed) return tl::unexpected(std::move(observed.error()));
    if (observed->missing_characters != 0) {
        // The document's charset lacks characters of its text: converted again as UTF-8,
        // which holds them all. The pages were shown to the sink already.
        NullSink quiet;
        // Overwrites the whole first result, records, counts and warnings alike, so no warning of
        // the first run is repeated. A refusal in this run is returned even though the first run
        // succeeded.
        observed = convert_observed(request, date, text_page, place, quiet, true);
        if (!observed) return tl::unexpected(std::move(observed.error()));
    }

    qf::pdb::PalmDatabase database;
    // The fallback is for the database name alone; the title handed back to the caller stays
    // empty.
    database.name = request.title.empty() ? std::string("Untitled") : request.title;
    database.type = qf::DEREV_TYPE;
    database.creator = qf::DEREV_CREATOR;
    database.fixed_stamps = true;
    database.records = std::move(observed->records);

    ConvertedDocument out;
    out.title = request.title;
    out.charset_name = observed->document_charset == css::builder::MIB_UTF8 ? "UTF-8" : "Windows-1252";
    out.record_count = observed->record_count;
    out.source_count = request.sources.size();
    out.link_count = observed->link_count;
    out.warnings = std::move(observed->warnings);
    // Ended here so that the builder and serialize phases do not overlap.
    builder_phase.reset();
    {
        diag::PhaseTimer serialize(diag::Phase::Serialize);
        // No records means a document past the record limit: bytes stays empty, and record_count
        // tells the caller why.
        if (!database.records.empty()) {
            if (auto bytes = qf::pdb::write(database)) out.bytes = std::move(*bytes);
        }
    }
    return out;
}

}  // namespace quorbel::conv::out
