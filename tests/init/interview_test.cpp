#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "init/interview.hpp"

namespace {

namespace init = quorbel::init;

// Answers the questions from a script, in order (none once it runs out), and keeps them.
class ScriptedPrompter final : public init::Prompter {
public:
    explicit ScriptedPrompter(std::vector<std::optional<std::string>> answers) : answers_(std::move(answers)) {}
    std::optional<std::string> ask(std::string_view question) override {
        // The view is copied into an owned string, so the list stays valid after the caller's text
        // is gone.
        questions.emplace_back(question);
        if (next_ >= answers_.size()) return std::nullopt;
        return answers_[next_++];
    }
    std::vector<std::string> questions;

private:
    std::vector<std::optional<std::string>> answers_;
    std::size_t next_ = 0;
};

TEST(InitInterview, WithoutTerminalEveryDefaultIsNamed) {
    const init::Interview asked = init::interview({}, nullptr, "site", std::string("Home & Co"), 2026);
    EXPECT_EQ(asked.texts, (init::DocumentTexts{"site", "Home & Co", "", "1.0", "2026", "(c) 2026"}));
    EXPECT_EQ(asked.notes, (std::vector<std::string>{
                               "note: --name not given, using \"site\"",
                               "note: --title not given, using \"Home & Co\"",
                               "note: --author not given, using \"\"",
                               "note: --version not given, using \"1.0\"",
                               "note: --year not given, using \"2026\"",
                           }));
}

TEST(InitInterview, OptionsAreTakenAsGiven) {
    init::InitOptions options;
    options.name = "  ";        // blank: the default name
    options.title = "  ";       // blank: kept
    options.author = "Ann ";
    options.version = "2";
    options.year = " 1999 ";
    const init::Interview asked = init::interview(options, nullptr, "site", std::nullopt, 2026);
    EXPECT_TRUE(asked.notes.empty());
    EXPECT_EQ(asked.texts, (init::DocumentTexts{"site", "  ", "Ann ", "2", "1999", "(c) 1999 Ann"}));

    options.copyright = " mine ";
    EXPECT_EQ(init::interview(options, nullptr, "site", std::nullopt, 2026).texts.copyright, " mine ");
}

TEST(InitInterview, AnswersOnTheTerminal) {
    // Blank, failed and non-UTF-8 answers keep the defaults; the title's default follows the
    // settled name when the start page has no title.
    ScriptedPrompter blanks({"   ", std::nullopt, std::string("\xFF"), "\t", ""});
    // The entries answer name, title, author, version and year in turn. The empty title passed
    // here counts as no title, so the settled name replaces it.
    const init::Interview kept = init::interview({}, &blanks, "site", std::string(""), 2026);
    EXPECT_TRUE(kept.notes.empty());
    EXPECT_EQ(kept.texts, (init::DocumentTexts{"site", "site", "", "1.0", "2026", "(c) 2026"}));
    EXPECT_EQ(blanks.questions, (std::vector<std::string>{
                                    "Document name (the name of the .pdb) [site]: ",
                                    "Title [site]: ",
                                    "Author []: ",
                                    "Version [1.0]: ",
                                    "Year [2026]: ",
                                }));

    ScriptedPrompter given({" book ", "", " Ann\r", "3", " 26 "});
    const init::Interview answered = init::interview({}, &given, "site", std::nullopt, 2026);
    EXPECT_TRUE(answered.notes.empty());
    // The title was left blank, so it takes the name just answered, book, and not the passed
    // default, site; the carriage return after Ann is trimmed.
    EXPECT_EQ(answered.texts, (init::DocumentTexts{"book", "book", "Ann", "3", "26", "(c) 26 Ann"}));
    EXPECT_EQ(given.questions[1], "Title [book]: ");

    ScriptedPrompter words({"", "", "", "", "twenty"});
    const init::Interview wrong = init::interview({}, &words, "site", std::nullopt, 2026);
    EXPECT_EQ(wrong.notes, (std::vector<std::string>{"note: 'twenty' is not a year, using 2026 instead"}));
    EXPECT_EQ(wrong.texts.year, "2026");
    EXPECT_EQ(wrong.texts.copyright, "(c) 2026");
}

TEST(InitInterview, IsYear) {
    for (const char* year : {"0", "26", "2026", " 2026 ", "\t9999\n"}) EXPECT_TRUE(init::is_year(year)) << year;
    // Accepted are one to four ASCII digits with blanks around them, so five digits, a sign, an
    // inner space and full-width digits fail.
    for (const char* other : {"", " ", "12345", "MMXXVI", "+26", "20 26", "２０２６"})
        EXPECT_FALSE(init::is_year(other)) << other;
}

TEST(InitInterview, TerminalPrompterReadsOneBoundedLine) {
    std::istringstream in("first\n\nlast" + std::string(init::MAX_ANSWER_BYTES + 10, 'x') + "\nend");
    std::ostringstream err;
    init::TerminalPrompter prompter(in, err);
    EXPECT_EQ(prompter.ask("A: "), "first");
    EXPECT_EQ(prompter.ask("B: "), "");
    // This line is 14 bytes over the limit: the answer is cut at MAX_ANSWER_BYTES and the excess
    // dropped, or it would turn up as the answer to D.
    const std::optional<std::string> long_line = prompter.ask("C: ");
    ASSERT_TRUE(long_line);
    EXPECT_EQ(long_line->size(), init::MAX_ANSWER_BYTES);
    EXPECT_EQ(prompter.ask("D: "), "end");   // the last line, without its line feed
    EXPECT_EQ(prompter.ask("E: "), std::nullopt);  // end of input: no answer, no wait
    EXPECT_EQ(err.str(), "A: B: C: D: E: ");
}

}  // namespace
