/*
 * Reads small pages with the page checkers and tests what the vErazO recorder noted about them.
 * Each test page goes through facts_of; the recorded facts are then either printed by describe,
 * one line per fact, or turned into diagnostics by verazo::notes. The first way pins down which
 * markup counts and at which offset, the second the wording, the positions and the limit on
 * repeated notes. The charset search inside a meta content is also tested alone, without a page.
 */
#include "lint/verazo.hpp"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "lint/checkers.hpp"
#include "support/bytes.hpp"
#include "support/page_checkers.hpp"

namespace lint = quorbel::lint;
namespace verazo = quorbel::lint::verazo;
using lint::Diagnostic;
using lint::Position;
using lint::Severity;
using quorbel::test::bytes_of;

namespace {

// Both the reader and the expected diagnostics use this path, so the files agree when whole
// diagnostics are compared.
constexpr std::string_view PATH = "site/page.htm";

// The page read once with the page checkers; its vErazO notes recorder.
lint::VerazoNotes facts_of(std::string_view page) {
    // The reader's result is a temporary; moving its recorder out keeps the facts after the rest
    // of it is gone.
    return std::move(quorbel::test::read_checked(bytes_of(page), std::string(PATH))->verazo);
}

// One line per fact: its kind, its names, its offset and a cause.
std::string describe(const lint::VerazoNotes& notes) {
    std::string out;
    for (const lint::VerazoFact& fact : notes.facts) {
        // The branches are chosen at compile time because the kinds of fact have different
        // members: an ordinary if would not compile for a fact without an attribute or a cause.
        // The last branch takes whatever kind is left and needs it to have a name.
        std::visit(
            [&out](const auto& f) {
                using Fact = std::decay_t<decltype(f)>;
                if constexpr (std::is_same_v<Fact, verazo::TagWithoutNode>) {
                    out += "no node " + std::string(f.element);
                } else if constexpr (std::is_same_v<Fact, verazo::AttributeKeptNowhere>) {
                    out += "kept nowhere " + std::string(f.attribute) + " of " + std::string(f.element);
                } else if constexpr (std::is_same_v<Fact, verazo::MetaCharsetUnread>) {
                    out += "meta " + std::string(f.attribute) + ": " + std::string(f.cause);
                } else if constexpr (std::is_same_v<Fact, verazo::CommentEndsAtGt>) {
                    out += "comment";
                } else {
                    out += "entity " + std::string(f.name);
                }
                // Shared by the kinds of fact, so it stands outside the branches. Offsets count
                // from 0 at the start of the page: in "<FORM action=x foo=y>" the tag is @0 and
                // action @6.
                out += " @" + std::to_string(f.offset) + "\n";
            },
            fact);
    }
    return out;
}

// The order of the arguments follows the text of a note, from code to excerpt. The severity stays
// as Diagnostic::make gives it, which the test of a whole page checks separately.
Diagnostic note(std::string_view code, Position at, std::string message, std::vector<lint::Field> fields,
                std::string cause, std::string fix, std::string excerpt) {
    Diagnostic d = Diagnostic::make(PATH, code, std::move(message), at.line, at.column, std::move(excerpt));
    d.fields = std::move(fields);
    d.cause = std::move(cause);
    d.fix = std::move(fix);
    return d;
}

}  // namespace

