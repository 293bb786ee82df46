#include "init.hpp"

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "charset/decode.hpp"
#include "conv/sink.hpp"
#include "crawl/follow.hpp"
#include "crawl/named.hpp"
#include "crawl/patterns.hpp"
#include "diag.hpp"
#include "diag/clock.hpp"
#include "diag/paths.hpp"
#include "diag/write.hpp"
#include "files/lookup.hpp"
#include "files/place.hpp"
#include "files/write.hpp"
#include "init/files.hpp"
#include "ixl/write.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::init {

const std::string_view INIT_USAGE =
    "Quorbel Builder init - write an vErazO list (.ixl) for a site, from its start page\n"
    "\n"
    "USAGE:\n"
    "    quorbel-builder init <index.htm> [-o project.ixl] [options]\n"
    "\n"
    "OPTIONS:\n"
    "    -o, --output <file.ixl>   List to write (default: beside index.htm, named after the\n"
    "                              document)\n"
    "        --name <name>         Document name, the name of the .pdb (default: the name of the\n"
    "                              folder of index.htm)\n"
    "        --title <title>       Title (default: the title of index.htm, else the name)\n"
    "        --author <author>     Author (default: none)\n"
    "        --version <version>   Version (default: 1.0)\n"
    "        --year <year>         Year of the copyright (default: this year)\n"
    "        --copyright <text>    Copyright (default: \"(c) <year> <author>\")\n"
    "        --toc <page.htm>      Table of contents to open the document with (default: a\n"
    "                              generated one)\n"
    "        --no-toc              No table of contents\n"
    "        --max-records <N>     Split threshold in records (default: 60000, under the 65535\n"
    "                              a .pdb can hold)\n"
    "        --force               Replace the files init writes when they exist\n"
    "\n"
    "Every .htm/.html page of the folder of index.htm and its subfolders is listed. Unless a\n"
    "table of contents exists (bookmarks.htm, toc.htm, sommaire.htm or contents.htm beside\n"
    "index.htm, or --toc), sommaire.htm and bookmarks.htm are written beside index.htm. A value\n"
    "not given is asked on the keyboard when there is one; otherwise its default is used and\n"
    "named on standard error.\n"
    "\n"
    "The texts of the document are written as given; the list is UTF-8.\n"
    "\n"
    "A site estimated over the threshold is split by folders into <name>, <name>_part_2,\n"
    "<name>_part_3... with the start pages sommaire_part_<k>.htm, linked to one another through\n"
    "ExternalDocuments and Export all in the list; a folder too big alone is cut into runs of\n"
    "its pages.\n"
    "\n"
    "A part is also cut before 10922 table instances (the most the legacy engine writes in a\n"
    "document; dErev.exe tells apart 65536) and before 65533 pages (the css engine writes at\n"
    "most 0xfffe page records, one of them for the unresolved links).";

