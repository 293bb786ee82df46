#include "lint/session.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <variant>

#include "conv/link/files.hpp"
#include "diag.hpp"
#include "diag/timings.hpp"
#include "dom/dom.hpp"
#include "files/lookup.hpp"
#include "files/write.hpp"
#include "lint/attrs.hpp"
#include "lint/checkers.hpp"
#include "lint/codes.hpp"
#include "lint/css_checker.hpp"
#include "lint/encoding_checker.hpp"
#include "lint/verazo.hpp"
#include "quorbel_format/error.hpp"
#include "quorbel_format/internal_error.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::lint::session {

namespace qf = quorbel_format;

namespace {

// Hands a page's working list back to the session as room for the next page, emptied, when it
// is not unusually large.
template <class T>
struct KeptRoom {
    std::vector<T>& used;
    std::vector<T>& room;
    std::size_t most;
    KeptRoom(std::vector<T>& u, std::vector<T>& r, std::size_t m) : used(u), room(r), most(m) {}
    KeptRoom(const KeptRoom&) = delete;
    KeptRoom& operator=(const KeptRoom&) = delete;
    ~KeptRoom() {
        used.clear();
        if (used.capacity() <= most) room = std::move(used);
    }
};

// Gives back the memory of a page's decoded text when it is unusually large.
struct KeptText {
    std::u16string& text;
    static constexpr std::size_t MOST = dom::Builder::KEPT_ARENA_BYTES / sizeof(char16_t);
    explicit KeptText(std::u16string& t) : text(t) {}
    KeptText(const KeptText&) = delete;
    KeptText& operator=(const KeptText&) = delete;
    ~KeptText() {
        if (text.capacity() > MOST) std::u16string().swap(text);
    }
};

Diagnostic page_diagnostic(std::string_view code, std::string message) {
    Diagnostic d;
    d.code = code;
    d.severity = codes::severity_of(code);
    d.message = std::move(message);
    return d;
}

// One list of a page's diagnostics, in its order.
Finding::Lists listed(std::vector<Diagnostic> list) {
    Finding::Lists out;
    out.lists.push_back(std::move(list));
    return out;
}

// The diagnostics of a page's checks, each check's in a list of its own, handed on in page
// order: those with a file and a position by line then column (equal positions in the order of
// the lists, and within a list in its order), then the rest in that order, then those of the
// page's sheets as they are. The order is worked out on keys, merging the runs in which the
// lists are in order already, as they mostly are; the diagnostics stay in their lists.
Finding::Lists in_page_order(std::span<std::vector<Diagnostic>> parts, std::vector<Diagnostic>& sheets) {
    struct Key {
        bool unplaced;
        std::uint64_t place;  // line and column
        std::uint32_t part;
        std::uint32_t at;  // in the part
        bool operator<(const Key& other) const {
            if (unplaced != other.unplaced) return other.unplaced;
            if (place != other.place) return place < other.place;
            return part != other.part ? part < other.part : at < other.at;
        }
    };
    std::size_t count = 0;
    for (const std::vector<Diagnostic>& part : parts) count += part.size();
    std::vector<Key> keys;
    keys.reserve(count);
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const auto size = qf::narrow<std::uint32_t>(parts[p].size());
        for (std::uint32_t at = 0; at < size; ++at) {
            const Diagnostic& d = parts[p][at];
            const bool placed = d.file && d.position;
            const std::uint64_t place = placed ? (std::uint64_t{d.position->line} << 32) | d.position->column : 0;
            keys.push_back({!placed, place, static_cast<std::uint32_t>(p), at});
        }
    }
    // The lists keep the numbers of the parts; the sheets' list comes last.
    Finding::Lists out;
    out.lists.reserve(parts.size() + 1);
    for (std::vector<Diagnostic>& part : parts) out.lists.push_back(std::move(part));
    out.lists.push_back(std::move(sheets));
    // The lists one after the other are in page order already (as those of a page whose
    // diagnostics come from one check mostly are): no order is needed.
    if (std::is_sorted(keys.begin(), keys.end())) return out;

