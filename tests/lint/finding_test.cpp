#include "lint/finding.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lint/diagnostic.hpp"
#include "lint/emit.hpp"
#include "lint/held.hpp"

namespace {

using quorbel::lint::Diagnostic;
using quorbel::lint::Finding;
using quorbel::lint::LinkFinding;
using quorbel::lint::LinkNames;
using quorbel::lint::Position;
using quorbel::lint::Severity;
using quorbel::lint::emit::DiagnosticSink;
using quorbel::lint::emit::SinkFlags;
using quorbel::lint::held::Findings;

// A finding whose names are kept in `names` (a new table when none is given).
LinkFinding link(LinkFinding::Kind kind, const std::string& file, std::uint32_t line, const std::string& text,
                 const std::string& target, const std::string& anchor = {}, const std::string& target_page = {},
                 std::shared_ptr<LinkNames> names = nullptr) {
    if (!names) names = std::make_shared<LinkNames>();
    LinkFinding f;
    f.kind = kind;
    f.file = names->id(file);
    f.position = Position{line, 7};
    f.element = "a";
    f.attribute = "href";
    f.target = names->id(target);
    f.target_page = names->id(target_page);
    f.set_texts("<p><a href=\"" + text + "\">x</a>", text, anchor);
    f.names = std::move(names);
    return f;
}

// Link findings of every kind, with values that are short or long, repeated, empty, hold the
// quote, the backslash, a line end, a control byte or non-ASCII letters.
std::vector<LinkFinding> cases() {
    using K = LinkFinding::Kind;
    const std::string deep = "/home/someone/manuals/the-site/chapter/other.html";
    return {
        link(K::MissingAnchor, "site/a.htm", 3, "b.htm#top", "site/b.htm", "top", "site/b.htm"),
        link(K::MissingAnchor, "site/a.htm", 4, "b.htm#q\"\\x", "site/b.htm", "q\"\\x", "site/b.htm"),
        link(K::MissingAnchor, "site/a.htm", 5, "b.htm#caf\xC3\xA9", "site/b.htm", "caf\xC3\xA9", "site/b.htm"),
        link(K::MissingAnchor, deep, 6, "other.html#s\x01\n", deep, "s\x01\n", deep),
        link(K::MissingAnchor, "site/a.htm", 7, "b.htm#", "site/b.htm", "", "site/b.htm"),
        link(K::BrokenLink, "site/a.htm", 8, "gone.htm", "site/gone.htm"),
        link(K::BrokenLink, deep, 9, "", deep),
        link(K::FolderLink, "site/a.htm", 10, "sub/", "site/sub"),
        link(K::FolderLink, "site/a.htm", 11, "sub/'x'", "site/sub/'x'"),
        // The link and anchor of the first, in another target page: another defect.
        link(K::MissingAnchor, "site/a.htm", 12, "b.htm#top", "site/B.htm", "top", "site/B.htm"),
        // The link of a broken link, found a folder: another defect.
        link(K::FolderLink, "site/a.htm", 13, "gone.htm", "site/gone.htm"),
    };
}

}  // namespace

