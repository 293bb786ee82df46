// The byte checks of a page (H0401 to H0405): the reading chosen from the answer of the page's
// read, and one walk over the bytes in that reading, positions counted in the units the
// converter reads.

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <variant>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "charset.hpp"
#include "charset/found.hpp"
#include "dom/dom.hpp"
#include "dom/tape.hpp"
#include "dom/text_file.hpp"
#include "lint/encoding.hpp"
#include "lint/encoding_checker.hpp"
#include "quorbel_format/mbcs.hpp"
#include "quorbel_format/read/charset.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::lint {

namespace qf = quorbel_format;
namespace enc = encoding;

namespace {

using namespace quorbel::charset::mib;

constexpr std::uint8_t LF = 0x0A;
constexpr std::uint8_t CR = 0x0D;
constexpr std::uint32_t MOST = std::numeric_limits<std::uint32_t>::max();

dom::CharsetMib mark_of(qf::ByteView page) { return dom::byte_order_mark(page).first; }

std::uint32_t saturated(std::uint64_t n) { return n < MOST ? static_cast<std::uint32_t>(n) : MOST; }

// Lines counted from a page's units: a CR, or an LF not right after a CR, starts a line; the
// column of a unit is its distance from the line's first unit.
struct Lines {
    std::uint32_t line = 1;
    std::size_t line_start = 0;  // byte offset of the line's first unit

    void next_line(std::size_t after) {
        if (line != MOST) ++line;
        line_start = after;
    }
};

constexpr std::string_view UTF8_NUL_CAUSE = "a NUL is no character of HTML; the converter writes it as ?, which the reader shows";
constexpr std::string_view STRAY_CAUSE =
    "the page declares no charset and is read as UTF-8 from its bytes, which mostly form UTF-8 characters: this "
    "byte forms none and is read as U+FFFD";
constexpr std::string_view UTF8_FIX = "save the page in UTF-8, or declare the charset it is really written in";
constexpr std::string_view TEXT_STRAY_CAUSE =
    "the text file is read as UTF-8, as its bytes from 0x80 up mostly form UTF-8 characters: this byte forms none "
    "and is read as U+FFFD";
constexpr std::string_view TEXT_UTF8_FIX = "save the file in UTF-8: a text file cannot declare the charset it is written in";
constexpr std::string_view TEXT_UNDEFINED_FIX =
    "remove the byte, or save the file in UTF-8 with the character meant: a text file cannot declare the charset it is "
    "written in";

std::string upper_hex(std::uint32_t value) {
    constexpr std::string_view DIGITS = "0123456789ABCDEF";
    std::string out;
    do {
        out.insert(out.begin(), DIGITS[value & 0x0F]);
        value >>= 4;
    } while (value != 0);
    return out;
}

// Whether any of eight bytes is 0, LF, CR or from 0x80 up: the bytes a walk stops at.
bool any_special(std::uint64_t word) {
    constexpr std::uint64_t ONES = 0x0101010101010101u;
    constexpr std::uint64_t HIGHS = 0x8080808080808080u;
    const auto zero_byte = [](std::uint64_t v) { return (v - ONES) & ~v & HIGHS; };
    return ((word & HIGHS) | zero_byte(word) | zero_byte(word ^ (ONES * LF)) | zero_byte(word ^ (ONES * CR))) != 0;
}

// The plain bytes: 1 to 0x7F but LF and CR.
constexpr std::array<bool, 256> PLAIN = [] {
    std::array<bool, 256> plain{};
    for (std::size_t b = 1; b < 0x80; ++b) plain[b] = b != LF && b != CR;
    return plain;
}();

// The number of plain bytes that begin the bytes from `at`: 32 then 16 at a time (where the
// machine compares sixteen at once) or eight while a whole block holds no other, then one by
// one.
std::size_t plain_run(qf::ByteView page, std::size_t at) {
    const std::size_t from = at;
    const std::size_t n = page.size();
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i lf = _mm_set1_epi8(static_cast<char>(LF));
    const __m128i cr = _mm_set1_epi8(static_cast<char>(CR));
    // The bytes of 16 that stop a run: 0, LF, CR, and (by their high bit) those from 0x80 up.
    const auto stops = [&](const std::uint8_t* block) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
        return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, lf)),
                            _mm_or_si128(_mm_cmpeq_epi8(v, cr), v));
    };
    while (n - at >= 32) {
        const auto hit = static_cast<unsigned>(_mm_movemask_epi8(stops(page.data() + at))) |
                         (static_cast<unsigned>(_mm_movemask_epi8(stops(page.data() + at + 16))) << 16);
        if (hit != 0) return at + static_cast<std::size_t>(__builtin_ctz(hit)) - from;
        at += 32;
    }
    if (n - at >= 16) {
        const auto hit = static_cast<unsigned>(_mm_movemask_epi8(stops(page.data() + at)));
        if (hit != 0) return at + static_cast<std::size_t>(__builtin_ctz(hit)) - from;
        at += 16;
    }
