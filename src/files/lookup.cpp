#include "files/lookup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::crawl {

namespace {

namespace fs = std::filesystem;

// The listing of a folder: each lower-cased name (the Unicode lower case of its text) to the
// first name in byte order that has it, so that a name is looked up at once, not by a scan of
// the folder; and the lower-cased names that two names or more have, each to all of them in byte
// order.
struct Listing {
    std::unordered_map<std::string, std::string> first;
    std::unordered_map<std::string, std::vector<std::string>> shared;
};

// The listing of a folder ("" is the current folder); entries that cannot be read are left out,
// a folder that cannot be read is empty.
Listing list_folder(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().native());
    }
    std::sort(names.begin(), names.end());
    Listing out;
    out.first.reserve(names.size());
    for (std::string& name : names) {
        std::string lower = text::to_lower(quorbel_format::utf8::lossy(name));
        const auto at = out.first.find(lower);
        if (at == out.first.end()) {
            out.first.emplace(std::move(lower), std::move(name));
            continue;
        }
        std::vector<std::string>& all = out.shared[std::move(lower)];
        if (all.empty()) all.push_back(at->second);
        all.push_back(std::move(name));
    }
    return out;
}

// The listings this thread has read, by folder, since it started or last forgot them.
std::unordered_map<std::string, Listing>& thread_listings() {
    thread_local std::unordered_map<std::string, Listing> listings;
    return listings;
}

const Listing& cached_listing(const std::string& folder) {
    std::unordered_map<std::string, Listing>& listings = thread_listings();
    auto found = listings.find(folder);
    if (found == listings.end()) found = listings.emplace(folder, list_folder(folder)).first;
    return found->second;
}

bool has_metadata(const std::string& path) {
    struct stat st {};
    return ::stat(path.empty() ? "." : path.c_str(), &st) == 0;
}

std::string joined(const std::string& folder, std::string_view name) {
    std::string out = folder;
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

FileError system_error(int number) { return FileError{number, os_error_text(number)}; }

// The error of a file not found as written that names, when the look-up without regard to
// letter case met two names or more, what it met.
FileError not_found_error(FileError error, const fs::path& path) {
    const NocaseMatch match = match_path_nocase(path);
    if (match.candidates.size() >= 2) error.text.append("; ").append(ambiguity_text(match.candidates));
    return error;
}

}  // namespace

bool names_folder(std::string_view path) {
    return path.ends_with('/') || path == "." || path.ends_with("/.") || path == ".." || path.ends_with("/..");
}

std::string os_error_text(int error_number) {
    std::array<char, 256> buffer{};
    // The GNU form answers a pointer to the text (not always into the buffer).
    const char* text = ::strerror_r(error_number, buffer.data(), buffer.size());
    std::string out = quorbel_format::utf8::lossy(text != nullptr ? std::string_view(text) : std::string_view());
    out.append(" (os error ").append(std::to_string(error_number)).append(")");
    return out;
}

namespace {

// The whole of the regular file at a path, at most `limit` bytes; with `known`, its identity,
// real path and the path opened (the bytes are then left to the caller to move there), and with
// a site too, nothing read of a file a symbolic link leads out of it.
FileResult<quorbel_format::Bytes> read_whole(const fs::path& path, std::uint64_t limit, KnownFile* known,
                                             const std::vector<SiteFolder>* site = nullptr) {
    auto file = files::OpenFile::open(path);
    if (!file) return tl::unexpected(std::move(file.error()));
    const int fd = file->descriptor();
    if (known != nullptr) {
        known->id = files::of_status(file->status());
        known->real_path = files::real_path_of(fd, path).value_or(std::string());
        known->path = path.native();
        if (site != nullptr && led_out_of_site(*site, known->path, known->real_path)) {
            known->led_out = true;
            return quorbel_format::Bytes();
        }
    }
    if (auto error = file->not_regular()) return tl::unexpected(std::move(*error));
    const std::uint64_t size = file->size();
    if (size > limit) return tl::unexpected(system_error(EFBIG));
    // One byte more than the size said, so that the end shows without growing; a file that
    // grew meanwhile is read on, up to the bound.
    quorbel_format::Bytes bytes(static_cast<std::size_t>(size) + 1);
    std::size_t have = 0;
    for (;;) {
        if (have == bytes.size()) {
            bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit + 1, std::uint64_t{bytes.size()} * 2)));
        }
        const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return tl::unexpected(system_error(errno));
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
        if (have > limit) return tl::unexpected(system_error(EFBIG));
    }
    bytes.resize(have);
    return bytes;
}

}  // namespace

