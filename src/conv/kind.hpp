#pragma once
// Which converter takes a page, decided from its address alone (never its bytes): the file
// extension gives a MIME type, and the MIME type's major type and subtype give the converter.
// Stateless; safe on several threads at once. Beside it, `looks_like_text`: whether the first
// bytes of a page of unknown kind make it a text page; `is_text_page`: whether a page is a text
// page, by its kind or, for a page of unknown kind, by its first bytes; and `not_text`: whether
// the first bytes of a file read as a page show it to be no text at all (a compressed file, an
// archive, a PDF document, a program, an image, binary data), which no engine converts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "quorbel_format/bytes.hpp"

namespace quorbel::conv::kind {

// The HTML converter takes the page.
struct Html {
    friend bool operator==(const Html&, const Html&) = default;
};
// The text converter takes the page.
struct Text {
    friend bool operator==(const Text&, const Text&) = default;
};
// A converter this engine has not ported accepts the page.
struct Refused {
    std::string_view converter;  // "FUN_" and eight lower-case hexadecimal digits
    friend bool operator==(const Refused&, const Refused&) = default;
};
// No converter accepts the page.
struct Untyped {
    friend bool operator==(const Untyped&, const Untyped&) = default;
};

using ContentKind = std::variant<Html, Text, Refused, Untyped>;

// The converters a `Refused` names.
inline constexpr std::string_view CONVERTER_NETWORK = "FUN_100102b0";  // a page over the network
inline constexpr std::string_view CONVERTER_XML = "FUN_10007ce0";      // XML, RDF and RSS
inline constexpr std::string_view CONVERTER_VCARD = "FUN_10008010";    // vCard and vCalendar
inline constexpr std::string_view CONVERTER_PALM = "FUN_100082e0";     // Palm databases and resources
inline constexpr std::string_view CONVERTER_IMAGE = "FUN_10009500";    // an image given as a page

// The tables below are sorted in byte order and searched by halving, with A-Z folded while
// comparing.

// File extensions (lower case) and, row by row, their MIME types.
inline constexpr std::array<std::string_view, 43> KIND_EXTENSIONS = {
    "asf",  "avi",  "bmp",  "css",  "doc",   "dot",  "epub", "gif",   "htm",  "html", "ixl",
    "jpe",  "jpeg", "jpg",  "mov",  "mp2",   "mp2v", "mp3",  "mpa",   "mpe",  "mpeg", "mpg",
    "mpv2", "pct",  "pdb",  "pdf",  "pic",   "pict", "png",  "prc",   "rtf",  "shtm", "shtml",
    "tif",  "tiff", "txt",  "vcf",  "vcs",   "xhtm", "xhtml", "xml",  "xsl",  "zip",
};
inline constexpr std::array<std::string_view, 43> KIND_MIME_TYPES = {
    "video/x-ms-asf",        // asf
    "video/avi",             // avi
    "image/bmp",             // bmp
    "text/css",              // css
    "application/msword",    // doc
    "application/msword",    // dot
    "application/epub+zip",  // epub
    "image/gif",             // gif
    "text/html",             // htm
    "text/html",             // html
    "application/x-derev-document-list",  // ixl
    "image/jpeg",            // jpe
    "image/jpeg",            // jpeg
    "image/jpeg",            // jpg
    "video/quicktime",       // mov
    "video/mpeg",            // mp2
    "video/mpeg",            // mp2v
    "audio/mpeg",            // mp3
    "video/mpeg",            // mpa
    "video/mpeg",            // mpe
    "video/mpeg",            // mpeg
    "video/mpeg",            // mpg
    "video/mpeg",            // mpv2
    "image/pict",            // pct
    "application/x-pdb",     // pdb
    "application/pdf",       // pdf
    "image/pict",            // pic
    "image/pict",            // pict
    "image/png",             // png
    "application/x-prc",     // prc
    "application/rtf",       // rtf
    "text/html",             // shtm
    "text/html",             // shtml
    "image/tiff",            // tif
    "image/tiff",            // tiff
    "text/plain",            // txt
    "text/x-vcard",          // vcf
    "text/x-vcal",           // vcs
    "application/xhtml+xml", // xhtm
    "application/xhtml+xml", // xhtml
    "text/xml",              // xml
    "text/xml",              // xsl
    "application/zip",       // zip
};

// MIME major types, numbered from 1 in this order (0: not in the table).
inline constexpr std::array<std::string_view, 8> MIME_MAJOR_TYPES = {
    "application", "audio", "image", "message", "model", "multipart", "text", "video",
};

// MIME subtypes, numbered from 1 in this order (0: not in the table). Only the subtypes the
// rules of `classify` name change an answer.
inline constexpr std::array<std::string_view, 49> MIME_SUBTYPES = {
    "avi",          "base64",       "basic",       "bmp",
    "css",          "epub+zip",     "gif",         "html",
    "java",         "jpeg",         "macbinhex40", "mpeg",
    "msword",       "octet-stream", "pdf",         "pjpeg",
    "plain",        "png",          "postscript",  "quicktime",
    "rdf+xml",      "richtext",     "rss+xml",     "rtf",
    "sgml",         "tiff",         "wav",         "x-aiff",
    "x-compressed", "x-derev-document", "x-derev-document-list", "x-dtbncx+xml",
    "x-emf",        "x-gzip-compressed", "x-jg",   "x-msdownload",
    "x-pdb",        "x-png",        "x-prc",       "x-vcal",
    "x-vcalendar",  "x-vcard",      "x-wmf",       "x-www-form-urlencoded",
    "x-xbitmap",    "x-zip-compressed", "xhtml+xml", "xml",
    "zip",
};

// The number (from 1) of a name in a sorted table, compared with A-Z folded; 0 when absent.
[[nodiscard]] std::size_t table_number(std::span<const std::string_view> table, std::string_view name);

// The kind of the page at an address (the URL bytes as the page loop keeps them). Never
// fails: an address that cannot be read is `Untyped`.
[[nodiscard]] ContentKind classify(std::string_view url);

// How much of a page of unknown kind decides whether it is text.
inline constexpr std::size_t SNIFF_BYTES = 8192;

// Whether bytes begin with a UTF-16 byte-order mark (FE FF or FF FE).
[[nodiscard]] bool has_utf16_mark(quorbel_format::ByteView bytes);

// Whether bytes look like text: a UTF-16 byte-order mark (the NULs of UTF-16 text are expected
// behind it), or no NUL among the first SNIFF_BYTES (so empty bytes are text).
[[nodiscard]] bool looks_like_text(quorbel_format::ByteView bytes);

// Whether the page at an address (the URL bytes as the page loop keeps them) is converted as
// a text page: its kind is `Text`, or with `sniff` its kind is `Untyped` and its first bytes
// (`head`, of which the first SNIFF_BYTES are looked at) look like text.
[[nodiscard]] bool is_text_page(std::string_view url, quorbel_format::ByteView head, bool sniff);

// What the first bytes of a file show it to be when they are no text.
enum class NotTextKind : std::uint8_t {
    Gzip,            // 1F 8B 08
    Bzip2,           // "BZh", a block size 1 to 9, and the magic of a block or of the end
    Xz,              // FD "7zXZ" 00
    Zstd,            // 28 B5 2F FD
    Zip,             // "PK" 03 04, "PK" 05 06 (empty) or "PK" 07 08 (spanned)
    Pdf,             // "%PDF-", a digit, ".", a digit
    Elf,             // 7F "ELF"
    WindowsProgram,  // "MZ" whose header (offset at 0x3C) begins "PE" 00 00 within the bytes looked at
    Png,             // 89 "PNG" 0D 0A 1A 0A
    Gif,             // "GIF87a" or "GIF89a"
    Jpeg,            // FF D8 FF
    Bmp,             // "BM", a size, and the four reserved bytes 0
    Tar,             // at offset 257 the magic of its first header: "ustar" 00 "00", or "ustar  " 00
    BinaryData,      // NUL bytes that neither stray NULs of a text nor UTF-16 explain
};

// A file that is no text: what it is, and for binary data the NUL bytes and the controls no text
// uses that tell it, among the bytes looked at.
struct NotText {
    NotTextKind kind = NotTextKind::BinaryData;
    std::size_t nuls = 0;
    std::size_t controls = 0;
    std::size_t looked_at = 0;
    friend bool operator==(const NotText&, const NotText&) = default;
};

// A text may hold stray NUL bytes (a tool left one, a block of them was pasted in, UTF-16 lost
// its mark), which the engines drop or show, and a few stray controls; binary records hold their
// NULs among small numbers, lengths and flags, bytes from 0x01 to 0x1F that text never uses.
// The C0 controls of text are BS (overstrikes), TAB, LF, VT, FF, CR and ESC; a head with NULs is
// binary data when it holds more of the others than STRAY_BYTES, or than one in STRAY_SHARE of
// the bytes looked at that are no NUL when that is more (a database file is mostly NULs, and
// its few other bytes are numbers among them).
inline constexpr std::size_t STRAY_BYTES = 8;
inline constexpr std::size_t STRAY_SHARE = 32;

// Whether a file read as a page is no text, from its first SNIFF_BYTES bytes (all of them when
// fewer), by the first rule that applies:
// - a signature above at its start: that kind;
// - a UTF-16 byte-order mark (FF FE or FE FF), or no NUL: text;
// - NULs that UTF-16 without a mark explains: text. Such a text of ASCII characters has a NUL in
//   every unit, all at odd offsets (little-endian) or all at even ones (big-endian); other
//   characters (U+4E00 ...) may put a few at the other parity, but a unit 00 00 is a NUL
//   character, which text seldom holds. So: at most STRAY_BYTES aligned pairs 00 00 (from
//   offset 0), and at least three times as many NULs at one parity as at the other. (Its other
//   characters may hold any control byte: U+0410 is 04 10.)
// - NULs among at most so many controls as a text holds (above): stray NULs of a text;
// - otherwise binary data, as in programs, images, databases and compressed data.
// None for text. Looks at no byte past SNIFF_BYTES; one pass, and for a head without a NUL one
// search.
[[nodiscard]] std::optional<NotText> not_text(quorbel_format::ByteView bytes);

// What a file that is no text is, as a message names it: "a gzip file", "a PDF document",
// "binary data (300 NUL bytes and 250 control bytes in its first 8192 bytes)".
[[nodiscard]] std::string not_text_what(const NotText& found);

// How to get a page out of such a file, or to do without it: "gunzip it first, and convert the
// file it holds".
[[nodiscard]] std::string_view not_text_fix(NotTextKind kind);

}  // namespace quorbel::conv::kind