// Each kind made whole, every text typed as the link checks word it.
TEST(LinkFindings, AreMadeWholeAsTheChecksWordThem) {
    Diagnostic anchor;
    anchor.code = "L0003";
    anchor.severity = Severity::Warning;
    anchor.message = "the anchor '#top' is not in the page site/b.htm";
    anchor.fields = {{"element", "a"}, {"attribute", "href"}, {"link", "b.htm#top"}, {"target", "site/b.htm"},
                     {"anchor", "top"}};
    anchor.file = "site/a.htm";
    anchor.position = Position{3, 7};
    anchor.excerpt = "<p><a href=\"b.htm#top\">x</a>";
    anchor.cause = "the page has no <a name=\"top\"> and no element with id=\"top\" (vErazO compares the names byte "
                   "for byte, letter case included): the link cannot reach it";
    anchor.fix = "add id=\"top\" to the element the link must reach, or correct the fragment of the link";
    EXPECT_EQ(quorbel::lint::whole(cases()[0]), anchor);

    Diagnostic broken;
    broken.code = "L0001";
    broken.severity = Severity::Warning;
    broken.message = "broken link: 'gone.htm' leads to no file";
    broken.fields = {{"element", "a"}, {"attribute", "href"}, {"link", "gone.htm"}, {"target", "site/gone.htm"}};
    broken.file = "site/a.htm";
    broken.position = Position{8, 7};
    broken.excerpt = "<p><a href=\"gone.htm\">x</a>";
    broken.cause = "the link, resolved against the page as vErazO resolves it, names site/gone.htm, which is not "
                   "there; vErazO keeps the link without a target (\"Unresolved Links\")";
    broken.fix = "create the file, or correct the link (a relative link starts from the folder of the page)";
    EXPECT_EQ(quorbel::lint::whole(cases()[5]), broken);

    Diagnostic folder;
    folder.code = "L0002";
    folder.severity = Severity::Warning;
    folder.message = "the link 'sub/' leads to a folder, not a page";
    folder.fields = {{"element", "a"}, {"attribute", "href"}, {"link", "sub/"}, {"target", "site/sub"}};
    folder.file = "site/a.htm";
    folder.position = Position{10, 7};
    folder.excerpt = "<p><a href=\"sub/\">x</a>";
    folder.cause = "site/sub is a folder: vErazO does not open a folder as a page, nor an index page in it";
    folder.fix = "link to the page itself, for example its index.htm";
    EXPECT_EQ(quorbel::lint::whole(cases()[7]), folder);

    // A finding made whole where a diagnostic is wanted; a diagnostic passes as it is.
    EXPECT_EQ(Diagnostic(Finding(cases()[7])), folder);
    EXPECT_EQ(Finding(cases()[7]).code(), "L0002");
    EXPECT_EQ(Diagnostic(Finding(anchor)), anchor);
}

// The signature written from a finding's values is the one of its whole diagnostic, byte for byte.
TEST(LinkFindings, SignatureIsThatOfTheWholeDiagnostic) {
    std::string written;
    for (const LinkFinding& f : cases()) {
        SCOPED_TRACE(f.link_text());
        quorbel::lint::write_signature(written, f);
        EXPECT_EQ(written, quorbel::lint::emit::signature(quorbel::lint::whole(f)));
    }
    quorbel::lint::write_signature(written, cases()[0]);
    EXPECT_EQ(written, "L0003: the anchor '#top' is not in the page site/b.htm [element=a; attribute=href; "
                       "link=b.htm#top; anchor=top]");
}

// Held among whole diagnostics, a link finding comes back as it was (or whole, when asked so),
// in the order held, in at most 200 bytes; dropping its code drops it.
TEST(LinkFindings, AreHeldAsTheirValues) {
    Diagnostic note;
    note.code = "P0007";
    note.severity = Severity::Warning;
    note.message = "the page cannot be opened";
    note.file = "site/gone.htm";
    Findings held;
    for (const LinkFinding& f : cases()) {
        held.push_back(Finding(f));
        held.push_back(Finding(note));
    }
    EXPECT_EQ(held.size(), 2 * cases().size());
    EXPECT_LE(held.own_bytes(), std::size_t{200} * held.size());

    std::vector<Finding> back;
    held.for_each([&back](const Diagnostic& d) { back.emplace_back(d); },
                  [&back](const LinkFinding& f) { back.emplace_back(f); });
    std::vector<Diagnostic> whole;
    held.for_each([&whole](const Diagnostic& d) { whole.push_back(d); });
    ASSERT_EQ(back.size(), held.size());
    ASSERT_EQ(whole.size(), held.size());
    for (std::size_t i = 0; i < cases().size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back[2 * i], Finding(cases()[i]));
        EXPECT_EQ(back[2 * i + 1], Finding(note));
        EXPECT_EQ(whole[2 * i], quorbel::lint::whole(cases()[i]));
    }

    held.drop_codes([](std::string_view code) { return code == "P0007" || code == "L0001"; });
    std::vector<std::string> codes;
    held.for_each([&codes](const Diagnostic& d) { codes.emplace_back(d.code); },
                  [&codes](const LinkFinding& f) { codes.emplace_back(quorbel::lint::code_of(f)); });
    EXPECT_EQ(codes, (std::vector<std::string>{"L0003", "L0003", "L0003", "L0003", "L0003", "L0002", "L0002", "L0003",
                                               "L0002"}));
}