#endif
    while (n - at >= 8) {
        std::uint64_t word;
        std::memcpy(&word, page.data() + at, 8);
        if (any_special(word)) break;
        at += 8;
    }
    while (at < n && PLAIN[page[at]]) ++at;
    return at - from;
}

// The count of one code in a walk: the checker's count list until the code passes the cap,
// then a local number added to it at the end, so that a page full of one finding costs no
// search per finding.
class CappedCode {
public:
    CappedCode(CodeCounts& counts, std::string_view code) : counts_(&counts), code_(code) {}
    CappedCode(const CappedCode&) = delete;
    CappedCode& operator=(const CappedCode&) = delete;
    ~CappedCode() {
        if (more_ != 0) counts_->add(code_, more_);
    }

    // Counts one more: whether to build it.
    bool admit() {
        if (full_) {
            ++more_;
            return false;
        }
        full_ = !counts_->admit(code_);
        return !full_;
    }

private:
    CodeCounts* counts_;
    std::string_view code_;
    bool full_ = false;
    std::uint64_t more_ = 0;
};

// The length of a UTF-8 sequence from its lead byte alone, for a page already known to be
// strict UTF-8.
constexpr std::size_t strict_length(std::uint8_t lead) { return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

constexpr bool undefined_in_windows_1252(std::uint8_t b) {
    return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
}

// The charset of a page as every reader of pages settles it.
charset::PageChoice settled_charset(qf::ByteView page) {
    return mark_of(page) == 0 ? charset::choose_charset(page) : charset::PageChoice();
}

// A page through a decoding table (mbcs::decode_whole_text) as UTF-16 units in the machine order, its
// NUL as '?' as the page reader reads one: the text the legacy engine converts, as the page
// reader reads a wide page. `out` keeps its memory.
void table_units(qf::TextCharset table, qf::ByteView page, std::u16string& out) {
    const std::string text = qf::mbcs::decode_whole_text(table, page);
    out.clear();
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[at]);
        if (lead < 0x80) {
            out.push_back(lead == 0 ? u'?' : static_cast<char16_t>(lead));
            ++at;
            continue;
        }
        const qf::utf8::Decoded one = qf::utf8::decode_one(text, at);
        const char32_t c = one.valid ? one.value : qf::utf8::REPLACEMENT;
        at += one.valid ? one.length : 1;
        if (c <= 0xFFFF) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            out.push_back(static_cast<char16_t>(0xD7C0u + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00u + (c & 0x3FFu)));
        }
    }
}

}  // namespace

ByteReading byte_reading(qf::ByteView page, const qf::ConvResult<dom::Builder>& read) {
    if (read) return byte_reading(page, qf::ConvResult<void>(), *read);
    return byte_reading(page, qf::ConvResult<void>(tl::unexpected(read.error())), dom::Builder());
}

ByteReading byte_reading(qf::ByteView page, const qf::ConvResult<void>& read, const dom::Builder& tree) {
    return byte_reading(page, read, tree, settled_charset(page));
}

