#pragma once
// Files named without regard to letter case: the lexical normalisation of a path, the look-up
// of the file on disk that a path names when the letter case of its names differs, the page
// key of a path, and the one reader of a file's bytes (with that look-up as its fallback).
//
// Pages written for case-insensitive systems name their files in any case; on a case-sensitive
// file system `find_path_nocase` finds them. Folder listings are kept per thread, until the
// thread ends or calls `forget_listings`, and not read again before: a file created later in a
// listed folder is found only by its exact name. Safe on several threads at once (each has its
// own listings).

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <tl/expected.hpp>

#include "files/identity.hpp"
#include "quorbel_format/bytes.hpp"

namespace quorbel::crawl {

// The most bytes a page, a list or any other file of the site is read up to.
inline constexpr std::uint64_t MAX_PAGE_BYTES = std::uint64_t{1} << 28;  // 256 MiB

// The description of a system error: its text and " (os error {number})".
[[nodiscard]] std::string os_error_text(int error_number);

// Why a file could not be read: the system's error number (ENOENT, EACCES, EISDIR, EFBIG for
// a file over the bound ...; 0 for a file that is not a regular one) and the text shown for it
// (`os_error_text` of the number, or "not a regular file").
struct FileError {
    int number = 0;
    std::string text;
    friend bool operator==(const FileError&, const FileError&) = default;
};

template <class T>
using FileResult = tl::expected<T, FileError>;

}  // namespace quorbel::crawl

namespace quorbel::files {

// A file opened to read: its descriptor, closed at the end, and what the system told of it at
// the open. It is opened without blocking, so that a FIFO or a device never holds the run, and
// without making a terminal the process's own. Every reader of outside files opens them here.
class OpenFile {
public:
    // The file at `path`, of any kind; the system's error when it does not open or tell its
    // status.
    [[nodiscard]] static crawl::FileResult<OpenFile> open(const std::filesystem::path& path);
    // `open`, keeping only a regular file: a folder is EISDIR, anything else that is not a
    // regular file "not a regular file" (number 0).
    [[nodiscard]] static crawl::FileResult<OpenFile> open_regular(const std::filesystem::path& path);

    OpenFile(OpenFile&& other) noexcept;
    OpenFile& operator=(OpenFile&& other) noexcept;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile();

    [[nodiscard]] int descriptor() const { return fd_; }
    // The status the file had at the open.
    [[nodiscard]] const struct stat& status() const { return status_; }
    // Its size at the open.
    [[nodiscard]] std::uint64_t size() const;
    // Why it is not a regular file (as `open_regular` says it), or none.
    [[nodiscard]] std::optional<crawl::FileError> not_regular() const;
    // Exactly `count` bytes at `offset`, whatever was read before: a file cut short since its
    // open is the error "the file is shorter than when it was opened" (number 0).
    [[nodiscard]] crawl::FileResult<quorbel_format::Bytes> read_at(std::uint64_t offset, std::size_t count) const;

private:
    OpenFile(int fd, const struct stat& status) : fd_(fd), status_(status) {}
    int fd_ = -1;
    struct stat status_ {};
};

}  // namespace quorbel::files

