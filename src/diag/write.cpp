#include "diag/write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <string_view>
#include <system_error>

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

std::string path_text(const std::filesystem::path& path) { return quorbel_format::utf8::lossy(path.native()); }

tl::unexpected<WriteError> system_error(const std::filesystem::path& path, IoError e, bool denied_replace = false) {
    return tl::unexpected<WriteError>(write_error::System{path, e.number, denied_replace});
}

tl::unexpected<WriteError> already_exists(const std::filesystem::path& path) {
    return tl::unexpected<WriteError>(write_error::Exists{path});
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
tl::expected<void, WriteError> write_directly(const std::filesystem::path& path, quorbel_format::ByteView bytes) {
    const int fd = create_exclusive(path);
    if (fd < 0) {
        const int e = errno;
        if (e == EEXIST) return already_exists(path);
        return system_error(path, IoError{e});
    }
    auto written = write_and_sync(fd, bytes);
    ::close(fd);
    if (!written) {
        remove_quietly(path);
        if (written.error().number == EEXIST) return already_exists(path);
        return system_error(path, written.error());
    }
    return {};
}

}  // namespace

std::uint64_t peek_temp_counter() { return temp_counter.load(); }

std::string to_text(const WriteError& error) {
    using namespace write_error;
    if (const auto* e = std::get_if<Exists>(&error)) {
        return file_error("output file already exists (it is never replaced without --force)", e->path, std::nullopt,
                          "add --force to replace it, or give another output path with -o");
    }
    std::string out = "cannot write ";
    if (const auto* e = std::get_if<NotAFileName>(&error)) {
        out.append(path_text(e->path)).append(": invalid input parameter");
    } else if (const auto* t = std::get_if<TemporaryTaken>(&error)) {
        out.append(path_text(t->path)).append(": temporary file ").append(path_text(t->last));
        out.append(" already exists (left by an interrupted run?); remove it and retry");
    } else {
        const auto& sys = std::get<System>(error);
        out.append(path_text(sys.path)).append(": ");
        out.append(sys.number == 0 ? std::string("failed to write whole buffer") : os_error_text(sys.number));
        if (sys.denied_replace) out.append(" (the file may be open in another program)");
    }
    return out;
}

tl::expected<void, WriteError> write_no_clobber(const std::filesystem::path& path, bool force,
                                                quorbel_format::ByteView bytes) {
    if (!has_plain_file_name(path)) return tl::unexpected<WriteError>(write_error::NotAFileName{path});

    const std::string name = path.filename().native();
    const std::string pid = std::to_string(::getpid());
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < TEMP_ATTEMPTS && fd < 0; ++attempt) {
        const std::uint64_t counter = temp_counter.fetch_add(1);
        temp = path.parent_path() / ("." + name + "." + pid + "." + std::to_string(counter) + ".tmp");
        fd = create_exclusive(temp);
        if (fd < 0 && errno != EEXIST) return system_error(path, IoError{errno});
    }
    if (fd < 0) return tl::unexpected<WriteError>(write_error::TemporaryTaken{path, temp});

    auto written = write_and_sync(fd, bytes);
    ::close(fd);
    if (!written) {
        remove_quietly(temp);
        return system_error(path, written.error());
    }

    if (force) {
        if (::rename(temp.c_str(), path.c_str()) == 0) return {};
        const int e = errno;
        remove_quietly(temp);
        return system_error(path, IoError{e}, e == EACCES || e == EPERM);
    }

    if (::link(temp.c_str(), path.c_str()) == 0) {
        remove_quietly(temp);
        return {};
    }
    const int e = errno;
    if (e == EEXIST) {
        remove_quietly(temp);
        return already_exists(path);
    }
    // A file system without hard links: write the target itself.
    auto direct = write_directly(path, bytes);
    remove_quietly(temp);
    return direct;
}

bool path_taken(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, ec);
    return !ec && status.type() != std::filesystem::file_type::not_found;
}

std::string output_exists_error(const std::filesystem::path& path) {
    return to_text(WriteError{write_error::Exists{path}});
}

RunResult<void> create_output_file(const std::filesystem::path& path, bool force, quorbel_format::ByteView bytes) {
    if (path_taken(path) && !force) return tl::unexpected(RunError{output_exists_error(path)});
    auto written = write_no_clobber(path, force, bytes);
    if (!written) return tl::unexpected(RunError{to_text(written.error())});
    return {};
}

}  // namespace quorbel::diag
