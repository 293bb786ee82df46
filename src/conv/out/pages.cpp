/*
 * Decides which registered page is converted next, whether the filters skip it, how its file is
 * opened and read, and what kind it is. next_page yields a candidate from the builder's target
 * table, and page_skipped tests its depth, folder, site and referrer chain in that order.
 * ReferrerChains remembers the root and offsite count of pages already asked about, so long chains
 * are not walked again for each link; walk_chain gives the answer when the referrers do not suit
 * that memory. In the filters true means skip, and an error is a refusal, not a skip.
 */
#include "conv/out/pages.hpp"

#include <algorithm>

#include "conv/out/urls.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::conv::out {

namespace qf = quorbel_format;
namespace b = css::builder;

namespace {

// Does no bounds check: the page must already have been compared with the size of the targets or
// come from a chain built over them.
std::string_view address_of(const b::DocumentBuilder& builder, std::uint32_t page) {
    return b::key_of(builder.target_names[page]);
}

tl::unexpected<qf::ConversionError> long_name() {
    return qf::refuse("FUN_1001be00", "a name of 0x800 bytes or more: the copy of the store slot +0x10 is not read");
}

bool long_address(std::string_view address) { return address.size() >= link::URL_CAPACITY; }

// SubDirOnly: whether the page lies under the folder of a source (its address up to and
// including its last '/', A-Z folded).
ConvResult<bool> under_a_source(const b::DocumentBuilder& builder, std::uint32_t source_count,
                                std::string_view address) {
    // The sources are taken to be the first source_count targets, so they must be registered
    // before any linked page.
    const auto sources = std::min<std::size_t>(source_count, builder.target_names.size());
    for (std::size_t s = 0; s < sources; ++s) {
        const std::string_view source = b::key_of(builder.target_names[s]);
        if (long_address(source)) return long_name();
        const std::size_t slash = source.rfind('/');
        const std::string_view folder = slash == std::string_view::npos ? std::string_view() : source.substr(0, slash + 1);
        if (folder.size() <= address.size() && text::equal_ascii_folded(folder, address.substr(0, folder.size()))) {
            return true;
        }
    }
    return false;
}

// The parts are offsets into url, so the two belong together, and the text behind the view must
// outlive this object.
struct Cracked {
    std::string_view url;
    link::UrlParts parts;
};

std::optional<Cracked> cracked(std::string_view url) {
    auto parts = link::crack(url);
    if (!parts) return std::nullopt;
    return Cracked{url, *parts};
}

bool on_site(const Cracked& a, const Cracked& b) { return same_site(a.url, a.parts, b.url, b.parts); }

// The offsite chain of a page whose referrer is `r`, walked from `r` to its root as it stands:
// keep when its root page (the first page of the referrer chain) is on its site or it is at
// most `max_offsite` offsite steps away.
ConvResult<bool> walk_chain(const b::DocumentBuilder& builder, const FilterLimits& limits, const PendingPage& page) {
    const std::uint32_t r = page.referrer;
    const auto in_tables = [&](std::uint32_t n) { return n < builder.targets.size(); };

    std::uint32_t root = r;
    // A referrer that leads back to r ends the walk at the page before it, and MAX_CHAIN_STEPS
    // bounds any other loop. A chain that long, or one that leaves the table, does not skip the
    // page.
    for (std::uint32_t steps = 0;; ++steps) {
        if (!in_tables(root) || steps == MAX_CHAIN_STEPS) return false;
        const std::uint32_t next = builder.targets[root].referrer;
        if (next == b::NONE || next == r) break;
        root = next;
    }

    const std::string_view root_address = address_of(builder, root);
    if (long_address(root_address)) return long_name();
    const auto root_url = cracked(root_address);
    const auto page_url = cracked(b::key_of(page.address));
    if (!root_url || !page_url) return true;
    if (on_site(*root_url, *page_url)) return false;

    // The page itself is the first offsite step, since it was just found to be off the root's
    // site. With the root on site A, two pages on B below it and the page on C, the count goes 1,
    // 2, 3: a limit of 2 skips the page and a limit of 3 keeps it.
    std::uint32_t count = 1;
    if (r != root) {
        std::uint32_t node = r;
        for (std::uint32_t steps = 0;; ++steps) {
            if (!in_tables(node) || steps == MAX_CHAIN_STEPS) return false;
            const std::string_view node_address = address_of(builder, node);
            if (long_address(node_address)) return long_name();
            const auto node_url = cracked(node_address);
            if (!node_url) return true;
            // Counting stops at the nearest page that is back on the root's site; offsite pages
            // above it do not add to the count.
            if (on_site(*root_url, *node_url)) break;
            ++count;
            const std::uint32_t next = builder.targets[node].referrer;
            if (next == root) break;
            node = next;
        }
    }
    return count > limits.max_offsite_depth;
}

// The same answer from what `chains` keeps of the referrers.
ConvResult<bool> chain_skips(const b::DocumentBuilder& builder, const FilterLimits& limits, const PendingPage& page,
                             ReferrerChains& chains) {
    const std::uint32_t r = page.referrer;
    // The chain matters only when the offsite limit is tighter than the depth limit, which
    // page_skipped has already applied.
    if (limits.max_offsite_depth >= limits.max_depth || r == b::NONE) return false;
    if (r >= builder.targets.size()) return false;
    const std::optional<ReferrerChains::Chain> chain = chains.chain(builder, r);
    // No chain comes back when some referrer is not numbered below its page; the plain walk copes
    // with that order.
    if (!chain) return walk_chain(builder, limits, page);
    if (chain->steps >= MAX_CHAIN_STEPS) return false;

    const std::string_view root_address = address_of(builder, chain->root);
    if (long_address(root_address)) return long_name();
    const auto root_url = cracked(root_address);
    const auto page_url = cracked(b::key_of(page.address));
    if (!root_url || !page_url) return true;
    if (on_site(*root_url, *page_url)) return false;
    // With the root as direct referrer the page is the single offsite step, so only a limit of 0
    // skips it.
    if (r == chain->root) return 1 > limits.max_offsite_depth;
    // Needs the chain call above to have succeeded for r, because the run is measured against the
    // root stored by it.
    const std::uint32_t run = chains.offsite_run(builder, r, root_address, root_url->parts);
    if (run == ReferrerChains::OFFSITE_LONG_NAME) return long_name();
    if (run == ReferrerChains::OFFSITE_NOT_CRACKED) return true;
    // The sum is formed in 64 bits so that adding the page's own step cannot wrap.
    return std::uint64_t{run} + 1 > limits.max_offsite_depth;
}

}  // namespace