    // Runs in order, merged two by two until one is left.
    std::vector<std::size_t> runs{0};
    for (std::size_t at = 1; at < keys.size(); ++at)
        if (keys[at] < keys[at - 1]) runs.push_back(at);
    runs.push_back(keys.size());
    std::vector<Key> merged;
    if (runs.size() > 2) merged.resize(keys.size());
    while (runs.size() > 2) {
        std::vector<std::size_t> next{0};
        for (std::size_t r = 0; r + 1 < runs.size(); r += 2) {
            const std::size_t end = r + 2 < runs.size() ? runs[r + 2] : runs[r + 1];
            std::merge(keys.begin() + static_cast<std::ptrdiff_t>(runs[r]),
                       keys.begin() + static_cast<std::ptrdiff_t>(runs[r + 1]),
                       keys.begin() + static_cast<std::ptrdiff_t>(runs[r + 1]),
                       keys.begin() + static_cast<std::ptrdiff_t>(end), merged.begin() + static_cast<std::ptrdiff_t>(runs[r]));
            next.push_back(end);
        }
        keys.swap(merged);
        runs = std::move(next);
    }

    out.order.reserve(count + out.lists.back().size());
    for (const Key& key : keys) out.order.emplace_back(key.part, key.at);
    const auto sheet_list = static_cast<std::uint32_t>(parts.size());
    const auto sheet_count = qf::narrow<std::uint32_t>(out.lists.back().size());
    for (std::uint32_t at = 0; at < sheet_count; ++at) out.order.emplace_back(sheet_list, at);
    return out;
}

// The path the page's diagnostics name: the name it was shown with, else the path of its
// address.
std::string page_path(const conv::ObservedPage& page) {
    if (page.name) return std::string(*page.name);
    return conv::link::file_path_or_link(qf::as_chars(page.address));
}

}  // namespace

void Session::judge_page(const conv::ObservedPage& page) {
    Finding::Lists lists;
    std::exception_ptr fault;
    {
        const qf::SilentInternalErrors silent;
        try {
            lists = judge_unguarded(page);
        } catch (...) {
            fault = std::current_exception();
        }
    }
    if (fault) {
        push(internal_error(page_path(page), fault));
        return;
    }
    Finding::append_lists(std::move(lists), ready_);
}