ByteReading byte_reading(qf::ByteView page, const qf::ConvResult<void>& read, const dom::Builder& tree,
                         const charset::PageChoice& choice) {
    return reading_of(page, read, ReadFacts{tree.page_charset, tree.utf8_found}, choice);
}

ByteReading reading_of(qf::ByteView page, const qf::ConvResult<void>& read, ReadFacts tree,
                       const charset::PageChoice& choice) {
    const dom::CharsetMib real_mark = mark_of(page);
    const bool found = real_mark == 0 && charset::read_as_utf8(choice, page);
    // The note of a page read as UTF-8 for its bytes, by whether it declares nothing; of a page
    // read in 8 bits, by whether its head declares an 8-bit charset.
    const MetaNote found_note = choice.settled != charset::Settled::Found ? MetaNote::None
                                : choice.strays != 0                      ? MetaNote::FoundWithStrays
                                                                          : MetaNote::Found;
    const MetaNote eight_bit_note =
        real_mark == 0 && choice.settled == charset::Settled::Declared && charset::eight_bit_charset(choice.mib)
            ? MetaNote::EightBitDeclared
            : MetaNote::None;
    if (read) {
        if (tree.utf8_found) return {tree.page_charset, found_note, false};
        return {tree.page_charset, tree.page_charset == 0 ? eight_bit_note : MetaNote::None, false};
    }
    const dom::CharsetMib mark = found ? UTF_8 : real_mark;
    const auto* refusal = std::get_if<qf::PortRefusal>(&read.error());
    if (refusal == nullptr) return {mark, found ? found_note : mark == 0 ? eight_bit_note : MetaNote::None, false};
    if (mark == UTF_16BE || mark == UTF_16LE) return {mark, MetaNote::None, false};
    // A page found UTF-8 with stray bytes is read as one by the engine that converts it, whatever
    // the css engine refused.
    const MetaNote note = found && found_note == MetaNote::FoundWithStrays ? found_note
                          : refusal->function == "FUN_10001d50"           ? MetaNote::NotPorted
                          : found                                          ? found_note
                          : mark == 0                                      ? eight_bit_note
                                                                           : MetaNote::None;
    return {mark == UTF_8 ? UTF_8 : 0, note, true};
}

void check_page_bytes(EncodingChecker& checker, qf::ByteView page, const qf::ConvResult<dom::Builder>& read) {
    if (read) return check_page_bytes(checker, page, qf::ConvResult<void>(), *read);
    check_page_bytes(checker, page, qf::ConvResult<void>(tl::unexpected(read.error())), dom::Builder());
}

void check_page_bytes(EncodingChecker& checker, qf::ByteView page, const qf::ConvResult<void>& read,
                      const dom::Builder& tree) {
    check_page_bytes(checker, page, read, tree, settled_charset(page));
}

void check_page_bytes(EncodingChecker& checker, qf::ByteView page, const qf::ConvResult<void>& read,
                      const dom::Builder& tree, const charset::PageChoice& choice) {
    check_read_bytes(checker, page, read, ReadFacts{tree.page_charset, tree.utf8_found}, choice);
}

void check_read_bytes(EncodingChecker& checker, qf::ByteView page, const qf::ConvResult<void>& read, ReadFacts tree,
                      const charset::PageChoice& choice) {
    const ByteReading reading = reading_of(page, read, tree, choice);
    if (reading.read_again) (void)dom::parse_bytes_observed(page, &checker);
    checker.check_bytes(page, reading.charset, reading.note);
}

std::vector<Diagnostic> check_text_page(EncodingChecker& checker, qf::ByteView page, dom::CharsetMib given) {
    const dom::TextCharset read = dom::text_charset(page, given);
    if (read.charset == UTF_8) {
        checker.check_bytes(page, UTF_8, read.strays != 0 ? MetaNote::TextWithStrays : MetaNote::TextUtf8);
    } else if (dom::is_utf16_text(read)) {
        checker.check_bytes(page, read.charset, MetaNote::TextUtf16);
    } else if (read.charset == 0) {
        checker.check_bytes(page, 0, MetaNote::TextEightBit);
    }
    return checker.take_merged();
}

