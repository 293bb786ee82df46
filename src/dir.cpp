/*
 * Turns one folder into one document, from the command's options to the call of the writer.
 * `run_command` settles folder, title and output, and refuses a bad output before it walks the
 * folder; it then drops the files the converter cannot take and passes the kept paths, with an
 * index page held in memory, to `convert_folder`. Both share one `inputs` record, through which
 * the writer can compare the output with the files of the run. Failures come back as finished
 * error texts, while notes and warnings are shown along the way unless quiet is set.
 */
#include "dir.hpp"

#include <algorithm>
#include <optional>
#include <ostream>
#include <system_error>
#include <utility>
#include <variant>

#include "conv/kind.hpp"
#include "conv/link/files.hpp"
#include "conv/out/convert.hpp"
#include "conv/out/pages.hpp"
#include "conv/sink.hpp"
#include "crawl/named.hpp"
#include "diag.hpp"
#include "diag/paths.hpp"
#include "diag/write.hpp"
#include "files/lookup.hpp"
#include "files/write.hpp"
#include "lint/run_event.hpp"
#include "quorbel_format/error.hpp"
#include "quorbel_format/parallel.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::dir {

// Restates what the code decides elsewhere, such as the hidden names of `dir_filter` and the
// default output of `run_command`, so a change there needs one here.
const std::string_view DIR_USAGE =
    "Quorbel Builder dir - convert the text and HTML files of a folder into one dErev document\n"
    "\n"
    "USAGE:\n"
    "    quorbel-builder dir <folder> [-o file.pdb] [options]\n"
    "\n"
    "OPTIONS:\n"
    "    -o, --output <file.pdb>   Document to write (default: the folder's name with .pdb in the\n"
    "                              current folder, or beside the folder when the current folder\n"
    "                              lies inside it); never inside the source folder\n"
    "    -t, --title <title>       Title of the document (default: the folder's name)\n"
    "        --no-toc              No index page: the first file opens the document\n"
    "        --exclude <names>     Leave out the folders of these names (comma-separated folder\n"
    "                              names, not patterns; may be repeated)\n"
    "        --include-build       Read the build folders too\n"
    "        --force               Replace an existing output file\n"
    "    -q, --quiet               No progress line, notes or warnings (errors are shown)\n"
    "    -h, --help                Print this help\n"
    "\n"
    "The folder is read folder by folder, each folder's own files first, then its subfolders,\n"
    "by name without regard to case; hidden files and folders and symbolic links are left out.\n"
    "The build folders bin, obj, node_modules, target, packages and TestResults (in any case)\n"
    "are left out with a line on standard error unless -q; --exclude adds other names and\n"
    "--include-build reads the build folders back (a hidden folder never). HTML pages are\n"
    "converted as HTML and text files (any file without a NUL in its first 8 KiB, or with a\n"
    "UTF-16 byte-order mark) as text; a file that is not text or of a type the converter does\n"
    "not convert is skipped with a warning. The document opens on an index of every file, held\n"
    "in memory: nothing is written in the source folder.";

