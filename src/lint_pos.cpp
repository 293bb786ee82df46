#include "lint_pos.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "lint/encoding.hpp"
#include "quorbel_format/mbcs.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::lint_pos {

namespace qf = quorbel_format;

namespace {

constexpr std::size_t WINDOW_BYTES = 640;
constexpr std::size_t EXCERPT_CHARS = 160;
constexpr std::size_t CHARS_BEFORE = 80;
constexpr std::uint8_t CR = 13;
constexpr std::uint8_t LF = 10;
// The units of a 16-bit page are in the machine's byte order.
constexpr auto NATIVE_UNITS = std::endian::native == std::endian::little ? lint::encoding::Kind::Utf16Le
                                                                         : lint::encoding::Kind::Utf16Be;

std::uint32_t cap_u32(std::uint64_t v) {
    return v > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(v);
}

constexpr bool is_continuation(std::uint8_t b) { return b >= 0x80 && b <= 0xBF; }

// Decodes a window that is well-formed UTF-8; false, with `out` cleared, when it is not.
bool decode_utf8(qf::ByteView b, std::size_t start, std::size_t end, std::vector<PlacedChar>& out) {
    const std::string_view window(reinterpret_cast<const char*>(b.data()), end);
    for (std::size_t at = start; at < end;) {
        const auto c = qf::utf8::decode_one(window, at);
        if (!c.valid) {
            out.clear();
            return false;
        }
        out.push_back({c.value, at});
        at += c.length;
    }
    return true;
}

}  // namespace

LineIndex::LineIndex(qf::Bytes page, bool wide) : text_(std::move(page)), shift_(wide ? 1 : 0) {
    if (wide) text_.resize(text_.size() & ~std::size_t{1});
    starts_.push_back(0);
    const std::size_t unit = wide ? 2 : 1;
    const std::size_t size = text_.size();
    for (std::size_t at = 0; at < size; at += unit) {
        const std::uint16_t u = unit_at(at);
        if (u == LF) {
            starts_.push_back(at + unit);
        } else if (u == CR) {
            const std::size_t next = at + unit;
            if (next < size && unit_at(next) == LF) {
                starts_.push_back(next + unit);
                at = next;
            } else {
                starts_.push_back(next);
            }
        }
    }
}

std::uint16_t LineIndex::unit_at(std::size_t at) const {
    if (shift_ == 0) return text_[at];
    std::uint16_t u = 0;
    std::memcpy(&u, text_.data() + at, sizeof u);
    return u;
}

std::size_t LineIndex::line_start(std::size_t offset) const {
    const auto point = static_cast<std::uint64_t>(clamp(offset));
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), point);
    return static_cast<std::size_t>(*(it - 1));  // the first start is 0, so `it` is past it
}

Position LineIndex::position(std::size_t offset) const {
    const auto point = static_cast<std::uint64_t>(clamp(offset));
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), point);
    const auto line = static_cast<std::uint64_t>(it - starts_.begin());
    const std::uint64_t column = ((point - *(it - 1)) >> shift_) + 1;
    return {cap_u32(line), cap_u32(column)};
}

std::string position_text(const LineIndex& index, std::size_t offset) {
    const Position p = index.position(offset);
    return std::to_string(p.line) + ":" + std::to_string(p.column);
}

std::string excerpt(const LineIndex& index, std::size_t offset) {
    const qf::ByteView text = index.text();
    const std::size_t unit = index.wide() ? 2 : 1;
    // Offsets of a 16-bit page fall on units; one that does not is taken at its unit's start.
    const std::size_t point = index.clamp(offset) / unit * unit;
    const std::size_t line = index.line_start(point);

    const bool limited_start = point >= WINDOW_BYTES && point - WINDOW_BYTES > line;
    std::size_t start = limited_start ? point - WINDOW_BYTES : line;
    std::size_t end = point;
    bool limited_end = false;
    if (offset < text.size()) {
        while (end < text.size()) {
            const auto u = index.unit_at(end);
            if (u == CR || u == LF) break;
            if (end - point >= WINDOW_BYTES) {
                limited_end = true;
                break;
            }
            end += unit;
        }
    }
    while (end > start) {
        const auto u = index.unit_at(end - unit);
        if (u != CR && u != LF) break;
        end -= unit;
    }

    std::vector<PlacedChar> chars;
    chars.reserve(end - start);
    if (index.wide()) {
        lint::encoding::decode_line(text, start, end, NATIVE_UNITS, chars);
    } else {
        // A window cut by its byte limit may cut a UTF-8 sequence: leave the pieces out.
        if (limited_start)
            for (int k = 0; k < 3 && start < end && is_continuation(text[start]); ++k) ++start;
        if (limited_end)
            for (int k = 0; k < 3 && end > start && is_continuation(text[end]); ++k) --end;
        if (!decode_utf8(text, start, end, chars))
            lint::encoding::decode_line(text, start, end, lint::encoding::Kind::Windows1252, chars);
    }
    return excerpt_window(chars, point);
}

std::string decode_span(const LineIndex& index, std::size_t start, std::size_t end) {
    end = index.clamp(end);
    std::string out;
    if (start >= end) return out;
    const qf::ByteView text = index.text();
    if (!index.wide()) {
        out.reserve((end - start) * 2);
        for (std::size_t at = start; at < end; ++at) qf::mbcs::append_utf8(out, text[at]);
        return out;
    }
    out.reserve(end - start);
    for (std::size_t at = start; end - at >= 2; at += 2) {
        const char32_t u = index.unit_at(at);
        qf::mbcs::append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? U'\uFFFD' : u);
    }
    return out;
}

lint::Diagnostic diagnostic_at(const PageState& page, std::string_view file, std::string_view code,
                              std::string message, std::size_t offset) {
    const Position p = page.index.position(offset);
    const auto kind = page.wide ? lint::encoding::Kind::Utf16Le : lint::encoding::Kind::Windows1252;
    return lint::Diagnostic::make(file, code, std::move(message), p.line, p.column,
                                  lint::encoding::line_chars(page.bytes, page.bytes.size(), kind, offset));
}

std::string excerpt_window(std::span<const PlacedChar> chars, std::size_t point) {
    const std::size_t n = chars.size();
    std::size_t first = 0;
    if (n > EXCERPT_CHARS) {
        const auto at = std::lower_bound(chars.begin(), chars.end(), point,
                                         [](const PlacedChar& c, std::size_t p) { return c.offset < p; });
        const auto i = static_cast<std::size_t>(at - chars.begin());
        first = std::min(n - EXCERPT_CHARS, i > CHARS_BEFORE ? i - CHARS_BEFORE : 0);
    }
    const std::size_t last = std::min(n, first + EXCERPT_CHARS);
    std::string out;
    out.reserve((last - first) * 3);
    for (std::size_t k = first; k < last; ++k) {
        const char32_t c = chars[k].c;
        const bool scalar = c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        qf::mbcs::append_utf8(out, scalar ? c : U'\uFFFD');
    }
    return out;
}

}  // namespace quorbel::lint_pos
