#pragma once
// Messages in their text form: a first line "{severity}: {message}", then one line
// "\n  {key}: {value}" per named field, with no final line feed. The program's errors travel
// up to the command as such texts; `from_message` reads one back into a coded diagnostic.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/lookup.hpp"
#include "lint/diagnostic.hpp"

namespace quorbel::diag {

using MessageField = std::pair<std::string_view, std::string_view>;

// "{severity}: {message}" followed by "\n  {key}: {value}" for each field in order. The message
// and the values are written with their control characters escaped (text::controls_escaped):
// each stays on its line, whatever name or page text it holds, and none drives the terminal.
[[nodiscard]] std::string render_message(std::string_view severity, std::string_view message,
                                         std::span<const MessageField> fields);
[[nodiscard]] std::string render_message(std::string_view severity, std::string_view message,
                                         std::initializer_list<MessageField> fields = {});

// An error about a file: the fields `file` (the path made absolute, as text), `referenced by`
// (only when given) and `fix`.
[[nodiscard]] std::string file_error(std::string_view message, const std::filesystem::path& path,
                                     std::optional<std::string_view> referenced_by, std::string_view fix);

// The error of a page file that cannot be read; `description` is the read error's own text.
[[nodiscard]] std::string cannot_read_page(const std::filesystem::path& path, std::string_view description);

// The error of a file read as a page whose bytes are no text: "the page is not text but {what}"
// (what it is: "a gzip file"), with `file`, `referenced by` the page whose link led to it (only
// when given) and `fix`, the given fix followed by " (--exclude leaves out a linked page)" for a
// linked page.
[[nodiscard]] std::string not_text_page(const std::filesystem::path& path, std::string_view what,
                                        std::string_view fix, std::optional<std::string_view> referenced_by);

// The warning of a page that declares a charset the program cannot read (`charset` as the page
// writes it), read instead as UTF-8 (from its bytes) or as 8-bit text; a run shows it once per
// charset (unreadable_charset_key).
[[nodiscard]] std::string unreadable_charset(std::string_view page, std::string_view charset, bool read_as_utf8);
// The charset of that warning, lower-cased, when the message is one; else none.
[[nodiscard]] std::optional<std::string> unreadable_charset_key(std::string_view message);

// The message of the warning of a document whose text holds characters written "?": `lacking`
// that the document's charset (named `charset`) lacks, and `undefined` that stand for a byte
// windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D), which no charset holds. Each
// count alone has a message of its own; both are counted together.
[[nodiscard]] std::string question_marks_message(std::uint64_t lacking, std::uint64_t undefined,
                                                 std::string_view charset);
// The fix of the characters that stand for undefined bytes (after the fix of those a charset
// lacks, joined by "; and ").
inline constexpr std::string_view UNDEFINED_BYTES_FIX =
    "write the characters meant in place of the undefined bytes (check reports each such byte as H0403 and each "
    "reference to one as H0412)";

// A page and the characters of it a warning counts.
struct PageCount {
    std::string page;
    std::uint64_t count = 0;
};
// How many pages such a warning names.
inline constexpr std::size_t COUNTED_PAGES_NAMED = 5;
// The `pages` field of such a warning: "{page} ({count})" for each of the first `most` pages,
// joined by ", ", then " and {n} more page(s)" for the others.
[[nodiscard]] std::string counted_pages(std::span<const PageCount> pages, std::size_t most);

// The description of a system error: its text and " (os error {number})".
using crawl::os_error_text;

// A broken link found in a page.
struct BrokenLink {
    std::optional<std::uint64_t> line;  // of the link in its page
    std::string page;
    std::string link;    // as written in the page
    std::string target;  // what it resolves to, as the link check shows it
    std::string reason;  // "file not found", "a folder, not a file"
};

// The L0001 diagnostic of a broken link, with its text form as historic text.
[[nodiscard]] lint::Diagnostic broken_link(const BrokenLink& entry);

// The message of P0007, a page the conversion cannot open.
inline constexpr std::string_view PAGE_NOT_OPENED = "the page cannot be opened: it is not in the document";

// A file a walk reached (not named as a page to convert) and left out, because a symbolic link
// leads its path out of the site, to a real path outside the folders of the start pages.
struct OutsidePage {
    std::string path;       // the path the walk reached it by
    std::string real_path;  // where that path leads, every link followed
};

// The warning P0007 of a page that cannot be opened, for a page a link leads out of the site:
// the file is the path reached, the fields `link` (that path, its control characters escaped as
// the file's) and `target` (where it leads), the cause and the fix.
[[nodiscard]] lint::Diagnostic outside_site(const OutsidePage& page);

// The line (from 1) of the first occurrence, at or after `offset` in the list text, of the
// last component of `path` (a plain name only). None when the name is empty, the offset lies
// past the text or inside a character, or the name does not occur.
[[nodiscard]] std::optional<std::uint64_t> line_in_list(std::string_view list, std::size_t offset,
                                                        const std::filesystem::path& path);

// The name `line_in_list` looks for: the last component of the path when it is a plain name
// (not "." or ".."; a final '/' skipped), as text; empty when there is none.
[[nodiscard]] std::string list_name(const std::filesystem::path& path);

// `line_in_list` of each path, found in one pass over the list whatever the number of paths.
[[nodiscard]] std::vector<std::optional<std::uint64_t>> lines_in_list(std::string_view list, std::size_t offset,
                                                                      std::span<const std::filesystem::path> paths);

// Reads a message text back into a diagnostic; never fails (E0000 at worst). The whole text
// is kept as historic text.
[[nodiscard]] lint::Diagnostic from_message(std::string_view text);

// The code of a message from its fixed beginning; E0000 when none matches.
[[nodiscard]] std::string_view code_of(std::string_view message);

}  // namespace quorbel::diag
