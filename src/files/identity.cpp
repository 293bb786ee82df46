#include "files/identity.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace quorbel::files {

FileId of_status(const struct stat& status) {
    return FileId{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

std::optional<FileId> of_path(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return of_status(status);
}

std::optional<FileId> of_entry(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
    return of_status(status);
}

std::optional<FileId> of_descriptor(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::nullopt;
    return of_status(status);
}

std::optional<std::string> real_path(const std::filesystem::path& path) {
    struct Freed {
        void operator()(char* p) const { std::free(p); }  // NOLINT: realpath's own allocation
    };
    const std::unique_ptr<char, Freed> resolved(::realpath(path.empty() ? "." : path.c_str(), nullptr));
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

std::optional<std::string> real_path_of(int fd, const std::filesystem::path& path) {
    // The name the system keeps for the open file; a file removed since has " (deleted)"
    // after it, and is asked again by its path.
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::array<char, PATH_MAX + 1> buffer{};
    const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (n > 0 && static_cast<std::size_t>(n) < buffer.size() && buffer[0] == '/') {
        std::string name(buffer.data(), static_cast<std::size_t>(n));
        struct stat named {};
        struct stat open {};
        // The name is the file's only while it still names that file.
        if (::stat(name.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 && of_status(named) == of_status(open)) {
            return name;
        }
    }
    return real_path(path);
}

}  // namespace quorbel::files
