#pragma once
// The diagnostics one checker finds on one page: kept at most PAGE_CODE_CAP per code, handed
// over in the order of their page offsets, with one count line per code that passed the cap.
//
// Every page check reports through a PageReport: `report` takes a code, a byte offset of the
// page text and the message, and answers the diagnostic for the caller to complete (named
// fields in order, cause, fix); nothing leaves the report before `finish`.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lint/diagnostic.hpp"
#include "lint_pos.hpp"

namespace quorbel::lint {

// How many diagnostics of one code a page keeps; the later ones are only counted.
inline constexpr std::uint64_t PAGE_CODE_CAP = 100;

class PageReport {
public:
    // The report of a page: `page_path` becomes the file of every diagnostic; `index` is the
    // page's line table, shared and only read.
    PageReport(std::string page_path, std::shared_ptr<const lint_pos::LineIndex> index);

    // Reports `code` (a static text of the catalogue) at a byte offset of the page text. Within
    // the cap the diagnostic gets the code's severity, the message, the page path, the line and
    // column of the offset clamped to the text, and the excerpt at the offset as given; past the
    // cap the answer is one scratch diagnostic, reset to the code and the message, whose
    // contents are thrown away. The reference is valid until the next call on the report; the
    // caller leaves the excerpt as given (the report copies it to the diagnostics after it at
    // the same place).
    Diagnostic& report(std::string_view code, std::uint64_t offset, std::string message);

    // Whether the report keeps PAGE_CODE_CAP diagnostics of `code` already: then it counts one
    // more, as `report` would, and answers true, so that the caller builds no text to throw away.
    [[nodiscard]] bool counted_past_cap(std::string_view code);

    // Takes room at once for `count` diagnostics (count lines included), where the caller knows
    // about how many it reports: the kept ones are then never moved to a larger room. A hint: a
    // report holds what it is given whatever the count said.
    void expect(std::size_t count);

    // Appends the kept diagnostics to `target`, sorted by offset (equal offsets in the order
    // reported), then one count line per code reported more than PAGE_CODE_CAP times, in the
    // order each code was first reported: message "… and {n} more {code} in this page", the
    // page path, no position, no excerpt and the one field `hidden` = n. Consumes the report.
    void finish(std::vector<Diagnostic>& target) &&;

    [[nodiscard]] const std::string& page_path() const { return page_path_; }

private:
    std::string page_path_;
    std::shared_ptr<const lint_pos::LineIndex> index_;
    // The kept diagnostics in the order reported, and the page offset of each. The list is
    // handed over whole when nothing came before it and it is in page order, as it mostly is.
    std::vector<Diagnostic> kept_;
    std::vector<std::uint64_t> offsets_;
    // Per code, in first-reported order: how many were reported, and the code's severity, looked
    // up once. Reports come in runs of one code, mostly given as the same text: the entry found
    // last is tried first when its code is that very text.
    struct CodeCount {
        std::string_view code;
        std::uint64_t count;
        Severity severity;
    };
    std::vector<CodeCount> counts_;
    std::size_t last_count_ = 0;
    Diagnostic scratch_;
    // Where the excerpt made last stands, and the kept diagnostic that holds it: at an offset,
    // or anywhere on a short line (one whose excerpt is the whole line wherever on it the offset
    // lies). Diagnostics come in clusters at one place, and each is given a copy of the text
    // made once.
    std::size_t excerpt_key_ = 0;
    bool excerpt_of_line_ = false;
    std::size_t excerpt_holder_ = NO_HOLDER;
    static constexpr std::size_t NO_HOLDER = static_cast<std::size_t>(-1);

    // The entry of `code`, or null when it was never reported.
    CodeCount* find_count(std::string_view code);

    // Gives the kept diagnostic at `place` the excerpt at a byte offset of the page text, as
    // lint_pos::excerpt makes it.
    void set_excerpt(std::size_t place, std::size_t offset);
};

}  // namespace quorbel::lint
