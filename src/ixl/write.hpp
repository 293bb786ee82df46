#pragma once
// Writing lists (.ixl): the text of a new list of one document (`new_list`) and the <Path>
// lines of a Sources element (`path_lines`), which the crawl of a list also writes into the
// lists it rewrites. Text is built in memory; the caller stores it. A written list is UTF-8
// with a declaration that says so, two blanks of indentation per level and line feeds, so the
// list reader reads it back as UTF-8 whatever it holds.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "request.hpp"

namespace quorbel::ixl {

// Why a list cannot name the page at `path` (as `path_lines` writes it) so that the list reader
// takes it back to the same file, or none when it can:
// - "its name is not valid UTF-8 (the byte 0xFF)": the reader could only see U+FFFD there;
// - "its name holds U+0001, which XML 1.0 cannot hold": the C0 controls other than TAB, LF and
//   CR, U+FFFE and U+FFFF, not even as character references;
// - "its path begins with U+0020, which the list reader trims" (or "ends with"): white space
//   at either end of a <Path> is not part of it for the reader;
// - a path not beginning with '/': "its path holds '\', which the list reader reads as '/'",
//   or "its path begins with 'c:', which the list reader reads as a Windows drive".
[[nodiscard]] std::optional<std::string> unlisted_reason(std::string_view path);

// The first part of `unlisted_reason`: "its name is not valid UTF-8 (the byte 0xFF)", naming
// the first byte of the path that starts no valid sequence, or none when the path is UTF-8.
[[nodiscard]] std::optional<std::string> invalid_utf8_reason(std::string_view path);

// The part of `unlisted_reason` that no reader of the list can get round: a character XML 1.0
// cannot hold, or white space at either end; bytes that are not UTF-8 are not looked at (the
// reader finds such a name again through its look-up of names without regard to case, which
// reads them as U+FFFD on both sides).
[[nodiscard]] std::optional<std::string> unheld_reason(std::string_view path);

// The <Path> lines of a Sources element: a line feed, then per path eight blanks, "<Path>",
// the path as ASCII and "</Path>" and a line feed, then six blanks (the indentation of the
// closing </Sources> that follows). A path's text is its bytes with each sequence that is not
// UTF-8 read as U+FFFD, escaped (`escape_xml`), and every character above U+007F written as a
// character reference "&#x{upper-case hex};", as are TAB, LF and CR ("&#x9;", "&#xA;", "&#xD;":
// a reader of the list turns a raw CR into a line feed, and a list edited by hand may change
// raw line ends and tabs); a character XML 1.0 cannot hold is written U+FFFD. Callers leave out
// the pages `unlisted_reason` refuses, so that every path written names its own file. No path:
// a line feed and six blanks.
[[nodiscard]] std::string path_lines(const std::vector<std::string>& paths);

// The text of a new list of one document: its sources the paths (`path_lines`), its title and
// destination (an empty one writes <Path></Path>), MaximumDepth 0, the Exclude patterns, and
// one ExternalDocuments specification per pair (KeepPrefix yes, Lookup ByName). Title,
// destination, patterns and pairs are escaped and kept in UTF-8 (`list_text_value`: what XML
// cannot hold is written U+FFFD). Ends with a line feed.
[[nodiscard]] std::string new_list(std::string_view title, const std::vector<std::string>& paths,
                                   std::string_view destination, const std::vector<std::string>& excludes,
                                   const std::vector<cli::ExternalPair>& externals);

}  // namespace quorbel::ixl
