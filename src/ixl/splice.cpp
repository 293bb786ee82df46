/*
 * Turns a list that was read into the text of its crawled list by cutting at recorded offsets
 * instead of writing the XML anew. crawl_list_text passes the spans from crawl_splices to
 * apply_splices. The offsets count bytes in list.text, so they fit only that text, before a
 * byte-order mark goes in front. path_in_list and crawl_list_path work on path spellings alone.
 */
#include "ixl/splice.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "ixl/write.hpp"
#include "quorbel_format/bytes.hpp"

namespace quorbel::ixl {

std::vector<ListSplice> crawl_splices(const std::vector<ListDocument>& documents,
                                      const std::vector<std::vector<std::string>>& page_lists) {
    std::vector<ListSplice> splices;
    // Pairing stops at the shorter vector, so a document without a page list keeps its text.
    const std::size_t count = std::min(documents.size(), page_lists.size());
    splices.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        const ListDocument& document = documents[i];
        if (document.sources_span)
            splices.push_back({document.sources_span->begin, document.sources_span->end, path_lines(page_lists[i])});
        if (document.depth_span) splices.push_back({document.depth_span->begin, document.depth_span->end, "0"});
    }
    return splices;
}

std::string apply_splices(std::string_view text, std::vector<ListSplice> splices) {
    // At equal starts the wider range sorts first, so an outer span is taken before one nested at
    // its start; of identical ranges the first given wins.
    std::stable_sort(splices.begin(), splices.end(), [](const ListSplice& a, const ListSplice& b) {
        return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    std::size_t size = text.size();
    for (const ListSplice& splice : splices) size += splice.text.size();
    std::string out;
    out.reserve(size);
    std::size_t copied = 0;  // the text is in `out` up to here: the end of the last splice taken
    std::optional<std::size_t> last_start;
    for (ListSplice& splice : splices) {
        if (splice.start > splice.end || splice.end > text.size()) continue;
        // After [4,10) is taken, [6,8) is dropped and [10,12) is kept. The second half stops a
        // repeated empty range: after [5,5) `copied` is still 5, so the first test alone would
        // insert twice.
        if (last_start && (splice.start < copied || (splice.start == *last_start && splice.end <= copied))) continue;
        out.append(text.substr(copied, splice.start - copied));
        out += splice.text;
        copied = splice.end;
        last_start = splice.start;
    }
    out.append(text.substr(copied));
    return out;
}

std::string crawl_list_text(const ParsedList& list, const std::vector<std::vector<std::string>>& page_lists) {
    std::string text = apply_splices(list.text, crawl_splices(list.documents, page_lists));
    const bool was_utf8 = !list.documents.empty() && !list.documents.front().options.list_not_utf8;
    if (was_utf8) {
        // The new text is decoded again to see whether it still counts as UTF-8 unaided; a failed
        // decode gets the mark too.
        const auto decoded = decode_list(quorbel_format::as_bytes(text));
        if (!decoded || !decoded->utf8) text.insert(0, "\xEF\xBB\xBF");
    }
    return text;
}

std::string path_in_list(const std::string& page, const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    const fs::path path(page);
    if (folder.empty() || page.empty() || path.is_absolute()) return page;
    std::error_code ec;
    const fs::path whole = fs::absolute(path, ec).lexically_normal();
    if (ec) return page;
    const fs::path base = fs::absolute(folder, ec).lexically_normal();
    if (ec) return page;
    const fs::path relative = whole.lexically_relative(base);
    if (relative.empty()) return whole.native();
    // With /w as the current directory, docs/a under the folder "lists" gives "../docs/a"; under
    // "/w/lists" it becomes "/w/docs/a".
    if (*relative.begin() != ".." || folder.is_relative()) return relative.native();
    return whole.native();
}

std::filesystem::path crawl_list_path(const std::filesystem::path& list, const std::optional<std::string>& output) {
    if (output) return std::filesystem::path(*output);
    const std::string& native = list.native();
    const std::size_t slash = native.rfind('/');
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    const std::string_view name = std::string_view(native).substr(name_start);
    const std::size_t dot = name.rfind('.');
    // "lists/main.v2.ixl" gives "lists/main.v2_pages.ixl", and ".ixl" gives ".ixl_pages.ixl".
    const std::string_view stem = dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
    std::string path = native.substr(0, name_start);
    path += stem;
    path += "_pages.ixl";
    return std::filesystem::path(std::move(path));
}

}  // namespace quorbel::ixl
