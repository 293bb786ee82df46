#include "files/write.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

#include "files/lookup.hpp"
#include "quorbel_format/pdb.hpp"

namespace quorbel::diag {

namespace {

std::atomic<std::uint64_t> temp_counter{0};

constexpr int TEMP_ATTEMPTS = 16;

// The temporary files being written, where a signal handler finds them: a fixed table of
// slots (no allocation, no lock), each free, being filled, or armed with the path of a file
// that may exist. A slot is armed before its file is created and freed only once the file is
// gone (renamed or removed), so the handler removes every temporary file there is, and
// perhaps a name not created yet, which it cannot harm: the names hold this process's id.
constexpr int SLOT_FREE = 0;
constexpr int SLOT_FILLING = 1;
constexpr int SLOT_ARMED = 2;
constexpr std::size_t TEMP_SLOTS = 8;
constexpr std::size_t TEMP_PATH_CAPACITY = 4096;  // PATH_MAX, NUL included

struct TempSlot {
    std::atomic<int> state{SLOT_FREE};
    std::array<char, TEMP_PATH_CAPACITY> path{};
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots without a lock");

// Shared with the signal handler; written only through `ArmedTemporary`.
std::array<TempSlot, TEMP_SLOTS> temp_slots;

// Removes every armed temporary file, then ends the process by the same signal: the handler
// was installed with SA_RESETHAND, so the signal raised again takes its default action as
// soon as the handler returns. Only async-signal-safe calls (unlink, raise).
void remove_temporaries_on_signal(int signal_number) {
    const int saved = errno;
    for (TempSlot& slot : temp_slots)
        if (slot.state.load(std::memory_order_acquire) == SLOT_ARMED) (void)::unlink(slot.path.data());
    errno = saved;
    (void)::raise(signal_number);
}

// Gives SIGINT and SIGTERM the handler above, once per process; a signal the process was
// started with ignored (nohup, a background job) or that someone else handles stays as it
// is.
void install_signal_cleanup() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (const int signal_number : {SIGINT, SIGTERM}) {
            struct sigaction old {};
            if (::sigaction(signal_number, nullptr, &old) != 0) continue;
            if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
            struct sigaction action {};
            action.sa_handler = remove_temporaries_on_signal;
            sigemptyset(&action.sa_mask);
            sigaddset(&action.sa_mask, SIGINT);
            sigaddset(&action.sa_mask, SIGTERM);
            action.sa_flags = static_cast<int>(SA_RESETHAND);  // the flag is the sign bit of an int
            (void)::sigaction(signal_number, &action, nullptr);
        }
    });
}

// A slot armed with one temporary path for the life of the object. A path too long for a
// slot, or a table full, leaves the file unregistered: a later run removes it as stale.
class ArmedTemporary {
public:
    explicit ArmedTemporary(const std::filesystem::path& path) {
        const std::string& native = path.native();
        if (native.size() >= TEMP_PATH_CAPACITY) return;
        for (std::size_t i = 0; i < TEMP_SLOTS; ++i) {
            int expected = SLOT_FREE;
            if (!temp_slots[i].state.compare_exchange_strong(expected, SLOT_FILLING, std::memory_order_acquire))
                continue;
            std::memcpy(temp_slots[i].path.data(), native.c_str(), native.size() + 1);
            temp_slots[i].state.store(SLOT_ARMED, std::memory_order_release);
            slot_ = i;
            return;
        }
    }
    ~ArmedTemporary() {
        if (slot_ < TEMP_SLOTS) temp_slots[slot_].state.store(SLOT_FREE, std::memory_order_release);
    }
    ArmedTemporary(const ArmedTemporary&) = delete;
    ArmedTemporary& operator=(const ArmedTemporary&) = delete;

private:
    std::size_t slot_ = TEMP_SLOTS;
};

// A decimal number as the writer writes it: digits only, no leading zero (but "0" itself).
std::optional<std::uint64_t> plain_decimal(std::string_view text) {
    if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The process id of a temporary name of the target's, or none: "." + name + "." + pid + "." +
// counter + ".tmp".
std::optional<pid_t> temporary_pid(std::string_view entry, std::string_view name) {
    constexpr std::string_view SUFFIX = ".tmp";
    if (entry.size() <= name.size() + 2 + SUFFIX.size() || entry.front() != '.' || !entry.ends_with(SUFFIX))
        return std::nullopt;
    if (entry.substr(1, name.size()) != name || entry[1 + name.size()] != '.') return std::nullopt;
    const std::string_view numbers = entry.substr(name.size() + 2, entry.size() - name.size() - 2 - SUFFIX.size());
    const std::size_t dot = numbers.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const auto pid = plain_decimal(numbers.substr(0, dot));
    if (!pid || !plain_decimal(numbers.substr(dot + 1))) return std::nullopt;
    if (*pid == 0 || *pid > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) return std::nullopt;
    return static_cast<pid_t>(*pid);
}

// Whether no process of that id runs: the system says there is none (a process of another
// user answers EPERM, and runs).
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// The error of one step: a system error number, or a write that wrote nothing.
struct IoError {
    int number = 0;  // 0: a write that wrote nothing
};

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
    // The target is this run's own from here: a signal removes it with the temporaries.
    const ArmedTemporary armed(path);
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

Standing standing_at(const std::filesystem::path& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return Standing::Nothing;
    if (S_ISREG(st.st_mode)) return Standing::RegularFile;
    if (S_ISDIR(st.st_mode)) return Standing::Folder;
    if (S_ISFIFO(st.st_mode)) return Standing::Fifo;
    if (S_ISCHR(st.st_mode)) return Standing::CharacterDevice;
    if (S_ISBLK(st.st_mode)) return Standing::BlockDevice;
    if (S_ISSOCK(st.st_mode)) return Standing::Socket;
    return Standing::Other;
}

std::string_view standing_text(Standing standing) {
    switch (standing) {
        case Standing::Nothing: return "nothing";
        case Standing::RegularFile: return "a regular file";
        case Standing::Folder: return "a folder";
        case Standing::Fifo: return "a FIFO (named pipe)";
        case Standing::CharacterDevice: return "a character device";
        case Standing::BlockDevice: return "a block device";
        case Standing::Socket: return "a socket";
        case Standing::Other: break;
    }
    return "a special file";
}

std::vector<std::filesystem::path> remove_stale_temporaries(const std::filesystem::path& target) {
    std::vector<std::filesystem::path> removed;
    const std::string name = target.filename().native();
    if (name.empty()) return removed;
    const std::filesystem::path folder = target.parent_path();
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr) return removed;
    const pid_t own = ::getpid();
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view entry_name = entry->d_name;
        const std::optional<pid_t> pid = temporary_pid(entry_name, name);
        if (!pid || *pid == own || !process_gone(*pid)) continue;
        const std::filesystem::path stale = folder / std::string(entry_name);
        struct stat st {};
        if (::lstat(stale.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlink(stale.c_str()) == 0) removed.push_back(stale);
    }
    ::closedir(listing);
    return removed;
}

