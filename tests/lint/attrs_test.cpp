// The attribute checks of a page: the names of the attributes of its start tags against the
// DTDs of HTML 4.01 (H0301 to H0305), and their values against the value types (H0310, H0320
// to H0323), each pass over the tokens one read of the page recorded.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lint/attrs.hpp"
#include "lint/checkers.hpp"
#include "lint/session.hpp"
#include "support/bytes.hpp"
#include "support/page_checkers.hpp"

namespace lint = quorbel::lint;
namespace attrs = quorbel::lint::attrs;
namespace qf = quorbel_format;
using lint::Diagnostic;
using quorbel::test::bytes_of;

namespace {

// The identifier has no system address after it, and the expected texts name the DTD it selects as
// HTML 4.01 Strict. Attributes outside that DTD, such as nowrap on <td>, then give H0303 where a
// looser DTD gives H0305 or nothing.
constexpr std::string_view STRICT = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">";
// These are 59 characters, so a tag put straight after them starts at column 60. The nowrap of
// "<td nowrap>" there begins 4 columns later, which is the 1:64 that a case below expects.
constexpr std::string_view FRAMESET = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\">";

// The diagnostics of one pass over a page.
using Pass = void (*)(const lint::HtmlChecker&, std::vector<Diagnostic>&);

// Reads the page to its end first and then runs one pass alone over what the read recorded, so the
// result holds that pass's diagnostics in the order it appended them. Nothing sorts them and no
// other checker's diagnostics are mixed in. AgainstTheDtds and AgainstTheirTypes therefore fix the
// order of emission as well as the texts.
std::vector<Diagnostic> run(Pass pass, const std::vector<std::uint8_t>& page) {
    // The checked page is held in a local so that r->html, which the pass takes by reference,
    // stays alive for the whole call.
    const auto r = quorbel::test::read_checked(page);
    std::vector<Diagnostic> list;
    pass(r->html, list);
    return list;
}

// One diagnostic on one line: code, line:column, message, fields in order, cause and fix.
std::string line_of(const Diagnostic& d) {
    // Optional parts are written when they are present and leave no trace otherwise. An expected
    // text without "cause:" or "fix:" thus also asserts that the diagnostic has none.
    std::string out(d.code);
    // The line that closes a capped list has no position, so its text goes from the code straight
    // to the message, as in "H0301 … and 3 more".
    if (d.position) out += " " + std::to_string(d.position->line) + ":" + std::to_string(d.position->column);
    out += " " + d.message;
    // The fields are written in their stored order, so a pass that reorders them fails the
    // comparison even when each value is right.
    for (const auto& [key, value] : d.fields) out += " | " + std::string(key) + "=" + value;
    if (d.cause) out += " | cause: " + std::string(*d.cause);
    if (d.fix) out += " | fix: " + std::string(*d.fix);
    return out;
}

// Every diagnostic ends with a line feed, so an empty list gives an empty string. A case whose
// expected text is "" asserts that the pass reported nothing at all.
std::string lines_of(const std::vector<Diagnostic>& list) {
    std::string out;
    for (const Diagnostic& d : list) out += line_of(d) + "\n";
    return out;
}

struct AttrCase {
    std::string page;
    std::string expected;  // lines_of
};

// Each page is read afresh, so no state passes from one case to the next: an id of one page is no
// repeat of the same id in another. A failed EXPECT_EQ does not stop the loop, and the page
// printed with it tells which case failed.
void check_cases(Pass pass, const std::vector<AttrCase>& cases) {
    for (const AttrCase& c : cases) EXPECT_EQ(lines_of(run(pass, bytes_of(c.page))), c.expected) << c.page;
}

std::string strict(std::string_view body) { return std::string(STRICT) + "\n" + std::string(body); }

}  // namespace

