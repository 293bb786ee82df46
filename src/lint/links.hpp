#pragma once
// The link book of a document: the pages the conversion showed, the anchors of its HTML pages
// and the links and images whose outcome is known only once the last page is seen; the pass
// that takes a page's recorded links, anchors and images into the book (reporting malformed
// links at once), the judgement of the book after the last page, and the file probes both
// share. Also the reading of an attribute value as the engine's page tree keeps it.
//
// Everything here runs on the session thread of one document: the book and the probes belong
// to its `Session` and take no lock. Files are only looked at: the metadata at the path of a
// page or a target, and at most the first 16 bytes of an image, each path once per document.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "conv/image_kind.hpp"
#include "conv/sink.hpp"
#include "lint/checkers.hpp"
#include "lint/diagnostic.hpp"
#include "lint/finding.hpp"
#include "quorbel_format/bytes.hpp"

namespace quorbel::lint::session {
class Session;
struct Probes;
}  // namespace quorbel::lint::session

namespace quorbel::lint::links {

// An anchor of a page: the page's index and the 64-bit digest of the anchor's name.
struct AnchorKey {
    std::uint32_t page = 0;
    std::uint64_t digest = 0;
    friend bool operator==(const AnchorKey&, const AnchorKey&) = default;
};

struct AnchorKeyHash {
    [[nodiscard]] std::size_t operator()(const AnchorKey& key) const {
        return static_cast<std::size_t>(key.digest ^ (std::uint64_t{key.page} * 0x9E3779B97F4A7C15u));
    }
};

// A link or image noted for the judgement at the end of the document.
struct NotedLink {
    std::string excerpt;
    std::string link_text;    // as written, trimmed
    std::string page_key;     // of the target page; empty for an image
    std::string target_file;
    std::optional<std::string> anchor;
    std::string_view element;
    std::string_view attribute;
    std::uint32_t line = 0;  // of the value
    std::uint32_t column = 0;
    std::uint32_t page = 0;  // the index of the page that holds the link
    std::uint8_t kind = LINK_FOLLOWED;
    friend bool operator==(const NotedLink&, const NotedLink&) = default;
};

// The noted links of a book, in the order noted, kept small: the texts of the links (excerpt,
// link text, anchor) one after the other in blocks shared by many links, and each page key and
// target file once per document however many links name it.
class NotedLinks {
public:
    NotedLinks() = default;
    NotedLinks(const NotedLinks&) = delete;
    NotedLinks& operator=(const NotedLinks&) = delete;
    NotedLinks(NotedLinks&&) = default;
    NotedLinks& operator=(NotedLinks&&) = default;
    ~NotedLinks() = default;

