/*
 * Exercises the no-clobber file writer on real files: a test sets up a temporary directory, calls
 * diag::write_no_clobber, then checks the typed error or the bytes on disk. Comparing the full set
 * of names in the directory also shows a temporary file left behind. The names of temporaries hold
 * the process id and a counter that goes on from one test to the next, so a test that plants a
 * colliding name has to read the counter just before the write. The last test feeds hand-built
 * headers to diag::holds_palm_database.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "diag/paths.hpp"
#include "diag/write.hpp"
#include "files/write.hpp"
#include "quorbel_format/bytes.hpp"
#include "support/temp_dir.hpp"

namespace diag = quorbel::diag;
namespace fs = std::filesystem;
using quorbel::test::read_file;
using quorbel::test::TempDir;
using quorbel_format::as_bytes;

namespace {

// Lists one level only, dot files included, so a hidden temporary counts. The set makes the
// comparison independent of directory order.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// Has to spell the name exactly as the writer does, or the planted files would collide with
// nothing. For target site.pdb, process 4242 and counter 7 it gives ".site.pdb.4242.7.tmp".
std::string temp_name(const std::string& target, std::uint64_t counter) {
    return "." + target + "." + std::to_string(::getpid()) + "." + std::to_string(counter) + ".tmp";
}

}  // namespace

TEST(WriteNoClobber, NewFileExactAndAlone) {
    TempDir dir;
    const auto target = dir / "site.pdb";
    // The explicit length 3 keeps the NUL and the b after it; built from the literal alone, the
    // string would end after the a.
    ASSERT_TRUE(diag::write_no_clobber(target, false, as_bytes(std::string("a\0b", 3))));
    EXPECT_EQ(read_file(target), std::string("a\0b", 3));
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"site.pdb"});

    // No bytes at all is still a successful write: the file has to exist with size 0.
    ASSERT_TRUE(diag::write_no_clobber(dir / "empty.pdb", false, {}));
    EXPECT_TRUE(fs::exists(dir / "empty.pdb"));
    EXPECT_EQ(fs::file_size(dir / "empty.pdb"), 0u);
    // The outer parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"empty.pdb", "site.pdb"}));
}

TEST(WriteNoClobber, ExistingFileIsKeptWithoutForce) {
    TempDir dir;
    dir.write("site.pdb", "old");
    const auto target = dir / "site.pdb";
    auto r = diag::write_no_clobber(target, false, as_bytes("new"));
    ASSERT_FALSE(r);
    EXPECT_TRUE(std::holds_alternative<diag::write_error::Exists>(r.error()));
    EXPECT_EQ(diag::to_text(r.error()),
              "error: output file already exists (it is never replaced without --force)\n"
              "  file: " + diag::absolute_path_text(target) + "\n"
              "  fix: add --force to replace it, or give another output path with -o");
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"site.pdb"});
}

TEST(WriteNoClobber, ForceReplaces) {
    TempDir dir;
    // The old text is longer on purpose: writing over it in place without truncating would leave
    // "new and longer".
    dir.write("site.pdb", "old and longer");
    ASSERT_TRUE(diag::write_no_clobber(dir / "site.pdb", true, as_bytes("new")));
    EXPECT_EQ(read_file(dir / "site.pdb"), "new");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"site.pdb"});
}

TEST(WriteNoClobber, StaleTemporaryFileIsPassedOver) {
    TempDir dir;
    // Must be read before the write, since it is the number the next temporary file will try
    // first.
    const std::uint64_t next = diag::peek_temp_counter();
    dir.write(temp_name("site.pdb", next), "stale");
    ASSERT_TRUE(diag::write_no_clobber(dir / "site.pdb", false, as_bytes("fresh")));
    // Each attempt uses up a number, a failed one too: with next at 5, name 5 is taken, name 6
    // works and the counter stands at 7.
    EXPECT_EQ(diag::peek_temp_counter(), next + 2);
    EXPECT_EQ(read_file(dir / "site.pdb"), "fresh");
    // The stale file carries the id of this running process, so the clean-up of ended processes
    // leaves it alone.
    EXPECT_EQ(read_file(dir / temp_name("site.pdb", next)), "stale");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"site.pdb", temp_name("site.pdb", next)}));
}

TEST(WriteNoClobber, GivesUpAfterSixteenStaleTemporaryFiles) {
    TempDir dir;
    const std::uint64_t next = diag::peek_temp_counter();
    // Takes the names next to next + 15, one for each attempt the writer makes before it gives up.
    for (std::uint64_t i = 0; i < 16; ++i) dir.write(temp_name("site.pdb", next + i), "stale");
    const auto target = dir / "site.pdb";
    auto r = diag::write_no_clobber(target, false, as_bytes("x"));
    ASSERT_FALSE(r);
    EXPECT_TRUE(std::holds_alternative<diag::write_error::TemporaryTaken>(r.error()));
    // The message names the last attempt, next + 15, not the first name that was found taken.
    EXPECT_EQ(diag::to_text(r.error()), "cannot write " + target.string() + ": temporary file " +
                             (dir / temp_name("site.pdb", next + 15)).string() +
                             " already exists (left by an interrupted run?); remove it and retry");
    EXPECT_FALSE(fs::exists(target));
}

TEST(WriteNoClobber, TargetMustBeAFileName) {
    TempDir dir;
    // The form of the path alone decides here: neither "x" nor "new" exists in the directory, yet
    // the answer is NotAFileName and not a missing-folder error.
    for (const std::string& path : {std::string("/"), dir.path().string() + "/x/..", dir.path().string() + "/.",
                                   dir.path().string() + "/new/", std::string()}) {
        SCOPED_TRACE(path);
        auto r = diag::write_no_clobber(path, false, as_bytes("x"));
        ASSERT_FALSE(r);
        EXPECT_TRUE(std::holds_alternative<diag::write_error::NotAFileName>(r.error()));
        EXPECT_EQ(diag::to_text(r.error()), "cannot write " + path + ": invalid input parameter");
    }
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(WriteNoClobber, SystemErrorsCarryTheirNumber) {
    TempDir dir;
    // The parent folder does not exist, and the writer reports that instead of creating it.
    const auto target = dir / "missing" / "site.pdb";
    auto r = diag::write_no_clobber(target, false, as_bytes("x"));
    ASSERT_FALSE(r);
    // Points into r, so it is valid only as long as r lives.
    const auto* system = std::get_if<diag::write_error::System>(&r.error());
    ASSERT_TRUE(system);
    EXPECT_EQ(system->number, ENOENT);
    EXPECT_EQ(diag::to_text(r.error()), "cannot write " + target.string() + ": No such file or directory (os error 2)");
}

TEST(WriteNoClobber, ErrorTextsOfTheFailuresNoTestCanProvoke) {
    using namespace diag::write_error;
    // Number 0 means the system gave no error of its own, so the text speaks of a short write and
    // shows no "os error".
    EXPECT_EQ(diag::to_text(System{"/d/site.pdb", 0, false}), "cannot write /d/site.pdb: failed to write whole buffer");
    // The last field set to true adds the hint about another program.
    EXPECT_EQ(diag::to_text(System{"/d/site.pdb", 13, true}),
              "cannot write /d/site.pdb: Permission denied (os error 13) (the file may be open in another program)");
    // The byte FF is never valid UTF-8, so the message shows U+FFFD in its place, whose UTF-8 form
    // is EF BF BD.
    EXPECT_EQ(diag::to_text(System{"/d/\xFF.pdb", 28, false}),
              "cannot write /d/\xEF\xBF\xBD.pdb: No space left on device (os error 28)");
}

namespace {

// The id of a process that has ended: a child that exits at once, waited for.
pid_t ended_process_id() {
    const pid_t child = ::fork();
    // _exit skips the exit handlers and stream flushing inherited from the test program, which
    // would otherwise run a second time in the child.
    if (child == 0) ::_exit(0);
    // The wait is needed for more than order: until it is collected, an exited child still
    // occupies its process id and would look alive.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// A socket bound at the path (the test keeps it open while it runs).
int bound_unix_socket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    // The zeroed address and the copy limit of one byte less than the field keep the path
    // NUL-terminated.
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    // Binding is what creates the socket's entry in the directory. Its result is dropped here; the
    // caller checks for the socket file instead.
    if (fd >= 0) (void)::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    return fd;
}

}  // namespace

TEST(WriteNoClobber, OnlyARegularFileIsReplaced) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // A link to /dev/null gives a character device without the privileges needed to make a device
    // node. It works because the standing is that of what a link points to.
    fs::create_symlink("/dev/null", dir / "device");
    fs::create_symlink("folder", dir / "to-folder");
    const int socket = bound_unix_socket(dir / "socket");
    ASSERT_TRUE(fs::is_socket(dir / "socket"));
    const struct {
        const char* name;
        diag::Standing standing;
        const char* what;
    } cases[] = {
        {"folder", diag::Standing::Folder, "a folder"},
        {"fifo", diag::Standing::Fifo, "a FIFO (named pipe)"},
        {"device", diag::Standing::CharacterDevice, "a character device"},
        {"to-folder", diag::Standing::Folder, "a folder"},
        {"socket", diag::Standing::Socket, "a socket"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(diag::standing_at(dir / c.name), c.standing);
        // Force permits replacing a regular file only, so both values have to give the same
        // refusal.
        for (const bool force : {false, true}) {
            const auto r = diag::write_no_clobber(dir / c.name, force, as_bytes("x"));
            ASSERT_FALSE(r);
            const auto* refused = std::get_if<diag::write_error::NotRegular>(&r.error());
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->standing, c.standing);
            EXPECT_EQ(diag::to_text(r.error()),
                      "cannot write " + (dir / c.name).string() + ": it is " + c.what + ", not a regular file");
        }
    }
    ::close(socket);
    // The refused targets must still be what they were, with no temporary beside them. The
    // socket's entry outlives the close of its descriptor.
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
    EXPECT_TRUE(fs::is_symlink(dir / "device"));
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"device", "fifo", "folder", "socket", "to-folder"}));

    // A link to a regular file is replaced by the file itself: what it pointed to keeps its bytes.
    dir.write("kept.txt", "kept");
    fs::create_symlink("kept.txt", dir / "to-file");
    fs::create_symlink("nowhere", dir / "dangling");
    EXPECT_EQ(diag::standing_at(dir / "to-file"), diag::Standing::RegularFile);
    // A link that leads nowhere counts as nothing standing there, so the write below is not
    // refused.
    EXPECT_EQ(diag::standing_at(dir / "dangling"), diag::Standing::Nothing);
    ASSERT_TRUE(diag::write_no_clobber(dir / "to-file", true, as_bytes("new")));
    ASSERT_TRUE(diag::write_no_clobber(dir / "dangling", true, as_bytes("new")));
    EXPECT_FALSE(fs::is_symlink(dir / "to-file"));
    EXPECT_EQ(read_file(dir / "to-file"), "new");
    EXPECT_EQ(read_file(dir / "dangling"), "new");
    EXPECT_EQ(read_file(dir / "kept.txt"), "kept");
}

TEST(WriteNoClobber, TemporariesOfProcessesThatEndedAreRemoved) {
    TempDir dir;
    const std::string ended = std::to_string(ended_process_id());
    const std::string own = std::to_string(::getpid());
    const std::string parent = std::to_string(::getppid());
    // Only the exact spelling the writer produces is removed. With 4242 as the ended process,
    // ".site.pdb.4242.17.tmp" goes, but "04242" or counter "00" stays for its leading zero. Id 0
    // names no single process, and the id of twenty nines does not fit in 64 bits.
    const struct {
        std::string name;
        bool removed;
    } cases[] = {
        {".site.pdb." + ended + ".0.tmp", true},
        {".site.pdb." + ended + ".17.tmp", true},
        // A process that runs keeps its files: this one, its parent, the first process.
        {".site.pdb." + own + ".5.tmp", false},
        {".site.pdb." + parent + ".0.tmp", false},
        {".site.pdb.1.0.tmp", false},
        // Not a temporary name of site.pdb.
        {".other.pdb." + ended + ".0.tmp", false},
        {".site.pdb." + ended + ".tmp", false},
        {".site.pdb.0" + ended + ".0.tmp", false},
        {".site.pdb." + ended + ".00.tmp", false},
        {".site.pdb." + ended + ".0.tmp.x", false},
        {"site.pdb." + ended + ".0.tmp", false},
        {".site.pdb.0.0.tmp", false},
        {".site.pdb.99999999999999999999.0.tmp", false},
    };
    std::set<std::string> kept = {"site.pdb"};
    dir.write("site.pdb", "old");
    for (const auto& c : cases) {
        dir.write(c.name, "stale");
        if (!c.removed) kept.insert(c.name);
    }
    // A folder of a temporary name is not a file the writer left.
    fs::create_directory(dir / (".site.pdb." + ended + ".3.tmp"));
    kept.insert(".site.pdb." + ended + ".3.tmp");

    // The clean-up happens as part of an ordinary write, so no separate call comes before these
    // checks.
    ASSERT_TRUE(diag::write_no_clobber(dir / "site.pdb", true, as_bytes("new")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fs::exists(dir / c.name), !c.removed);
    }
    EXPECT_EQ(names_in(dir.path()), kept);
    EXPECT_EQ(read_file(dir / "site.pdb"), "new");
    // A second pass finds nothing more, and the folder with a temporary name is not reported
    // either.
    EXPECT_TRUE(diag::remove_stale_temporaries(dir / "site.pdb").empty());
}

TEST(HoldsPalmDatabase, HeaderAndRecordListOnly) {
    // A database of two records of 2 bytes each.
    std::string base(78, '\0');
    base.replace(0, 5, "Title");  // name, NUL-terminated within its 32 bytes
    base.replace(60, 8, "DATAABCD");  // the type and creator of a database of another program
    // Byte 76, the high half of the count, stays 0 from the fill.
    base[77] = 2;                      // record count (big-endian, bytes 76-77)
    // The list ends at 78 + 2 * 8 = 94 = 0x5E, the earliest place a record may start. The length 8
    // is given because the bytes contain NULs.
    base += std::string("\x00\x00\x00\x5E\x00\x00\x00\x00", 8);  // record 0 at 94
    base += std::string("\x00\x00\x00\x60\x00\x00\x00\x01", 8);  // record 1 at 96
    base += "abcd";                                              // the records' bytes (98 bytes in all)
    // Overwrites bytes in a copy, so the cases do not affect one another. Bytes with a NUL must
    // come as a std::string with its length, as a bare literal would be cut at the first NUL.
    const auto changed = [&base](std::size_t at, std::string_view bytes) {
        std::string out = base;
        out.replace(at, bytes.size(), bytes);
        return out;
    };
    // Byte 81 is the low byte of record 0's offset and byte 89 that of record 1. So 0x62 = 98 puts
    // record 1 exactly at the file's end and 0x65 = 101 past it, while 0x5D = 93 puts record 0 one
    // byte inside the list. A count of 9 would end the list at 78 + 72 = 150, past the 98 bytes.
    // The 18-byte patches at 60 reach through the count at 76-77.
    const struct {
        const char* name;
        std::string bytes;
        bool database;
    } cases[] = {
        {"the base", base, true},
        {"no records", changed(76, std::string("\0\0", 2)), true},
        {"the last record empty, at the end of the file", changed(89, "\x62"), true},
        {"empty", "", false},
        {"shorter than a header", base.substr(0, 77), false},
        {"a name without its NUL", changed(0, std::string(32, 'n')), false},
        {"a record list past the end", changed(77, "\x09"), false},
        {"a record before the list ends", changed(81, "\x5D"), false},
        // A header that reads as a database's: damaged or cut short after it, still one.
        {"records going back", changed(81, "\x61"), true},
        {"a record past the end", changed(89, "\x65"), true},
        {"cut short after the record list", base.substr(0, 94), true},
        {"cut short inside the record list", base.substr(0, 90), true},
        {"an HTML page", "<html><body><p>" + std::string(100, 'x') + "</p></body></html>", false},
        // A header that names a document is one whatever its record count says.
        {"a document, its record list past the end", changed(60, std::string("SDocVorI\0\0\0\0\0\0\0\0\0\x09", 18)), true},
        {"a document, a record before the list ends", changed(60, std::string("SDocVorI\0\0\0\0\0\0\0\0\0\x03", 18)), true},
        {"a Palm Doc text, count 65535", changed(60, std::string("TEXtREAd\0\0\0\0\0\0\0\0\xFF\xFF", 18)), true},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("doc.pdb", c.bytes);
        EXPECT_EQ(diag::holds_palm_database(dir / "doc.pdb"), c.database);
    }
    // Nothing that is not a regular file, and no wait on a FIFO.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(diag::holds_palm_database(dir / "fifo"));
    EXPECT_FALSE(diag::holds_palm_database(dir.path()));
    // A missing file is a plain no, not an error.
    EXPECT_FALSE(diag::holds_palm_database(dir / "missing.pdb"));
}