TEST(VerazoNotes, Facts) {
    struct Case {
        const char* page;
        // Empty where the page must give no fact at all; otherwise one line per fact in page
        // order, each ending in a newline.
        std::string expected;
    };
    // For a well-formed declaration whose name is not recognised: "utf8" without its hyphen falls
    // here, "utf-8" does not.
    const std::string unknown = "meta content: vErazO knows no charset of that name";
    const std::string no_equiv =
        "meta content: a content is read only by a <meta> that also has http-equiv=\"Content-Type\"";
    const std::string other_equiv = "meta content: http-equiv is not Content-Type: the meta is not read";
    const std::string charset_attribute =
        "meta charset: FUN_10076dc0 reads the content and http-equiv attributes of a <meta>, never a charset attribute "
        "(this program reads one that names UTF-8)";
    // Here the charset stands before any ';', as in "text/html charset=utf-8". The name itself
    // would be known, so the cause has to point at the separator.
    const std::string not_after_semicolon =
        "meta content: FUN_10039300 skips what precedes the first ';': write text/html; charset=\u2026";
    // Names are matched whole and without regard to case, and reported in lower case: "<Forms>"
    // and "<fxrm action=x>" give nothing, while "<LEGEND>" after them gives legend @28, from 6 + 7
    // + 15 characters. Unknown attributes such as foo are passed over, and action counts on a form
    // but not on a <p>, which has a node.
    const Case cases[] = {
        // Elements without a node, and their known attributes.
        {"<FORM action=x foo=y>", "no node form @0\nkept nowhere action of form @6\n"},
        {"<noscript><TextArea NAME=t>", "no node noscript @0\nno node textarea @10\nkept nowhere name of textarea @20\n"},
        {"<html><head><p action=x>", ""},
        // Only the whole name in any case: not a longer one, nor one of the same length and first letter.
        {"<fORM><Forms><fxrm action=x><LEGEND>", "no node form @0\nno node legend @28\n"},
        // <meta> charsets, one per cause.
        {"<meta charset=ascii>", charset_attribute + " @6\n"},
        // A charset attribute that names UTF-8 is read.
        {"<meta charset=utf-8>", ""},
        {"<meta charset=\"UTF-8\" content=\"text/html; charset=ascii\">", ""},
        {"<meta http-equiv=content-type content=\"text/html; charset=utf8\">", unknown + " @30\n"},
        {"<meta http-equiv=Content-Type content=\"text/html; charset=GBK\">", unknown + " @30\n"},
        {"<meta http-equiv=content-type content=\"text/html; charset=utf-8\">", ""},
        {"<meta content=\"text/html; charset=utf-8\">", no_equiv + " @6\n"},
        {"<meta http-equiv=refresh content=\"text/html; charset=utf-8\">", other_equiv + " @25\n"},
        {"<meta http-equiv=\"Content-Type; x\" content=\"text/html; charset=utf-8\">", other_equiv + " @35\n"},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html charset=utf-8\">", not_after_semicolon + " @32\n"},
        {"<meta http-equiv=\"Content-Type\" content='text/html charset=\"'>", ""},
        {"<meta http-equiv=\"\" content=\"text/html; charset=utf-8\">", ""},
        {"<meta http-equiv content=\"text/html; charset=utf-8\">", ""},
        {"<meta content=\"text/html; charset=utf-8\" charset=ascii>", charset_attribute + " @41\n"},
        {"<meta http-equiv=Content-Type>", ""},
        {"<meta content=\"text/html; charset=&quot;x\">", no_equiv + " @6\n"},
        // Comments: only one that ends at its first '>' for want of a "-->" later in the page.
        {"<!-- a > b", "comment @0\n"},
        {"<!-- a > b -->", ""},
        {"<!-- a -->", ""},
        {"<!-- a", ""},
        // The one entity outside HTML 4.01, decoded with or without its ';', case included.
        {"x&apos;y&apos z&Apos;", "entity apos @1\nentity apos @8\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(describe(facts_of(c.page)), c.expected);
    }
}

