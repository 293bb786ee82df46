#include "dom/lexer.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dom/construct.hpp"
#include "dom/entities.hpp"
#include "dom/names.hpp"
#include "lex.hpp"
#include "quorbel_format/mbcs.hpp"
#include "text.hpp"

namespace quorbel::dom {

namespace qf = quorbel_format;

namespace {

// The answer of a read at the end of the text.
constexpr std::int32_t END = -1;
// An offset that is not there (nothing found).
constexpr std::size_t NO_OFFSET = static_cast<std::size_t>(-1);

constexpr std::size_t NAME_LIMIT = 128;   // bytes kept of a tag or attribute name
constexpr std::size_t CHUNK_8BIT = 2048;  // characters 1-255 handed on at once
constexpr std::size_t CHUNK_WIDE = 512;   // characters above 255 handed on at once
// Comment bodies searched for the mark of a saved copy, and the mark.
constexpr std::size_t SAVED_FROM_SPAN = 512;
constexpr std::string_view SAVED_FROM = "saved from url=";

constexpr std::uint32_t TAG_LISTING = tag_of("listing");
constexpr std::uint32_t TAG_PRE = tag_of("pre");
constexpr std::uint32_t TAG_TEXTAREA = tag_of("textarea");
constexpr std::uint32_t TAG_XMP = tag_of("xmp");

// What the scanners of tags know of the characters 0-255, a bit each: a byte is classed with
// one look-up, where testing it against each character of a class took a compare each.
enum CharClass : std::uint8_t {
    BLANK = 1 << 0,                // tab, LF, FF, CR, space
    LETTER = 1 << 1,               // A-Z, a-z
    DIGIT = 1 << 2,                // 0-9
    ENDS_TAG_NAME = 1 << 3,        // blanks, `/` and `>`
    ENDS_ATTRIBUTE_NAME = 1 << 4,  // blanks, `/`, `=` and `>`
};

constexpr std::array<std::uint8_t, 256> CHAR_CLASSES = [] {
    std::array<std::uint8_t, 256> t{};
    for (const char c : std::string_view("\t\n\f\r ")) {
        t[static_cast<unsigned char>(c)] |= BLANK | ENDS_TAG_NAME | ENDS_ATTRIBUTE_NAME;
    }
    for (char c = 'a'; c <= 'z'; ++c) t[static_cast<unsigned char>(c)] |= LETTER;
    for (char c = 'A'; c <= 'Z'; ++c) t[static_cast<unsigned char>(c)] |= LETTER;
    for (char c = '0'; c <= '9'; ++c) t[static_cast<unsigned char>(c)] |= DIGIT;
    t['/'] |= ENDS_TAG_NAME | ENDS_ATTRIBUTE_NAME;
    t['>'] |= ENDS_TAG_NAME | ENDS_ATTRIBUTE_NAME;
    t['='] |= ENDS_ATTRIBUTE_NAME;
    return t;
}();

// The classes of a character (none for END and for every character above 255).
constexpr std::uint8_t classes_of(std::int32_t c) {
    return static_cast<std::uint32_t>(c) < CHAR_CLASSES.size() ? CHAR_CLASSES.data()[c] : 0;
}

constexpr bool is_blank(std::int32_t c) { return (classes_of(c) & BLANK) != 0; }
constexpr bool is_letter(std::int32_t c) { return (classes_of(c) & LETTER) != 0; }
constexpr bool is_digit(std::int32_t c) { return (classes_of(c) & DIGIT) != 0; }
constexpr bool is_alnum(std::int32_t c) { return (classes_of(c) & (LETTER | DIGIT)) != 0; }
constexpr int hex_value(std::int32_t c) { return lex::hex_digit(static_cast<std::uint32_t>(c)); }
// The byte a name keeps of a character.
constexpr char low_byte(std::int32_t c) { return static_cast<char>(c & 0xFF); }

// Elements whose content is raw text (no markup, no references), and those of them whose
// first `<!--` is dropped.
constexpr bool is_raw(std::uint32_t code) {
    return code == TAG_LISTING || code == TAG_SCRIPT || code == TAG_SERVER || code == TAG_STYLE || code == TAG_XMP;
}
constexpr bool drops_first_comment_open(std::uint32_t code) {
    return code == TAG_SCRIPT || code == TAG_SERVER || code == TAG_STYLE;
}
// Elements whose content is text with references but no markup.
constexpr bool is_replaceable(std::uint32_t code) { return code == TAG_TITLE || code == TAG_TEXTAREA; }

// The characters that end a run taken as it is, besides NUL (which is dropped) and, in a wide
// text, every character above 255: a text stops at `<`, at a CR (read as a line break) and,
// where references count, at `&`; a quoted attribute value at its quote, `&`, CR and LF.
struct Stops {
    std::uint8_t a;
    std::uint8_t b;
    std::uint8_t c;
    std::uint8_t d;
    [[nodiscard]] constexpr bool stop(std::uint32_t u) const { return u == 0 || u == a || u == b || u == c || u == d; }
};

constexpr Stops text_stops(bool references) { return {'<', '\r', references ? std::uint8_t{'&'} : std::uint8_t{'<'}, '<'}; }
constexpr Stops value_stops(std::uint8_t quote) { return {quote, '\r', '&', '\n'}; }

// Bytes a block of units written at once may write past the end of the run it answers.
constexpr std::size_t BLOCK_SLACK = 8;

// The length of the run of bytes at `p` (at most `room`) up to the first stop; `readable`
// (at least `room`) bytes may be looked at. Sixteen bytes are looked at at once where the
// machine can, also past `room` while they are readable: the run is cut to `room` after.
std::size_t plain_run(const std::uint8_t* p, std::size_t room, std::size_t readable, Stops stops) {
    std::size_t n = 0;
#if defined(__SSE2__)
    const __m128i a = _mm_set1_epi8(static_cast<char>(stops.a));
    const __m128i b = _mm_set1_epi8(static_cast<char>(stops.b));
    const __m128i c = _mm_set1_epi8(static_cast<char>(stops.c));
    const __m128i d = _mm_set1_epi8(static_cast<char>(stops.d));
    const __m128i nul = _mm_setzero_si128();
    for (; n < room && n + 16 <= readable; n += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n));
        const __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b)),
                         _mm_or_si128(_mm_cmpeq_epi8(v, c), _mm_cmpeq_epi8(v, d))),
            _mm_cmpeq_epi8(v, nul));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (mask != 0) return std::min(n + static_cast<std::size_t>(__builtin_ctz(mask)), room);
    }
    if (n >= room) return room;
