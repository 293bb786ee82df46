#include "lint/links.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <functional>
#include <system_error>
#include <tuple>
#include <utility>

#include "conv/link/files.hpp"
#include "conv/link/url.hpp"
#include "files/lookup.hpp"
#include "files/write.hpp"
#include "lex.hpp"
#include "lint/codes.hpp"
#include "lint/finding.hpp"
#include "lint/session.hpp"
#include "lint_pos.hpp"
#include "quorbel_format/internal_error.hpp"
#include "quorbel_format/mbcs.hpp"
#include "quorbel_format/utf8.hpp"
#include "request.hpp"
#include "text.hpp"

namespace quorbel::lint::links {

namespace qf = quorbel_format;
namespace fs = std::filesystem;

namespace {

// --- The anchor digest ---

struct SipState {
    std::uint64_t v0 = 0x736f6d6570736575u;  // the key words are zero
    std::uint64_t v1 = 0x646f72616e646f6du;
    std::uint64_t v2 = 0x6c7967656e657261u;
    std::uint64_t v3 = 0x7465646279746573u;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
    // One compression round per word.
    void word(std::uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

std::uint64_t little_endian_word(std::string_view bytes) {
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) w |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    return w;
}

// --- Texts of the diagnostics ---

constexpr std::string_view IMAGE_MISSING_FIX = "restore the image, or correct the src";
constexpr std::string_view IMAGE_KIND_FIX = "convert the image to PNG, GIF or JPEG";
constexpr std::string_view SKIPPED_CAUSE =
    "the page is past the MaximumDepth of the list, or outside its filters (SubDirOnly, offsite): the loop of the "
    "pages skips it (FUN_10011530)";
constexpr std::string_view EXCLUDED_CAUSE =
    "the page is never taken into the document: an Exclude pattern of the list matches it (FUN_100150f0, "
    "FUN_10018ab0)";
constexpr std::string_view LIST_OUTSIDE_FIX =
    "nothing if this is meant; else raise LinkOptions/MaximumDepth or change the Exclude patterns or filters of the "
    "list";
// The same for pages given on the command line, in the words of its options.
std::string command_line_skipped_cause() {
    return "the page is past the depth of the links followed: without --follow or --depth no link is followed, and "
           "--follow alone goes " +
           std::to_string(cli::FOLLOW_DEPTH) + " links deep; the loop of the pages skips it (FUN_10011530)";
}
constexpr std::string_view COMMAND_LINE_EXCLUDED_CAUSE =
    "the page is never taken into the document: an --exclude pattern matches it (FUN_100150f0, FUN_10018ab0)";
constexpr std::string_view COMMAND_LINE_OUTSIDE_FIX =
    "nothing if this is meant; else convert with --follow (and --depth N to follow links N deep), or change the "
    "--exclude patterns";
constexpr std::string_view LOCAL_CHECK_CAUSE =
    "a URL holds no space, no '\\' and no lone '%' (RFC 3986); vErazO resolves what it reads after its cleanup "
    "(FUN_1001d630)";

Diagnostic diagnostic(std::string_view code, std::string message) {
    Diagnostic d;
    d.code = code;
    d.severity = codes::severity_of(code);
    d.message = std::move(message);
    return d;
}

std::string quoted_message(std::string_view before, std::string_view text, std::string_view after) {
    std::string out;
    out.reserve(before.size() + text.size() + after.size());
    out.append(before).append(text).append(after);
    return out;
}

// The numbers in the names of the noted links of the paths a link finding names, worked out
// before the first finding is made (the findings share the names, which change no more after
// that).
struct FindingNames {
    std::uint32_t file = 0;    // the page that holds the link
    std::uint32_t target = 0;  // as the disk writes it
    std::uint32_t target_page = 0;
};

// The link finding of a noted link, placed in the page that holds it. Its texts are viewed in
// the noted links' block when `share` allows it, else appended to `texts` (the finding views
// them once their block is made).
LinkFinding link_finding(LinkFinding::Kind kind, const std::shared_ptr<const LinkNames>& names,
                         const NotedLinks::View& link, const FindingNames& named, bool share, std::string& texts) {
    LinkFinding f;
    f.kind = kind;
    f.names = names;
    f.file = named.file;
    f.position = Position{link.line, link.column};
    f.element = link.element;
    f.attribute = link.attribute;
    f.target = named.target;
    f.target_page = named.target_page;
    const std::string_view anchor = kind == LinkFinding::Kind::MissingAnchor ? link.anchor.value_or(std::string_view())
                                                                             : std::string_view();
    // Texts that lie one after the other in the noted links' block are viewed there, the block
    // shared, when `share` says so and the anchor is valid UTF-8.
    if (share && link.block != nullptr && link.link_text.data() == link.excerpt.data() + link.excerpt.size() &&
        (anchor.empty() || anchor.data() == link.link_text.data() + link.link_text.size()) &&
        qf::utf8::is_valid(anchor)) {
        f.text_block = *link.block;
        f.texts = std::string_view(link.excerpt.data(), link.excerpt.size() + link.link_text.size() + anchor.size());
        f.link_at = qf::narrow<std::uint32_t>(link.excerpt.size());
        f.anchor_at = qf::narrow<std::uint32_t>(link.excerpt.size() + link.link_text.size());
        return f;
    }
    const std::size_t at = texts.size();
    texts.append(link.excerpt).append(link.link_text);
    const std::size_t anchor_at = texts.size();
    if (qf::utf8::is_valid(anchor)) {
        texts.append(anchor);
    } else {
        texts.append(qf::utf8::lossy(anchor));
    }
    f.link_at = qf::narrow<std::uint32_t>(link.excerpt.size());
    f.anchor_at = qf::narrow<std::uint32_t>(anchor_at - at);
    return f;
}

// L0004: `excluded` when no page of the document is the target (an Exclude pattern left it
// out), else the loop skipped it; in the words of the options of the pages' origin.
Diagnostic outside_link(const NotedLink& link, bool excluded, PagesOf pages_of) {
    Diagnostic d =
        diagnostic("L0004", quoted_message("the link '", link.link_text, "' leads to a page that is not in this document"));
    link_fields(d, link);
    const bool list = pages_of == PagesOf::List;
    if (excluded) {
        d.cause = NoteText::fixed(list ? EXCLUDED_CAUSE : COMMAND_LINE_EXCLUDED_CAUSE);
    } else if (list) {
        d.cause = NoteText::fixed(SKIPPED_CAUSE);
    } else {
        d.cause = command_line_skipped_cause();
    }
    d.fix = NoteText::fixed(list ? LIST_OUTSIDE_FIX : COMMAND_LINE_OUTSIDE_FIX);
    return d;
}

Diagnostic missing_image(const NotedLink& link, bool folder) {
    Diagnostic d = diagnostic("L0101", quoted_message("the image '", link.link_text, "' is not there"));
    link_fields(d, link);
    const std::string target = text::controls_escaped(link.target_file);
    d.cause = folder ? target + " is a folder, not an image file: vErazO writes the page without the image"
                     : "no file at " + target + ": vErazO writes the page without the image";
    d.fix = NoteText::fixed(IMAGE_MISSING_FIX);
    return d;
}

Diagnostic image_out_of_site(const NotedLink& link, const session::ImageOut& out) {
    Diagnostic d = diagnostic("L0101", quoted_message("the image '", link.link_text, "' cannot be read: it is out of the site"));
    d.fields.emplace_back("element", std::string(link.element));
    d.fields.emplace_back("attribute", std::string(link.attribute));
    d.fields.emplace_back("link", link.link_text);
    d.fields.emplace_back("target", qf::utf8::lossy(out.real_path));
    d.cause = "a symbolic link on the path " + text::controls_escaped(qf::utf8::lossy(out.link)) +
              " leads it out of the folder of the start page: no image is read out of the site, and vErazO writes "
              "the page without it";
    d.fix = NoteText::fixed("copy the image into the site's folder");
    return d;
}

Diagnostic unconverted_image(const NotedLink& link, bool isx) {
    Diagnostic d = diagnostic("L0102", quoted_message("the image '", link.link_text, "' is not of a type vErazO converts"));
    link_fields(d, link);
    d.fields.emplace_back("function", isx ? "FUN_1006f150" : "FUN_10083820");
    d.cause = NoteText::fixed(isx ? "an ISX image: its loader (FUN_1006f150) always fails, no image is written"
                                  : "its first bytes match none of the formats of the DLL (BMP, GIF, JPEG, PNG, Palm "
                                    "bitmap, ISX, IS\\): no image is written");
    d.fix = NoteText::fixed(IMAGE_KIND_FIX);
    return d;
}

// What the judgement finds at a noted link: nothing, or the diagnostic to give.
enum class Verdict : std::uint8_t {
    Sound,
    BrokenLink,
    FolderLink,
    MissingAnchor,
    Excluded,
    Skipped,
    MissingImage,
    ImageIsFolder,
    ImageOutOfSite,
    UnknownImage,
    IsxImage,
};

// The verdict on one noted link. A page key of no page in the book is a program fault.
Verdict judge_link(const Book& book, session::Probes& probes, const NotedLinks::View& link,
                   std::optional<std::uint32_t> page) {
    if (link.kind == LINK_IMAGE) {
        const std::uint8_t state = target_state(probes, *link.target_file);
        if (state != session::TARGET_FILE) {
            return state == session::TARGET_FOLDER ? Verdict::ImageIsFolder : Verdict::MissingImage;
        }
        if (probes.images_out.contains(*link.target_file)) return Verdict::ImageOutOfSite;
        const std::optional<conv::ImageKind> kind = image_kind(probes, *link.target_file);
        if (kind == conv::ImageKind::Unknown) return Verdict::UnknownImage;
        if (kind == conv::ImageKind::Isx) return Verdict::IsxImage;
        return Verdict::Sound;
    }
    if (!page) {
        if (link.kind == LINK_FOLLOWED) return Verdict::Excluded;
        const std::uint8_t state = target_state(probes, *link.target_file);
        if (state == session::TARGET_FOLDER) return Verdict::FolderLink;
        if (state == session::TARGET_NOTHING) return Verdict::BrokenLink;
        return Verdict::Sound;
    }
    if (*page >= book.page_outcomes.size() || *page >= book.page_paths.size()) {
        qf::internal_error("a page key of no page in the book");
    }
    switch (book.page_outcomes[*page]) {
        case conv::PageOutcome::Html:
            if (!link.anchor || link.anchor->empty()) return Verdict::Sound;
            if (book.anchors.contains(AnchorKey{*page, anchor_digest(*link.anchor)})) return Verdict::Sound;
            return Verdict::MissingAnchor;
        case conv::PageOutcome::Unopened:
            if (book.outside_pages.contains(*page)) return Verdict::Sound;
            if (target_state(probes, *link.target_file) == session::TARGET_FOLDER) return Verdict::FolderLink;
            return Verdict::BrokenLink;
        case conv::PageOutcome::Skipped:
            return Verdict::Skipped;
        case conv::PageOutcome::Text:
        case conv::PageOutcome::Untyped:
        case conv::PageOutcome::SameFile:
        case conv::PageOutcome::Elsewhere:
            return Verdict::Sound;
    }
    return Verdict::Sound;
}

// The finding of a verdict other than Sound, from what the judgement looked at (every answer is
// known by then), placed at the link. Its messages name the target as the disk writes it
// (`crawl::path_as_found`, looked up once per target by the judgement): a link resolved against
// a page address that the converter keys in lower case has a lower-cased path. A broken link, a
// link to a folder and a missing anchor stay link findings, whose texts are written only if they
// are shown; `named` are their names, `names` the table of them, and their texts are appended
// to `texts`. `view` is the link at `at`.
Finding finding_of(Verdict verdict, const Book& book, session::Probes& probes, const NotedLinks& noted,
                   std::size_t at, const NotedLinks::View& view, const std::shared_ptr<const LinkNames>& names,
                   const FindingNames& named, bool share, std::string& texts) {
    switch (verdict) {
        case Verdict::BrokenLink:
            return link_finding(LinkFinding::Kind::BrokenLink, names, view, named, share, texts);
        case Verdict::FolderLink:
            return link_finding(LinkFinding::Kind::FolderLink, names, view, named, share, texts);
        case Verdict::MissingAnchor:
            return link_finding(LinkFinding::Kind::MissingAnchor, names, view, named, share, texts);
        default:
            break;
    }
    NotedLink link = noted[at];
    if (verdict == Verdict::ImageOutOfSite) {
        return Book::situate(image_out_of_site(link, probes.images_out.at(link.target_file)), book.page_paths, link);
    }
    link.target_file = noted.name(named.target);
    Diagnostic d;
    switch (verdict) {
        case Verdict::Excluded:
            d = outside_link(link, true, book.pages_of);
            break;
        case Verdict::Skipped:
            d = outside_link(link, false, book.pages_of);
            break;
        case Verdict::MissingImage:
            d = missing_image(link, false);
            break;
        case Verdict::ImageIsFolder:
            d = missing_image(link, true);
            break;
        case Verdict::UnknownImage:
            d = unconverted_image(link, false);
            break;
        default:
            d = unconverted_image(link, true);
            break;
    }
    return Book::situate(std::move(d), book.page_paths, link);
}

// At most `count` first bytes of a regular file, opened as written without blocking; none when
// it does not open or is not a regular file. A failed read keeps what was read before it.
std::optional<qf::Bytes> read_head(const std::string& path, std::size_t count) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } const closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    qf::Bytes head(count);
    std::size_t have = 0;
    while (have < count) {
        const ssize_t n = ::read(fd, head.data() + have, count - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
    }
    head.resize(have);
    return head;
}

// What stands at a path, looked at once per document: its metadata (following symbolic links),
// else the metadata of the path found without regard to letter case; the page key of the path
// that read, or of the path itself when neither reads.
const session::TargetLook& look_at(session::Probes& probes, const std::string& path) {
    const auto [entry, fresh] = probes.targets.try_emplace(path);
    session::TargetLook& look = entry->second;
    if (!fresh) return look;
    ++probes.disk_looks;
    // The path is split into its names once for all the looks below.
    const fs::path given(path);
    std::optional<fs::path> there;
    diag::Standing standing = diag::standing_at(given);
    if (standing != diag::Standing::Nothing) {
        there = fs::path(crawl::normalise_path(path));
    } else if (std::optional<fs::path> found = crawl::find_path_nocase(given)) {
        standing = diag::standing_at(*found);
        if (standing != diag::Standing::Nothing) there = std::move(found);
    }
    if (!there) {
        look.page_key = crawl::forward_slashes(given);
        return look;
    }
    look.state = standing == diag::Standing::Folder ? session::TARGET_FOLDER : session::TARGET_FILE;
    // The byte FF, which no text (valid UTF-8) holds, keeps the keys of files apart from the
    // lower-cased keys of missing pages.
    look.page_key = "\xFF" + crawl::plain_slashes(*there);
    return look;
}

// --- The pass over the links of a page ---

// TAB, LF, FF, CR and space.
constexpr bool is_link_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

std::string_view trim_link_spaces(std::string_view value) {
    while (!value.empty() && is_link_space(value.front())) value.remove_prefix(1);
    while (!value.empty() && is_link_space(value.back())) value.remove_suffix(1);
    return value;
}

// The first local check the value fails (raw, trimmed of TAB, LF, FF, CR and space), as the
// reason and the fix of its L0005; none when it passes them all.
struct LocalDefect {
    std::string_view reason;
    std::string fix;
};

std::optional<LocalDefect> local_defect(std::string_view raw) {
    const std::string_view value = trim_link_spaces(raw);
    if (value.empty()) return std::nullopt;
    const std::string_view path = value.substr(0, std::min(value.find_first_of("#?"), value.size()));
    if (path.find('\\') != std::string_view::npos) {
        std::string fixed(value);
        std::replace(fixed.begin(), fixed.end(), '\\', '/');
        return LocalDefect{"a '\\' in the path (vErazO reads it as '/', a browser may not)",
                           "write '/': " + qf::utf8::lossy(fixed)};
    }
    if (std::any_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x21; })) {
        std::string fixed;
        fixed.reserve(value.size() + 16);
        for (const char c : value) {
            if (c == ' ') {
                fixed.append("%20");
            } else if (c != '\t' && c != '\n' && c != '\r') {
                fixed.push_back(c);
            }
        }
        return LocalDefect{"a space or a line break inside the URL",
                           "write a space as %20 and remove the line breaks: " + qf::utf8::lossy(fixed)};
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') continue;
        const bool escape = i + 2 < value.size() && lex::hex_digit(static_cast<unsigned char>(value[i + 1])) >= 0 &&
                            lex::hex_digit(static_cast<unsigned char>(value[i + 2])) >= 0;
        if (!escape) return LocalDefect{"a '%' not followed by two hexadecimal digits", "write '%' itself as %25"};
    }
    return std::nullopt;
}