// Link findings made together view their texts in one block they share: held, they keep that
// block once instead of a copy of each one's texts, and come back as they were after the
// findings and the block are let go. Texts that lie outside their finding's block are copied.
TEST(LinkFindings, HeldFindingsShareTheirTextBlock) {
    std::vector<LinkFinding> made = cases();
    std::string texts;
    std::vector<std::size_t> starts;
    for (const LinkFinding& f : made) {
        starts.push_back(texts.size());
        texts.append(f.texts);
    }
    auto block = std::make_shared<const std::string>(texts);
    for (std::size_t i = 0; i < made.size(); ++i) {
        made[i].text_block = block;
        made[i].texts = std::string_view(*block).substr(starts[i], made[i].texts.size());
    }
    const std::vector<LinkFinding> original = cases();
    LinkFinding stray = original[1];
    stray.text_block = block;  // its texts stay in the block of `original[1]`

    Findings held;
    for (const LinkFinding& f : made) held.push_back(Finding(f));
    held.push_back(Finding(stray));
    EXPECT_EQ(held.shared_bytes(), texts.size());
    EXPECT_LT(held.own_bytes(), std::size_t{32} * made.size() + stray.texts.size() + 32);
    // A block met again after another is kept and counted once.
    held.push_back(Finding(original[2]));
    held.push_back(Finding(made[0]));
    EXPECT_EQ(held.shared_bytes(), texts.size() + original[2].text_block->size());

    made.clear();
    block.reset();
    std::vector<Finding> back;
    held.for_each([](const Diagnostic&) { ADD_FAILURE() << "a link finding came back whole"; },
                  [&back](const LinkFinding& f) { back.emplace_back(f); });
    ASSERT_EQ(back.size(), original.size() + 3);
    for (std::size_t i = 0; i < original.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back[i], Finding(original[i]));
    }
    EXPECT_EQ(back[original.size()], Finding(original[1]));
    EXPECT_EQ(back[original.size() + 1], Finding(original[2]));
    EXPECT_EQ(back[original.size() + 2], Finding(original[0]));

    held.drop_codes([](std::string_view code) { return code == "L0001"; });
    std::size_t kept = 0;
    held.for_each([](const Diagnostic&) {}, [&kept](const LinkFinding&) { ++kept; });
    EXPECT_EQ(kept, held.size());
    EXPECT_LT(held.size(), original.size() + 3);
}

// The run's sink answers for a link finding exactly what it answers for its whole diagnostic:
// the same lines in text and JSON, the same P0009 notes once a defect is on three pages, the
// same cap of 100 per code and the same end lines, over many findings on many pages of two
// documents, whether the findings of a document share one name table (as a document's do) or
// each page has its own.
TEST(LinkFindings, SinkAnswersAsForTheWholeDiagnostic) {
    for (const bool json : {false, true}) {
        for (const bool group : {true, false}) {
            for (const bool table_per_page : {false, true}) {
                SCOPED_TRACE(std::string(json ? "json" : "text") + (group ? " grouped" : "") +
                             (table_per_page ? ", a table per page" : ", a table per document"));
                DiagnosticSink compact(SinkFlags{json, group, false});
                DiagnosticSink whole(SinkFlags{json, group, false});
                std::size_t lines = 0;
                for (const std::string title : {"Site", "Other"}) {
                    EXPECT_EQ(compact.next_document(title), whole.next_document(title));
                    auto names = std::make_shared<LinkNames>();
                    for (std::uint32_t page = 0; page < 40; ++page) {
                        if (table_per_page) names = std::make_shared<LinkNames>();
                        for (const LinkFinding& c : cases()) {
                            const LinkFinding f =
                                link(c.kind, "site/p" + std::to_string(page) + ".htm", c.position.line,
                                     std::string(c.link_text()), std::string(c.target_name()),
                                     std::string(c.anchor_text()), std::string(c.target_page_name()), names);
                            const std::optional<std::string> a = compact.emit(f);
                            const std::optional<std::string> b = whole.emit(quorbel::lint::whole(f));
                            ASSERT_EQ(a, b);
                            lines += a ? 1 : 0;
                        }
                    }
                }
                EXPECT_GT(lines, 0u);
                EXPECT_EQ(compact.end_lines(), whole.end_lines());
                EXPECT_EQ(compact.run_warnings(), whole.run_warnings());
            }
        }
    }
}