FileResult<quorbel_format::Bytes> read_file(const fs::path& path, std::uint64_t limit) {
    return read_whole(path, limit, nullptr);
}

FileResult<quorbel_format::Bytes> read_file_nocase(const fs::path& path) {
    auto bytes = read_file(path, MAX_PAGE_BYTES);
    if (bytes || bytes.error().number != ENOENT) return bytes;
    const auto found = find_path_nocase(path);
    if (!found) return tl::unexpected(not_found_error(std::move(bytes.error()), path));
    return read_file(*found, MAX_PAGE_BYTES);
}

FileResult<KnownFile> read_known_file_nocase(const fs::path& path, const std::vector<SiteFolder>* site) {
    KnownFile known;
    auto bytes = read_whole(path, MAX_PAGE_BYTES, &known, site);
    if (!bytes && bytes.error().number == ENOENT) {
        if (const auto found = find_path_nocase(path)) {
            bytes = read_whole(*found, MAX_PAGE_BYTES, &known, site);
        } else {
            return tl::unexpected(not_found_error(std::move(bytes.error()), path));
        }
    }
    if (!bytes) return tl::unexpected(std::move(bytes.error()));
    known.bytes = std::move(*bytes);
    return known;
}

bool inside_folder(std::string_view real_path, std::string_view folder) {
    if (folder.empty() || !real_path.starts_with(folder)) return false;
    if (real_path.size() == folder.size() || folder.back() == '/') return true;
    return real_path[folder.size()] == '/';
}

SiteFolder site_folder(std::string_view page) {
    const std::string path = normalise_path(page);
    const std::size_t slash = path.rfind('/');
    std::string folder = ".";
    if (slash != std::string::npos) folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    std::string real = files::real_path(folder).value_or(folder);
    return SiteFolder{std::move(real), std::move(folder)};
}

void add_site_folder(std::vector<SiteFolder>& site, std::string_view page) {
    SiteFolder folder = site_folder(page);
    const auto same = [&folder](const SiteFolder& other) {
        return other.real == folder.real && other.written == folder.written;
    };
    if (std::none_of(site.begin(), site.end(), same)) site.push_back(std::move(folder));
}

std::vector<SiteFolder> site_of(const std::vector<std::string>& pages) {
    std::vector<SiteFolder> site;
    for (const std::string& page : pages) add_site_folder(site, page);
    return site;
}

bool led_out_of_site(const std::vector<SiteFolder>& site, std::string_view path, std::string_view real_path) {
    const auto in_real = [real_path](const SiteFolder& folder) { return inside_folder(real_path, folder.real); };
    if (!real_path.empty() && std::any_of(site.begin(), site.end(), in_real)) return false;
    const std::string written = normalise_path(path);
    return std::any_of(site.begin(), site.end(),
                       [&written](const SiteFolder& folder) { return inside_folder(written, folder.written); });
}

