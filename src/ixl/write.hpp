#pragma once
// Writing lists (.ixl): the text of a new list of one document (`new_list`) and the <Path>
// lines of a Sources element (`path_lines`), which the crawl of a list also writes into the
// lists it rewrites. Text is built in memory; the caller stores it. A written list is UTF-8
// with a declaration that says so, two blanks of indentation per level and line feeds, so the
// list reader reads it back as UTF-8 whatever it holds.

#include <string>
#include <string_view>
#include <vector>

#include "request.hpp"

namespace quorbel::ixl {

// The <Path> lines of a Sources element: a line feed, then per path eight blanks, "<Path>",
// the path as ASCII and "</Path>" and a line feed, then six blanks (the indentation of the
// closing </Sources> that follows). A path's text is its bytes with each sequence that is not
// UTF-8 read as U+FFFD, escaped (`escape_xml`), and every character above U+007F written as a
// character reference "&#x{upper-case hex};", as is a carriage return ("&#xD;", which the
// list reader would otherwise read as a line feed). No path: a line feed and six blanks.
[[nodiscard]] std::string path_lines(const std::vector<std::string>& paths);

// The text of a new list of one document: its sources the paths (`path_lines`), its title and
// destination (an empty one writes <Path></Path>), MaximumDepth 0, the Exclude patterns, and
// one ExternalDocuments specification per pair (KeepPrefix yes, Lookup ByName). Title,
// destination, patterns and pairs are escaped and kept in UTF-8. Ends with a line feed.
[[nodiscard]] std::string new_list(std::string_view title, const std::vector<std::string>& paths,
                                   std::string_view destination, const std::vector<std::string>& excludes,
                                   const std::vector<cli::ExternalPair>& externals);

}  // namespace quorbel::ixl