qf::ConvResult<void> read_page(EncodingChecker& checker, dom::PageObserver* observer, qf::ByteView page,
                               dom::Builder& tree, std::u16string& text, const dom::TokenTape* tape) {
    const charset::PageChoice choice = charset::choose_charset(page);
    if (choice.settled == charset::Settled::Declared) {
        if (const std::optional<qf::TextCharset> table = qf::reader::table_charset(choice.mib)) {
            table_units(*table, page, text);
            qf::ConvResult<void> read = dom::parse_units_observed(text, observer, tree, choice.mib);
            checker.check_decoded_bytes(page, *table, text);
            return read;
        }
    }
    // The conversion's read of the page is this read: the same reader over the same bytes in the
    // same charset. Shown again, it spares reading the page a second time.
    if (tape != nullptr && tape->replays(page)) {
        if (observer != nullptr) tape->replay(page, *observer, tree);
        check_read_bytes(checker, page, tape->read(), ReadFacts{tape->page_charset(), tape->utf8_found()}, choice);
        return tape->read();
    }
    qf::ConvResult<void> read = dom::parse_observed(page, observer, tree, text, choice);
    check_page_bytes(checker, page, read, tree, choice);
    return read;
}

Diagnostic EncodingChecker::undeclared_utf8(qf::ByteView character, std::uint32_t line, std::uint32_t column,
                                            std::string excerpt, MetaNote note) const {
    const std::string shown(qf::as_chars(character));
    std::string eight;
    for (const std::uint8_t c : character) qf::mbcs::append_utf8(eight, qf::mbcs::cp1252_char(c));
    const std::string bytes = enc::hex_bytes(character);
    const std::string message = note == MetaNote::Found || note == MetaNote::FoundWithStrays
                                    ? "UTF-8 bytes " + bytes + " (" + shown + ") in a page that declares no charset"
                                    : "UTF-8 bytes " + bytes + " (" + shown + ") in a page read in 8 bits";
    Diagnostic d = Diagnostic::make(page_path_, "H0402", message, line, column, std::move(excerpt));
    d.fields.emplace_back("bytes", bytes);
    switch (note) {
        case MetaNote::None:
            d.cause = "the page has no byte order mark nor meta charset: " + shown + " is read as " + eight;
            break;
        case MetaNote::EightBitDeclared:
            d.cause = "the meta charset in the page's head declares an 8-bit charset (ASCII, ISO-8859-1 or "
                      "windows-1252), so the page is read in 8 bits: " +
                      shown + " is read as " + eight;
            break;
        case MetaNote::NotPorted:
            d.cause = "the meta charset declares a charset whose conversion is not ported (only UTF-8 is): the page "
                      "is read in 8 bits, " +
                      shown + " as " + eight;
            break;
        case MetaNote::Found:
            d.cause = "the page has no byte order mark nor meta charset: it is read as UTF-8 because its bytes are "
                      "UTF-8 throughout, but a reader that takes such a page in 8 bits shows " +
                      shown + " as " + eight;
            break;
        case MetaNote::FoundWithStrays:
        case MetaNote::TextWithStrays:  // (a text page's UTF-8 is not reported)
        case MetaNote::TextUtf8:
        case MetaNote::TextUtf16:
        case MetaNote::TextEightBit:
            d.cause = "the page has no byte order mark nor meta charset: it is read as UTF-8 because its bytes from "
                      "0x80 up mostly form UTF-8 characters (each stray byte is read as U+FFFD), but a reader that "
                      "takes such a page in 8 bits shows " +
                      shown + " as " + eight;
            break;
    }
    d.fix = NoteText::fixed(note == MetaNote::EightBitDeclared
                                ? "declare utf-8 in that meta charset in place of the 8-bit one (the first "
                                  "declaration in <head> is the one read), or add a UTF-8 byte order mark"
                                : "add <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"> in "
                                  "<head>, or a UTF-8 byte order mark");
    return d;
}

