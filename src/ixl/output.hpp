#pragma once
// Where a document of a list is written, and the outputs a list run refuses: `output_path`
// turns the document's Destination into the path of its .pdb, `destination_is_folder` tells
// whether that file's name comes from the title, and `check_title` refuses a title that cannot
// be a file name and a document that would replace the file of an earlier one of the run.
//
// The file system is read only to learn whether a path names an existing folder; a path that
// cannot be read names nothing.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <tl/expected.hpp>

#include "ixl/list.hpp"

namespace quorbel::ixl {

// An output of the run: the place a write there lands (files::written_place; else the output
// path made absolute) put in Unicode lower case, and the title of its document as the list
// gives it.
struct WrittenOutput {
    std::string key;
    std::string title;
    friend bool operator==(const WrittenOutput&, const WrittenOutput&) = default;
};

// Where the last search for a document's <Title> in a list text stood: what it found and how
// many line feeds come before the place counted up to, so that the documents of a list, checked
// in order, read the text about once, not once per document. It holds for one list (its path
// and its text, by place and size); another list starts it again.
struct TitleSearch {
    std::string list;                 // the list path, as text
    const char* text = nullptr;       // the list text searched
    std::size_t size = 0;
    bool searched = false;            // `from` and `found` hold a search
    std::size_t from = 0;             // where the last search began
    std::size_t found = 0;            // the "<Title>" it found, or std::string_view::npos
    std::size_t counted = 0;          // line feeds are counted up to this offset
    std::size_t lines = 0;            // the line feeds before `counted`
};

// The outputs of a run in document order, with their keys indexed so that each check is one
// look-up, however many documents came before.
class WrittenOutputs {
public:
    [[nodiscard]] const std::vector<WrittenOutput>& list() const { return list_; }
    // The earlier output of that key, or none.
    [[nodiscard]] const WrittenOutput* find(const std::string& key) const;
    void add(WrittenOutput output);
    // The search for titles that the checks of this run share.
    [[nodiscard]] TitleSearch& title_search() { return search_; }

private:
    std::vector<WrittenOutput> list_;
    std::unordered_map<std::string, std::size_t> index_;
    TitleSearch search_;
};

// The file name of a document made from its title: "{title}.pdb", "Untitled.pdb" for an empty one.
[[nodiscard]] std::string title_file_name(std::string_view title);

// The path of the document's .pdb: in the list folder without a destination; a destination
// ending in '/' or '\' (all of them removed, the rest made local by list_path) names the folder
// when it is an existing one, else the list folder is taken; any other destination made local is
// the folder when it is an existing one, else the output file itself. In a folder the file is
// title_file_name.
[[nodiscard]] std::filesystem::path output_path(const ListDocument& document, const std::filesystem::path& list);

// Whether the output's file name comes from the title: no destination, one ending in '/' or
// '\', or one that names an existing folder.
[[nodiscard]] bool destination_is_folder(const ListDocument& document, const std::filesystem::path& folder);

// Where a document's <Title> stands for messages: "{absolute list path}:{line}", the line of the
// first "<Title>" from the start of its sources span (of the text without one), or the absolute
// list path alone when none is found there.
[[nodiscard]] std::string title_position(const ListDocument& document, const std::filesystem::path& list,
                                         std::string_view text);
// The same, going on from where `search` stood: the same answer, without reading again the part
// of the text that an earlier document of the list had read.
[[nodiscard]] std::string title_position(const ListDocument& document, const std::filesystem::path& list,
                                         std::string_view text, TitleSearch& search);

// The fix of a title that cannot be a file name.
inline constexpr std::string_view TITLE_FIX =
    "change the <Title> under <Destination> in the list (no / \\ : < > \" | ? * nor control character, not . or "
    ".., not a Windows device name such as CON or NUL), or name the file in <Destination>";

// Checks the output of a document before it is converted: with `is_folder`, the name the title
// gives (the title, or "Untitled") must be a file name (error E0013 otherwise); in every case no
// earlier output of the run may have the same key (error E0012). On success the output is added
// to `written`; an error adds nothing.
[[nodiscard]] tl::expected<void, std::string> check_title(const ListDocument& document,
                                                          const std::filesystem::path& list, std::string_view text,
                                                          bool is_folder, const std::filesystem::path& output,
                                                          WrittenOutputs& written);

}  // namespace quorbel::ixl
