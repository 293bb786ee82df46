#pragma once
// Reading a list (.ixl): `read_list` reads the file, decodes it under the list charset rule,
// parses it with the XML reader of lists and turns every `vErazODocument` element into a
// `ListDocument` (its sources, title, destination, link settings and options). It writes and
// prints nothing; a failure is the finished message text of the run, which the caller reports
// before it stops. `list_path` turns a path written in a list into a path on disk.
//
// The charset rule: a list is read as UTF-8 (declared by its byte-order mark or by an XML
// declaration naming UTF-8), or it must be pure ASCII once decoded otherwise (windows-1252 when
// nothing is declared, UTF-16 by its mark, another declared charset through the text decoder);
// an ASCII list is "not read as UTF-8", which every document then carries in
// `ListOptions::list_not_utf8`.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "ixl/xml.hpp"
#include "quorbel_format/bytes.hpp"
#include "request.hpp"

namespace quorbel::ixl {

// One document of a list. Spans are byte offsets into the list's decoded text.
struct ListDocument {
    // The content of Source/Sources: from the end of its start tag to the start of its end tag
    // (empty, just after the element, for <Sources/>). None without Source/Sources.
    std::optional<xml::Range> sources_span;
    // The raw value of LinkOptions/MaximumDepth's `value` attribute, between its quotes.
    std::optional<xml::Range> depth_span;
    // Each non-empty trimmed Path of Source/Sources, through list_path.
    std::vector<std::string> sources;
    // Destination/Title trimmed; empty when missing.
    std::string title;
    // Each non-empty trimmed Pattern of LinkOptions/Exclude.
    std::vector<std::string> excludes;
    // (Prefix, Path) of each LinkOptions/ExternalDocuments/Specification whose trimmed Prefix
    // is not empty; the path empty without one.
    std::vector<cli::ExternalPair> externals;
    ListOptions options;
    // Destination/Files/Path trimmed, as written (not resolved); none when missing or blank.
    std::optional<std::string> destination;
    // MaximumDepth's value untrimmed as a decimal number ('+' allowed), 0 when missing or not one.
    std::uint32_t depth_value = 0;
    // Targets/Export's value is "all" in any ASCII letter case.
    bool export_all = false;
};

// A list read: its decoded text (no byte-order mark) and its documents in document order,
// never none.
struct ParsedList {
    std::string text;
    std::vector<ListDocument> documents;
};

// The text of a list's bytes, and whether it was read as UTF-8.
struct DecodedList {
    std::string text;
    bool utf8 = false;
    friend bool operator==(const DecodedList&, const DecodedList&) = default;
};

// The refusal of a list holding a character over U+007F that was not read as UTF-8, and its fix.
inline constexpr std::string_view CHARSET_REFUSAL =
    "FUN_100590c0: the list holds a character over U+007F in a charset whose conversion (FUN_10001db0) is not "
    "ported (no XML declaration = windows-1252, UTF-16, another declared charset, or UTF-8 that is not valid)";
inline constexpr std::string_view CHARSET_FIX =
    "save the list in UTF-8 with <?xml version=\"1.0\" encoding=\"UTF-8\"?> as its first line";

// The fix of every list the XML reader refuses or that has no document.
inline constexpr std::string_view NOT_A_LIST_FIX =
    "fix the XML at the line:column given above (an <vErazODocumentList> of <vErazODocument> elements), or save "
    "the list again from vErazO";

// The fix of a list that holds a NUL, as a list in UTF-16 without its byte-order mark does.
inline constexpr std::string_view NUL_FIX =
    "save the list in UTF-8 with <?xml version=\"1.0\" encoding=\"UTF-8\"?> as its first line, or in UTF-16 "
    "beginning with its byte-order mark";

// How far into a list its XML declaration is looked for.
inline constexpr std::size_t DECLARATION_WINDOW = 4096;

// The text of a list's bytes under the charset rule, or none when the rule refuses them.
[[nodiscard]] std::optional<DecodedList> decode_list(quorbel_format::ByteView bytes);

// The folder the paths of a list are relative to: the list path's parent as written (empty for
// a bare file name), "." when the path has none.
[[nodiscard]] std::filesystem::path list_folder(const std::filesystem::path& list);

// A path written in a list (by a program running on Windows) as a path on disk:
// - beginning with '/': kept;
// - two backslashes (a UNC path) or an ASCII letter and ':' (a drive): its last component
//   after the last '/' or '\', in the list folder;
// - a single '\': every '\' written '/', an absolute path;
// - anything else: every '\' written '/', in the list folder.
[[nodiscard]] std::string list_path(std::string_view written, const std::filesystem::path& folder);

// The reading of a list after its file was read: the charset rule, the XML reader and the
// documents, with errors naming `list`.
[[nodiscard]] tl::expected<ParsedList, std::string> read_list_bytes(quorbel_format::ByteView bytes,
                                                                    const std::filesystem::path& list);

// Reads the list file (a regular file of at most crawl::MAX_PAGE_BYTES) and its documents.
[[nodiscard]] tl::expected<ParsedList, std::string> read_list(const std::filesystem::path& list);

}  // namespace quorbel::ixl