#endif
    while (n < room && !stops.stop(p[n])) ++n;
    return n;
}

// The same over the 16-bit units (machine order) at `p`, at most `room` of them (`readable`
// units may be looked at), which also stops at a unit above 255: the low bytes of the units
// of the run are written to `out`, which has room for `room` bytes and BLOCK_SLACK more (a
// block of eight units is written whole).
std::size_t plain_units(const std::uint8_t* p, std::size_t room, std::size_t readable, Stops stops,
                        std::uint8_t* out) {
    std::size_t n = 0;
#if defined(__SSE2__)
    const __m128i a = _mm_set1_epi16(stops.a);
    const __m128i b = _mm_set1_epi16(stops.b);
    const __m128i c = _mm_set1_epi16(stops.c);
    const __m128i d = _mm_set1_epi16(stops.d);
    const __m128i zero = _mm_setzero_si128();
    for (; n < room && n + 8 <= readable; n += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * n));
        const __m128i stop = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, a), _mm_cmpeq_epi16(v, b)),
                         _mm_or_si128(_mm_cmpeq_epi16(v, c), _mm_cmpeq_epi16(v, d))),
            _mm_cmpeq_epi16(v, zero));
        const __m128i byte = _mm_cmpeq_epi16(_mm_srli_epi16(v, 8), zero);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + n), _mm_packus_epi16(v, v));
        const auto bad = static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(stop, byte))) ^ 0xFFFFu;
        if (bad != 0) return std::min(n + static_cast<std::size_t>(__builtin_ctz(bad)) / 2, room);
    }
    if (n >= room) return room;
#endif
    for (; n < room; ++n) {
        std::uint16_t u = 0;
        std::memcpy(&u, p + 2 * n, sizeof u);
        if (u > 0xFF || stops.stop(u)) break;
        out[n] = static_cast<std::uint8_t>(u);
    }
    return n;
}

// Where the characters being collected go.
enum class Target : std::uint8_t { Text, Value, Nowhere };

// One pass over a text whose characters are bytes (WIDE false) or 16-bit units (WIDE true).
template <bool WIDE>
class Reader {
public:
    Reader(const std::uint8_t* text, std::size_t end, Builder& builder, PageObserver* observer)
        : text_(text), end_(end), b_(builder), observer_(observer) {}