    void push_back(const NotedLink& link);
    // A link whose page key and target file are kept here already (`name_id`), its texts viewed.
    struct Placed {
        std::string_view excerpt;
        std::string_view link_text;
        std::optional<std::string_view> anchor;
        std::uint32_t page_key = 0;
        std::uint32_t target_file = 0;
        std::uint32_t line = 0;
        std::uint32_t column = 0;
        std::uint32_t page = 0;
        std::uint8_t element = 0;    // of LINK_ELEMENTS
        std::uint8_t attribute = 0;  // of LINK_ATTRIBUTES
        std::uint8_t kind = LINK_FOLLOWED;
    };
    void push_back(const Placed& link);
    // The number a page key or target file (or any name a link finding carries) is kept under,
    // the same for the same text, and the text of a number (valid while these links are, or the
    // table `names` answers).
    [[nodiscard]] std::uint32_t name_id(std::string_view name);
    // The number a name is kept under, if it is.
    [[nodiscard]] std::optional<std::uint32_t> find_name(std::string_view name) const {
        return names_ ? names_->find(name) : std::nullopt;
    }
    [[nodiscard]] const std::string& name(std::uint32_t id) const;
    [[nodiscard]] std::size_t name_count() const { return names_ ? names_->size() : 0; }
    // The table of the names, for link findings to share: once it is shared, no name is added.
    // None while no name is kept.
    [[nodiscard]] std::shared_ptr<const LinkNames> names() const { return names_; }
    [[nodiscard]] std::size_t size() const { return records_.size(); }
    [[nodiscard]] bool empty() const { return records_.empty(); }
    // The link at a place, whole.
    [[nodiscard]] NotedLink operator[](std::size_t at) const;
    // The link at a place without making it whole: its texts viewed where they are kept here
    // (valid until the link is let go).
    struct View {
        std::string_view excerpt;
        std::string_view link_text;
        const std::string* page_key = nullptr;
        const std::string* target_file = nullptr;
        std::uint32_t page_key_id = 0;  // their numbers (`name_id`)
        std::uint32_t target_file_id = 0;
        std::optional<std::string_view> anchor;
        std::string_view element;
        std::string_view attribute;
        std::uint32_t line = 0;
        std::uint32_t column = 0;
        std::uint32_t page = 0;
        std::uint8_t kind = LINK_FOLLOWED;
        // The block that holds its texts one after the other (excerpt, link, anchor), shared
        // with the findings that view them there, and its number (counted from the first block
        // ever made).
        const std::shared_ptr<std::string>* block = nullptr;
        std::uint32_t block_number = 0;
    };
    [[nodiscard]] View view(std::size_t at) const;
    // The number of the first block of texts kept, and how many are kept.
    [[nodiscard]] std::uint32_t first_block() const { return first_block_; }
    [[nodiscard]] std::size_t block_count() const { return blocks_.size(); }
    // The page of the link at a place, without making it whole.
    [[nodiscard]] std::uint32_t page(std::size_t at) const { return records_.at(at).page; }
    void set_page(std::size_t at, std::uint32_t page) { records_.at(at).page = page; }
    // Lets go of the first link, and of the blocks of texts no link after it uses.
    void pop_front();

    // The bytes of a block of texts, but for a link whose texts are longer.
    static constexpr std::size_t BLOCK_BYTES = std::size_t{64} << 10;
    // The bytes of the first block; the next ones double up to BLOCK_BYTES.
    static constexpr std::size_t FIRST_BLOCK_BYTES = std::size_t{1} << 10;

private:
    struct Record {
        std::uint32_t block = 0;  // counted from the first block ever made
        std::uint32_t offset = 0;
        std::uint32_t excerpt_size = 0;
        std::uint32_t link_text_size = 0;
        std::uint32_t anchor_size = 0;
        std::uint32_t page_key = 0;  // in `names_`
        std::uint32_t target_file = 0;
        std::uint32_t line = 0;
        std::uint32_t column = 0;
        std::uint32_t page = 0;
        std::uint8_t kind = LINK_FOLLOWED;
        std::uint8_t element = 0;    // of LINK_ELEMENTS
        std::uint8_t attribute = 0;  // of LINK_ATTRIBUTES
        bool has_anchor = false;
    };
    std::deque<Record> records_;
    std::deque<std::shared_ptr<std::string>> blocks_;  // never grown past their room
    std::uint32_t first_block_ = 0;  // the number of blocks_.front()
    std::uint32_t blocks_made_ = 0;
    std::shared_ptr<LinkNames> names_;  // made with the first name
};

// What a link leads to, worked out from its value and the folder of its page alone: kept per
// folder and value, so that the many pages of a site that repeat a link resolve it once.
struct LinkResolution {
    bool goes_on = false;       // whether its target is a local file, to be looked at
    bool image_judged = false;  // an image: whether it waits for the end of the document
    std::string link_text;      // as written, trimmed
    std::optional<std::string> anchor;
    std::uint64_t anchor_digest = 0;    // of a non-empty anchor
    std::uint32_t page_key = 0;         // in the book's noted links (`NotedLinks::name_id`)
    std::uint32_t target_file = 0;
    std::optional<std::uint32_t> page;  // the book's page under the page key, once entered
    std::uint32_t url_size = 0;         // of its target's URL, without the fragment
    bool url_plain = false;             // that URL holds no '#'
};

// The resolutions of the links of the pages of one folder (the bytes of a page address up to
// the last '/' of its path), by link kind and value. A link of plain bytes with a fragment
// (`plain_fragment`) is kept as the value before its '#': the many anchors of one page that a
// manual links to resolve as that page, each with its own fragment. A page of another folder starts afresh;
// at most CAPACITY of them, or their texts up to BYTES, are kept, and then they start afresh too.
class LinkResolutions {
public:
    [[nodiscard]] LinkResolution* find(std::string_view folder, std::uint8_t kind, std::string_view value);
    LinkResolution& keep(std::string_view folder, std::uint8_t kind, std::string_view value, LinkResolution resolution);
    void clear();
    static constexpr std::size_t CAPACITY = std::size_t{1} << 16;
    static constexpr std::size_t BYTES = std::size_t{8} << 20;

private:
    struct Hash {
        using is_transparent = void;
        [[nodiscard]] std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    void key(std::uint8_t kind, std::string_view value);

