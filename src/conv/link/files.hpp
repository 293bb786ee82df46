#pragma once
// File URLs and local paths: the file URL of a source path (file:// and a Windows path, the
// form the converter addresses local pages by), a file URL turned back into a path, and the
// file it names opened and read.
//
// Paths leave here with "/" separators; a file whose name differs only in letter case is still
// found. Only regular files open: a folder, a device, a FIFO or a socket is a file that does
// not open (nothing is answered, nothing blocks, nothing endless is read). Paths are not
// otherwise confined. Safe on several threads at once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "files/lookup.hpp"
#include "files/place.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::conv::link {

using quorbel_format::ConvResult;

// The largest decoded path where a page, sheet or image file is opened or named.
inline constexpr std::size_t PATH_CAPACITY = 259;
// The largest decoded path that a link check names.
inline constexpr std::size_t LONG_PATH_CAPACITY = 2048;
// The longest file a conversion reads (a page, a style sheet, a bookmarks file, an image), and
// the result code (out of memory) of a longer one.
inline constexpr std::uint64_t MAX_FILE_BYTES = crawl::MAX_PAGE_BYTES;  // 256 MiB
inline constexpr std::uint32_t E_FILE_TOO_LARGE = 0x8007000Eu;

// The file URL of a source path (relative or absolute, "\" or "/" separators): "file:///" and
// the path, or for a UNC name ("\\" and at least one more byte) "file://" and the path after
// the "\\". Separators are written "/"; bytes of 0x80 and above and the URL escapes ("%", ":",
// the space ...) as "%" and two upper-case hexadecimal digits. An absolute Linux path keeps its
// own "/" (file:////home/u/a.htm), which the file readers turn back into the same path.
// E_URL_TOO_LONG over 2048 bytes; the refusal "FUN_10037bd0" for a path that is not UTF-8.
[[nodiscard]] ConvResult<std::string> source_url(std::string_view path);

// The Windows path of a file URL: after "file://" (compared without ASCII case) either "/" and
// a path, or a host and its path (answered after "\\"); "%" with two hexadecimal digits is
// decoded, every "/" becomes "\" (a decoded "/" stays). E_NOT_FILE_URL when the URL does not
// begin with "file://"; E_URL_TOO_LONG when the decoded path has more than `capacity` bytes.
[[nodiscard]] ConvResult<std::string> file_url_to_path(std::string_view url, std::size_t capacity);

// The local file of a URL as text with "/" separators (its query cut, a fragment kept), or none
// when the URL does not crack, is not a file URL or is longer than LONG_PATH_CAPACITY.
[[nodiscard]] std::optional<std::string> file_path(std::string_view url);

// `file_path`, else the link's own bytes as text (invalid UTF-8 as U+FFFD).
[[nodiscard]] std::string file_path_or_link(std::string_view url);

// `file_path` in the letter case the disk writes it (`crawl::path_as_found`): what messages name
// a local page or file by, where its URL lies under a page address the converter keys in lower
// case. Looks at the disk.
[[nodiscard]] std::optional<std::string> file_path_as_found(std::string_view url);

// The file that `href` names, as the page writes it: the href resolved against the page's path
// as messages name the page (`page_path`, in the letter case the disk writes it), so that the
// folders are the page's as on disk and the rest is the href's own letters. None when either
// does not make a file path.
[[nodiscard]] std::optional<std::string> written_path(std::string_view page_path, std::string_view href);

// The Windows form of a page URL (its query cut, capacity PATH_CAPACITY), or the error code of
// the crack or of `file_url_to_path`.
[[nodiscard]] ConvResult<std::string> windows_path(std::string_view url);

