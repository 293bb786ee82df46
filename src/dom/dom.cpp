#include "dom/dom.hpp"

#include <algorithm>
#include <utility>

#include "charset.hpp"
#include "charset/found.hpp"
#include "dom/construct.hpp"
#include "dom/lexer.hpp"
#include "quorbel_format/utf8.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorbel::dom {

namespace qf = quorbel_format;

namespace {

using namespace quorbel::charset::mib;

// Bytes of a UTF-8 decoding step, and the most units one step may give.
constexpr std::size_t SLICE = 1024;
constexpr std::size_t SLICE_UNITS = 4096;

constexpr char16_t QUESTION_MARK = u'?';

bool starts_with(qf::ByteView bytes, std::initializer_list<std::uint8_t> mark) {
    return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
}

// Lenient UTF-8 in slices of SLICE bytes, each of which ends early rather than cut a sequence
// when more bytes follow, into `out` (its memory reused). Each byte gives at most one unit, so
// `out` is sized once. False when a slice gives more than SLICE_UNITS units. A NUL byte gives
// the unit `Nul`.
template <char16_t Nul = QUESTION_MARK>
bool decode_utf8(qf::ByteView bytes, std::u16string& out) {
    const std::string_view text = qf::as_chars(bytes);
    out.resize(bytes.size());
    char16_t* const to = out.data();
    std::size_t units = 0;
    std::size_t at = 0;
    const std::size_t size = bytes.size();
    while (at < size) {
        const std::size_t slice_end = size - at > SLICE ? at + SLICE : size;
        const std::size_t slice_first_unit = units;
        while (at < slice_end) {
#if defined(__SSE2__)
            // Sixteen ASCII bytes at once, none of them NUL.
            if (slice_end - at >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at));
                const __m128i zero = _mm_setzero_si128();
                if ((_mm_movemask_epi8(v) | _mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))) == 0) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + units), _mm_unpacklo_epi8(v, zero));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + units + 8), _mm_unpackhi_epi8(v, zero));
                    units += 16;
                    at += 16;
                    continue;
                }
            }
#endif
            const std::uint8_t lead = bytes[at];
            if (lead < 0x80) {
                to[units++] = lead == 0 ? Nul : static_cast<char16_t>(lead);
                ++at;
                continue;
            }
            const std::size_t length = qf::utf8::lenient_length(lead);
            if (length != 0 && length > slice_end - at && slice_end < size) break;  // the next slice starts here
            const qf::utf8::Lenient step = qf::utf8::decode_lenient(text, at);
            if (!step.whole) {
                to[units++] = QUESTION_MARK;
                ++at;
                continue;
            }
            at += step.length;
            const std::uint32_t value = step.value;
            if (value == 0) {
                to[units++] = QUESTION_MARK;
            } else if (value <= 0xFFFF) {
                to[units++] = static_cast<char16_t>(value);
            } else {
                to[units++] = static_cast<char16_t>((0xD7C0u + (value >> 10)) & 0xFFFFu);
                to[units++] = static_cast<char16_t>(0xDC00u + (value & 0x3FFu));
            }
        }
        if (units - slice_first_unit > SLICE_UNITS) return false;
    }
    out.resize(units);
    return true;
}

// Strict UTF-8 into `out`, each byte that forms no character U+FFFD: a page found UTF-8 from its
// bytes though a few of them are stray. A NUL byte gives the unit `Nul`.
template <char16_t Nul = QUESTION_MARK>
void decode_utf8_with_strays(qf::ByteView bytes, std::u16string& out) {
    const std::string_view text = qf::as_chars(bytes);
    out.clear();
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[at]);
        if (lead < 0x80) {
            out.push_back(lead == 0 ? Nul : static_cast<char16_t>(lead));
            ++at;
            continue;
        }
        const qf::utf8::Decoded one = qf::utf8::decode_one(text, at);
        if (!one.valid) {
            out.push_back(static_cast<char16_t>(qf::utf8::REPLACEMENT));
            ++at;
            continue;
        }
        at += one.length;
        if (one.value <= 0xFFFF) {
            out.push_back(static_cast<char16_t>(one.value));
        } else {
            out.push_back(static_cast<char16_t>(0xD7C0u + (one.value >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00u + (one.value & 0x3FFu)));
        }
    }
}