Finding::Lists Session::judge_unguarded(const conv::ObservedPage& page) {
    const bool everything = judging_ == Judging::Everything;
    if (!everything && page.outcome != conv::PageOutcome::Html && page.outcome != conv::PageOutcome::Text) return {};
    const std::string_view url = qf::as_chars(page.address);
    std::string path = page_path(page);
    if (page.outcome == conv::PageOutcome::SameFile) {
        if (page.same_as) book_.enter_same_file(probes_, url, qf::as_chars(*page.same_as));
        return {};
    }
    if (page.outcome == conv::PageOutcome::Elsewhere) return {};
    const std::uint32_t index = everything ? book_.enter_page(probes_, url, path, page.outcome) : 0;
    switch (page.outcome) {
        case conv::PageOutcome::Text: {
            EncodingChecker encoding(std::move(path));
            return listed(check_text_page(encoding, page.bytes.value_or(qf::ByteView{}), page.text_charset));
        }
        case conv::PageOutcome::Skipped:
        case conv::PageOutcome::SameFile:
        case conv::PageOutcome::Elsewhere:
            return {};
        case conv::PageOutcome::Unopened: {
            if (page.outside) {
                book_.outside_pages.insert(index);
                return listed({diag::outside_site(diag::OutsidePage{path, std::string(*page.outside)})});
            }
            Diagnostic d = page_diagnostic("P0007", std::string(diag::PAGE_NOT_OPENED));
            d.fix = NoteText::fixed("restore the file, or correct the link to it");
            // A name that several files have in other letter cases tells none of them.
            if (const crawl::NocaseMatch match = crawl::match_path_nocase(path); match.candidates.size() >= 2) {
                d.cause = "no file has its name as written, and " + crawl::ambiguity_text(match.candidates);
                d.fix = NoteText::fixed("write the link in the letter case of the file meant, as the disk writes it");
            }
            return listed(single_page_diagnostic(std::move(path), std::move(d)));
        }
        case conv::PageOutcome::Untyped: {
            if (page.depth == 0) return {};
            Diagnostic d = page_diagnostic("P0005", "Unsupported content type: the linked page is not converted");
            d.fields.emplace_back("url", qf::utf8::lossy(url));
            return listed(single_page_diagnostic(std::move(path), std::move(d)));
        }
        case conv::PageOutcome::Html:
            break;
    }

    // The text of a wide page is read where the reader decoded it, into room kept from page to
    // page but for an unusually large page, whose room goes once its checks are done.
    const KeptText keep_text{text_};
    HtmlChecker html(path);
    // The room of the tokens and their attributes of the pages before, emptied.
    html.tokens = std::move(token_room_);
    html.tokens.clear();
    html.attributes = std::move(attribute_room_);
    html.attributes.clear();
    const KeptRoom<HtmlToken> keep_tokens{html.tokens, token_room_, KEPT_TOKENS};
    const KeptRoom<TokenAttribute> keep_attributes{html.attributes, attribute_room_, KEPT_TOKENS};
    EncodingChecker encoding(path);
    StyleRecorder style(path);
    LinkChecker links(path);
    VerazoNotes notes(path);
    PageCheckers observer = everything ? PageCheckers(html, encoding, style, links, notes)
                                       : PageCheckers(html, encoding, style);
    // The texts of the read outlive the checks: the page's own bytes, `text_`, or the copies of
    // the page's tape.
    observer.borrow_texts();
    const qf::ByteView bytes = page.bytes.value_or(qf::ByteView{});
    {
        // In the charset every reader of pages reads it in; a page the reader refused is judged
        // up to where the read stopped.
        const qf::ConvResult<void> read = read_page(encoding, &observer, bytes, tree_, text_, page.tape);
        if (!read) html.stopped = true;
        tree_.trim();  // the page tree is not needed further
    }

    // Each check's diagnostics in a list of their own, the attribute and value passes after the
    // markup checks; then the style texts and linked sheets.
    enum Part : std::size_t { MARKUP, ATTRIBUTES, NOTES, ENCODINGS, STYLES, CHECKS, LINKS, PARTS };
    std::array<std::vector<Diagnostic>, PARTS> parts;
    std::vector<Diagnostic> sheets;
    html.check_page(parts[MARKUP]);
    attrs::attribute_passes(html, parts[ATTRIBUTES]);
    if (everything) verazo::notes(notes, parts[NOTES]);
    parts[ENCODINGS] = encoding.take_merged();
    judge_styles(style, url, probes_.sheets, probes_.site, judged_css_, parts[STYLES], sheets);
    if (page_checks_) page_checks_(path, PageRecords{html, encoding, style, links, notes, parts[NOTES]}, parts[CHECKS], sheets);
    if (everything) links::note_links(*this, links, url, index, parts[LINKS]);
    return in_page_order(parts, sheets);
}

void Session::push(Finding finding) { ready_.push_back(std::move(finding)); }

std::vector<Diagnostic> Session::take_ready() {
    std::vector<Diagnostic> ready;
    ready.reserve(ready_.size());
    for (Finding& f : ready_) ready.emplace_back(std::move(f));
    ready_.clear();
    return ready;
}

std::vector<Finding> Session::take_findings() { return std::exchange(ready_, {}); }

