/*
 * Decides whether a converted document may be written, stores it and reports the result through
 * events and the output stream. A conversion result is first viewed as an OutputDocument, which
 * borrows its bytes and texts, so the result must outlive the call to write_document. That
 * function runs the checks from the record limit to the existing output before it stores anything,
 * and compares the title with the stored name only afterwards. keep_in_list stands apart: it
 * judges whether a page can be named in a list and warns when it cannot.
 */
#include "cli/output.hpp"

#include <algorithm>
#include <ostream>
#include <system_error>
#include <utility>

#include "cli/paths.hpp"
#include "diag.hpp"
#include "diag/timings.hpp"
#include "diag/write.hpp"
#include "files/lookup.hpp"
#include "files/write.hpp"
#include "ixl/write.hpp"
#include "quorbel_format/mbcs.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::cli {

namespace {

// The fix of the record-limit error, in three pieces around its values.
constexpr std::string_view LIMIT_FIX_BEFORE_INPUT = "split the site into several documents: run `quorbel-builder init ";
// Follows the list's path and closes the backquoted command; the default of --max-records is
// appended right after it.
constexpr std::string_view LIMIT_FIX_BEFORE_DEFAULT = "` (a value under the ";
constexpr std::string_view LIMIT_FIX_AFTER_DEFAULT =
    " default; if init already wrote sommaire.htm, bookmarks.htm or "
    "sommaire_part_<k>.htm beside the start page, add --force: they are regenerated, and the list named by -o "
    "stays separate from yours) and convert the new list ";
// Follows the sample names of the parts, so it has to read on from "…_part_3…".
constexpr std::string_view LIMIT_FIX_END =
    " one group of folders each, linked to one another; or split the .ixl by hand the same way: one "
    "<vErazODocument> per group of folders, each with <Targets><Export value=\"all\"/>, and in its "
    "<LinkOptions><ExternalDocuments> one <Specification> per folder of the other documents (<Path> = the name of "
    "that document, <Prefix> = the folder from the start page's folder, followed by /, <KeepPrefix value=\"yes\"/>, "
    "<Lookup value=\"ByName\"/>); then copy all the .pdb files together to the device";

// The quotient the suggested --max-records is taken from: 60000 × 60000.
constexpr std::uint64_t RECORD_BUDGET = 3600000000;

// The --max-records that keeps each part of a split site under the budget.
std::uint64_t suggested_maximum(std::uint64_t records) {
    // Zero records are caught before the division; they and a count above the budget end at the
    // lower bound below.
    const std::uint64_t quotient = records > RECORD_BUDGET || records == 0 ? 0 : RECORD_BUDGET / records;
    // Rounds down to whole thousands, so the suggestion never exceeds the quotient: 70000 records
    // give 51428, then 51000.
    const std::uint64_t rounded = quotient / 1000 * 1000;
    // The lower bound keeps very large sites from being told 0: 5000000 records give 720, which
    // rounds to 0 and becomes 1000.
    return rounded < 1000 ? 1000 : rounded;
}

// For display only; the command suggested in check_record_limit is built from the native bytes,
// since it must name the real file.
std::string path_text(const std::filesystem::path& path) { return quorbel_format::utf8::lossy(path.native()); }

// The name a database's header stores (its first 32 bytes, up to the first NUL), as text.
std::string stored_name(quorbel_format::ByteView database) {
    // Capped by the database's own size, so that a shorter one is not read past its end.
    const quorbel_format::ByteView field = database.first(std::min<std::size_t>(database.size(), 32));
    // With no NUL in the field, the search ends at the field's end and all of its bytes count as
    // the name.
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    return quorbel_format::mbcs::decode_cp1252(field.first(static_cast<std::size_t>(end - field.begin())));
}

}  // namespace