// decode_page into `out`: false for no text.
qf::ConvResult<bool> decode_page_into(CharsetMib mib, qf::ByteView bytes, std::u16string& out) {
    if (bytes.empty()) {
        out.clear();
        return true;
    }
    if (mib >= UTF_16BE && mib <= UTF_16) {
        return qf::refuse("FUN_100048e0", "a UTF-16 byte order mark (the conversion between 16-bit orders)");
    }
    if (mib != UTF_8) return qf::refuse("FUN_10001d50", "a conversion other than UTF-8 to UTF-16 in the machine order");
    return decode_utf8(bytes, out);
}

bool has_high_byte(qf::ByteView bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b >= 0x80; });
}

qf::ByteView bytes_of(std::u16string_view units) {
    return {reinterpret_cast<const std::uint8_t*>(units.data()), units.size() * sizeof(char16_t)};
}

bool asks_second_pass(const qf::ConversionError& error) {
    return error == qf::ConversionError(qf::DllCode{E_SECOND_PASS});
}

}  // namespace

std::pair<CharsetMib, std::size_t> byte_order_mark(qf::ByteView bytes) {
    if (starts_with(bytes, {0xFE, 0xFF})) return {UTF_16BE, 2};
    if (starts_with(bytes, {0xFF, 0xFE})) return {UTF_16LE, 2};
    if (starts_with(bytes, {0xEF, 0xBB, 0xBF})) return {UTF_8, 3};
    return {0, 0};
}

qf::ConvResult<std::optional<std::u16string>> decode_page(CharsetMib mib, qf::ByteView bytes) {
    std::u16string out;
    auto decoded = decode_page_into(mib, bytes, out);
    if (!decoded) return tl::unexpected(std::move(decoded.error()));
    if (!*decoded) return std::optional<std::u16string>();
    return std::optional<std::u16string>(std::move(out));
}

std::optional<std::u16string> decode_text_utf8(qf::ByteView bytes, bool strays) {
    std::u16string out;
    if (strays) {
        decode_utf8_with_strays<0>(bytes, out);
    } else if (!decode_utf8<0>(bytes, out)) {
        return std::nullopt;
    }
    return out;
}

qf::ConvResult<Builder> parse_observed(qf::ByteView bytes, PageObserver* observer) {
    Builder tree;
    if (auto read = parse_observed(bytes, observer, tree); !read) return tl::unexpected(std::move(read.error()));
    return tree;
}

qf::ConvResult<void> parse_observed(qf::ByteView bytes, PageObserver* observer, Builder& tree) {
    std::u16string units;
    return parse_observed(bytes, observer, tree, units);
}

qf::ConvResult<void> parse_observed(qf::ByteView bytes, PageObserver* observer, Builder& tree, std::u16string& units) {
    return parse_observed(bytes, observer, tree, units,
                          byte_order_mark(bytes).first == 0 ? charset::choose_charset(bytes) : charset::PageChoice());
}

