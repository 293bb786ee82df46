/*
 * Checks three things: how an address is sorted into a kind of content, how a type name is looked
 * up in a numbered table, and how the first bytes of a file are told from text. The table-driven
 * tests walk their rows under a SCOPED_TRACE, so a failure names its row and the loop goes on. The
 * kinds form a variant, which name_of flattens to a string so that rows can state them as plain
 * words. For bytes the detector gives nothing or a finding, and the finding is then turned into
 * the words of a message. The tests share no state.
 */
#include <gtest/gtest.h>

#include <string>

#include "conv/kind.hpp"

namespace {

namespace kind = quorbel::conv::kind;
using namespace std::string_literals;

// The kind as one word, with the converter of a refusal.
std::string name_of(const kind::ContentKind& k) {
    // std::visit needs a call for each alternative of the variant, so a new alternative without an
    // overload here is caught by the compiler.
    struct Namer {
        std::string operator()(const kind::Html&) const { return "Html"; }
        std::string operator()(const kind::Text&) const { return "Text"; }
        // The converter is part of the compared string, so a refusal that names the wrong
        // converter fails just like a wrong kind.
        std::string operator()(const kind::Refused& r) const { return "Refused " + std::string(r.converter); }
        std::string operator()(const kind::Untyped&) const { return "Untyped"; }
    };
    return std::visit(Namer{}, k);
}

// The address is the same for each row except for its extension, so a difference in the result
// comes from the extension alone. An "Untyped" row does not show that the extension is known:
// Addresses expects the same word for "a.htmx" and for a name without an extension.
TEST(Classify, EveryExtensionOfTheTable) {
    const struct {
        const char* extension;
        const char* kind;
    } rows[] = {
        {"asf", "Untyped"},
        {"avi", "Untyped"},
        {"bmp", "Refused FUN_10009500"},
        {"css", "Untyped"},
        {"doc", "Untyped"},
        {"dot", "Untyped"},
        {"epub", "Untyped"},
        {"gif", "Refused FUN_10009500"},
        {"htm", "Html"},
        {"html", "Html"},
        {"ixl", "Untyped"},
        {"jpe", "Refused FUN_10009500"},
        {"jpeg", "Refused FUN_10009500"},
        {"jpg", "Refused FUN_10009500"},
        {"mov", "Untyped"},
        {"mp2", "Untyped"},
        {"mp2v", "Untyped"},
        {"mp3", "Untyped"},
        {"mpa", "Untyped"},
        {"mpe", "Untyped"},
        {"mpeg", "Untyped"},
        {"mpg", "Untyped"},
        {"mpv2", "Untyped"},
        {"pct", "Untyped"},
        {"pdb", "Refused FUN_100082e0"},
        {"pdf", "Untyped"},
        {"pic", "Untyped"},
        {"pict", "Untyped"},
        {"png", "Refused FUN_10009500"},
        {"prc", "Refused FUN_100082e0"},
        {"rtf", "Untyped"},
        {"shtm", "Html"},
        {"shtml", "Html"},
        {"tif", "Untyped"},
        {"tiff", "Untyped"},
        {"txt", "Text"},
        {"vcf", "Refused FUN_10008010"},
        {"vcs", "Refused FUN_10008010"},
        {"xhtm", "Html"},
        {"xhtml", "Html"},
        {"xml", "Refused FUN_10007ce0"},
        {"xsl", "Refused FUN_10007ce0"},
        {"zip", "Untyped"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.extension);
        // The left side is a std::string, so the comparison with the row's const char* goes by
        // content and not by pointer.
        EXPECT_EQ(name_of(kind::classify(std::string("file:///C:/d/page.") + row.extension)), row.kind);
    }
}

// The scheme decides first: http and https are refused whatever the extension, while ftp, mailto
// and addresses without a scheme stay untyped even with ".htm". For file addresses a query is cut
// before the extension is taken but a fragment is not, so "page.html?x=1" is Html and
// "page.html#top" is Untyped. A dot in a folder name gives no extension, "%2E" counts as a dot,
// and letter case is ignored. A name of 255 bytes before ".htm" is still typed; one of 256 is not.
TEST(Classify, Addresses) {
    const struct {
        // A std::string and not a const char*, because the two rows at the length limit are put
        // together at run time.
        std::string url;
        const char* kind;
    } cases[] = {
        {"file:///C:/docs/Read.Me.TXT", "Text"},
        {"file:///C:/notes.d/readme", "Untyped"},
        {"file:///C:/page.html?x=1", "Html"},
        {"file:///C:/page.html#top", "Untyped"},
        {"file:///C:/a.", "Untyped"},
        {"file:///C:/a", "Untyped"},
        {"file:///C:a.htm", "Html"},
        {"file:///C:.htm", "Html"},
        {"file:///d\\x.d\\a", "Untyped"},
        {"http://example.org/a.htm", "Refused FUN_100102b0"},
        {"HTTPS://example.org/", "Refused FUN_100102b0"},
        {"ftp://h/a.htm", "Untyped"},
        {"mailto:a.htm", "Untyped"},
        {"a.htm", "Untyped"},
        {"x.html", "Untyped"},
        {"file:x.html", "Untyped"},
        {"FILE:///C:/A.HTM", "Html"},
        {"file:///C:/a%2Etxt", "Text"},
        {"file:///C:/a%2etXt", "Text"},
        {"file://srv/share/a.xhtml", "Html"},
        {"file:///" + std::string(256, 'a') + ".htm", "Untyped"},
        {"file:///" + std::string(255, 'a') + ".htm", "Html"},
        {"file:///a.htmx", "Untyped"},
        {"file:///a.ht", "Untyped"},
    };
    for (const auto& c : cases) {
        // The trace is cut to 40 bytes to keep the rows of more than 255 bytes readable; classify
        // still gets the whole address.
        SCOPED_TRACE(c.url.substr(0, 40));
        EXPECT_EQ(name_of(kind::classify(c.url)), c.kind);
    }
}

// Numbers start at 1, which leaves 0 free to mean that the name is not in the table. Callers have
// to test for 0 before using the number as a position.
TEST(TableNumber, HalvingWithFoldedCase) {
    EXPECT_EQ(kind::table_number(kind::MIME_MAJOR_TYPES, "application"), 1u);
    EXPECT_EQ(kind::table_number(kind::MIME_MAJOR_TYPES, "TEXT"), 7u);
    EXPECT_EQ(kind::table_number(kind::MIME_MAJOR_TYPES, "Video"), 8u);
    // A beginning of an entry is no match: "tex" must not find "text", and the empty name must not
    // find the entry where the search happens to stop.
    EXPECT_EQ(kind::table_number(kind::MIME_MAJOR_TYPES, "tex"), 0u);
    EXPECT_EQ(kind::table_number(kind::MIME_MAJOR_TYPES, ""), 0u);
    EXPECT_EQ(kind::table_number(kind::MIME_SUBTYPES, "AVI"), 1u);
    EXPECT_EQ(kind::table_number(kind::MIME_SUBTYPES, "html"), 8u);
    // "x-vcal" is the beginning of its neighbour "x-vcalendar", so the comparison has to take the
    // lengths into account to tell 40 from 41.
    EXPECT_EQ(kind::table_number(kind::MIME_SUBTYPES, "x-vcal"), 40u);
    EXPECT_EQ(kind::table_number(kind::MIME_SUBTYPES, "x-vcalendar"), 41u);
    EXPECT_EQ(kind::table_number(kind::MIME_SUBTYPES, "zip"), 49u);
    EXPECT_EQ(kind::table_number(kind::MIME_SUBTYPES, "x-ms-asf"), 0u);
}

// `piece` written `times` times.
std::string repeated(const std::string& piece, std::size_t times) {
    // Appending whole std::strings carries their sizes along, so pieces with NUL bytes are
    // repeated in full. With `times` 0 the result is empty.
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// What a file read as a page is by its first bytes: what a message names it, or "text". The
// boundaries of the rules stand side by side.
TEST(NotText, SignaturesAndNulsThatNoTextExplains) {
    // Signatures need more than their first letters: gzip also needs method 8, bzip2 a block mark
    // after "BZh9", and %PDF- a version digit. The second MZ row points its header to offset
    // 0x100, beyond its 64 bytes, and so stays text. In the tar rows 9 bytes of name and 248 NULs
    // put "ustar" at offset 257. Literals split in two, such as "\x7F" "ELF", keep the following
    // characters out of the escape.
    const struct {
        const char* name;
        // Built from ""s literals, which keep the NUL bytes inside them; a const char* would end
        // at the first one and most of the binary rows would lose their point.
        std::string bytes;
        // For binary data both counts must be exact. The rule seen in the rows: at least one NUL,
        // more than 8 control bytes, and more than one control in 32 bytes that are not NUL. Nine
        // controls in 288 such bytes are exactly one in 32 and pass as text; in 287 they do not.
        // In the database row 3 controls of the header and 2 in each of 12 records make 27, since
        // \x0D is a control of text.
        std::string what;
    } cases[] = {
        {"empty", ""s, "text"},
        {"HTML", "<p>caf\xC3\xA9</p>\n"s, "text"},
        {"gzip, its header naming the file", "\x1F\x8B\x08\x08\x00\x00\x00\x00\x00\x03page.html\0\xB3"s, "a gzip file"},
        {"1F 8B of another method than deflate", "\x1F\x8B\x07 no archive"s, "text"},
        {"bzip2, its first block", "BZh91AY&SY\x12\x34"s, "a bzip2 file"},
        {"bzip2 of nothing", "BZh9\x17\x72\x45\x38\x50\x90\0\0\0\0"s, "a bzip2 file"},
        {"BZh in a sentence", "BZh9 is a block size\n"s, "text"},
        {"xz", "\xFD" "7zXZ\0\0\x04"s, "an xz file"},
        {"zstd", "\x28\xB5\x2F\xFD\x04\x00"s, "a zstd file"},
        {"zip", "PK\x03\x04\x14\0\0\0"s, "a zip archive"},
        {"empty zip", "PK\x05\x06"s + std::string(18, '\0'), "a zip archive"},
        {"spanned zip", "PK\x07\x08PK\x03\x04"s, "a zip archive"},
        {"PK in a sentence", "PK is a sign\n"s, "text"},
        {"PDF", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"s, "a PDF document"},
        {"%PDF- without its version", "%PDF-x.y\n"s, "text"},
        {"ELF", "\x7F" "ELF\x02\x01\x01\0"s, "a program (an ELF executable)"},
        // The DOS header's field at 0x3C names the offset of the "PE" header: 0x40.
        {"Windows program", "MZ"s + std::string(58, '\x90') + "\x40\0\0\0PE\0\0"s, "a program (a Windows executable)"},
        {"MZ whose header lies past the bytes", "MZ"s + std::string(58, '\x90') + "\0\x01\0\0"s, "text"},
        {"PNG", "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"s, "a PNG image"},
        {"GIF87a", "GIF87a\x01\0\x01\0"s, "a GIF image"},
        {"GIF89a", "GIF89a\x01\0\x01\0"s, "a GIF image"},
        {"JPEG", "\xFF\xD8\xFF\xE0\0\x10JFIF\0"s, "a JPEG image"},
        {"BMP: its size, then reserved words of 0", "BM\x46\0\0\0\0\0\0\0\x36\0\0\0"s, "a BMP image"},
        {"BM in a word", "BMW\n"s, "text"},
        {"UTF-16LE behind its mark", "\xFF\xFE<\0p\0>\0h\0i\0"s, "text"},
        {"UTF-16BE behind its mark", "\xFE\xFF\0<\0p\0>\0h\0i"s, "text"},
        {"UTF-16LE without a mark", "<\0p\0>\0h\0e\0l\0l\0o\0<\0/\0p\0>\0"s, "text"},
        {"UTF-16BE without a mark", "\0<\0p\0>\0h\0e\0l\0l\0o\0<\0/\0p\0>"s, "text"},
        // U+0410 is 04 10 in UTF-16BE: controls that UTF-16 explains with its NULs. U+4E00 puts a
        // NUL at the other parity; three to one still reads as UTF-16.
        {"UTF-16BE, three U+4E00 to nine U+0410 and blank", repeated("\x04\x10\0 "s, 9) + repeated("\x4E\0"s, 3), "text"},
        {"UTF-16BE, four U+4E00 to nine U+0410 and blank", repeated("\x04\x10\0 "s, 9) + repeated("\x4E\0"s, 4),
         "binary data (13 NUL bytes and 18 control bytes in its first 44 bytes)"},
        {"UTF-16LE with eight NUL characters", repeated("\x10\x04 \0"s, 20) + repeated("\0\0"s, 8), "text"},
        {"UTF-16LE with nine NUL characters", repeated("\x10\x04 \0"s, 20) + repeated("\0\0"s, 9),
         "binary data (38 NUL bytes and 40 control bytes in its first 98 bytes)"},
        {"NULs without controls: UTF-32LE of ASCII", repeated("a\0\0\0"s, 10), "text"},
        {"a hundred stray NULs", repeated("\0ab"s, 100), "text"},
        {"a block of NULs", "<p>"s + std::string(150, '\0') + "</p>", "text"},
        {"NULs and eight controls", repeated("\0ab"s, 4) + "\x01\x02\x03\x04\x05\x06\x07\x0E", "text"},
        {"NULs and nine controls", repeated("\0ab"s, 4) + "\x01\x02\x03\x04\x05\x06\x07\x0E\x0F",
         "binary data (4 NUL bytes and 9 control bytes in its first 21 bytes)"},
        {"nine controls in 288 bytes besides NULs: one in 32",
         repeated("\0ab"s, 4) + "\x01\x02\x03\x04\x05\x06\x07\x0E\x0F" + std::string(271, 'x'), "text"},
        {"nine controls in 287 bytes besides NULs",
         repeated("\0ab"s, 4) + "\x01\x02\x03\x04\x05\x06\x07\x0E\x0F" + std::string(270, 'x'),
         "binary data (4 NUL bytes and 9 control bytes in its first 291 bytes)"},
        // A database page: its header, then numbers among NULs; a page of text holding a block of
        // NULs as long has no such controls.
        {"mostly NULs, with numbers among them",
         "SQLite format 3\0\x10\0\x01\x01\0\x40\x20\x20"s + std::string(80, '\0') +
             repeated("\x0D\0\0\0\x02\x0F\x8A\0"s, 12) + std::string(1000, '\0'),
         "binary data (1131 NUL bytes and 27 control bytes in its first 1200 bytes)"},
        {"the controls of text do not count", repeated("\0ab"s, 4) + repeated("\b\t\n\v\f\r\x1B"s, 2) + "\x01\x02\x03\x04",
         "text"},
        {"controls without a NUL", "\x01\x02\x03\x04\x05\x06\x07\x0E\x0F\x10\x11\x12"s, "text"},
        {"NULs and controls past the first 8 KiB", std::string(8192, 'a') + repeated("\0\x01"s, 100), "text"},
        {"tar, POSIX", "page.html"s + std::string(248, '\0') + "ustar\0" "00"s, "a tar archive"},
        {"tar, GNU", "page.html"s + std::string(248, '\0') + "ustar  \0"s, "a tar archive"},
        {"ustar in a text at 257", std::string(257, 'x') + "ustar is no archive", "text"},
    };
    // In the UTF-16 rows the NULs are weighed by even and odd offset. Nine against three is three
    // to one and still text; nine against four is not, which leaves 13 NULs and 18 controls in 44
    // bytes. With nine NUL characters the offsets stand 29 to 9, still above three to one, so
    // there it is the ninth NUL character that tips the result.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = kind::not_text(quorbel_format::as_bytes(c.bytes));
        // `found` is dereferenced only when it holds a finding; nothing found is written as
        // "text". The finding itself carries the counts, as the message is made from it without
        // the bytes.
        EXPECT_EQ(found ? kind::not_text_what(*found) : "text", c.what);
    }
}

// The advice depends on the kind alone, so it needs no finding and no counts. The wording follows
// what can be done: compressed single files hold one file, archives hold pages, images can be
// shown on a page, and programs are left out.
TEST(NotText, FixOfEachKind) {
    const struct {
        kind::NotTextKind kind;
        const char* fix;
    } cases[] = {
        {kind::NotTextKind::Gzip, "gunzip it first, and convert the file it holds"},
        {kind::NotTextKind::Bzip2, "bunzip2 it first, and convert the file it holds"},
        {kind::NotTextKind::Xz, "unxz it first, and convert the file it holds"},
        {kind::NotTextKind::Zstd, "unzstd it first, and convert the file it holds"},
        {kind::NotTextKind::Zip, "unzip it first, and convert the pages it holds"},
        {kind::NotTextKind::Tar, "untar it first (tar -xf), and convert the pages it holds"},
        {kind::NotTextKind::Pdf, "save it as HTML or text first, or leave it out"},
        {kind::NotTextKind::Elf, "leave it out: a program is no page"},
        {kind::NotTextKind::WindowsProgram, "leave it out: a program is no page"},
        {kind::NotTextKind::Png, "show it on a page with <img>, or leave it out"},
        {kind::NotTextKind::Gif, "show it on a page with <img>, or leave it out"},
        {kind::NotTextKind::Jpeg, "show it on a page with <img>, or leave it out"},
        {kind::NotTextKind::Bmp, "show it on a page with <img>, or leave it out"},
        {kind::NotTextKind::BinaryData, "leave it out, or save it as HTML or text first"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fix);
        EXPECT_EQ(kind::not_text_fix(c.kind), c.fix);
    }
}

}  // namespace