namespace {

namespace fs = std::filesystem;

tl::unexpected<diag::RunError> fail(std::string text) { return tl::unexpected(diag::RunError{std::move(text)}); }

// The regular file a path given on the command line names, as written or found without regard
// to letter case (the file's own spelling); none for anything else, a folder included.
std::optional<fs::path> find_regular_file(const std::string& given) {
    if (diag::standing_at(fs::path(given)) == diag::Standing::RegularFile) return fs::path(given);
    std::optional<fs::path> found = crawl::find_path_nocase(given);
    if (found && diag::standing_at(*found) == diag::Standing::RegularFile) return found;
    return std::nullopt;
}

// The folder of an absolute normal path ("/" for a name at the root).
std::string parent_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

// A file init writes, and what it is as a refusal names it (the list: empty).
struct PlannedFile {
    fs::path path;
    std::string what;
};

// The files init writes, in the order they are checked: the list, the generated start page and
// bookmarks page when a table of contents is generated, the start page of each part from 2.
std::vector<PlannedFile> output_files(const fs::path& list, const fs::path& folder, bool generate_toc,
                                      std::size_t parts) {
    std::vector<PlannedFile> out = {{list, {}}};
    if (generate_toc) {
        out.push_back({folder / "sommaire.htm", "generated start page"});
        out.push_back({folder / "bookmarks.htm", "generated bookmarks page"});
    }
    for (std::size_t k = 2; k <= parts; ++k)
        out.push_back({folder / part_start_page_name(k), "generated start page of part " + std::to_string(k)});
    return out;
}

// The refusal of a list that would land where init writes one of its pages (through any link
// on the way), which the list would replace or be replaced by: each file stays where the
// report says it is. None when the list has a place of its own.
std::optional<std::string> list_on_page(const std::vector<PlannedFile>& files) {
    const std::optional<fs::path> list = files::written_place(files.front().path);
    if (!list) return std::nullopt;
    for (std::size_t i = 1; i < files.size(); ++i) {
        if (files::written_place(files[i].path) != list) continue;
        return diag::file_error("cannot write the output: it is the same file as the " + files[i].what + " " +
                                    diag::absolute_path_text(files[i].path),
                                files.front().path, std::nullopt, diag::OTHER_OUTPUT_FIX);
    }
    return std::nullopt;
}

// The fix of a generated page that cannot be written: init writes it beside the start page
// under that name, whatever stands there.
constexpr std::string_view GENERATED_PAGE_FIX = "move it out of the site folder, where init writes this page";
constexpr std::string_view GENERATED_PAGE_EXISTS_FIX = "add --force to replace it, or move it out of the site folder";
constexpr std::string_view GENERATED_PAGE_FOLDER_FIX =
    "let files be made in the site folder, where init writes its generated pages (or give --no-toc for a site that "
    "fits in one document)";

// The files the project is made from: the start page, the pages listed, the table of
// contents, and what the pages name (`named`); none of them is ever replaced by a file init
// writes, through any link.
files::InputFiles project_inputs(const fs::path& start, const SitePages& site, const files::InputFiles& named) {
    files::InputFiles inputs;
    inputs.add_path(start, files::InputRole::StartPage);
    if (site.toc) diag::add_input(inputs, *site.toc, files::InputRole::TableOfContents);
    for (const dir::FolderEntry& page : site.pages) inputs.add_path(page.path, files::InputRole::Page);
    inputs.add_all(named);
    return inputs;
}

// The checks of a file init writes: the list (moved by -o), or a generated page (written
// beside the start page).
struct FileChecks {
    diag::OutputChecks list;
    diag::OutputChecks page;
    std::string list_folder_fix;

    FileChecks(const files::InputFiles& inputs, const fs::path& list_path, std::string_view name)
        : list_folder_fix("give the file's name too, for example -o " +
                          crawl::plain_slashes(diag::absolute_path_text(list_path / (std::string(name) + ".ixl")))) {
        list.inputs = &inputs;
        list.folder_fix = list_folder_fix;
        page.inputs = &inputs;
        page.fix = GENERATED_PAGE_FIX;
        page.exists_fix = GENERATED_PAGE_EXISTS_FIX;
        page.unwritable_fix = GENERATED_PAGE_FOLDER_FIX;
    }
    FileChecks(const FileChecks&) = delete;
    FileChecks& operator=(const FileChecks&) = delete;
};

// Everything the writing of the project needs, settled before anything is written.
struct Project {
    const InitOptions& options;
    const DocumentTexts& texts;
    fs::path start;   // the start page, absolute, in its own spelling
    fs::path folder;  // the site folder
    fs::path list;    // the list to write
    std::string_view root_label;
    const SitePages& site;
    const PageFacts& facts;
    const std::vector<PartPlan>& parts;
    const std::vector<std::string>& names;
    const FileChecks& checks;
};

// What a run of init created on disk (files it wrote where nothing stood, folders it made), in
// the order it did: when a later write fails they are removed again, the last first, so that
// the next run does not stop on them. A file or folder that was there before is never touched.
class CreatedFiles {
public:
    // Writes one generated page or the list, announced on the progress line.
    diag::RunResult<void> write(const fs::path& path, quorbel_format::ByteView bytes, bool force,
                                const diag::OutputChecks& checks, progress::ProgressLine& line) {
        const std::string step = "writing " + text::controls_escaped(diag::absolute_path_text(path));
        line.show(lint::RunEvent::Step{step});
        const bool existed = diag::path_taken(path);
        auto written = diag::create_output_file(path, force, bytes, checks);
        if (written && !existed) created_.push_back(path);
        return written;
    }

