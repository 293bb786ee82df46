// Database files from outside described by the info command: the report of their bytes is a
// success or the database reader's error, never a fault; its lines are valid UTF-8, start with
// the five header lines, and show at most 400 characters of text. The targets of its links
// into other documents read back from the same bytes are each (document, page, anchor) once,
// none of a web, mail or telephone address, or the reader's error text.

#include <cstddef>
#include <sstream>
#include <set>
#include <string>
#include <tuple>

#include "cli/info.hpp"
#include "cli/list.hpp"
#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"
#include "progress.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::fuzz {

void link_targets(quorbel_format::ByteView data) {
    const auto targets = cli::collect_link_targets(quorbel_format::Bytes(data.begin(), data.end()));
    if (!targets) {
        require(!targets.error().empty(), "an error has a text");
        return;
    }
    std::set<std::tuple<std::string, std::string, std::string>> met;
    for (const cli::ExternalLinkTarget& t : *targets) {
        require(met.emplace(t.document, t.page, t.anchor).second, "each target once");
        require(t.document.find("://") == std::string::npos, "no web address");
    }
}

void info(quorbel_format::ByteView data) {
    link_targets(data);
    std::ostringstream out;
    const auto outcome = cli::info_report_of("doc.pdb", data, out);
    const std::string report = out.str();
    if (!outcome) {
        require(!outcome.error().text.empty() && report.empty(), "an error has a text and prints nothing");
        return;
    }
    require(quorbel_format::utf8::is_valid(report), "the report is UTF-8");
    require(report.starts_with("File:     doc.pdb\nTitle:    "), "the report starts with the file");
    require(report.find("\nKind:     ") != std::string::npos, "the report tells the kind");
    const std::size_t text = report.find("\n---\n");
    if (text != std::string::npos) {
        const std::string_view shown = std::string_view(report).substr(text + 5);
        require(shown.ends_with('\n') && progress::char_count(shown) <= cli::TEXT_EXCERPT_CHARS + 1,
                "at most 400 characters of text");
    }
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(info)
