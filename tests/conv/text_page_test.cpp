#include "conv/kind.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/temp_dir.hpp"

using quorbel::test::TempDir;

TEST(HasTextPage, ByKindOrBySniffing) {
    TempDir dir;
    dir.write("page.htm", "<p>x");
    dir.write("notes.TXT", "");  // the kind decides; the bytes are not read
    dir.write("plain", "just text");
    dir.write("empty", "");
    dir.write("nul", std::string("ab\0cd", 5));
    dir.write("utf16le", "\xFF\xFEx\0");
    dir.write("utf16be", "\xFE\xFF\0x");
    dir.write("one", "\xFF");
    dir.write("late_nul", std::string(8192, 'a') + '\0');  // past the bytes sniffed
    dir.write("last_nul", std::string(8191, 'a') + '\0');  // the last byte sniffed
    dir.write("image.gif", "GIF89a");
    std::filesystem::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

    struct Case {
        const char* name;
        std::string page;
        bool plain;     // without sniffing
        bool sniffed;   // with sniffing
    };
    const Case cases[] = {
        {"html", "page.htm", false, false},
        {"a .txt in any case", "notes.TXT", true, true},
        {"a .txt that does not exist", "gone.txt", true, true},
        {"unknown kind, text", "plain", false, true},
        {"unknown kind, empty", "empty", false, true},
        {"unknown kind, a NUL", "nul", false, false},
        {"UTF-16 LE mark", "utf16le", false, true},
        {"UTF-16 BE mark", "utf16be", false, true},
        {"one byte FF", "one", false, true},
        {"a NUL as the last byte of 8 KiB", "last_nul", false, false},
        {"a NUL past 8 KiB", "late_nul", false, true},
        {"refused kind", "image.gif", false, false},
        {"unknown kind, missing", "missing", false, false},
        {"a folder", "folder", false, false},
        {"a FIFO never blocks", "fifo", false, false},
        {"a path that is not UTF-8", "bad\xFF", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> pages = {(dir / c.page).string()};
        EXPECT_EQ(quorbel::init::has_text_page(pages, false), c.plain);
        EXPECT_EQ(quorbel::init::has_text_page(pages, true), c.sniffed);
    }
    const std::vector<std::string> several = {(dir / "page.htm").string(), (dir / "nul").string(),
                                              (dir / "plain").string()};
    EXPECT_TRUE(quorbel::init::has_text_page(several, true));
    EXPECT_FALSE(quorbel::init::has_text_page(several, false));
    EXPECT_FALSE(quorbel::init::has_text_page({}, true));
}

// Whether a page is a text page, which both engines ask: its kind decides, and for a page of
// unknown kind, when sniffing is asked, its first bytes.
TEST(IsTextPage, ByKindOrBySniffing) {
    struct Case {
        const char* name;
        std::string url;
        std::string head;
        bool plain;    // without sniffing
        bool sniffed;  // with sniffing
    };
    const Case cases[] = {
        {"html", "file:///s/page.htm", "<p>x", false, false},
        {"a .txt in any case, whatever its bytes", "file:///s/notes.TXT", std::string("ab\0cd", 5), true, true},
        {"a .txt that is empty", "file:///s/notes.txt", "", true, true},
        {"unknown kind, text", "file:///s/plain", "just text", false, true},
        {"unknown kind, empty", "file:///s/empty", "", false, true},
        {"unknown kind, a NUL", "file:///s/nul", std::string("ab\0cd", 5), false, false},
        // The NULs of UTF-16 text are expected behind its mark.
        {"UTF-16 LE mark", "file:///s/utf16le", std::string("\xFF\xFEx\0", 4), false, true},
        {"UTF-16 BE mark", "file:///s/utf16be", std::string("\xFE\xFF\0x", 4), false, true},
        {"one byte FF", "file:///s/one", "\xFF", false, true},
        {"a NUL as the last byte of 8 KiB", "file:///s/last_nul", std::string(8191, 'a') + '\0', false, false},
        {"a NUL past 8 KiB", "file:///s/late_nul", std::string(8192, 'a') + '\0', false, true},
        {"refused kind", "file:///s/image.gif", "GIF89a", false, false},
        {"a text page over http", "http://example.org/notes.txt", "text", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto head = quorbel_format::as_bytes(c.head);
        EXPECT_EQ(quorbel::conv::kind::is_text_page(c.url, head, false), c.plain);
        EXPECT_EQ(quorbel::conv::kind::is_text_page(c.url, head, true), c.sniffed);
    }
}
