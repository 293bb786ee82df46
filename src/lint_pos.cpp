#include "lint_pos.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lint/encoding.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/mbcs.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::lint_pos {

namespace qf = quorbel_format;

namespace {

namespace enc = lint::encoding;

constexpr std::size_t WINDOW_BYTES = 640;
constexpr std::uint8_t CR = 13;
constexpr std::uint8_t LF = 10;

std::uint32_t cap_u32(std::uint64_t v) {
    return v > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(v);
}

constexpr std::uint64_t HIGH_BITS = 0x8080808080808080u;

// The continuation bytes (10xxxxxx) of eight bytes, as their high bits.
std::uint64_t continuations(std::uint64_t word) { return word & ~(word << 1) & HIGH_BITS; }

std::uint64_t load_word(const std::uint8_t* at) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, 8);
    return word;
}

std::uint64_t word_at(std::string_view bytes, std::size_t at) {
    return load_word(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at);
}

// How many of the eight high bits of `bits` (no other bit set) are set: summed in the top byte
// by one multiplication, with no call for the count of bits where the processor has none.
std::size_t high_bit_count(std::uint64_t bits) {
    return static_cast<std::size_t>(((bits >> 7) * 0x0101010101010101u) >> 56);
}

// The leads (bytes that are not UTF-8 continuation bytes) of eight bytes.
std::size_t leads_of(std::uint64_t word) { return 8 - high_bit_count(continuations(word)); }

// Walking back from byte `from`: the byte of the `k`-th lead met, or 0 when fewer lie before
// `from`. Whole words are stepped over while their leads do not reach `k`.
std::size_t lead_back(std::string_view bytes, std::size_t from, std::size_t k) {
    std::size_t at = from;
    std::size_t seen = 0;
    for (; at >= 8; at -= 8) {
        const std::size_t leads = leads_of(word_at(bytes, at - 8));
        if (seen + leads >= k) break;
        seen += leads;
    }
    while (at > 0) {
        --at;
        if (!qf::utf8::is_continuation(bytes[at]) && ++seen == k) return at;
    }
    return 0;
}

// Walking on from byte `from`, a lead or the end: where `k` characters end (the byte of the
// next lead, else the end), and how many characters that is (fewer than `k` only at the end).
struct Ahead {
    std::size_t end = 0;
    std::size_t chars = 0;
};
Ahead lead_ahead(std::string_view bytes, std::size_t from, std::size_t k) {
    std::size_t at = from;
    std::size_t seen = 0;
    for (; bytes.size() - at >= 8; at += 8) {
        const std::size_t leads = leads_of(word_at(bytes, at));
        if (seen + leads > k) break;
        seen += leads;
    }
    for (; at < bytes.size(); ++at) {
        if (qf::utf8::is_continuation(bytes[at])) continue;
        if (seen == k) break;
        ++seen;
    }
    return {at, seen};
}

// Whether `count` 16-bit little-endian units from `units` hold a surrogate unit (D800 to DFFF):
// four units at a time, a unit becoming 0 exactly when it is one.
bool has_surrogate(const std::uint8_t* units, std::size_t count) {
    std::size_t k = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t MASK = 0xF800F800F800F800u;
        constexpr std::uint64_t SURROGATE = 0xD800D800D800D800u;
        constexpr std::uint64_t ONES = 0x0001000100010001u;
        constexpr std::uint64_t HIGHS = 0x8000800080008000u;
        for (; count - k >= 4; k += 4) {
            std::uint64_t word = 0;
            std::memcpy(&word, units + 2 * k, 8);
            const std::uint64_t x = (word & MASK) ^ SURROGATE;
            if (((x - ONES) & ~x & HIGHS) != 0) return true;
        }
    }
    for (; k < count; ++k) {
        const auto u = static_cast<std::uint16_t>(units[2 * k] | (units[2 * k + 1] << 8));
        if ((u & 0xF800) == 0xD800) return true;
    }
    return false;
}

// Of a text of 16-bit units: the first CR or LF unit from the unit at `point` on, else the
// text's size, read from the line table (a line ends at each LF, and at each CR that no LF
// follows).
std::size_t wide_line_end(const LineIndex& index, std::size_t point) {
    const std::vector<std::uint64_t>& starts = index.line_starts();
    const auto next = std::upper_bound(starts.begin(), starts.end(), static_cast<std::uint64_t>(point));
    if (next == starts.end()) return index.text().size();
    auto end = static_cast<std::size_t>(*next) - 2;
    if (end > point && index.unit_at(end) == LF && index.unit_at(end - 2) == CR) end -= 2;
    return end;
}

}  // namespace