// A regular file opened for reading, with its size when it was opened. Move-only; closes the
// file when it goes.
class OpenedFile {
public:
    // Its size when it was opened.
    [[nodiscard]] std::uint64_t size() const { return file_.size(); }
    // The path it was opened by ("/" separators, perhaps found without regard to letter case).
    [[nodiscard]] const std::string& path() const { return path_; }
    // The file's identity (device and inode) when it was opened.
    [[nodiscard]] files::FileId identity() const { return files::of_status(file_.status()); }
    // Where the open file lies, every symbolic link followed; empty when the system cannot tell.
    [[nodiscard]] std::string real_path() const;

    // The rest of the file, read to its end; a failed read is the refusal "FUN_1000ff80". At
    // most `limit` bytes: E_FILE_TOO_LARGE, before anything is read, when the size seen at the
    // open is over it, or as soon as the file grows past it.
    [[nodiscard]] ConvResult<std::string> read_rest(std::uint64_t limit);
    // At most `count` further bytes (fewer at the end of the file); the same refusal.
    [[nodiscard]] ConvResult<std::string> read_some(std::size_t count);
    // The system's error number of the last read that failed; 0 when none failed.
    [[nodiscard]] int read_error() const { return read_error_; }

private:
    friend crawl::FileResult<OpenedFile> open_file_url_result(std::string_view url);
    OpenedFile(files::OpenFile file, std::string path) : file_(std::move(file)), path_(std::move(path)) {}
    [[nodiscard]] bool append_read(std::string& out, std::size_t count);
    files::OpenFile file_;
    std::string path_;
    int read_error_ = 0;
};

// Opens the regular file a file URL names, or answers none: the URL does not crack or name a
// path of at most PATH_CAPACITY bytes, or the file does not open. The path's bytes are read
// as UTF-8 leniently (sequences of 2 to 6 bytes, overlong forms taken at their value; a byte
// that starts no complete sequence, and a decoded NUL, become "?"), "\" becomes "/"; when no
// file of that name exists it is looked up again without regard to letter case.
[[nodiscard]] std::optional<OpenedFile> open_file_url(std::string_view url);

// The same, answering why the file did not open: EINVAL for a URL that does not crack or is
// not a file URL, ENAMETOOLONG for a path over PATH_CAPACITY, the system's error of the open
// (EISDIR for a folder), or the number 0 with the text "not a regular file" for a FIFO, a
// device or a socket.
[[nodiscard]] crawl::FileResult<OpenedFile> open_file_url_result(std::string_view url);

// The bytes of the file a file URL names: none when it does not open, the refusal
// "FUN_1000ff80" when it opens but cannot be read to its end, E_FILE_TOO_LARGE past
// MAX_FILE_BYTES.
[[nodiscard]] ConvResult<std::optional<std::string>> read_file(std::string_view url);

// Two files whose names differ only in letter case are two files: a name is looked up as
// written first, and without regard to case only when no file has it. The page key of a file URL
// (`normalise_file_name`) lowers its letters, and a lowered name opens the file of that exact
// name when there is one: `keeps_case` tells a URL whose name holds capitals and opens another
// file than its page key does (the two files exist), which is then filed under its own key, its
// letter case kept. So is a URL whose name, or whose lowered name, no file has as written and
// several have in other letter cases (`crawl::match_path_nocase`): such a name tells none of
// them, so it opens none, where its lowered key could open the one whose name is in lower case,
// and a URL that names one of them exactly opens that one. Each URL's answer is found once (a file opened twice) and kept; one record
// belongs to one conversion and one thread.
class CaseKeys {
public:
    [[nodiscard]] bool keeps_case(std::string_view url, std::string_view page_key);

private:
    std::unordered_map<std::string, bool> known_;
};

// What is told of a file once it opened, before it is read: false leaves it unread, as a file
// that does not open.
using FileOpened = std::function<bool(const OpenedFile&)>;

// `read_file`, telling `opened` of the file first.
[[nodiscard]] ConvResult<std::optional<std::string>> read_file(std::string_view url, const FileOpened& opened);

}  // namespace quorbel::conv::link
