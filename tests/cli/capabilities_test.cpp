#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_cli.hpp"

namespace {

using quorbel::test::run_cli;

const std::string USAGE_LINE =
    "quorbel-builder capabilities [index|html|css|ixl|diagnostics|cli|all] [--format text|json]";

const std::string HELP = USAGE_LINE +
                         "\n"
                         "\n"
                         "Topics, one at a time (index when none is given):\n"
                         "  index: this list, and the five steps from a site to a .pdb\n"
                         "  html: the elements, attributes and entities of HTML 4.01 that vErazO keeps\n"
                         "  css: the CSS properties, at-rules, pseudo-classes and units the ported analyser reads\n"
                         "  ixl: every field of an vErazO list (.ixl), its values, its default and its effect\n"
                         "  diagnostics: every code of docs/DIAGNOSTICS.md, with its fixed severity and its text\n"
                         "  cli: the usage of each command, and the five steps from a site to a .pdb\n"
                         "  all: every topic this build answers\n"
                         "\n"
                         "--format text|json  text (default): one fact per line; json: one JSON line per topic\n";

std::string json_error(const std::string& message) {
    return R"({"type":"diagnostic","code":"E0003","severity":"error","message":")" + message +
           R"(","file":null,"line":null,"column":null,"excerpt":null,"cause":null,"fix":null,)"
           R"("referenced_by":null,"document":null,"fields":{}})"
           "\n";
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

std::vector<std::string> args_of(std::vector<std::string> rest) {
    rest.insert(rest.begin(), "capabilities");
    return rest;
}

