/*
 * Turns a folder walk into the list of pages to convert and measures each of them with a light
 * scan for tags, without parsing the HTML. `list_pages` settles the table of contents first and
 * then leaves it, and the generated part pages, out of the list. `read_pages` reads each page left
 * once: the title comes from the decoded text, the counts from the raw bytes. Titles and counts
 * are stored in page order, so one index means the same page in all of them.
 */
#include "init/survey.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "charset/decode.hpp"
#include "files/lookup.hpp"
#include "html/tokenize.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::init {

namespace {

namespace fs = std::filesystem;
namespace qf = quorbel_format;

// Comparing with the maximum less `b` finds an overflow before it happens: with b = 1, only a =
// 2^64 - 1 passes the test, and the sum stays at that maximum.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The size test has to come first: for a name shorter than the suffix, the subtraction would wrap
// around.
bool ends_with_folded(std::string_view name, std::string_view suffix) {
    return name.size() >= suffix.size() && text::equal_ascii_folded(name.substr(name.size() - suffix.size()), suffix);
}

// Whether `lower` (ASCII lower case) stands at `at` in `text`, ASCII case ignored.
bool folded_at(std::string_view text, std::size_t at, std::string_view lower) {
    // The room left is found by subtraction, which cannot wrap once `at` is known to be within the
    // text. Callers may thus pass an offset at the very end, as `page_stats` does for a '<' in
    // last place.
    if (at > text.size() || lower.size() > text.size() - at) return false;
    for (std::size_t i = 0; i < lower.size(); ++i)
        if (text::ascii_lower(text[at + i]) != lower[i]) return false;
    return true;
}

// The first occurrence at or after `from` of a tag text that starts with '<' (`lower` in ASCII
// lower case), ASCII case ignored.
std::size_t find_tag(std::string_view text, std::string_view lower, std::size_t from) {
    for (std::size_t at = text.find('<', from); at != std::string_view::npos; at = text.find('<', at + 1))
        if (folded_at(text, at, lower)) return at;
    return std::string_view::npos;
}

// TAB, LF, FF, CR and the blank.
constexpr bool is_count_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool is_page_in_site_folder(const dir::FolderEntry& page) { return page.folder.empty(); }

}  // namespace

// Each field stops at the maximum by itself, since a wrapped total would look like a small site.
PageStats& PageStats::operator+=(const PageStats& other) {
    pages = saturating_add(pages, other.pages);
    bytes = saturating_add(bytes, other.bytes);
    links = saturating_add(links, other.links);
    names = saturating_add(names, other.names);
    images = saturating_add(images, other.images);
    tables = saturating_add(tables, other.tables);
    return *this;
}

// Folders pass whatever their name, because pages may lie below them.
bool page_filter(std::string_view /*parent*/, std::string_view name, bool is_folder) {
    return is_folder || ends_with_folded(name, ".htm") || ends_with_folded(name, ".html");
}

bool has_marker(const fs::path& path) {
    // The markers are ASCII: searched in the bytes, they are found exactly where the text read
    // with invalid sequences replaced holds them.
    const auto bytes = crawl::read_file(path, crawl::MAX_PAGE_BYTES);
    // A file that yields no bytes counts as unmarked, so `list_pages` keeps such a part page and
    // may take such a file as the table of contents.
    if (!bytes) return false;
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    return text.find(MARKER) != std::string_view::npos || text.find(OLDER_MARKER) != std::string_view::npos;
}

bool is_toc_name(std::string_view name) {
    return std::any_of(std::begin(TOC_NAMES), std::end(TOC_NAMES),
                       [name](std::string_view toc) { return text::equal_ascii_folded(name, toc); });
}