void EncodingChecker::check_bytes(qf::ByteView page, dom::CharsetMib charset, MetaNote note) {
    const std::size_t n = page.size();
    // The fix is always a fixed text of the program, and so is the cause but for one made here.
    const auto add = [this](Diagnostic d, std::string bytes, NoteText cause, NoteText fix) {
        d.fields.emplace_back("bytes", std::move(bytes));
        d.cause = std::move(cause);
        d.fix = std::move(fix);
        keep(byte_diagnostics_, std::move(d));
    };
    CappedCode nul(byte_counts_, "H0404");
    // The findings come in the order of the page: those of one line share its reading.
    enc::LineExcerpts excerpts;

    if (charset == UTF_16BE || charset == UTF_16LE || charset == UTF_16) {
        const enc::Kind kind = charset == UTF_16BE ? enc::Kind::Utf16Be : enc::Kind::Utf16Le;
        const bool marked = n >= 2 && (charset == UTF_16BE ? page[0] == 0xFE && page[1] == 0xFF
                                                           : page[0] == 0xFF && page[1] == 0xFE);
        const std::size_t start = marked ? 2 : 0;
        // A text page drops its NULs.
        const bool text_page = note == MetaNote::TextUtf16;
        const auto unit = [&](std::size_t at) {
            return charset == UTF_16BE ? static_cast<std::uint16_t>((page[at] << 8) | page[at + 1])
                                       : static_cast<std::uint16_t>(page[at] | (page[at + 1] << 8));
        };
        Lines lines{1, start};
        std::size_t at = start;
        for (; n - at >= 2; at += 2) {
            const std::uint16_t u = unit(at);
            if (u > CR) continue;
            if (u == 0) {
                if (!text_page && nul.admit()) {
                    keep(byte_diagnostics_, enc::nul_character(page_path_, lines.line, saturated((at - lines.line_start) / 2 + 1),
                                                               excerpts.line_chars(page, n, kind, at)));
                }
            } else if (u == CR) {
                lines.next_line(at + 2);
            } else if (u == LF) {
                if (at > start && unit(at - 2) == CR) {
                    lines.line_start = at + 2;
                } else {
                    lines.next_line(at + 2);
                }
            }
        }
        if (at < n && byte_counts_.admit("H0405")) {
            Diagnostic d = Diagnostic::make(
                page_path_, "H0405", "UTF-16 page of an odd length (" + std::to_string(n) + " bytes): its last byte is lost",
                lines.line, saturated((at - lines.line_start) / 2 + 1),
                excerpts.line_chars(page, n, kind, at > start ? at - 2 : 0));
            add(std::move(d), enc::hex_bytes(page.subspan(at, 1)),
                NoteText::fixed(text_page ? "a UTF-16 text file holds 2 bytes per unit; a last odd byte is dropped"
                                          : "a UTF-16 page holds 2 bytes per unit; the lexer drops a last odd byte"),
                NoteText::fixed(text_page ? "remove the stray last byte, or save the file again in UTF-16"
                                          : "remove the stray last byte, or save the page again in UTF-16"));
        }
        return;
    }

    if (charset == UTF_8) {
        const std::string_view text = qf::as_chars(page);
        CappedCode invalid(byte_counts_, "H0401");
        CappedCode undeclared(byte_counts_, "H0402");
        const bool text_page = note == MetaNote::TextWithStrays || note == MetaNote::TextUtf8;
        const bool strays = note == MetaNote::FoundWithStrays || note == MetaNote::TextWithStrays;
        // What the reading of the page is called in the causes of H0401.
        const std::string_view read_as = text_page ? "the text file is read as UTF-8 (its byte order mark, or its list's "
                                                     "charset)"
                                                   : "the page is read as UTF-8 (byte order mark or meta charset)";
        std::uint32_t line = 1;
        std::uint64_t column = 1;  // saturated when a diagnostic takes it
        bool after_cr = false;
        std::size_t at = mark_of(page) == UTF_8 ? 3 : 0;
        while (at < n) {
            if (const std::size_t run = plain_run(page, at); run != 0) {
                column += run;
                after_cr = false;
                at += run;
                if (at == n) break;
            }
            const std::uint8_t b = page[at];
            std::uint32_t value = b;
            std::size_t length = 1;
            if (b == 0) {
                // A text page drops its NULs.
                if (!text_page && nul.admit()) {
                    Diagnostic d = enc::nul_character(page_path_, line, saturated(column),
                                                        excerpts.line_chars(page, n, enc::Kind::Utf8, at));
                    d.cause = NoteText::fixed(UTF8_NUL_CAUSE);
                    keep(byte_diagnostics_, std::move(d));
                }
            } else if (b >= 0x80 && strays) {
                // As the page is read: strict characters, each other byte one U+FFFD.
                const qf::utf8::Decoded one = qf::utf8::decode_one(text, at);
                if (one.valid) {
                    value = one.value;
                    length = one.length;
                    if (!text_page && undeclared.admit()) {
                        keep(byte_diagnostics_, 
                            undeclared_utf8(page.subspan(at, length), line, saturated(column),
                                            excerpts.line_chars(page, n, enc::Kind::Utf8, at), note));
                    }
                } else {
                    value = qf::utf8::REPLACEMENT;
                    if (invalid.admit()) {
                        const std::string bytes = enc::hex_bytes(page.subspan(at, 1));
                        Diagnostic d =
                            Diagnostic::make(page_path_, "H0401", "invalid UTF-8 sequence " + bytes, line,
                                             saturated(column), excerpts.line_chars(page, n, enc::Kind::Utf8, at));
                        add(std::move(d), bytes, NoteText::fixed(text_page ? TEXT_STRAY_CAUSE : STRAY_CAUSE),
                            NoteText::fixed(text_page ? TEXT_UTF8_FIX : UTF8_FIX));
                    }
                }
            } else if (b >= 0x80) {
                const qf::utf8::Lenient unit = qf::utf8::decode_lenient(text, at);
                value = unit.value;
                length = unit.length;
                if (note == MetaNote::Found && qf::utf8::is_strict(unit) && undeclared.admit()) {
                    keep(byte_diagnostics_, 
                        undeclared_utf8(page.subspan(at, length), line, saturated(column),
                                        excerpts.line_chars(page, n, enc::Kind::Utf8, at), note));
                } else if (!qf::utf8::is_strict(unit) && invalid.admit()) {
                    const std::string bytes = enc::hex_bytes(page.subspan(at, length));
                    Diagnostic d = Diagnostic::make(page_path_, "H0401", "invalid UTF-8 sequence " + bytes, line,
                                                    saturated(column), excerpts.line_chars(page, n, enc::Kind::Utf8, at));
                    std::string cause(read_as);
                    cause += value != 0 ? ", and this sequence is no strict UTF-8 (overlong form, surrogate or past "
                                          "0x10FFFF): the converter reads it as the value 0x" +
                                              upper_hex(value)
                                        : ", and these bytes are no UTF-8 character: the converter writes ?, which "
                                          "the reader shows";
                    add(std::move(d), bytes, std::move(cause), NoteText::fixed(text_page ? TEXT_UTF8_FIX : UTF8_FIX));
                }
            }
            if (value == CR || (value == LF && !after_cr)) {
                if (line != MOST) ++line;
                column = 1;
            } else if (value != LF) {
                column += value >= 0x10000 ? 2 : 1;
            }
            after_cr = value == CR;
            at += length;
        }
        return;
    }

    // 8-bit.
    if (n == 0) return;
    const bool text_page = note == MetaNote::TextEightBit;
    const bool undefined_on = charset == 0 || charset == WINDOWS_1252 || charset == ISO_8859_1;
    // A page that is strict UTF-8 throughout has every byte from 0x80 up inside a character, each
    // of which is an H0402: no byte is left for H0403. (A text page that is is read as UTF-8.)
    const bool utf8_on = charset == 0 && !text_page && charset::utf8_throughout(page);
    CappedCode utf8_bytes(byte_counts_, "H0402");
    CappedCode undefined(byte_counts_, "H0403");
    Lines lines;
    const auto column_of = [&lines](std::size_t at) { return saturated(at - lines.line_start + 1); };
    std::size_t at = 0;
    while (at < n) {
        at += plain_run(page, at);
        if (at == n) break;
        const std::uint8_t b = page[at];
        if (b < 0x80) {
            if (b == 0) {
                // A text page drops its NULs.
                if (!text_page && nul.admit()) {
                    keep(byte_diagnostics_, 
                        enc::nul_character(page_path_, lines.line, column_of(at),
                                           excerpts.line_chars(page, n, enc::Kind::Windows1252, at)));
                }
            } else if (b == CR || (b == LF && (at == 0 || page[at - 1] != CR))) {
                lines.next_line(at + 1);
            } else if (b == LF) {
                lines.line_start = at + 1;
            }
            ++at;
            continue;
        }
        if (utf8_on) {
            const std::size_t length = strict_length(b);
            if (utf8_bytes.admit()) {
                keep(byte_diagnostics_, undeclared_utf8(page.subspan(at, length), lines.line, column_of(at),
                                                            excerpts.line_chars(page, n, enc::Kind::Windows1252, at),
                                                            note));
            }
            at += length;
            continue;
        }
        if (undefined_on && undefined_in_windows_1252(b) && undefined.admit()) {
            Diagnostic d = Diagnostic::make(page_path_, "H0403", "byte 0x" + enc::hex_byte(b) + " is undefined in windows-1252",
                                            lines.line, column_of(at),
                                            excerpts.line_chars(page, n, enc::Kind::Windows1252, at));
            add(std::move(d), enc::hex_bytes(page.subspan(at, 1)),
                NoteText::fixed("0x81, 0x8D, 0x8F, 0x90 and 0x9D are no character of windows-1252 (C1 controls in ISO-8859-1)"),
                NoteText::fixed(text_page ? TEXT_UNDEFINED_FIX : "remove the byte, or declare the charset the page is really written in"));
        }
        ++at;
    }
}

