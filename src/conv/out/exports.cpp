/*
 * Builds the export table: pages named relative to the document's first link target, each with its
 * anchors. export_table cracks the base address once, then gives each page a name from
 * relative_name, a sort key from that name and a run of anchors from page_anchors. The runs are
 * appended to one shared vector, and a page refers to its own by start index and count. The pages
 * go through a map that sorts them and drops duplicates, so their final order can differ from that
 * of the runs without breaking the indices.
 */
#include "conv/out/exports.hpp"

#include <algorithm>
#include <compare>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "conv/link/url.hpp"
#include "quorbel_format/names.hpp"
#include "text.hpp"

namespace quorbel::conv::out {

namespace qf = quorbel_format;
namespace b = css::builder;

namespace {

// The view borrows from `url`, and the offsets must come from cracking that same string: substr
// throws when the start lies past its end.
std::string_view part(std::string_view url, std::uint16_t start, std::uint16_t length) {
    return url.substr(start, length);
}

// The folder of a path: up to and including its last "/" (empty without one).
std::string_view folder_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

// The segment of a folder from `at`: up to and including the next "/", or to the end.
std::string_view segment_at(std::string_view folder, std::size_t at) {
    // With `at` at the end of the folder the result is empty, which is how the loop in
    // relative_name learns that the base has no folder left.
    const std::size_t slash = folder.find('/', at);
    return folder.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at + 1);
}

// The name a page is exported under (see export_table).
std::string relative_name(std::string_view base, const link::UrlParts& base_parts, std::string_view page,
                          const link::UrlParts& page_parts) {
    if (!text::equal_ascii_folded(part(base, base_parts.scheme_start, base_parts.scheme_len),
                                  part(page, page_parts.scheme_start, page_parts.scheme_len)) ||
        !text::equal_ascii_folded(part(base, base_parts.host_start, base_parts.host_len),
                                  part(page, page_parts.host_start, page_parts.host_len))) {
        return std::string(page);
    }
    const std::string_view page_path = part(page, page_parts.path_start, page_parts.path_len);
    const std::string_view base_folder = folder_of(part(base, base_parts.path_start, base_parts.path_len));
    const std::string_view page_folder = folder_of(page_path);
    // The leading slash is skipped so that the first segment compared is a folder name and not a
    // bare "/".
    std::size_t in_base = base_folder.starts_with('/') ? 1 : 0;
    std::size_t in_page = page_folder.starts_with('/') ? 1 : 0;
    while (true) {
        const std::string_view a = segment_at(base_folder, in_base);
        const std::string_view c = segment_at(page_folder, in_page);
        // Base "/docs/a/index.htm" and page "/docs/b/c.htm" share "docs/", then stop at "a/"
        // against "b/". One base folder is left, so the name becomes "../b/c.htm".
        if (a.empty() || !a.ends_with('/') || !c.ends_with('/') || !text::equal_ascii_folded(a, c)) break;
        in_base += a.size();
        in_page += c.size();
    }
    // Each slash left in the base folder is one folder to climb out of.
    const auto ups = static_cast<std::size_t>(std::count(base_folder.begin() + static_cast<std::ptrdiff_t>(in_base),
                                                         base_folder.end(), '/'));
    std::string name;
    name.reserve(3 * ups + page_path.size() - in_page + 1 + page_parts.query_len);
    for (std::size_t i = 0; i < ups; ++i) name.append("../");
    // The page's own letter case is kept, though folders were matched without it. A page whose
    // path is just the base folder gets an empty name here.
    name.append(page_path.substr(in_page));
    if (page_parts.query_len > 0) {
        name.push_back('?');
        name.append(part(page, page_parts.query_start, page_parts.query_len));
    }
    return name;
}

// Pages in table order: by key, then by the name with A-Z folded (a prefix first).
struct PageOrder {
    // The defaulted comparison goes by declaration order, so the key must stay ahead of the name.
    std::uint16_t key;
    std::string folded;
    friend auto operator<=>(const PageOrder&, const PageOrder&) = default;
};

bool anchor_before(const ExportedAnchor& a, const ExportedAnchor& c) {
    if (a.key != c.key) return a.key < c.key;
    return std::lexicographical_compare(a.name.begin(), a.name.end(), c.name.begin(), c.name.end());
}

// Position is ignored here and in anchor_before, so anchors with the same name count as equal
// wherever they stand.
bool same_anchor(const ExportedAnchor& a, const ExportedAnchor& c) { return a.key == c.key && a.name == c.name; }

// The anchors of one page, in their order, each name once (the top anchor first of equals).
qf::ConvResult<std::vector<ExportedAnchor>> page_anchors(const b::DocumentBuilder& builder, const b::PageEntry& page) {
    std::vector<ExportedAnchor> anchors;
    // Added ahead of the listed names, so that the stable sort and unique below keep it over a
    // listed anchor with an empty name and the same key.
    anchors.push_back({{}, page.start, EMPTY_NAME_KEY});
    if (page.name_count != 0) {
        // List numbers start at 1, with 0 for no list: name_list 3 reads name_lists[2].
        if (page.name_list == 0 || page.name_list > builder.name_lists.size()) {
            return qf::fail_code(b::E_INCONSISTENT);
        }
        const std::vector<b::NameEntry>& entries = builder.name_lists[page.name_list - 1].entries;
        if (entries.size() < page.name_count) return qf::fail_code(b::E_INCONSISTENT);
        anchors.reserve(std::size_t{page.name_count} + 1);
        for (const b::NameEntry& entry : std::span(entries).first(page.name_count)) {
            // Tested before the position, so an overlong name fails the export even when it has no
            // place in the text.
            if (entry.name.size() > MAX_EXPORTED_ANCHOR_NAME) return qf::fail_code(b::E_INCONSISTENT);
            if (entry.value == b::NONE) continue;
            anchors.push_back({entry.name, entry.value, qf::names::name_key(entry.name)});
        }
    }
    // Stability decides which duplicate survives: of two anchors "x" listed at positions 10 and
    // then 40, the one at 10 stays.
    std::stable_sort(anchors.begin(), anchors.end(), anchor_before);
    anchors.erase(std::unique(anchors.begin(), anchors.end(), same_anchor), anchors.end());
    return anchors;
}

}  // namespace