namespace {

// `forward_slashes` of a path already normalised.
std::string forward_slashes_of_normal(std::string_view normal) {
    std::string key = quorbel_format::utf8::lossy(normal);
    std::replace(key.begin(), key.end(), '\\', '/');
    return text::to_lower(key);
}

// `match_path_nocase` of a path already normalised (`given` is the path as given, whose form
// tells whether it names a folder).
NocaseMatch match_normal_path_nocase(const std::string& normal, std::string_view given) {
    NocaseMatch out;
    std::string built;
    std::string_view rest = normal;
    if (rest.starts_with('/')) {
        built = "/";
        rest.remove_prefix(1);
    }
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view name = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        std::string exact = joined(built, name);
        if (name == ".." || has_metadata(exact)) {
            built = std::move(exact);
            continue;
        }
        const std::string wanted = text::to_lower(quorbel_format::utf8::lossy(name));
        const Listing& listing = cached_listing(built);
        const auto match = listing.first.find(wanted);
        if (match == listing.first.end()) return out;
        if (const auto shared = listing.shared.find(wanted); shared != listing.shared.end()) {
            out.candidates.reserve(shared->second.size());
            for (const std::string& other : shared->second) out.candidates.push_back(joined(built, other));
            return out;
        }
        built = joined(built, match->second);
    }
    if (built.empty()) return out;
    if (names_folder(given) && built.back() != '/') built.push_back('/');
    out.path = fs::path(std::move(built));
    return out;
}

std::optional<fs::path> find_normal_path_nocase(const std::string& normal, std::string_view given) {
    return match_normal_path_nocase(normal, given).path;
}

}  // namespace

std::string forward_slashes(const fs::path& path) { return forward_slashes_of_normal(normalise_path(path.native())); }

std::string page_key(const fs::path& path) {
    // A file's key starts with the byte FF, which no text (valid UTF-8) holds. The path is
    // normalised once: normalising a normal path changes nothing.
    const std::string normal = normalise_path(path.native());
    if (has_metadata(normal)) return "\xFF" + plain_slashes(normal);
    if (const std::optional<fs::path> found = find_normal_path_nocase(normal, normal)) {
        return "\xFF" + plain_slashes(*found);
    }
    return forward_slashes_of_normal(normal);
}

const std::string& PageKeys::key(const std::string& path) {
    const auto [entry, fresh] = keys_.try_emplace(path);
    if (fresh) entry->second = page_key(path);
    return entry->second;
}

std::string plain_slashes(const fs::path& path) {
    std::string key = quorbel_format::utf8::lossy(path.native());
    std::replace(key.begin(), key.end(), '\\', '/');
    return key;
}

std::string current_folder() {
    std::string buffer(256, '\0');
    // Folder names are bounded by the system; stop growing far beyond any real path.
    while (buffer.size() <= (std::size_t{1} << 20)) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::char_traits<char>::length(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
    return {};
}

std::string normalise_path(std::string_view given, std::string_view current) {
    const bool absolute = !given.empty() && given.front() == '/';
    const bool rooted = absolute || (!current.empty() && current.front() == '/');

    // Room for every component at once: a path has at most one more than its slashes.
    std::vector<std::string_view> parts;
    parts.reserve(static_cast<std::size_t>(std::count(given.begin(), given.end(), '/')) +
                  (absolute ? 0 : static_cast<std::size_t>(std::count(current.begin(), current.end(), '/'))) + 2);
    auto add_components = [&parts](std::string_view part_list) {
        std::size_t at = 0;
        while (at <= part_list.size()) {
            std::size_t end = part_list.find('/', at);
            if (end == std::string_view::npos) end = part_list.size();
            const std::string_view part = part_list.substr(at, end - at);
            if (part == "..") {
                // Climbs out of the component before it; with none, it is kept for now (a
                // relative path still names the same place; the root drops it below).
                if (!parts.empty() && parts.back() != "..") {
                    parts.pop_back();
                } else {
                    parts.push_back(part);
                }
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            at = end + 1;
        }
    };
    if (!absolute) add_components(current);
    add_components(given);
    if (rooted) {
        // Above the root there is nothing: leading ".." components of an absolute path vanish.
        std::size_t skip = 0;
        while (skip < parts.size() && parts[skip] == "..") ++skip;
        parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(skip));
    }

    std::string out;
    if (rooted) out.push_back('/');
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out.push_back('/');
        out.append(parts[i]);
    }
    return out;
}

std::string normalise_path(std::string_view path) {
    if (!path.empty() && path.front() == '/') return normalise_path(path, {});
    return normalise_path(path, current_folder());
}

std::optional<fs::path> find_path_nocase(const fs::path& path) {
    const std::string_view given = path.native();
    return find_normal_path_nocase(normalise_path(given), given);
}

