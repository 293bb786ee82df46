/*
 * Collects the pages and anchors that links into other documents aim at, gives each a position in
 * one flat target list, and answers look-ups of those positions. push_spec appends a spec, which
 * later calls name by its position; add_target gathers targets in that spec's table,
 * number_targets then numbers them once, and find_target reads the result. Everything lives in the
 * caller's State, where specs, tables, pages and anchors refer to each other by index. Until
 * number_targets has run for a spec, find_target finds none of its targets.
 */
#include "css/externals.hpp"

#include <algorithm>

#include "text.hpp"

namespace quorbel::css::externals {

namespace qf = quorbel_format;

namespace {

std::string key_text(qf::ByteView bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// Page keys fold ASCII A-Z only; other bytes stay as they are.
std::string page_key(qf::ByteView page) {
    std::string key = key_text(page);
    std::ranges::transform(key, key.begin(), text::ascii_lower);
    return key;
}

bool too_long(qf::ByteView page, qf::ByteView anchor) { return page.size() > MAX_KEY || anchor.size() > MAX_KEY; }

// A page known only as the holder of anchors (number 0) becomes a target not numbered yet;
// a target keeps its state.
void mark_target(std::int32_t& number) {
    if (number == NOT_TARGET) number = NOT_NUMBERED;
}

}  // namespace

void push_spec(State& state, qf::ByteView path, qf::ByteView prefix, qf::ByteView map_file, std::uint32_t flags) {
    state.specs.push_back({qf::Bytes(path.begin(), path.end()), qf::Bytes(prefix.begin(), prefix.end()),
                           qf::Bytes(map_file.begin(), map_file.end()), 0, NO_TABLE, flags});
}

// Both checks come before any change, so a refused call leaves the state as it was. The spec's
// table is made only with its first target.
tl::expected<void, std::uint32_t> add_target(State& state, std::uint32_t spec, qf::ByteView page,
                                             qf::ByteView anchor) {
    if (spec >= state.specs.size()) return tl::unexpected(SPEC_PAST_LIST);
    if (too_long(page, anchor)) return tl::unexpected(KEY_TOO_LONG);
    ExternalSpec& s = state.specs[spec];
    if (s.table == NO_TABLE) {
        s.table = qf::narrow<std::uint32_t>(state.tables.size());
        state.tables.emplace_back();
    }
    OtherDocument& doc = state.tables[s.table];
    // The index is read before the page is appended, so the map's value is the page's position in
    // the list. A page met again in another letter case shares the entry, which keeps the first
    // spelling.
    const auto [at, added] = doc.page_index.try_emplace(page_key(page), qf::narrow<std::uint32_t>(doc.pages.size()));
    if (added) doc.pages.push_back({qf::Bytes(page.begin(), page.end()), std::nullopt, {}, NOT_TARGET});
    TargetPage& target = doc.pages[at->second];
    // An empty anchor makes the page itself the target.
    if (anchor.empty()) {
        mark_target(target.number);
        return {};
    }
    if (!target.anchors) target.anchors.emplace();
    const auto [a, anchor_added] =
        target.anchor_index.try_emplace(key_text(anchor), qf::narrow<std::uint32_t>(target.anchors->size()));
    if (anchor_added)
        target.anchors->push_back({qf::Bytes(anchor.begin(), anchor.end()), NOT_NUMBERED});
    else
        mark_target((*target.anchors)[a->second].number);
    return {};
}

// Pages, and the anchors in each, are numbered from last to first, a page before its anchors. With
// an empty list, page A holding only anchor x, then page B, itself a target, with anchors y and z:
// B gets 1, z 2, y 3 and x 4.
tl::expected<void, std::uint32_t> number_targets(State& state, std::uint32_t spec) {
    if (spec >= state.specs.size()) return tl::unexpected(NUMBER_PAST_LIST);
    ExternalSpec& s = state.specs[spec];
    // A spec without a table returns unmarked, so targets added to it later can still be numbered.
    if ((s.use_flags & USE_NUMBERED) != 0 || s.table == NO_TABLE) return {};
    std::vector<TargetPage>& pages = state.tables[s.table].pages;
    auto give_number = [&state](std::int32_t& number, FlatTarget target) {
        state.targets.push_back(target);
        // Taken after the push, so numbers start at 1 and 0 stays free for pages that are no
        // target.
        number = qf::narrow<std::int32_t>(state.targets.size());
    };
    std::uint32_t pages_numbered = 0;
    std::uint32_t targets_numbered = 0;
    for (std::size_t p = pages.size(); p-- > 0;) {
        TargetPage& page = pages[p];
        std::uint32_t in_page = 0;
        if (page.number < 0) {
            give_number(page.number, PageTarget{});
            ++in_page;
        }
        if (page.anchors) {
            for (std::size_t a = page.anchors->size(); a-- > 0;) {
                TargetAnchor& anchor = (*page.anchors)[a];
                if (anchor.number >= 0) continue;
                give_number(anchor.number,
                            AnchorTarget{s.table, qf::narrow<std::uint32_t>(p), qf::narrow<std::uint32_t>(a)});
                ++in_page;
            }
        }
        if (in_page > 0) {
            state.pages_in_use.push_back({s.table, qf::narrow<std::uint32_t>(p), in_page});
            ++pages_numbered;
            targets_numbered += in_page;
        }
    }
    if (targets_numbered > 0) state.specs_in_use.push_back({spec, pages_numbered, targets_numbered});
    s.use_flags |= USE_NUMBERED;
    return {};
}

Lookup find_target(const State& state, std::uint32_t spec, qf::ByteView page, qf::ByteView anchor) {
    if (spec >= state.specs.size()) return tl::unexpected(SPEC_PAST_LIST);
    if (too_long(page, anchor)) return tl::unexpected(KEY_TOO_LONG);
    const ExternalSpec& s = state.specs[spec];
    if (s.table == NO_TABLE) return std::nullopt;
    const OtherDocument& doc = state.tables[s.table];
    const Lookup at = lookup_key(KeyKind::Page, doc.page_index, page);
    // Passes on both a refusal and a key not found.
    if (!at || !*at) return at;
    const TargetPage& target = doc.pages[**at];
    std::int32_t number = target.number;
    if (!anchor.empty()) {
        if (!target.anchors) return std::nullopt;
        const Lookup a = lookup_key(KeyKind::Anchor, target.anchor_index, anchor);
        if (!a || !*a) return a;
        number = (*target.anchors)[**a].number;
    }
    // Zero or negative means not a target or not numbered yet; otherwise the stored number 4
    // answers index 3.
    if (number <= 0) return std::nullopt;
    return static_cast<std::uint32_t>(number - 1);
}

Lookup lookup_key(KeyKind kind, const std::unordered_map<std::string, std::uint32_t>& map, qf::ByteView key) {
    if (key.size() > MAX_KEY) return tl::unexpected(KEY_TOO_LONG);
    // Must build keys exactly as add_target does: pages folded, anchors case-sensitive.
    const auto found = map.find(kind == KeyKind::Page ? page_key(key) : key_text(key));
    if (found == map.end()) return std::nullopt;
    return found->second;
}

}  // namespace quorbel::css::externals
