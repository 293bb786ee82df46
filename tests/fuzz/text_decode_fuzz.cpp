// Bytes from outside turned into text: UTF-8 read leniently, windows-1252 decoded, and pages
// and text files of unknown charset decoded always give UTF-8; each decoding step stays within
// the bytes and agrees with the encoder; and windows-1252 bytes come back unchanged from their
// text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "charset/decode.hpp"
#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"
#include "quorbel_format/mbcs.hpp"
#include "quorbel_format/pdb.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::fuzz {

void text_decode(quorbel_format::ByteView data) {
    namespace qf = quorbel_format;
    namespace utf8 = qf::utf8;
    const std::string_view bytes = as_text(data);

    for (std::size_t at = 0; at < bytes.size();) {
        const utf8::Decoded d = utf8::decode_one(bytes, at);
        require(d.length >= 1 && d.length <= 4 && d.length <= bytes.size() - at, "a step within the bytes");
        if (d.valid) {
            require(d.value <= 0x10FFFF && !(d.value >= 0xD800 && d.value <= 0xDFFF), "a scalar value");
            std::string again;
            qf::mbcs::append_utf8(again, d.value);
            require(again == bytes.substr(at, d.length), "the shortest form of its value");
        } else {
            require(d.value == utf8::REPLACEMENT, "an invalid step gives U+FFFD");
        }
        at += d.length;
    }

    const std::string text = utf8::lossy(bytes);
    require(utf8::is_valid(text), "lossy gives UTF-8");
    require((text == bytes) == utf8::is_valid(bytes), "lossy keeps exactly the valid text");

    const std::string decoded = qf::mbcs::decode_cp1252(data);
    require(utf8::is_valid(decoded), "windows-1252 decodes to UTF-8");
    const qf::Bytes back = qf::pdb::encode_cp1252(decoded);
    require(back == qf::Bytes(data.begin(), data.end()), "windows-1252 bytes come back from their text");
    (void)qf::pdb::encode_cp1252(bytes);

    const charset::PageText page = charset::decode_page_bytes(data);
    require(utf8::is_valid(page.text), "a page decodes to UTF-8");
    require(page.charset == cli::PageCharset::Utf8 || page.charset == cli::PageCharset::Latin1, "utf8 or latin1");
    if (page.charset == cli::PageCharset::Latin1) {
        // Bytes 0x80-0x9F read in 8 bits are windows-1252 characters, never C1 controls but the
        // five that stand for the bytes windows-1252 leaves undefined.
        for (std::size_t i = 0; i + 1 < page.text.size(); ++i) {
            const auto next = static_cast<unsigned char>(page.text[i + 1]);
            const bool undefined = next == 0x81 || next == 0x8D || next == 0x8F || next == 0x90 || next == 0x9D;
            require(!(page.text[i] == '\xC2' && next < 0xA0 && !undefined),
                    "a page read in 8 bits holds no C1 control but the five windows-1252 leaves undefined");
        }
    }
    require(utf8::is_valid(charset::decode_text(data)), "a text file decodes to UTF-8");
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(text_decode)