LineIndex::LineIndex(qf::Bytes page, bool wide) : owned_(std::move(page)), text_(owned_), shift_(wide ? 1 : 0) {
    index_lines();
}

LineIndex::LineIndex(qf::ByteView page, bool wide, Borrowed) : text_(page), shift_(wide ? 1 : 0) { index_lines(); }

void LineIndex::index_lines() {
    if (shift_ != 0) text_ = text_.first(text_.size() & ~std::size_t{1});
    starts_.push_back(0);
    const std::size_t size = text_.size();
    if (shift_ == 0) {
        ascii_end_ = qf::utf8::ascii_run_end(qf::as_chars(text_), 0);
        // Bytes: the next CR or LF is looked for with the C library, the runs between taken whole.
        const std::uint8_t* const first = text_.data();
        const std::uint8_t* const last = first + size;
        const auto find = [](const std::uint8_t* from, const std::uint8_t* to, std::uint8_t byte) {
            return static_cast<const std::uint8_t*>(std::memchr(from, byte, static_cast<std::size_t>(to - from)));
        };
        for (const std::uint8_t* at = first; at != last;) {
            const std::uint8_t* const lf = find(at, last, LF);
            const std::uint8_t* const stop = lf != nullptr ? lf : last;
            // Each CR before the LF ends a line; a CR right before it joins it.
            for (const std::uint8_t* cr = find(at, stop, CR); cr != nullptr; cr = find(cr + 1, stop, CR)) {
                if (cr + 1 == lf) break;
                starts_.push_back(static_cast<std::uint64_t>(cr + 1 - first));
            }
            if (lf == nullptr) break;
            starts_.push_back(static_cast<std::uint64_t>(lf + 1 - first));
            at = lf + 1;
        }
        return;
    }
    // 16-bit units: an LF starts a line after it, and so does a CR that no LF follows (a CR
    // right before an LF joins it).
    const auto line_end = [this, size](std::size_t at) {
        if (text_[at] == CR && size - at > 2 && unit_at(at + 2) == LF) return;
        starts_.push_back(at + 2);
    };
    std::size_t at = 0;
#if defined(__SSE2__)
    // Sixteen units packed into bytes: a unit from 256 up packs to 0 or 255, so only the CR and
    // LF units themselves match.
    const __m128i lf = _mm_set1_epi8(static_cast<char>(LF));
    const __m128i cr = _mm_set1_epi8(static_cast<char>(CR));
    const auto ends = [&](std::size_t from) {
        const auto* block = reinterpret_cast<const __m128i*>(text_.data() + from);
        const __m128i units = _mm_packus_epi16(_mm_loadu_si128(block), _mm_loadu_si128(block + 1));
        return _mm_or_si128(_mm_cmpeq_epi8(units, lf), _mm_cmpeq_epi8(units, cr));
    };
    const auto take = [&](std::size_t from, unsigned hits) {
        for (; hits != 0; hits &= hits - 1) line_end(from + 2 * static_cast<std::size_t>(__builtin_ctz(hits)));
    };
    // Thirty-two units at a time over the runs without a line end, then sixteen.
    for (; size - at >= 64; at += 64) {
        const __m128i first = ends(at);
        const __m128i second = ends(at + 32);
        if (_mm_movemask_epi8(_mm_or_si128(first, second)) == 0) continue;
        take(at, static_cast<unsigned>(_mm_movemask_epi8(first)));
        take(at + 32, static_cast<unsigned>(_mm_movemask_epi8(second)));
    }
    for (; size - at >= 32; at += 32) take(at, static_cast<unsigned>(_mm_movemask_epi8(ends(at))));
#endif
    for (; at < size; at += 2) {
        const std::uint16_t u = unit_at(at);
        if (u == LF || u == CR) line_end(at);
    }
}

std::size_t LineIndex::line_start(std::size_t offset) const {
    const auto point = static_cast<std::uint64_t>(clamp(offset));
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), point);
    return static_cast<std::size_t>(*(it - 1));  // the first start is 0, so `it` is past it
}

