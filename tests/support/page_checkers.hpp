#pragma once
// A page read with the five page checkers observing it, as the check session reads a page: the
// recorders of one page, for the tests of the checkers. Header-only: it needs the core, which
// the test support library does not link.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dom/dom.hpp"
#include "lint/checkers.hpp"

namespace quorbel::test {

struct CheckedPage {
    explicit CheckedPage(const std::string& path)
        : html(path), encoding(path), style(path), links(path), verazo(path) {}
    lint::HtmlChecker html;
    lint::EncodingChecker encoding;
    lint::StyleRecorder style;
    lint::LinkChecker links;
    lint::VerazoNotes verazo;
};

// The page read at `path`; a read the reader refuses marks the markup checker stopped, as the
// session does.
inline std::unique_ptr<CheckedPage> read_checked(const std::vector<std::uint8_t>& page,
                                                 const std::string& path = "p.htm") {
    auto r = std::make_unique<CheckedPage>(path);
    lint::PageCheckers observer(r->html, r->encoding, r->style, r->links, r->verazo);
    if (!dom::parse_observed(page, &observer)) r->html.stopped = true;
    return r;
}

}  // namespace quorbel::test