namespace {

namespace fs = std::filesystem;
namespace qf = quorbel_format;

constexpr std::string_view COMMAND_LINE = "command line";
// Compared with the function name of a refusal in `conversion_fix`; if the two texts differ, a
// refused title gets the advice meant for refused pages.
constexpr std::string_view TITLE_FUNCTION = "FUN_10013af0";  // the converter's refusal of a title
// How many left-out folders the note names before it ends in an ellipsis; its count still covers
// them all.
constexpr std::size_t NOTE_NAMES = 6;

tl::unexpected<diag::RunError> fail(std::string text) { return tl::unexpected(diag::RunError{std::move(text)}); }

tl::unexpected<diag::RunError> file_fail(std::string_view message, const fs::path& path, std::string_view fix) {
    return fail(diag::file_error(message, path, COMMAND_LINE, fix));
}

// The last component of an absolute normal path, empty for the root.
std::string_view last_component(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    // "/a/b" gives "b". For "/" the slash is also the last character, and the empty rest is how
    // `run_command` recognises the root.
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The parent of an absolute normal path ("/" for a name at the root).
std::string parent_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    // The slash of "/a" is at 0, and cutting there would leave an empty path instead of the root.
    if (slash == std::string_view::npos || slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string joined(std::string_view folder, std::string_view name) {
    std::string out(folder);
    // Keeps "/" and "a" from becoming "//a".
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

// The components of a path as text in Unicode lower case (empty components dropped).
std::vector<std::string> lower_components(std::string_view path) {
    std::vector<std::string> parts;
    const std::string lower = text::to_lower(qf::utf8::lossy(path));
    // A view into `lower`, which has to outlive the loop; the parts are copied out as strings of
    // their own.
    std::string_view rest = lower;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        // "/Home//Docs/" gives "home" and "docs": without the empty parts, leading, doubled and
        // final slashes make no difference to a comparison.
        if (!part.empty()) parts.emplace_back(part);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    return parts;
}

// What the fix of a refused folder says: the command that converts its pages given on the
// command line, where the legacy engine takes over what the css engine refuses.
struct Fallback {
    std::vector<std::string> pages;  // the pages read from files, as paths, in dir's order
    std::string_view title;
    // Not owned; `fallback_command` dereferences it, so it must be set by then.
    const fs::path* output = nullptr;
    bool force = false;
};

// The command of a fall-back: each page by its path, quoted for the shell, in dir's order (the
// order of the document's pages), then the title, the output and --force; none when it would
// name more than MAX_COMMAND_PAGES pages or grow past MAX_COMMAND_BYTES.
std::optional<std::string> fallback_command(const Fallback& fallback) {
    if (fallback.pages.size() > MAX_COMMAND_PAGES) return std::nullopt;
    std::string command = "quorbel-builder";
    for (const std::string& page : fallback.pages) {
        command.append(" ").append(diag::shell_value(page));
        // Tested after each page, so that a long list stops early. The title and the output are
        // added later, which is why the size is tested once more at the end.
        if (command.size() > MAX_COMMAND_BYTES) return std::nullopt;
    }
    command.append(" -t ").append(diag::shell_value(fallback.title));
    command.append(" -o ").append(diag::shell_value(qf::utf8::lossy(fallback.output->native())));
    if (fallback.force) command.append(" --force");
    if (command.size() > MAX_COMMAND_BYTES) return std::nullopt;
    return command;
}

// The fix of a conversion that failed.
std::string conversion_fix(const qf::ConversionError& error, bool file_named, const Fallback& fallback) {
    // The cases go from narrow to wide: a refused title, then any other refusal when pages were
    // read from files, then the rest, which is a DLL code or a refusal where no page came from a
    // file.
    const auto* refusal = std::get_if<qf::PortRefusal>(&error);
    if (refusal != nullptr && refusal->function == TITLE_FUNCTION) return "give another title with -t";
    if (refusal != nullptr && !fallback.pages.empty()) {
        if (const std::optional<std::string> command = fallback_command(fallback)) {
            return "dir converts with the css engine only; convert the pages given on the command line, where the "
                   "legacy engine takes over a document the css engine refuses: " +
                   *command;
        }
        // Reached when `fallback_command` gave nothing, be it for the number of pages or for the
        // length of the command; the text speaks of too many pages in both cases.
        std::string fix = "dir converts with the css engine only, and the " + std::to_string(fallback.pages.size()) +
                          " pages of the folder are too many to give on one command line to the legacy engine, which "
                          "takes over a document the css engine refuses: ";
        if (file_named) fix.append("move that file out of the folder and run dir again, or ");
        fix.append("convert the subfolders one by one with quorbel-builder dir, whose fix names the pages of a "
                   "smaller folder");
        return fix;
    }
    if (file_named) return "move that file out of the folder, or leave its folder out with --exclude";
    return "the document or one of its files goes past a limit of the format: convert the subfolders separately, or "
           "leave folders out with --exclude";
}

std::string conversion_error(const qf::ConversionError& error, const conv::RefusalPlace& place,
                             const Fallback& fallback) {
    std::vector<diag::MessageField> fields;
    if (place.page) fields.emplace_back("file", *place.page);
    // The texts made for the fields sit in named locals that live until `render_message` returns,
    // so it does not matter whether a field copies its text or refers to it.
    const std::string refused_file = place.file ? place.file->place() : std::string();
    if (place.file) fields.emplace_back(place.file->kind, refused_file);
    const std::string fix = conversion_fix(error, place.page.has_value(), fallback);
    if (const auto* refusal = std::get_if<qf::PortRefusal>(&error)) {
        const std::string reason = refusal->function + ": " + refusal->reason;
        fields.emplace_back("reason", reason);
        fields.emplace_back("fix", fix);
        return diag::render_message("error", "the folder cannot be converted", fields);
    }
    // Whatever is not a `PortRefusal` is taken as a `DllCode`; `std::get` throws should the error
    // ever hold a third kind.
    const std::string message =
        "the conversion of the folder stopped with the DLL code " + qf::code_text(std::get<qf::DllCode>(error).code);
    fields.emplace_back("fix", fix);
    return diag::render_message("error", message, fields);
}

}  // namespace

// Names are compared whole, without regard to ASCII case: "Obj" matches "obj", "objects" does not.
// The user's own names are tested before `include_build`, so a build folder named with --exclude
// stays out even when --include-build reads the others back.
bool is_left_out_folder(const DirOptions& options, std::string_view name) {
    for (const std::string& excluded : options.exclude)
        if (text::equal_ascii_folded(excluded, name)) return true;
    if (options.include_build) return false;
    return std::any_of(std::begin(BUILD_FOLDERS), std::end(BUILD_FOLDERS),
                       [name](std::string_view build) { return text::equal_ascii_folded(build, name); });
}

// True keeps the entry. A hidden entry is dropped without a trace, a folder left out by name is
// also recorded in `left_out` for the note: parent "src" and name "obj" record "src/obj", an empty
// parent records "obj" alone. Files are not compared with the names, so a file called "bin" stays.
bool dir_filter(const DirOptions& options, std::vector<std::string>& left_out, std::string_view parent,
                std::string_view name, bool is_folder) {
    if (name.starts_with('.')) return false;
    if (!is_folder || !is_left_out_folder(options, name)) return true;
    std::string recorded(parent);
    if (!recorded.empty()) recorded.push_back('/');
    recorded.append(name);
    left_out.push_back(std::move(recorded));
    return false;
}

std::optional<std::string> left_out_note(std::vector<std::string> left_out, bool include_build) {
    if (left_out.empty()) return std::nullopt;
    // The names arrive in the order of the walk. The list is a copy, so sorting it leaves the
    // caller's order alone, and the stable sort keeps names that differ only in ASCII case in the
    // order they came.
    std::stable_sort(left_out.begin(), left_out.end(),
                     [](const std::string& a, const std::string& b) { return text::compare_ascii_folded(a, b) < 0; });
    std::string names;
    for (std::size_t i = 0; i < left_out.size() && i < NOTE_NAMES; ++i) {
        if (i > 0) names.append(", ");
        // A folder name may hold control characters, which must not reach the terminal as they
        // are.
        names.append(text::controls_escaped(left_out[i]));
    }
    // Eight folders give six names and the ellipsis, after a count of 8.
    if (left_out.size() > NOTE_NAMES) names.append(", \xE2\x80\xA6");
    std::string note = "note: " + std::to_string(left_out.size()) + " folder";
    if (left_out.size() > 1) note.push_back('s');
    note.append(" left out (").append(names).append(")");
    if (!include_build) note.append("; --include-build reads the build folders");
    return note;
}

std::optional<std::string> classify_file(const fs::path& path) {
    // The converter reads a '\' of a path as '/', as a page written on Windows means it: the
    // file of such a name would be looked for in a folder that is not there.
    if (path.native().find('\\') != std::string::npos)
        return "a path the converter cannot name (it holds '\\', which the converter reads as '/')";
    // Gives no URL for a path over the length limit or not in UTF-8; the kind of error tells which
    // of the two to report.
    const auto url = conv::link::source_url(path.native());
    if (!url) {
        if (std::holds_alternative<qf::DllCode>(url.error())) return "a path the converter cannot name (over 2048 bytes)";
        return "a path the converter cannot name (not UTF-8)";
    }
    // Judged from the URL alone, before the file is opened, so a refused type is reported as such
    // even when the file could not be read.
    const conv::kind::ContentKind kind = conv::kind::classify(*url);
    if (const auto* refused = std::get_if<conv::kind::Refused>(&kind))
        return "a type the converter does not convert (" + std::string(refused->converter) + ")";
    auto file = conv::link::open_file_url_result(*url);
    if (!file) return "cannot read it (" + file.error().text + ")";
    // One read of the head serves all the content checks below; a NUL further on in the file is
    // not noticed here.
    const auto head = file->read_some(conv::out::SNIFF_BYTES);
    if (!head) return "cannot read it (" + diag::os_error_text(file->read_error()) + ")";
    const qf::ByteView first = qf::as_bytes(*head);
    // An HTML page is read in 8 bits or UTF-8, never UTF-16; a text file behind a UTF-16 mark is
    // read in UTF-16.
    if (std::holds_alternative<conv::kind::Html>(kind) && conv::kind::has_utf16_mark(first))
        return "binary content (a UTF-16 byte-order mark in an HTML page)";
    if (!conv::out::looks_like_text(first)) return "binary content (a NUL in its first 8 KiB)";
    // Without a NUL, a signature still tells a file that is no text (a PDF document, an image).
    if (const auto found = conv::kind::not_text(first)) return "binary content (" + conv::kind::not_text_what(*found) + ")";
    return std::nullopt;
}

// Compares whole components without regard to case: "/a/bc" is not inside "/a/b", but "/A/B/x" is,
// and a folder lies inside itself. The root has no components, so every path lies inside it. Where
// the file system tells letter cases apart, this can refuse an output in a folder that differs
// only by case, which is the cautious side to err on.
bool lies_inside(std::string_view path, std::string_view folder) {
    const std::vector<std::string> inner = lower_components(path);
    const std::vector<std::string> outer = lower_components(folder);
    // The size test must come first: `std::equal` reads as many elements of `inner` as `outer`
    // has.
    return inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

bool output_inside(const fs::path& output, const fs::path& folder) {
    // The plain text comparison needs no file system, so it still answers when the folder cannot
    // be resolved below.
    if (lies_inside(output.native(), folder.native())) return true;
    std::error_code ec;
    // Links can make a path outside the folder lead into it, so the tests below compare resolved
    // paths on both sides.
    const fs::path real_folder = fs::canonical(folder, ec);
    if (ec) return false;
    const auto inside = [&real_folder](const fs::path& path) {
        return lies_inside(crawl::normalise_path(path.native()), real_folder.native());
    };
    // Where the output's name would be made: its folder resolved as far as it exists.
    if (const std::optional<fs::path> place = files::written_place(output); place && inside(*place)) return true;
    // What the output names when something stands there (a link to a file in the folder).
    if (diag::path_taken(output)) {
        const fs::path real_output = fs::weakly_canonical(output, ec);
        if (!ec && inside(real_output)) return true;
    }
    return false;
}

std::optional<std::string> page_count_error(std::size_t kept, bool no_toc, const fs::path& folder) {
    // The index is a page too: a folder with exactly MAX_DIR_PAGES files fits with --no-toc and is
    // one page over without it.
    const std::size_t count = kept + (no_toc ? 0 : 1);
    if (count <= MAX_DIR_PAGES) return std::nullopt;
    return diag::file_error("too many files for one document: " + std::to_string(count) +
                                " pages, a document holds at most " + std::to_string(MAX_DIR_PAGES),
                            folder, COMMAND_LINE, "convert the subfolders one by one");
}

void push_memory_page(std::vector<MemoryPage>& pages, MemoryPage page) { pages.push_back(std::move(page)); }

// Appends in the order of the entries and clears nothing, so the index page that `run_command`
// puts in first remains the opening page.
void entry_paths(std::vector<std::string>& pages, const std::vector<FolderEntry>& entries) {
    pages.reserve(pages.size() + entries.size());
    for (const FolderEntry& entry : entries) pages.push_back(entry.path.native());
}

// `pages` lists the sources in document order, the in-memory ones included; those are recognised
// by having the same path in `memory_pages`. `inputs` is the caller's own record, while `checks`
// is a copy that is completed here before the writer gets it.
diag::RunResult<void> convert_folder(const std::vector<std::string>& pages, std::vector<MemoryPage> memory_pages,
                                     const std::string& title, const fs::path& output, bool force, bool quiet,
                                     std::ostream& err, const DocumentWriter& writer, files::InputFiles& inputs,
                                     diag::OutputChecks checks) {
    // A default-made record holds the defaults of the conversion commands.
    cli::ConvertOptions options;
    options.output = output.native();
    options.title = title;
    options.force = force;
    options.quiet = quiet;

    progress::ProgressLine line(err, !quiet);
    // Declared after `line` and so destroyed before it: what the guard does at its end, on an
    // early return too, still finds the line alive.
    const progress::ClosedAtEnd closed(line);
    line.show(lint::RunEvent::DocumentStart{1, 1, title});
    line.show(lint::RunEvent::Step{"converting"});

    ConversionRequest request;
    request.sources = pages;
    request.title = title;
    // The parameter is empty of use after this move, so the search for in-memory pages below goes
    // through `request.memory_pages`.
    request.memory_pages = std::move(memory_pages);
    request.depth = 0;
    request.sniff_text = true;
    request.count_sources_first = true;
    // The run converts this one document.
    qf::WorkerPool workers(qf::available_threads());
    // The request only points to the pool, which lives until this function returns and thus
    // outlasts the conversion.
    request.workers = &workers;

    conv::NullSink none;
    // With --force, the files the pages name are the run's own too (without it, no existing file
    // is replaced anyway).
    crawl::NamedFiles named;
    conv::RecordingSink sink(none, inputs, force ? &named : nullptr);
    bool text_page = false;
    conv::RefusalPlace place;
    auto converted = conv::out::convert_to_pdb(request, text_page, place, sink);
    if (!converted) {
        // Built only on failure. It borrows the title and the output from the parameters, which
        // live longer than it does.
        Fallback fallback{{}, title, &output, force};
        for (const std::string& page : request.sources) {
            // The index page has no file that a command line could name, so it is left out of the
            // suggested command; the other pages keep their order.
            const bool in_memory = std::any_of(request.memory_pages.begin(), request.memory_pages.end(),
                                               [&page](const MemoryPage& m) { return m.path == page; });
            if (!in_memory) fallback.pages.push_back(page);
        }
        return fail(conversion_error(converted.error(), place, fallback));
    }
    if (!quiet)
        for (const std::string& warning : converted->warnings) line.show(lint::RunEvent::Message{warning});
    // The early `output_refusal` in `run_command` ran without inputs and so compared no files.
    // From here on the writer can match the output against them. The pointer borrows a record that
    // `run_command` keeps until the writer has returned.
    checks.inputs = &inputs;
    return writer(*converted, options, line, checks);
}

// The steps go from cheap to costly: options and paths, the output checks, the walk, the heads of
// the files, the conversion. A mistake on the command line is thus reported before a large folder
// is read.
diag::RunResult<void> run_command(const DirOptions& options, std::ostream& err, const DocumentWriter& writer) {
    if (!options.folder) return fail("no folder given\n\n" + std::string(DIR_USAGE));
    const fs::path given(*options.folder);
    // The normal form is used from here on; `given` keeps the user's spelling for the message
    // about a folder that is not there.
    const std::string folder = crawl::normalise_path(*options.folder);
    if (diag::standing_at(folder) != diag::Standing::Folder)
        return file_fail("folder not found", given, "give the path of an existing folder");
    const std::string name = qf::utf8::lossy(last_component(folder));
    // False for the root alone, which has nothing beside it where the default output could go.
    const bool has_parent = !last_component(folder).empty();

    // An empty title is refused instead of being replaced by the folder's name, so that the user
    // learns that the option had no value.
    if (options.title && options.title->empty()) {
        return file_fail("the title given with -t is empty", folder,
                         "give a title that is not empty with -t, or leave -t out to use the folder name");
    }
    const std::string title = options.title ? *options.title : name;
    // An empty -t has returned above, so this is the root given without -t.
    if (title.empty())
        return file_fail("the document needs a title, and the folder has no name to give it", folder, "give a title with -t");

    std::string output;
    if (options.output) {
        output = crawl::normalise_path(*options.output);
    } else {
        // The root given with a title comes this far, but has no name to form a file name from.
        if (name.empty()) return file_fail("the folder has no name to give the document", folder, "give the output file with -o");
        // Made from the folder's own bytes, not from `name`, in which bytes that are not UTF-8
        // have been replaced for display.
        const std::string file_name = std::string(last_component(folder)) + ".pdb";
        output = crawl::normalise_path(file_name);
        // For the folder /home/a/docs with /home/a/docs/sub as current folder, the first choice
        // /home/a/docs/sub/docs.pdb lies inside, so the output becomes /home/a/docs.pdb.
        if (output_inside(output, folder) && has_parent) output = joined(parent_of(folder), file_name);
    }
    // Covers a path given with -o and the default alike; even the default beside the folder may be
    // a link that leads into it.
    if (output_inside(output, folder)) {
        return file_fail("the output file is inside the source folder (nothing is written there)", output,
                         "give an output path outside the folder with -o");
    }
    // Before anything is read: no folder or special file stands at the output, and it is new
    // unless --force; the files read are compared with it once they are known.
    const std::string folder_fix = "give the file's name too, for example -o " +
                                   joined(qf::utf8::lossy(output), (name.empty() ? "document" : name) + ".pdb");
    diag::OutputChecks checks;
    checks.folder_fix = folder_fix;
    checks.referenced_by = std::string(COMMAND_LINE);
    if (auto refused = diag::output_refusal(output, options.force, checks)) return fail(std::move(*refused));

    std::vector<std::string> left_out;
    // Fills `left_out` while the folder is walked, so the note can be made only once the walk has
    // ended.
    const FolderFilter filter = [&](std::string_view parent, std::string_view entry, bool is_folder) {
        return dir_filter(options, left_out, parent, entry, is_folder);
    };
    std::vector<fs::path> too_long;
    auto walked = walk_folder(folder, filter, too_long);
    if (!walked) return tl::unexpected(std::move(walked.error()));
    if (!options.quiet) {
        if (auto note = left_out_note(left_out, options.include_build)) err << *note << '\n';
        for (const fs::path& long_folder : too_long) err << too_long_warning(long_folder) << '\n';
    }

    std::vector<FolderEntry> kept;
    kept.reserve(walked->size());
    for (FolderEntry& entry : *walked) {
        if (auto reason = classify_file(entry.path)) {
            if (!options.quiet) {
                err << "warning: " << text::controls_escaped(diag::absolute_path_text(entry.path)) << ": skipped, "
                    << *reason << '\n';
            }
            continue;
        }
        // Moves the entry out of `walked`, which must not be read after this loop. The order of
        // the walk passes on to `kept`, and from there to the index and the pages.
        kept.push_back(std::move(entry));
    }
    if (kept.empty()) {
        return file_fail("no text or HTML file to convert in the folder", folder,
                         "give a folder holding .txt, .htm or other text files");
    }
    // Counted after the skipping, so files that are not converted use up none of the limit, and
    // before the index page is built.
    if (auto too_many = page_count_error(kept.size(), options.no_toc, folder)) return fail(std::move(*too_many));

    std::vector<std::string> pages;
    std::vector<MemoryPage> memory_pages;
    if (!options.no_toc) {
        const fs::path index = index_page_name(folder);
        // The same path must go into `memory_pages` and `pages`, since `convert_folder` tells the
        // in-memory page from files by comparing the two.
        push_memory_page(memory_pages, MemoryPage{index.native(), build_index_page(title, name, kept)});
        pages.push_back(index.native());
    }
    entry_paths(pages, kept);
    files::InputFiles inputs;
    // The kept files are entered before the conversion starts; the index page is not, as no file
    // stands behind it.
    for (const FolderEntry& entry : kept) inputs.add_path(entry.path, files::InputRole::Page);
    return convert_folder(pages, std::move(memory_pages), title, output, options.force, options.quiet, err, writer,
                          inputs, std::move(checks));
}

}  // namespace quorbel::dir