// Covers one code for each kind of fault: H0301 for a name HTML 4.01 does not have, H0302 for a
// known name on the wrong element, H0303 for one the Strict DTD lacks, H0304 for a missing
// required attribute and H0305 for a deprecated one. The same "<td nowrap>" gives H0303 under
// Strict and H0305 under Frameset, so the declaration of a page is part of its case.
TEST(AttributeNames, AgainstTheDtds) {
    // Pages of these cases that carry no declaration are judged against the Transitional DTD,
    // which is why this tail recurs in their expected texts.
    const std::string tr = " | dtd=HTML 4.01 Transitional";
    // H0304 stands at the '<' of its tag, as no attribute is there to point at, while the other
    // codes stand at the first letter of the attribute's name. For the <meta> with a charset this
    // gives 1:1 and then 1:7. Names in the messages are in lower case however the page writes
    // them: <IMG> is reported as <img>.
    check_cases(
        &attrs::attribute_pass,
        {
            // A name given twice is judged once; the 17 attributes go through the table of names.
            {strict("<td nowrap NOWRAP>"),
             "H0303 2:5 attribute 'nowrap' of <td> is not in the HTML 4.01 Strict DTD | element=td | "
             "attribute=nowrap | dtd=HTML 4.01 Strict | fix: remove the attribute 'nowrap' and use CSS, or declare "
             "the Transitional DTD\n"},
            {strict("<td id=1 class=1 title=1 lang=1 dir=1 style=1 onclick=1 abbr=1 axis=1 headers=1 scope=1 "
                        "rowspan=1 colspan=1 align=1 char=1 NoWrap nowrap>"),
             "H0303 2:124 attribute 'nowrap' of <td> is not in the HTML 4.01 Strict DTD | element=td | "
             "attribute=nowrap | dtd=HTML 4.01 Strict | fix: remove the attribute 'nowrap' and use CSS, or declare "
             "the Transitional DTD\n"},
            {strict("<a target=x>"),
             "H0303 2:4 attribute 'target' of <a> is not in the HTML 4.01 Strict DTD | element=a | attribute=target | "
             "dtd=HTML 4.01 Strict | fix: remove the attribute 'target', or declare the Transitional DTD\n"},
            {"<span href=\"x\">",
             "H0302 1:7 attribute 'href' is not allowed on <span> | element=span | attribute=href" + tr +
                 " | cause: HTML 4.01 declares 'href' only on <a>, <area>, <base>, <link> | fix: remove the attribute "
                 "'href' from <span>\n"},
            // The HTML 5 declaration of a charset: its fix is the HTML 4.01 declaration, not a removal.
            {"<meta charset=\"utf-8\">",
             "H0304 1:1 <meta> has no 'content' attribute, which HTML 4.01 requires | element=meta | "
             "attribute=content" + tr + " | fix: add content=\"\u2026\"\n"
             "H0302 1:7 attribute 'charset' is not allowed on <meta> | element=meta | attribute=charset" + tr +
                 " | cause: HTML 4.01 declares 'charset' only on <a>, <link>, <script> | fix: declare the charset in "
                 "the HTML 4.01 form, <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"> "
                 "(naming the page's charset), in place of this attribute\n"},
            // The elements an "all but" use leaves out, less those another use lists (bdo).
            {"<br dir=ltr>",
             "H0302 1:5 attribute 'dir' is not allowed on <br> | element=br | attribute=dir" + tr +
                 " | cause: HTML 4.01 declares 'dir' on every element but <applet>, <base>, <basefont>, <br>, <frame>, "
                 "<frameset>, <iframe>, <param>, <script> | fix: remove the attribute 'dir' from <br>\n"},
            // Names listed by several uses, sorted and each once.
            {"<p alt=x>",
             "H0302 1:4 attribute 'alt' is not allowed on <p> | element=p | attribute=alt" + tr +
                 " | cause: HTML 4.01 declares 'alt' only on <applet>, <area>, <img>, <input> | fix: remove the "
                 "attribute 'alt' from <p>\n"},
            {"<IMG SRC=\"a.png\">",
             "H0304 1:1 <img> has no 'alt' attribute, which HTML 4.01 requires | element=img | attribute=alt" + tr +
                 " | fix: add alt=\"\" (or a short text that replaces the image)\n"},
            {"<font color=red>x</font>", ""},
            {"<p BorderColor=red>",
             "H0301 1:4 'bordercolor' is not an attribute of HTML 4.01 | element=p | attribute=bordercolor" + tr +
                 " | fix: remove the attribute 'bordercolor' (or use CSS)\n"},
            {"<p align=left>",
             "H0305 1:4 attribute 'align' of <p> is deprecated in HTML 4.01 | element=p | attribute=align" + tr +
                 " | fix: remove the attribute 'align' and use CSS instead\n"},
            {std::string(FRAMESET) + "<td nowrap>",
             "H0305 1:64 attribute 'nowrap' of <td> is deprecated in HTML 4.01 | element=td | attribute=nowrap | "
             "dtd=HTML 4.01 Frameset | fix: remove the attribute 'nowrap' and use CSS instead\n"},
            // Level 1 outside Strict, and allowed attributes: nothing.
            {"<a target=x href=y name=z>", ""},
            // Required attributes in table order, with their fixes; a repeated or empty one counts.
            {"<style>x</style><script>y</script><bdo>z</bdo><form>",
             "H0304 1:1 <style> has no 'type' attribute, which HTML 4.01 requires | element=style | attribute=type" +
                 tr + " | fix: add type=\"text/css\"\n" +
                 "H0304 1:17 <script> has no 'type' attribute, which HTML 4.01 requires | element=script | "
                 "attribute=type" +
                 tr + " | fix: add type=\"text/javascript\"\n" +
                 "H0304 1:35 <bdo> has no 'dir' attribute, which HTML 4.01 requires | element=bdo | attribute=dir" +
                 tr + " | fix: add dir=\"ltr\" or dir=\"rtl\"\n" +
                 "H0304 1:47 <form> has no 'action' attribute, which HTML 4.01 requires | element=form | "
                 "attribute=action" +
                 tr + " | fix: add action=\"\u2026\"\n"},
            {"<textarea>x</textarea><img src=a alt><img src=b alt=x ALT=y>",
             "H0304 1:1 <textarea> has no 'cols' attribute, which HTML 4.01 requires | element=textarea | "
             "attribute=cols" +
                 tr + " | fix: add cols=\"\u2026\"\n" +
                 "H0304 1:1 <textarea> has no 'rows' attribute, which HTML 4.01 requires | element=textarea | "
                 "attribute=rows" +
                 tr + " | fix: add rows=\"\u2026\"\n"},
            // An unknown name given twice, the case ignored, is judged once: on a tag of a few
            // attributes, and on one of more than RepeatedNames::FEW, known names between them.
            {"<p Foo=1 foo=2 bar=3 FOO=4>",
             "H0301 1:4 'foo' is not an attribute of HTML 4.01 | element=p | attribute=foo" + tr +
                 " | fix: remove the attribute 'foo' (or use CSS)\n"
                 "H0301 1:16 'bar' is not an attribute of HTML 4.01 | element=p | attribute=bar" + tr +
                 " | fix: remove the attribute 'bar' (or use CSS)\n"},
            {"<p id=1 class=1 lang=1 dir=ltr style=1 onclick=1 ondblclick=1 onmousedown=1 onmouseup=1 onmouseover=1 "
             "onmousemove=1 onmouseout=1 onkeypress=1 onkeydown=1 onkeyup=1 Foo=1 title=1 foo=2 TITLE=2 bar=1>",
             "H0301 1:165 'foo' is not an attribute of HTML 4.01 | element=p | attribute=foo" + tr +
                 " | fix: remove the attribute 'foo' (or use CSS)\n"
                 "H0301 1:193 'bar' is not an attribute of HTML 4.01 | element=p | attribute=bar" + tr +
                 " | fix: remove the attribute 'bar' (or use CSS)\n"},
            // A cut tag, an end tag, an unknown element, an element the DTD lacks: not judged.
            {"<p>x</p foo=1><blink foo=1>x</blink><td nowrap foo=1", ""},
            {strict("<center align=left>x</center><frame src=x>"), ""},
        });
}