    // Makes a folder and its missing parents, noting each it made.
    std::error_code make_folder(const fs::path& folder) {
        std::vector<fs::path> missing;
        for (fs::path at = folder; !at.empty() && !diag::path_taken(at); at = at.parent_path()) {
            missing.push_back(at);
            if (at == at.parent_path()) break;
        }
        std::error_code ec;
        fs::create_directories(folder, ec);
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            std::error_code made;
            if (fs::is_directory(fs::symlink_status(*it, made))) created_.push_back(*it);
        }
        return ec;
    }

    // The error of a failed run, after what it created is removed: the error's text, then a
    // note naming what was removed, and a warning for what could not be.
    diag::RunError undo(diag::RunError error) {
        std::vector<std::string> removed;
        for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
            std::error_code ec;
            fs::remove(*it, ec);
            const std::string shown = text::controls_escaped(diag::absolute_path_text(*it));
            if (ec) {
                error.text += "\nwarning: cannot remove " + shown + ", written by this run: " +
                              diag::os_error_text(ec.value());
            } else {
                removed.push_back(shown);
            }
        }
        created_.clear();
        if (!removed.empty()) {
            std::reverse(removed.begin(), removed.end());
            std::string note = "\nnote: removed what this run had written before the error: ";
            for (std::size_t i = 0; i < removed.size(); ++i) note += (i == 0 ? "" : ", ") + removed[i];
            error.text += note;
        }
        return error;
    }

private:
    std::vector<fs::path> created_;
};

// The first document's sources and bookmarks page, after its table of contents.
void first_sources(const Project& p, InitDocument& doc) {
    const std::string start = p.start.native();
    doc.bookmarks_path = (p.folder / "bookmarks.htm").native();
    if (p.site.generate_toc) {
        doc.sources = {(p.folder / "sommaire.htm").native(), start};
        doc.use_bookmarks = true;
    } else if (p.site.toc && is_bookmarks_name(quorbel_format::utf8::lossy(p.site.toc->filename().native()))) {
        doc.sources = {start};
        doc.bookmarks_path = p.site.toc->native();
        doc.use_bookmarks = true;
    } else if (p.site.toc) {
        const std::string toc = p.site.toc->native();
        doc.sources = crawl::plain_slashes(toc) == crawl::plain_slashes(start) ? std::vector<std::string>{start}
                                                                               : std::vector<std::string>{toc, start};
    } else {
        doc.sources = {start};
    }
}

