#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "diag/paths.hpp"
#include "quorbel_format/utf8.hpp"
#include "support/temp_dir.hpp"

using quorbel::diag::absolute_path_text;

TEST(AbsolutePathText, JoinsAndNormalises) {
    struct Case {
        const char* path;
        const char* current;
        const char* text;
    };
    const Case cases[] = {
        {"a/./b/../c", "/home/u", "/home/u/a/c"},
        {"/x/y", "/home/u", "/x/y"},
        {"/x/../../y/", "/home/u", "/y"},
        {"../../../z", "/home/u", "/z"},
        {".", "/home/u", "/home/u"},
        {"a//b", "/", "/a/b"},
        {"a/../../b", "", "../b"},
        {"", "/w", "/w"},
        {"/", "/w", "/"},
        {"a\xFF\xFE" "b/\xC3\xA9", "/w", "/w/a\xEF\xBF\xBD\xEF\xBF\xBD" "b/\xC3\xA9"},
        {"f", "/d\xE2\x82", "/d\xEF\xBF\xBD/f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(absolute_path_text(c.path, c.current), c.text);
    }
}

TEST(AbsolutePathText, UsesTheCurrentFolder) {
    char buffer[4096];
    ASSERT_NE(::getcwd(buffer, sizeof buffer), nullptr);
    EXPECT_EQ(absolute_path_text("q/./r"), std::string(buffer) + (std::string(buffer) == "/" ? "" : "/") + "q/r");
}

TEST(ShellValue, QuotesWhatTheShellWouldChange) {
    struct Case {
        const char* value;
        const char* quoted;
    };
    const Case cases[] = {
        {"site/a b.ixl", "\"site/a b.ixl\""},
        {"notes!x/a.ixl", "'notes!x/a.ixl'"},
        {"a$b", "'a$b'"},
        {"it's!", "'it'\\''s!'"},
        {"a\x1B[2Jb", "'a'$'\\033''[2Jb'"},
        {"line\nbreak\x7F", "'line'$'\\012''break'$'\\177'''"},
        {"c1\xC2\x9B" "x \xC3\xA9", "'c1'$'\\302\\233''x \xC3\xA9'"},
        // Bytes that are not UTF-8 (a Latin-1 name, a cut sequence) are escaped too: a terminal
        // shows them as U+FFFD or drops them, so the command copied would name another file.
        {"caf\xE9/x", "'caf'$'\\351''/x'"},
        {"\xC2" "A\xE2\x82", "''$'\\302''A'$'\\342'''$'\\202'''"},
        {"", "\"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(quorbel::diag::shell_value(c.value), c.quoted) << c.value;
}

// The words bash reads back: each value, printed by the shell from its quoted form, gives its
// exact bytes; and the quoted form shows as it is (valid UTF-8, no control character), so
// that a copy from the screen is the same command.
TEST(ShellValue, BashReadsTheValueBack) {
    if (std::system("command -v bash >/dev/null 2>&1") != 0) GTEST_SKIP() << "bash is not installed";
    const std::string values[] = {
        "",           "plain",         "a b",          "it's",         "''",          "\"dq\"",
        "$HOME",      "`id`",          "back\\sl",     "!!",           "x!-1",        "^a^b",
        "a\x1B[2Jb",  "nl\nx\r\t",     "\x7F" "2",     "\x1B" "1",     "c1\xC2\x9B" "x", "end\xC2\x9F",
        "\xC2\x80",   "caf\xE9",       "\xFF\xFE",     "\xC2" "A",     "x\xE2\x82",   "\xED\xA0\x80",
        "\xC3\xA9\xE6\x97\xA5",        "#~*?[a]{a,b};|&<>()",          "q'\x1B!$x\"y\\",
    };
    const quorbel::test::TempDir dir;
    for (const std::string& value : values) {
        const std::string word = quorbel::diag::shell_value(value);
        SCOPED_TRACE(word);
        EXPECT_TRUE(quorbel_format::utf8::is_valid(word));
        EXPECT_TRUE(std::none_of(word.begin(), word.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }));
        EXPECT_EQ(word.find("\xC2\x80"), std::string::npos);
        dir.write("word.sh", "printf %s " + word + "\n");
        const std::string command = "bash " + (dir / "word.sh").native() + " > " + (dir / "out").native();
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(quorbel::test::read_file(dir / "out"), value);
    }
}