// At most 100 diagnostics of a code are listed, and one closing line counts the rest. With 103
// faults the list has 100 + 1 = 101 entries, and the last one says 103 - 100 = 3.
TEST(AttributeNames, PastTheCapOnlyCounted) {
    std::string page = "<p";
    // The number makes each name different. A name repeated in one tag is judged once, so 103
    // equal names would give a single H0301 and never reach the cap.
    for (int i = 0; i < 103; ++i) page += " x" + std::to_string(i) + "=1";
    page += ">";
    const std::vector<Diagnostic> list = run(&attrs::attribute_pass, bytes_of(page));
    // ASSERT rather than EXPECT, as the next lines index the list at 99 and call back(), which a
    // shorter list would not allow.
    ASSERT_EQ(list.size(), 101U);
    // Index 99 is the last entry listed in full, and names count from x0, so it is x99. Field 0 is
    // the element and field 1 the attribute.
    EXPECT_EQ(list[99].fields[1].second, "x99");
    EXPECT_EQ(line_of(list.back()), "H0301 \u2026 and 3 more H0301 in this page | hidden=3");
}

// Positions here are those of the value, not of the attribute's name: its first character, after
// the quote if there is one. The place is taken before blanks are trimmed, so the hr size written
// " 3 PX " is reported at the blank in column 36 though the message shows '3 PX'.
TEST(AttributeValues, AgainstTheirTypes) {
    // Forty characters is the most of a value that a message shows. The five added to it below are
    // what the message replaces by an ellipsis and the value field still holds.
    const std::string forty(40, 'q');
    const std::string long_value = forty + "ABCDE";
    // For a list of ids the message names the one bad token while the field and the position are
    // those of the whole value. With headers="h1 2h h3" the message says '2h', the field holds "h1
    // 2h h3" and the column is 23, where h1 begins. A fix offers a concrete value when one can be
    // read from the page's own: 100px gives "100" and #fff gives "#ffffff", but 2* on a table
    // width gets a general description.
    check_cases(
        &attrs::value_pass,
        {
            {"<td valign=center><td valign=Top>",
             "H0320 1:12 the value 'center' of attribute 'valign' of <td> is not one of: top, middle, bottom, baseline "
             "| element=td | attribute=valign | value=center | expected=top, middle, bottom, baseline | fix: write "
             "valign=\"top\" (or another of: top, middle, bottom, baseline)\n"},
            // An align list by element; an element without one is not judged.
            {"<img align=center><span align=nowhere><ol type=disc><ul type=disc>",
             "H0320 1:12 the value 'center' of attribute 'align' of <img> is not one of: top, middle, bottom, left, "
             "right | element=img | attribute=align | value=center | expected=top, middle, bottom, left, right | fix: "
             "write align=\"top\" (or another of: top, middle, bottom, left, right)\n"
             "H0320 1:48 the value 'disc' of attribute 'type' of <ol> is not one of: 1, a, i | element=ol | "
             "attribute=type | value=disc | expected=1, a, i | fix: write type=\"1\" (or another of: 1, a, i)\n"},
            {"<table width=100px><table width=\"50%\"><table width=50><col width=\"2*\"><table width=\"2*\">",
             "H0321 1:14 the value '100px' of attribute 'width' of <table> is not well formed | element=table | "
             "attribute=width | value=100px | expected=a number of pixels (\"50\") or a percentage (\"50%\") | fix: "
             "write width=\"100\" (HTML lengths have no unit)\n"
             "H0321 1:85 the value '2*' of attribute 'width' of <table> is not well formed | element=table | "
             "attribute=width | value=2* | expected=a number of pixels (\"50\") or a percentage (\"50%\") | fix: "
             "write width as a number of pixels (\"50\") or a percentage (\"50%\")\n"},
            {std::string(FRAMESET) + "\n<frameset rows=\"*, 2*, 50%\" cols=\"*,,50%\">",
             "H0321 2:35 the value '*,,50%' of attribute 'cols' of <frameset> is not well formed | element=frameset | "
             "attribute=cols | value=*,,50% | expected=lengths separated by commas, each a number of pixels (\"50\"), "
             "a percentage (\"50%\") or a relative length (\"2*\") | fix: write cols as lengths separated by commas, "
             "each a number of pixels (\"50\"), a percentage (\"50%\") or a relative length (\"2*\")\n"},
            {"<font size=+1><hr size=3><hr size=\" 3 PX \"><select size=x>",
             "H0321 1:36 the value '3 PX' of attribute 'size' of <hr> is not well formed | element=hr | "
             "attribute=size | value=3 PX | expected=a number of pixels: digits only (\"2\") | fix: write "
             "size=\"3\" (HTML lengths have no unit)\n"
             "H0321 1:57 the value 'x' of attribute 'size' of <select> is not well formed | element=select | "
             "attribute=size | value=x | expected=a number: digits only (\"3\") | fix: write size as a number: digits "
             "only (\"3\")\n"},
            {"<body bgcolor=\"#fff\" text=ffffff link=RED vlink=\"#AABBCC\" alink=reddish>",
             "H0323 1:16 the value '#fff' of attribute 'bgcolor' of <body> is not a color of HTML 4.01 | "
             "element=body | attribute=bgcolor | value=#fff | expected=#rrggbb (six hexadecimal digits) or one of the "
             "16 names: black, silver, gray, white, maroon, red, purple, fuchsia, green, lime, olive, yellow, navy, "
             "blue, teal, aqua | fix: write bgcolor=\"#ffffff\" (HTML 4.01 has no 3-digit form)\n"
             "H0323 1:27 the value 'ffffff' of attribute 'text' of <body> is not a color of HTML 4.01 | element=body "
             "| attribute=text | value=ffffff | expected=#rrggbb (six hexadecimal digits) or one of the 16 names: "
             "black, silver, gray, white, maroon, red, purple, fuchsia, green, lime, olive, yellow, navy, blue, teal, "
             "aqua | fix: write text=\"#ffffff\"\n"
             "H0323 1:65 the value 'reddish' of attribute 'alink' of <body> is not a color of HTML 4.01 | "
             "element=body | attribute=alink | value=reddish | expected=#rrggbb (six hexadecimal digits) or one of "
             "the 16 names: black, silver, gray, white, maroon, red, purple, fuchsia, green, lime, olive, yellow, "
             "navy, blue, teal, aqua | fix: write alink=\"#rrggbb\" or one of the 16 color names\n"},
            {"<p id=1a><td headers=\"h1 2h h3\"><label for=\"a b\">",
             "H0322 1:7 the value '1a' of attribute 'id' of <p> is not a valid ID | element=p | attribute=id | "
             "value=1a | expected=an ID or NAME token: a letter (A-Z, a-z), then letters, digits, '-', '_', ':' or "
             "'.' | fix: rename it so that it begins with a letter and holds only letters, digits, '-', '_', ':' and "
             "'.', and update the links to it\n"
             "H0322 1:23 the value '2h' of attribute 'headers' of <td> is not a valid IDREF | element=td | "
             "attribute=headers | value=h1 2h h3 | expected=an ID or NAME token: a letter (A-Z, a-z), then letters, "
             "digits, '-', '_', ':' or '.' | fix: write in 'headers' the id of an element, as that id is written\n"
             "H0322 1:45 the value 'a b' of attribute 'for' of <label> is not a valid IDREF | element=label | "
             "attribute=for | value=a b | expected=an ID or NAME token: a letter (A-Z, a-z), then letters, digits, "
             "'-', '_', ':' or '.' | fix: write in 'for' the id of an element, as that id is written\n"},
            // Booleans: alone, or their own name; an empty quoted value is judged.
            {"<input checked><input checked=CHECKED><input checked=\"\"><option selected=true>",
             "H0320 1:55 the value '' of the boolean attribute 'checked' of <input> is not 'checked' | element=input | "
             "attribute=checked | value= | expected=checked | fix: write the attribute alone (<input checked>) or "
             "checked=\"checked\"; remove it to turn it off\n"
             "H0320 1:74 the value 'true' of the boolean attribute 'selected' of <option> is not 'selected' | "
             "element=option | attribute=selected | value=true | expected=selected | fix: write the attribute alone "
             "(<option selected>) or selected=\"selected\"; remove it to turn it off\n"},
            // A value of bytes past 0x7F, each the character of its value, in UTF-8.
            {"<td valign=\"\xE9t\xE9\">",
             "H0320 1:13 the value '\xC3\xA9t\xC3\xA9' of attribute 'valign' of <td> is not one of: top, middle, "
             "bottom, baseline | element=td | attribute=valign | value=\xC3\xA9t\xC3\xA9 | expected=top, middle, "
             "bottom, baseline | fix: write valign=\"top\" (or another of: top, middle, bottom, baseline)\n"},
            // A long value is cut in the message and kept whole in its field.
            {"<td valign=\"" + long_value + "\">",
             "H0320 1:13 the value '" + forty + "\u2026' of attribute 'valign' of <td> is not one of: top, middle, "
             "bottom, baseline | element=td | attribute=valign | value=" + long_value +
                 " | expected=top, middle, bottom, baseline | fix: write valign=\"top\" (or another of: top, middle, "
                 "bottom, baseline)\n"},
            // Not judged: a reference in the value, an empty value without quotes, a repeated name, an
            // attribute the element lacks, one the Strict DTD lacks, an unknown one.
            {"<td valign=\"&#116;op\" width=><td valign=top VALIGN=x><span valign=x><p foo=x>", ""},
            {strict("<td nowrap=x><table width=x>"),
             "H0321 2:27 the value 'x' of attribute 'width' of <table> is not well formed | element=table | "
             "attribute=width | value=x | expected=a number of pixels (\"50\") or a percentage (\"50%\") | fix: write "
             "width as a number of pixels (\"50\") or a percentage (\"50%\")\n"},
        });
}