// Keeps the three tables the same length and leaves earlier answers in place. Those answers hold
// only as long as the referrer and address of a page do not change after it was first asked about.
void ReferrerChains::grow(std::size_t pages) {
    if (roots_.size() >= pages) return;
    roots_.resize(pages, UNKNOWN);
    steps_.resize(pages, UNKNOWN);
    runs_.resize(pages, UNKNOWN);
}

// For referrers 7 to 4 to 0, page 0 becomes its own root with 0 steps, then 4 gets 1 step and 7
// gets 2. A later page 9 linked from 7 stops at once at 7 and gets 3.
std::optional<ReferrerChains::Chain> ReferrerChains::chain(const b::DocumentBuilder& builder, std::uint32_t page) {
    if (page >= builder.targets.size()) return std::nullopt;
    grow(builder.targets.size());
    // Up to the first page known or without referrer, then each page below takes its referrer's
    // root and one step more.
    stack_.clear();
    std::uint32_t at = page;
    while (roots_[at] == UNKNOWN) {
        const std::uint32_t up = builder.targets[at].referrer;
        if (up == b::NONE) {
            roots_[at] = at;
            steps_[at] = 0;
            break;
        }
        // Requiring falling numbers guarantees that the climb ends and stays inside the tables. On
        // this return the pages on the stack remain UNKNOWN, so nothing half worked out is kept.
        if (up >= at) return std::nullopt;
        stack_.push_back(at);
        at = up;
    }
    // Goes from the top of the chain down, so that each referrer is filled in before the page
    // below reads it.
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
        const std::uint32_t up = builder.targets[*it].referrer;
        roots_[*it] = roots_[up];
        steps_[*it] = std::min(steps_[up] + 1, MAX_CHAIN_STEPS);
    }
    return Chain{roots_[page], steps_[page]};
}