std::optional<std::string> stored_title_warning(std::string_view title, quorbel_format::ByteView database) {
    // A database below 32 bytes has no complete name field to compare with.
    if (title.empty() || database.size() < 32) return std::nullopt;
    std::string stored = stored_name(database);
    // A view into stored, trimmed for the comparison only; the message shows the name with its
    // blanks.
    std::string_view kept = stored;
    while (kept.ends_with(' ')) kept.remove_suffix(1);
    if (kept == title) return std::nullopt;
    const std::string message = "the document is named \"" + text::controls_escaped(stored) +
                                "\" on the handheld: a database name holds 31 bytes of windows-1252";
    return diag::render_message(
        "warning", message,
        {{"cause", "the title does not fit that name; the document's text keeps the whole title, as the Title "
                   "line shows it"},
         {"fix", "to choose the name, give a title of at most 31 letters of windows-1252 with -t (in a list, its "
                 "Title)"}});
}

diag::RunResult<void> make_output_folder(const std::filesystem::path& output) {
    // A path such as "out/" ends in no name, so nothing is created for it here; the later output
    // checks deal with it.
    if (output.filename().empty()) return {};
    const std::filesystem::path folder = output.parent_path();
    // A bare name such as "guide.pdb" goes to the current folder, which needs no making.
    if (folder.empty()) return {};
    std::error_code ec;
    // The return value is false also when the folder already exists, so only the error code tells
    // a failure.
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        return tl::unexpected(
            diag::RunError{"cannot create " + path_text(folder) + ": " + diag::os_error_text(ec.value())});
    }
    return {};
}

// The fields are filled by position, so their order must follow OutputDocument: the source count
// lands in pages. The texts and bytes are views into the document.
OutputDocument output_document(const conv::out::ConvertedDocument& document) {
    return OutputDocument{document.bytes,       document.title,      document.record_count, document.source_count,
                          document.block_count, document.link_count, document.charset_name};
}

OutputDocument css_output_document(const conv::out::ConvertedDocument& document, std::uint64_t pages) {
    return OutputDocument{document.bytes, document.title,      document.record_count, pages,
                          0,              document.link_count, document.charset_name};
}

std::optional<std::string> check_record_limit(std::uint64_t records, const std::filesystem::path& output,
                                              const std::optional<std::filesystem::path>& first_input) {
    // Exactly RECORD_LIMIT records still fit; only one more is an error.
    if (records <= RECORD_LIMIT) return std::nullopt;
    const std::string message = "the document needs " + std::to_string(records) + " records, more than the " +
                                std::to_string(RECORD_LIMIT) + " a .pdb can hold";
    const std::string stem = file_stem_text(output);
    const std::string list_name = stem + "_split.ixl";
    // Without a first input the placeholder goes into the command unquoted. A real input is quoted
    // as soon as it is set, whereas the list stays plain until it is appended, so neither is
    // quoted twice.
    std::string input = "<index.htm>";
    std::string list = list_name;
    if (first_input) {
        // The command names the input and the list by their bytes (escaped where they are not
        // UTF-8), so that it runs on the very files.
        input = shell_value(crawl::normalise_path(first_input->native()));
        // Works on a copy, and only the last part changes: for "site/index.htm" and the output
        // "guide.pdb" the list is "site/guide_split.ixl".
        std::filesystem::path beside = *first_input;
        beside.replace_filename(list_name);
        list = crawl::normalise_path(beside.native());
    }
    std::string fix(LIMIT_FIX_BEFORE_INPUT);
    // For 100000 records and the names above, the command reads init "site/index.htm" --name
    // "guide" --max-records 36000 -o "site/guide_split.ixl".
    fix.append(input).append(" --name ").append(shell_value(stem));
    fix.append(" --max-records ").append(std::to_string(suggested_maximum(records)));
    fix.append(" -o ").append(shell_value(list));
    fix.append(LIMIT_FIX_BEFORE_DEFAULT).append(std::to_string(INIT_MAX_RECORDS_DEFAULT));
    fix.append(LIMIT_FIX_AFTER_DEFAULT).append(list_name).append(": it writes ");
    fix.append(stem).append(", ").append(stem).append("_part_2, ").append(stem).append("_part_3…");
    fix.append(LIMIT_FIX_END);
    return diag::file_error(message, output, std::nullopt, fix);
}