// Where a recorded link leads: a URL and its fragment, if any.
struct LinkTarget {
    std::string url;
    std::optional<std::string> anchor;
};

std::optional<LinkTarget> target_of(std::uint8_t kind, std::string_view value, std::string_view cleaned,
                                    std::string_view page_url) {
    if (kind == LINK_IMAGE) {
        auto combined = conv::link::combine(page_url, cleaned);
        if (!combined) return std::nullopt;
        std::string url = std::move(combined->url);
        if (combined->parts.query_start != 0) url.resize(combined->parts.query_start - 1u);
        return LinkTarget{std::move(url), std::nullopt};
    }
    if (cleaned.front() == '#') return LinkTarget{std::string(page_url), std::string(cleaned.substr(1))};
    auto resolved = conv::link::href(value, page_url, std::nullopt);
    if (!resolved || resolved->url.empty()) return std::nullopt;
    LinkTarget target;
    if (resolved->fragment_start) {
        const std::size_t hash = *resolved->fragment_start - 1u;
        target.anchor = resolved->url.substr(hash + 1, resolved->fragment_length);
        resolved->url.resize(hash);
    }
    target.url = std::move(resolved->url);
    return target;
}

// Whether a symbolic link leads an existing file out of the session's site; the file and where
// it leads are then kept in `images_out`. Nothing is looked at without a site.
bool image_led_out(session::Probes& probes, const std::string& path) {
    if (probes.site.empty()) return false;
    ++probes.disk_looks;
    // The page's own path may differ from the file's in letter case: the link is the file found.
    const fs::path found = crawl::find_path_nocase(path).value_or(fs::path(path));
    std::string real = files::real_path(found).value_or(std::string());
    if (!crawl::led_out_of_site(probes.site, found.native(), real)) return false;
    probes.images_out.emplace(path, session::ImageOut{found.native(), std::move(real)});
    return true;
}

