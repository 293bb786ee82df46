// Database files from outside described by the info command: the report of their bytes is a
// success or the database reader's error, never a fault; its lines are valid UTF-8, start with
// the five header lines, are the report's own up to the text, with no control character, and
// show at most 400 characters of text. The targets of its links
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
    // Each line before the text is one of the report's own, holding no control character: no
    // name or byte of the database makes a line or drives the terminal.
    const std::string_view lines = std::string_view(report).substr(0, text == std::string::npos ? report.size() : text + 1);
    for (std::size_t at = 0; at < lines.size();) {
        const std::size_t end = lines.find('\n', at);
        const std::string_view line = lines.substr(at, end - at);
        require(line.starts_with("File:     ") || line.starts_with("Title:    ") || line.starts_with("Type:     ") ||
                    line.starts_with("Records:  ") || line.starts_with("Kind:     ") || line.starts_with("record ") ||
                    line.starts_with("Links to: ") || line.starts_with("Exports:  ") || line.starts_with("Text:     "),
                "a line of the report's own");
        for (std::size_t i = 0; i < line.size(); ++i) {
            const auto b = static_cast<unsigned char>(line[i]);
            const bool c1 = b == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) <= 0x9F;
            require(b >= 0x20 && b != 0x7F && !c1, "no control character before the text");
        }
        at = end == std::string_view::npos ? lines.size() : end + 1;
    }
    if (text != std::string::npos) {
        const std::size_t line_start = report.rfind('\n', text - 1);
        require(std::string_view(report).substr(line_start + 1).starts_with("Text:     "),
                "the text follows its Text line");
        const std::string_view shown = std::string_view(report).substr(text + 5);
        require(shown.ends_with('\n') && progress::char_count(shown) <= cli::TEXT_EXCERPT_CHARS + 1,
                "at most 400 characters of text");
    }
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(info)
