/*
 * Runs the program in a fresh temporary folder with command lines it must refuse, and checks the
 * exit status, an empty standard output and the error text with its fix.
 */
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

using quorbel::test::run_binary;
using quorbel::test::TempDir;

TEST(Run, ArgumentThatIsNotUtf8) {
    TempDir dir;
    // The error wins even after a command word, and for check too.
    for (const char* first : {"dir", "check", "page.htm"}) {
        SCOPED_TRACE(first);
        // Two arguments are bad, but only the first is reported, not the lone C3. FF and FE each
        // become one U+FFFD (EF BF BD).
        auto r = run_binary({first, "ok", "bad\xFF\xFEname.htm", "\xC3"}, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  "error: command-line argument is not valid UTF-8\n"
                  "  argument: bad\xEF\xBF\xBD\xEF\xBF\xBDname.htm\n"
                  "  fix: rename the file or folder so that its name is valid UTF-8\n");
    }
}

TEST(Run, OtherCommandLinesFailClearly) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // Refusals under check exit with 2, others with 1; "Check" gets 1, so case matters.
    const Case cases[] = {{{"page.htm"}, 1}, {{"check", "page.htm"}, 2}, {{"check"}, 2}, {{"Check", "x"}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        auto r = run_binary(c.args, dir.path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        // Searching back from position 0 can match only at the very start.
        EXPECT_EQ(r.err.rfind("error: ", 0), 0u);
        EXPECT_NE(r.err.find("\n  fix: run quorbel-builder without arguments to see the usage\n"), std::string::npos);
    }
}