// Whether an image at a resolved URL is to be judged at the end (its file missing, a folder, led
// out of the site, or of no kind the converter loads): looked at once per document.
bool image_to_judge(session::Probes& probes, const std::string& url) {
    if (const auto known = probes.image_states.find(url); known != probes.image_states.end()) {
        return known->second == session::IMAGE_TO_JUDGE;
    }
    std::uint8_t state = session::IMAGE_SILENT;
    if (const std::optional<std::string> file = conv::link::file_path(url)) {
        if (target_state(probes, *file) != session::TARGET_FILE || image_led_out(probes, *file)) {
            state = session::IMAGE_TO_JUDGE;
        } else {
            const std::optional<conv::ImageKind> kind = image_kind(probes, *file);
            if (kind == conv::ImageKind::Unknown || kind == conv::ImageKind::Isx) state = session::IMAGE_TO_JUDGE;
        }
    }
    probes.image_states.emplace(url, state);
    return state == session::IMAGE_TO_JUDGE;
}

// Whether a link that goes on must wait for the end of the document: an image as looked at, a
// link by the page of its target's file (found once it is entered, and kept in `r`) and its
// anchor (`digest` of a non-empty one).
bool link_to_note(Book& book, std::uint8_t kind, LinkResolution& r, const std::optional<std::string_view>& anchor,
                  std::uint64_t digest) {
    if (kind == LINK_IMAGE) return r.image_judged;
    if (!r.page) r.page = book.find_page(r.page_key);
    if (!r.page) return true;
    switch (book.page_outcomes.at(*r.page)) {
        case conv::PageOutcome::Html:
            if (!anchor || anchor->empty()) return false;
            return !book.anchors.contains(AnchorKey{*r.page, digest});
        case conv::PageOutcome::Text:
        case conv::PageOutcome::Untyped:
        case conv::PageOutcome::SameFile:
        case conv::PageOutcome::Elsewhere:
            return false;
        case conv::PageOutcome::Unopened:
            return !book.outside_pages.contains(*r.page);
        case conv::PageOutcome::Skipped:
            return true;
    }
    return true;
}

