#include "lint/encoding.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "quorbel_format/mbcs.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::lint::encoding {

namespace qf = quorbel_format;

namespace {

constexpr std::size_t BACK_BYTES = 320;
constexpr std::size_t FORWARD_BYTES = 640;
constexpr std::size_t EXCERPT_CHARS = 160;
constexpr std::size_t CHARS_BEFORE = 80;
constexpr bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Appends `c` in UTF-8, or U+FFFD when it is not a Unicode scalar value.
void append_scalar(std::string& out, char32_t c) {
    qf::mbcs::append_utf8(out, c <= 0x10FFFF && !is_surrogate(c) ? c : U'\uFFFD');
}

// A character in UTF-8: its length and bytes.
struct Utf8Form {
    std::uint8_t length = 0;
    std::array<char, 3> bytes{};
};

// The UTF-8 forms of the windows-1252 bytes from 0x80 up.
constexpr std::array<Utf8Form, 128> CP1252_HIGH = [] {
    std::array<Utf8Form, 128> table{};
    for (std::size_t b = 0; b < 128; ++b) {
        const char32_t c = qf::mbcs::cp1252_char(static_cast<std::uint8_t>(0x80 + b));
        Utf8Form& form = table[b];
        if (c < 0x800) {
            form = {2, {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)), 0}};
        } else {
            form = {3,
                    {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                     static_cast<char>(0x80 | (c & 0x3F))}};
        }
    }
    return table;
}();

std::uint16_t unit_at(qf::ByteView b, std::size_t at, Kind kind) {
    if (kind == Kind::Utf16Le) return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
    if (kind == Kind::Utf16Be) return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
    return b[at];
}

}  // namespace

void decode_line(qf::ByteView b, std::size_t start, std::size_t end, Kind kind, std::vector<PlacedChar>& out) {
    end = std::min(end, b.size());
    switch (kind) {
        case Kind::Windows1252:
            for (std::size_t at = start; at < end; ++at)
                out.push_back({qf::mbcs::cp1252_char(b[at]), at});
            return;
        case Kind::Utf8: {
            // Each byte of a broken sequence gives its own U+FFFD.
            const std::string_view line(reinterpret_cast<const char*>(b.data()), end);
            std::size_t at = start;
            while (at < end) {
                const auto c = qf::utf8::decode_one(line, at);
                out.push_back({c.value, at});
                at += c.valid ? c.length : 1;
            }
            return;
        }
        case Kind::Utf16Le:
        case Kind::Utf16Be: {
            // `at < end && end - at >= n`, never `at + n <= end`: a start near the top of the
            // size range must not wrap round to a position inside the page.
            std::size_t at = start;
            while (at < end && end - at >= 2) {
                const char32_t u = unit_at(b, at, kind);
                if (u >= 0xD800 && u <= 0xDBFF && end - at >= 4) {
                    const char32_t low = unit_at(b, at + 2, kind);
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        out.push_back({0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00), at});
                        at += 4;
                        continue;
                    }
                }
                out.push_back({is_surrogate(u) ? U'\uFFFD' : u, at});
                at += 2;
            }
            return;
        }
    }
}

