/*
 * Sorts pages by two independent means, the address and the first bytes. `classify` passes an
 * address through a chain of lookups: scheme, path, extension, MIME text and last the two table
 * numbers from which `of_mime_type` picks the kind; a step that finds nothing ends the chain as
 * `Untyped`. `not_text` tries fixed signatures, then shaped ones, then counts NULs and controls,
 * and its result feeds the two message functions at the end. `is_text_page` joins both means,
 * asking the address first. The constant tables are the only data shared between calls.
 */
#include "conv/kind.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "conv/link/files.hpp"
#include "conv/link/url.hpp"
#include "../text.hpp"  // the shared text helpers, not this folder's page text

namespace quorbel::conv::kind {

namespace {

// An entry out of order would make the search miss names that are present, so the build stops
// instead. KIND_MIME_TYPES has no such check because it is read by row: a new extension needs its
// MIME type at the same index there.
static_assert(quorbel::text::is_sorted_ascii_folded(KIND_EXTENSIONS), "KIND_EXTENSIONS is searched by halving");
static_assert(quorbel::text::is_sorted_ascii_folded(MIME_MAJOR_TYPES), "MIME_MAJOR_TYPES is searched by halving");
static_assert(quorbel::text::is_sorted_ascii_folded(MIME_SUBTYPES), "MIME_SUBTYPES is searched by halving");

constexpr bool is_mime_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The extension of a path: the bytes after the last "." of its last component (the scan from
// the end stops at "/", "\" or ":"); empty when there is none.
std::string_view extension_of(std::string_view path) {
    // `i` stands one past the byte looked at, so an empty path ends the loop at once without
    // unsigned wrap, and `substr(i)` starts just behind the dot. "a.tar.gz" gives "gz", "page."
    // gives an empty extension, and "C:\a.b\page" stops at the backslash with none.
    for (std::size_t i = path.size(); i > 0; --i) {
        const char c = path[i - 1];
        if (c == '/' || c == '\\' || c == ':') break;
        if (c == '.') return path.substr(i);
    }
    return {};
}

// The kind a MIME type text gives.
ContentKind of_mime_type(std::string_view mime) {
    // Traced with "text/html; charset=x": the major type ends at the slash and is number 7, the
    // subtype ends at the semicolon and is number 8, and the parameters are never read.
    std::size_t at = 0;
    while (at < mime.size() && is_mime_space(mime[at])) ++at;
    if (at == mime.size()) return Untyped{};
    std::size_t end = at;
    while (end < mime.size() && !is_mime_space(mime[end]) && mime[end] != '/') ++end;
    const std::size_t major = table_number(MIME_MAJOR_TYPES, mime.substr(at, end - at));
    // Blanks and slashes are skipped in any mixture, so "text / html" reads like "text/html". With
    // nothing behind the slash the name is empty, which no table holds, and the result is
    // `Untyped`.
    at = end;
    while (at < mime.size() && (is_mime_space(mime[at]) || mime[at] == '/')) ++at;
    end = at;
    while (end < mime.size() && !is_mime_space(mime[end]) && mime[end] != ';') ++end;
    const std::size_t number = table_number(MIME_SUBTYPES, mime.substr(at, end - at));
    if (major == 0 || number == 0) return Untyped{};

    // Taking the tables' own lower-case spelling lets the exact comparisons below serve
    // "TEXT/HTML" as well.
    const std::string_view type = MIME_MAJOR_TYPES[major - 1];
    const std::string_view sub = MIME_SUBTYPES[number - 1];
    auto any_of = [sub](std::initializer_list<std::string_view> names) {
        return std::find(names.begin(), names.end(), sub) != names.end();
    };
    if (type == "application") {
        if (sub == "xhtml+xml") return Html{};
        if (any_of({"rdf+xml", "rss+xml", "xml"})) return Refused{CONVERTER_XML};
        if (any_of({"x-pdb", "x-prc"})) return Refused{CONVERTER_PALM};
    } else if (type == "image") {
        if (any_of({"bmp", "gif", "jpeg", "pjpeg", "png", "x-png"})) return Refused{CONVERTER_IMAGE};
    } else if (type == "text") {
        if (sub == "html") return Html{};
        if (sub == "plain") return Text{};
        if (any_of({"rdf+xml", "rss+xml", "xml"})) return Refused{CONVERTER_XML};
        if (any_of({"x-vcal", "x-vcalendar", "x-vcard"})) return Refused{CONVERTER_VCARD};
    }
    // Known types without a rule end here too: "css" gives "text/css", then `Untyped`, which
    // leaves `is_text_page` free to decide by the bytes.
    return Untyped{};
}

}  // namespace

std::size_t table_number(std::span<const std::string_view> table, std::string_view name) {
    const std::size_t i = quorbel::text::index_ascii_folded(table, name);
    // Counting from 1 keeps 0 free for "absent"; callers must rule out 0 before they subtract 1 to
    // index.
    return i < table.size() ? i + 1 : 0;
}

ContentKind classify(std::string_view url) {
    const std::uint32_t scheme = link::scheme_of(url);
    // The network test comes before any look at the extension, so an http address ending in ".txt"
    // is refused and not taken as text.
    if (scheme == link::SCHEME_HTTP || scheme == link::SCHEME_HTTPS) return Refused{CONVERTER_NETWORK};
    if (scheme != link::SCHEME_FILE) return Untyped{};
    auto path = link::windows_path(url);
    if (!path) return Untyped{};
    // The extension is a view into what `path` holds, so `path` has to stay alive until the search
    // is done.
    const std::string_view extension = extension_of(*path);
    const std::size_t row = table_number(KIND_EXTENSIONS, extension);
    if (row == 0) return Untyped{};
    return of_mime_type(KIND_MIME_TYPES[row - 1]);
}

bool has_utf16_mark(quorbel_format::ByteView bytes) {
    return bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF));
}