// The bytes of a page address up to the last '/' of its path: a link whose value has a path
// resolves against any page of that folder alike. Empty when the address has no such '/'.
std::string_view page_folder(std::string_view page_url) {
    const auto parts = conv::link::crack(page_url);
    if (!parts || parts->path_len == 0) return {};
    const std::string_view path = page_url.substr(parts->path_start, parts->path_len);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    return page_url.substr(0, parts->path_start + slash + 1);
}

}  // namespace

// --- NotedLinks ---

namespace {

// The code of a noted link's element or attribute in its table (LINK_ELEMENTS, LINK_ATTRIBUTES).
template <std::size_t N>
std::uint8_t link_name_code(const std::string_view (&table)[N], std::string_view name) {
    const auto* found = std::find(std::begin(table), std::end(table), name);
    if (found == std::end(table)) qf::internal_error("a noted link of an element the book does not know");
    return static_cast<std::uint8_t>(found - std::begin(table));
}

}  // namespace

std::uint32_t NotedLinks::name_id(std::string_view name) {
    if (!names_) names_ = std::make_shared<LinkNames>();
    return names_->id(name);
}

const std::string& NotedLinks::name(std::uint32_t id) const {
    if (!names_) qf::internal_error("a name of noted links that keep none");
    return (*names_)[id];
}

void NotedLinks::push_back(const NotedLink& link) {
    Placed placed;
    placed.excerpt = link.excerpt;
    placed.link_text = link.link_text;
    if (link.anchor) placed.anchor = *link.anchor;
    placed.page_key = name_id(link.page_key);
    placed.target_file = name_id(link.target_file);
    placed.element = link_name_code(LINK_ELEMENTS, link.element);
    placed.attribute = link_name_code(LINK_ATTRIBUTES, link.attribute);
    placed.line = link.line;
    placed.column = link.column;
    placed.page = link.page;
    placed.kind = link.kind;
    push_back(placed);
}

void NotedLinks::push_back(const Placed& link) {
    if (link.page_key >= name_count() || link.target_file >= name_count()) {
        qf::internal_error("a noted link of a name the book does not keep");
    }
    if (link.element >= std::size(LINK_ELEMENTS) || link.attribute >= std::size(LINK_ATTRIBUTES)) {
        qf::internal_error("a noted link of an element the book does not know");
    }
    Record r;
    r.excerpt_size = qf::narrow<std::uint32_t>(link.excerpt.size());
    r.link_text_size = qf::narrow<std::uint32_t>(link.link_text.size());
    r.has_anchor = link.anchor.has_value();
    r.anchor_size = r.has_anchor ? qf::narrow<std::uint32_t>(link.anchor->size()) : 0;
    const std::size_t bytes = std::size_t{r.excerpt_size} + r.link_text_size + r.anchor_size;
    if (blocks_.empty() || blocks_.back()->capacity() - blocks_.back()->size() < bytes) {
        blocks_.push_back(std::make_shared<std::string>());
        // The first blocks are small, each twice the one before: a page of a few links takes
        // room for a few.
        const std::size_t room = std::min(BLOCK_BYTES, FIRST_BLOCK_BYTES << std::min<std::uint32_t>(blocks_made_, 6));
        blocks_.back()->reserve(std::max(room, bytes));
        if (blocks_.size() == 1) first_block_ = blocks_made_;
        ++blocks_made_;
    }
    std::string& block = *blocks_.back();
    r.block = blocks_made_ - 1;
    r.offset = qf::narrow<std::uint32_t>(block.size());
    block.append(link.excerpt).append(link.link_text);
    if (link.anchor) block.append(*link.anchor);
    r.page_key = link.page_key;
    r.target_file = link.target_file;
    r.element = link.element;
    r.attribute = link.attribute;
    r.line = link.line;
    r.column = link.column;
    r.page = link.page;
    r.kind = link.kind;
    records_.push_back(r);
}

NotedLink NotedLinks::operator[](std::size_t at) const {
    // The view reads the record; the whole link copies what it views.
    const View v = view(at);
    NotedLink link;
    link.excerpt = v.excerpt;
    link.link_text = v.link_text;
    if (v.anchor) link.anchor = std::string(*v.anchor);
    link.page_key = *v.page_key;
    link.target_file = *v.target_file;
    link.element = v.element;
    link.attribute = v.attribute;
    link.line = v.line;
    link.column = v.column;
    link.page = v.page;
    link.kind = v.kind;
    return link;
}

NotedLinks::View NotedLinks::view(std::size_t at) const {
    const Record& r = records_.at(at);
    const std::shared_ptr<std::string>& block = blocks_.at(r.block - first_block_);
    const std::string_view texts = std::string_view(*block).substr(r.offset);
    View v;
    v.block = &block;
    v.block_number = r.block;
    v.excerpt = texts.substr(0, r.excerpt_size);
    v.link_text = texts.substr(r.excerpt_size, r.link_text_size);
    if (r.has_anchor) v.anchor = texts.substr(r.excerpt_size + r.link_text_size, r.anchor_size);
    v.page_key = &name(r.page_key);
    v.target_file = &name(r.target_file);
    v.page_key_id = r.page_key;
    v.target_file_id = r.target_file;
    v.element = LINK_ELEMENTS[r.element];
    v.attribute = LINK_ATTRIBUTES[r.attribute];
    v.line = r.line;
    v.column = r.column;
    v.page = r.page;
    v.kind = r.kind;
    return v;
}