// Counts the offsite pages from this page up to the nearest one on the root's site, or up to the
// root. The root passed in must be that of the page's own chain, since the result is stored by
// page alone.
std::uint32_t ReferrerChains::offsite_run(const b::DocumentBuilder& builder, std::uint32_t page,
                                          std::string_view root, const link::UrlParts& root_parts) {
    const Cracked root_url{root, root_parts};
    const std::uint32_t root_page = roots_[page];
    // Up to the first page whose run is known or decided by itself, then each page below, off
    // the site, counts one more.
    stack_.clear();
    std::uint32_t at = page;
    while (runs_[at] == UNKNOWN) {
        const std::string_view address = address_of(builder, at);
        if (long_address(address)) {
            runs_[at] = OFFSITE_LONG_NAME;
            break;
        }
        const auto url = cracked(address);
        if (!url) {
            runs_[at] = OFFSITE_NOT_CRACKED;
            break;
        }
        if (on_site(root_url, *url)) {
            runs_[at] = 0;
            break;
        }
        const std::uint32_t up = builder.targets[at].referrer;
        // The root is on its own site and counts nothing, so a page directly below it that is off
        // the site has a run of 1. This also ends the climb before it could pass the root.
        if (up == root_page) {
            runs_[at] = 1;
            break;
        }
        stack_.push_back(at);
        at = up;
    }
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
        const std::uint32_t up_run = runs_[builder.targets[*it].referrer];
        // A failure met higher up is handed down unchanged, just as a walk from the lower page
        // would have run into it. An ordinary run is held below UNKNOWN so that it cannot be taken
        // for a page not yet worked out.
        runs_[*it] = up_run >= OFFSITE_NOT_CRACKED ? up_run : std::min(up_run + 1, UNKNOWN - 1);
    }
    return runs_[page];
}

// Passes over targets that already have a page slot or are excluded. An address that is too long
// is an error and not a skip, and an empty result means that no target is left from this number
// on.
ConvResult<std::optional<PendingPage>> next_page(const b::DocumentBuilder& builder, std::uint32_t from) {
    for (std::size_t i = from; i < builder.targets.size(); ++i) {
        const b::TargetEntry& target = builder.targets[i];
        if (target.page_slot != b::NONE || (target.flags & b::TARGET_EXCLUDED) != 0) continue;
        const qf::Bytes& address = builder.target_names[i];
        if (address.size() >= link::URL_CAPACITY) return qf::fail_code(E_PAGE_ADDRESS);
        return PendingPage{address, qf::narrow<std::uint32_t>(i), target.depth, target.referrer};
    }
    return std::optional<PendingPage>();
}

ConvResult<bool> page_skipped(const b::DocumentBuilder& builder, const FilterLimits& limits, const PendingPage& page,
                              ReferrerChains& chains) {
    if (page.depth > limits.max_depth) return true;
    const std::string_view address = b::key_of(page.address);
    if ((limits.link_options & LINK_SUBDIR_ONLY) != 0) {
        auto under = under_a_source(builder, limits.source_count, address);
        if (!under) return tl::unexpected(std::move(under.error()));
        if (!*under) return true;
    }
    // The follow option has no effect with an offsite limit of 0: the page must then pass
    // is_offsite like any other.
    const bool follow_offsite = (limits.link_options & LINK_FOLLOW_OFFSITE) != 0 && limits.max_offsite_depth > 0;
    // An address with something after the data source prefix is spared the offsite test; the bare
    // prefix is not.
    if (!follow_offsite && !(address.size() > DATA_SOURCE_PREFIX.size() && address.starts_with(DATA_SOURCE_PREFIX))) {
        auto offsite = is_offsite(builder, page.referrer, address);
        if (!offsite) return tl::unexpected(std::move(offsite.error()));
        if (*offsite) return true;
    }
    return chain_skips(builder, limits, page, chains);
}

// Scheme and host are compared byte for byte, without folding case. A start beyond the end gives
// an empty part, because substr would throw there; a length that is too great is merely cut.
bool same_site(std::string_view a, const link::UrlParts& a_parts, std::string_view b, const link::UrlParts& b_parts) {
    const auto part = [](std::string_view url, std::uint16_t start, std::uint16_t length) {
        return start <= url.size() ? url.substr(start, length) : std::string_view();
    };
    return part(a, a_parts.scheme_start, a_parts.scheme_len) == part(b, b_parts.scheme_start, b_parts.scheme_len) &&
           part(a, a_parts.host_start, a_parts.host_len) == part(b, b_parts.host_start, b_parts.host_len);
}

