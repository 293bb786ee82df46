// The end of a document in the builder: link resolution, the targets in other documents and
// the Unresolved Links page.

#include "css/builder/finish.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "conv/link/url.hpp"
#include "css/externals/match.hpp"

namespace quorbel::css::builder {

namespace qf = quorbel_format;

namespace {

// The messages that name a case the converter's own code leaves open.
constexpr std::string_view GENERIC_TEXT = UNESTABLISHED;
constexpr std::string_view FLUSH_TEXT =
    "FUN_10018370 (final flush) reaches a name of flag 8 without the object +0x738, a name key shorter than its "
    "10 bytes X<hex8>: or longer than the 0x800 bytes of the store read, or a link record or fragment that cannot "
    "be read: what FUN_100160f0 does then is not established";
constexpr std::string_view THIRD_LOOP_TEXT =
    "FUN_10018370 (final flush, third loop) reaches a name of flag 8 without the object +0x738, a name key shorter "
    "than its 10 bytes X<hex8>: or longer than the 0x800 bytes of the store read, or a link record or fragment "
    "that cannot be read: what FUN_100163d0 does then is not established";
constexpr std::string_view LONG_KEY_TEXT =
    "a target page or anchor of an ExternalDocuments link with a key longer than the 0x200 bytes of one pass of "
    "FUN_100324b0: a whole pass equal leaves the shorter key equal to the longer one, so the comparison is then "
    "no total order and which node the tree of DAT_10132198 (FUN_10033c00) answers depends on its shape";

// The converter functions whose cases are refused.
constexpr std::string_view FUN_FLUSH = "FUN_10018370";
constexpr std::string_view FUN_EXTERNAL_ADD = "FUN_100160f0";
constexpr std::string_view FUN_EXTERNAL_FIND = "FUN_100163d0";
constexpr std::string_view FUN_TARGET_ADD = "FUN_1000e480";
constexpr std::string_view FUN_TARGET_FIND = "FUN_1000ec20";
constexpr std::string_view FUN_UNRESOLVED = "FUN_10017290";
constexpr std::string_view FUN_ENCODE = "FUN_10016940";
constexpr std::string_view FUN_CRACK = "FUN_10035f90";

// A specification index past the list, met while the targets of other documents are added.
constexpr std::uint32_t E_SPEC_PAST_LIST = 0x85030001;

// The key of a target in another document: "X", eight hexadecimal digits, ":", then its page.
constexpr std::size_t EXTERNAL_KEY_HEAD = 10;
constexpr std::size_t MAX_EXTERNAL_PAGE = 2038;
// The longest fragment read while other documents' targets are added and found, and the
// longest key or fragment read for an unresolved link.
constexpr std::size_t MAX_FLUSH_FRAGMENT = 0x800;
constexpr std::size_t MAX_UNRESOLVED_PIECE = 0x7FF;

using Result = qf::ConvResult<void>;

// The page formats of the Unresolved Links page: black on white, the text at size 10.
[[nodiscard]] ParagraphFormat unresolved_paragraph() {
    ParagraphFormat f{};
    f[12] = 3;
    f[56] = f[57] = f[58] = 0xFF;
    return f;
}
[[nodiscard]] CharacterFormat unresolved_character() {
    CharacterFormat f{};
    f[4] = 10;
    f[8] = 3;
    f[52] = f[53] = f[54] = 0xFF;
    return f;
}

// Where a web address's site ends: after the last of its scheme, user, password, host and
// port that it has, and one "/" following it; a key without any of them ends at the end of
// its path, or, without a path, at its own end.
[[nodiscard]] std::size_t site_end(const conv::link::UrlParts& parts, std::string_view key) {
    const std::array<std::pair<std::uint16_t, std::uint16_t>, 5> site = {{
        {parts.scheme_start, parts.scheme_len},
        {parts.user_start, parts.user_len},
        {parts.password_start, parts.password_len},
        {parts.host_start, parts.host_len},
        {parts.port_start, parts.port_len},
    }};
    std::optional<std::size_t> end;
    for (const auto& [start, length] : site) {
        if (start != 0 || length != 0) end = std::size_t{start} + length;
    }
    if (!end) return parts.path_len != 0 ? std::size_t{parts.path_start} + parts.path_len : key.size();
    if (*end < key.size() && key[*end] == '/') ++*end;
    return std::min(*end, key.size());
}

class Finisher {
public:
    Finisher(DocumentBuilder& builder, std::optional<qf::ByteView> heading) : b_(builder), heading_(heading) {}