// Link findings met once only (a site whose links each miss another anchor) make their groups
// without writing a signature; a whole diagnostic of the same code met later, or earlier, or on
// the page in between, still joins the group of its link findings, and its note and end lines
// are those of a sink given only whole diagnostics.
TEST(LinkFindings, SinkGroupsThemWithWholeDiagnosticsOfTheirCodes) {
    using K = LinkFinding::Kind;
    for (const bool json : {false, true}) {
        for (const std::uint32_t whole_page : {0u, 1u, 5u, 9u}) {
            SCOPED_TRACE(std::string(json ? "json" : "text") + ", whole diagnostics on page " +
                         std::to_string(whole_page));
            DiagnosticSink compact(SinkFlags{json, true, false});
            DiagnosticSink whole(SinkFlags{json, true, false});
            EXPECT_EQ(compact.next_document("Site"), whole.next_document("Site"));
            const auto names = std::make_shared<LinkNames>();
            std::size_t lines = 0;
            for (std::uint32_t page = 0; page < 10; ++page) {
                const std::string file = "site/p" + std::to_string(page) + ".htm";
                const std::string own = "s" + std::to_string(page);
                std::vector<LinkFinding> findings = {
                    // An anchor missed on this page alone.
                    link(K::MissingAnchor, file, 3, "b.htm#" + own, "site/b.htm", own, "site/b.htm", names),
                    // The same anchor missed on every page: noted on the third.
                    link(K::MissingAnchor, file, 4, "b.htm#top", "site/b.htm", "top", "site/b.htm", names),
                };
                // A broken link on pages 0, 1 and 9 only: grouped on page 9, whichever form
                // its findings took.
                if (page < 2 || page == 9) {
                    findings.push_back(link(K::BrokenLink, file, 5, "gone.htm", "site/gone.htm", "", "", names));
                }
                for (const LinkFinding& f : findings) {
                    const std::optional<std::string> a =
                        page == whole_page ? compact.emit(quorbel::lint::whole(f)) : compact.emit(f);
                    const std::optional<std::string> b = whole.emit(quorbel::lint::whole(f));
                    ASSERT_EQ(a, b) << "page " << page << ", line " << f.position.line;
                    lines += a ? 1 : 0;
                }
            }
            EXPECT_GT(lines, 0u);
            const std::vector<std::string> end = whole.end_lines();
            EXPECT_EQ(compact.end_lines(), end);
            // Both noted groups are listed at the end.
            std::size_t listed = 0;
            for (const std::string& l : end) {
                listed += (l.starts_with("note[P0009]: 10 pages, 10 occurrences of L0003: the anchor '#top'") ||
                           l.starts_with("note[P0009]: 3 pages, 3 occurrences of L0001: broken link: 'gone.htm'") ||
                           (l.starts_with("{\"type\":\"group\"") && l.find("\"pages\":") != std::string::npos))
                              ? 1
                              : 0;
            }
            EXPECT_EQ(listed, 2u);
        }
    }
}

// The findings of a page's list share it: each holds its own place, in the list's order; a copy
// takes a room of its own, so taking a diagnostic out of one finding leaves the others whole,
// and the list lives as long as a finding of it does.
TEST(ListFindings, ShareOneListAndOwnTheirPlaces) {
    std::vector<Diagnostic> list;
    for (const char* code : {"H0201", "X0101", "H0012"}) {
        Diagnostic& d = list.emplace_back();
        d.code = code;
        d.message = std::string("a message long enough to be kept outside the record: ") + code;
        d.file = "site/page.htm";
        d.position = Position{1, 4};
    }
    const std::vector<Diagnostic> expected = list;
    std::vector<Finding> findings;
    findings.emplace_back(Diagnostic{});  // a finding already there stays first
    Finding::append_lists(Finding::Lists{{std::move(list)}, {}}, findings);
    Finding::append_lists(Finding::Lists{{std::vector<Diagnostic>{}}, {}}, findings);  // an empty list adds nothing
    ASSERT_EQ(findings.size(), 4u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_NE(findings[i + 1].diagnostic(), nullptr);
        EXPECT_EQ(*findings[i + 1].diagnostic(), expected[i]);
        EXPECT_EQ(findings[i + 1].code(), expected[i].code);
        EXPECT_EQ(findings[i + 1].link(), nullptr);
    }

    const Finding copy = findings[2];
    EXPECT_EQ(copy, findings[2]);
    const Diagnostic taken = std::move(findings[2]);
    EXPECT_EQ(taken, expected[1]);
    EXPECT_EQ(*copy.diagnostic(), expected[1]);
    EXPECT_EQ(*findings[3].diagnostic(), expected[2]);

    // The list outlives the findings moved away from it.
    Finding last = std::move(findings[3]);
    findings.clear();
    EXPECT_EQ(Diagnostic(last), expected[2]);
    EXPECT_EQ(last.diagnostic()->message, expected[2].message);
}

