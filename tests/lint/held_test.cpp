#include "lint/held.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lint/codes.hpp"
#include "lint/diagnostic.hpp"

namespace {

using quorbel::lint::Diagnostic;
using quorbel::lint::Position;
using quorbel::lint::ReferencedBy;
using quorbel::lint::Severity;
using quorbel::lint::held::Findings;

// A missing anchor as the link checks word it, the anchor's name in its message, fields, cause
// and fix, the target page in its message and fields.
Diagnostic missing_anchor(const std::string& page, const std::string& target, const std::string& name,
                          std::uint32_t line) {
    Diagnostic d;
    d.code = "L0003";
    d.severity = Severity::Warning;
    d.message = "the anchor '#" + name + "' is not in the page " + target;
    d.fields = {{"element", "a"}, {"attribute", "href"}, {"link", target + "#" + name}, {"target", target},
                {"anchor", name}};
    d.file = page;
    d.position = Position{line, 10};
    d.excerpt = "<a href=\"" + target + "#" + name + "\">x</a>";
    d.cause = "the page has no <a name=\"" + name + "\"> and no element with id=\"" + name +
              "\" (vErazO compares the names byte for byte, letter case included): the link cannot reach it";
    d.fix = "add id=\"" + name + "\" to the element the link must reach, or correct the fragment of the link";
    return d;
}

std::vector<Diagnostic> replayed(const Findings& held) {
    std::vector<Diagnostic> out;
    held.for_each([&out](const Diagnostic& d) { out.push_back(d); });
    return out;
}

}  // namespace

// Every diagnostic comes back byte for byte, in the order held, whatever its shape: values
// that occur in its texts or not, overlapping or repeated, the byte the templates mark their
// holes with, long values kept once, parts missing, and the forms held whole.
TEST(HeldFindings, ComeBackAsTheyWereHeld) {
    std::vector<Diagnostic> cases;
    cases.push_back(missing_anchor("site/index.htm", "b.htm", "top", 3));
    cases.push_back(missing_anchor("site/index.htm", "/a/very/long/path/of/the/site/b.htm", "top", 4));
    cases.push_back(missing_anchor("site/index.htm", "b.htm", "x", 5));             // a one-letter value
    cases.push_back(missing_anchor("site/index.htm", "b.htm", "a\x01\x02", 6));     // the hole byte in a value
    cases.push_back(missing_anchor("site/index.htm", "b.htm", "page", 7));          // a value inside its texts
    cases.push_back(missing_anchor("site/index.htm", "b.htm", "b.htm#b.htm", 8));  // values that overlap
    Diagnostic bare;
    bare.code = "P0007";
    bare.severity = Severity::Warning;
    bare.message = "a \x01 message\x01";  // the hole byte in a text, no field
    cases.push_back(bare);
    Diagnostic no_position = bare;
    no_position.file = "a.htm";
    no_position.message = "a.htm cannot be opened: a.htm";
    no_position.fields = {{"link", ""}, {"target", "a.htm"}};  // an empty value
    no_position.fix = "";
    cases.push_back(no_position);
    Diagnostic referenced = bare;
    referenced.referenced_by = ReferencedBy{"list.ixl", Position{2, 3}};
    cases.push_back(referenced);
    Diagnostic historic = bare;
    historic.historic_text = "warning: written before the codes";
    cases.push_back(historic);

    Findings held;
    for (const Diagnostic& d : cases) held.push_back(d);
    EXPECT_EQ(held.size(), cases.size());
    const std::vector<Diagnostic> back = replayed(held);
    ASSERT_EQ(back.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back[i], cases[i]);
    }

    held.drop_codes([](std::string_view code) { return code == "L0003"; });
    const std::vector<Diagnostic> kept = replayed(held);
    EXPECT_EQ(kept, std::vector<Diagnostic>(cases.begin() + 6, cases.end()));

    held.clear();
    EXPECT_TRUE(held.empty());
    EXPECT_TRUE(replayed(held).empty());
}

// A page of many links to missing anchors: each held diagnostic costs at most 200 bytes, and the
// texts they share are kept once (a whole record of one costs about 1.9 KB).
TEST(HeldFindings, AHeldDiagnosticCostsItsValues) {
    constexpr std::uint32_t COUNT = 4000;
    const std::string page = "/home/someone/manuals/the-site/chapter/index.html";
    Findings held;
    for (std::uint32_t i = 0; i < COUNT; ++i) {
        held.push_back(missing_anchor(page, "/home/someone/manuals/the-site/chapter/other.html",
                                      "section-" + std::to_string(i), i + 1));
    }
    EXPECT_LE(held.own_bytes(), std::size_t{200} * COUNT);
    EXPECT_LE(held.shared_bytes(), std::size_t{8} << 10);  // the templates, and the first links met
    std::uint32_t at = 0;
    held.for_each([&](const Diagnostic& d) {
        if (at % 999 == 0) {
            EXPECT_EQ(d, missing_anchor(page, "/home/someone/manuals/the-site/chapter/other.html",
                                        "section-" + std::to_string(at), at + 1));
        }
        ++at;
    });
    EXPECT_EQ(at, COUNT);
}
