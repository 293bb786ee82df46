#include "diag/write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <string_view>

#include "diag.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::diag {

namespace {

std::atomic<std::uint64_t> temp_counter{0};

constexpr int TEMP_ATTEMPTS = 16;

// The error of one step: a system error number, or a write that wrote nothing.
struct IoError {
    int number = 0;  // 0: a write that wrote nothing
};

std::string describe(IoError e) {
    return e.number == 0 ? std::string("failed to write whole buffer") : os_error_text(e.number);
}

std::string path_text(const std::filesystem::path& path) { return quorbel_format::utf8::lossy(path.native()); }

std::string cannot_write(const std::filesystem::path& path, std::string_view error, std::string_view note = {}) {
    std::string out = "cannot write ";
    out.append(path_text(path)).append(": ").append(error).append(note);
    return out;
}

std::string already_exists(const std::filesystem::path& path) {
    return file_error("output file already exists (it is never replaced without --force)", path, std::nullopt,
                      "add --force to replace it, or give another output path with -o");
}

// Opens a new file for writing, failing when the name exists.
int create_exclusive(const std::filesystem::path& path) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Writes all the bytes and flushes them to disk.
tl::expected<void, IoError> write_and_sync(int fd, quorbel_format::ByteView bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return tl::unexpected(IoError{errno});
        }
        if (n == 0) return tl::unexpected(IoError{0});
        done += static_cast<std::size_t>(n);
    }
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return tl::unexpected(IoError{errno});
    }
    return {};
}

// Removal of a temporary file; its own failure is ignored.
void remove_quietly(const std::filesystem::path& path) { (void)::unlink(path.c_str()); }

// The last component, when it is a plain file name.
bool has_plain_file_name(const std::filesystem::path& path) {
    const std::string_view native = path.native();
    if (native.empty() || native.back() == '/') return false;
    const std::size_t slash = native.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? native : native.substr(slash + 1);
    return name != "." && name != "..";
}

// Without a rename or link: creates the target itself, exclusively, and writes it.
tl::expected<void, std::string> write_directly(const std::filesystem::path& path, quorbel_format::ByteView bytes) {
    const int fd = create_exclusive(path);
    if (fd < 0) {
        const int e = errno;
        if (e == EEXIST) return tl::unexpected(already_exists(path));
        return tl::unexpected(cannot_write(path, describe(IoError{e})));
    }
    auto written = write_and_sync(fd, bytes);
    ::close(fd);
    if (!written) {
        remove_quietly(path);
        if (written.error().number == EEXIST) return tl::unexpected(already_exists(path));
        return tl::unexpected(cannot_write(path, describe(written.error())));
    }
    return {};
}

}  // namespace

std::uint64_t peek_temp_counter() { return temp_counter.load(); }

tl::expected<void, std::string> write_no_clobber(const std::filesystem::path& path, bool force,
                                                 quorbel_format::ByteView bytes) {
    if (!has_plain_file_name(path)) return tl::unexpected(cannot_write(path, "invalid input parameter"));

    const std::string name = path.filename().native();
    const std::string pid = std::to_string(::getpid());
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < TEMP_ATTEMPTS && fd < 0; ++attempt) {
        const std::uint64_t counter = temp_counter.fetch_add(1);
        temp = path.parent_path() / ("." + name + "." + pid + "." + std::to_string(counter) + ".tmp");
        fd = create_exclusive(temp);
        if (fd < 0 && errno != EEXIST) return tl::unexpected(cannot_write(path, describe(IoError{errno})));
    }
    if (fd < 0) {
        return tl::unexpected("cannot write " + path_text(path) + ": temporary file " + path_text(temp) +
                              " already exists (left by an interrupted run?); remove it and retry");
    }

    auto written = write_and_sync(fd, bytes);
    ::close(fd);
    if (!written) {
        remove_quietly(temp);
        return tl::unexpected(cannot_write(path, describe(written.error())));
    }

    if (force) {
        if (::rename(temp.c_str(), path.c_str()) == 0) return {};
        const int e = errno;
        remove_quietly(temp);
        const bool denied = e == EACCES || e == EPERM;
        return tl::unexpected(
            cannot_write(path, describe(IoError{e}), denied ? " (the file may be open in another program)" : ""));
    }

    if (::link(temp.c_str(), path.c_str()) == 0) {
        remove_quietly(temp);
        return {};
    }
    const int e = errno;
    if (e == EEXIST) {
        remove_quietly(temp);
        return tl::unexpected(already_exists(path));
    }
    // A file system without hard links: write the target itself.
    auto direct = write_directly(path, bytes);
    remove_quietly(temp);
    return direct;
}

}  // namespace quorbel::diag
