// Pages judged by the markup checker, then by the attribute and value passes, after one read
// with the page checkers observing, as 8-bit text or, behind a UTF-8 byte-order mark, as 16-bit
// units: nothing faults, every code is one of the catalogue's, every position lies inside the
// page text, every text of a diagnostic is UTF-8 (it is written into JSON lines), the count
// lines of each list come last, and a second judging of the same tokens gives the same list.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dom/dom.hpp"
#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"
#include "lint/attrs.hpp"
#include "lint/checkers.hpp"
#include "lint/codes.hpp"
#include "lint/output.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::fuzz {

namespace qf = quorbel_format;

void markup_check(qf::ByteView data) {
    Input input(data);
    const std::uint64_t flags = input.take(1);
    const qf::ByteView rest = input.rest();
    std::vector<std::uint8_t> page;
    if ((flags & 1) != 0) page = {0xEF, 0xBB, 0xBF};
    page.insert(page.end(), rest.begin(), rest.end());

    lint::HtmlChecker html("page.htm");
    lint::EncodingChecker encoding("page.htm");
    lint::StyleRecorder style("page.htm");
    lint::LinkChecker links("page.htm");
    lint::VerazoNotes notes("page.htm");
    lint::PageCheckers observer(html, encoding, style, links, notes);
    if (!dom::parse_observed(page, &observer)) html.stopped = true;

    std::vector<lint::Diagnostic> list;
    html.check_page(list);
    if (html.index == nullptr) {
        require(list.empty(), "nothing judged without a text");
        return;
    }
    const std::size_t lines = html.index->line_starts().size();
    const auto check_list = [lines](const std::vector<lint::Diagnostic>& judged) {
        bool counting = false;
        for (const lint::Diagnostic& d : judged) {
            require(std::any_of(lint::codes::CATALOGUE.begin(), lint::codes::CATALOGUE.end(),
                                [&d](const lint::codes::CodeRow& row) { return row.code == d.code; }),
                    "a code of the catalogue");
            require(d.file && *d.file == "page.htm", "the page's path");
            require(qf::utf8::is_valid(lint::write_diagnostic_text(d)), "a text of UTF-8");
            for (const auto& [key, value] : d.fields) require(qf::utf8::is_valid(value), "a field of UTF-8");
            if (!d.position) {
                counting = true;
                require(d.fields.size() == 1 && d.fields[0].first == "hidden", "a count line");
                continue;
            }
            require(!counting, "count lines last");
            require(d.position->line >= 1 && d.position->line <= lines, "a line of the page");
            require(d.position->column >= 1, "a column");
        }
    };
    check_list(list);
    std::vector<lint::Diagnostic> again;
    html.check_page(again);
    require(again == list, "a second judging equal");

    for (const auto pass : {&lint::attrs::attribute_pass, &lint::attrs::value_pass}) {
        std::vector<lint::Diagnostic> judged;
        pass(html, judged);
        check_list(judged);
        std::vector<lint::Diagnostic> twice;
        pass(html, twice);
        require(twice == judged, "a second pass equal");
    }
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(markup_check)