bool is_part_page_name(std::string_view name) {
    constexpr std::string_view HEAD = "sommaire_part_";
    constexpr std::string_view TAIL = ".htm";
    // At least one character must stand between head and tail: "sommaire_part_.htm" is refused
    // here, as `all_of` would accept its empty run of digits.
    if (name.size() <= HEAD.size() + TAIL.size() || !folded_at(name, 0, HEAD) || !ends_with_folded(name, TAIL))
        return false;
    const std::string_view digits = name.substr(HEAD.size(), name.size() - HEAD.size() - TAIL.size());
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Gives nothing when the element is absent, not closed or blank; `read_pages` then falls back on
// the file name.
std::optional<std::string> page_title(std::string_view text) {
    const std::size_t open = find_tag(text, "<title", 0);
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t start = text.find('>', open + 6);
    if (start == std::string_view::npos) return std::nullopt;
    const std::size_t close = find_tag(text, "</title", start + 1);
    if (close == std::string_view::npos) return std::nullopt;
    // Entities are decoded before the loop, so that a blank or a control character written as an
    // entity meets the same tests as a plain one.
    const std::string decoded = html::decode_entities(text.substr(start + 1, close - start - 1));

    std::string title;
    title.reserve(decoded.size());
    // A blank is owed, not written, until a visible character follows. Leading and trailing white
    // space therefore vanishes and inner runs shrink to one blank: "  A \n B " gives "A B".
    bool blank_due = false;
    for (std::size_t at = 0; at < decoded.size();) {
        const qf::utf8::Decoded d = qf::utf8::decode_one(decoded, at);
        if (text::is_white_space(d.value)) {
            blank_due = !title.empty();
        } else {
            if (blank_due) title.push_back(' ');
            blank_due = false;
            // A control character would drive the terminal the title is shown on, and XML
            // cannot hold most of them: it is shown as U+FFFD, as an invalid byte is.
            const bool control = d.value < 0x20 || (d.value >= 0x7F && d.value <= 0x9F);
            if (d.valid && !control)
                title.append(decoded, at, d.length);
            else
                title.append(qf::utf8::REPLACEMENT_TEXT);
        }
        at += d.length;
    }
    if (title.empty()) return std::nullopt;
    return title;
}

// One pass over the bytes, with matches counted wherever they stand, comments and scripts
// included. `<a href="x" name="y">` adds one link, at its '<', and one name, at the blank before
// `name=`. An empty view still counts as one page.
PageStats page_stats(qf::ByteView bytes) {
    PageStats stats;
    stats.pages = 1;
    stats.bytes = bytes.size();
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::size_t n = text.size();
    // Past the end this gives a NUL, which matches none of the tests below, so looking ahead needs
    // no bounds check.
    const auto char_at = [&](std::size_t at) { return at < n ? text::ascii_lower(text[at]) : '\0'; };
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '<') {
            const char next = char_at(i + 1);
            if (next == 'a') {
                // The white space keeps `<abbr>` out, and also a bare `<a>`, which has no
                // attributes.
                if (is_count_space(char_at(i + 2))) ++stats.links;
            } else if (next == 'i') {
                if (folded_at(text, i + 1, "img") && is_count_space(char_at(i + 4))) ++stats.images;
            } else if (next == 't') {
                // Offset 6 is the character just after "<table". A table counts without attributes
                // too, hence '/' and '>' beside white space.
                const char after = char_at(i + 6);
                if (folded_at(text, i + 1, "table") && (is_count_space(after) || after == '/' || after == '>'))
                    ++stats.tables;
            }
        } else if (is_count_space(c)) {
            // Asking for white space in front keeps the end of a longer attribute, such as
            // `data-id=`, from counting.
            const char next = char_at(i + 1);
            if ((next == 'i' && folded_at(text, i + 1, "id=")) || (next == 'n' && folded_at(text, i + 1, "name=")))
                ++stats.names;
        }
    }
    return stats;
}

std::string relative_page_path(const dir::FolderEntry& page) {
    if (page.folder.empty()) return page.name;
    return page.folder + "/" + page.name;
}

// A given table of contents wins; otherwise the first page of the site folder with such a name and
// no marker is taken, in walk order.
SitePages list_pages(std::vector<dir::FolderEntry> walked, const std::optional<fs::path>& given_toc, bool no_toc) {
    SitePages site;
    site.toc = given_toc;
    if (!site.toc) {
        for (const dir::FolderEntry& page : walked) {
            // `has_marker` reads the file, so it comes last, after the tests on the name.
            if (is_page_in_site_folder(page) && is_toc_name(page.name) && !has_marker(page.path)) {
                site.toc = page.path;
                break;
            }
        }
    }
    const std::optional<std::string> toc_key =
        site.toc ? std::optional<std::string>(crawl::plain_slashes(*site.toc)) : std::nullopt;
    site.pages.reserve(walked.size());
    for (dir::FolderEntry& page : walked) {
        if (is_page_in_site_folder(page)) {
            // Every page so named in the site folder is left out, whether or not it is the one
            // chosen.
            if (is_toc_name(page.name)) continue;
            // Without a marker, a page that merely has such a name stays in the list.
            if (is_part_page_name(page.name) && has_marker(page.path)) continue;
        }
        // Catches a table of contents given under another name or from a subfolder, which the
        // tests above let through.
        if (toc_key && crawl::plain_slashes(page.path) == *toc_key) continue;
        // The entry is emptied by the move, so every test on `page` must stand before this line.
        site.pages.push_back(std::move(page));
    }
    site.generate_toc = !no_toc && !site.toc;
    return site;
}

PageFacts read_pages(const std::vector<dir::FolderEntry>& pages, const EventTarget& show, const PageTextTarget& on_text) {
    PageFacts facts;
    facts.titles.reserve(pages.size());
    facts.stats.reserve(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const dir::FolderEntry& page = pages[i];
        const std::string relative = relative_page_path(page);
        // Names of the site's files are shown without their control characters.
        show(lint::RunEvent::PageProgress{i + 1, pages.size(), text::controls_escaped(relative)});
        // `view` points into `bytes`, which must live until the end of the turn. A file that
        // cannot be read gives an empty view, hence its file name as title and the counts of an
        // empty page; both vectors still grow by one and stay in step with `pages`. Only `on_text`
        // is passed over.
        auto bytes = crawl::read_file_nocase(page.path);
        const qf::ByteView view = bytes ? qf::ByteView(*bytes) : qf::ByteView();
        const std::string text = charset::decode_page_bytes(view).text;
        std::optional<std::string> title = page_title(text);
        facts.titles.push_back(title ? std::move(*title) : page.name);
        facts.stats.push_back(page_stats(view));
        if (on_text && bytes) on_text(i, text);
    }
    return facts;
}

// As in `read_pages`, a file that cannot be read counts as one page of zero bytes.
PageStats file_stats(const fs::path& path) {
    auto bytes = crawl::read_file_nocase(path);
    return page_stats(bytes ? qf::ByteView(*bytes) : qf::ByteView());
}

}  // namespace quorbel::init