qf::ConvResult<ExportTable> export_table(const b::DocumentBuilder& builder) {
    if (builder.targets.empty()) {
        return qf::refuse("FUN_1001be00",
                          "no name entry 0: slot +0x10c answers 5 and FUN_100b1ed0 reads its buffer as it is");
    }
    if (builder.target_names.empty() || builder.target_names.front().size() > link::URL_CAPACITY) {
        return qf::refuse("FUN_1001be00",
                          "name entry 0 missing or past 0x800 bytes: the bound of slot +0x10c is not modelled");
    }
    const std::string_view base = b::key_of(builder.target_names.front());
    const auto uncracked = [] {
        return qf::refuse("FUN_100384e0",
                          "a name over 0xffff bytes: FUN_10035f90 answers 0x800c0001, which FUN_100b1ed0 returns "
                          "(100b209f); what its caller FUN_100b38d0 does with it is not read");
    };

    // A base that does not crack is reported inside the loop, so a builder without pages gets an
    // empty table instead of a refusal.
    const auto base_parts = link::crack(base);
    ExportTable table;
    std::map<PageOrder, ExportedPage> pages;
    for (const b::PageEntry& page : builder.pages) {
        if (page.target >= builder.target_names.size()) return qf::fail_code(b::E_INCONSISTENT);
        const std::string_view address = b::key_of(builder.target_names[page.target]);
        if (address.size() > link::URL_CAPACITY) return qf::fail_code(b::E_INCONSISTENT);
        // Checked here as well as in page_anchors, because a page skipped below never reaches that
        // function.
        if (page.name_count != 0 && page.name_list == 0) return qf::fail_code(b::E_INCONSISTENT);

        const auto page_parts = link::crack(address);
        if (!base_parts || !page_parts) return uncracked();
        std::string name = relative_name(base, *base_parts, address, *page_parts);
        // A name of 1024 bytes is kept and one of 1025 leaves the page out, without an error and
        // with none of its anchors added.
        if (name.size() > MAX_EXPORTED_PAGE_NAME) continue;

        // The key comes from the lowered name, so "Index.htm" and "index.htm" get the same order
        // and only the first page met is exported.
        PageOrder order{0, text::ascii_lowered(name)};
        order.key = qf::names::name_key(qf::as_bytes(order.folded));
        // Must come before the anchors are appended, or a dropped duplicate would leave a run that
        // no page refers to.
        if (pages.contains(order)) continue;

        auto anchors = page_anchors(builder, page);
        if (!anchors) return tl::unexpected(std::move(anchors.error()));
        // The start index is the size of the shared vector before this run is appended: after a
        // first run of 3 anchors, a second page with 2 gets first_anchor 3 and anchor_count 2.
        ExportedPage exported{qf::Bytes(name.begin(), name.end()), table.anchors.size(), anchors->size(), order.key};
        std::move(anchors->begin(), anchors->end(), std::back_inserter(table.anchors));
        pages.emplace(std::move(order), std::move(exported));
    }
    table.pages.reserve(pages.size());
    // The map is walked in PageOrder, which gives the sorted pages; the anchors are not moved, so
    // the stored indices still hold.
    for (auto& [order, page] : pages) table.pages.push_back(std::move(page));
    return table;
}

}  // namespace quorbel::conv::out