void NotedLinks::pop_front() {
    records_.pop_front();
    // The blocks before the first link left, all of them when none is left.
    const std::uint32_t keep_from = records_.empty() ? blocks_made_ : records_.front().block;
    while (!blocks_.empty() && first_block_ < keep_from) {
        blocks_.pop_front();
        ++first_block_;
    }
}

// --- LinkResolutions ---

void LinkResolutions::key(std::uint8_t kind, std::string_view value) {
    key_.assign(1, static_cast<char>(kind));
    key_.append(value);
}

LinkResolution* LinkResolutions::find(std::string_view folder, std::uint8_t kind, std::string_view value) {
    if (folder != folder_) return nullptr;
    key(kind, value);
    const auto found = kept_.find(std::string_view(key_));
    return found == kept_.end() ? nullptr : &found->second;
}

LinkResolution& LinkResolutions::keep(std::string_view folder, std::uint8_t kind, std::string_view value,
                                      LinkResolution resolution) {
    const std::size_t bytes =
        1 + value.size() + resolution.link_text.size() + (resolution.anchor ? resolution.anchor->size() : 0);
    if (folder != folder_ || kept_.size() >= CAPACITY || bytes_ + bytes > BYTES) {
        kept_.clear();
        bytes_ = 0;
        folder_.assign(folder);
    }
    key(kind, value);
    bytes_ += bytes;
    return kept_.insert_or_assign(key_, std::move(resolution)).first->second;
}

void LinkResolutions::clear() {
    kept_.clear();
    bytes_ = 0;
    folder_.clear();
}

// --- Book ---

std::uint32_t Book::enter_page(session::Probes& probes, std::string_view url, std::string path,
                               conv::PageOutcome outcome) {
    const auto [entry, fresh] = page_index.try_emplace(std::string(url), qf::narrow<std::uint32_t>(page_paths.size()));
    if (!fresh) return entry->second;
    page_paths.push_back(std::move(path));
    page_outcomes.push_back(outcome);
    if (auto key = url_page_key(probes, url)) file_page_key(std::move(*key), entry->second);
    return entry->second;
}

void Book::file_page_key(std::string key, std::uint32_t index) {
    const auto [filed, fresh] = page_keys.try_emplace(std::move(key), index);
    if (!fresh) return;
    // A noted links' name asked about before now finds the page.
    if (const std::optional<std::uint32_t> name = noted.find_name(filed->first)) {
        if (*name < page_of_name.size() && page_of_name[*name] == NAME_WITHOUT_PAGE) page_of_name[*name] = index;
    }
}

void Book::enter_same_file(session::Probes& probes, std::string_view url, std::string_view first_url) {
    const auto first = page_index.find(std::string(first_url));
    if (first == page_index.end()) return;
    const std::uint32_t index = first->second;
    page_index.try_emplace(std::string(url), index);
    if (auto key = url_page_key(probes, url)) file_page_key(std::move(*key), index);
}

std::optional<std::uint32_t> Book::find_page(std::string_view key) const { return find_page(std::string(key)); }

std::optional<std::uint32_t> Book::find_page(const std::string& key) const {
    const auto found = page_keys.find(key);
    if (found == page_keys.end()) return std::nullopt;
    return found->second;
}

std::optional<std::uint32_t> Book::find_page(std::uint32_t key_name) {
    if (key_name >= page_of_name.size()) page_of_name.resize(std::size_t{key_name} + 1, NAME_NOT_LOOKED_UP);
    std::uint32_t& page = page_of_name[key_name];
    if (page == NAME_NOT_LOOKED_UP) page = find_page(noted.name(key_name)).value_or(NAME_WITHOUT_PAGE);
    if (page == NAME_WITHOUT_PAGE) return std::nullopt;
    return page;
}

