// Pages read whole by the page reader, with any byte-order mark and any declared charset: it
// answers or refuses, never faults; a tree it answers is consistent, its charset told by the
// mark, by bytes that are UTF-8 throughout, or by a second pass that decoded UTF-8; an observer changes nothing and sees one
// begin_page a pass; the bytes read as 8-bit never ask for a second pass. The UTF-8 decoder
// gives at most one unit a byte, never a 0, and the units of standard UTF-8 as far as the
// bytes are valid. The same bytes as UTF-16 units go through the single-byte encoder in both
// stop modes.
//
// Input: a selector byte (bits 0-1: no mark, EF BB BF, FE FF, FF FE; bits 2-3: no meta, or a
// Content-Type meta and a <body> tag declaring utf-8, UTF-16 or windows-1252), then the page.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "charset/found.hpp"
#include "codec.hpp"
#include "dom/dom.hpp"
#include "dom/observer.hpp"
#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"
#include "fuzz/tree_check.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::fuzz {

namespace {

namespace dom = quorbel::dom;
namespace qf = quorbel_format;

constexpr std::array<std::string_view, 4> MARKS = {"", "\xEF\xBB\xBF", "\xFE\xFF", "\xFF\xFE"};
constexpr std::array<std::string_view, 4> METAS = {
    "",
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><body>",
    "<meta http-equiv=content-type content='text/html; charset=\"UTF-16\"'><body>",
    "<meta content=\"text/html; charset=windows-1252\" http-equiv=\"\"><body>",
};

// Counts the passes and checks the width of each.
class PassCounter : public dom::PageObserver {
public:
    std::size_t passes = 0;
    bool first_wide = false;
    bool second_wide = false;

    void begin_page(const std::uint8_t* /*text*/, std::size_t length, bool wide, const dom::Builder& /*b*/) override {
        require(!wide || length % 2 == 0, "a wide text of whole units");
        (passes == 0 ? first_wide : second_wide) = wide;
        ++passes;
        require(passes <= 2, "at most two passes");
    }
    void token(const dom::LexEvent& /*event*/) override { require(passes > 0, "begin_page before the tokens"); }
};

// The charset of the page's byte-order mark (which the page itself may hold without a chosen
// one), or 0.
dom::CharsetMib mark_of(std::string_view page) {
    if (page.starts_with("\xFE\xFF")) return 1013;
    if (page.starts_with("\xFF\xFE")) return 1014;
    if (page.starts_with("\xEF\xBB\xBF")) return 106;
    return 0;
}

void read_page(qf::ByteView page) {
    const dom::CharsetMib mark = mark_of(as_text(page));
    PassCounter counter;
    const auto seen = dom::parse_observed(page, &counter);
    const auto unseen = dom::parse_observed(page, nullptr);
    require(seen.has_value() == unseen.has_value() && (seen || seen.error() == unseen.error()),
            "the same answer with and without an observer");
    if (!seen) {
        require(!qf::to_text(seen.error()).empty(), "an error names itself");
        return;
    }
    require(seen->nodes.size() == unseen->nodes.size() && seen->characters_8bit == unseen->characters_8bit &&
                seen->characters_wide == unseen->characters_wide && seen->strings == unseen->strings,
            "the same tree with and without an observer");
    check_page_tree(*seen);
    // A page without a mark whose bytes are UTF-8 throughout is read as behind a UTF-8 mark.
    const bool found = mark == 0 && charset::read_as_utf8(charset::choose_charset(page), page);
    require(seen->utf8_found == found, "a page found UTF-8 says so");
    const dom::CharsetMib first = found ? 106 : mark;
    require(counter.passes >= 1 && counter.first_wide == (first != 0), "the first pass is wide behind a mark");
    if (first != 0) {
        require(seen->page_charset == first, "a mark gives the charset");
    } else {
        require(seen->page_charset == (counter.passes == 2 ? 106u : 0u), "a second pass decoded UTF-8");
    }
    if (counter.passes == 2) require(counter.second_wide && (seen->flags & 2) == 0, "a second pass is the last");

    const auto bytes = dom::parse_bytes_observed(page, nullptr);
    if (bytes) {
        check_page_tree(*bytes);
        require(bytes->page_charset == 0, "bytes read as 8-bit");
    }
}

void decode_utf8(qf::ByteView bytes) {
    const auto decoded = dom::decode_page(106, bytes);
    require(decoded.has_value() && decoded->has_value(), "UTF-8 always decodes");
    const std::u16string& units = **decoded;
    require(units.size() <= bytes.size(), "at most one unit a byte");
    require(units.find(u'\0') == std::u16string::npos, "no unit 0");

    // As far as the bytes are valid UTF-8, the units are the standard ones.
    const std::string_view text = as_text(bytes);
    std::u16string standard;
    for (std::size_t at = 0; at < text.size();) {
        const qf::utf8::Decoded d = qf::utf8::decode_one(text, at);
        if (!d.valid) break;
        if (d.value == 0) {
            standard += u'?';
        } else if (d.value > 0xFFFF) {
            standard += static_cast<char16_t>(0xD800 + ((d.value - 0x10000) >> 10));
            standard += static_cast<char16_t>(0xDC00 + (d.value & 0x3FF));
        } else {
            standard += static_cast<char16_t>(d.value);
        }
        at += d.length;
    }
    require(units.compare(0, standard.size(), standard) == 0, "valid UTF-8 decodes as the standard says");
}

void encode(qf::ByteView bytes) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    const auto all = codec::encode_single_byte(units, codec::StopMode::consume_all);
    const auto stop = codec::encode_single_byte(units, codec::StopMode::stop_at_final_high);
    require(all.consumed == units.size(), "everything consumed");
    const bool final_high = !units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF;
    // A high surrogate pairs only with a low one after it, so a final one is always left over.
    require(stop.consumed == units.size() - (final_high ? 1 : 0), "only a final high surrogate is left");
    require(all.bytes.size() <= units.size() && all.bytes.size() >= (units.size() + 1) / 2, "a byte a character");
    for (const std::uint8_t b : all.bytes) require(b != 0, "no byte 0");
    if (final_high) {
        require(stop.bytes.size() + 1 == all.bytes.size() && all.bytes.back() == '?', "the final high is a '?'");
    } else {
        require(stop.bytes == all.bytes, "the stop mode changes only a final high surrogate");
    }
    require(std::equal(stop.bytes.begin(), stop.bytes.end(), all.bytes.begin()), "the same bytes up to the stop");
}

}  // namespace

void page_decode(qf::ByteView data) {
    Input in(data);
    const auto selector = static_cast<std::uint8_t>(in.take(1));
    const qf::ByteView rest = in.rest();
    std::string page(MARKS[selector & 3u]);
    page += METAS[(selector >> 2) & 3u];
    page += as_text(rest);
    read_page(qf::as_bytes(page));
    decode_utf8(rest);
    encode(rest);
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(page_decode)
