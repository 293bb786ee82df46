// The document builder's link targets, links, anchors and link filter.

#include <string>
#include <string_view>

#include "conv/link/files.hpp"
#include "conv/link/url.hpp"
#include "css/builder.hpp"
#include "quorbel_format/internal_error.hpp"

namespace quorbel::css::builder {

namespace qf = quorbel_format;

namespace {

// Lets text be stored through the byte interfaces, such as the record stream, without a copy.
[[nodiscard]] qf::ByteView bytes_of(std::string_view text) { return qf::as_bytes(text); }

// The key of an address among the targets: the page key of a file address (kept in
// `storage`), or its own key with its letter case kept when `case_keys` tells so; any other
// address itself.
[[nodiscard]] tl::expected<std::string_view, std::uint32_t> target_key(qf::ByteView address, std::string& storage,
                                                                       conv::link::CaseKeys* case_keys) {
    const std::string_view text = key_of(address);
    if (conv::link::scheme_of(text) != conv::link::SCHEME_FILE) return text;
    auto key = conv::link::normalise_file_name(text);
    // The first key is needed to ask whether the address keeps its case; only then is the address
    // normalised again with its case kept. Without `case_keys` the first key stands.
    if (key && case_keys != nullptr && case_keys->keeps_case(text, *key)) key = conv::link::normalise_file_name(text, true);
    if (!key) {
        // A DllCode passes its own code on; every other kind of error becomes E_FAIL_STATE.
        const auto* code = std::get_if<qf::DllCode>(&key.error());
        return tl::unexpected(code != nullptr ? code->code : E_FAIL_STATE);
    }
    // The answer is a view into `storage`, which must therefore outlive the key; for other
    // addresses it views the caller's bytes.
    storage = std::move(*key);
    return std::string_view(storage);
}

// The key of a page of another document: "X", the specification index in eight upper-case
// hexadecimal digits, ":" and the page's address.
[[nodiscard]] std::string external_key(std::uint32_t spec, std::string_view page) {
    constexpr std::string_view DIGITS = "0123456789ABCDEF";
    std::string key;
    key.reserve(10 + page.size());
    key.push_back('X');
    // Runs from the highest nibble to the lowest, so the prefix is always 10 characters:
    // specification 0x1A gives "X0000001A:".
    for (int shift = 28; shift >= 0; shift -= 4) key.push_back(DIGITS[(spec >> shift) & 0xF]);
    key.push_back(':');
    key.append(page);
    return key;
}

}  // namespace

// A failed key gives its code and no index; code 0 without an index means the address is simply
// not a target yet.
TargetLookup DocumentBuilder::find_target(qf::ByteView address) const {
    std::string storage;
    const auto key = target_key(address, storage, case_keys);
    if (!key) return {key.error(), std::nullopt};
    const auto it = target_index.find(*key);
    if (it == target_index.end()) return {0, std::nullopt};
    return {0, it->second};
}

tl::expected<InternedTarget, std::uint32_t> DocumentBuilder::intern_target(qf::ByteView address,
                                                                           const TargetEntry& entry) {
    std::string storage;
    const auto key = target_key(address, storage, case_keys);
    if (!key) return tl::unexpected(key.error());
    return intern_key(*key, entry);
}

// Adds a target under a finished key. A key already present answers TARGET_PRESENT with its index,
// and the stored entry stays as it was: `entry` is dropped, so a caller that wants the link
// counted must update the target itself.
tl::expected<InternedTarget, std::uint32_t> DocumentBuilder::intern_key(std::string_view key,
                                                                        const TargetEntry& entry) {
    if (key.size() > RecordStream::MAX_RECORD) return tl::unexpected(E_FAIL_STATE);
    // The key is appended before the lookup, and a duplicate is cut off again, so only new keys
    // leave a record.
    const std::uint32_t record = records.append(bytes_of(key));
    if (const auto it = target_index.find(key); it != target_index.end()) {
        records.truncate(record);
        return InternedTarget{TARGET_PRESENT, it->second};
    }
    const auto index = qf::narrow<std::uint32_t>(target_names.size());
    // `target_index`, `target_names` and `targets` grow together here, so one index names the same
    // target in all three.
    target_index.emplace(std::string(key), index);
    target_names.emplace_back(key.begin(), key.end());
    targets.push_back(entry);
    return InternedTarget{0, index};
}

// Fills the open link's target, chain and fragment and answers 0, or a code on failure. An empty
// address means the target in `page.target_again`. The marker is set last, so a failed call does
// not set it.
std::uint32_t DocumentBuilder::begin_link(qf::ByteView address, bool followed, std::optional<qf::ByteView> fragment,
                                          std::uint32_t spec) {
    std::optional<std::uint32_t> known;
    if (address.empty()) {
        if (page.target_again == NONE || page.target_again >= targets.size()) return E_INCONSISTENT;
        known = page.target_again;
    } else {
        std::string storage;
        std::string_view key;
        if (spec == NONE) {
            const auto page_key = target_key(address, storage, case_keys);
            if (!page_key) return page_key.error();
            key = *page_key;
        } else {
            const std::string_view whole = key_of(address);
            // For another document the fragment comes from the address itself, after its last "#",
            // and the one passed in is dropped. With specification 2, "a.htm#b" gives the key
            // "X00000002:a.htm" and the fragment "b"; "a.htm#" gives the same key and no fragment.
            const std::size_t hash = whole.rfind('#');
            fragment = std::nullopt;
            if (hash != std::string_view::npos && hash + 1 < whole.size()) fragment = bytes_of(whole.substr(hash + 1));
            storage = external_key(spec, whole.substr(0, hash));
            key = storage;
        }

        if (const auto it = target_index.find(key); it != target_index.end()) {
            known = it->second;
        } else {
            // Depth and filter are settled only when a target is first seen; later links to it
            // reuse the entry. A target not followed has depth 0 and is not filtered, and an
            // excluded one is still registered, with its flag.
            std::uint32_t depth = 0;
            std::uint16_t flags = spec != NONE ? TARGET_EXTERNAL : 0;
            if (followed) {
                depth = page_depth + 1;
                if (spec == NONE) {
                    const FilterAnswer filtered = filter_link(address);
                    if (!filtered) return filtered.error();
                    if (*filtered == LinkFilter::Excluded) flags = TARGET_EXCLUDED;
                }
            }
            const auto interned = intern_key(key, TargetEntry{depth, page_number, link_total, 1, spec, 0, flags});
            if (!interned) return interned.error();
            // The lookup above has just missed this key, so any status but 0 means the tables
            // disagree.
            if (interned->status != 0) return E_INCONSISTENT;
            link.entry.target = interned->index;
            link.entry.previous = NONE;
        }
    }

    // Links to one target form a chain from newest to oldest. If links 4 and 9 lead to it, link 9
    // has previous 4, link 4 has previous NONE, and the target holds last link 9 and count 2. A
    // new target starts with its count at 1 and skips this step.
    if (known) {
        TargetEntry& target = targets[*known];
        link.entry.target = *known;
        link.entry.previous = target.last_link;
        target.last_link = link_total;
        ++target.link_count;
    }

    link.entry.fragment = NONE;
    if (fragment && !fragment->empty()) {
        if (fragment->size() > RecordStream::MAX_RECORD) return E_FAIL_STATE;
        link.entry.fragment = records.append(*fragment);
    }
    link.marker = link_total;
    return 0;
}

AnchorAnswer DocumentBuilder::add_anchor(qf::ByteView name) {
    return add_name(page.name_list, page.name_count, name, position());
}

// Map names have their own list, so a map and an anchor of a page may share a name. They carry
// NONE in place of a text position.
AnchorAnswer DocumentBuilder::add_map_name(qf::ByteView name) {
    return add_name(page.map_name_list, page.map_count, name, NONE);
}

// A name list of the open page, made at its first name (lists are numbered from 1 across the
// document), and its count.
AnchorAnswer DocumentBuilder::add_name(std::uint32_t& list_number, std::uint32_t& count, qf::ByteView name,
                                       std::uint32_t value) {
    // Number 0 means the page has no such list yet. The number is taken after the list is added,
    // so the first is 1 and sits at index 0.
    if (list_number == 0) {
        if (page.marker == NONE) return {E_NAME_WITHOUT_PAGE, NONE};
        name_lists.emplace_back();
        list_number = qf::narrow<std::uint32_t>(name_lists.size());
        count = 0;
    }
    if (list_number > name_lists.size()) qf::internal_error("the open page names a name list that is not there");
    // The callers keep names far shorter; a longer one would not fit a record.
    if (name.size() > RecordStream::MAX_RECORD) return {E_FAIL_STATE, NONE};

    NameList& list = name_lists[list_number - 1];
    const std::uint32_t record = records.append(name);
    // The first use of a name wins: a repeat answers NAME_PRESENT with the earlier index and
    // changes neither its value nor the count.
    if (const auto it = list.index.find(key_of(name)); it != list.index.end()) {
        records.truncate(record);
        return {NAME_PRESENT, it->second};
    }
    const auto index = qf::narrow<std::uint32_t>(list.entries.size());
    list.index.emplace(std::string(key_of(name)), index);
    list.entries.push_back(NameEntry{qf::Bytes(name.begin(), name.end()), value});
    ++count;
    return {0, index};
}

// The first exclude pattern that matches decides: any matching include pattern then lets the
// address pass, otherwise it is excluded. With exclude "WC::*.zip" and include "WC::a.zip",
// "a.zip" passes and "b.zip" does not. A pattern error ends the search with its code, but only
// when that pattern is reached.
FilterAnswer DocumentBuilder::filter_link(qf::ByteView address) {
    for (const qf::Bytes& exclude : exclude_patterns) {
        const auto excluded = match_link_pattern(exclude, address, pattern_cache);
        if (!excluded) return tl::unexpected(excluded.error());
        if (!*excluded) continue;
        for (const qf::Bytes& include : include_patterns) {
            const auto included = match_link_pattern(include, address, pattern_cache);
            if (!included) return tl::unexpected(included.error());
            if (*included) return LinkFilter::Pass;
        }
        // Later exclude patterns need no look, since the include patterns would answer the same
        // again.
        return LinkFilter::Excluded;
    }
    // Without a matching exclude pattern the include patterns are not consulted at all.
    return LinkFilter::Pass;
}

}  // namespace quorbel::css::builder