// Writes the generated pages, then the list, noting in `created` what it creates; answers the
// names that links may write with %XX escapes. A write error ends it.
diag::RunResult<std::vector<std::string>> write_project_files(const Project& p, CreatedFiles& created,
                                                              progress::ProgressLine& line) {
    const bool force = p.options.force;
    const auto start_bytes = crawl::read_file_nocase(p.start);
    const dir::PageEncoding encoding =
        page_encoding(start_bytes ? std::optional<quorbel_format::ByteView>(*start_bytes) : std::nullopt);
    const std::string start_name = quorbel_format::utf8::lossy(p.start.filename().native());
    std::optional<std::string> start_title;
    if (start_bytes) start_title = page_title(charset::decode_page_bytes(*start_bytes).text);
    const StartLink link{start_name, start_title.value_or(start_name)};

    if (p.site.generate_toc) {
        std::vector<std::size_t> all(p.site.pages.size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
        const std::string contents =
            contents_page(p.texts, link, p.site.pages, all, p.facts.titles, p.root_label, encoding);
        if (auto w = created.write(p.folder / "sommaire.htm", page_bytes(contents, encoding), force, p.checks.page,
                                   line);
            !w)
            return tl::unexpected(w.error());
        const std::string bookmarks = bookmarks_page(p.site.pages, p.root_label, encoding);
        if (auto w = created.write(p.folder / "bookmarks.htm", page_bytes(bookmarks, encoding), force,
                                   p.checks.page, line);
            !w)
            return tl::unexpected(w.error());
    }

    const bool several = p.parts.size() > 1;
    const PrefixIndex index(p.parts, p.site.pages);
    std::vector<std::string> escaped_names;
    std::vector<InitDocument> documents;
    documents.reserve(p.parts.size());
    for (std::size_t d = 0; d < p.parts.size(); ++d) {
        InitDocument doc;
        doc.texts = p.texts;
        doc.export_names = several;
        if (d == 0) {
            first_sources(p, doc);
        } else {
            const std::size_t k = d + 1;
            doc.texts.name = p.names[d];
            doc.texts.title = p.texts.title + " (part " + std::to_string(k) + ")";
            const fs::path page = p.folder / part_start_page_name(k);
            const std::string contents =
                contents_page(doc.texts, link, p.site.pages, p.parts[d].pages, p.facts.titles, p.root_label, encoding);
            if (auto w = created.write(page, page_bytes(contents, encoding), force, p.checks.page, line); !w)
                return tl::unexpected(w.error());
            doc.sources = {page.native()};
            doc.bookmarks_path = (p.folder / "bookmarks.htm").native();
        }
        doc.specifications = external_specs(d, p.parts, p.names, p.site.pages, index, escaped_names);
        documents.push_back(std::move(doc));
    }

    const fs::path list_folder = p.list.parent_path();
    if (const std::error_code ec = created.make_folder(list_folder))
        return fail(create_folder_error(diag::absolute_path_text(list_folder), diag::os_error_text(ec.value())));
    const std::string list = list_text(documents, p.folder.native());
    if (auto w = created.write(p.list, quorbel_format::as_bytes(list), force, p.checks.list, line); !w)
        return tl::unexpected(w.error());
    line.show(lint::RunEvent::Done{list.size(), text::controls_escaped(diag::absolute_path_text(p.list))});
    return escaped_names;
}

// Writes the generated pages, then the list; answers the names that links may write with %XX
// escapes. A write error ends it, and what it had created before is removed again.
diag::RunResult<std::vector<std::string>> write_project(const Project& p, progress::ProgressLine& line) {
    CreatedFiles created;
    auto written = write_project_files(p, created, line);
    if (!written) return tl::unexpected(created.undo(std::move(written.error())));
    return written;
}

}  // namespace

std::uint64_t count_unreached(const fs::path& start, const std::vector<dir::FolderEntry>& pages, const EventTarget& show,
                              std::vector<std::string>* read, conv::PageSink* names) {
    crawl::FollowSettings settings;
    auto pattern = crawl::compile_pattern(WEB_LINK_PATTERN);
    if (pattern) settings.patterns.push_back(std::move(*pattern));
    settings.depth = WALK_DEPTH;
    settings.plain_keys = true;
    std::ostream no_output(nullptr);  // a silent walk prints nothing
    const crawl::FollowResult walked = crawl::follow_links({start.native()}, settings, true, show, no_output, names);
    if (read != nullptr) *read = walked.pages;

    std::unordered_set<std::string> listed;
    listed.reserve(pages.size());
    for (const dir::FolderEntry& page : pages) listed.insert(crawl::plain_slashes(page.path));
    // The walk keys a page by its link's spelling and reads it in any letter case: a page read
    // under another spelling than a listed file's counts as the file it read (the look-up that
    // the reader falls back to), so that a link in other letter case reaches its file.
    std::unordered_set<std::string> reached;
    reached.reserve(walked.pages.size());
    for (const std::string& page : walked.pages) {
        std::string key = crawl::plain_slashes(page);
        if (!listed.contains(key)) {
            if (const std::optional<fs::path> on_disk = crawl::find_path_nocase(page)) key = crawl::plain_slashes(*on_disk);
        }
        reached.insert(std::move(key));
    }
    return static_cast<std::uint64_t>(std::count_if(pages.begin(), pages.end(), [&reached](const dir::FolderEntry& page) {
        return !reached.contains(crawl::plain_slashes(page.path));
    }));
}