    [[nodiscard]] Result run() {
        b_.end_page();
        b_.close_runs();
        if (auto r = resolve_targets(); !r) return r;
        if (auto r = resolve_external_targets(); !r) return r;
        web_ = (b_.link_options & LINK_OPTION_WEB_LINKS) != 0;
        if (!heading_ && !web_) return {};
        return unresolved_links();
    }

private:
    // The page of unresolved links follows every other page: it ends the line the last page left
    // open, once, before its first text. False when the line end cannot be encoded.
    [[nodiscard]] bool end_open_line() {
        if (!b_.line_open) return true;
        b_.line_open = false;
        return append(qf::as_bytes("\n"));
    }

    [[nodiscard]] LinkEntry* link_at(std::uint32_t handle) {
        if (handle % LINK_SIZE != 0 || handle / LINK_SIZE >= b_.links.size()) return nullptr;
        return &b_.links[handle / LINK_SIZE];
    }

    // The fragment bytes of a link (empty when it has none), or none when the record is not
    // in the stream or is longer than `limit`. The bytes live in the record stream: they are
    // read again after anything appends to it.
    [[nodiscard]] std::optional<qf::ByteView> fragment_of(const LinkEntry& link, std::size_t limit) const {
        if (link.fragment == NONE) return qf::ByteView{};
        const auto record = b_.records.read(link.fragment);
        if (!record || record->size() > limit) return std::nullopt;
        return record;
    }

    // The page part of an external target's key: the key without its "X<hex8>:".
    [[nodiscard]] std::optional<qf::ByteView> external_page(std::uint32_t target) const {
        const qf::Bytes& key = b_.target_names[target];
        if (key.size() < EXTERNAL_KEY_HEAD || key.size() - EXTERNAL_KEY_HEAD > MAX_EXTERNAL_PAGE) return std::nullopt;
        return qf::ByteView(key).subspan(EXTERNAL_KEY_HEAD);
    }

    // Calls `visit` on each of the target's links, newest first through their previous-link
    // chain, as many as its link count. Each link is walked once in a pass: a chain that
    // leaves the link table, or walks more links than the table holds (a loop), is refused
    // with the step's function and text.
    template <class Visit>
    [[nodiscard]] Result walk_links(const TargetEntry& target, std::size_t& budget, std::string_view function,
                                    std::string_view text, Visit&& visit) {
        std::uint32_t handle = target.last_link;
        for (std::uint32_t i = 0; i < target.link_count; ++i) {
            LinkEntry* link = link_at(handle);
            if (link == nullptr || budget == 0) return qf::refuse(function, text);
            --budget;
            handle = link->previous;
            if (auto r = visit(*link); !r) return r;
        }
        return {};
    }

    // The first pass: links into this document's pages resolved, links into other documents
    // registered as their targets.
    [[nodiscard]] Result resolve_targets() {
        std::size_t budget = b_.links.size();
        for (std::size_t t = 0; t < b_.targets.size(); ++t) {
            const TargetEntry target = b_.targets[t];
            if (target.link_count == 0) continue;
            if ((target.flags & TARGET_EXTERNAL) != 0) {
                if (auto r = register_external(static_cast<std::uint32_t>(t), target, budget); !r) return r;
            } else if (target.page_slot != NONE) {
                if (auto r = resolve_page_links(target, budget); !r) return r;
            }
        }
        return {};
    }

    [[nodiscard]] Result register_external(std::uint32_t t, const TargetEntry& target, std::size_t& budget) {
        if (!b_.externals) return qf::refuse(FUN_EXTERNAL_ADD, FLUSH_TEXT);
        const std::uint32_t spec = target.page_slot;
        if (spec >= b_.externals->specs.size()) return qf::fail_code(E_SPEC_PAST_LIST);
        const auto page = external_page(t);
        if (!page) return qf::refuse(FUN_EXTERNAL_ADD, FLUSH_TEXT);
        return walk_links(target, budget, FUN_EXTERNAL_ADD, FLUSH_TEXT, [&](const LinkEntry& link) -> Result {
            const auto fragment = fragment_of(link, MAX_FLUSH_FRAGMENT);
            if (!fragment) return qf::refuse(FUN_EXTERNAL_ADD, FLUSH_TEXT);
            const auto added = externals::add_target(*b_.externals, spec, *page, *fragment);
            if (!added) return answer_error(added.error(), FUN_TARGET_ADD, LONG_KEY_TEXT);
            return {};
        });
    }

