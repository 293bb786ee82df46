#pragma once
// A generated page of 20,000 elements and a sheet of 300 rules for the benchmarks of the
// cascade and of the element style streams, which style the same page.

#include <cstdint>
#include <string>

namespace quorbel::bench {

// Sections of nested blocks, lists and tables with classes, ids and presentational attributes:
// 20,000 elements in all.
inline std::string styled_page_text() {
    std::string page = "<html><head><title>t</title></head><body>";
    std::uint32_t elements = 0;
    for (std::uint32_t i = 0; elements < 20000; ++i) {
        const std::string n = std::to_string(i % 40);
        page += "<div class=\"s" + n + " box\" id=d" + std::to_string(i) + "><h2>Head " + n + "</h2>";
        page += "<p class=c" + n + ">Some <b>bold</b> and <a href=\"#x" + n + "\">a link</a> and <em>more</em>.</p>";
        page += "<ul type=square><li>one<li class=c" + n + ">two<li><font color=red size=+1>three</font></ul>";
        page += "<table border=1 width=50%><tr><td align=center>a<td bgcolor=#ffeedd>b</table></div>\n";
        elements += 16;
    }
    return page + "</body></html>";
}

inline std::string styled_sheet_text() {
    std::string sheet;
    for (std::uint32_t i = 0; i < 100; ++i) {
        const std::string n = std::to_string(i % 40);
        sheet += ".s" + n + " p { color: #" + std::to_string(100000 + i) + " }\n";
        sheet += "#d" + std::to_string(i * 7) + " li.c" + n + " { font-weight: bold; margin-left: " +
                 std::to_string(i) + "px }\n";
        sheet += "h2 + p.c" + n + ", div.box td { text-align: right; font-size: " + std::to_string(80 + i) + "% }\n";
    }
    return sheet;
}

}  // namespace quorbel::bench