void Book::judge(session::Session& session, const std::function<void()>& flush) {
    Book& book = session.book();
    NotedLinks noted = std::exchange(book.noted, {});
    book.page_of_name.clear();  // numbers of the names just taken
    // The resolutions name what the links taken here keep.
    book.resolved.clear();
    // First the verdicts, one byte a link, so that a fault drops the judgement before any of its
    // diagnostics is given; then each diagnostic is made and pushed as the links go.
    std::vector<Verdict> verdicts;
    // The book's page under each page key the links name, looked up once.
    constexpr std::int64_t UNKNOWN_PAGE = -2;
    constexpr std::int64_t NO_PAGE = -1;
    std::vector<std::int64_t> pages;
    const auto page_of = [&](std::uint32_t key) -> std::optional<std::uint32_t> {
        std::int64_t& page = pages.at(key);
        if (page == UNKNOWN_PAGE) {
            const std::optional<std::uint32_t> found = book.find_page(noted.name(key));
            page = found ? std::int64_t{*found} : NO_PAGE;
        }
        if (page == NO_PAGE) return std::nullopt;
        return static_cast<std::uint32_t>(page);
    };
    // The names the findings carry, numbered in the noted links' names before the first finding
    // is pushed: by target file number, its path as the disk writes it (looked up once per
    // target: a page's many links to one missing file would each search its folder); by page,
    // its path. The findings read their numbers back from these tables.
    constexpr std::uint32_t UNNAMED = UINT32_MAX;
    std::vector<std::uint32_t> shown;
    std::vector<std::uint32_t> page_names;
    session::Probes& probes = session.probes();
    const auto shown_name = [&](const NotedLinks::View& view) {
        std::uint32_t& id = shown.at(view.target_file_id);
        if (id == UNNAMED) {
            auto found = probes.shown_paths.find(*view.target_file);
            if (found == probes.shown_paths.end())
                found = probes.shown_paths.emplace(*view.target_file, crawl::path_as_found(*view.target_file)).first;
            id = noted.name_id(found->second);
        }
        return id;
    };
    const auto page_name = [&](std::uint32_t page) {
        std::uint32_t& id = page_names.at(page);
        if (id == UNNAMED) id = noted.name_id(book.page_paths.at(page));
        return id;
    };
    // Per block of the noted links' texts, the bytes its link findings will view: a block is
    // shared with its findings, instead of a copy of their texts, when they use at least half
    // of its room (so that a held finding never keeps much more than its own texts alive).
    const std::uint32_t first_block = noted.first_block();
    std::vector<std::size_t> block_use(noted.block_count(), 0);
    std::exception_ptr fault;
    {
        const qf::SilentInternalErrors silent;
        try {
            verdicts.reserve(noted.size());
            pages.assign(noted.name_count(), UNKNOWN_PAGE);
            shown.assign(noted.name_count(), UNNAMED);
            page_names.assign(book.page_paths.size(), UNNAMED);
            for (std::size_t at = 0; at < noted.size(); ++at) {
                const NotedLinks::View view = noted.view(at);
                const std::optional<std::uint32_t> page = page_of(view.page_key_id);
                const Verdict verdict = judge_link(book, probes, view, page);
                // Its diagnostic is placed in the page that holds it (see `situate`).
                if (verdict != Verdict::Sound && noted.page(at) >= book.page_paths.size()) {
                    qf::internal_error("a noted link of a page that is not in the book");
                }
                verdicts.push_back(verdict);
                if (verdict == Verdict::Sound || verdict == Verdict::ImageOutOfSite) continue;
                (void)shown_name(view);
                if (verdict != Verdict::BrokenLink && verdict != Verdict::FolderLink &&
                    verdict != Verdict::MissingAnchor) {
                    continue;
                }
                (void)page_name(view.page);
                if (verdict == Verdict::MissingAnchor) (void)page_name(page.value());
                // The bytes the finding would view there: its anchor only for a missing anchor,
                // and none when that anchor is not valid UTF-8 (its texts are copied then).
                const std::string_view anchor =
                    verdict == Verdict::MissingAnchor ? view.anchor.value_or(std::string_view()) : std::string_view();
                if (qf::utf8::is_valid(anchor)) {
                    block_use.at(view.block_number - first_block) +=
                        view.excerpt.size() + view.link_text.size() + anchor.size();
                }
            }
        } catch (...) {
            fault = std::current_exception();
        }
    }
    if (fault) {
        session.push(session::internal_error(std::string(), fault));
        return;
    }
    // From here on the names change no more: the findings share them.
    const std::shared_ptr<const LinkNames> names = noted.names();
    // The findings go in batches of JUDGED_BATCH, sent on after each batch. The texts of a
    // batch's link findings are written into one block, which they view and share and which no
    // one changes once it is made: a link finding allocates nothing of its own.
    // The numbers the first pass gave a finding's names, read back from its tables.
    const auto names_of = [&](Verdict verdict, const NotedLinks::View& view) {
        const auto numbered = [](std::uint32_t id) {
            if (id == UNNAMED) qf::internal_error("a finding's name not numbered before the findings");
            return id;
        };
        FindingNames n;
        n.target = numbered(shown.at(view.target_file_id));
        if (verdict == Verdict::BrokenLink || verdict == Verdict::FolderLink || verdict == Verdict::MissingAnchor) {
            n.file = numbered(page_names.at(view.page));
        }
        if (verdict == Verdict::MissingAnchor) n.target_page = numbered(page_names.at(page_of(view.page_key_id).value()));
        return n;
    };
    std::vector<Finding> batch;
    struct TextsAt {
        std::size_t finding = 0;  // in `batch`
        std::size_t at = 0;       // in the block
        std::size_t size = 0;
    };
    std::vector<TextsAt> placed;
    std::size_t from = 0;  // the verdict of the first link left in `noted`
    while (from < verdicts.size()) {
        std::string texts;
        batch.clear();
        placed.clear();
        std::size_t to = from;
        for (; to < verdicts.size() && batch.size() < JUDGED_BATCH; ++to) {
            const Verdict verdict = verdicts[to];
            if (verdict == Verdict::Sound) continue;
            const NotedLinks::View view = noted.view(to - from);
            const FindingNames n = verdict == Verdict::ImageOutOfSite ? FindingNames{} : names_of(verdict, view);
            const std::size_t at = texts.size();
            const bool share = block_use.at(view.block_number - first_block) * 2 >= (*view.block)->capacity();
            batch.push_back(finding_of(verdict, book, probes, noted, to - from, view, names, n, share, texts));
            const LinkFinding* made = batch.back().link();
            if (made != nullptr && made->text_block == nullptr) {
                placed.push_back({batch.size() - 1, at, texts.size() - at});
            }
        }
        texts.shrink_to_fit();  // held with its findings: no spare room kept
        const auto block = std::make_shared<const std::string>(std::move(texts));
        for (const TextsAt& p : placed) {
            LinkFinding& f = *batch[p.finding].link();
            f.text_block = block;
            f.texts = std::string_view(*block).substr(p.at, p.size);
        }
        for (Finding& f : batch) session.push(std::move(f));
        for (; from < to; ++from) noted.pop_front();
        if (batch.size() == JUDGED_BATCH && flush) flush();
    }
}

Diagnostic Book::situate(Diagnostic diagnostic, std::span<const std::string> page_paths, const NotedLink& link) {
    if (link.page >= page_paths.size()) qf::internal_error("a noted link of a page that is not in the book");
    diagnostic.file = page_paths[link.page];
    diagnostic.position = Position{link.line, link.column};
    diagnostic.excerpt = link.excerpt;
    return diagnostic;
}

// --- Helpers ---

