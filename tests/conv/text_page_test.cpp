#include "conv/kind.hpp"

#include <gtest/gtest.h>

#include <string>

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
