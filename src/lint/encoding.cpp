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
constexpr bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Appends `c` in UTF-8, or U+FFFD when it is not a Unicode scalar value.
template <class Out>
void append_scalar(Out& out, char32_t c) {
    qf::mbcs::append_utf8(out, c <= 0x10FFFF && !is_surrogate(c) ? c : U'\uFFFD');
}

// A character in UTF-8: its length and bytes.
struct Utf8Form {
    std::uint8_t length = 0;
    std::array<char, 3> bytes{};
};

// The UTF-8 form of every byte read as windows-1252: one byte for ASCII, else two or three.
constexpr std::array<Utf8Form, 256> CP1252_FORMS = [] {
    std::array<Utf8Form, 256> table{};
    for (std::size_t b = 0; b < 256; ++b) {
        const char32_t c = qf::mbcs::cp1252_char(static_cast<std::uint8_t>(b));
        Utf8Form& form = table[b];
        if (c < 0x80) {
            form = {1, {static_cast<char>(c), 0, 0}};
        } else if (c < 0x800) {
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

// The character of a UTF-16 line [.., end) at `at`, with the bytes it takes: a surrogate pair as
// one character, a lone surrogate as U+FFFD.
char32_t utf16_char(qf::ByteView b, std::size_t at, std::size_t end, Kind kind, std::size_t& length) {
    const char32_t u = unit_at(b, at, kind);
    if (u >= 0xD800 && u <= 0xDBFF && end - at >= 4) {
        const char32_t low = unit_at(b, at + 2, kind);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            length = 4;
            return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    length = 2;
    return is_surrogate(u) ? U'\uFFFD' : u;
}

// Writes the bytes read as windows-1252 into `out` in UTF-8, in the room `out` has.
void write_cp1252(std::string_view bytes, std::string& out) {
    // Room for the longest form (three bytes a byte), cut to size at the end. Eight bytes at a
    // time: a word of ASCII bytes copied whole, any other written byte by byte from the table
    // (read through a plain pointer), each form written as three bytes of which the next form
    // overwrites those past its length; the room left always holds three bytes a byte.
    out.resize(bytes.size() * 3);
    const auto* from = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t size = bytes.size();
    const Utf8Form* forms = CP1252_FORMS.data();
    char* to = out.data();
    const auto put = [&to, forms](std::uint8_t b) {
        const Utf8Form& form = forms[b];
        std::memcpy(to, form.bytes.data(), 3);
        to += form.length;
    };
    std::size_t at = 0;
    while (size - at >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, from + at, 8);
        if ((word & 0x8080808080808080u) == 0) {
            std::memcpy(to, from + at, 8);
            to += 8;
        } else {
            for (std::size_t k = 0; k < 8; ++k) put(from[at + k]);
        }
        at += 8;
    }
    for (; at < size; ++at) put(from[at]);
    out.resize(static_cast<std::size_t>(to - out.data()));
}

}  // namespace

std::string cp1252_utf8(std::string_view bytes) {
    std::string out;
    write_cp1252(bytes, out);
    return out;
}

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
                std::size_t length = 0;
                out.push_back({utf16_char(b, at, end, kind, length), at});
                at += length;
            }
            return;
        }
    }
}

namespace {

constexpr std::size_t unit_of(Kind kind) { return kind == Kind::Utf16Le || kind == Kind::Utf16Be ? 2 : 1; }

// Whether the unit at `at` (whole inside the bytes) is a CR or an LF.
bool is_break(qf::ByteView bytes, std::size_t at, Kind kind) {
    const std::uint16_t u = unit_at(bytes, at, kind);
    return u == 0x0A || u == 0x0D;
}

// The line around an offset as an excerpt reads it.
struct LineBounds {
    std::size_t point = 0;  // the offset, within the usable bytes and on a unit
    std::size_t start = 0;  // the line's first byte: past a CR or an LF, or 320 bytes back
    std::size_t first = 0;  // where its characters begin: past the continuation bytes of UTF-8
    std::size_t end = 0;    // at a CR or an LF, or 640 bytes on
};

LineBounds line_bounds(qf::ByteView bytes, std::size_t usable, Kind kind, std::size_t offset) {
    const std::size_t unit = unit_of(kind);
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
        while (start >= unit && offset - start < BACK_BYTES && !is_break(bytes, start - unit, kind)) start -= unit;
        while (end < usable && end - offset < FORWARD_BYTES && !is_break(bytes, end, kind)) end += unit;
    }
    std::size_t first = start;
    if (kind == Kind::Utf8) {
        for (int k = 0; k < 3 && first < usable && qf::utf8::is_continuation(bytes[first]); ++k) ++first;
    }
    return {offset, start, std::min(first, end), end};
}

