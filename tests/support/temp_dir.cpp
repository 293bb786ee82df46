/*
 * Gives tests a private folder that disappears with its object, and runs programs in child
 * processes. run_binary and run_suggested only prepare a command; run_program forks, sends the
 * outputs to files in a temporary folder of its own, waits for the child and reads the files back.
 */
#include "support/temp_dir.hpp"

#include "support/build_paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace quorbel::test {

TempDir::TempDir() {
    // Lower-case names only: the converter keys local pages in lower case and finds their files
    // again through folder listings it keeps per thread, so a mixed-case folder made after its
    // parent was listed would not be found in the same process.
    static constexpr std::string_view LETTERS = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937_64 random((std::uint64_t{seed()} << 32) ^ seed() ^ static_cast<std::uint64_t>(::getpid()));
    std::uniform_int_distribution<std::size_t> pick(0, LETTERS.size() - 1);
    // mkdir itself tells whether the name is free, so no other process can take it between a check
    // and the creation. Only EEXIST is worth another name; any other error ends the loop and
    // throws.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "quorbel-test-";
        for (int i = 0; i < 12; ++i) name.push_back(LETTERS[pick(random)]);
        const auto path = std::filesystem::temp_directory_path() / name;
        if (::mkdir(path.c_str(), 0700) == 0) {
            path_ = path;
            return;
        }
        if (errno != EEXIST) break;
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
    // The error_code form reports a failed removal without throwing, which a destructor must not
    // do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void TempDir::write(std::string_view name, std::string_view content) const {
    auto p = path_ / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// With a folder path of 10 bytes and a length of 400, the path grows to 211 and then 412 bytes, so
// two folders are made. If the path is long enough already, none is made and deep.txt goes into
// the folder itself.
std::vector<std::string> nest_folders(const std::filesystem::path& folder, std::size_t length) {
    const std::string name(200, 'd');
    std::vector<std::string> made;
    std::string path = folder.native();
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd >= 0 && path.size() < length) {
        // The name is resolved from the descriptor of the current folder, so the system is handed
        // 200 bytes however deep the tree is.
        if (::mkdirat(fd, name.c_str(), 0755) != 0) break;
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        path.append("/").append(name);
        made.push_back(path);
    }
    // Both tests are needed: a failed mkdirat leaves the path short, while a failed openat leaves
    // a negative descriptor although the path has already grown.
    if (fd < 0 || path.size() < length) throw std::runtime_error("cannot nest folders in " + folder.string());
    const int file = ::openat(fd, "deep.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (file >= 0) ::close(file);
    ::close(fd);
    return made;
}

RunOutput run_binary(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                     const std::vector<std::string>& env) {
    return run_program(program_binary().string(), args, cwd, env);
}

RunOutput run_suggested(std::string_view command, const std::filesystem::path& cwd) {
    constexpr std::string_view NAME = "quorbel-builder";
    if (!command.starts_with(NAME)) throw std::runtime_error("not a command of the program: " + std::string(command));
    // Only the program name is replaced. The rest of the command stays as written, so the shell
    // resolves its quoting as it would for a user.
    std::string line = "'" + program_binary().string() + "'";
    line.append(command.substr(NAME.size()));
    return run_program("/bin/sh", {"-c", line}, cwd);
}

RunOutput run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd, const std::vector<std::string>& env) {
    // Files rather than pipes let the child write any amount while the parent simply waits; a full
    // pipe that nobody reads would block both.
    TempDir outputs;
    auto out_path = outputs / "out";
    auto err_path = outputs / "err";
    std::string binary = program;
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    // The child ends in execv or _exit. Returning from here would run the destructor of outputs
    // and delete the folder the parent is about to read.
    if (pid == 0) {
        int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Standard input at its end: a program that would read it never waits on the test's.
        int in_fd = ::open("/dev/null", O_RDONLY);
        if (in_fd < 0 || out_fd < 0 || err_fd < 0 || ::dup2(in_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 ||
            ::dup2(err_fd, 2) < 0)
            ::_exit(127);
        // The output files are opened before this, so cwd has no effect on their paths. A relative
        // program path, however, is resolved from cwd, since execv comes after the change.
        if (::chdir(cwd.c_str()) != 0) ::_exit(127);
        // putenv keeps the pointer instead of copying, so the strings must live until execv. The
        // change stays in the child's environment.
        for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        argv.push_back(binary.data());
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    RunOutput r;
    // A child ended by a signal gives -1. A status of 127 can come from the child's failed setup
    // as well as from the program itself.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
}

}  // namespace quorbel::test
