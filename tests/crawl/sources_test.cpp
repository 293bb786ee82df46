// The sources the command line's --exclude patterns leave out: which ones, the note of each and
// the error of a document left without one.

#include "crawl/sources.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace {

namespace crawl = quorbel::crawl;
namespace lint = quorbel::lint;

TEST(ChooseSources, WhatAPatternLeavesOut) {
    // REF.HTM is in capitals so that the rows can tell a pattern that ignores letter case from one
    // with the c flag.
    const std::vector<std::string> site = {"/site/index.htm", "/site/de/ref.htm", "/site/fr/REF.HTM",
                                           "/site/notes.txt"};
    const struct {
        const char* name;
        std::vector<std::string> sources;
        std::vector<std::string> excludes;
        std::vector<std::string> kept;
        // Entries follow the order of the sources, not of the patterns, and hold the pattern as
        // typed, prefix included. In the row where "*.txt" comes first, notes.txt is still the
        // last entry.
        std::vector<crawl::LeftOutSource> left_out;
    } cases[] = {
        {"no pattern", site, {}, site, {}},
        {"a wildcard below the site, in any letter case", site, {"*/de/ref.htm", "*/fr/ref.htm"},
         {"/site/index.htm", "/site/notes.txt"},
         {{"/site/de/ref.htm", "*/de/ref.htm"}, {"/site/fr/REF.HTM", "*/fr/ref.htm"}}},
        {"letter case kept with c", site, {"WC:c:*/fr/ref.htm"}, site, {}},
        {"a regular expression", site, {"RE::.*/(de|fr)/.*"}, {"/site/index.htm", "/site/notes.txt"},
         {{"/site/de/ref.htm", "RE::.*/(de|fr)/.*"}, {"/site/fr/REF.HTM", "RE::.*/(de|fr)/.*"}}},
        {"the first pattern that matches is named", site, {"*.txt", "*/index.htm", "*.htm"}, {},
         {{"/site/index.htm", "*/index.htm"},
          {"/site/de/ref.htm", "*.htm"},
          {"/site/fr/REF.HTM", "*.htm"},
          {"/site/notes.txt", "*.txt"}}},
        {"the path as written", {"site/a.htm", "/site/b.htm"}, {"site/a.htm", "site/b.htm"}, {"/site/b.htm"},
         {{"site/a.htm", "site/a.htm"}}},
        {"the file URL of the normalised path", {"/site/sub/../a.htm", "/site/b.htm"}, {"file:///site/a.htm"},
         {"/site/b.htm"}, {{"/site/sub/../a.htm", "file:///site/a.htm"}}},
        {"a whole match only", site, {"de/ref"}, site, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto choice = crawl::choose_sources(c.sources, c.excludes);
        // Leaving out every source still gives a value here, with an empty kept list; kept_sources
        // is what turns that into an error.
        ASSERT_TRUE(choice.has_value()) << choice.error().text;
        EXPECT_EQ(choice->kept, c.kept);
        EXPECT_EQ(choice->left_out, c.left_out);
    }

    // One pattern that does not compile fails the whole choice, even after a valid one that
    // matches some sources.
    const auto bad = crawl::choose_sources(site, {"*.htm", "RE::("});
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(bad.error().text.starts_with("bad pattern 'RE::(': ")) << bad.error().text;
}

TEST(ChooseSources, MessagesTellWhichPatternLeftOutWhat) {
    EXPECT_EQ(crawl::left_out_note({"site/de/ref.html", "*/de/ref.html"}),
              "note: source left out: an --exclude pattern matches it\n"
              "  file: site/de/ref.html\n"
              "  option: --exclude \"*/de/ref.html\"");
    // A pattern with a $ is shown in single quotes, because a POSIX shell would expand $b inside
    // double quotes when the option is copied back.
    EXPECT_EQ(crawl::left_out_note({"a$b.htm", "*$b.htm"}),
              "note: source left out: an --exclude pattern matches it\n"
              "  file: a$b.htm\n"
              "  option: --exclude '*$b.htm'");

    // Both forms of the error end with this text and no newline; the strings are compared whole.
    const std::string fix = "  fix: loosen the --exclude pattern so that it leaves some of them in (a pattern leaves "
                            "out a page whose path as given, or whose file:/// URL, it matches whole)";
    EXPECT_EQ(crawl::all_left_out_error({{"a.htm", "*.htm"}, {"b.txt", "*.txt"}}, std::nullopt),
              "error: no page to convert: the --exclude patterns leave out every page given\n"
              "  file: a.htm\n  option: --exclude \"*.htm\"\n"
              "  file: b.txt\n  option: --exclude \"*.txt\"\n" + fix);
    std::vector<crawl::LeftOutSource> many;
    std::string named;
    // Three entries more than the limit are made, but only those below it go into the expected
    // text; the rest must appear as the count in "more: 3 more pages". Using the constant keeps
    // the test valid when the limit changes.
    for (std::size_t i = 0; i < crawl::LEFT_OUT_NAMED + 3; ++i) {
        many.push_back({"p" + std::to_string(i) + ".htm", "*"});
        if (i < crawl::LEFT_OUT_NAMED) named += "  file: p" + std::to_string(i) + ".htm\n  option: --exclude \"*\"\n";
    }
    EXPECT_EQ(crawl::all_left_out_error(many, std::string("Manual")),
              "error: no page to convert: the --exclude patterns leave out every source of document 'Manual'\n" +
                  named + "  more: 3 more pages\n" + fix);
}

// The sources a document converts: each one left out named in a note when notes are shown; a
// document left without one gets the error alone.
TEST(KeptSources, NotesAndTheErrorOfNoSource) {
    std::vector<std::string> messages;
    // Events of other kinds are ignored, so the checks below see message texts alone.
    const auto target = [&messages](const lint::RunEvent& e) {
        if (const auto* m = std::get_if<lint::RunEvent::Message>(&e.value)) messages.emplace_back(m->text);
    };
    const std::vector<std::string> sources = {"/site/index.htm", "/site/big.htm"};
    for (const bool notes : {true, false}) {
        SCOPED_TRACE(notes);
        // The target appends to the same vector on both passes; without this the note of the first
        // pass would fail the second, which expects none.
        messages.clear();
        const auto kept = crawl::kept_sources(sources, {"*/big.htm"}, std::nullopt, notes, target);
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(*kept, std::vector<std::string>{"/site/index.htm"});
        EXPECT_EQ(messages, notes ? std::vector<std::string>{crawl::left_out_note({"/site/big.htm", "*/big.htm"})}
                                  : std::vector<std::string>{});
    }

    messages.clear();
    // Notes are on, yet none may be sent: the error already names each source and its pattern, so
    // nothing can be reported before it is known that a source remains.
    const auto none = crawl::kept_sources(sources, {"*/index.htm", "*.htm"}, std::string("Doc"), true, target);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().text, crawl::all_left_out_error({{"/site/index.htm", "*/index.htm"},
                                                            {"/site/big.htm", "*.htm"}},
                                                           std::string("Doc")));
    EXPECT_TRUE(messages.empty());

    // The compile error reaches the caller of kept_sources with the same wording as from
    // choose_sources.
    const auto unread = crawl::kept_sources(sources, {"RE::("}, std::nullopt, true, target);
    ASSERT_FALSE(unread.has_value());
    EXPECT_TRUE(unread.error().text.starts_with("bad pattern 'RE::(': ")) << unread.error().text;
}

}  // namespace
