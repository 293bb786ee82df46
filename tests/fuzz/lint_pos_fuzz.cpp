// Lines, columns and excerpts of any page bytes, read 8 or 16 bits wide, at any offsets: never
// a fault, positions from 1, and excerpts of at most 160 characters of UTF-8.
//
// Input: a flag byte (bit 0: the page is read as 16-bit units), three 32-bit numbers (two
// offsets and the length of the page that line_chars sees), then the page.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"
#include "lint/encoding.hpp"
#include "lint_pos.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::fuzz {

namespace {

// A 32-bit number as an offset; the top 256 values stand for the offsets just below SIZE_MAX.
std::size_t offset_of(std::uint64_t raw) {
    constexpr std::uint64_t TOP = 0xFFFFFF00u;
    if (raw < TOP) return static_cast<std::size_t>(raw);
    return std::numeric_limits<std::size_t>::max() - static_cast<std::size_t>(0xFFFFFFFFu - raw);
}

// UTF-8 of at most 160 characters.
void require_excerpt(const std::string& text, std::string_view what) {
    require(quorbel_format::utf8::is_valid(text), what);
    const auto chars = std::count_if(text.begin(), text.end(),
                                     [](char c) { return !quorbel_format::utf8::is_continuation(c); });
    require(chars <= 160, what);
}

}  // namespace

void lint_pos(quorbel_format::ByteView data) {
    namespace qf = quorbel_format;
    namespace enc = lint::encoding;
    Input in(data);
    const bool wide = (in.take(1) & 1) != 0;
    const std::size_t a = offset_of(in.take(4));
    const std::size_t b = offset_of(in.take(4));
    const std::size_t length = offset_of(in.take(4));
    const qf::ByteView page = in.rest();

    const lint_pos::LineIndex index(qf::Bytes(page.begin(), page.end()), wide);
    const std::size_t size = index.text().size();
    require(size == (wide ? page.size() & ~std::size_t{1} : page.size()), "the text is the page's whole units");
    const auto& starts = index.line_starts();
    require(!starts.empty() && starts.front() == 0, "the first line starts at 0");
    for (std::size_t i = 1; i < starts.size(); ++i) {
        require(starts[i - 1] < starts[i] && starts[i] <= size, "line starts rise within the text");
        require(!wide || starts[i] % 2 == 0, "lines of a 16-bit page start on units");
    }

    for (const std::size_t offset : {a, b}) {
        const lint::Position p = index.position(offset);
        require(p.line >= 1 && p.column >= 1 && p.line <= starts.size(), "a position from 1 within the lines");
        require(index.line_start(offset) <= index.clamp(offset), "the line starts before its offset");
        (void)lint_pos::position_text(index, offset);
        require_excerpt(lint_pos::excerpt(index, offset), "excerpt");
    }
    require(qf::utf8::is_valid(lint_pos::decode_span(index, a, b)), "decode_span gives UTF-8");
    require(qf::utf8::is_valid(lint_pos::decode_span(index, std::min(a, b), std::max(a, b))),
            "decode_span gives UTF-8");

    const lint_pos::PageState state{page, index, wide};
    const lint::Diagnostic d = lint_pos::diagnostic_at(state, "page.html", "H0001", "message", a);
    require(d.position == index.position(a), "the diagnostic's position");
    require(d.excerpt.has_value(), "the diagnostic has an excerpt");
    require_excerpt(*d.excerpt, "diagnostic excerpt");

    for (const auto kind : {enc::Kind::Windows1252, enc::Kind::Utf8, enc::Kind::Utf16Le, enc::Kind::Utf16Be}) {
        require_excerpt(enc::line_chars(page, length, kind, a), "line_chars");
        require_excerpt(enc::line_chars(page, page.size(), kind, b), "line_chars");
        // Any [start, end) may be asked for: only the page's own bytes are read.
        std::vector<enc::PlacedChar> chars;
        enc::decode_line(page, a, b, kind, chars);
        require(chars.size() <= page.size(), "decode_line reads only the page");
        for (const enc::PlacedChar& c : chars) require(c.offset >= a && c.offset < page.size(), "decode_line offsets");
    }
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(lint_pos)
