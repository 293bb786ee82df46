#pragma once
// A style sheet for the benchmarks of the CSS parser and the rule compiler.

#include <cstddef>
#include <string>

namespace quorbel::bench {

// Rules in the manner of the built-in sheet, each selector and value varied by the round, up to
// about `size` bytes.
inline std::string sheet_text(std::size_t size) {
    std::string text = "/* Built-in rules, repeated */\r\n";
    const char* const elements[] = {"ADDRESS", "BLOCKQUOTE", "BODY", "DD", "DIV", "DL", "DT", "H1", "H2", "P", "UL"};
    for (int round = 0; text.size() < size; ++round) {
        const std::string n = std::to_string(round);
        const std::string e = elements[round % 11];
        text += e + ", " + elements[(round + 3) % 11] + ".c" + n + ", " + e + " > LI + LI { display: block }\r\n";
        text += "H1#t" + n + " { font-size: 2em; margin: .67em 0; font-weight: bolder }\r\n";
        text += "A[href~=\"x" + n + "\"]:hover, BDO[DIR=\"ltr\"] { color: rgb(32, 64, " + std::to_string(round % 256) +
                "); unicode-bidi: bidi-override }\r\n";
        text += "PRE, TT, CODE { font-family: \"Courier New\", monospace; white-space: pre; margin: 1em 0 }\r\n";
        text += "BR:before { content: \"\\A\" } :focus { outline: thin dotted invert }\r\n";
        text += "P { margin-left: " + std::to_string(round % 50) + "px; color: #" + (round % 2 ? "abc" : "a0b1c2") +
                "; background: url(img" + n + ".png) no-repeat }\r\n";
        if (round % 16 == 0) text += "@media print { H1 { page-break-after: avoid } @page { margin: 10% } }\r\n";
    }
    return text;
}

}  // namespace quorbel::bench