void leave_out_unlinkable(std::vector<dir::FolderEntry>& pages, const fs::path& folder, const EventTarget& show) {
    std::string prefix = folder.native();
    if (!prefix.ends_with('/')) prefix.push_back('/');
    std::erase_if(pages, [&](const dir::FolderEntry& page) {
        std::string_view relative = page.path.native();
        if (relative.starts_with(prefix)) relative.remove_prefix(prefix.size());
        const std::optional<std::string> reason = unlinkable_reason(relative);
        if (!reason) return false;
        show(lint::RunEvent::Message{diag::render_message(
            "warning", "page left out of the contents: " + *reason,
            {{"file", diag::absolute_path_text(page.path)}, {"fix", UNLINKABLE_INIT_FIX}})});
        return true;
    });
}

diag::RunResult<InitPlan> run_init(const InitOptions& options, Prompter* prompter, progress::ProgressLine& line) {
    const EventTarget show = [&line](const lint::RunEvent& e) { line.show(e); };
    if (!options.start_page) return fail("init needs the start page (index.htm)\n\n" + std::string(INIT_USAGE));
    const std::optional<fs::path> found = find_regular_file(*options.start_page);
    if (!found) return fail(diag::input_not_found(*options.start_page));
    const fs::path start = crawl::normalise_path(found->native());
    const fs::path folder = parent_of(start.native());
    // The folder's name is asked about, noted and reported: a control character in it is shown
    // as U+FFFD, as in a page's title.
    const std::string folder_name =
        folder.filename().empty() ? std::string()
                                  : text::controls_replaced(quorbel_format::utf8::lossy(folder.filename().native()));
    const std::string default_name = folder_name.empty() ? std::string("document") : folder_name;

    std::optional<std::string> start_title;
    if (auto bytes = crawl::read_file_nocase(start)) start_title = page_title(charset::decode_page_bytes(*bytes).text);
    const diag::DateTime now = diag::reproducible_now();

    // A folder no file can be made in is refused before anything is asked, walked or read: the
    // list's (the name asked for does not move it), and the site folder when init generates
    // its start page there. The other checks of what init writes need the pages, and follow
    // the walk.
    const std::string& list_name = options.name && !text::trim(*options.name).empty() ? *options.name : default_name;
    const fs::path list_before =
        options.output ? fs::path(crawl::normalise_path(*options.output)) : folder / (list_name + ".ixl");
    if (auto refused = diag::unwritable_output(list_before, diag::OutputChecks{})) return fail(std::move(*refused));
    if (!options.no_toc && !options.toc) {
        diag::OutputChecks page_checks;
        page_checks.unwritable_fix = GENERATED_PAGE_FOLDER_FIX;
        if (auto refused = diag::unwritable_output(output_files(list_before, folder, true, 1)[1].path, page_checks))
            return fail(std::move(*refused));
    }

    const Interview asked = interview(options, prompter, default_name, start_title, now.year);
    for (const std::string& note : asked.notes) line.show(lint::RunEvent::Message{note});
    const DocumentTexts& texts = asked.texts;
    const fs::path list = options.output ? fs::path(crawl::normalise_path(*options.output))
                                         : folder / (texts.name + ".ixl");

    line.show(lint::RunEvent::DocumentStart{1, 1, texts.name});
    line.show(lint::RunEvent::Step{"listing the pages of the folders"});
    std::vector<fs::path> too_long;
    auto walked = dir::walk_folder(folder, page_filter, too_long);
    if (!walked) return tl::unexpected(std::move(walked.error()));
    for (const fs::path& long_folder : too_long) line.show(lint::RunEvent::Message{dir::too_long_warning(long_folder)});

    std::optional<fs::path> given_toc;
    if (options.toc) {
        const std::optional<fs::path> toc = find_regular_file(*options.toc);
        if (!toc) {
            // Something that is no page stands there: a folder, a FIFO, a device.
            if (const diag::Standing standing = diag::standing_at(fs::path(*options.toc));
                standing != diag::Standing::Nothing) {
                return fail(diag::file_error("the table of contents given with --toc is " +
                                                 std::string(diag::standing_text(standing)) + ", not a page",
                                             fs::path(*options.toc), "command line (--toc)",
                                             "give --toc the page of the site's table of contents, or leave --toc out "
                                             "to generate one"));
            }
            return fail(diag::file_error("table of contents not found", fs::path(*options.toc), "command line (--toc)",
                                         "check the path given to --toc, or leave --toc out to generate one"));
        }
        given_toc = fs::path(crawl::normalise_path(toc->native()));
    }
    SitePages site = list_pages(std::move(*walked), given_toc, options.no_toc);
    leave_out_unlinkable(site.pages, folder, show);
    // With --force every file the pages name counts, and the walk from the start page goes first:
    // the pages its links reach (a linked text page, a page outside the folder) and the files
    // they name are the project's too. Its events are held and shown where a run shows them, after
    // the pages are read. A listed page the walk read gives the names the walk found in it; the
    // others theirs from the one read that takes their titles. Without --force no existing file
    // is replaced, and an existing one is refused before the walk.
    std::optional<std::uint64_t> unreached;
    std::vector<lint::RunEvent> walk_events;
    std::vector<std::string> reached;
    crawl::PageNames walk_names;
    crawl::NamedFiles recorder;
    files::InputFiles named_files;
    // The names of a page of the project at `path` as though it were read there: the walk's, if
    // it read that file; else none (answered false).
    const auto walked_names = [&](const fs::path& path) {
        const std::optional<files::FileId> id = files::of_path(path);
        const std::optional<std::size_t> read = id ? walk_names.find(*id) : std::nullopt;
        if (read) walk_names.record(*read, recorder, named_files, std::string_view(path.native()));
        return read.has_value();
    };
    if (options.force) {
        const EventTarget hold = [&walk_events](const lint::RunEvent& e) { walk_events.push_back(e); };
        unreached = count_unreached(start, site.pages, hold, &reached, &walk_names);
    }
    PageFacts facts = !options.force ? read_pages(site.pages, show)
                                     : read_pages(site.pages, show, [&](std::size_t i, std::string_view text) {
                                           const fs::path& path = site.pages[i].path;
                                           if (!walked_names(path)) recorder.page_text(path.native(), text, named_files);
                                       });
    std::optional<PageStats> toc_read;
    if (options.force) {
        if (site.toc && !walked_names(*site.toc)) {
            auto bytes = crawl::read_file_nocase(*site.toc);
            if (bytes) recorder.page_file(site.toc->native(), *bytes, named_files);
            toc_read = page_stats(bytes ? quorbel_format::ByteView(*bytes) : quorbel_format::ByteView());
        }
        for (std::size_t n = 0; n < walk_names.size(); ++n) walk_names.record(n, recorder, named_files);
        // Each page reached is the project's too: the list's conversion reads it.
        for (const std::string& page : reached) diag::add_input(named_files, page, files::InputRole::Page);
        facts.named = std::move(named_files);
    }

    // The estimate and the split.
    std::vector<PageStats> costs;
    costs.reserve(site.pages.size());
    for (std::size_t i = 0; i < site.pages.size(); ++i)
        costs.push_back(entry_cost(facts.titles[i], relative_page_path(site.pages[i])));
    const std::uint64_t folders = dir::group_by_folder(site.pages).size();
    const PageStats toc = toc_read           ? *toc_read
                          : site.toc           ? file_stats(*site.toc)
                          : site.generate_toc ? generated_toc_stats(costs, folders)
                                              : PageStats{};
    PageStats total = toc;
    for (const PageStats& stats : facts.stats) total += stats;
    const std::uint64_t max_records = options.max_records.value_or(DEFAULT_MAX_RECORDS);
    const std::vector<PartPlan> parts = split_site(site.pages, facts.stats, costs, toc, max_records);

    std::vector<std::string> names;
    std::vector<std::optional<std::string>> start_pages;
    for (std::size_t k = 1; k <= parts.size(); ++k) {
        names.push_back(part_name(texts.name, k));
        start_pages.push_back(k == 1 ? std::nullopt
                                     : std::optional<std::string>(diag::absolute_path_text(folder / part_start_page_name(k))));
    }

    InitPlan plan;
    plan.list_path = crawl::normalise_path(list.native());
    plan.texts = texts;
    // The documents are written in the site folder, unless no file can be made there: then
    // beside the list, which -o moved to a folder that can be written.
    plan.output_folder = crawl::normalise_path(folder.native());
    if (diag::unwritable_folder(folder / (names.front() + ".pdb")))
        plan.output_folder = crawl::normalise_path(list.parent_path().native());
    plan.rows = plan_rows(parts, names, start_pages, default_name);
    if (site.generate_toc) {
        plan.start_page = diag::absolute_path_text(folder / "sommaire.htm");
        plan.bookmarks_page = diag::absolute_path_text(folder / "bookmarks.htm");
    }
    plan.pages = site.pages.size();
    plan.folders = folders;
    plan.estimate = record_estimate(total);
    plan.max_records = max_records;
    plan.table_split = std::any_of(parts.begin(), parts.end(), [](const PartPlan& part) { return part.for_tables; });
    plan.page_split = std::any_of(parts.begin(), parts.end(), [](const PartPlan& part) { return part.for_pages; });

    // The list names the start page and the table of contents by their paths (the generated
    // pages by the site folder's): a path the list cannot hold (a control character, white
    // space at its end), which its reader could never take back to the file, is refused before
    // anything is written.
    std::vector<fs::path> named{start};
    if (site.toc) named.push_back(*site.toc);
    for (const fs::path& path : named) {
        if (const std::optional<std::string> reason = ixl::unheld_reason(path.native()))
            return fail(diag::file_error("cannot write a list that names this page: " + *reason, path, std::nullopt,
                                         UNLISTED_INIT_FIX));
    }

    for (const lint::RunEvent& event : walk_events) show(event);

    // Every file is checked before the writes: the list is none of the pages init writes, no
    // file is replaced without --force, and none but a regular file that is none of the
    // project's files ever.
    const files::InputFiles inputs = project_inputs(start, site, facts.named);
    const FileChecks checks(inputs, list, texts.name);
    const std::vector<PlannedFile> files = output_files(list, folder, site.generate_toc, parts.size());
    if (auto refused = list_on_page(files)) return fail(std::move(*refused));
    for (std::size_t i = 0; i < files.size(); ++i)
        if (auto refused = diag::output_refusal(files[i].path, options.force, i == 0 ? checks.list : checks.page))
            return fail(std::move(*refused));

    plan.unreached = unreached ? *unreached : count_unreached(start, site.pages, show);
    auto written =
        write_project({options, texts, start, folder, list, default_name, site, facts, parts, names, checks}, line);
    if (!written) return tl::unexpected(std::move(written.error()));
    plan.escaped_names = std::move(*written);
    return plan;
}

}  // namespace quorbel::init