void EncodingChecker::check_decoded_bytes(qf::ByteView page, qf::TextCharset table, std::u16string_view units) {
    const std::size_t n = page.size();
    if (n == 0 || std::memchr(page.data(), 0, n) == nullptr) return;
    const qf::ByteView text(reinterpret_cast<const std::uint8_t*>(units.data()), units.size() * sizeof(char16_t));
    const bool multibyte = table.kind == qf::TextCharset::Class::MultiByte;
    CappedCode nul(byte_counts_, "H0404");
    enc::LineExcerpts excerpts;
    // Lines and columns in units: a byte below 0x80 is a character of its own in every table
    // (no byte of a multibyte character is), and of one unit; so is every byte of a single-byte
    // table; a multibyte character is one unit, or two past U+FFFF.
    std::uint32_t line = 1;
    std::size_t line_start = 0;  // unit
    std::size_t unit = 0;
    std::size_t at = 0;
    while (at < n) {
        const std::uint8_t b = page[at];
        if (b < 0x80 || !multibyte) {
            if (b == 0) {
                if (nul.admit()) {
                    keep(byte_diagnostics_, enc::nul_character(page_path_, line, saturated(unit - line_start + 1),
                                                               excerpts.line_chars(text, text.size(), enc::Kind::Utf16Le, 2 * unit)));
                }
            } else if (b == CR || (b == LF && (at == 0 || page[at - 1] != CR))) {
                if (line != MOST) ++line;
                line_start = unit + 1;
            } else if (b == LF) {
                line_start = unit + 1;
            }
            ++at;
            ++unit;
            continue;
        }
        const qf::mbcs::DecodedChar one = qf::mbcs::decode_char(table.table, page.subspan(at));
        if (one.length == 0) break;  // cut by the end of the page: the reader stops there
        at += one.length;
        unit += one.code_point > 0xFFFF ? 2 : 1;
    }
}

}  // namespace quorbel::lint
