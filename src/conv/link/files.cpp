/*
 * Turns a local path into a file URL and a file URL back into a path, and opens, reads and tells
 * apart the files such URLs name. A URL on its way to a file loses its query, is decoded to a path
 * with "\" separators, and then becomes text with "/" separators. That text is either handed out
 * as a name or opened, first as written and then without regard to letter case. An opened file
 * keeps its descriptor, so its reads follow on from one another; whole-file reading and the
 * letter-case check share one opening routine.
 */
#include "conv/link/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <variant>
#include <vector>

#include "conv/link/url.hpp"
#include "files/identity.hpp"
#include "files/lookup.hpp"
#include "lex.hpp"
#include "quorbel_format/mbcs.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::conv::link {

namespace {

namespace qf = quorbel_format;

constexpr std::string_view FILE_PREFIX = "file://";

// Callers take an answer below 0 as "no digit". The cast keeps bytes of 0x80 and above from being
// passed as negative numbers.
int hex_value(char c) { return lex::hex_digit(static_cast<unsigned char>(c)); }

// The URL before its "?" (the whole URL when it has none), or the crack's error.
ConvResult<std::string_view> without_query(std::string_view url) {
    auto parts = crack(url);
    if (!parts) return tl::unexpected(std::move(parts.error()));
    return parts->query_start != 0 ? url.substr(0, parts->query_start - 1u) : url;
}

std::string with_forward_slashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// A path's bytes read as UTF-8 the lenient way: a lead byte announces 2 to 6 bytes whose
// followers lie in 0x80-0xBF, overlong forms count at their value; a byte that starts no
// complete sequence, a decoded NUL and a value past U+10FFFF each give "?". The values become
// UTF-16 units (pairs above U+FFFF) and the units text, an unpaired surrogate as U+FFFD.
std::string lenient_utf8_text(std::string_view bytes) {
    // The detour through UTF-16 units lets two surrogates that were encoded separately join: the
    // bytes ED A0 BD ED B8 80 give D83D DE00 and then the one character U+1F600.
    std::vector<char16_t> units;
    units.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const qf::utf8::Lenient step = qf::utf8::decode_lenient(bytes, at);
        // One byte is passed over, not the announced length, so the bytes after it are tried as
        // starts of their own.
        if (!step.whole) {
            units.push_back(u'?');
            ++at;
            continue;
        }
        at += step.length;
        const char32_t value = step.value;
        if (value == 0 || value > 0x10FFFF) {
            units.push_back(u'?');
        } else if (value >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600: its upper bits 0x3D give D83D, its lower ten bits
            // 0x200 give DE00.
            units.push_back(static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(value));
        }
    }

    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        char32_t c = u;
        // The bounds test must precede the look at the next unit. A high surrogate without a low
        // one becomes U+FFFD alone, and the unit after it is still handled by itself.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((static_cast<char32_t>(u - 0xD800) << 10) | static_cast<char32_t>(units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            c = qf::utf8::REPLACEMENT;
        }
        qf::mbcs::append_utf8(out, c);
    }
    return out;
}

tl::unexpected<qf::ConversionError> unreadable() {
    return qf::refuse("FUN_1000ff80", "a sheet opened by DAT_10132148 +8 but not readable to its end");
}

}  // namespace