qf::ConvResult<void> parse_observed(qf::ByteView bytes, PageObserver* observer, Builder& tree, std::u16string& units,
                                    const charset::PageChoice& settled) {
    auto [mark, mark_length] = byte_order_mark(bytes);
    // A byte-order mark decides the page's charset, as it does for every reader of pages: a
    // <meta charset> that declares another is not read (the http-equiv form is read on every
    // page, and still asks for the second pass that refuses a marked page).
    const bool marked = mark != 0;
    // Without a mark, the page's charset as every reader of pages settles it: a page found
    // UTF-8 from its bytes (or declaring UTF-8 and holding nothing else) is read as behind a
    // UTF-8 mark, its stray bytes as U+FFFD.
    charset::PageChoice choice;
    bool found = false;
    if (mark == 0) {
        choice = settled;
        found = charset::read_as_utf8(choice, bytes);
    }
    const std::uint64_t strays = choice.settled == charset::Settled::Found ? choice.strays : 0;
    if (found) mark = UTF_8;
    if (strays != 0) {
        decode_utf8_with_strays(bytes, units);
    } else if (mark != 0) {
        auto decoded = decode_page_into(mark, bytes.subspan(mark_length), units);
        if (!decoded) return tl::unexpected(std::move(decoded.error()));
        if (!*decoded) return qf::refuse("FUN_10068f20", "a conversion that fails (the analysis in bytes that follows)");
    }

    tree.reset();
    tree.charset_declared = mark != 0 ? 1 : 0;
    tree.declared_charset = mark;
    tree.flags = (tree.flags & ~(4u | PAGE_MARKED)) | 2u | (marked ? PAGE_MARKED : 0u);
    tree.utf8_found = found;
    tree.utf8_undeclared = found && choice.settled == charset::Settled::Found;
    tree.utf8_strays = strays;
    tree.unreadable_charset = std::move(choice.unreadable);
    auto first = mark != 0 ? parse_pass(bytes_of(units), true, tree, observer) : parse_pass(bytes, false, tree, observer);
    // A page read in 8 bits whose head declares a charset it is not read in (a <meta> that
    // no <body> start tag follows, or a name the converter's search misses) is read again in
    // that charset, when it holds a byte the charsets tell apart.
    const bool declared_other = first && mark == 0 && choice.settled == charset::Settled::Declared &&
                                !charset::eight_bit_charset(choice.mib) && has_high_byte(bytes);
    if (first && !declared_other) {
        tree.page_charset = mark;
        return {};
    }
    if (!first && !asks_second_pass(first.error())) return first;
    const std::uint32_t first_flags = tree.flags;
    // The declared charset: the one every reader settles on when the head declares one it
    // reads, else the one this pass recorded; UTF-16 without an order takes the page's mark,
    // else windows-1252.
    CharsetMib declared = choice.settled == charset::Settled::Declared ? choice.mib : tree.declared_charset;
    if (declared == UTF_16) {
        declared = starts_with(bytes, {0xFE, 0xFF})   ? UTF_16BE
                   : starts_with(bytes, {0xFF, 0xFE}) ? UTF_16LE
                                                      : WINDOWS_1252;
    }
    const CharsetMib decode_as = declared == ISO_8859_1 ? WINDOWS_1252 : declared;
    qf::ByteView rest = bytes;
    if (decode_as == UTF_8 && starts_with(bytes, {0xEF, 0xBB, 0xBF})) rest = bytes.subspan(3);
    if (decode_as >= UTF_16BE && decode_as <= UTF_16 &&
        (starts_with(bytes, {0xFE, 0xFF}) || starts_with(bytes, {0xFF, 0xFE}))) {
        rest = bytes.subspan(2);
    }
    auto decoded = decode_page_into(decode_as, rest, units);
    if (!decoded) return tl::unexpected(std::move(decoded.error()));
    const bool read_as_bytes = !*decoded;

    // The first tree goes before the second is built.
    std::optional<std::string> unreadable = std::move(tree.unreadable_charset);
    tree.reset();
    tree.unreadable_charset = std::move(unreadable);
    tree.charset_declared = 1;
    tree.declared_charset = declared;
    tree.flags = first_flags & ~(1u | 2u | 8u);
    tree.utf8_found = found;
    auto second = read_as_bytes ? parse_pass(bytes, false, tree, observer)
                                : parse_pass(bytes_of(units), true, tree, observer);
    if (!second) return second;
    tree.page_charset = mark != 0 ? mark : read_as_bytes ? 0 : declared;
    return {};
}

qf::ConvResult<void> parse_units_observed(std::u16string_view units, PageObserver* observer, Builder& tree,
                                          CharsetMib charset) {
    tree.reset();
    tree.flags &= ~2u;
    tree.charset_declared = 1;
    tree.declared_charset = charset;
    auto pass = parse_pass(bytes_of(units), true, tree, observer);
    if (!pass) return pass;
    tree.page_charset = charset;
    return {};
}

qf::ConvResult<Builder> parse_bytes_observed(qf::ByteView bytes, PageObserver* observer) {
    Builder tree;
    if (auto read = parse_bytes_observed(bytes, observer, tree); !read) return tl::unexpected(std::move(read.error()));
    return tree;
}

qf::ConvResult<void> parse_bytes_observed(qf::ByteView bytes, PageObserver* observer, Builder& tree) {
    tree.reset();
    tree.flags &= ~2u;
    auto pass = parse_pass(bytes, false, tree, observer);
    if (!pass && asks_second_pass(pass.error()))
        return qf::refuse("FUN_10068f20", "a second pass (0x83050003) of a parse with param_9 & 1 set");
    return pass;
}

}  // namespace quorbel::dom