    std::string folder_;
    std::string key_;  // the kind's byte, then the value
    std::unordered_map<std::string, LinkResolution, Hash, std::equal_to<>> kept_;
    std::size_t bytes_ = 0;  // of the keys and texts kept
};

// Where a document's pages come from: given on the command line (the walk's options are
// --follow, --depth and --exclude) or a list's (its LinkOptions, Exclude patterns and filters).
enum class PagesOf : std::uint8_t { CommandLine, List };

// The book of one document, filled page by page and judged after the last page.
struct Book {
    // Whose options L0004 names.
    PagesOf pages_of = PagesOf::CommandLine;
    // The page table: each page URL as the page loop showed it, with its index in the order
    // first shown; per index the page's path and outcome.
    std::unordered_map<std::string, std::uint32_t> page_index;
    std::vector<std::string> page_paths;
    std::vector<conv::PageOutcome> page_outcomes;
    // The pages left out for lying outside the site: links to them are not judged again.
    std::unordered_set<std::uint32_t> outside_pages;
    // The page key of each file page (`page_key` of the path of its URL), to the first index
    // entered under it: links find their target page by the key of their target's path, so a
    // page is the file it was read from, whatever letter case its URL or a link writes.
    std::unordered_map<std::string, std::uint32_t> page_keys;
    // The anchors of the pages.
    std::unordered_set<AnchorKey, AnchorKeyHash> anchors;
    // The links and images to judge, in the order noted (a site notes many: their room grows
    // by blocks, never moved).
    NotedLinks noted;
    // What the links noted so far resolved to (their names are those of `noted`).
    LinkResolutions resolved;

    // Enters a page the loop showed and answers its index: a URL entered before keeps its
    // first index, path and outcome. Its page key is looked up through `probes`.
    std::uint32_t enter_page(session::Probes& probes, std::string_view url, std::string path,
                             conv::PageOutcome outcome);
    // Files a page the loop showed as the same file as a page entered before (under that
    // page's URL): links to it find that page. Nothing when that page was not entered.
    void enter_same_file(session::Probes& probes, std::string_view url, std::string_view first_url);
    // Files a page under its page key, unless a page was filed under that key before.
    void file_page_key(std::string key, std::uint32_t index);
    // The index of the page filed under a page key, if one was entered.
    [[nodiscard]] std::optional<std::uint32_t> find_page(std::string_view key) const;
    [[nodiscard]] std::optional<std::uint32_t> find_page(const std::string& key) const;
    // The same for a page key kept in the noted links' names, by its number: looked up by its
    // text once, then kept up to date as pages are entered (a site's many links to pages not
    // read yet each ask again).
    [[nodiscard]] std::optional<std::uint32_t> find_page(std::uint32_t key_name);
    // Per number of a noted links' name, the page filed under it as a page key: NAME_NOT_LOOKED_UP
    // until asked, NAME_WITHOUT_PAGE while none is. Let go with the names, when the book is judged.
    static constexpr std::uint32_t NAME_NOT_LOOKED_UP = UINT32_MAX;
    static constexpr std::uint32_t NAME_WITHOUT_PAGE = UINT32_MAX - 1;
    std::vector<std::uint32_t> page_of_name;