ConvResult<std::string> source_url(std::string_view path) {
    if (!qf::utf8::is_valid(path)) {
        return qf::refuse("FUN_10037bd0", "a source path that is not UTF-8: the bytes the host gives are not established");
    }
    std::string_view prefix = "file:///";
    if (path.size() >= 3 && path.starts_with("\\\\")) {
        prefix = "file://";
        path.remove_prefix(2);
    }
    // Separators are left out of the escaping because both are written as "/". The measuring loop
    // and the writing loop share this test, so the reserved length is exact.
    auto escaped = [](char c) { return c != '/' && c != '\\' && URL_ESCAPES[static_cast<unsigned char>(c)]; };
    std::size_t length = prefix.size();
    for (const char c : path) length += escaped(c) ? 3 : 1;
    if (length > URL_CAPACITY) return qf::fail_code(E_URL_TOO_LONG);

    std::string out;
    out.reserve(length);
    out.append(prefix);
    for (const char c : path) {
        if (c == '\\' || c == '/') {
            out.push_back('/');
        } else if (escaped(c)) {
            append_escape(out, static_cast<unsigned char>(c), HexCase::Upper);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

ConvResult<std::string> file_url_to_path(std::string_view url, std::size_t capacity) {
    if (!text::equal_ascii_folded(url.substr(0, FILE_PREFIX.size()), FILE_PREFIX)) return qf::fail_code(E_NOT_FILE_URL);
    // "file://" alone or followed by "/" names a local path (the "/" is passed over); anything
    // else is a host and its path.
    std::size_t from = FILE_PREFIX.size();
    const bool local = url.size() == from || url[from] == '/';
    if (local && url.size() > from) ++from;
    const std::string_view rest = url.substr(from);
    // A "%" without two hexadecimal digits after it, such as a final "%4", is kept as an ordinary
    // byte.
    auto escape_at = [&rest](std::size_t i) {
        return rest[i] == '%' && i + 2 < rest.size() && hex_value(rest[i + 1]) >= 0 && hex_value(rest[i + 2]) >= 0;
    };
    // The length counts decoded bytes, "%41" as one, and the two backslashes put before a host.
    std::size_t length = local ? 0 : 2;
    for (std::size_t i = 0; i < rest.size(); i += escape_at(i) ? 3 : 1) ++length;
    if (length > capacity) return qf::fail_code(E_URL_TOO_LONG);

    std::string out;
    out.reserve(length);
    if (!local) out.append("\\\\");
    // Decoding is done once: "%2541" gives "%41", since written bytes are not looked at again.
    for (std::size_t i = 0; i < rest.size();) {
        if (escape_at(i)) {
            out.push_back(static_cast<char>(hex_value(rest[i + 1]) * 16 + hex_value(rest[i + 2])));
            i += 3;
        } else {
            out.push_back(rest[i] == '/' ? '\\' : rest[i]);
            ++i;
        }
    }
    return out;
}

// Gives a name without touching the disk. Its capacity is larger than that of the opening
// functions, so a path of 300 bytes has a name here but does not open.
std::optional<std::string> file_path(std::string_view url) {
    auto cut = without_query(url);
    if (!cut) return std::nullopt;
    auto path = file_url_to_path(*cut, LONG_PATH_CAPACITY);
    if (!path) return std::nullopt;
    return with_forward_slashes(qf::utf8::lossy(*path));
}

std::string file_path_or_link(std::string_view url) {
    if (auto path = file_path(url)) return std::move(*path);
    return qf::utf8::lossy(url);
}

std::optional<std::string> file_path_as_found(std::string_view url) {
    auto path = file_path(url);
    if (!path) return std::nullopt;
    return crawl::path_as_found(*path);
}

std::optional<std::string> written_path(std::string_view page_path, std::string_view href) {
    auto base = source_url(page_path);
    if (!base) return std::nullopt;
    auto resolved = combine(*base, href);
    if (!resolved) return std::nullopt;
    return file_path(resolved->url);
}

ConvResult<std::string> windows_path(std::string_view url) {
    auto cut = without_query(url);
    if (!cut) return tl::unexpected(std::move(cut.error()));
    return file_url_to_path(*cut, PATH_CAPACITY);
}

std::string OpenedFile::real_path() const {
    return files::real_path_of(file_.descriptor(), path_).value_or(std::string());
}

// Appends up to `count` bytes read from the file to `out`; answers false on a failed read.
// Fewer bytes are appended only at the end of the file.
bool OpenedFile::append_read(std::string& out, std::size_t count) {
    const std::size_t start = out.size();
    // The string grows first so that the system writes straight into it; the unused tail is cut
    // off after the loop. After a failed read that tail is still there, so the caller must drop
    // the string.
    out.resize(start + count);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(file_.descriptor(), out.data() + start + done, count - done);
        if (n < 0) {
            // A signal that interrupts the call before data came is no failure; the same read is
            // tried again.
            if (errno == EINTR) continue;
            read_error_ = errno;
            return false;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    out.resize(start + done);
    return true;
}

ConvResult<std::string> OpenedFile::read_some(std::size_t count) {
    std::string out;
    if (!append_read(out, count)) return unreadable();
    return out;
}

ConvResult<std::string> OpenedFile::read_rest(std::uint64_t limit) {
    const std::uint64_t size = file_.size();
    if (size > limit) return qf::fail_code(E_FILE_TOO_LARGE);
    // The size seen at the open and one byte more, which tells whether the file grew; then
    // blocks until the end.
    auto bytes = read_some(static_cast<std::size_t>(size) + 1);
    // A failed read leaves here too. With a size of 10, 11 bytes were asked for: 10 or fewer mean
    // the end was reached, 11 mean the file grew.
    if (!bytes || bytes->size() <= size) return bytes;
    constexpr std::size_t BLOCK = std::size_t{1} << 16;
    for (;;) {
        if (bytes->size() > limit) return qf::fail_code(E_FILE_TOO_LARGE);
        auto more = read_some(BLOCK);
        if (!more) return more;
        bytes->append(*more);
        if (more->size() < BLOCK) return bytes;
    }
}

crawl::FileResult<OpenedFile> open_file_url_result(std::string_view url) {
    auto cut = without_query(url);
    if (!cut) return tl::unexpected(crawl::FileError{EINVAL, crawl::os_error_text(EINVAL)});
    auto windows = file_url_to_path(*cut, PATH_CAPACITY);
    if (!windows) {
        // The error is a variant, so its kind is tested before `std::get`, which throws on another
        // kind.
        const int number = std::holds_alternative<qf::DllCode>(windows.error()) &&
                                   std::get<qf::DllCode>(windows.error()).code == E_URL_TOO_LONG
                               ? ENAMETOOLONG
                               : EINVAL;
        return tl::unexpected(crawl::FileError{number, crawl::os_error_text(number)});
    }
    std::string path = with_forward_slashes(lenient_utf8_text(*windows));

    auto opened = files::OpenFile::open_regular(path);
    // Just a missing name starts the search by other letter case; a folder or a denied file keeps
    // its own error, and an exact name wins.
    if (!opened && opened.error().number == ENOENT) {
        if (auto found = crawl::find_path_nocase(path)) {
            // The found path replaces the written one, so `path()` names the file really opened.
            // If this second open fails, its error is the one reported.
            path = found->native();
            opened = files::OpenFile::open_regular(path);
        }
    }
    if (!opened) return tl::unexpected(std::move(opened.error()));
    return OpenedFile(std::move(*opened), std::move(path));
}

std::optional<OpenedFile> open_file_url(std::string_view url) {
    auto opened = open_file_url_result(url);
    if (!opened) return std::nullopt;
    return std::move(*opened);
}

namespace {

// Whether the path of a file URL names no file as written and several in other letter cases.
bool names_several_files(std::string_view url) {
    const std::optional<std::string> path = file_path(url);
    return path && crawl::match_path_nocase(*path).candidates.size() >= 2;
}

}  // namespace

bool CaseKeys::keeps_case(std::string_view url, std::string_view page_key) {
    // Without ASCII capitals there is no letter case to keep, so the disk and the record are left
    // alone.
    if (std::none_of(url.begin(), url.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) return false;
    // The record is keyed by the URL alone: a later call with another `page_key` gets the first
    // answer. The entry is filled in below, and stays valid because nothing is inserted meanwhile.
    const auto [entry, fresh] = known_.try_emplace(std::string(url), false);
    if (!fresh) return entry->second;
    const auto own = open_file_url(url);
    if (!own) {
        entry->second = names_several_files(url);
        return entry->second;
    }
    const auto lowered = open_file_url(page_key);
    // If "A.htm" and "a.htm" both exist, their identities differ and the case is kept. If just
    // "A.htm" exists, the lowered key finds the same file and the answer is false.
    entry->second = lowered ? lowered->identity() != own->identity() : names_several_files(page_key);
    return entry->second;
}

ConvResult<std::optional<std::string>> read_file(std::string_view url) { return read_file(url, FileOpened()); }

ConvResult<std::optional<std::string>> read_file(std::string_view url, const FileOpened& opened) {
    auto file = open_file_url(url);
    if (!file) return std::optional<std::string>();
    // An empty function is not called. A refusal by `opened` looks to the caller like a file that
    // did not open, not like an error.
    if (opened && !opened(*file)) return std::optional<std::string>();
    auto bytes = file->read_rest(MAX_FILE_BYTES);
    if (!bytes) return tl::unexpected(std::move(bytes.error()));
    return std::optional<std::string>(std::move(*bytes));
}

}  // namespace quorbel::conv::link
