// Pages judged for their encoding as a session judges them: the page read once with the page
// checkers observing, the reading of its bytes chosen from the answer (the flag byte can put a
// byte-order mark in front and replace the answer by a refusal or a result code, so that the
// 8-bit re-read and every walk are reached), the byte walks, the references and the merge.
// At most 100 diagnostics per code, every count line's `hidden` the code's count less 100,
// lines and columns from 1, every text valid UTF-8; the same page judged by a session without
// a fault.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dom/dom.hpp"
#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"
#include "lint/checkers.hpp"
#include "lint/encoding.hpp"
#include "lint/encoding_checker.hpp"
#include "lint/session.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::fuzz {

namespace {

namespace qf = quorbel_format;

constexpr std::string_view ENCODING_MARKS[] = {"", "\xEF\xBB\xBF", "\xFE\xFF", "\xFF\xFE"};

void require_text(std::string_view text, std::string_view what) { require(qf::utf8::is_valid(text), what); }

}  // namespace

void page_encoding(qf::ByteView data) {
    Input input(data);
    const auto flags = static_cast<std::uint8_t>(input.take(1));
    std::vector<std::uint8_t> page(ENCODING_MARKS[flags & 3].begin(), ENCODING_MARKS[flags & 3].end());
    const qf::ByteView rest = input.rest();
    page.insert(page.end(), rest.begin(), rest.end());
    const qf::ByteView bytes(page);

    lint::HtmlChecker html("page.htm");
    lint::EncodingChecker encoding("page.htm");
    lint::StyleRecorder style("page.htm");
    lint::LinkChecker links("page.htm");
    lint::VerazoNotes notes("page.htm");
    lint::PageCheckers observer(html, encoding, style, links, notes);
    qf::ConvResult<dom::Builder> read = dom::parse_observed(bytes, &observer);
    if ((flags & 4) != 0) read = qf::ConvResult<dom::Builder>(tl::unexpect, qf::PortRefusal{"FUN_10001d50", "fuzz"});
    if ((flags & 8) != 0) read = qf::ConvResult<dom::Builder>(tl::unexpect, qf::DllCode{0x8A020002u});
    lint::check_page_bytes(encoding, bytes, read);

    std::map<std::string_view, std::uint64_t> counts;
    for (const auto* list : {&encoding.byte_counts(), &encoding.counts()}) {
        for (const auto& [code, n] : *list) {
            require(!counts.contains(code), "a code counted once");
            counts[code] = n;
        }
    }
    std::map<std::string_view, std::uint64_t> built;
    std::map<std::string_view, int> count_lines;
    for (const lint::Diagnostic& d : encoding.take_merged()) {
        require_text(d.message, "a valid message");
        for (const auto& [key, value] : d.fields) require_text(value, "a valid field");
        if (d.cause) require_text(*d.cause, "a valid cause");
        if (d.fix) require_text(*d.fix, "a valid fix");
        if (!d.position) {
            require(d.fields.size() == 1 && d.fields[0].first == "hidden", "a count line has its one field");
            require(counts[d.code] > 100 && d.fields[0].second == std::to_string(counts[d.code] - 100),
                    "hidden is the count less 100");
            ++count_lines[d.code];
            continue;
        }
        require(d.position->line >= 1 && d.position->column >= 1, "positions from 1");
        require(d.excerpt.has_value(), "an excerpt");
        require_text(*d.excerpt, "a valid excerpt");
        require(++built[d.code] <= 100, "at most 100 per code");
        require(built[d.code] <= counts[d.code], "built no more than counted");
    }
    for (const auto& [code, n] : counts) {
        require(built[code] == std::min<std::uint64_t>(n, 100), "every counted one built up to the cap");
        require(count_lines[code] == (n > 100 ? 1 : 0), "one count line per code past the cap");
    }

    // The strict UTF-8 lengths of the 8-bit walk are those of the strict decoder.
    for (std::size_t at = 0; at < bytes.size() && at < 64; ++at) {
        const qf::utf8::Decoded d = qf::utf8::decode_one(qf::as_chars(bytes.subspan(at, std::min<std::size_t>(4, bytes.size() - at))), 0);
        const std::size_t expected = d.valid && d.length >= 2 ? d.length : 0;
        require(lint::encoding::utf8_sequence_len(bytes.subspan(at)) == expected, "utf8_sequence_len is strict UTF-8");
    }

    lint::session::Session session;
    conv::ObservedPage shown;
    shown.outcome = conv::PageOutcome::Html;
    shown.bytes = bytes;
    constexpr std::string_view PAGE_URL = "file:///no-such-folder-of-the-fuzzer/page.htm";
    shown.address = qf::as_bytes(PAGE_URL);
    session.judge_page(shown);
    for (const lint::Diagnostic& d : session.take_ready()) require(d.code != "P0008", "judged without a fault");
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(page_encoding)