TEST(VerazoNotes, MetaCharset) {
    struct Case {
        const char* content;
        // nullopt means that no charset was found, which is not the same as finding a name that is
        // unknown.
        std::optional<std::string_view> name;
    };
    // An empty quoted value is passed over and the search goes on, so the third case gives latin1.
    // An unquoted empty value does not end at the ';': the scan runs on to the next token
    // characters, so "charset=; x=1" gives x.
    const Case cases[] = {
        {"text/html; charset=utf-8", "utf-8"},
        {"text/html; CHARSET=\"koi8-r\"", "koi8-r"},
        {"text/html; charset=\"\"; charset=latin1", "latin1"},
        // A ',' ends the parameters; a value is the next run of token characters after the '='.
        {"text/html, charset=utf-8", std::nullopt},
        {"text/html; charset=; x=1", "x"},
        {"text/html charset=utf-8", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(verazo::meta_charset(c.content), c.name);
    }
}

TEST(VerazoNotes, NotesOfAPage) {
    // Each fact of the page once, in page order. The comment ends at its first '>': no "-->"
    // follows it.
    const std::string page = "<FORM action=x><meta charset=ascii><!-- a > b <p>&apos;</p>";
    std::vector<Diagnostic> list;
    verazo::notes(facts_of(page), list);
    // The page is one line, so it serves as the excerpt of each note and the positions differ in
    // the column alone. The form gives two notes, one for the tag and one for its attribute,
    // because the two are lost for different reasons.
    const std::vector<Diagnostic> expected = {
        note("X0101", {1, 1}, "vErazO makes no node for <form>: its content is read as if the tag were not there",
             {{"element", "form"}, {"function", "FUN_10077110"}},
             "a form is only its content: action, method, enctype, accept-charset and target are lost",
             "remove the tag if the document does not depend on what it means", page),
        note("X0102", {1, 7}, "vErazO reads the attribute 'action' of <form> and keeps it nowhere",
             {{"element", "form"}, {"attribute", "action"}, {"function", "FUN_10077b10"}},
             "FUN_10077b10 stores an attribute on the node of its tag: <form> has none, so the attribute code "
             "(+0x860) stays 0",
             "remove the attribute: vErazO does not keep it", page),
        note("X0103", {1, 22},
             "vErazO does not read the charset this <meta> declares: the page keeps the charset of its byte order "
             "mark, or is read in 8 bits",
             {{"element", "meta"}, {"attribute", "charset"}, {"function", "FUN_10076dc0"}},
             "FUN_10076dc0 reads the content and http-equiv attributes of a <meta>, never a charset attribute (this "
             "program reads one that names UTF-8)",
             "declare it as <meta http-equiv=\"Content-Type\" content=\"text/html; charset=\u2026\">", page),
        note("X0104", {1, 36}, "vErazO ends this comment at its first '>': what follows is read as markup",
             {{"function", "FUN_1006c0d0"}},
             "HTML 4.01 keeps a comment open until '-->': here the text after '>' is text of the page, not a comment",
             "close the comment with --> before the first '>'", page),
        note("X0105", {1, 50}, "vErazO decodes &apos;: HTML 4.01 defines no entity of that name",
             {{"entity", "&apos;"}, {"function", "FUN_1006bc80"}},
             "a reader of HTML 4.01 leaves it as text: the character is not the one the author meant",
             "write the character itself, or its numeric reference &#N;", page),
    };
    EXPECT_EQ(list, expected);
    for (const Diagnostic& d : list) EXPECT_EQ(d.severity, Severity::Note);
}

TEST(VerazoNotes, CauseOfAnAttributeNamesItsElement) {
    // The first, a middle and the last of the elements the reader makes no node for, each
    // with an attribute of a name it knows.
    struct Case {
        // Written in mixed case for noscript, while the cause names the element in lower case.
        const char* page;
        const char* cause;
    };
    const Case cases[] = {
        {"<applet code=x>",
         "FUN_10077b10 stores an attribute on the node of its tag: <applet> has none, so the attribute code (+0x860) "
         "stays 0"},
        {"<NoScript class=x>",
         "FUN_10077b10 stores an attribute on the node of its tag: <noscript> has none, so the attribute code "
         "(+0x860) stays 0"},
        {"<textarea cols=3>",
         "FUN_10077b10 stores an attribute on the node of its tag: <textarea> has none, so the attribute code "
         "(+0x860) stays 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        std::vector<Diagnostic> list;
        verazo::notes(facts_of(c.page), list);
        // The element comes first as list[0] and its attribute second as list[1], since the tag
        // starts before the attribute. The size is asserted so that a missing note stops the test
        // before list[1] is read.
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[1].code, "X0102");
        EXPECT_EQ(list[1].cause, c.cause);
    }
}

TEST(VerazoNotes, CausesOfElementsAndTheCap) {
    std::string page = "<object>\n";
    // With the object before them these make 101 facts of code X0101, one more than are written
    // out in full.
    for (int i = 0; i < 100; ++i) page += "<noscript>";
    std::vector<Diagnostic> list;
    verazo::notes(facts_of(page), list);
    // 100 notes in full and one closing line that counts the rest: 101 facts - 100 = 1 more.
    ASSERT_EQ(list.size(), 100 + 1u);
    EXPECT_EQ(list[0].cause,
              "the element is transparent: its content is written, the element and its attributes are lost");
    EXPECT_EQ(list[99].cause, "a noscript is transparent: its content is written as if the browser ran no script");
    EXPECT_EQ(list[99].position, (Position{2, 981}));
    EXPECT_EQ(list[100].message, "\u2026 and 1 more X0101 in this page");

    // A page without facts: nothing.
    std::vector<Diagnostic> none;
    // Without facts the list stays empty, so the closing line that counts the rest is not written
    // either.
    verazo::notes(facts_of("<p>plain</p>"), none);
    EXPECT_TRUE(none.empty());
}