TEST(AttributeValues, IdsAndAnchorNamesOnce) {
    // The same words end the cause of every H0310, whether the first use was an id or an anchor
    // name, so the cases share them.
    const std::string cause_tail =
        "; ids and anchor names share one namespace in HTML 4.01, and each must be unique, the case ignored";
    // A repeated id that is also badly formed gives both codes at one position, H0310 before
    // H0322. The second <p id=9> shows this at 1:35, while the first one, at 1:27, gives H0322
    // alone.
    check_cases(
        &attrs::value_pass,
        {
            {"<p id=x>\n<div id=\"x\">",
             "H0310 2:10 id 'x' of <div> is already used in the page | element=div | attribute=id | value=x | "
             "first=1:7 | cause: first given at 1:7, as the id of <p>" +
                 cause_tail + " | fix: give this id a value of its own, and update the links to #x that mean it\n"},
            {"<a name=Top>\n<p id=\"tOP\">",
             "H0310 2:8 id 'tOP' of <p> is already used in the page | element=p | attribute=id | value=tOP | "
             "first=1:9 | cause: first given at 1:9, as the anchor name of <a> ('Top', which differs only in case)" +
                 cause_tail + " | fix: give this id a value of its own, and update the links to #tOP that mean it\n"},
            // One tag with both, as HTML 4.01 asks: once; after an x, one H0310 for the tag.
            {"<a id=y name=y><a id=x><a id=x name=x>",
             "H0310 1:30 id 'x' of <a> is already used in the page | element=a | attribute=id | value=x | "
             "first=1:22 | cause: first given at 1:22, as the id of <a>" +
                 cause_tail + " | fix: give this id a value of its own, and update the links to #x that mean it\n"},
            // The name of another element is not an anchor; an id is also a token.
            {"<img name=z><p id=z><p id=9><p id=9>",
             "H0322 1:27 the value '9' of attribute 'id' of <p> is not a valid ID | element=p | attribute=id | "
             "value=9 | expected=an ID or NAME token: a letter (A-Z, a-z), then letters, digits, '-', '_', ':' or "
             "'.' | fix: rename it so that it begins with a letter and holds only letters, digits, '-', '_', ':' and "
             "'.', and update the links to it\n"
             "H0310 1:35 id '9' of <p> is already used in the page | element=p | attribute=id | value=9 | first=1:27 "
             "| cause: first given at 1:27, as the id of <p>" +
                 cause_tail +
                 " | fix: give this id a value of its own, and update the links to #9 that mean it\n"
                 "H0322 1:35 the value '9' of attribute 'id' of <p> is not a valid ID | element=p | attribute=id | "
                 "value=9 | expected=an ID or NAME token: a letter (A-Z, a-z), then letters, digits, '-', '_', ':' or "
                 "'.' | fix: rename it so that it begins with a letter and holds only letters, digits, '-', '_', ':' "
                 "and '.', and update the links to it\n"},
        });
}