std::string four_gib_error(const std::filesystem::path& output) {
    return diag::file_error(
        "the document's data ends past the 4 GiB a .pdb can address", output, std::nullopt,
        "split the pages into several documents linked with ExternalDocuments (see the .ixl), as vErazO lists do");
}

diag::RunResult<void> write_document(const std::filesystem::path& output, const OutputDocument& document,
                                     const ConvertOptions& options,
                                     const std::optional<std::filesystem::path>& first_input,
                                     const EventTarget& target, std::ostream& out, const diag::OutputChecks& checks) {
    // Comes before the test for empty bytes, so a document that fails both is reported for its
    // records, with the fix that carries a command.
    if (auto too_many = check_record_limit(document.records, output, first_input))
        return tl::unexpected(diag::RunError{std::move(*too_many)});
    if (document.bytes.empty()) return tl::unexpected(diag::RunError{four_gib_error(output)});
    if (auto made = make_output_folder(output); !made) return made;
    // Runs before the Step event, so a refused output is never announced as being written.
    if (auto refused = diag::output_refusal(output, options.force, checks))
        return tl::unexpected(diag::RunError{std::move(*refused)});

    // Control characters are escaped once here, and the events and the "Wrote" line share the
    // result; the file itself is opened by the untouched path.
    const std::string shown_path = text::controls_escaped(path_text(output));
    target(lint::RunEvent::Step{"writing " + shown_path});
    {
        // The inner block ends the timer's life right after the write, so the events and lines
        // below are not counted in the phase.
        const diag::PhaseTimer timer(diag::Phase::Write);
        // The force flag is passed again because a file may appear at the path after the check
        // above.
        auto written = diag::write_no_clobber(output, options.force, document.bytes);
        if (!written) return tl::unexpected(diag::RunError{diag::to_text(written.error())});
    }
    target(lint::RunEvent::Done{document.bytes.size(), shown_path});
    // Reads the name back from the bytes just written, so it tells what the handheld will list. It
    // goes out as an event whatever quiet says; a mismatch does not make the call fail.
    if (const auto warning = stored_title_warning(document.title, document.bytes)) target(lint::RunEvent::Message{*warning});
    if (!options.quiet && !options.json) {
        out << "Title: " << text::controls_escaped(document.title) << '\n';
        out << "Wrote " << shown_path << ": " << document.bytes.size() << " bytes, " << document.records
            << " records (" << document.pages << " pages, " << document.blocks << " blocks, " << document.links
            << " links, " << (options.format == OutputFormat::Doc ? "Palm Doc" : "dErev") << " format, "
            << document.charset << ")\n";
    }
    return {};
}

bool keep_in_list(const std::string& page, std::string_view written, const ConvertOptions& options,
                  const EventTarget& target) {
    std::optional<std::string> reason = ixl::unlisted_reason(written);
    if (!reason) {
        // A page read through the look-up without regard to case may have a name whose bytes
        // are not UTF-8 where its path as found holds U+FFFD: its file is what counts.
        if (diag::standing_at(page) == diag::Standing::Nothing) {
            // Tried only when nothing stands at the page's path as spelled. A found name in valid
            // UTF-8 needs no second look, and when no file is found the page stays in the list.
            if (const std::optional<std::filesystem::path> found = crawl::find_path_nocase(page);
                found && !quorbel_format::utf8::is_valid(found->native()))
                reason = ixl::unlisted_reason(found->native());
        }
        if (!reason) return true;
    }
    // JSON output gets the warning even under quiet, unlike the closing lines of write_document,
    // which either option silences.
    if (!options.quiet || options.json) {
        const std::string file = absolute_path_text(page);
        target(lint::RunEvent::Message{diag::render_message(
            "warning", "page left out of the list: " + *reason, {{"file", file}, {"fix", UNLISTED_FIX}})});
    }
    // The page is left out whether or not the warning was sent.
    return false;
}

}  // namespace quorbel::cli
