// The examples of README.md run as written: every command of its console blocks, in the order
// shown, by bash in a folder that stands for a fresh clone (the repository's examples/ and
// docs/), with the built program first on the path; each prints on standard output what the
// README shows under it.
//
// How the README shows output: the lines under a "$ " line, up to the next "$ " line or the end
// of the block. A line that is only "…" stands for any number of lines; "…" inside a line for
// any text; "/home/me/quorbel-builder" for the folder of the clone.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using quorbel::test::read_file;
using quorbel::test::run_program;
using quorbel::test::TempDir;

constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";
constexpr std::string_view README_CLONE = "/home/me/quorbel-builder";

struct ReadmeCommand {
    std::size_t line = 0;  // of the README, from 1
    std::string command;
    std::vector<std::string> shown;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The commands of the README's console blocks, in order.
std::vector<ReadmeCommand> readme_commands(const std::string& readme, std::string_view clone) {
    std::vector<ReadmeCommand> commands;
    bool in_console = false;
    const std::vector<std::string> lines = lines_of(readme);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (!in_console) {
            in_console = line == "```console";
            continue;
        }
        if (line == "```") {
            in_console = false;
        } else if (line.starts_with("$ ")) {
            commands.push_back({i + 1, line.substr(2), {}});
        } else if (!commands.empty()) {
            commands.back().shown.push_back(replaced(line, README_CLONE, clone));
        }
    }
    return commands;
}

// Whether a printed line is what the README shows, "…" inside the shown line standing for any
// text. A table of which prefixes of the shown line match which prefixes of the printed line.
bool line_matches(std::string_view shown, std::string_view printed) {
    std::vector<std::string_view> pieces;
    for (std::size_t from = 0;;) {
        const std::size_t at = shown.find(ELLIPSIS, from);
        pieces.push_back(shown.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) break;
        from = at + ELLIPSIS.size();
    }
    if (pieces.size() == 1) return shown == printed;
    if (!printed.starts_with(pieces.front()) || !printed.ends_with(pieces.back()) ||
        printed.size() < pieces.front().size() + pieces.back().size())
        return false;
    std::size_t at = pieces.front().size();
    const std::size_t end = printed.size() - pieces.back().size();
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
        const std::size_t found = printed.substr(0, end).find(pieces[i], at);
        if (found == std::string_view::npos) return false;
        at = found + pieces[i].size();
    }
    return at <= end;
}

// Whether the printed lines are what the README shows, a shown line "…" standing for any
// number of lines: reach[j] tells whether the shown lines so far match the first j printed.
bool lines_match(const std::vector<std::string>& shown, const std::vector<std::string>& printed) {
    std::vector<bool> reach(printed.size() + 1, false);
    reach[0] = true;
    for (const std::string& line : shown) {
        std::vector<bool> next(printed.size() + 1, false);
        if (line == ELLIPSIS) {
            bool any = false;
            for (std::size_t j = 0; j <= printed.size(); ++j) next[j] = any = any || reach[j];
        } else {
            for (std::size_t j = 0; j < printed.size(); ++j) next[j + 1] = reach[j] && line_matches(line, printed[j]);
        }
        reach = std::move(next);
    }
    return reach[printed.size()];
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out.append(line).append("\n");
    return out;
}

TEST(Readme, ExamplesRunAsWritten) {
    TempDir clone;
    for (const char* folder : {"examples", "docs"})
        fs::copy(quorbel::test::source_dir() / folder, clone / folder, fs::copy_options::recursive);
    const std::vector<ReadmeCommand> commands =
        readme_commands(read_file(quorbel::test::source_dir() / "README.md"), clone.path().native());
    ASSERT_GE(commands.size(), 10u);

    // One shell runs them all in order, each after a line of its own that marks where its output
    // begins; the status of the last command is kept for the next (for "echo $?").
    const std::string mark = "\x01 command ";
    std::string script = "s=0\n";
    for (std::size_t i = 0; i < commands.size(); ++i) {
        script += "printf '\\n\\001 command " + std::to_string(i) + "\\n'\n(exit $s)\n" + commands[i].command +
                  "\ns=$?\n";
    }
    script += "printf '\\n\\001 command end\\n'\n";
    const std::string bin = quorbel::test::program_binary().parent_path().native();
    const char* path = std::getenv("PATH");
    const auto run = run_program("/bin/bash", {"-c", script}, clone.path(),
                                 {"PATH=" + bin + ":" + (path != nullptr ? path : "/usr/bin:/bin")});
    ASSERT_EQ(run.status, 0) << run.err;

    for (std::size_t i = 0; i < commands.size(); ++i) {
        const ReadmeCommand& c = commands[i];
        SCOPED_TRACE("README.md:" + std::to_string(c.line) + ": $ " + c.command);
        const std::string begin = "\n" + mark + std::to_string(i) + "\n";
        const std::string end = "\n" + mark + (i + 1 < commands.size() ? std::to_string(i + 1) : "end") + "\n";
        const std::size_t from = run.out.find(begin);
        ASSERT_NE(from, std::string::npos) << run.out;
        const std::size_t to = run.out.find(end, from + begin.size());
        ASSERT_NE(to, std::string::npos) << run.out;
        const std::vector<std::string> printed = lines_of(run.out.substr(from + begin.size(), to - from - begin.size()));
        EXPECT_TRUE(lines_match(c.shown, printed)) << "the README shows:\n"
                                                   << joined(c.shown) << "printed:\n"
                                                   << joined(printed) << "standard error of the run:\n"
                                                   << run.err;
    }
}

TEST(Readme, TheMatchOfShownLines) {
    const struct {
        const char* name;
        std::vector<std::string> shown;
        std::vector<std::string> printed;
        bool matches;
    } cases[] = {
        {"the same lines", {"a", "b"}, {"a", "b"}, true},
        {"a line more", {"a"}, {"a", "b"}, false},
        {"a line less", {"a", "b"}, {"a"}, false},
        {"nothing printed", {}, {}, true},
        {"\xE2\x80\xA6 for lines", {"a", "\xE2\x80\xA6", "z"}, {"a", "b", "c", "z"}, true},
        {"\xE2\x80\xA6 for no line", {"a", "\xE2\x80\xA6", "z"}, {"a", "z"}, true},
        {"\xE2\x80\xA6 at the end", {"a", "\xE2\x80\xA6"}, {"a", "b"}, true},
        {"\xE2\x80\xA6 in a line", {"version: \xE2\x80\xA6"}, {"version: 0.1.29"}, true},
        {"\xE2\x80\xA6 in a line, the rest differs", {"version: \xE2\x80\xA6!"}, {"version: 0.1.29"}, false},
        {"two in a line", {"a\xE2\x80\xA6" "b\xE2\x80\xA6" "c"}, {"a1b2c"}, true},
        {"pieces may not overlap", {"ab\xE2\x80\xA6" "bc"}, {"abc"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lines_match(c.shown, c.printed), c.matches);
    }
}

}  // namespace
