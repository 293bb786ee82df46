/*
 * Four constant tables pair a short piece of markup with the tree expected from it, so one list of
 * inputs can serve several tests. They run from simple nesting of blocks, through tables and
 * elements kept outside the body, to inline elements left open across blocks, where several rules
 * act at once. The order of siblings in each tree string is part of what is expected.
 */
#pragma once
// Pages and the trees the construction makes of them: run through the tag splitter of
// page_tree.hpp by the construction's tests and through the page reader by the lexer's.
// None holds a line break, a reference or anything else the two readers take apart.

#include <string_view>

namespace quorbel::test {

// In `tree`, attributes stand in brackets after the element's name and its children in
// parentheses; an element with neither is its bare name, such as `hr`. Adjacent texts stay
// separate strings, as in p("a" "b"). The views refer to string literals, which live as long as
// the program.
struct PageCase {
    std::string_view name;
    std::string_view markup;
    std::string_view tree;  // page_string of the result
};

// These cases fix which start tags close which open elements, and what happens to inline elements
// caught in between. In "<p><b>1<div>2" the div closes the p and the b inside it, then a copy of b
// is opened beside the p to hold the div; a select gets no such copy. In "<b>1<i>2</b>3</i>" the
// end tag leaves i open, so b is split: one part around "1", another inside i around "2", and "3"
// is in i alone.
inline constexpr PageCase BLOCK_CASES[] = {
    {"text only", "a b", R"(body("a b"))"},
    {"p closes p", "<p>a<p>b", R"(body(p("a") p("b")))"},
    {"li closes li", "<li>x<li>y", R"(body(li("x") li("y")))"},
    {"dd closes dt", "<dt>x<dd>y", R"(body(dt("x") dd("y")))"},
    {"dt closes dd inside dl", "<dl><dt>a<dd>b<dt>c</dl>d", R"(body(dl(dt("a") dd("b") dt("c")) "d"))"},
    {"li closes a p inside li", "<li>a<p>b<li>c", R"(body(li("a" p("b")) li("c")))"},
    {"p stays in a heading", "<h1>a<p>b", R"(body(h1("a" p("b"))))"},
    {"heading closes heading", "<h1>a<h2>b", R"(body(h1("a") h2("b")))"},
    {"p stays in address", "<address>a<p>b", R"(body(address("a" p("b"))))"},
    {"div closes address", "<address>a<div>b", R"(body(address("a") div("b")))"},
    {"div nests in div", "<div>a<div>b", R"(body(div("a" div("b"))))"},
    {"p end tag", "<p>a</p>b", R"(body(p("a") "b"))"},
    {"p inside b closes nothing inline", "<b>1<p>2</p>3</b>", R"(body(b("1" p("2") "3")))"},
    {"div re-opens b", "<p><b>1<div>2", R"(body(p(b("1")) b(div("2"))))"},
    {"copies nest in order", "<p><b><i>1<div>2", R"(body(p(b(i("1"))) b(i(div("2")))))"},
    {"copies keep attributes", "<p><a href=x>1<div>2",
     R"(body(p(a[href="x"]("1")) a[href="x"](div("2"))))"},
    {"select is not re-opened", "<p><select>1<div>2", R"(body(p(select("1")) div("2")))"},
    {"misnested inline end", "<b>1<i>2</b>3</i>", R"(body(b("1") i(b("2") "3")))"},
    {"misnested end skips tables", "<b><i>1<table></table>2</b>",
     R"(body(b i(b("1") table b("2"))))"},
    {"end tag with nothing open", "<b>a</i>b", R"(body(b("a" "b")))"},
    {"a closes a", "<a href=x>1<a href=y>2", R"(body(a[href="x"]("1") a[href="y"]("2")))"},
    {"option closes option", "<select><option>a<option>b</select>c",
     R"(body(select(option("a") option("b")) "c"))"},
    {"no node for form", "<form action=x><input></form>", "body(input)"},
    {"no node for unknown tags", "<html><foo x=1>a</foo></html>", R"(body("a"))"},
    {"void elements stay out", "<br>a<img src=i>b", R"(body(br "a" img[src="i"] "b"))"},
    {"hr is closed at once", "<p>a<hr>b", R"(body(p("a") hr "b"))"},
    {"hr written with a slash", "<hr/>b", R"(body(hr "b"))"},
};

// Missing tbody and tr elements are supplied, but a cell tag with no table leaves only its text.
// Text between cells follows the table: in "<table><tr><td>a</td>b<td>c</table>d" both "b" and "d"
// come after it. Whether a cell is open also decides where a second table goes: inside the open
// cell, or, with only a row open, beside the first table, which keeps its empty row.
inline constexpr PageCase TABLE_CASES[] = {
    {"cell outside a table", "<td>x", R"(body("x"))"},
    {"implicit body and row", "<table><td>x", R"(body(table(tbody(tr(td("x"))))))"},
    {"text after a cell goes where the table is", "<table><tr><td>a</td>b<td>c</table>d",
     R"(body(table(tbody(tr(td("a") td("c")))) "b" "d"))"},
    {"table inside a cell", "<table><td>a<table><td>b</table>c<td>d</table>e",
     R"(body(table(tbody(tr(td("a" table(tbody(tr(td("b")))) "c") td("d")))) "e"))"},
    {"caption", "<table><caption>c</caption>x<tr><td>y</table>z",
     R"(body(table(caption("c") tbody(tr(td("y")))) "x" "z"))"},
    {"column groups", "<table><colgroup><col><col></colgroup><col><tbody><tr><td>a</td></tbody></table>",
     R"(body(table(colgroup(col col) col tbody(tr(td("a"))))))"},
    {"row groups", "<table><thead><tr><th>h<tbody><tr><td>d</table>",
     R"(body(table(thead(tr(th("h"))) tbody(tr(td("d"))))))"},
    {"a new table abandons the open one", "<table><tr><table><td>x",
     R"(body(table(tbody(tr)) table(tbody(tr(td("x"))))))"},
    {"table in a p closes it", "<p>a<table><td>b</table>c", R"(body(p("a") table(tbody(tr(td("b")))) "c"))"},
};

// Elements kept outside the body are listed in groups before it, wherever the markup has them, and
// body is printed even when empty. A `~` marks a detached text, such as a script's. A later body
// tag opens no second body but adds its attributes to the first, after those already there. An
// area outside a map, or a frame after the framesets have closed, leaves no node.
inline constexpr PageCase HEAD_CASES[] = {
    {"title in a cell", "<table><tr><td><title>t</title>x", R"(title(title("t")) body(table(tbody(tr(td("x"))))))"},
    {"title inside noframes", "<noframes><title>t</title>x</noframes>y", R"(body("y") ~"t" ~"x")"},
    {"script text is detached", "<p>a<script>x</script>b", R"(body(p("a" "b")) ~"x")"},
    {"style and meta anywhere", "<p><style>s</style><meta content=x>a",
     R"(meta(meta[content="x"]) style(style("s")) body(p("a")))"},
    {"two body tags", "<body bgcolor=red>a<body text=blue>b",
     R"(body[bgcolor="red" text="blue"]("a" "b"))"},
    {"body tags around elements with attributes", "<body bgcolor=red><p class=x>a<body text=blue id=b>b<body>",
     R"(body[bgcolor="red" text="blue" id="b"](p[class="x"]("a" "b")))"},
    {"map and areas", "<map name=m><area href=a></map><area>", R"(map(map[name="m"](area[href="a"])) body)"},
    {"framesets", "<frameset><frame><frameset><frame></frameset></frameset><frame>",
     "frameset(frameset(frame frameset(frame))) body"},
    {"base and link", "<base href=b><link rel=x>", R"(base(base[href="b"]) link(link[rel="x"]) body)"},
};

// Here a copy must itself behave as an open element. In "<p><b>1<p>2<p>3" the second p closes the
// first and puts a copy of b in the body; the third p closes only the second, so both share that
// one copy. Each further b left open in a div adds another level. Copies made inside a cell end
// with its table, and an end tag inside a cell does not reach an element opened outside the table.
// An end tag that splits a copy can leave an empty element behind, such as the bare `i` in "nested
// copies across paragraphs".
inline constexpr PageCase REOPEN_CASES[] = {
    {"b left open across paragraphs", "<p><b>1<p>2<p>3", R"(body(p(b("1")) b(p("2") p("3"))))"},
    {"b left open across divs", "<div><b></div><div><b></div><div>x</div>", R"(body(div(b) b(div(b) b(div("x")))))"},
    {"nested copies across paragraphs", "<p><b><i>1<p>2</i>3<p>4", R"(body(p(b(i("1"))) b(i p(i("2") "3") p("4"))))"},
    {"copies stop at a cell", "<p><b>1<table><tr><td><p><i>2<p>3</table><p>4",
     R"(body(p(b("1")) b(table(tbody(tr(td(p(i("2")) i(p("3")))))) p("4"))))"},
    {"copies inside a cell stay there", "<table><td><div><u>1</div><div>2</div></table>3",
     R"(body(table(tbody(tr(td(div(u("1")) u(div("2")))))) "3"))"},
    {"misnested end wraps around tables", "<b><p>1<i>2<table><td>t</table>3</b>4<p>5",
     R"(body(b(p("1" i("2"))) i(table(tbody(tr(td("t")))) b("3") "4" p("5"))))"},
    {"misnested end inside re-opened copies", "<p><b><i>1<p>2</b>3<p>4",
     R"(body(p(b(i("1"))) b i(p(b("2") "3") p("4"))))"},
    {"option closed around an open b", "<p><option><b>1</option>2<div>3<p>4",
     R"(body(p(option b(option("1") "2")) b(div("3" p("4")))))"},
    {"select closed around open elements", "<select><b><p>1<div>2</select>3<p>4",
     R"(body(select b(select(p("1")) div(select("2") "3" p("4")))))"},
    {"select closed above copies", "<p><select><b>1<p>2<i>3</select>4<div>5",
     R"(body(p(select(b("1"))) b(p("2" i("3" "4")) i(div("5")))))"},
    {"stray end tags over copies", "<p><b>1<p>2</li></i></div>3<p>4", R"(body(p(b("1")) b(p("2" "3") p("4"))))"},
    {"list items and headings re-open em", "<ul><li><em>1<li>2<h1>3</ul>4",
     R"(body(ul(li(em("1")) em(li("2" h1("3")))) em("4")))"},
    {"anchors re-opened and closed", "<p><a href=x><b>1<p>2</a>3<p>4",
     R"(body(p(a[href="x"](b("1"))) a[href="x"] b(p(a[href="x"]("2") "3") p("4"))))"},
    {"hr among copies", "<p><b>1<hr>2<p>3", R"(body(p(b("1")) b(hr "2" p("3"))))"},
    {"end tags stop at a table", "<i><b><table><td><u>1</i>2</b>3</table>4</i>5",
     R"(body(i b(table(tbody(tr(td(u("1" "2" "3"))))) i("4") "5")))"},
    {"stray block end tags over copies", "<div><p><b>1<p>2</li></dl></div>3<p>4</h1>5",
     R"(body(div(p(b("1")) b(p("2"))) b("3" p("4" "5"))))"},
    {"end tags climb copies to their element", "<center><p><b>1<p><i>2<p>3</center>4<p>5</b>6</i>7",
     R"(body(center(p(b("1")) b(p(i("2")) i(p("3")))) b i(b("4")) p(i(b("5")) i("6") "7")))"},
};

}  // namespace quorbel::test