    qf::ConvResult<void> run() {
        if (observer_ != nullptr) observer_->begin_page(text_, end_, WIDE, b_);
        // Every step reads at least one character; the bound holds the loop to the text.
        for (std::size_t steps = 0; steps < end_; ++steps) {
            const std::size_t at = pos_;
            const std::int32_t c = read();
            if (c == END) break;
            if (c != '<') {
                if (auto r = text_run(c); !r) return r;
                continue;
            }
            const std::int32_t d = read();
            if (is_letter(d) || d == '/' || d == '?') {
                if (auto r = tag(d, 0, at); !r) return r;
                if (!end_tag_ && !slash_) {
                    if (is_raw(tag_code_)) {
                        if (auto r = raw_text(tag_code_, false); !r) return r;
                    } else if (is_replaceable(tag_code_)) {
                        if (auto r = raw_text(tag_code_, true); !r) return r;
                    }
                }
            } else if (d == '!') {
                if (auto r = declaration(at); !r) return r;
            } else {
                step_back();  // nothing to step over at the end
                if (auto r = text_run('<'); !r) return r;
            }
        }
        return {};
    }

private:
    static constexpr std::size_t W = WIDE ? 2 : 1;  // bytes per character

    // --- reading characters ---

    // The unit at byte offset `at` (below end_; for a wide text even, so that both bytes are
    // inside the even end).
    [[nodiscard]] std::int32_t unit(std::size_t at) const {
        if constexpr (WIDE) {
            std::uint16_t u = 0;
            std::memcpy(&u, text_ + at, sizeof u);
            return u;
        } else {
            return text_[at];
        }
    }

    // The next character, CR and CR LF read as LF; END at the end of the text.
    std::int32_t read() {
        if (pos_ >= end_) {
            last_step_ = 0;
            return END;
        }
        std::int32_t c = unit(pos_);
        pos_ += W;
        last_step_ = 1;
        if (c == '\r') {
            c = '\n';
            if (pos_ < end_ && unit(pos_) == '\n') {
                pos_ += W;
                last_step_ = 2;
            }
        }
        return c;
    }

    // Back over the characters the last read consumed (none after the end).
    void step_back() {
        pos_ -= std::min(pos_, last_step_ * W);
    }

    // The next character, left to be read again.
    std::int32_t peek() {
        const std::size_t at = pos_;
        const std::size_t step = last_step_;
        const std::int32_t c = read();
        pos_ = at;
        last_step_ = step;
        return c;
    }