bool looks_like_text(quorbel_format::ByteView bytes) {
    if (has_utf16_mark(bytes)) return true;
    const auto head = bytes.first(std::min(bytes.size(), SNIFF_BYTES));
    return std::find(head.begin(), head.end(), std::uint8_t{0}) == head.end();
}

namespace {

// The signatures that a prefix of fixed bytes alone tells.
struct Signature {
    std::string_view bytes;
    NotTextKind kind;
};
// Lengths are given because a signature may hold a NUL, at which a plain literal would end.
// Literals are split where a letter or digit after a hex escape would be read as part of it, as
// the 7 in "\xFD" "7zXZ". No entry is a prefix of another, so their order does not matter.
constexpr std::array<Signature, 11> SIGNATURES = {{
    {{"\x1F\x8B\x08", 3}, NotTextKind::Gzip},
    {{"\xFD" "7zXZ\x00", 6}, NotTextKind::Xz},
    {{"\x28\xB5\x2F\xFD", 4}, NotTextKind::Zstd},
    {{"PK\x03\x04", 4}, NotTextKind::Zip},
    {{"PK\x05\x06", 4}, NotTextKind::Zip},
    {{"PK\x07\x08", 4}, NotTextKind::Zip},
    {{"\x7F" "ELF", 4}, NotTextKind::Elf},
    {{"\x89PNG\r\n\x1A\n", 8}, NotTextKind::Png},
    {{"GIF87a", 6}, NotTextKind::Gif},
    {{"GIF89a", 6}, NotTextKind::Gif},
    {{"\xFF\xD8\xFF", 3}, NotTextKind::Jpeg},
}};

bool starts_with(quorbel_format::ByteView bytes, std::size_t at, std::string_view prefix) {
    const auto part = quorbel_format::slice(bytes, at, prefix.size());
    // The cast matters where `char` is signed: '\x8B' would compare as -117 and never equal the
    // byte 139.
    return part && std::equal(part->begin(), part->end(), prefix.begin(),
                              [](std::uint8_t b, char c) { return b == static_cast<std::uint8_t>(c); });
}

bool is_digit_at(quorbel_format::ByteView bytes, std::size_t at) {
    return at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9';
}

// The kinds whose signature is more than fixed bytes.
std::optional<NotTextKind> shaped_signature(quorbel_format::ByteView head) {
    // bzip2: "BZh", the block size, then the magic of the first block (pi) or of the end (sqrt pi).
    if (starts_with(head, 0, "BZh") && head.size() >= 4 && head[3] >= '1' && head[3] <= '9' &&
        (starts_with(head, 4, "\x31\x41\x59\x26\x53\x59") || starts_with(head, 4, "\x17\x72\x45\x38\x50\x90")))
        return NotTextKind::Bzip2;
    if (starts_with(head, 0, "%PDF-") && is_digit_at(head, 5) && starts_with(head, 6, ".") && is_digit_at(head, 7))
        return NotTextKind::Pdf;
    // A Windows program: its DOS header names the offset of the "PE" header at 0x3C.
    if (starts_with(head, 0, "MZ")) {
        // "MZ" may also begin an ordinary text, so the second header must be found as well. Bytes
        // 80 00 00 00 in the field give offset 128; the offset comes from the file and may be any
        // 32-bit value, so it is used only through `starts_with`.
        if (const auto field = quorbel_format::slice(head, 0x3C, 4)) {
            const std::uint32_t at = quorbel_format::get_u32le(*field, 0);
            if (starts_with(head, at, std::string_view("PE\0\0", 4))) return NotTextKind::WindowsProgram;
        }
    }
    // A BMP: "BM", the file size, then two reserved words that are 0.
    if (starts_with(head, 0, "BM") && starts_with(head, 6, std::string_view("\0\0\0\0", 4))) return NotTextKind::Bmp;
    // A tar archive: its first header is a block of 512 bytes whose magic stands at 257, POSIX
    // ("ustar", NUL, "00") or GNU ("ustar", two blanks, NUL).
    if (starts_with(head, 257, std::string_view("ustar\0" "00", 8)) ||
        starts_with(head, 257, std::string_view("ustar  \0", 8)))
        return NotTextKind::Tar;
    return std::nullopt;
}

}  // namespace