    // A name list of the builder by its 1-based handle.
    [[nodiscard]] const NameList* name_list(std::uint32_t handle) const {
        if (handle == 0 || handle > b_.name_lists.size()) return nullptr;
        return &b_.name_lists[handle - 1];
    }

    [[nodiscard]] Result resolve_page_links(const TargetEntry& target, std::size_t& budget) {
        if (target.page_slot % PAGE_SIZE != 0 || target.page_slot / PAGE_SIZE >= b_.pages.size())
            return qf::refuse(FUN_FLUSH, GENERIC_TEXT);
        const PageEntry page = b_.pages[target.page_slot / PAGE_SIZE];
        return walk_links(target, budget, FUN_FLUSH, GENERIC_TEXT, [&](LinkEntry& link) -> Result {
            if (link.page == NONE && link.end == LINK_USEMAP) return resolve_usemap(page, link);
            std::uint32_t destination = page.start;
            const auto fragment = fragment_of(link, RecordStream::MAX_RECORD);
            if (!fragment) return qf::refuse(FUN_FLUSH, GENERIC_TEXT);
            if (page.name_list != 0 && link.fragment != NONE) {
                const NameList* names = name_list(page.name_list);
                if (names == nullptr) return qf::refuse(FUN_FLUSH, GENERIC_TEXT);
                if (const auto it = names->index.find(key_of(*fragment)); it != names->index.end()) {
                    if (it->second >= names->entries.size()) return qf::refuse(FUN_FLUSH, GENERIC_TEXT);
                    destination = names->entries[it->second].value;
                }
            }
            link.destination = destination;
            return copy_to_bookmark(link, FUN_FLUSH);
        });
    }

    // An image naming a map of the page leads to the map's key, and the map counts the use.
    [[nodiscard]] Result resolve_usemap(const PageEntry& page, LinkEntry& link) {
        if (page.map_name_list == 0) return {};
        const NameList* names = name_list(page.map_name_list);
        const auto fragment = fragment_of(link, RecordStream::MAX_RECORD);
        if (names == nullptr || !fragment) return qf::refuse(FUN_FLUSH, GENERIC_TEXT);
        const auto it = names->index.find(key_of(*fragment));
        if (it == names->index.end()) return {};
        if (it->second >= names->entries.size()) return qf::refuse(FUN_FLUSH, GENERIC_TEXT);
        const std::uint32_t key = names->entries[it->second].value;
        if (key == NONE) return {};
        // Keys grow with each map kept.
        const auto map = std::ranges::lower_bound(b_.maps, key, {}, &KeptMap::key);
        if (map == b_.maps.end() || map->key != key) return qf::refuse(FUN_FLUSH, GENERIC_TEXT);
        ++map->use_count;
        link.destination = key;
        return {};
    }

    // A bookmark's link gives its destination to the bookmark.
    [[nodiscard]] Result copy_to_bookmark(const LinkEntry& link, std::string_view function) {
        if (link.page != NONE || link.end != LINK_BOOKMARK) return {};
        if (link.start % BOOKMARK_SIZE != 0 || link.start / BOOKMARK_SIZE >= b_.bookmarks.size())
            return qf::refuse(function, GENERIC_TEXT);
        b_.bookmarks[link.start / BOOKMARK_SIZE].destination = link.destination;
        return {};
    }