ConvResult<std::optional<PageFile>> open_page(std::string_view address) {
    switch (link::scheme_of(address)) {
        case link::SCHEME_HTTP:
        case link::SCHEME_HTTPS:
            return qf::refuse(std::string(kind::CONVERTER_NETWORK),
                              "a page over http: the result of the fetch is the one of the network, not ported (B12)");
        case link::SCHEME_FILE:
            return link::open_file_url(address);
        default:
            break;
    }
    if (address.starts_with(DATA_SOURCE_PREFIX)) {
        return qf::refuse("FUN_1000fe10", "a page of an vErazO://DS url: the data source fetch is not ported");
    }
    // A scheme that nothing here opens is no error: the empty result lets the caller tell it from
    // a refusal.
    return std::optional<PageFile>();
}

ConvResult<std::string> read_page(PageFile& file) { return file.read_rest(MAX_PAGE_BYTES); }

ConvResult<std::optional<std::string>> fetch(std::string_view address) {
    NullSink none;
    return fetch(address, none, files::InputRole::Page);
}

ConvResult<std::optional<std::string>> fetch(std::string_view address, PageSink& seen, files::InputRole role,
                                             const std::vector<crawl::SiteFolder>* site) {
    auto opened = open_page(address);
    if (!opened) return tl::unexpected(std::move(opened.error()));
    if (!*opened) return std::optional<std::string>();
    // Tested on the opened file and before it is reported or read, so a file led out of the site
    // never reaches the sink. The caller gets the same empty result as for a page that did not
    // open.
    if (site != nullptr && crawl::led_out_of_site(*site, (*opened)->path(), (*opened)->real_path()))
        return std::optional<std::string>();
    // Reported ahead of the read, so the sink knows of the file even when reading it fails.
    seen.file_read((*opened)->path(), (*opened)->identity(), role);
    auto bytes = read_page(**opened);
    if (!bytes) return tl::unexpected(std::move(bytes.error()));
    return std::optional<std::string>(std::move(*bytes));
}

// The address decides, except for the Palm converter, where the type at byte 60 and the creator at
// byte 64 refine the answer. Type and creator ToGo give CONVERTER_DOCUMENT on page 0 but Untyped
// on page 3. With fewer than DATABASE_HEAD bytes the answer from the address stands.
kind::ContentKind page_kind(std::string_view address, qf::ByteView bytes, std::uint32_t page_number) {
    kind::ContentKind found = kind::classify(address);
    const auto* refused = std::get_if<kind::Refused>(&found);
    if (refused == nullptr || refused->converter != kind::CONVERTER_PALM) return found;
    const auto type = qf::slice(bytes, 60, 4);
    const auto creator = qf::slice(bytes, 64, 4);
    if (bytes.size() < DATABASE_HEAD || !type || !creator) return found;
    const std::string_view t = qf::as_chars(*type);
    const std::string_view c = qf::as_chars(*creator);
    if (t == "TEXt") return kind::Refused{CONVERTER_PALM_DOC};
    if (page_number == 0 && ((t == "SDoc" && c == "VorI") || (t == "ToGo" && c == "ToGo"))) {
        return kind::Refused{CONVERTER_DOCUMENT};
    }
    return kind::Untyped{};
}

// An empty result means that the charset stays as it is: either an earlier page fixed it or this
// page has none. Otherwise a nonzero charset of the builder wins over the one derived from the
// page.
std::optional<std::uint32_t> document_charset(std::uint32_t so_far, std::uint32_t page_charset,
                                            std::uint32_t builder_charset) {
    if (so_far != 0 || page_charset == 0) return std::nullopt;
    return builder_charset != 0 ? builder_charset : b::document_charset_for(page_charset);
}

std::optional<std::uint32_t> add_source(b::DocumentBuilder& builder, std::string_view url) {
    const b::TargetEntry entry{0, builder.page_number, b::NONE, 0, b::NONE, 0, 0};
    auto interned = builder.intern_target(qf::as_bytes(url), entry);
    if (!interned) return std::nullopt;
    return interned->index;
}

std::string page_name(qf::ByteView address) {
    const std::string_view url = qf::as_chars(address);
    // Falls back to the address itself, made valid UTF-8, when it yields no file path.
    if (auto path = link::file_path_as_found(url)) return std::move(*path);
    return qf::utf8::lossy(url);
}

}  // namespace quorbel::conv::out