// The text of an excerpt, written in place: at most 160 characters of at most 4 bytes each,
// made a string of its own size once whole.
class ExcerptText {
public:
    using value_type = char;
    // The room holds the longest excerpt: it is written through a plain pointer.
    void push_back(char c) { bytes_.data()[size_++] = c; }
    void append(std::string_view part) {
        std::memcpy(bytes_.data() + size_, part.data(), part.size());
        size_ += part.size();
    }
    [[nodiscard]] std::string text() const { return {bytes_.data(), size_}; }

private:
    std::array<char, EXCERPT_CHARS * 4> bytes_;
    std::size_t size_ = 0;
};

// Text written at a place whose room the writer has made sure of.
struct TextRoom {
    using value_type = char;
    char* to;
    void push_back(char c) { *to++ = c; }
};

// The excerpt of a windows-1252 line [start, end): one character a byte, each at its own
// offset; only the bytes the excerpt keeps are decoded, a run of ASCII bytes copied as it stands.
std::string eight_bit_excerpt(qf::ByteView bytes, std::size_t start, std::size_t end, std::size_t point) {
    const auto [first, last] = excerpt_range(end - start, point - start);
    const std::string_view kept(reinterpret_cast<const char*>(bytes.data()) + start + first, last - first);
    return cp1252_utf8(kept);
}

// Whether a byte from 0x80 up may start a valid UTF-8 sequence (C2 to F4): any other is a
// broken sequence of its own, one byte long, found without decoding it.
constexpr bool may_lead(char c) {
    const auto b = static_cast<std::uint8_t>(c);
    return b >= 0xC2 && b <= 0xF4;
}

// The excerpt of a line read once, without a list of its characters.
std::string line_excerpt(qf::ByteView bytes, const LineBounds& line, Kind kind) {
    const std::size_t start = line.first;
    const std::size_t end = line.end;
    const std::size_t offset = line.point;
    if (kind == Kind::Windows1252) return eight_bit_excerpt(bytes, start, end, offset);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), end);
    ExcerptText out;
    if (kind == Kind::Utf8) {
        // Read as decode_line reads it, twice: once to count the characters and those before
        // the offset, once to write the ones the excerpt keeps. A run of ASCII bytes is a run of
        // characters, and a valid sequence is written as it stands.
        std::size_t count = 0;
        std::size_t before = 0;
        for (std::size_t at = start; at < end;) {
            const std::size_t run = qf::utf8::ascii_run_end(text, at);
            if (run != at) {
                if (at < offset) before = count + (std::min(run, offset) - at);
                count += run - at;
                at = run;
                continue;
            }
            if (at < offset) before = count + 1;
            ++count;
            if (!may_lead(text[at])) {
                ++at;
                continue;
            }
            const auto c = qf::utf8::decode_one(text, at);
            at += c.valid ? c.length : 1;
        }
        const auto [first, last] = excerpt_range(count, before);
        std::size_t k = 0;
        for (std::size_t at = start; at < end && k < last;) {
            const std::size_t run = qf::utf8::ascii_run_end(text.substr(0, at + (last - k)), at);
            if (run != at) {
                const std::size_t skip = k < first ? std::min(first - k, run - at) : 0;
                out.append(text.substr(at + skip, run - at - skip));
                k += run - at;
                at = run;
                continue;
            }
            if (!may_lead(text[at])) {
                if (k >= first) out.append(qf::utf8::REPLACEMENT_TEXT);
                ++at;
                ++k;
                continue;
            }
            const auto c = qf::utf8::decode_one(text, at);
            if (k >= first) out.append(c.valid ? text.substr(at, c.length) : qf::utf8::REPLACEMENT_TEXT);
            at += c.valid ? c.length : 1;
            ++k;
        }
        return out.text();
    }
    // UTF-16, read the same way: counted, then the kept characters written.
    std::size_t count = 0;
    std::size_t before = 0;
    std::size_t length = 2;
    for (std::size_t at = start; at < end && end - at >= 2; at += length) {
        (void)utf16_char(bytes, at, end, kind, length);
        if (at < offset) before = count + 1;
        ++count;
    }
    const auto [first, last] = excerpt_range(count, before);
    std::size_t k = 0;
    for (std::size_t at = start; at < end && end - at >= 2 && k < last; at += length, ++k) {
        const char32_t c = utf16_char(bytes, at, end, kind, length);
        if (k >= first) qf::mbcs::append_utf8(out, c);
    }
    return out.text();
}

}  // namespace

std::string line_chars(qf::ByteView bytes, std::size_t length, Kind kind, std::size_t offset) {
    const std::size_t unit = unit_of(kind);
    const std::size_t usable = std::min(length, bytes.size()) / unit * unit;
    return line_excerpt(bytes, line_bounds(bytes, usable, kind, offset), kind);
}