void Session::take_findings(std::vector<Finding>& into) {
    if (!into.empty()) qf::internal_error("findings taken into a list that holds some");
    ready_.swap(into);
}

void Session::image_unloaded(qf::ByteView url, std::int32_t code) {
    const std::string_view bytes = qf::as_chars(url);
    const std::string text = qf::utf8::lossy(bytes);
    const std::string code_text = qf::code_text(static_cast<std::uint32_t>(code));  // "0x" and 8 digits
    Diagnostic d;
    d.code = "L0103";
    d.severity = codes::severity_of(d.code);
    d.message = "the image '" + text + "' could not be loaded (" + code_text +
                "): vErazO writes the document without it (FUN_00425120 'Unable to open')";
    d.fields.emplace_back("url", text);
    d.fields.emplace_back("code", code_text);
    // The image's address lies in the folder of its page's address, which may be lower-cased.
    d.file = conv::link::file_path_as_found(bytes).value_or(text);
    d.fix = NoteText::fixed("convert the image to a form the DLL loads: PNG, GIF, JPEG, or a BMP of 1, 4, 8 or 24 bits");
    push(std::move(d));
}

void Session::set_externals(std::span<const ListSpecification> specifications) {
    externals_ = {};
    for (const ListSpecification& spec : specifications) {
        const std::uint32_t flags =
            std::uint32_t{spec.lookup} | (spec.keep_prefix == 1 ? css::externals::KEEP_PREFIX : 0);
        css::externals::push_spec(externals_, qf::as_bytes(spec.path), qf::as_bytes(spec.prefix),
                                  qf::as_bytes(spec.map_file), flags);
    }
    spec_uses_.assign(specifications.size(), 0);
    external_links_.clear();
}

void Session::note_external_link(ExternalLinkNote note) {
    if (note.spec >= spec_uses_.size()) qf::internal_error("an external link of no specification");
    ++spec_uses_[note.spec];
    external_links_.push_back(std::move(note));
}

SessionResult Session::end() && {
    if (!book_.noted.empty()) links::Book::judge(*this);
    return SessionResult{std::move(external_links_), std::move(spec_uses_), {}};
}

std::vector<Diagnostic> single_page_diagnostic(std::string page_path, Diagnostic diagnostic) {
    diagnostic.file = std::move(page_path);
    diagnostic.position.reset();
    std::vector<Diagnostic> list;
    list.push_back(std::move(diagnostic));
    return list;
}

SessionResult serve(PageChannel& pages, DiagnosticChannel& diagnostics,
                    std::span<const ListSpecification> specifications, std::vector<crawl::SiteFolder> site,
                    Session::PageChecks checks, Judging judging, links::PagesOf pages_of) {
    Session session;
    session.set_judging(judging);
    session.book().pages_of = pages_of;
    if (!specifications.empty()) session.set_externals(specifications);
    session.probes().site = std::move(site);
    session.set_page_checks(std::move(checks));
    std::vector<Finding> ready;  // its room kept from one sending to the next
    auto send_ready = [&session, &diagnostics, &ready] {
        session.take_findings(ready);
        (void)diagnostics.send_all(ready);  // leaves it empty
        // The two lists trade places: the room of a page of many findings is not kept for the
        // rest of the session.
        if (ready.capacity() > 2 * links::Book::JUDGED_BATCH) ready = std::vector<Finding>();
    };
    while (std::optional<SessionInput> input = pages.receive()) {
        const diag::PhaseTimer lint(diag::Phase::Lint);
        if (const auto* page = std::get_if<PageInput>(&*input)) {
            session.judge_page(page->view());
        } else {
            const ImageInput& image = std::get<ImageInput>(*input);
            session.image_unloaded(image.address, image.code);
        }
        send_ready();
    }
    {
        const diag::PhaseTimer lint(diag::Phase::Lint);
        links::Book::judge(session, send_ready);
        send_ready();
    }
    return std::move(session).end();
}