namespace quorbel::crawl {

// The whole of a regular file, at most `limit` bytes. The file is opened without blocking, so
// that a FIFO or a device never holds the run; a folder is EISDIR, anything else that is not
// a regular file "not a regular file"; a file over `limit` (at the open, or grown past it
// while read) is EFBIG, found before its bytes are held.
[[nodiscard]] FileResult<quorbel_format::Bytes> read_file(const std::filesystem::path& path, std::uint64_t limit);

// The whole file up to MAX_PAGE_BYTES; when the path is not found as written, the file that
// `find_path_nocase` finds is read instead. Any other failure (permission, a folder, too
// large), and a path found by neither, answers the first error; when the look-up met several
// files of a name, its text goes on with "; " and `ambiguity_text` of them.
[[nodiscard]] FileResult<quorbel_format::Bytes> read_file_nocase(const std::filesystem::path& path);

struct SiteFolder;

// A file read whole, with what tells it from every other file: its identity when it was read,
// and its real path (where the open file lies, every symbolic link followed; empty when the
// system tells none); the path it was opened by; and whether it was left unread because a
// symbolic link leads it out of the site it was read for (then it has no bytes).
struct KnownFile {
    quorbel_format::Bytes bytes;
    files::FileId id;
    std::string real_path;
    std::string path;
    bool led_out = false;
};

// `read_file_nocase`, answering the file's identity, real path and the path it was opened by
// with its bytes. With a site, a file that a symbolic link leads out of it (`led_out_of_site`
// of the path opened) is told once it is open, before any of its bytes is read or its kind and
// size are looked at, and is left unread (`led_out`).
[[nodiscard]] FileResult<KnownFile> read_known_file_nocase(const std::filesystem::path& path,
                                                           const std::vector<SiteFolder>* site = nullptr);

// Whether a real path lies inside a folder's tree: below the folder (a real path too), or the
// folder itself. Components are compared whole and byte for byte.
[[nodiscard]] bool inside_folder(std::string_view real_path, std::string_view folder);

// The folder whose tree is the site of a start page, twice: its real path (or the folder as
// written when the system cannot tell it), and the folder as written, normalised and joined to
// the current folder, no link followed.
struct SiteFolder {
    std::string real;
    std::string written;
};
[[nodiscard]] SiteFolder site_folder(std::string_view page);

// Adds the folder of a start page to a site, unless the site holds it already.
void add_site_folder(std::vector<SiteFolder>& site, std::string_view page);

// The site of the start pages: the folder of each, once each, in their order.
[[nodiscard]] std::vector<SiteFolder> site_of(const std::vector<std::string>& pages);

// Whether a symbolic link leads a path out of the site: its real path lies outside every site
// folder's real tree while the path as written (normalised) stays inside a site folder as
// written, so that a link inside the site led it out. A path that leaves the site by itself,
// through ".." or from the root, is taken as written, and so is a site reached through a link
// above its folder. A file whose real path the system cannot tell is out when its path is in.
[[nodiscard]] bool led_out_of_site(const std::vector<SiteFolder>& site, std::string_view path,
                                   std::string_view real_path);

// The current folder as the system gives it, or empty when it cannot be read.
[[nodiscard]] std::string current_folder();

// The path made absolute and normalised without the file system: a path that does not start
// with "/" is joined to `current` (left relative when `current` is empty); "." components are
// dropped, each ".." removes the name kept before it (at the root it vanishes; at the start of
// a relative path it stays). Symbolic links are not followed. Bytes in, bytes out.
[[nodiscard]] std::string normalise_path(std::string_view path, std::string_view current);

// The same, joined to the process's current folder.
[[nodiscard]] std::string normalise_path(std::string_view path);

// Whether a path names a folder by its form alone: it ends in '/', or its last component is
// "." or "..". Such a path never names a page, whatever stands at the place without the end.
[[nodiscard]] bool names_folder(std::string_view path);

// What the look-up of a path without regard to letter case finds: the existing file, or, when
// it stopped at a name that several entries of its folder match, those entries.
struct NocaseMatch {
    // The file found; none when nothing matches or a name matches several entries.
    std::optional<std::filesystem::path> path;
    // When a name of the path exists nowhere as written and two entries of its folder or more
    // match it without regard to letter case: each of them, the folder found so far joined with
    // its name, in byte order. Empty otherwise.
    std::vector<std::string> candidates;
};

// The look-up itself. The path is normalised first; then, name by name, a name that exists as
// written (its metadata can be read) is kept, else the one name of the folder's listing whose
// Unicode lower case (of its text, invalid UTF-8 as U+FFFD) equals the name's is taken. Where
// two names of the listing or more have it, none is taken: the look-up stops and names them,
// since the name as written tells no file among them. A folder that cannot be listed counts as
// empty. A path that `names_folder` answers with a final '/', so that it names only a folder (a
// file found there is not regular).
[[nodiscard]] NocaseMatch match_path_nocase(const std::filesystem::path& path);

// The file `match_path_nocase` finds, or none (nothing, or several files, match).
[[nodiscard]] std::optional<std::filesystem::path> find_path_nocase(const std::filesystem::path& path);

// The words that name the entries a name matches in other letter cases, for the messages that
// refuse it: "it matches {n} files in other letter cases, {a} and {b}" ("{a}, {b} and {c}" for
// three), each path as text (invalid UTF-8 as U+FFFD).
[[nodiscard]] std::string ambiguity_text(const std::vector<std::string>& candidates);

// Drops the folder listings the calling thread has kept, and their memory: its next look-up
// lists each folder again. A command calls it when it ends, so that a process that runs
// commands one after another (in any folders) holds no listing of an earlier one.
void forget_listings();

// The path as the disk writes it, in the form it was given: the path itself when something
// stands there as written; else the path `find_path_nocase` finds, or, with nothing there, the
// folder it finds and the last name as given; absolute when given absolute, else relative (the
// leading ".." of the path given, then the names found after them), normalised either way. A
// path whose folder is found nowhere, or of a folder's form (`names_folder`), stays as given.
// What messages name a page or a file by, as its user sees it on disk. Text in, text out (the
// bytes of a name found that are not UTF-8 become U+FFFD).
[[nodiscard]] std::string path_as_found(std::string_view path);

// Whether the path names a regular file, as written or, when not, through `find_path_nocase`.
// Anything else (a folder, a device, nothing, a path that cannot be examined) is no file.
[[nodiscard]] bool regular_file_nocase(const std::filesystem::path& path);

// The page key of a path: the path normalised (joined to the current folder), as text (invalid
// UTF-8 as U+FFFD), every backslash written "/", in Unicode lower case. Two paths that differ only in
// letter case, in "." and ".." components or in the separator have one key.
[[nodiscard]] std::string forward_slashes(const std::filesystem::path& path);

// The key of the page a path names, by the rule every reader follows: a name is looked up as
// written first, and without regard to letter case only when no file has it. A path that names
// a file, as written or found by `find_path_nocase`, is keyed by that file's path in its own
// spelling (two files whose names differ only in case have two keys, a name written in another
// case has its file's key); a path that names nothing by its `forward_slashes` key (so every
// spelling of a missing page is one page). The two kinds of key never meet.
[[nodiscard]] std::string page_key(const std::filesystem::path& path);

// `page_key` of each path, found once per path and kept (a walk or a document names the same
// pages over and over). One record belongs to one thread.
class PageKeys {
public:
    [[nodiscard]] const std::string& key(const std::string& path);

private:
    std::unordered_map<std::string, std::string> keys_;
};

// The path as text (invalid UTF-8 as U+FFFD) with every backslash written "/", and nothing
// else changed: no normalisation, letter case kept. The key under which init tells pages apart.
[[nodiscard]] std::string plain_slashes(const std::filesystem::path& path);

}  // namespace quorbel::crawl