    // Judges the noted links of the session's book against the pages entered and the files
    // on disk, empties them (a second call says nothing) and pushes the diagnostics with
    // `Session::push`, in the order noted: L0001 broken link, L0002 link to a folder, L0003
    // anchor missing, L0004 page outside the document, L0101 image missing, L0102 image of a
    // kind the converter does not load. Internal-error reports are silenced on the thread
    // meanwhile; a fault drops every diagnostic of this judging and pushes one P0008 without
    // a file instead. The noted links are let go as they are judged, and `flush` (when given)
    // is called after every JUDGED_BATCH diagnostics pushed, so that they can be sent on
    // rather than held all at once.
    static void judge(session::Session& session, const std::function<void()>& flush = {});
    static constexpr std::size_t JUDGED_BATCH = 1024;

    // Places a diagnostic at a noted link: the path of the page that holds it (from
    // `page_paths`), the line and column of its value and its excerpt. A link of a page that
    // is not in the table is a program fault.
    [[nodiscard]] static Diagnostic situate(Diagnostic diagnostic, std::span<const std::string> page_paths,
                                            const NotedLink& link);
};

// The 64-bit digest an anchor name is kept by: SipHash-1-3 with both keys zero over the name's
// length (8 bytes, little-endian) and then its bytes. Names compare byte for byte, letter case
// included.
[[nodiscard]] std::uint64_t anchor_digest(std::string_view name);

// Appends the named fields `element`, `attribute`, `link` and `target` of a noted link.
void link_fields(Diagnostic& diagnostic, const NotedLink& link);

// What is at a path (session::TARGET_FILE, TARGET_FOLDER or TARGET_NOTHING), looked at once per
// document: its metadata (following symbolic links), else the metadata of the path found
// without regard to letter case; nothing there when neither reads.
[[nodiscard]] std::uint8_t target_state(session::Probes& probes, const std::string& path);

// The key of the page at a path, from the same look as `target_state`: the byte FF and the path
// of what stands there (the path normalised when it is there as written, else the path found
// without regard to letter case, as the converter opens a file), or, with nothing there, the
// path normalised and lower-cased (`crawl::forward_slashes`: every spelling of a missing page
// is one page). Two files whose names differ only in letter case have two keys.
[[nodiscard]] const std::string& page_key(session::Probes& probes, const std::string& path);

// The page key of a file URL's path (`conv::link::file_path`), none for a URL that names no
// local file.
[[nodiscard]] std::optional<std::string> url_page_key(session::Probes& probes, std::string_view url);

// The kind of the image file at a path, from its first 16 bytes, looked at once per document;
// none when it does not open. The path is opened as written (no letter-case look-up), without
// blocking, and only a regular file counts (a folder, FIFO or device is a file that does not
// open); a read error keeps what was read before it.
[[nodiscard]] std::optional<conv::ImageKind> image_kind(session::Probes& probes, const std::string& path);

// The links, anchors and images of one HTML page into the session's book, as the last step of
// judging the page: `checker` holds what the read recorded, `page_url` is the page's URL as the
// loop showed it and `page_index` its index in the book. Anchors join the book; a link whose
// outcome is certain already is decided at once, any other link or image is noted for
// `Book::judge`; an `a` href that an ExternalDocuments specification captures is noted for the
// checks of links to other documents instead. Malformed links give L0005, appended to `list`
// (through one page report, at most PAGE_CODE_CAP of them). Each image URL is looked at once
// per document.
void note_links(session::Session& session, const LinkChecker& checker, std::string_view page_url,
                std::uint32_t page_index, std::vector<Diagnostic>& list);

// An attribute value of the page text between two byte offsets as the engine keeps it, in
// UTF-8: a reference span that starts where the walk stands gives its character (the walk
// goes on after the span, at least one unit on); else the unit itself is the character (a
// byte as its Latin-1 character, a 16-bit unit as it stands, surrogate halves one by one).
// NUL is dropped; CR and LF are dropped except as the first character and right after a
// character above U+00FF; every other character is kept, written by its value (a lone
// surrogate half too; a value of 0x200000 or more, which no UTF-8 form holds, as U+FFFD).
// `references` are in page order; the walk steps through them once.
[[nodiscard]] std::string engine_value(quorbel_format::ByteView text, bool wide, std::uint64_t start,
                                       std::uint64_t end, std::span<const ReferenceSpan> references);

}  // namespace quorbel::lint::links
