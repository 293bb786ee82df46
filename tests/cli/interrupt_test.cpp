// The program stopped while it writes: SIGINT and SIGTERM leave neither the output nor its
// temporary file behind and end the program by the same signal (a shell shows 130 and 143); after
// SIGKILL, which no program can catch, the next run with the same output removes the temporary
// file the killed run left. The real binary runs on a list of 48 MiB whose crawl copies it whole
// into the new list, and is signalled the moment its temporary file appears.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using quorbel::test::TempDir;

namespace {

// A list of one document at depth 0 (its crawl reads no page), made big by a comment.
std::string interrupt_big_list() {
    std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- ";
    list.append(std::size_t{48} << 20, 'x');
    list.append(" -->\n<vErazODocumentList><vErazODocument><Source><Sources><Path>a.htm</Path></Sources></Source>"
                "<Destination><Title>T</Title></Destination><LinkOptions><MaximumDepth value=\"0\"/></LinkOptions>"
                "</vErazODocument></vErazODocumentList>\n");
    return list;
}

std::set<std::string> interrupt_names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// How a run ended: by a signal (its number), or by exit (its status).
struct InterruptEnding {
    bool signalled = false;
    int number = 0;
};

// Runs `crawl big.ixl -o out.ixl` in `dir` and sends `signal_number` as soon as a temporary file
// of out.ixl is created there (watched with inotify, so the signal arrives while the file is
// being written).
InterruptEnding crawl_signalled_when_writing(const fs::path& dir, int signal_number) {
    const int watch = ::inotify_init1(IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    EXPECT_GE(::inotify_add_watch(watch, dir.c_str(), IN_CREATE), 0);
    const std::string binary = quorbel::test::program_binary().string();
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0) ::_exit(127);
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        const char* args[] = {binary.c_str(), "crawl", "big.ixl", "-o", "out.ixl", nullptr};
        ::execv(binary.c_str(), const_cast<char* const*>(args));
        ::_exit(127);
    }
    const std::string temporary_start = ".out.ixl." + std::to_string(child) + ".";
    alignas(inotify_event) char events[4096];
    int status = 0;
    bool ended = false;
    // Waits for the temporary file; a run that ends first (an error) ends the wait.
    for (bool seen = false; !seen && !ended;) {
        pollfd ready{watch, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) {
            ended = ::waitpid(child, &status, WNOHANG) == child;
            continue;
        }
        const ssize_t n = ::read(watch, events, sizeof events);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->len > 0 && std::string_view(event->name).starts_with(temporary_start)) seen = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (!ended) {
        ::kill(child, signal_number);
        ::waitpid(child, &status, 0);
    }
    ::close(watch);
    if (WIFSIGNALED(status)) return InterruptEnding{true, WTERMSIG(status)};
    return InterruptEnding{false, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace

TEST(Interrupt, SigintAndSigtermLeaveNothing) {
    for (const int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number == SIGINT ? "SIGINT" : "SIGTERM");
        TempDir dir;
        dir.write("big.ixl", interrupt_big_list());
        // The write of 48 MiB and its flush take far longer than a signal; should the run still
        // finish first, it is tried again.
        InterruptEnding ending;
        for (int attempt = 0; attempt < 3; ++attempt) {
            ending = crawl_signalled_when_writing(dir.path(), signal_number);
            if (ending.signalled) break;
            fs::remove(dir / "out.ixl");
        }
        EXPECT_TRUE(ending.signalled);
        EXPECT_EQ(ending.number, signal_number);
        EXPECT_EQ(interrupt_names_in(dir.path()), std::set<std::string>{"big.ixl"});
    }
}

TEST(Interrupt, TheNextRunRemovesWhatSigkillLeft) {
    TempDir dir;
    dir.write("big.ixl", interrupt_big_list());
    InterruptEnding ending;
    for (int attempt = 0; attempt < 3; ++attempt) {
        ending = crawl_signalled_when_writing(dir.path(), SIGKILL);
        if (ending.signalled) break;
        fs::remove(dir / "out.ixl");
    }
    ASSERT_TRUE(ending.signalled);
    std::set<std::string> left = interrupt_names_in(dir.path());
    ASSERT_EQ(left.size(), 2u);
    left.erase("big.ixl");
    const std::string stale = *left.begin();
    EXPECT_TRUE(stale.starts_with(".out.ixl.") && stale.ends_with(".tmp")) << stale;

    // Another output in the same folder leaves it: only the temporaries of out.ixl are its own.
    dir.write("page.htm", "<p>x");
    auto r = quorbel::test::run_binary({"page.htm", "-o", "other.pdb", "-q"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / stale));

    r = quorbel::test::run_binary({"crawl", "big.ixl", "-o", "out.ixl", "-q"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(interrupt_names_in(dir.path()), (std::set<std::string>{"big.ixl", "out.ixl", "other.pdb", "page.htm"}));
}