std::string LineExcerpts::line_chars(qf::ByteView bytes, std::size_t length, Kind kind, std::size_t offset) {
    const std::size_t unit = unit_of(kind);
    const std::size_t usable = std::min(length, bytes.size()) / unit * unit;
    const std::size_t point = std::min(offset, usable) / unit * unit;
    // A line bounded by line breaks (or the page) on both sides is the line of every offset in it
    // that lies within the limits of its start and its end.
    const bool kept = data_ != nullptr && data_ == bytes.data() && usable_ == usable && kind_ == kind &&
                      start_ <= point && point <= end_ && point - start_ <= BACK_BYTES &&
                      end_ - point <= FORWARD_BYTES;
    if (!kept) {
        const LineBounds line = line_bounds(bytes, usable, kind, offset);
        const bool whole = (line.start == 0 || is_break(bytes, line.start - unit, kind)) &&
                           (line.end == usable || is_break(bytes, line.end, kind));
        if (!whole) return line_excerpt(bytes, line, kind);
        data_ = bytes.data();
        usable_ = usable;
        kind_ = kind;
        start_ = line.start;
        end_ = line.end;
        first_ = line.first;
        has_last_ = false;
        if (kind != Kind::Windows1252) read_line(bytes);
    }
    if (kind == Kind::Windows1252) {
        const ExcerptRange window = excerpt_range(end_ - first_, point - first_);
        if (!has_last_ || window.first != last_.first || window.last != last_.last) {
            write_cp1252(
                std::string_view(reinterpret_cast<const char*>(bytes.data()) + first_ + window.first, window.last - window.first),
                last_text_);
            last_ = window;
            has_last_ = true;
        }
        return last_text_;
    }
    // The characters before the point's: those that begin before it.
    const Placed* chars = chars_.data();
    const Placed* at = std::lower_bound(chars, chars + count_, point,
                                        [](const Placed& c, std::size_t p) { return c.offset < p; });
    const auto [first, last] = excerpt_range(count_, static_cast<std::size_t>(at - chars));
    return {text_.data() + chars[first].place, chars[last].place - chars[first].place};
}

void LineExcerpts::read_line(qf::ByteView bytes) {
    // At most one character a unit, and at most three bytes of text a byte (a broken UTF-8 byte
    // is U+FFFD); the room is written through plain pointers.
    const std::size_t room = end_ - first_;
    if (chars_.size() < room + 1) chars_.resize(room + 1);
    if (text_.size() < 3 * room) text_.resize(3 * room);
    Placed* chars = chars_.data();
    char* text = text_.data();
    std::size_t count = 0;
    std::size_t place = 0;
    if (kind_ == Kind::Utf8) {
        // As decode_line reads it: a run of ASCII bytes is a run of characters, a valid sequence
        // is written as it stands, and each byte of a broken one is U+FFFD.
        const std::string_view line(reinterpret_cast<const char*>(bytes.data()), end_);
        std::size_t at = first_;
        while (at < end_) {
            const std::size_t run = qf::utf8::ascii_run_end(line, at);
            std::memcpy(text + place, line.data() + at, run - at);
            for (; at < run; ++at) chars[count++] = {at, place++};
            if (at == end_) break;
            const qf::utf8::Decoded c = qf::utf8::decode_one(line, at);
            chars[count++] = {at, place};
            const std::string_view form = c.valid ? line.substr(at, c.length) : qf::utf8::REPLACEMENT_TEXT;
            std::memcpy(text + place, form.data(), form.size());
            place += form.size();
            at += c.valid ? c.length : 1;
        }
    } else {
        // UTF-16 as decode_line reads it, each character as excerpt_window writes it.
        TextRoom out{text};
        std::size_t at = first_;
        std::size_t length = 2;
        for (; at < end_ && end_ - at >= 2; at += length) {
            const char32_t c = utf16_char(bytes, at, end_, kind_, length);
            chars[count++] = {at, static_cast<std::size_t>(out.to - text)};
            append_scalar(out, c);
        }
        place = static_cast<std::size_t>(out.to - text);
    }
    chars[count] = {end_, place};
    count_ = count;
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
    ExcerptText out;
    for (const PlacedChar& one : chars.subspan(first, last - first)) {
        if (one.c < 0x80) {
            out.push_back(static_cast<char>(one.c));
        } else {
            append_scalar(out, one.c);
        }
    }
    return out.text();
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
    return nul_character(file, line, column, line_chars(bytes, length, kind, offset));
}

Diagnostic nul_character(std::string_view file, std::uint32_t line, std::uint32_t column, std::string excerpt) {
    Diagnostic d = Diagnostic::make(file, "H0404", "NUL character in the page", line, column, std::move(excerpt));
    d.cause = NoteText::fixed("a NUL is no character of HTML; a text editor may hide it");
    d.fix = NoteText::fixed("remove the NUL byte (the page may be UTF-16 saved without its mark)");
    return d;
}

}  // namespace quorbel::lint::encoding