std::size_t LineIndex::line_end(std::size_t offset) const {
    // A line holds no CR or LF but the one or two that end it, just before the next line's start.
    const std::size_t point = clamp(offset);
    const auto next = std::upper_bound(starts_.begin(), starts_.end(), static_cast<std::uint64_t>(point));
    if (next == starts_.end()) return text_.size();
    auto end = static_cast<std::size_t>(*next) - 1;
    if (text_[end] == LF && end > point && text_[end - 1] == CR) --end;
    return end;
}

Position LineIndex::position(std::size_t offset) const {
    const auto point = static_cast<std::uint64_t>(clamp(offset));
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), point);
    const auto line = static_cast<std::uint64_t>(it - starts_.begin());
    const std::uint64_t column = ((point - *(it - 1)) >> shift_) + 1;
    return {cap_u32(line), cap_u32(column)};
}

std::string position_text(const LineIndex& index, std::size_t offset) {
    std::string out;
    append_position(out, index, offset);
    return out;
}

void append_position(std::string& out, const LineIndex& index, std::size_t offset) {
    const Position p = index.position(offset);
    // Two numbers of at most 10 digits and the colon.
    char text[24];
    char* const end = std::to_chars(text, text + sizeof text, p.line).ptr;
    *end = ':';
    out.append(text, static_cast<std::size_t>(std::to_chars(end + 1, text + sizeof text, p.column).ptr - text));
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
    if (offset < text.size() && !index.wide()) {
        // The line's end within the window's reach, else the reach itself, cut when the line
        // goes on past it.
        const std::size_t reach = std::min(text.size(), point + WINDOW_BYTES);
        end = std::min(index.line_end(point), reach);
        limited_end = end == reach && reach < text.size() && text[reach] != CR && text[reach] != LF;
    } else if (offset < text.size()) {
        // The first CR or LF unit within the window's reach, else the reach, cut when the line
        // goes on past it.
        const std::size_t line_end = wide_line_end(index, point);
        end = std::min(line_end, point + WINDOW_BYTES);
        limited_end = line_end > point + WINDOW_BYTES;
    }
    while (end > start) {
        const auto u = index.unit_at(end - unit);
        if (u != CR && u != LF) break;
        end -= unit;
    }

    if (!index.wide()) {
        // A window cut by its byte limit may cut a UTF-8 sequence: leave the pieces out.
        if (limited_start)
            for (int k = 0; k < 3 && start < end && qf::utf8::is_continuation(text[start]); ++k) ++start;
        if (limited_end)
            for (int k = 0; k < 3 && end > start && qf::utf8::is_continuation(text[end]); ++k) --end;
        // The window's characters, read as UTF-8 when it is, else one per byte as Windows-1252:
        // only the ones the excerpt keeps are written, so nothing else of the window is decoded.
        const std::string_view window(reinterpret_cast<const char*>(text.data()) + start, end - start);
        const std::size_t before_point = std::min(point, end) - start;
        if (end <= index.ascii_end()) {
            // ASCII: one character a byte, each written as it is.
            const auto [first, last] = enc::excerpt_range(window.size(), before_point);
            return std::string(window.substr(first, last - first));
        }
        if (qf::utf8::is_valid(window)) {
            // A valid window starts a character at each byte that is not a continuation, and
            // writes each in the same bytes again. The excerpt starts CHARS_BEFORE characters
            // before the point's (or at the window's start) and keeps EXCERPT_CHARS characters;
            // when the window ends sooner, it keeps the last EXCERPT_CHARS. So only the
            // characters around the point are counted, never the whole window.
            const std::size_t from = lead_back(window, before_point, enc::CHARS_BEFORE);
            const Ahead ahead = lead_ahead(window, from, enc::EXCERPT_CHARS);
            if (ahead.chars == enc::EXCERPT_CHARS) return std::string(window.substr(from, ahead.end - from));
            return std::string(window.substr(lead_back(window, window.size(), enc::EXCERPT_CHARS)));
        }
        const auto [first, last] = enc::excerpt_range(window.size(), before_point);
        return enc::cp1252_utf8(window.substr(first, last - first));
    }

    // A window of whole units (its ends fall on units) without a surrogate, as most are, holds
    // one character per unit: the excerpt's units are written straight from the text.
    const std::size_t units = (end - start) / 2;
    if (!has_surrogate(text.data() + start, units)) {
        const auto [first, last] = enc::excerpt_range(units, (std::min(point, end) - start) / 2);
        return decode_span(index, start + 2 * first, start + 2 * last);
    }
    std::vector<enc::PlacedChar> chars;
    chars.reserve(end - start);
    enc::decode_line(text, start, end, enc::Kind::Utf16Le, chars);
    return enc::excerpt_window(chars, point);
}