// The rule of one H0310 for a tag has to hold for the hidden count too, where no diagnostic is
// listed that could show a tag counted twice.
TEST(AttributeValues, PastTheCapATagStillCountsOnce) {
    // 101 repeats, then an `a` whose id and name repeat one value: one more, not two.
    std::string page = "<p id=x>";
    // With the <p> before the loop there are 102 paragraphs, of which the first is no repeat. The
    // 101 repeats already pass the cap of 100, so the <a> that follows is judged when its H0310
    // can only be counted.
    for (int i = 0; i < 101; ++i) page += "<p id=x>";
    page += "<a id=x name=x>";
    const std::vector<Diagnostic> list = run(&attrs::value_pass, bytes_of(page));
    ASSERT_EQ(list.size(), 101U);
    // 101 repeats and one for the <a> make 102, less the 100 listed leaves 2. Counting the id and
    // the name of the <a> apart would give 3.
    EXPECT_EQ(line_of(list.back()), "H0310 \u2026 and 2 more H0310 in this page | hidden=2");
}

// The values differ in where the wide character stands: at both ends, alone, and after an ASCII
// letter. The last value is plain ASCII with blanks around it, so trimming is covered for 16-bit
// units as well. A decoder that took only the low byte would turn U+263A into ':' (0x3A).
TEST(AttributeValues, WidePagesDecodeUnits) {
    // UTF-8 behind its mark is read as 16-bit units: a value is decoded unit by unit, its column
    // counted in units. U+263A has a low byte below 0x80, U+00E9 a high byte of 0.
    struct Wide {
        // The value in UTF-8 as it is put between the quotes, and below it the text the message
        // must show, equal to it except where blanks are trimmed.
        std::string_view value;
        std::string_view shown;
    };
    for (const Wide& w : std::vector<Wide>{{"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
                                           {"\xE2\x98\xBA", "\xE2\x98\xBA"},
                                           {"x\xE2\x98\xBA", "x\xE2\x98\xBA"},
                                           {" center ", "center"}}) {
        SCOPED_TRACE(w.value);
        // The three bytes in front are the UTF-8 mark that makes the reader take the page in
        // 16-bit units. Without them the page would not exercise the wide decoding this test is
        // for.
        const std::vector<Diagnostic> list =
            run(&attrs::value_pass, bytes_of("\xEF\xBB\xBF<td valign=\"" + std::string(w.value) + "\">"));
        ASSERT_EQ(list.size(), 1U);
        EXPECT_EQ(list[0].message, "the value '" + std::string(w.shown) +
                                       "' of attribute 'valign' of <td> is not one of: top, middle, bottom, baseline");
        // The text '<td valign="' is 12 units long, so the value starts at column 13. The mark
        // takes no column, each character counts as one however many bytes it has in UTF-8, and "
        // center " also gives 13 because its leading blank is part of the value.
        EXPECT_EQ(list[0].position->column, 13U);
    }
}

TEST(AttributeValues, Helpers) {
    // Tab, line feed, form feed, carriage return and space go from both ends. The space between x
    // and y stays.
    EXPECT_EQ(attrs::trim_value("\t\n\f\r x y \r"), "x y");
    // A vertical tab is not among the blanks trimmed. Standing first, it also keeps the space
    // after it.
    EXPECT_EQ(attrs::trim_value("\v x"), "\v x");
    // Forty characters of two bytes each, 80 bytes in all. A limit counted in bytes would cut this
    // text after 20 characters.
    const std::string e40 = [] {
        std::string s;
        for (int i = 0; i < 40; ++i) s += "\xC3\xA9";
        return s;
    }();
    // Exactly forty characters are shown whole, with no ellipsis. The next line has one more and
    // is cut back to the first forty.
    EXPECT_EQ(attrs::shown_value(e40), e40);
    EXPECT_EQ(attrs::shown_value(e40 + "x"), e40 + "\u2026");

    using T = attrs::NumberType;
    struct Form {
        T type;
        std::string_view value;
        bool good;
    };
    // A digit is needed before '%', so "%" fails, but not before '*', which is good alone. In a
    // list each item is judged with its blanks trimmed, and an empty item fails: "1," leaves one
    // after its comma and "" is one itself. A blank does not separate items, so "1 2" is a single
    // bad one.
    for (const Form& f : std::vector<Form>{
             {T::Number, "12", true},        {T::Number, "", false},         {T::Number, "-1", false},
             {T::Pixels, "1%", false},       {T::Length, "50%", true},       {T::Length, "%", false},
             {T::Length, "5%%", false},      {T::MultiLength, "*", true},    {T::MultiLength, "2*", true},
             {T::MultiLength, "2%*", false}, {T::MultiLength, "50%", true},  {T::MultiLengths, " * , 2* ,50%", true},
             {T::MultiLengths, "1,", false}, {T::MultiLengths, "", false},   {T::MultiLengths, "1 2", false},
         }) {
        EXPECT_EQ(attrs::number_form(f.type, f.value), f.good) << static_cast<int>(f.type) << " " << f.value;
    }
    // Every attribute by its name, in any case; no other name.
    for (const lint::AttributeRow& row : lint::HTML401_ATTRIBUTES) {
        std::string upper(row.name);
        // Only a to z are changed, by the distance of 32 between the two cases in ASCII ('a' 97 to
        // 'A' 65). The hyphen of a name such as http-equiv stays as it is.
        for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        // The addresses are compared, so the lookup must return the table's own row and not an
        // equal one. The loop would also fail if two rows had the same name, since one lookup
        // cannot return both.
        EXPECT_EQ(attrs::find_attribute(row.name), &row) << row.name;
        EXPECT_EQ(attrs::find_attribute(upper), &row) << upper;
    }
    // Near misses for the lookup: the empty name, href one letter short and one letter long,
    // accept-charset with a letter added, http-equiv followed by bytes above ASCII, and two known
    // names run together. A lookup that compared only a prefix or a length would accept some of
    // them.
    for (const std::string_view name : {"", "hre", "hreff", "bordercolor", "accept-charsets", "http-equiv\xC3\xA9",
                                        "onmousedownonmouseup"}) {
        EXPECT_EQ(attrs::find_attribute(name), nullptr) << name;
    }
    // The characters allowed after the first letter, in one token. The checks below it fix the
    // edges: an empty text is no token, '_' may follow but not begin, and a letter outside ASCII
    // does not count as one.
    EXPECT_TRUE(attrs::is_name_token("a-1_:.Z"));
    EXPECT_FALSE(attrs::is_name_token(""));
    EXPECT_FALSE(attrs::is_name_token("_a"));
    EXPECT_FALSE(attrs::is_name_token("a\xC3\xA9"));
}

// Runs the checks through a session, as a page is judged in use, where the tests above call a
// single pass directly. This is what shows that both passes are part of judging a page.
TEST(AttributeChecks, JudgedWithThePage) {
    // The passes' diagnostics sorted with the markup checker's, equal positions in pass order.
    const std::string page = strict("<table><tr><td NOWRAP nowrap valign=x>x</table>");
    // This buffer and the one for the address are declared before the page and the session, so
    // they are destroyed after both.
    const std::vector<std::uint8_t> bytes = bytes_of(page);
    const std::vector<std::uint8_t> url = bytes_of("file:///no/such/p.htm");
    quorbel::conv::ObservedPage shown;
    shown.outcome = quorbel::conv::PageOutcome::Html;
    shown.bytes = qf::ByteView(bytes);
    shown.address = url;
    lint::session::Session session;
    session.judge_page(shown);
    std::string codes;
    for (const Diagnostic& d : session.take_ready()) {
        // Other codes this page may give are left out, so that only the order of these three is
        // tested. The filter also comes before d.position is dereferenced, which a diagnostic
        // without a position would not survive.
        if (d.code == "H0303" || d.code == "H0015" || d.code == "H0320") {
            codes += std::string(d.code) + " " + std::to_string(d.position->line) + ":" +
                     std::to_string(d.position->column) + "\n";
        }
    }
    EXPECT_EQ(codes, "H0303 2:16\nH0015 2:23\nH0320 2:37\n");
}
