#pragma once
// A list rewritten by the crawl of a list: each document's sources replaced by the pages found
// for it and its MaximumDepth set to 0, every other byte of the list kept as it was (comments,
// line ends, other options). The new text is built in one pass over the list.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ixl/list.hpp"

namespace quorbel::ixl {

// A span of a list's text [start, end) and the text that takes its place.
struct ListSplice {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string text;
    friend bool operator==(const ListSplice&, const ListSplice&) = default;
};

// The splices of a crawled list: for each document in list order, paired with its page list,
// its sources span replaced by the <Path> lines of the pages (`path_lines`), then its
// MaximumDepth value replaced by "0"; a document without such a span gives no splice for it.
// `page_lists` holds one page list per document.
[[nodiscard]] std::vector<ListSplice> crawl_splices(const std::vector<ListDocument>& documents,
                                                    const std::vector<std::vector<std::string>>& page_lists);

// The text with the splices applied. Splices are taken in the order of their starts (equal
// starts in the order given); a splice that lies inside the range of one taken before it is
// dropped (a document nested in another's sources goes with the sources it stands in), and so
// is one that runs past the text or ends before it starts.
[[nodiscard]] std::string apply_splices(std::string_view text, std::vector<ListSplice> splices);

// The text of the crawled list: the list's text with the splices of `crawl_splices` applied,
// behind a UTF-8 byte-order mark when the list was read as UTF-8 and the new text would not be
// without one (a list that was UTF-8 by its mark alone: the text read has lost the mark).
[[nodiscard]] std::string crawl_list_text(const ParsedList& list,
                                          const std::vector<std::vector<std::string>>& page_lists);

// A page path as a list in `folder` (the list's `list_folder`) writes it, so that the list
// reader takes it back to the same file. An absolute path stays as it is, and so does every
// path under an empty folder (the current one); a relative path (a source the reader joined to
// its own list's folder) is written relative to `folder` when it lies inside it or when the
// folder is relative too ("../" as needed), else made absolute. The paths are compared
// lexically, each made absolute and normalised, as the walk names its pages.
[[nodiscard]] std::string path_in_list(const std::string& page, const std::filesystem::path& folder);

// Where the crawl of the list at `list` writes its new list: `output` when given, else the
// list's folder with "{stem}_pages.ixl", the stem being the list's file name up to its last
// '.' (the whole name when it has no '.' or only one at its start).
[[nodiscard]] std::filesystem::path crawl_list_path(const std::filesystem::path& list,
                                                    const std::optional<std::string>& output);

}  // namespace quorbel::ixl