tl::expected<void, WriteError> write_no_clobber(const std::filesystem::path& path, bool force,
                                                quorbel_format::ByteView bytes) {
    if (!has_plain_file_name(path)) return tl::unexpected<WriteError>(write_error::NotAFileName{path});
    // Only a regular file is replaced: a folder, a FIFO or a device keeps its place.
    if (const Standing standing = standing_at(path); standing != Standing::Nothing && standing != Standing::RegularFile)
        return tl::unexpected<WriteError>(write_error::NotRegular{path, standing});

    install_signal_cleanup();
    (void)remove_stale_temporaries(path);
    const std::string name = path.filename().native();
    const std::string pid = std::to_string(::getpid());
    std::filesystem::path temp;
    std::optional<ArmedTemporary> armed;
    int fd = -1;
    for (int attempt = 0; attempt < TEMP_ATTEMPTS && fd < 0; ++attempt) {
        const std::uint64_t counter = temp_counter.fetch_add(1);
        temp = path.parent_path() / ("." + name + "." + pid + "." + std::to_string(counter) + ".tmp");
        armed.reset();
        armed.emplace(temp);
        fd = create_exclusive(temp);
        if (fd < 0 && errno != EEXIST) {
            const int e = errno;
            armed.reset();
            return system_error(path, IoError{e});
        }
    }
    if (fd < 0) {
        armed.reset();
        return tl::unexpected<WriteError>(write_error::TemporaryTaken{path, temp});
    }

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

std::optional<UnwritableFolder> unwritable_folder(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::absolute(path, ec).parent_path();
    if (ec) return std::nullopt;
    // The nearest folder of the path that exists: the output's own, or the one the missing
    // folders would be made in.
    for (;;) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return std::nullopt;
            if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return std::nullopt;
            const int number = errno;
            if (number != EACCES && number != EROFS && number != EPERM) return std::nullopt;
            return UnwritableFolder{folder, number};
        }
        if (errno != ENOENT || !folder.has_relative_path()) return std::nullopt;
        folder = folder.parent_path();
    }
}

bool holds_palm_database(const std::filesystem::path& path) {
    constexpr std::size_t HEADER = 78;
    constexpr std::size_t NAME = 32;
    constexpr std::size_t COUNT_AT = 76;
    constexpr std::size_t ENTRY = 8;
    const auto file = files::OpenFile::open_regular(path);
    if (!file) return false;
    const std::uint64_t size = file->size();
    if (size < HEADER) return false;
    const auto header = file->read_at(0, HEADER);
    if (!header) return false;
    const auto& h = *header;
    // A header that is a database's, whatever follows it: a document cut short or damaged is
    // replaced as a whole one is.
    if (const auto head = file->read_at(0, size < HEADER + ENTRY ? HEADER : HEADER + ENTRY);
        head && quorbel_format::pdb::header_facts(*head))
        return true;
    if (std::find(h.begin(), h.begin() + NAME, std::uint8_t{0}) == h.begin() + NAME) return false;
    const std::size_t count = (std::size_t{h[COUNT_AT]} << 8) | h[COUNT_AT + 1];
    const std::uint64_t data_start = HEADER + std::uint64_t{count} * ENTRY;
    if (data_start > size) return false;
    const auto list = file->read_at(HEADER, count * ENTRY);
    if (!list) return false;
    std::uint64_t previous = data_start;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = list->data() + i * ENTRY;
        const std::uint64_t offset = (std::uint64_t{entry[0]} << 24) | (std::uint64_t{entry[1]} << 16) |
                                     (std::uint64_t{entry[2]} << 8) | entry[3];
        if (offset < previous || offset > size) return false;
        previous = offset;
    }
    return true;
}

void add_input(files::InputFiles& inputs, const std::filesystem::path& path, files::InputRole role) {
    if (const std::optional<files::FileId> id = files::of_path(path)) {
        inputs.add(*id, path.native(), role);
        return;
    }
    if (const std::optional<std::filesystem::path> found = crawl::find_path_nocase(path))
        inputs.add_path(*found, role);
}

}  // namespace quorbel::diag