    // The byte offset of the first unit `u` at or after `from`, or NO_OFFSET.
    [[nodiscard]] std::size_t find_unit(std::int32_t u, std::size_t from) const {
        if constexpr (WIDE) {
            for (std::size_t at = from; at < end_; at += W) {
                if (unit(at) == u) return at;
            }
            return NO_OFFSET;
        } else {
            if (from >= end_) return NO_OFFSET;
            const void* found = std::memchr(text_ + from, u, end_ - from);
            return found == nullptr ? NO_OFFSET : static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - text_);
        }
    }

    // Reads on up to the next `>` (answered, and consumed) or the end. A search that earlier
    // scans covered is answered from them: the end tags checked inside raw text are read again
    // and again from later places, and must not scan the rest of the page each time.
    std::int32_t skip_to_gt() {
        const std::size_t from = pos_;
        std::size_t gt = 0;
        if (gt_scan_from_ <= from && (gt_found_ == NO_OFFSET || from <= gt_found_)) {
            gt = gt_found_;
        } else {
            gt = find_unit('>', from);
            gt_scan_from_ = from;
            gt_found_ = gt;
        }
        if (gt == NO_OFFSET) {
            pos_ = end_;
            last_step_ = 0;
            return END;
        }
        pos_ = gt + W;
        last_step_ = 1;
        return '>';
    }

    // Reads the rest of a name: the characters up to the first one of the class `ends` (or the
    // end of the text), left to be read. Its bytes go to `out` after the `size` there, as far as
    // NAME_LIMIT, and to `key`. A CR, which read() would turn into a line break, is blank and so
    // ends every name: the units are taken as they stand.
    void read_name(std::uint8_t ends, std::array<char, NAME_LIMIT>& out, std::size_t& size, NameKey& key) {
        std::size_t at = pos_;
        for (; at < end_; at += W) {
            const std::int32_t u = unit(at);
            if ((classes_of(u) & ends) != 0) break;
            if (size < NAME_LIMIT) {
                out[size++] = low_byte(u);
                key.add(low_byte(u));
            }
        }
        pos_ = at;
    }

    // --- collecting characters ---

    void start_chunks(Target target) {
        target_ = target;
        size_8bit_ = 0;
        size_wide_ = 0;
        in_wide_ = false;
    }

    // Hands characters to where the characters being collected go.
    qf::ConvResult<void> hand(std::span<const std::uint8_t> chars) {
        if (target_ == Target::Text) return flush_8bit(b_, chars);
        if (target_ == Target::Value) return attribute_chunk_8bit(b_, chars);
        return {};
    }
    qf::ConvResult<void> hand(std::span<const std::uint32_t> chars) {
        if (target_ == Target::Text) return flush_wide(b_, chars);
        if (target_ == Target::Value) return attribute_chunk_wide(b_, chars);
        return {};
    }

    qf::ConvResult<void> hand_8bit() {
        const std::span<const std::uint8_t> chars(chunk_8bit_.data(), size_8bit_);
        size_8bit_ = 0;
        return hand(chars);
    }

    qf::ConvResult<void> hand_wide() {
        const std::span<const std::uint32_t> chars(chunk_wide_.data(), size_wide_);
        size_wide_ = 0;
        return hand(chars);
    }

    // Hands on what is collected, if anything.
    qf::ConvResult<void> hand_rest() {
        if (size_8bit_ != 0) return hand_8bit();
        if (size_wide_ != 0) return hand_wide();
        return {};
    }

    // Hands on the chunk of the kind being collected, even when it is empty.
    qf::ConvResult<void> hand_current() { return in_wide_ ? hand_wide() : hand_8bit(); }

    // One character: 0 is dropped, 1-255 go to the 8-bit chunk, the others to the wide one; a
    // change of kind hands on what the other kind collected, a full chunk is handed on at once.
    qf::ConvResult<void> put(std::uint32_t c) {
        if (c == 0) return {};
        if (c <= 0xFF) {
            if (in_wide_) {
                in_wide_ = false;
                if (size_wide_ != 0) {
                    if (auto r = hand_wide(); !r) return r;
                }
            }
            chunk_8bit_[size_8bit_++] = static_cast<std::uint8_t>(c);
            if (size_8bit_ == CHUNK_8BIT) return hand_8bit();
            return {};
        }
        if (!in_wide_) {
            in_wide_ = true;
            if (size_8bit_ != 0) {
                if (auto r = hand_8bit(); !r) return r;
            }
        }
        chunk_wide_[size_wide_++] = c;
        if (size_wide_ == CHUNK_WIDE) return hand_wide();
        return {};
    }

    // While 8-bit characters are collected: takes the run of characters up to the next stop
    // (none above 255) straight into the chunk, as put would one by one.
    qf::ConvResult<void> put_plain(Stops stops) {
        if (in_wide_) return {};
        for (;;) {
            const std::size_t readable = (end_ - pos_) / W;
            const std::size_t room = std::min(CHUNK_8BIT - size_8bit_, readable);
            std::size_t n = 0;
            if constexpr (WIDE) {
                n = plain_units(text_ + pos_, room, readable, stops, chunk_8bit_.data() + size_8bit_);
            } else {
                n = plain_run(text_ + pos_, room, readable, stops);
                std::memcpy(chunk_8bit_.data() + size_8bit_, text_ + pos_, n);
            }
            size_8bit_ += n;
            pos_ += n * W;
            if (n != 0) last_step_ = 1;
            if (size_8bit_ != CHUNK_8BIT) return {};
            if (auto r = hand_8bit(); !r) return r;
        }
    }
    qf::ConvResult<void> put_plain_bytes(bool references) { return put_plain(text_stops(references)); }

    // --- text ---

    // A text run starting with `first` (already read), up to the next `<` (left to be read)
    // or the end.
    qf::ConvResult<void> text_run(std::int32_t first) {
        start_chunks(Target::Text);
        std::int32_t c = first;
        for (;;) {
            if (auto r = put(c == '&' ? reference(false) : static_cast<std::uint32_t>(c)); !r) return r;
            if (auto r = put_plain_bytes(true); !r) return r;
            const std::size_t at = pos_;
            c = read();
            if (c == END) return hand_current();
            if (c == '<') {
                if (in_wide_) {
                    if (auto r = hand_wide(); !r) return r;
                } else {
                    // A line break just before an end tag is dropped.
                    if (size_8bit_ != 0 && chunk_8bit_[size_8bit_ - 1] == '\n' && peek() == '/') --size_8bit_;
                    if (auto r = hand_8bit(); !r) return r;
                }
                pos_ = at;
                last_step_ = 0;
                end_text_run(b_);
                return {};
            }
        }
    }

    // The content of a raw element (`replaceable` false: no references; `replaceable` true:
    // title and textarea, with references) up to its end tag or the end of the text.
    qf::ConvResult<void> raw_text(std::uint32_t code, bool replaceable) {
        const std::size_t text_start = pos_;
        start_chunks(Target::Text);
        bool first_lt = true;
        for (;;) {
            if (auto r = put_plain_bytes(replaceable); !r) return r;
            std::int32_t c = read();
            if (c == END) {
                if (auto r = hand_current(); !r) return r;
                send_raw_end(code, text_start, end_, 0, 0, 0);
                end_text_run(b_);
                return {};
            }
            if (c == '&' && replaceable) {
                if (auto r = put(reference(false)); !r) return r;
                continue;
            }
            // Raw text looks at a `<` only among 8-bit characters: right after a character
            // above 255 it is text. Replaceable text looks at every `<`.
            if (c == '<' && (replaceable || !in_wide_)) {
                const std::size_t lt = pos_ - W;
                if (auto r = hand_current(); !r) return r;
                const bool first = first_lt;
                first_lt = false;
                if (first && !replaceable && drops_first_comment_open(code)) {
                    if (read() == '!') {
                        const std::int32_t dash1 = read();
                        const std::int32_t dash2 = read();
                        if (dash1 == '-' && dash2 == '-') continue;  // the first `<!--` is dropped
                    }
                    pos_ = lt + W;
                }
                const std::int32_t d = read();
                if (d == END) {
                    if (replaceable) {
                        return qf::refuse("FUN_1006ce40",
                                          "a '<' at the end of title or textarea (FUN_1006bbd0 steps back after "
                                          "the end: the DLL loops)");
                    }
                    return qf::refuse("FUN_1006cbc0",
                                      "a '<' at the end of raw text (FUN_1006bbd0 steps back after the end: the "
                                      "DLL loops)");
                }
                if (d == '/') {
                    raw_end_check_ = true;
                    auto checked = tag('/', code, lt);
                    raw_end_check_ = false;
                    if (!checked) return checked;
                    start_chunks(Target::Text);  // the tag's values used the chunks (both are empty)
                    if (tag_code_ == code) {
                        send_raw_end(code, text_start, lt, 1, lt, tag_end_);
                        end_text_run(b_);
                        return end_tag(b_, code);
                    }
                    pos_ = lt + W;
                    last_step_ = 1;
                } else {
                    step_back();
                }
                c = '<';  // kept as text
            }
            if (auto r = put(static_cast<std::uint32_t>(c)); !r) return r;
        }
    }

    void send_raw_end(std::uint32_t code, std::size_t text_start, std::size_t text_end, std::uint64_t closed,
                      std::size_t end_tag_start, std::size_t end_tag_end) {
        if (observer_ == nullptr) return;
        LexEvent e;
        e.kind = LexKind::RawTextEnd;
        e.tag_code = code;
        e.text_start = text_start;
        e.text_end = std::max(text_end, text_start);
        e.closed = closed;
        e.end_tag_start = end_tag_start;
        e.end_tag_end = end_tag_end;
        observer_->token(e);
    }

    // --- tags ---

    // A tag whose first character `first` (a letter, `?` or `/`) follows the `<` at `lt`.
    // From the parse loop (`raw_element` 0) the tree and the observer take part; as the end
    // tag check of the raw element `raw_element` neither does, and the tag is read only as far
    // as its outcome needs (its name, unless it names that element or `pre`).
    qf::ConvResult<void> tag(std::int32_t first, std::uint32_t raw_element, std::size_t lt) {
        const bool from_loop = raw_element == 0;
        const bool events = from_loop && observer_ != nullptr;
        end_tag_ = first == '/';
        slash_ = false;
        if (events) {
            attributes_.clear();
            attribute_names_.clear();
            attribute_name_places_.clear();
        }
        tag_name_size_ = 0;
        NameKey key;
        std::size_t name_start = pos_;
        if (!end_tag_) {
            tag_name_[tag_name_size_++] = low_byte(first);
            key.add(low_byte(first));
            name_start = pos_ - W;
        }
        read_name(ENDS_TAG_NAME, tag_name_, tag_name_size_, key);
        const std::size_t name_end = pos_;
        std::int32_t c = read();
        const std::string_view name(tag_name_.data(), tag_name_size_);
        tag_code_ = tag_code_buffered(name, key);
        if (!from_loop && tag_code_ != raw_element && tag_code_ != TAG_PRE) return {};

        const bool starts_element = from_loop && !end_tag_;
        if (starts_element) {
            if (auto r = start_tag(b_, tag_code_); !r) return r;
        }
        if (c == '/') {
            slash_ = true;
            c = skip_to_gt();
        } else if (c != '>' && c != END) {
            if (auto r = attributes(c, starts_element, events); !r) return r;
        }
        tag_end_ = pos_;
        // One line feed after a start tag is dropped, outside <pre>.
        if (!end_tag_ && c == '>' && pre_depth_ == 0) {
            const std::int32_t d = read();
            if (d != '\n' && d != END) step_back();
        }
        if (tag_code_ == TAG_PRE && !slash_) pre_depth_ += end_tag_ ? -1 : 1;
        if (!from_loop) return {};

        if (events) send_tag(lt, name_start, name_end, name, c == END);
        if (end_tag_) {
            if (auto r = end_tag(b_, tag_code_); !r) return r;
            tag_code_ = 0;
            return {};
        }
        if (auto r = after_start_tag(b_); !r) return r;
        if (slash_) return end_tag(b_, tag_code_);
        return {};
    }

    void send_tag(std::size_t lt, std::size_t name_start, std::size_t name_end, std::string_view name,
                  bool unterminated) {
        for (std::size_t i = 0; i < attributes_.size(); ++i) {
            const auto [offset, size] = attribute_name_places_[i];
            attributes_[i].name = std::string_view(attribute_names_).substr(offset, size);
        }
        // Every field of a tag is set here; the others keep their defaults.
        LexEvent& e = tag_event_;
        e.kind = end_tag_ ? LexKind::EndTag : LexKind::StartTag;
        e.unterminated = unterminated;
        e.tag_start = lt;
        e.tag_end = tag_end_;
        e.name_start = name_start;
        e.name_end = name_end;
        e.name = name;
        e.attributes = attributes_;
        e.tag_code = tag_code_;
        e.slash = slash_;
        observer_->token(e);
    }

    // The attributes of a tag, from the blank `c` that ended its name, up to its `>` or the end
    // (left in `c`). `store`: the attributes go to the tree (a start tag from the parse loop).
    qf::ConvResult<void> attributes(std::int32_t& c, bool store, bool events) {
        for (;;) {
            while (is_blank(c)) c = read();
            if (c == END || c == '>') return {};
            if (c == '/') {
                slash_ = true;
                c = skip_to_gt();
                return {};
            }
            LexAttribute a;
            a.name_start = pos_ - W;  // c is a character of one step
            std::size_t size = 1;
            attribute_name_[0] = low_byte(c);
            NameKey key;
            key.add(low_byte(c));
            read_name(ENDS_ATTRIBUTE_NAME, attribute_name_, size, key);
            a.name_end = pos_;
            c = read();
            const std::string_view name(attribute_name_.data(), size);
            a.code = attribute_code_buffered(name, key);
            reference_strict_ = a.code;
            bool keep_value = false;
            if (store) {
                if (auto r = begin_attribute(b_, name, a.code); !r) return r;
                keep_value = b_.last_tag != 0;
            }
            while (is_blank(c)) c = read();
            if (c != '=') {
                a.closed = 2;  // no value; c goes on in the loop
            } else {
                c = read();
                while (is_blank(c)) c = read();
                start_chunks(keep_value ? Target::Value : Target::Nowhere);
                if (c == '"' || c == '\'') {
                    a.quote = static_cast<std::uint8_t>(c);
                    a.value_start = pos_;
                    const Stops stops = value_stops(a.quote);
                    for (;;) {
                        if (auto r = put_plain(stops); !r) return r;
                        a.value_end = pos_;
                        c = read();
                        if (c == END) {
                            a.closed = 0;
                            break;
                        }
                        if (c == a.quote) break;
                        if (auto r = value_char(c); !r) return r;
                    }
                    if (c != END) c = read();
                } else if (c == '>' || c == END) {
                    a.value_start = c == END ? end_ : pos_ - W;  // an empty value before the `>`
                    a.value_end = a.value_start;
                } else {
                    a.value_start = pos_ - W;
                    for (;;) {
                        if (auto r = value_char(c); !r) return r;
                        a.value_end = pos_;
                        c = read();
                        if (c == END || is_blank(c) || c == '>') break;
                    }
                }
                if (auto r = hand_rest(); !r) return r;
            }
            if (events) {
                attribute_name_places_.emplace_back(attribute_names_.size(), size);
                attribute_names_.append(name);
                attributes_.push_back(a);
            }
            if (store) end_attribute(b_);
            reference_strict_ = 0;
        }
    }

    // A character of an attribute value read from the text (not the one that ends it).
    qf::ConvResult<void> value_char(std::int32_t c) {
        const std::uint32_t v = c == '&' ? reference(reference_strict_ != 0) : static_cast<std::uint32_t>(c);
        if (v == 0 || v == '\n' || v == '\r') return {};  // line breaks never reach a value
        return put(v);
    }

    // --- declarations and comments ---

    // After `<!`, the `<` at `lt`: a comment when `--` follows, else a declaration up to `>`.
    qf::ConvResult<void> declaration(std::size_t lt) {
        std::int32_t c = read();
        if (c == '-') {
            c = read();
            if (c == '-') return comment(lt);
        }
        if (c != '>' && c != END) c = skip_to_gt();
        if (observer_ != nullptr) {
            LexEvent e;
            e.kind = LexKind::Declaration;
            e.closed = c == '>' ? 1 : 0;
            e.start = lt;
            e.end = pos_;
            observer_->token(e);
        }
        return {};
    }

    // The offset of the first `-->` whose dashes lie at or after `from`, or NO_OFFSET. Answered
    // from the last scan when that covered `from`: comments that end at their first `>` make
    // the reader look for `-->` from each of them.
    std::size_t find_comment_close(std::size_t from) {
        if (close_scan_from_ <= from && (close_found_ == NO_OFFSET || from <= close_found_)) return close_found_;
        std::size_t found = NO_OFFSET;
        for (std::size_t at = find_unit('>', from); at != NO_OFFSET; at = find_unit('>', at + W)) {
            if (at >= from + 2 * W && unit(at - W) == '-' && unit(at - 2 * W) == '-') {
                found = at - 2 * W;
                break;
            }
        }
        close_scan_from_ = from;
        close_found_ = found;
        return found;
    }

    // A comment after `<!--`, the `<` at `lt`. It ends at the first `-->`; without one, at its
    // first `>` (reading resumes after it), or at the end of the text.
    qf::ConvResult<void> comment(std::size_t lt) {
        const std::size_t body_start = pos_;
        const std::size_t close = find_comment_close(body_start);
        const std::size_t first_gt = find_unit('>', body_start);
        std::uint64_t closed = 2;
        std::size_t end = end_;
        std::size_t body_end = end_;  // before it is raised to body_start
        if (close != NO_OFFSET) {
            closed = 0;
            end = close + 3 * W;
            body_end = first_gt + W - 3;  // the first `>` is at most the closing one
        } else if (first_gt != NO_OFFSET) {
            closed = 1;
            end = first_gt + W;
            body_end = end - 1;
        }
        pos_ = end;
        last_step_ = 0;
        if (observer_ != nullptr) {
            LexEvent e;
            e.kind = LexKind::Comment;
            e.closed = closed;
            e.start = lt;
            e.end = end;
            e.body_start = body_start;
            e.body_end = std::max(body_end, body_start);
            observer_->token(e);
        }
        // A page saved from a browser marks its address in a comment; such a page is refused.
        if (body_end > body_start) {
            const std::size_t span = std::min(body_end - body_start, SAVED_FROM_SPAN);
            if (span >= SAVED_FROM.size()) {
                const std::string_view body(reinterpret_cast<const char*>(text_ + body_start), span);
                for (std::size_t i = 0; i + SAVED_FROM.size() <= body.size(); ++i) {
                    if (text::equal_ascii_folded(body.substr(i, SAVED_FROM.size()), SAVED_FROM)) {
                        return qf::refuse("FUN_10078110", "\"saved from url=\" (+0x44 not read)");
                    }
                }
            }
        }
        return {};
    }

    // --- character references ---

    // The character of the reference whose `&` was just read, the position after it; or `&`
    // (38) with the position just after the `&` when the characters form no reference.
    // `strict`: a named reference needs its `;` (values of known attributes).
    std::uint32_t reference(bool strict) {
        const std::size_t amp = pos_ - W;
        const std::size_t after_amp = pos_;
        bool decoded = false;
        bool semicolon = false;
        std::uint32_t value = '&';
        std::int32_t c = read();
        if (is_letter(c)) {
            decoded = named_reference(c, strict, value, semicolon);
        } else if (c == '#') {
            decoded = numeric_reference(strict, value, semicolon);
        }
        if (!decoded) {
            pos_ = after_amp;
            value = '&';
        }
        last_step_ = 1;
        if (observer_ != nullptr && !raw_end_check_) {
            LexEvent e;
            e.kind = LexKind::Reference;
            e.decoded = decoded;
            e.semicolon = semicolon;
            e.value = value;
            e.start = amp;
            e.end = pos_;
            observer_->token(e);
        }
        return value;
    }

    // A named reference from its first letter `c`: the candidates narrow letter by letter;
    // leniently, the longest complete name met on the way counts when the characters go on.
    bool named_reference(std::int32_t c, bool strict, std::uint32_t& value, bool& semicolon) {
        const EntityRange range = entity_range(static_cast<std::uint32_t>(c));
        std::size_t lo = range.first;
        std::size_t hi = range.last;
        if (lo == hi) return false;
        std::size_t matched = 1;  // characters of the name read
        bool remembered = false;
        std::uint32_t remembered_value = 0;
        std::size_t remembered_pos = 0;
        for (;;) {
            if (ENTITIES[lo].name.size() == matched) {
                remembered = true;
                remembered_value = ENTITIES[lo].code_point;
                remembered_pos = pos_;
            }
            c = read();
            if (is_alnum(c)) {
                const char ch = static_cast<char>(c);
                while (lo < hi && (ENTITIES[lo].name.size() <= matched || ENTITIES[lo].name[matched] < ch)) ++lo;
                while (hi > lo && ENTITIES[hi - 1].name[matched] > ch) --hi;
                if (lo < hi) {
                    ++matched;
                    continue;
                }
            } else if (ENTITIES[lo].name.size() == matched) {
                // The name ends here.
                if (c == ';') {
                    semicolon = true;
                } else if (strict) {
                    return false;
                } else if (c != END) {
                    step_back();
                }
                value = ENTITIES[lo].code_point;
                return true;
            }
            if (strict || !remembered) return false;
            pos_ = remembered_pos;
            value = remembered_value;
            return true;
        }
    }

    // A numeric reference after `&#`: hexadecimal after `x` or `X` (at most 8 significant
    // digits), else decimal (at most 10, up to 4294967295); leading zeros skipped, 0 itself not
    // a character. 0x80-0x9F stand for the windows-1252 characters of those bytes.
    bool numeric_reference(bool strict, std::uint32_t& value, bool& semicolon) {
        std::int32_t c = read();
        std::uint64_t v = 0;
        if (c == 'x' || c == 'X') {
            c = read();
            if (hex_value(c) < 0) return false;
            while (c == '0') c = read();
            if (hex_value(c) < 0) return false;
            for (int digits = 1; hex_value(c) >= 0; ++digits) {
                if (digits > 8) return false;
                v = v * 16 + static_cast<std::uint64_t>(hex_value(c));
                c = read();
            }
        } else if (is_digit(c)) {
            while (c == '0') c = read();
            if (!is_digit(c)) return false;
            for (int digits = 1; is_digit(c); ++digits) {
                if (digits > 10) return false;
                v = v * 10 + static_cast<std::uint64_t>(c - '0');
                c = read();
            }
            if (v > 0xFFFFFFFFu) return false;
        } else {
            return false;
        }
        if (c == ';') {
            semicolon = true;
        } else if (strict) {
            return false;
        } else if (c != END) {
            step_back();
        }
        value = (v >= 0x80 && v <= 0x9F) ? static_cast<std::uint32_t>(qf::mbcs::cp1252_char(static_cast<std::uint8_t>(v)))
                                         : static_cast<std::uint32_t>(v);
        return true;
    }

    // The text.
    const std::uint8_t* text_;
    std::size_t end_;
    std::size_t pos_ = 0;
    std::size_t last_step_ = 0;  // characters the last read consumed
    Builder& b_;
    PageObserver* observer_;

    // The tag being read.
    std::uint32_t tag_code_ = 0;
    bool end_tag_ = false;
    bool slash_ = false;
    std::size_t tag_end_ = 0;
    std::array<char, NAME_LIMIT> tag_name_{};
    std::size_t tag_name_size_ = 0;
    std::array<char, NAME_LIMIT> attribute_name_{};
    // The attributes of the tag for the observer, their names in one string.
    std::vector<LexAttribute> attributes_;
    std::string attribute_names_;
    std::vector<std::pair<std::size_t, std::size_t>> attribute_name_places_;
    LexEvent tag_event_;  // the event of each tag shown, its fields of other kinds never set

    std::int64_t pre_depth_ = 0;           // open <pre> start tags less </pre> end tags
    std::uint32_t reference_strict_ = 0;   // the code of the attribute whose value is read
    bool raw_end_check_ = false;           // reading the end tag of raw text: no reference events

    // The characters being collected.
    Target target_ = Target::Text;
    bool in_wide_ = false;
    std::array<std::uint8_t, CHUNK_8BIT + BLOCK_SLACK> chunk_8bit_{};  // the slack for plain_units
    std::size_t size_8bit_ = 0;
    std::array<std::uint32_t, CHUNK_WIDE> chunk_wide_{};
    std::size_t size_wide_ = 0;

    // What the searches for `>` and for `-->` found last, and from where they looked.
    std::size_t gt_scan_from_ = NO_OFFSET;
    std::size_t gt_found_ = NO_OFFSET;
    std::size_t close_scan_from_ = NO_OFFSET;
    std::size_t close_found_ = NO_OFFSET;
};

}  // namespace

qf::ConvResult<void> parse_pass(qf::ByteView text, bool wide, Builder& builder, PageObserver* observer) {
    builder.reserve_for_page(text, wide);
    if (wide) {
        Reader<true> reader(text.data(), text.size() & ~std::size_t{1}, builder, observer);
        return reader.run();
    }
    Reader<false> reader(text.data(), text.size(), builder, observer);
    return reader.run();
}

}  // namespace quorbel::dom
