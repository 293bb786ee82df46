#pragma once
// About 1 MB (or any size) of generated HTML for the page reader's benchmarks: a head (title,
// a Content-Type meta, a style sheet, a script), then sections of tags with attributes,
// references, comments, lists, a table, preformatted text and an image.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorbel::bench {

// The page; the meta declares `charset` (no meta when it is empty), and `word` stands in each
// paragraph's running text (bytes of the page's own charset, to put characters beyond ASCII in).
// The sections repeat until the page holds `size` bytes.
inline std::string sample_page(std::string_view charset, std::string_view word = "words",
                               std::size_t size = std::size_t{1} << 20) {
    std::string page =
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n<html><head>\n"
        "<title>A manual &mdash; chapter one</title>\n";
    if (!charset.empty()) {
        page += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=";
        page += charset;
        page += "\">\n";
    }
    page +=
        "<style type=\"text/css\"><!-- body { margin: 0 } p.note { color: #333 } --></style>\n"
        "<script type=\"text/javascript\">function f(a, b) { return a < b ? a : b; }</script>\n"
        "</head>\n<body bgcolor=\"#ffffff\">\n";
    std::string section =
        "<!-- section -->\n<div class=\"section\"><h2><a name=\"s1\" id=\"s1\">A heading &amp; more</a></h2>\n"
        "<p>Some running text of a paragraph, with <a href=\"chapter/page.html#anchor\" title='a link'>a "
        "link</a>, <b>bold <i>italic</i></b> ";
    section += word;
    section +=
        " &ndash; and &copy; 2004 &#8220;quotes&#8221; that go\n"
        "on for a while before the paragraph ends.</p>\n<ul>\n<li>an item</li>\n<li>another&nbsp;item</li>\n"
        "</ul>\n<table border=1 cellpadding=\"2\"><tr><td>cell</td><td align=right>42</td></tr></table>\n"
        "<pre>\n  preformatted &lt;code&gt;\n</pre>\n<img src=\"picture.png\" alt=\"a picture\" width=100><br>\n"
        "</div>\n";
    while (page.size() < size) page += section;
    page += "</body></html>\n";
    return page;
}

}  // namespace quorbel::bench
