#pragma once
// The index page of a folder document and the helpers of the pages the site tools generate:
// the page's name inside the folder (one no regular file there takes, in any letter case),
// its HTML (one section per folder, one link per file), the links' escapes, the runs of
// entries by folder, and the bytes of a generated page in its encoding.
//
// The page exists only in memory: nothing here writes to disk. `index_page_name` reads the
// folder's listing once per thread (the case-insensitive look-up of files/lookup).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dir/walk.hpp"
#include "quorbel_format/bytes.hpp"

namespace quorbel::dir {

// How the text of a generated page becomes bytes.
enum class PageEncoding : std::uint8_t {
    Utf8,   // the text as it is
    Ascii,  // every character above U+007F as "&#{decimal};", every other as its byte
};

// The bytes of a generated page's text (valid UTF-8; a byte sequence that is not is written
// as U+FFFD in the ASCII form).
[[nodiscard]] quorbel_format::Bytes page_bytes(std::string_view text, PageEncoding encoding);

// The text as the value of a link to that path: '#' written "%23", '%' "%25" and '?' "%3F";
// also, as "%" and two upper-case hexadecimal digits, what the reading of a link drops or
// changes: the controls (0x00-0x1F, DEL, and both bytes of U+0080-U+009F in UTF-8), a space at
// the start, and a ':' before the first '/' (it would end a URL scheme); the reader of a link
// decodes each escape back to its byte. Every other byte kept.
[[nodiscard]] std::string escape_href(std::string_view text);

// A run of entries of one folder: the folder and the indices of its entries, in list order.
struct FolderRun {
    std::string folder;
    std::vector<std::size_t> entries;
    friend bool operator==(const FolderRun&, const FolderRun&) = default;
};

// The runs of consecutive entries with the same folder, in the order of the list (in walk
// order each folder forms one run).
[[nodiscard]] std::vector<FolderRun> group_by_folder(const std::vector<FolderEntry>& entries);

// The base name of the index page.
inline constexpr std::string_view INDEX_PAGE_BASE = "quorbel-index";

// The path of the index page inside `folder`: "quorbel-index.htm", else "quorbel-index-2.htm",
// "-3" … the first name at which the folder holds no regular file, found by that exact name or
// without regard to letter case (a folder of that name does not take it).
[[nodiscard]] std::filesystem::path index_page_name(const std::filesystem::path& folder);

// The HTML of the index page as 7-bit ASCII bytes: the title (escaped for HTML) as title and
// heading; per run of `group_by_folder` a heading (the folder, or `root_label` for the root's
// own files) and a list of links, each to the file's relative path (`escape_href`, then
// escaped) showing its name (escaped). No DOCTYPE, no charset declaration.
[[nodiscard]] quorbel_format::Bytes build_index_page(std::string_view title, std::string_view root_label,
                                                     const std::vector<FolderEntry>& entries);

}  // namespace quorbel::dir