std::optional<NotText> not_text(quorbel_format::ByteView bytes) {
    const quorbel_format::ByteView head = bytes.first(std::min(bytes.size(), SNIFF_BYTES));
    for (const Signature& signature : SIGNATURES)
        if (starts_with(head, 0, signature.bytes)) return NotText{signature.kind, 0, 0, head.size()};
    // Shaped signatures must come before the NUL test, since the head of a PDF may hold no NUL and
    // would pass as text.
    if (const auto shaped = shaped_signature(head)) return NotText{*shaped, 0, 0, head.size()};
    // Most pages hold no NUL: one scan of the machine's tells them.
    if (has_utf16_mark(head) || head.empty() || std::memchr(head.data(), 0, head.size()) == nullptr) return std::nullopt;

    std::size_t nul_pairs = 0;  // aligned pairs 00 00
    std::size_t controls = 0;   // C0 controls a text never uses
    std::array<std::size_t, 2> by_parity{};  // NULs at even and at odd offsets
    for (std::size_t i = 0; i < head.size(); ++i) {
        const std::uint8_t b = head[i];
        if (b >= 0x20) continue;
        if (b != 0) {
            const bool of_text = b == '\b' || b == '\t' || b == '\n' || b == '\v' || b == '\f' || b == '\r' || b == 0x1B;
            if (!of_text) ++controls;
            continue;
        }
        ++by_parity[i % 2];
        // Only a pair that starts at an even offset counts. In 41 00 00 42 the two NULs belong to
        // different units, so each parity gains one and `nul_pairs` stays 0.
        if (i % 2 == 1 && head[i - 1] == 0) ++nul_pairs;
    }
    const std::size_t more = std::max(by_parity[0], by_parity[1]);
    const std::size_t fewer = std::min(by_parity[0], by_parity[1]);
    // ASCII text in little-endian UTF-16 fills the head with 4096 NULs at odd offsets and 0 at
    // even ones, and leaves here. So does a single stray NUL, as 1 >= 0.
    if (nul_pairs <= STRAY_BYTES && more >= 3 * fewer) return std::nullopt;
    const std::size_t nuls = by_parity[0] + by_parity[1];
    // With 8192 bytes and 300 NULs the limit is 7892 / 32 = 246, so 250 controls make binary data.
    // Below 288 bytes that are no NUL the quotient is at most 8 and STRAY_BYTES sets the limit.
    if (controls <= std::max(STRAY_BYTES, (head.size() - nuls) / STRAY_SHARE)) return std::nullopt;
    return NotText{NotTextKind::BinaryData, nuls, controls, head.size()};
}

