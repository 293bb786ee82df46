#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "diag/paths.hpp"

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
    };
    for (const Case& c : cases) EXPECT_EQ(quorbel::diag::shell_value(c.value), c.quoted) << c.value;
}