std::string decode_span(const LineIndex& index, std::size_t start, std::size_t end) {
    end = index.clamp(end);
    std::string out;
    if (start >= end) return out;
    const qf::ByteView text = index.text();
    // Measured first, then written into room of its own size: one byte a byte below 0x80, two
    // from it; one to three bytes a unit. Eight bytes (four units) are measured at a time, and
    // a run of them below 0x80 is written at once.
    const std::uint8_t* const bytes = text.data();
    if (!index.wide()) {
        std::size_t size = end - start;
        std::size_t at = start;
        for (; end - at >= 8; at += 8) size += high_bit_count(load_word(bytes + at) & HIGH_BITS);
        for (; at < end; ++at) size += static_cast<std::size_t>(bytes[at] >> 7);
        out.resize(size);
        char* to = out.data();
        at = start;
        const auto put = [&to](std::uint8_t b) {
            if (b < 0x80) {
                *to++ = static_cast<char>(b);
            } else {
                *to++ = static_cast<char>(0xC0 | (b >> 6));
                *to++ = static_cast<char>(0x80 | (b & 0x3F));
            }
        };
        for (; end - at >= 8; at += 8) {
            if ((load_word(bytes + at) & HIGH_BITS) == 0) {
                std::memcpy(to, bytes + at, 8);
                to += 8;
                continue;
            }
            for (std::size_t k = 0; k < 8; ++k) put(bytes[at + k]);
        }
        for (; at < end; ++at) put(bytes[at]);
        return out;
    }
    // Four units below 0x80 have no bit set but in their low seven.
    constexpr std::uint64_t WIDE_HIGH = 0xFF80FF80FF80FF80u;
    const auto unit_size = [](std::uint32_t u) {
        return u < 0x80 ? std::size_t{1} : u < 0x800 ? std::size_t{2} : std::size_t{3};
    };
    const auto unit = [bytes](std::size_t at) { return static_cast<std::uint32_t>(bytes[at] | (bytes[at + 1] << 8)); };
    std::size_t size = 0;
    std::size_t at = start;
    for (; end - at >= 8; at += 8) {
        if (std::endian::native == std::endian::little && (load_word(bytes + at) & WIDE_HIGH) == 0) {
            size += 4;
            continue;
        }
        for (std::size_t k = 0; k < 8; k += 2) size += unit_size(unit(at + k));
    }
    for (; end - at >= 2; at += 2) size += unit_size(unit(at));
    out.resize(size);
    char* to = out.data();
    const auto put = [&to](std::uint32_t u) {
        if (u < 0x80) {
            *to++ = static_cast<char>(u);
            return;
        }
        if (u < 0x800) {
            *to++ = static_cast<char>(0xC0 | (u >> 6));
        } else {
            if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
            *to++ = static_cast<char>(0xE0 | (u >> 12));
            *to++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        }
        *to++ = static_cast<char>(0x80 | (u & 0x3F));
    };
    for (at = start; end - at >= 8; at += 8) {
        if (std::endian::native == std::endian::little && (load_word(bytes + at) & WIDE_HIGH) == 0) {
            to[0] = static_cast<char>(bytes[at]);
            to[1] = static_cast<char>(bytes[at + 2]);
            to[2] = static_cast<char>(bytes[at + 4]);
            to[3] = static_cast<char>(bytes[at + 6]);
            to += 4;
            continue;
        }
        for (std::size_t k = 0; k < 8; k += 2) put(unit(at + k));
    }
    for (; end - at >= 2; at += 2) put(unit(at));
    return out;
}

lint::Diagnostic diagnostic_at(const PageState& page, std::string_view file, std::string_view code,
                              std::string message, std::size_t offset) {
    const Position p = page.index.position(offset);
    const auto kind = page.wide ? enc::Kind::Utf16Le : enc::Kind::Windows1252;
    return lint::Diagnostic::make(file, code, std::move(message), p.line, p.column,
                                  enc::line_chars(page.bytes, page.bytes.size(), kind, offset));
}

}  // namespace quorbel::lint_pos