std::string not_text_what(const NotText& found) {
    // Without a `default`, compilers can warn when a new kind has no case here. Binary data leaves
    // the switch because its text is built from the counts.
    switch (found.kind) {
        case NotTextKind::Gzip: return "a gzip file";
        case NotTextKind::Bzip2: return "a bzip2 file";
        case NotTextKind::Xz: return "an xz file";
        case NotTextKind::Zstd: return "a zstd file";
        case NotTextKind::Zip: return "a zip archive";
        case NotTextKind::Pdf: return "a PDF document";
        case NotTextKind::Elf: return "a program (an ELF executable)";
        case NotTextKind::WindowsProgram: return "a program (a Windows executable)";
        case NotTextKind::Png: return "a PNG image";
        case NotTextKind::Gif: return "a GIF image";
        case NotTextKind::Jpeg: return "a JPEG image";
        case NotTextKind::Bmp: return "a BMP image";
        case NotTextKind::Tar: return "a tar archive";
        case NotTextKind::BinaryData: break;
    }
    return "binary data (" + std::to_string(found.nuls) + " NUL bytes and " + std::to_string(found.controls) +
           " control bytes in its first " + std::to_string(found.looked_at) + " bytes)";
}

std::string_view not_text_fix(NotTextKind kind) {
    switch (kind) {
        case NotTextKind::Gzip: return "gunzip it first, and convert the file it holds";
        case NotTextKind::Bzip2: return "bunzip2 it first, and convert the file it holds";
        case NotTextKind::Xz: return "unxz it first, and convert the file it holds";
        case NotTextKind::Zstd: return "unzstd it first, and convert the file it holds";
        case NotTextKind::Zip: return "unzip it first, and convert the pages it holds";
        case NotTextKind::Tar: return "untar it first (tar -xf), and convert the pages it holds";
        case NotTextKind::Pdf: return "save it as HTML or text first, or leave it out";
        case NotTextKind::Elf:
        case NotTextKind::WindowsProgram: return "leave it out: a program is no page";
        case NotTextKind::Png:
        case NotTextKind::Gif:
        case NotTextKind::Jpeg:
        case NotTextKind::Bmp: return "show it on a page with <img>, or leave it out";
        case NotTextKind::BinaryData: break;
    }
    return "leave it out, or save it as HTML or text first";
}

bool is_text_page(std::string_view url, quorbel_format::ByteView head, bool sniff) {
    const ContentKind kind = classify(url);
    if (std::holds_alternative<Text>(kind)) return true;
    // The order of the tests means the bytes are read only for an `Untyped` page with `sniff` set;
    // an `Html` or `Refused` page gives false whatever it holds.
    return sniff && std::holds_alternative<Untyped>(kind) && looks_like_text(head);
}

}  // namespace quorbel::conv::kind