// The findings of several lists follow the order given across them (or the lists one after the
// other without one), each owning its own place: taking one out leaves the others whole.
TEST(ListFindings, FollowTheOrderGivenAcrossLists) {
    const auto diagnostic = [](std::string_view code, std::uint32_t column) {
        Diagnostic d;
        d.code = code;
        d.message = std::string("a message long enough to be kept outside the record: ") + std::string(code);
        d.file = "site/page.htm";
        d.position = Position{1, column};
        return d;
    };
    const std::vector<std::vector<Diagnostic>> lists = {
        {diagnostic("H0201", 4), diagnostic("H0201", 9)}, {}, {diagnostic("X0101", 1)}};
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> order;
        std::vector<std::pair<std::size_t, std::size_t>> expected;  // list, place
    };
    const std::vector<Case> cases = {
        {"no order: the lists one after the other", {}, {{0, 0}, {0, 1}, {2, 0}}},
        {"an order across the lists", {{2, 0}, {0, 0}, {0, 1}}, {{2, 0}, {0, 0}, {0, 1}}},
        {"an order within a list", {{0, 1}, {2, 0}, {0, 0}}, {{0, 1}, {2, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Finding::Lists given{lists, c.order};
        std::vector<Finding> findings;
        findings.emplace_back(Diagnostic{});  // a finding already there stays first
        Finding::append_lists(std::move(given), findings);
        ASSERT_EQ(findings.size(), 4u);
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            ASSERT_NE(findings[i + 1].diagnostic(), nullptr);
            EXPECT_EQ(*findings[i + 1].diagnostic(), lists[c.expected[i].first][c.expected[i].second]);
        }
        const Diagnostic taken = std::move(findings[2]);
        EXPECT_EQ(taken, lists[c.expected[1].first][c.expected[1].second]);
        EXPECT_EQ(*findings[1].diagnostic(), lists[c.expected[0].first][c.expected[0].second]);
        EXPECT_EQ(*findings[3].diagnostic(), lists[c.expected[2].first][c.expected[2].second]);
    }
    // Lists without a diagnostic add nothing.
    std::vector<Finding> none;
    Finding::append_lists(Finding::Lists{{{}, {}}, {}}, none);
    EXPECT_TRUE(none.empty());
}

// A rare part of a diagnostic is kept in a room of its own and read as an optional one is:
// copies are deep, and two diagnostics compare by what they hold.
TEST(ListFindings, RarePartsCopyDeepAndCompareByValue) {
    Diagnostic a;
    a.code = "P0001";
    EXPECT_FALSE(a.referenced_by);
    EXPECT_EQ(a.historic_text, std::nullopt);
    a.referenced_by = quorbel::lint::ReferencedBy{"list.ixl", Position{2, 3}};
    a.historic_text = "warning: written before the codes";
    Diagnostic b = a;
    EXPECT_EQ(a, b);
    b.referenced_by->file = "other.ixl";
    EXPECT_EQ(a.referenced_by->file, "list.ixl");
    EXPECT_NE(a, b);
    b = a;
    b.historic_text.reset();
    EXPECT_NE(a, b);
    EXPECT_EQ(b.historic_text.value_or("none"), "none");
    EXPECT_EQ(a.historic_text.value_or("none"), "warning: written before the codes");
    Diagnostic moved = std::move(a);
    EXPECT_EQ(*moved.historic_text, "warning: written before the codes");
}
