/*
 * Judges the links of one document into others and returns the findings as diagnostics. check
 * first runs check_specs, which pairs each specification by index with its use counter, then hands
 * the document's own targets to check_targets. There the targets are grouped by document name, a
 * Finder turns a name into a path, and names_of turns the path into exported names through the
 * cache that the run shares. A target not found among those names is joined back to the link notes
 * with the same document, page and anchor, so that the diagnostic can point at the links.
 */
#include "lint/externals.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>

#include "conv/link/url.hpp"
#include "files/lookup.hpp"
#include "files/write.hpp"
#include "lint/codes.hpp"
#include "quorbel_format/internal_error.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::lint::externals {

namespace qf = quorbel_format;
namespace fs = std::filesystem;

namespace {

// The severity is derived from the code, so the two cannot disagree. Fields, cause, fix and
// position stay unset, for the caller to fill in.
Diagnostic diagnostic(std::string_view code, std::string message, const std::string& file) {
    Diagnostic d;
    d.code = code;
    d.severity = codes::severity_of(code);
    d.message = std::move(message);
    d.file = file;
    return d;
}

// The result serves messages, fields and lookup keys. Paths are built and anchors compared from
// the stored bytes, because a lossy conversion can make two different names look alike.
std::string text_of(std::string_view bytes) { return qf::utf8::lossy(bytes); }
std::string path_text(const fs::path& path) { return qf::utf8::lossy(path.native()); }

// --- Specifications ---

struct SpecDefect {
    // Both views point at string literals, which live as long as the program, so a defect can be
    // returned by value. check_specs copies them into the diagnostic.
    std::string_view cause;
    std::string_view fix;
};

// The length is tested first because size() - 4 would wrap round on a shorter text and make substr
// throw. For "Guide.PDB" the last 4 of 9 bytes, from offset 5, are ".PDB", which matches with case
// folded. The bare text ".pdb" matches too.
bool ends_with_pdb(std::string_view path) {
    constexpr std::string_view PDB = ".pdb";
    return path.size() >= PDB.size() && text::equal_ascii_folded(path.substr(path.size() - PDB.size()), PDB);
}

// The first defect of a specification, in the order they are looked for.
std::optional<SpecDefect> spec_defect(const ListSpecification& spec) {
    // The two tests for empty text must stay ahead of the others, since front() on an empty view
    // is undefined. Only one defect is returned, so a specification with several shows the next
    // one after the first is corrected.
    const std::string_view prefix = spec.prefix;
    const std::string_view path = spec.path;
    if (prefix.empty()) {
        return SpecDefect{"it has no Prefix: FUN_1000e170 skips it, no link ever matches it",
                          "give the Prefix the links to the other document start with"};
    }
    if (path.empty()) {
        return SpecDefect{"it has no Path: FUN_1000e170 skips it, no link ever matches it",
                          "give as Path the name of the other document (its .pdb file without the extension)"};
    }
    if (prefix.front() == '.' || prefix.front() == '/' || prefix.front() == '\\') {
        return SpecDefect{"the Prefix starts with '.', '/' or '\\': FUN_1000e170 skips these bytes at the start of the "
                          "link, never of the prefix, so no link matches it",
                          "write the Prefix without its leading './', '../' or '/' (for example sub/ rather than ./sub/)"};
    }
    if (prefix.find('\\') != std::string_view::npos) {
        return SpecDefect{"the Prefix holds a '\\': the link is matched after its cleanup, which writes '\\' as '/' "
                          "(FUN_1001d630), so no link matches it",
                          "write '/' in the Prefix"};
    }
    // Without the cast, a byte from 0x80 up could be negative where char is signed: 0xC3 would
    // read as -61, below 0x20, and a prefix with accented UTF-8 letters would be taken for one
    // with control characters.
    const bool control = std::any_of(prefix.begin(), prefix.end(),
                                     [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    if (prefix.front() == ' ' || control) {
        return SpecDefect{"the Prefix starts with a space or holds a control character: the cleanup of the link drops "
                          "its leading spaces, tabs and line breaks before matching (FUN_1001d630)",
                          "write the Prefix as the links write it, without leading space nor control character"};
    }
    if (!is_document_name(path) || ends_with_pdb(path)) {
        return SpecDefect{"the Path is not a document name: the reader looks for <Path>.pdb next to this document, so "
                          "a folder, a drive or a .pdb extension in it leads nowhere",
                          "give as Path the name of the other document, its .pdb file without the folder and without "
                          "the extension"};
    }
    return std::nullopt;
}

// Gives at most one diagnostic per specification. The counters are joined to the specifications by
// index alone, so a difference in length means the record was built inconsistently and stops the
// check before spec_uses is read out of range.
void check_specs(const ExternalsRecord& record, std::vector<Diagnostic>& out) {
    if (record.spec_uses.size() != record.specifications.size()) {
        qf::internal_error("a use counter for each ExternalDocuments specification");
    }
    for (std::size_t i = 0; i < record.specifications.size(); ++i) {
        const ListSpecification& spec = record.specifications[i];
        const std::optional<SpecDefect> defect = spec_defect(spec);
        // A defect is reported whatever the counter says, while a well-formed specification is
        // reported only when its counter is 0. A malformed one is therefore never also called
        // unused.
        if (!defect && record.spec_uses[i] != 0) continue;
        std::string message = "the ExternalDocuments specification " + std::to_string(i + 1) + " (Prefix '" +
                              text_of(spec.prefix) + "', Path '" + text_of(spec.path) + "') of the document '" +
                              record.title + "' is ";
        if (defect) {
            Diagnostic d = diagnostic("L0302", message + "malformed", record.list_file);
            // The fields take the index from 0 and add 1 themselves, so i is passed as it is. The
            // message above adds its own 1, and both show the same number.
            collect_specs(d, spec, i);
            d.cause = std::string(defect->cause);
            d.fix = std::string(defect->fix);
            out.push_back(std::move(d));
        } else {
            Diagnostic d =
                diagnostic("L0301", message + "never applied: no link of its pages starts with the prefix", record.list_file);
            collect_specs(d, spec, i);
            d.cause = NoteText::fixed("FUN_1000e170 matches the prefix, A-Z folded, against the start of each href of an <a> (its "
                      "leading '.', '/' and '\\' skipped), the first specification of the list that matches winning: "
                      "no link matched this one");
            d.fix = NoteText::fixed("nothing if no page links there; else write the Prefix as the links start (a relative link from "
                    "the pages), or remove the specification");
            out.push_back(std::move(d));
        }
    }
}

// --- Finding an other document ---

// The names of a path, without the empty ones that repeated and trailing separators make and
// without ".": the folder "." of a bare file name is the folder of the path "x.pdb".
std::vector<std::string> components(const fs::path& path) {
    // The comparison is made on names alone, without asking the file system. "out/./a//" and
    // "out/a" both give {"out", "a"}, but ".." is kept as a name, so "out/b/../a" differs from
    // them. The root is kept as well, so an absolute path never equals a relative one.
    std::vector<std::string> out;
    for (const fs::path& part : path) {
        if (!part.empty() && part != ".") out.push_back(part.native());
    }
    return out;
}

// A folder or anything else that is not a regular file counts as absent here, which lets find go
// on to the listing.
bool regular_file_at(const fs::path& path) { return diag::standing_at(path) == diag::Standing::RegularFile; }

// Where the other documents of one document are looked for: the run's documents held in
// memory, the output folder's file of the expected name, then the folder's listing, read once.
class Finder {
public:
    Finder(const fs::path& folder, const std::vector<fs::path>& in_memory) : folder_(folder) {
        // The documents held in memory whose folder is the output folder, by their file name in
        // lower case; the first one wins.
        const std::vector<std::string> wanted = components(folder);
        // Documents in other folders are left out, even under the wanted name, because links are
        // resolved only within the output folder. try_emplace leaves an existing entry alone,
        // which is what keeps the first document of a name.
        for (const fs::path& path : in_memory) {
            if (components(path.parent_path()) != wanted) continue;
            held_.try_emplace(text::to_lower(path_text(path.filename())), path);
        }
    }

    // The file of the other document `name`, or none.
    std::optional<fs::path> find(std::string_view name) {
        // Tries the cheapest source first. For "Guide" the key is "guide.pdb", looked up among the
        // documents in memory; then the exact path Guide.pdb is tested, and only when that fails
        // is the folder listed. On a file system that tells case apart, a file GUIDE.PDB is found
        // by that last step alone.
        const std::string file_name = std::string(name) + ".pdb";
        const std::string lower = text::to_lower(text_of(file_name));
        if (const auto held = held_.find(lower); held != held_.end()) return held->second;
        fs::path path = folder_ / file_name;
        // An exact name is preferred to one that differs in case, which the listing could not
        // ensure since its keys are in lower case.
        if (regular_file_at(path)) return path;
        const auto& listed = listing();
        if (const auto found = listed.find(lower); found != listed.end()) return found->second;
        return std::nullopt;
    }

private:
    // The regular files of the output folder whose name ends in ".pdb" in any case, by their
    // name in lower case: the first listed wins.
    const std::unordered_map<std::string, fs::path>& listing() {
        // The map is created before the folder is opened, so a folder that cannot be listed leaves
        // an empty map that counts as read. Later names then get no match rather than another
        // attempt.
        if (listing_) return *listing_;
        listing_.emplace();
        std::error_code ec;
        // With an error code the constructor and increment do not throw. A failed opening gives no
        // entries, and a failure midway ends the loop with the entries gathered so far.
        fs::directory_iterator it(folder_, ec);
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            const std::string name = text::to_lower(path_text(it->path().filename()));
            // The name tests come before the question of file type, which may need a system call.
            // Since only regular files are entered, a folder called "a.pdb" does not hide a file
            // "A.PDB" that is listed after it.
            if (!ends_with_pdb(name) || listing_->contains(name)) continue;
            std::error_code type_error;
            // An entry whose type cannot be told gives false here and is passed over, and the scan
            // goes on: its error is kept apart from ec, which would end the loop.
            if (it->is_regular_file(type_error)) listing_->emplace(name, it->path());
        }
        return *listing_;
    }

    fs::path folder_;
    // Keys are whole file names in lower case, extension included, as in listing_, so find can use
    // one key for both maps.
    std::unordered_map<std::string, fs::path> held_;
    // Unset until a name is found neither in memory nor by its exact path. The optional tells a
    // folder not yet listed from one listed without result.
    std::optional<std::unordered_map<std::string, fs::path>> listing_;
};

// What the cache holds for a path, reading the file once when it holds nothing yet, and then
// only the parts of it that tell the names it exports.
const qf::ExternalNames& names_of(OtherDocuments& others, const fs::path& path) {
    // Documents held in memory are in the cache before the checks run, so for them this lookup
    // succeeds and the disk is not touched.
    if (const qf::ExternalNames* known = others.cache.find(path)) return *known;
    auto opened = files::OpenFile::open_regular(path);
    if (!opened) {
        // A failure to open is cached like a result. Every document that links to this path then
        // gets the same error text, and the file is not opened again.
        return others.cache.enter(path, qf::ExternalNames{qf::ExternalNames::Unreadable{std::move(opened.error().text)}});
    }
    // The reader asks for byte ranges through this callback instead of receiving the whole file.
    // The lambda refers to the local opened, so file must not be kept beyond this call; what
    // enters the cache is the result of the reading.
    const qf::PartialFile file{opened->size(),
                               [&opened](std::uint64_t offset, std::size_t count) -> tl::expected<qf::Bytes, std::string> {
                                   auto bytes = opened->read_at(offset, count);
                                   if (!bytes) return tl::unexpected(std::move(bytes.error().text));
                                   return std::move(*bytes);
                               }};
    return others.cache.enter(path, qf::read_external_document(file));
}

// --- Targets ---

// Whether a page begins with a scheme: letters, digits, '+', '-' or '.', then ':'.
bool has_scheme(std::string_view page) {
    std::size_t i = 0;
    while (i < page.size() && (std::isalnum(static_cast<unsigned char>(page[i])) != 0 || page[i] == '+' ||
                               page[i] == '-' || page[i] == '.')) {
        ++i;
    }
    return i > 0 && i < page.size() && page[i] == ':';
}

// The key under which the other document exports a target page, or none.
std::optional<std::string> exported_page_key(std::string_view page) {
    constexpr std::string_view FILE = "file://";
    if (has_scheme(page)) {
        auto key = conv::link::normalise_file_name(page);
        if (!key) return std::nullopt;
        return text::ascii_lowered(*key);
    }
    auto key = conv::link::normalise_file_name(std::string(FILE) + std::string(page));
    if (!key) return std::nullopt;
    return text::ascii_lowered(std::string_view(*key).substr(FILE.size()));
}

// The notes of the links of one target: (document name, page, anchor).
using TargetKey = std::tuple<std::string, std::string, std::string>;
using NoteGroups = std::map<TargetKey, std::vector<const session::ExternalLinkNote*>>;

void check_targets(const ExternalsRecord& record, const std::vector<ExternalLinkTarget>& targets, OtherDocuments& others,
                   std::vector<Diagnostic>& out) {
    // The groups hold pointers into record.external_links, which must therefore stay unchanged
    // while they are in use. The key takes the Path of the specification, not its index, so links
    // captured by two specifications with the same Path fall into one group.
    NoteGroups groups;
    for (const session::ExternalLinkNote& note : record.external_links) {
        if (note.spec >= record.specifications.size()) qf::internal_error("an external link of no specification");
        groups[TargetKey{record.specifications[note.spec].path, note.target_page, note.target_anchor}].push_back(&note);
    }
    // The document names in order of first appearance, each with its targets in record order.
    std::vector<std::string_view> names;
    // The keys are views of the document names inside targets, so that vector has to outlive both
    // by_name and names. The map has no useful order; names carries the order of the output.
    // Targets of documents A, B, A give names {A, B}, with two targets under A.
    std::unordered_map<std::string_view, std::vector<const ExternalLinkTarget*>> by_name;
    for (const ExternalLinkTarget& target : targets) {
        auto [entry, fresh] = by_name.try_emplace(target.document);
        if (fresh) names.push_back(target.document);
        entry->second.push_back(&target);
    }

    const std::string folder_text = path_text(record.output_folder);
    Finder finder(record.output_folder, others.in_memory);
    for (const std::string_view name : names) {
        // Such a name could lead out of the output folder once joined to it, so it is not looked
        // for. A specification with such a Path has been reported as malformed by check_specs.
        if (!is_document_name(name)) continue;
        const std::vector<const ExternalLinkTarget*>& own = by_name[name];
        const std::string count = std::to_string(own.size());
        const std::string name_text = text_of(name);
        const std::optional<fs::path> found = finder.find(name);
        // One diagnostic stands for all the targets of the document, with their count in the
        // message, because nothing can be said of any of them singly. The "other" field gives the
        // path where the file was expected.
        if (!found) {
            Diagnostic d = diagnostic("L0305",
                                      "the other document '" + name_text + "' that '" + record.title +
                                          "' links to is not in the output folder: its " + count + " targets are not checked",
                                      record.list_file);
            d.fields.emplace_back("other", path_text(record.output_folder / (std::string(name) + ".pdb")));
            d.cause = "no " + name_text + ".pdb in " + folder_text + ": it is written by another list, or later";
            d.fix = "convert '" + name_text + "' into the same folder, then convert again to check the links to it";
            out.push_back(std::move(d));
            continue;
        }
        const std::string other = path_text(*found);
        const qf::ExternalNames& names_read = names_of(others, *found);
        // The cached value has three outcomes: unreadable, a set of names, or neither, which means
        // that the document was read and exports nothing. The first and last end the work on this
        // document with a single diagnostic.
        if (const auto* unreadable = std::get_if<qf::ExternalNames::Unreadable>(&names_read.value)) {
            Diagnostic d = diagnostic("L0306",
                                      "the other document '" + name_text + "' that '" + record.title +
                                          "' links to cannot be read: its targets are not checked",
                                      record.list_file);
            d.fields.emplace_back("other", other);
            d.cause = unreadable->text;
            d.fix = "convert '" + name_text +
                    "' again into the output folder (an dErev .pdb written by vErazO or Quorbel Builder)";
            out.push_back(std::move(d));
            continue;
        }
        const auto* exported = std::get_if<qf::ExternalNames::Names>(&names_read.value);
        if (exported == nullptr) {
            Diagnostic d = diagnostic("L0306",
                                      "the other document '" + name_text + "' that '" + record.title +
                                          "' links to exports no name: none of its " + count + " targets can be reached",
                                      record.list_file);
            d.fields.emplace_back("other", other);
            d.cause = NoteText::fixed("it has no 04 0f record: a link of another document reaches a page or an anchor only by the "
                      "names the document exports");
            d.fix = "convert '" + name_text + "' with <Targets><Export value=\"all\"/></Targets> in its entry of the list";
            out.push_back(std::move(d));
            continue;
        }
        for (const ExternalLinkTarget* target : own) {
            // A page that gives no key leaves anchors null and ends up treated as a page that is
            // not exported.
            const std::optional<std::string> key = exported_page_key(target->page);
            const qf::ExternalNames::AnchorSet* anchors = nullptr;
            if (key) {
                if (const auto page = exported->pages.find(*key); page != exported->pages.end()) anchors = &page->second;
            }
            // The empty string in an anchor set stands for the page itself, so this one test
            // covers targets with and without an anchor. The anchor is compared byte for byte.
            if (anchors != nullptr && anchors->contains(target->anchor)) continue;
            // Chooses between the two codes. If the set of a page is {"", "top"}, the anchor "Top"
            // is missing but "" is there, so the result is L0304. Without "" in the set, or for a
            // target that has no anchor, it is L0303.
            const bool page_exported = !target->anchor.empty() && anchors != nullptr && anchors->contains("");
            // The lookup uses the target's stored text, not the lowered page key, because the
            // groups were built from the text of the notes.
            const auto group = groups.find(TargetKey{target->document, target->page, target->anchor});
            if (group == groups.end() || group->second.empty()) {
                Diagnostic d = check_links(record.title, *target, other, page_exported, std::nullopt);
                d.file = record.list_file;
                out.push_back(std::move(d));
                continue;
            }
            // Each link to the target gets its own diagnostic, placed in the page that holds it,
            // so one missing page linked from three places gives three.
            for (const session::ExternalLinkNote* note : group->second) {
                Diagnostic d = check_links(record.title, *target, other, page_exported, note->link_text);
                d.file = note->page_path;
                d.position = Position{note->line, note->column};
                d.excerpt = note->excerpt;
                out.push_back(std::move(d));
            }
        }
    }
}

}  // namespace

// The specifications are judged first because that needs only the record; their diagnostics are
// kept even when the targets turn out to be unreadable.
std::vector<Diagnostic> check(const ExternalsRecord& record, OtherDocuments& others) {
    std::vector<Diagnostic> out;
    check_specs(record, out);
    if (!record.targets) {
        Diagnostic d = diagnostic("L0306",
                                  "the links of '" + record.title +
                                      "' to other documents cannot be judged: its own 04 10 records do not read",
                                  record.list_file);
        d.cause = record.targets.error();
        d.fix = NoteText::fixed("convert the document again; report the defect if it stays");
        out.push_back(std::move(d));
        return out;
    }
    check_targets(record, *record.targets, others, out);
    return out;
}

bool is_document_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The length 4 is given because the set includes a NUL: a view made from the literal alone
    // would end before it and hold only three characters.
    return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

Diagnostic check_links(std::string_view title, const ExternalLinkTarget& target, std::string_view other_path,
                       bool page_exported, const std::optional<std::string>& link_text) {
    // Texts are converted for display only at this point; the caller has already decided on the
    // stored bytes that the target is not reached.
    const std::string page = text_of(target.page);
    const std::string name = text_of(target.document);
    Diagnostic d;
    // page_exported selects the code, the wording and whether an anchor field is added. When a
    // target has an anchor but its page is not exported, L0303 names the page alone.
    if (page_exported) {
        const std::string anchor = text_of(target.anchor);
        d.code = "L0304";
        d.message = "the anchor '#" + anchor + "' of the page '" + page + "' is not exported by '" + name + "'";
        d.cause = std::string(other_path) + " exports the page " + page + " but no anchor '" + anchor +
                  "' in it (names compared byte for byte, letter case included): the link reaches the top of the page "
                  "at best";
        d.fix = "add id=\"" + anchor + "\" (or <a name=\"" + anchor + "\">) to the page of '" + name +
                "' the link must reach and convert it again, or correct the fragment of the link";
    } else {
        d.code = "L0303";
        d.message = "the page '" + page + "' is not exported by '" + name + "'";
        d.cause = std::string(other_path) + " exports no page named " + page +
                  " (its names are relative to its own start page): the link leads nowhere in it";
        d.fix = "correct the link or the Prefix of its specification so that the page is the one '" + name +
                "' holds, or add the page to the sources of '" + name + "'";
    }
    // Has to follow the branches, since the severity is looked up from the code they set.
    d.severity = codes::severity_of(d.code);
    if (link_text) d.fields.emplace_back("link", *link_text);
    d.fields.emplace_back("document", std::string(title));
    d.fields.emplace_back("other", std::string(other_path));
    d.fields.emplace_back("page", page);
    if (page_exported) d.fields.emplace_back("anchor", text_of(target.anchor));
    return d;
}

void collect_specs(Diagnostic& diagnostic, const ListSpecification& specification, std::size_t index) {
    diagnostic.fields.emplace_back("prefix", text_of(specification.prefix));
    diagnostic.fields.emplace_back("path", text_of(specification.path));
    diagnostic.fields.emplace_back("specification", std::to_string(index + 1));
}

}  // namespace quorbel::lint::externals