std::uint64_t anchor_digest(std::string_view name) {
    SipState s;
    s.word(std::uint64_t{name.size()});
    const std::size_t whole = name.size() & ~std::size_t{7};
    for (std::size_t at = 0; at < whole; at += 8) s.word(little_endian_word(name.substr(at, 8)));
    // The last word: the rest of the bytes and the low byte of the message's length on top.
    const std::uint64_t length = std::uint64_t{name.size()} + 8;
    s.word(little_endian_word(name.substr(whole)) | (length << 56));
    s.v2 ^= 0xFF;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

void link_fields(Diagnostic& diagnostic, const NotedLink& link) {
    diagnostic.fields.emplace_back("element", std::string(link.element));
    diagnostic.fields.emplace_back("attribute", std::string(link.attribute));
    diagnostic.fields.emplace_back("link", link.link_text);
    diagnostic.fields.emplace_back("target", link.target_file);
}

std::uint8_t target_state(session::Probes& probes, const std::string& path) { return look_at(probes, path).state; }

const std::string& page_key(session::Probes& probes, const std::string& path) {
    return look_at(probes, path).page_key;
}

std::optional<std::string> url_page_key(session::Probes& probes, std::string_view url) {
    const std::optional<std::string> path = conv::link::file_path(url);
    if (!path) return std::nullopt;
    return page_key(probes, *path);
}

std::optional<conv::ImageKind> image_kind(session::Probes& probes, const std::string& path) {
    if (const auto known = probes.image_kinds.find(path); known != probes.image_kinds.end()) return known->second;
    ++probes.disk_looks;
    std::optional<conv::ImageKind> kind;
    if (const std::optional<qf::Bytes> head = read_head(path, std::tuple_size_v<conv::ImageHead>)) {
        kind = conv::sniff_image(*head);
    }
    probes.image_kinds.emplace(path, kind);
    return kind;
}

namespace {

// Steps 1-10 of a link of a page that is not kept: false when the link goes no further (nothing
// noted, whatever else is found), else `r` says where it leads. `keepable` is cleared when the
// outcome depends on more than the value and the page's folder, or a diagnostic was given.
bool resolve_link(session::Session& session, const LinkChecker& checker, const RecordedLink& link,
                  std::string_view value, std::string_view page_url, PageReport& report, LinkResolution& r,
                  bool& keepable) {
    const std::string_view link_text = r.link_text;
    std::string cleaned(value);
    cleaned.resize(conv::link::clean(cleaned));
    if (cleaned.empty()) return false;
    const lint_pos::LineIndex& index = *checker.index;

    // 3. A link into another document.
    if (link.kind == LINK_FOLLOWED && cleaned.front() != '#' && !session.external_specs().empty()) {
        keepable = false;
        auto resolved = conv::link::href_with(value, page_url, std::nullopt, session.external_specs());
        if (resolved && resolved->external >= 0) {
            const Position position = index.position(static_cast<std::size_t>(link.offset));
            const std::string& url = resolved->url;
            const std::size_t hash = std::min(url.rfind('#'), url.size());
            session.note_external_link(session::ExternalLinkNote{
                checker.page_path, lint_pos::excerpt(index, static_cast<std::size_t>(link.offset)),
                std::string(link_text), url.substr(0, hash), hash < url.size() ? url.substr(hash + 1) : std::string(),
                position.line, position.column, static_cast<std::uint32_t>(resolved->external)});
            return false;
        }
    }

    // 4-5. By its scheme.
    const auto parts = conv::link::crack(cleaned);
    if (!parts) {
        keepable = false;
        return false;
    }
    if (parts->scheme_len == 1) {
        keepable = false;
        LinkChecker::malformed_link(report, link, link_text, "a Windows path, not a URL",
                                    "vErazO reads the drive letter as the scheme of the URL: the link leads nowhere",
                                    "write a link relative to the page, or file:///" + qf::utf8::lossy(cleaned));
        return false;
    }
    if (parts->scheme_len > 0) {
        const std::uint32_t scheme = conv::link::scheme_of(cleaned);
        if (scheme == 0) {
            keepable = false;
            const std::string written = qf::utf8::lossy(std::string_view(cleaned).substr(0, parts->scheme_len));
            LinkChecker::malformed_link(
                report, link, link_text, "the scheme '" + written + ":' is not one vErazO knows",
                "the scheme is not in the table of FUN_100381f0 (file, ftp, http, https, mailto, news\u2026): vErazO "
                "keeps the link as it is, it leads nowhere",
                "correct the scheme (http:, https:, mailto:\u2026)");
            return false;
        }
        // Another scheme leads off the disk, wherever the page is.
        if (scheme != conv::link::SCHEME_FILE) return true;
    }

    // 6. Local checks; the link goes on.
    if (const std::optional<LocalDefect> defect = local_defect(value)) {
        keepable = false;
        LinkChecker::malformed_link(report, link, link_text, defect->reason, std::string(LOCAL_CHECK_CAUSE),
                                    defect->fix);
    }
    // Without a path, a link resolves against the whole address of its page.
    if (parts->path_len == 0) keepable = false;

    // 7-8. Its target, a local file.
    std::optional<LinkTarget> target = target_of(link.kind, value, cleaned, page_url);
    if (!target || conv::link::scheme_of(target->url) != conv::link::SCHEME_FILE) return true;

    // 9-10. Whether it waits for the end of the document: a link by the page of its target's
    // file.
    std::optional<std::string> target_file = conv::link::file_path(target->url);
    if (!target_file) return true;
    Book& book = session.book();
    if (link.kind == LINK_IMAGE) {
        r.image_judged = image_to_judge(session.probes(), target->url);
        r.page_key = book.noted.name_id(std::string());
    } else {
        r.page_key = book.noted.name_id(page_key(session.probes(), *target_file));
    }
    r.target_file = book.noted.name_id(*target_file);
    r.anchor = std::move(target->anchor);
    if (r.anchor && !r.anchor->empty()) r.anchor_digest = anchor_digest(*r.anchor);
    r.url_size = qf::narrow<std::uint32_t>(target->url.size());
    r.url_plain = target->url.find('#') == std::string::npos;
    r.goes_on = true;
    return true;
}

// Where the fragment of a link value starts (its '#'), when the value resolves as the value
// before it with that fragment added: a link (not an image) whose bytes are all printable ASCII
// other than '\\', '%' and '?' (so that the cleanup, the local checks and the resolution leave
// them as they stand), with one '#', neither first nor last. 0 otherwise.
std::size_t plain_fragment(std::uint8_t kind, std::string_view value) {
    if (kind == LINK_IMAGE) return 0;
    // Per byte: 1 plain, 2 the '#', 0 any other.
    static constexpr std::array<std::uint8_t, 256> PLAIN = [] {
        std::array<std::uint8_t, 256> table{};
        for (int c = 0x21; c <= 0x7E; ++c) table[static_cast<std::size_t>(c)] = 1;
        table['\\'] = 0;
        table['%'] = 0;
        table['?'] = 0;
        table['#'] = 2;
        return table;
    }();
    std::size_t hash = 0;
    std::size_t hashes = 0;
    bool plain = true;
    for (std::size_t at = 0; at < value.size(); ++at) {
        const std::uint8_t c = PLAIN[static_cast<unsigned char>(value[at])];
        plain = plain && c != 0;
        if (c == 2) {
            hash = at;
            ++hashes;
        }
    }
    return plain && hashes == 1 && hash != 0 && hash + 1 < value.size() ? hash : 0;
}

// Whether `value`, whose fragment starts at `hash` (`plain_fragment`), resolves as the value
// before it, resolved as `before`, with the fragment as its anchor: unless the page's URL has a
// '#' of its own (which gives the value before the fragment an anchor) or the fragment takes the
// whole URL past its capacity. A value that goes nowhere goes nowhere with a fragment either.
bool takes_fragment(const LinkResolution& before, std::string_view value, std::size_t hash) {
    if (before.anchor) return false;
    return !before.goes_on || std::size_t{before.url_size} + value.size() - hash <= conv::link::URL_CAPACITY;
}

// The resolution of the value before the fragment of `value` (`plain_fragment`, at `hash`), from
// that of the whole value: the same target without an anchor. None when the whole value gave
// its target URL a '#' of the page's, or went nowhere.
std::optional<LinkResolution> without_fragment(const LinkResolution& whole, std::string_view value, std::size_t hash) {
    if (!whole.goes_on || !whole.url_plain || !whole.anchor || *whole.anchor != value.substr(hash + 1)) {
        return std::nullopt;
    }
    LinkResolution r = whole;
    r.link_text.assign(value.substr(0, hash));
    r.anchor.reset();
    r.anchor_digest = 0;
    return r;
}

}  // namespace

void note_links(session::Session& session, const LinkChecker& checker, std::string_view page_url,
                std::uint32_t page_index, std::vector<Diagnostic>& list) {
    Book& book = session.book();
    for (std::size_t at = 0; at < checker.anchor_count(); ++at) {
        book.anchors.insert(AnchorKey{page_index, anchor_digest(checker.anchor(at))});
    }
    if (checker.links.empty()) return;
    if (checker.index == nullptr) qf::internal_error("links recorded without the page's line table");
    const lint_pos::LineIndex& index = *checker.index;
    PageReport report(checker.page_path, checker.index);
    // Links resolve by their page's folder, but into other documents.
    const std::string_view folder = session.external_specs().empty() ? page_folder(page_url) : std::string_view();
    std::string last_fragment;
    std::uint64_t last_digest = anchor_digest(last_fragment);

    for (const RecordedLink& link : checker.links) {
        // 1-2. The value, its text and its cleaned copy.
        const std::string_view value = checker.value(link);
        if (value.size() > conv::link::URL_CAPACITY) continue;
        // A value with a plain fragment is kept as the value before it.
        const std::size_t hash = folder.empty() ? 0 : plain_fragment(link.kind, value);
        LinkResolution* kept = nullptr;
        LinkResolution fresh;
        // The link as written and its anchor, with the anchor's digest.
        std::string_view link_text;
        std::optional<std::string_view> anchor;
        std::uint64_t digest = 0;
        // Whether `kept` is the value before the fragment, the link's text and anchor its own.
        bool derived = false;
        if (hash != 0) {
            LinkResolution* before = book.resolved.find(folder, link.kind, value.substr(0, hash));
            if (before != nullptr && takes_fragment(*before, value, hash)) {
                kept = before;
                derived = true;
                link_text = value;
                anchor = value.substr(hash + 1);
                // The links of a page often name one anchor of many pages.
                if (*anchor != last_fragment) {
                    last_fragment.assign(*anchor);
                    last_digest = anchor_digest(*anchor);
                }
                digest = last_digest;
            } else {
                kept = book.resolved.find(folder, link.kind, value);  // a value kept whole
            }
        } else if (!folder.empty()) {
            kept = book.resolved.find(folder, link.kind, value);
        }
        if (kept == nullptr) {
            fresh.link_text = text::trim(qf::utf8::lossy(value));
            // Whether what follows depends on the value and the page's folder alone, and gives
            // no diagnostic: then it is kept for the next link of the same value.
            bool keepable = !folder.empty();
            if (!resolve_link(session, checker, link, value, page_url, report, fresh, keepable)) continue;
            kept = &fresh;
            if (keepable && hash == 0) {
                kept = &book.resolved.keep(folder, link.kind, value, std::move(fresh));
            } else if (keepable) {
                // Kept as the value before the fragment, or else whole (a value that goes
                // nowhere, a link elsewhere among them), so that the next one is not resolved
                // again.
                if (std::optional<LinkResolution> before = without_fragment(fresh, value, hash)) {
                    book.resolved.keep(folder, link.kind, value.substr(0, hash), std::move(*before));
                } else {
                    kept = &book.resolved.keep(folder, link.kind, value, std::move(fresh));
                }
            }
        }
        if (!derived) {
            link_text = kept->link_text;
            if (kept->anchor) anchor = *kept->anchor;
            digest = kept->anchor_digest;
        }
        if (!kept->goes_on || !link_to_note(book, link.kind, *kept, anchor, digest)) continue;

        // 11. Noted.
        const Position position = index.position(static_cast<std::size_t>(link.offset));
        const std::string excerpt = lint_pos::excerpt(index, static_cast<std::size_t>(link.offset));
        NotedLinks::Placed placed;
        placed.excerpt = excerpt;
        placed.link_text = link_text;
        placed.anchor = anchor;
        placed.page_key = kept->page_key;
        placed.target_file = kept->target_file;
        placed.element = link.element;
        placed.attribute = link.attribute;
        placed.line = position.line;
        placed.column = position.column;
        placed.page = page_index;
        placed.kind = link.kind;
        book.noted.push_back(placed);
    }
    std::move(report).finish(list);
}

std::string engine_value(qf::ByteView text, bool wide, std::uint64_t start, std::uint64_t end,
                         std::span<const ReferenceSpan> references) {
    const std::size_t unit = wide ? 2 : 1;
    const std::uint64_t stop = std::min<std::uint64_t>(end, text.size());
    std::string out;
    if (start >= stop) return out;
    out.reserve(static_cast<std::size_t>(stop - start));

    // The first span at or after the start; the walk only moves forward from it.
    auto span = std::lower_bound(references.begin(), references.end(), start,
                                 [](const ReferenceSpan& r, std::uint64_t at) { return r.start < at; });
    // A value of an 8-bit text without a reference, a NUL, a line break or a byte above ASCII
    // (as most links and names are) is kept as it stands: each byte is its own character.
    if (!wide && (span == references.end() || span->start >= stop)) {
        const auto* from = text.data() + start;
        const auto* to = text.data() + stop;
        if (std::all_of(from, to, [](std::uint8_t b) { return b != 0 && b != '\r' && b != '\n' && b < 0x80; })) {
            out.assign(reinterpret_cast<const char*>(from), static_cast<std::size_t>(stop - start));
            return out;
        }
    }
    bool first = true;
    bool after_wide = false;  // the previous character was above U+00FF
    for (std::uint64_t at = start; at < stop && stop - at >= unit;) {
        while (span != references.end() && span->start < at) ++span;
        char32_t c = 0;
        if (span != references.end() && span->start == at) {
            c = span->character;
            at = std::max(span->end, at + unit);
            ++span;
        } else {
            const auto i = static_cast<std::size_t>(at);
            c = wide ? static_cast<char32_t>(text[i] | (text[i + 1] << 8)) : static_cast<char32_t>(text[i]);
            at += unit;
        }
        const bool keep = c != 0 && ((c != '\r' && c != '\n') || first || after_wide);
        first = false;
        after_wide = c > 0xFF;
        if (keep) qf::mbcs::append_utf8(out, c < 0x200000 ? c : char32_t{0xFFFD});
    }
    return out;
}

}  // namespace quorbel::lint::links