namespace {

// The path of a page's file URL made absolute after `current_folder` and written again with
// '/' separators: "." components dropped, ".." kept, a trailing '/' kept. None without a
// current folder for a relative path.
std::optional<std::string> absolute_identity_path(std::string path, std::string_view current_folder) {
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!path.starts_with('/')) {
        std::string_view rest = path;
        if (rest == "." || rest.starts_with("./")) rest.remove_prefix(1);
        while (rest.starts_with('/')) rest.remove_prefix(1);
        if (current_folder.empty()) return std::nullopt;
        // One '/' between the folder and the path: the root folder "/" and a relative path make
        // "/a.htm", never the "//a.htm" of a network name.
        std::string joined(current_folder);
        std::replace(joined.begin(), joined.end(), '\\', '/');
        if (!joined.ends_with('/')) joined.push_back('/');
        joined.append(rest);
        path = std::move(joined);
    }
    std::string out;
    std::string_view rest = path;
    if (rest.starts_with("//") && !rest.starts_with("///")) {
        rest.remove_prefix(2);
        const std::size_t end = std::min(rest.find('/'), rest.size());
        out = "//" + std::string(rest.substr(0, end));
        rest.remove_prefix(end);
    } else if (rest.starts_with('/')) {
        out = "/";
    }
    const bool trailing = rest.ends_with('/');
    std::size_t from = 0;
    while (from <= rest.size()) {
        const std::size_t end = std::min(rest.find('/', from), rest.size());
        const std::string_view component = rest.substr(from, end - from);
        if (!component.empty() && component != ".") {
            if (!out.empty() && out.back() != '/') out.push_back('/');
            out.append(component);
        }
        from = end + 1;
    }
    if (trailing && (out.empty() || out.back() != '/')) out.push_back('/');
    return out;
}

// The regular file at an absolute path: the path normalised when a regular file has it as
// written, else the one `crawl::find_path_nocase` finds; none when neither is a regular file.
std::optional<std::filesystem::path> regular_file_at(const std::string& absolute) {
    const std::string normal = crawl::normalise_path(absolute, {});
    if (diag::standing_at(normal) == diag::Standing::RegularFile) return std::filesystem::path(normal);
    std::optional<std::filesystem::path> found = crawl::find_path_nocase(normal);
    if (found && diag::standing_at(*found) == diag::Standing::RegularFile) return found;
    return std::nullopt;
}

}  // namespace

std::string page_identity(qf::ByteView url, std::string_view current_folder) {
    const std::string_view text = qf::as_chars(url);
    if (text.size() < (std::uint64_t{1} << 32)) {
        if (auto path = conv::link::file_url_to_path(text, text.size()); path && qf::utf8::is_valid(*path)) {
            if (auto absolute = absolute_identity_path(std::move(*path), current_folder)) {
                std::replace(absolute->begin(), absolute->end(), '\\', '/');
                // A network name ("//host/...") is no path on this system's disk.
                if (!absolute->starts_with("//")) {
                    if (auto file = regular_file_at(*absolute)) return "\xFF" + crawl::plain_slashes(*file);
                }
                return text::to_lower(*absolute);
            }
        }
    }
    std::string lossy = qf::utf8::lossy(text);
    std::replace(lossy.begin(), lossy.end(), '\\', '/');
    return text::to_lower(lossy);
}

std::string page_identity(qf::ByteView url) { return page_identity(url, crawl::current_folder()); }

void Once::page(const conv::ObservedPage& page) {
    passed_ = false;
    if (page.outcome == conv::PageOutcome::Html || page.outcome == conv::PageOutcome::Text) {
        if (!identities_->insert(page_identity(page.address)).second) return;
    }
    inner_->page(page);
    passed_ = true;
}

void Once::image_unloaded(qf::ByteView address, std::int32_t code) {
    passed_ = false;
    inner_->image_unloaded(address, code);
}

}  // namespace quorbel::lint::session