TEST(CapabilitiesCommand, ErrorsAndHelp) {
    const std::string unknown_topic = "(use index, html, css, ixl, diagnostics, cli or all)";
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"help", {"--help"}, 0, HELP, ""},
        {"a topic then -h", {"html", "-h"}, 0, HELP, ""},
        {"an unknown topic then --help", {"bogus", "--help"}, 0, HELP, ""},
        {"-h as the value of --format", {"--format", "-h"}, 0, HELP, ""},
        {"two topics", {"index", "cli"}, 1, "", "error: capabilities takes one topic ('cli' is a second one)\n"},
        {"--format last", {"index", "--format"}, 1, "", "error: --format needs a value\n"},
        {"--format xml", {"--format", "xml"}, 1, "", "error: unknown format 'xml' (use text or json)\n"},
        {"-x", {"-x"}, 1, "", "error: unknown option '-x'\n\n" + USAGE_LINE + "\n"},
        {"a lone - is a topic word", {"-"}, 1, "", "error: unknown topic '-' " + unknown_topic + "\n"},
        {"the empty word is a topic word", {""}, 1, "", "error: unknown topic '' " + unknown_topic + "\n"},
        {"the topic as typed", {"Bogus"}, 1, "", "error: unknown topic 'Bogus' " + unknown_topic + "\n"},
        {"a control of the topic shown as U+FFFD", {"\x1B[31m"}, 1, "",
         "error: unknown topic '\xEF\xBF\xBD[31m' " + unknown_topic + "\n"},
        // The format in force when the error is met decides its form.
        {"an unknown topic in json", {"bogus", "--format", "json"}, 1,
         json_error("unknown topic 'bogus' " + unknown_topic), ""},
        {"json read before a bad second --format", {"--format", "json", "--format", "xml"}, 1,
         json_error("unknown format 'xml' (use text or json)"), ""},
        {"json given after the error", {"a", "b", "--format", "JSON"}, 1,
         json_error("capabilities takes one topic ('b' is a second one)"), ""},
        {"a bad value read alone is ignored by the pre-scan", {"--format", "json", "--format"}, 1,
         json_error("--format needs a value"), ""},
        {"the last readable --format wins before the error", {"-x", "--format", "json", "--format", "text"}, 1, "",
         "error: unknown option '-x'\n\n" + USAGE_LINE + "\n"},
        {"an unknown option in json", {"--bogus", "--format", "json"}, 1, json_error("unknown option '--bogus'"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = run_cli(args_of(c.args));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(CapabilitiesCommand, TopicsByWord) {
    const struct {
        std::vector<std::string> args;
        const char* topic_line;
    } cases[] = {
        {{}, "  topic: index"},
        {{"HTML"}, "  topic: html"},
        {{"Diagnostics", "--format", "TEXT"}, "  topic: diagnostics"},
        {{"--format", "json", "ixl", "--format", "text"}, "  topic: ixl"},
        {{"cli"}, "  topic: cli"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.topic_line);
        const auto r = run_cli(args_of(c.args));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const auto lines = lines_of(r.out);
        ASSERT_GE(lines.size(), 5u);
        EXPECT_EQ(lines[0], "capabilities");
        EXPECT_EQ(lines[3], c.topic_line);
        EXPECT_EQ(r.out.back(), '\n');
        EXPECT_NE(r.out.substr(r.out.size() - 2), "\n\n");
    }
}

TEST(CapabilitiesCommand, AllInJsonIsSixLinesInOrder) {
    const auto r = run_cli(args_of({"All", "--format", "JSON"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 6u);
    const char* topics[] = {"index", "html", "css", "ixl", "diagnostics", "cli"};
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(topics[i]);
        EXPECT_EQ(lines[i].rfind(std::string(R"({"type":"capabilities","schema":1,"version":"0.1.29","topic":")") +
                                     topics[i] + R"(","status":")",
                                 0),
                  0u);
        EXPECT_EQ(lines[i].back(), '}');
    }
    // Every topic is answered by this build.
    for (const std::string& line : lines) EXPECT_NE(line.find(R"("status":"implemented")"), std::string::npos);
    EXPECT_TRUE(lines[1].starts_with(
        R"({"type":"capabilities","schema":1,"version":"0.1.29","topic":"html","status":"implemented","note":")"));
    EXPECT_EQ(lines[2].rfind(R"({"type":"capabilities","schema":1,"version":"0.1.29","topic":"css","status":"implemented",)"
                             R"("note":"every name and id comes from the table of the engine;)",
                             0),
              0u);
}

TEST(CapabilitiesCommand, AllInTextSeparatesTopicsByOneEmptyLine) {
    const auto r = run_cli(args_of({"all"}));
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> topics;
    const auto lines = lines_of(r.out);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != "capabilities") continue;
        topics.push_back(lines[i + 3]);
        if (i > 0) {
            EXPECT_EQ(lines[i - 1], "") << "before " << lines[i + 3];
        }
    }
    EXPECT_EQ(topics, (std::vector<std::string>{"  topic: index", "  topic: html", "  topic: css", "  topic: ixl",
                                                "  topic: diagnostics", "  topic: cli"}));
    EXPECT_EQ(lines[4], "  status: implemented");
    ASSERT_GE(r.out.size(), 2u);
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_NE(r.out[r.out.size() - 2], '\n') << "the last topic ends with a single line feed";
}

// The cli topic repeats the usage texts as the commands print them.
TEST(CapabilitiesCommand, CliTopicRepeatsThePrintedUsages) {
    const auto topic = run_cli({"capabilities", "cli", "--format", "json"});
    ASSERT_EQ(topic.status, 0);
    const struct {
        const char* command;
        std::vector<std::string> help_args;
    } cases[] = {
        {"quorbel-builder", {"--help"}},
        {"quorbel-builder init", {"init", "--help"}},
        {"quorbel-builder dir", {"dir", "--help"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const auto help = run_cli(c.help_args);
        ASSERT_EQ(help.status, 0);
        ASSERT_EQ(help.out.back(), '\n');
        std::string expected = R"({"command":")" + std::string(c.command) + R"(","text":")";
        for (const char ch : help.out.substr(0, help.out.size() - 1)) {
            if (ch == '\n') {
                expected += "\\n";
            } else if (ch == '"' || ch == '\\') {
                expected += '\\';
                expected += ch;
            } else {
                expected += ch;
            }
        }
        expected += "\"}";
        EXPECT_NE(topic.out.find(expected), std::string::npos) << expected;
    }
}

}  // namespace