std::string line_chars(qf::ByteView bytes, std::size_t length, Kind kind, std::size_t offset) {
    const std::size_t unit = (kind == Kind::Utf16Le || kind == Kind::Utf16Be) ? 2 : 1;
    const std::size_t usable = std::min(length, bytes.size()) / unit * unit;
    offset = std::min(offset, usable) / unit * unit;

    std::size_t start = offset;
    std::size_t end = offset;
    if (unit == 1) {
        // Bytes: the nearest CR or LF on each side is looked for with the C library.
        const std::size_t low = offset > BACK_BYTES ? offset - BACK_BYTES : 0;
        start = low;
        for (const std::uint8_t stop : {std::uint8_t{0x0A}, std::uint8_t{0x0D}}) {
            const void* hit = offset > low ? memrchr(bytes.data() + low, stop, offset - low) : nullptr;
            if (hit != nullptr)
                start = std::max(start, static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes.data()) + 1);
        }
        const std::size_t high = std::min(usable, offset + FORWARD_BYTES);
        end = high;
        for (const std::uint8_t stop : {std::uint8_t{0x0A}, std::uint8_t{0x0D}}) {
            const void* hit = end > offset ? std::memchr(bytes.data() + offset, stop, end - offset) : nullptr;
            if (hit != nullptr)
                end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes.data());
        }
    } else {
        const auto is_break = [&](std::size_t at) {
            const auto u = unit_at(bytes, at, kind);
            return u == 0x0A || u == 0x0D;
        };
        while (start >= unit && offset - start < BACK_BYTES && !is_break(start - unit)) start -= unit;
        while (end < usable && end - offset < FORWARD_BYTES && !is_break(end)) end += unit;
    }
    if (kind == Kind::Utf8) {
        for (int k = 0; k < 3 && start < usable && qf::utf8::is_continuation(bytes[start]); ++k) ++start;
    }
    start = std::min(start, end);

    const std::string_view line(reinterpret_cast<const char*>(bytes.data()), end);
    if (kind == Kind::Windows1252) {
        // One character a byte, each at its own offset: only the bytes the excerpt keeps are
        // decoded, a run of ASCII bytes copied as it stands.
        const auto [first, last] = excerpt_range(end - start, offset - start);
        const std::string_view kept = line.substr(start + first, last - first);
        std::string out;
        out.reserve(kept.size());  // one byte a character, as most are
        for (std::size_t at = 0; at < kept.size();) {
            const std::size_t run = qf::utf8::ascii_run_end(kept, at);
            out.append(kept, at, run - at);
            if (run == kept.size()) break;
            const Utf8Form& form = CP1252_HIGH[static_cast<std::uint8_t>(kept[run]) - 0x80];
            out.append(form.bytes.data(), form.length);
            at = run + 1;
        }
        return out;
    }
    if (kind == Kind::Utf8) {
        // Read as decode_line reads it, twice and without a list: once to count the characters
        // and those before the offset, once to write the ones the excerpt keeps. A run of ASCII
        // bytes is a run of characters, and a valid sequence is written as it stands.
        std::size_t count = 0;
        std::size_t before = 0;
        for (std::size_t at = start; at < end;) {
            const std::size_t run = qf::utf8::ascii_run_end(line, at);
            if (run != at) {
                if (at < offset) before = count + (std::min(run, offset) - at);
                count += run - at;
                at = run;
                continue;
            }
            if (at < offset) before = count + 1;
            ++count;
            const auto c = qf::utf8::decode_one(line, at);
            at += c.valid ? c.length : 1;
        }
        const auto [first, last] = excerpt_range(count, before);
        std::string out;
        out.reserve(last - first);  // one byte a character, as most are
        std::size_t k = 0;
        for (std::size_t at = start; at < end && k < last;) {
            const std::size_t run = qf::utf8::ascii_run_end(line.substr(0, at + (last - k)), at);
            if (run != at) {
                const std::size_t skip = k < first ? std::min(first - k, run - at) : 0;
                out.append(line, at + skip, run - at - skip);
                k += run - at;
                at = run;
                continue;
            }
            const auto c = qf::utf8::decode_one(line, at);
            if (k >= first) {
                if (c.valid) {
                    out.append(line, at, c.length);
                } else {
                    out.append("\xEF\xBF\xBD");
                }
            }
            at += c.valid ? c.length : 1;
            ++k;
        }
        return out;
    }
    std::vector<PlacedChar> chars;
    chars.reserve((end - start) / 2);
    decode_line(bytes, start, end, kind, chars);
    return excerpt_window(chars, offset);
}

ExcerptRange excerpt_range(std::size_t chars, std::size_t before) {
    const std::size_t first =
        chars > EXCERPT_CHARS ? std::min(chars - EXCERPT_CHARS, before > CHARS_BEFORE ? before - CHARS_BEFORE : 0) : 0;
    return {first, std::min(chars, first + EXCERPT_CHARS)};
}

std::string excerpt_window(std::span<const PlacedChar> chars, std::size_t point) {
    const auto at = std::lower_bound(chars.begin(), chars.end(), point,
                                     [](const PlacedChar& c, std::size_t p) { return c.offset < p; });
    const auto [first, last] = excerpt_range(chars.size(), static_cast<std::size_t>(at - chars.begin()));
    std::string out;
    out.reserve(last - first);  // one byte a character, as most are
    for (std::size_t k = first; k < last; ++k) append_scalar(out, chars[k].c);
    return out;
}

std::uint16_t unit_at(Kind kind, qf::ByteView bytes, std::size_t length, std::size_t position) {
    const std::size_t size = std::min(length, bytes.size());
    const std::size_t unit = (kind == Kind::Utf16Le || kind == Kind::Utf16Be) ? 2 : 1;
    if (position >= size || size - position < unit) return 0;
    return unit_at(bytes, position, kind);
}

std::string reference_text(qf::ByteView text, bool wide, std::size_t start, std::size_t end) {
    constexpr std::size_t MOST_UNITS = 40;
    const std::size_t unit = wide ? 2 : 1;
    const Kind kind = wide ? Kind::Utf16Le : Kind::Windows1252;
    std::string out;
    for (std::size_t at = start; at < end && text.size() - std::min(at, text.size()) >= unit &&
                                 out.size() < MOST_UNITS;
         at += unit) {
        const std::uint16_t u = unit_at(text, at, kind);
        out.push_back(u >= 0x20 && u <= 0x7E ? static_cast<char>(u) : '?');
    }
    return out;
}

std::string hex_byte(std::uint8_t byte) {
    constexpr std::string_view DIGITS = "0123456789ABCDEF";
    return {DIGITS[byte >> 4], DIGITS[byte & 0x0F]};
}

std::string hex_bytes(qf::ByteView bytes) {
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const std::uint8_t b : bytes) {
        if (!out.empty()) out.push_back(' ');
        out += hex_byte(b);
    }
    return out;
}

Diagnostic nul_character(std::string_view file, std::uint32_t line, std::uint32_t column, qf::ByteView bytes,
                         std::size_t length, Kind kind, std::size_t offset) {
    Diagnostic d = Diagnostic::make(file, "H0404", "NUL character in the page", line, column,
                                    line_chars(bytes, length, kind, offset));
    d.cause = "a NUL is no character of HTML; a text editor may hide it";
    d.fix = "remove the NUL byte (the page may be UTF-16 saved without its mark)";
    return d;
}

}  // namespace quorbel::lint::encoding