NocaseMatch match_path_nocase(const fs::path& path) {
    const std::string_view given = path.native();
    return match_normal_path_nocase(normalise_path(given), given);
}

std::string ambiguity_text(const std::vector<std::string>& candidates) {
    std::string out = "it matches " + std::to_string(candidates.size()) + " files in other letter cases, ";
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (i > 0) out.append(i + 1 == candidates.size() ? " and " : ", ");
        out.append(quorbel_format::utf8::lossy(candidates[i]));
    }
    return out;
}

void forget_listings() {
    // Swapped out, not cleared: a cleared map keeps its buckets.
    std::unordered_map<std::string, Listing> dropped;
    dropped.swap(thread_listings());
}

std::string path_as_found(std::string_view given) {
    const std::string path(given);
    if (path.empty() || names_folder(path) || has_metadata(path)) return path;
    std::optional<fs::path> found = find_path_nocase(path);
    if (!found) {
        // The folder found, and the last name as given.
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos) return path;
        const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
        if (has_metadata(folder)) return path;
        found = find_path_nocase(folder);
        if (!found) return path;
        *found /= path.substr(slash + 1);
    }
    const std::string whole = quorbel_format::utf8::lossy(found->native());
    if (path.front() == '/') return whole;
    // Relative: the leading ".." of the path given, then as many names of the path found as
    // the path given has after them (the look-up answers one name for each of its names).
    const std::string relative = normalise_path(path, {});
    std::size_t parents = 0;
    std::size_t names = 0;
    std::string_view rest = relative;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view name = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (name == ".." && names == 0) {
            ++parents;
        } else {
            ++names;
        }
    }
    std::size_t from = whole.size();
    for (std::size_t taken = 0; taken < names; ++taken) {
        const std::size_t slash = from == 0 ? std::string::npos : whole.rfind('/', from - 1);
        if (slash == std::string::npos) return whole.size() > 0 && whole.front() != '/' ? whole : path;
        from = slash;
    }
    std::string out;
    for (std::size_t i = 0; i < parents; ++i) out.append("../");
    out.append(whole, from + 1);
    return out;
}

bool regular_file_nocase(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return true;
    const auto found = find_path_nocase(path);
    return found && std::filesystem::is_regular_file(*found, ec);
}

}  // namespace quorbel::crawl

namespace quorbel::files {

crawl::FileResult<OpenFile> OpenFile::open(const std::filesystem::path& path) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return tl::unexpected(crawl::system_error(errno));
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int number = errno;
        ::close(fd);
        return tl::unexpected(crawl::system_error(number));
    }
    return OpenFile(fd, status);
}

crawl::FileResult<OpenFile> OpenFile::open_regular(const std::filesystem::path& path) {
    auto file = open(path);
    if (!file) return file;
    if (auto error = file->not_regular()) return tl::unexpected(std::move(*error));
    return file;
}

OpenFile::OpenFile(OpenFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), status_(other.status_) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        status_ = other.status_;
    }
    return *this;
}

OpenFile::~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::uint64_t OpenFile::size() const { return static_cast<std::uint64_t>(status_.st_size); }

std::optional<crawl::FileError> OpenFile::not_regular() const {
    // A folder reads as the system's own error; a device or a pipe might never end.
    if (S_ISDIR(status_.st_mode)) return crawl::system_error(EISDIR);
    if (!S_ISREG(status_.st_mode)) return crawl::FileError{0, "not a regular file"};
    return std::nullopt;
}

crawl::FileResult<quorbel_format::Bytes> OpenFile::read_at(std::uint64_t offset, std::size_t count) const {
    quorbel_format::Bytes bytes(count);
    std::size_t have = 0;
    while (have < count) {
        const ssize_t n = ::pread(fd_, bytes.data() + have, count - have, static_cast<off_t>(offset + have));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return tl::unexpected(crawl::system_error(errno));
        if (n == 0) return tl::unexpected(crawl::FileError{0, "the file is shorter than when it was opened"});
        have += static_cast<std::size_t>(n);
    }
    return bytes;
}

}  // namespace quorbel::files