    // The third pass: the targets of each other document numbered, and the links into them
    // resolved to their numbers.
    [[nodiscard]] Result resolve_external_targets() {
        std::size_t budget = b_.links.size();
        for (std::size_t t = 0; t < b_.targets.size(); ++t) {
            const TargetEntry target = b_.targets[t];
            if ((target.flags & TARGET_EXTERNAL) == 0 || target.link_count == 0) continue;
            if (!b_.externals) return qf::refuse(FUN_EXTERNAL_FIND, THIRD_LOOP_TEXT);
            const std::uint32_t spec = target.page_slot;
            if (!externals::number_targets(*b_.externals, spec)) return qf::fail_code(qf::E_FAIL_STATE);
            const auto page = external_page(static_cast<std::uint32_t>(t));
            if (!page) return qf::refuse(FUN_EXTERNAL_FIND, THIRD_LOOP_TEXT);
            auto r = walk_links(target, budget, FUN_EXTERNAL_FIND, THIRD_LOOP_TEXT, [&](LinkEntry& link) -> Result {
                const auto fragment = fragment_of(link, MAX_FLUSH_FRAGMENT);
                if (!fragment) return qf::refuse(FUN_EXTERNAL_FIND, THIRD_LOOP_TEXT);
                const auto found = externals::find_target(*b_.externals, spec, *page, *fragment);
                if (!found) return answer_error(found.error(), FUN_TARGET_FIND, LONG_KEY_TEXT);
                if (*found) {
                    link.target = NONE;
                    link.fragment = LINK_FRAGMENT_EXTERNAL;
                    link.destination = **found;
                }
                return {};
            });
            if (!r) return r;
        }
        return {};
    }

    // Step four: the links still unresolved.
    [[nodiscard]] Result unresolved_links() {
        b_.spec_lowest = NONE;
        b_.spec_highest = 0;
        if (heading_) {
            if (auto r = open_unresolved_page(); !r) return r;
        }

        bool any = false;
        std::optional<std::size_t> last_chained;
        std::uint32_t first_chained = NONE;
        std::size_t chained = 0;
        for (std::size_t i = 0; i < b_.links.size(); ++i) {
            if (b_.links[i].destination != NONE) continue;
            if (web_) {
                if (!any && heading_ && !end_open_line()) return qf::refuse(FUN_ENCODE, GENERIC_TEXT);
                const auto handle = qf::narrow<std::uint32_t>(i * LINK_SIZE);
                if (last_chained)
                    b_.links[*last_chained].destination = handle;
                else
                    first_chained = handle;
                last_chained = i;
                ++chained;
            } else {
                if (!any) {
                    b_.push_style(1, unresolved_paragraph(), unresolved_character());
                    if (!end_open_line()) return qf::refuse(FUN_ENCODE, GENERIC_TEXT);
                }
                b_.links[i].destination = b_.position();
                if (!any && !append(*heading_)) return qf::refuse(FUN_ENCODE, GENERIC_TEXT);
            }
            any = true;
            if (auto r = list_link(b_.links[i]); !r) return r;
        }

        if (web_ && any) {
            if (auto r = resolve_chain(first_chained, chained); !r) return r;
        }
        if (heading_) {
            if (any) {
                b_.pop_style();
            } else {
                b_.page.marker = NONE;  // dropped: its target stays registered
            }
            b_.end_page();
        }
        return {};
    }

    // The page is open as a page begun, but neither the document charset nor the page queue
    // takes part.
    [[nodiscard]] Result open_unresolved_page() {
        const auto handle = qf::narrow<std::uint32_t>(b_.pages.size() * PAGE_SIZE);
        const auto interned =
            b_.intern_target(qf::as_bytes(UNRESOLVED_ADDRESS), TargetEntry{0, 0, NONE, 0, handle, 0, 0});
        if (!interned || interned->status != 0) return qf::refuse(FUN_UNRESOLVED, GENERIC_TEXT);
        b_.page.target = interned->index;
        b_.page.target_again = interned->index;
        b_.page.marker = handle;
        b_.link.entry.page = handle;
        b_.link.marker = NONE;
        b_.page_depth = 0;
        b_.page.start = b_.position();
        return {};
    }

    [[nodiscard]] bool append(qf::ByteView piece) { return append_bytes(b_.text, b_.document_charset, piece); }

    // The key and fragment of a link still unresolved; a fragment without a record is none.
    struct Address {
        std::string_view key;
        std::optional<qf::ByteView> fragment;
    };
    [[nodiscard]] tl::expected<Address, qf::ConversionError> address_of(const LinkEntry& link) const {
        if (link.target >= b_.target_names.size()) return qf::refuse(FUN_UNRESOLVED, GENERIC_TEXT);
        const qf::Bytes& key = b_.target_names[link.target];
        if (key.size() > MAX_UNRESOLVED_PIECE) return qf::refuse(FUN_UNRESOLVED, GENERIC_TEXT);
        Address address{key_of(key), std::nullopt};
        if (link.fragment != NONE) {
            address.fragment = fragment_of(link, MAX_UNRESOLVED_PIECE);
            if (!address.fragment) return qf::refuse(FUN_UNRESOLVED, GENERIC_TEXT);
        }
        return address;
    }

