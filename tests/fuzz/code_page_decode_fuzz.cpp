// Document text decoded in every charset class: always UTF-8; single-byte text one character per
// byte; multibyte text the characters of decode_char one after the other, each step within the
// bytes; and length_changes naming exactly steps of that walk.
//
// Input: a class byte (0 windows-1252, 1 UTF-8, 2 UTF-16BE, 3 UTF-16LE, 4-22 the single-byte
// tables, 23-27 the multibyte tables; taken modulo 28), then the text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"
#include "quorbel_format/mbcs.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::fuzz {

namespace {

namespace qf = quorbel_format;
using Class = qf::TextCharset::Class;

// The classes lie end to end in one range, and each table index is the distance from the start of
// its class. With 19 single-byte and 5 multibyte tables, selector 30 wraps to 2, UTF-16BE, and 23
// becomes multibyte table 0.
qf::TextCharset charset_of(std::uint8_t selector) {
    const auto pick = static_cast<std::uint8_t>(selector % (4 + qf::SINGLE_BYTE_TABLES + qf::MULTI_BYTE_TABLES));
    constexpr Class FIXED[] = {Class::Windows1252, Class::Utf8, Class::Utf16Be, Class::Utf16Le};
    if (pick < 4) return {FIXED[pick], 0};
    if (pick < 4 + qf::SINGLE_BYTE_TABLES) return {Class::SingleByte, static_cast<std::uint8_t>(pick - 4)};
    return {Class::MultiByte, static_cast<std::uint8_t>(pick - 4 - qf::SINGLE_BYTE_TABLES)};
}

// Counts the bytes that are not continuation bytes, which equals the number of characters only in
// valid UTF-8; the caller checks that first.
std::size_t characters(const std::string& text) {
    std::size_t count = 0;
    for (char c : text) count += (static_cast<std::uint8_t>(c) & 0xC0) != 0x80;
    return count;
}

// Rebuilds the decoded text one character at a time and keeps the start and length of each step,
// to compare them with length_changes afterwards.
void multi_byte(std::uint8_t table, qf::ByteView text, const std::string& decoded) {
    std::string walked;
    std::vector<std::size_t> starts;
    std::vector<std::size_t> lengths;
    for (std::size_t at = 0; at < text.size();) {
        const qf::mbcs::DecodedChar d = qf::mbcs::decode_char(table, text.subspan(at));
        require(d.length <= 4 && d.length <= text.size() - at, "a step within the bytes");
        // Length 0 marks an incomplete character at the end. The walk has to stop here, as it
        // would not advance, and the tail adds nothing to the expected text.
        if (d.length == 0) {
            require(d.code_point == 0 && text.size() - at < 4, "only a short tail is incomplete");
            break;
        }
        require(d.code_point <= 0x10FFFF && !(d.code_point >= 0xD800 && d.code_point <= 0xDFFF), "a scalar value");
        // A decoded zero is expected to appear as '?' in the text.
        qf::mbcs::append_utf8(walked, d.code_point == 0 ? U'?' : d.code_point);
        starts.push_back(at);
        lengths.push_back(d.length);
        at += d.length;
    }
    require(walked == decoded, "decode_text is the walk of decode_char");

    // The cursor only moves forward and passes each matched step, so changes out of order or given
    // twice fail the check.
    std::size_t step = 0;
    for (const qf::mbcs::LengthChange& change : qf::mbcs::length_changes(table, text, 0)) {
        while (step < starts.size() && starts[step] < change.position) ++step;
        require(step < starts.size() && starts[step] == change.position, "a change starts a character");
        require(lengths[step] == change.length, "a change has the character's length");
        ++step;
    }
}

}  // namespace

void code_page_decode(qf::ByteView data) {
    Input in(data);
    const qf::TextCharset charset = charset_of(static_cast<std::uint8_t>(in.take(1)));
    const qf::ByteView text = in.rest();
    const std::string decoded = qf::mbcs::decode_text(charset, text);
    require(qf::utf8::is_valid(decoded), "decoded text is UTF-8");

    switch (charset.kind) {
        case Class::Windows1252:
        case Class::SingleByte:
            require(characters(decoded) == text.size(), "one character per byte");
            break;
        case Class::Utf16Be:
        case Class::Utf16Le:
            // The extra one leaves room for an odd last byte: 3 bytes allow 3 / 2 + 1 = 2
            // characters.
            require(characters(decoded) <= text.size() / 2 + 1, "at most one character per unit");
            break;
        case Class::Utf8:
            // U+FFFD takes three bytes, so even text made up wholly of faulty bytes grows no more
            // than threefold.
            require(decoded.size() <= text.size() * 3, "at most one U+FFFD per byte");
            break;
        case Class::MultiByte:
            multi_byte(charset.table, text, decoded);
            break;
    }
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(code_page_decode)