    // One unresolved link: its line on the page, its target in the document named after its
    // site, and its destination given to its bookmark.
    [[nodiscard]] Result list_link(const LinkEntry& link) {
        const auto address = address_of(link);
        if (!address) return tl::unexpected(address.error());
        if (heading_) {
            bool encoded = append(qf::as_bytes(address->key));
            if (encoded && address->fragment) encoded = append(qf::as_bytes("#")) && append(*address->fragment);
            if (!encoded || !append(qf::as_bytes("\n"))) return qf::refuse(FUN_ENCODE, GENERIC_TEXT);
        }
        if (web_) {
            const auto site = site_of(address->key);
            if (!site) return tl::unexpected(site.error());
            const auto added = externals::add_target(*b_.externals, site->spec, site->page,
                                                     address->fragment.value_or(qf::ByteView{}));
            if (!added) return answer_error(added.error(), FUN_TARGET_ADD, LONG_KEY_TEXT);
        }
        if (heading_) return copy_to_bookmark(link, FUN_UNRESOLVED);
        return {};
    }

    // The other document a web address leads into, and its page there.
    struct Site {
        std::uint32_t spec;
        qf::ByteView page;
    };
    [[nodiscard]] tl::expected<Site, qf::ConversionError> site_of(std::string_view key) {
        const auto parts = conv::link::crack(key);
        if (!parts) return qf::refuse(FUN_CRACK, GENERIC_TEXT);
        const std::size_t split = site_end(*parts, key);
        if (!b_.externals) b_.externals.emplace();
        auto match = sites_.match(b_.externals->specs, key);
        if (!match) {
            const qf::ByteView site = qf::as_bytes(key.substr(0, split));
            externals::push_spec(*b_.externals, site, site, {}, externals::WHOLE_PREFIX);
            match = sites_.match(b_.externals->specs, key);
            // A key that even its own site does not match (an empty one, or one starting
            // with the "./\" the match skips) has nowhere to lead.
            if (!match) return qf::refuse(FUN_UNRESOLVED, GENERIC_TEXT);
        }
        b_.spec_lowest = b_.spec_lowest == NONE ? match->spec : std::min(b_.spec_lowest, match->spec);
        b_.spec_highest = std::max(b_.spec_highest, match->spec);
        return Site{match->spec, qf::as_bytes(key.substr(split))};
    }

    // The web-link chain, from its first link: each link found among its site's numbered
    // targets leads there.
    [[nodiscard]] Result resolve_chain(std::uint32_t handle, std::size_t count) {
        if (b_.spec_lowest != NONE) {
            for (std::uint64_t spec = b_.spec_lowest; spec <= b_.spec_highest; ++spec) {
                if (!externals::number_targets(*b_.externals, static_cast<std::uint32_t>(spec)))
                    return qf::fail_code(qf::E_FAIL_STATE);
            }
        }
        for (; handle != NONE && count > 0; --count) {
            LinkEntry* link = link_at(handle);
            if (link == nullptr) return qf::refuse(FUN_UNRESOLVED, GENERIC_TEXT);
            const std::uint32_t next = link->destination;
            const auto address = address_of(*link);
            if (!address) return tl::unexpected(address.error());
            const auto site = site_of(address->key);
            if (!site) return tl::unexpected(site.error());
            const auto found = externals::find_target(*b_.externals, site->spec, site->page,
                                                      address->fragment.value_or(qf::ByteView{}));
            if (!found) return answer_error(found.error(), FUN_TARGET_FIND, LONG_KEY_TEXT);
            if (*found) {
                link->destination = **found;
                if (link->page != NONE) {
                    link->target = NONE;
                    link->fragment = LINK_FRAGMENT_EXTERNAL;
                } else {
                    link->end |= LINK_END_EXTERNAL;
                }
            }
            handle = next;
        }
        return {};
    }

    DocumentBuilder& b_;
    std::optional<qf::ByteView> heading_;
    bool web_ = false;
    externals::SpecIndex sites_;  // one specification per site may be made: many to match
};

}  // namespace

qf::ConvResult<void> finish_document(DocumentBuilder& builder, std::optional<qf::ByteView> heading) {
    return Finisher(builder, heading).run();
}

}  // namespace quorbel::css::builder
