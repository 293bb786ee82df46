/*
 * Checks how the bytes of a list file become documents, from the choice of charset to the finished
 * fields. decode_list gives text and a utf8 flag; read_list_bytes starts from bytes and a path,
 * which shows up in messages and as the base of relative paths; read_list starts from a file on
 * disk. The spans of a document index the decoded text returned beside it, so they must be cut
 * from that text and not from the input bytes. Messages are compared whole, so a change of wording
 * in the reader shows up here. list_path and list_folder are tested on their own, and the sources
 * expected from a read follow the same path rules.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag.hpp"
#include "ixl/list.hpp"
#include "support/bytes.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace ixl = quorbel::ixl;
using quorbel::test::bytes_of;
using quorbel::test::hex;
using quorbel::test::TempDir;

// Ends the E0010 messages below except the one for U+0000, which ends in ixl::NUL_FIX. It is
// spelled out here, so the reader's wording cannot change without this test noticing.
constexpr std::string_view NOT_A_LIST_FIX =
    "fix the XML at the line:column given above (an <vErazODocumentList> of <vErazODocument> elements), or save "
    "the list again from vErazO";

// Puts a CR before each LF without looking for one already there: "a\nb" becomes "a\r\nb", but a
// text that already has CR LF would get a second CR. Pass it text with bare LF only.
std::string with_crlf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The charset rule

struct CharsetCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::optional<std::string> text;  // none: refused
    // Compared only when text is set, so the refused rows leave it out. It tells how the charset
    // was settled, not what the bytes hold: an ASCII file without declaration is valid UTF-8 and
    // still expects false.
    bool utf8 = false;
};

// A byte-order mark or a declaration of UTF-8 makes the text UTF-8, and it must then be valid. On
// the other roads the decoded text passes only if it is all ASCII, which is why C3 A9 without a
// declaration is refused although it is valid UTF-8.
TEST(ListCharset, EachRoadEndsInUtf8OrTheAsciiTest) {
    const std::string e_acute = "\xC3\xA9";
    const std::string declared = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    // The "<a" and 4100 blanks, then one more blank, put the word encoding at offset 4103, past
    // the first 4096 bytes. No '>' comes before it, so the size limit alone hides the declaration.
    const std::string far_declaration = "<a" + std::string(4100, ' ') + " encoding=\"UTF-8\">\xC3\xA9</a>";
    // Expected texts with NULs are built with an explicit length, since a std::string made from a
    // plain literal would stop at the first zero. In the row with "encodings", the first match is
    // followed by 's' instead of '=', and the search does not go on to the real declaration after
    // it.
    const std::vector<CharsetCase> cases = {
        {"empty file", {}, "", false},
        {"ASCII without declaration", bytes_of("<a>x</a>"), "<a>x</a>", false},
        {"UTF-8 without declaration", bytes_of("<a>" + e_acute + "</a>"), std::nullopt},
        {"UTF-8 declared in lower case", bytes_of(declared + "<a>" + e_acute + "</a>"),
         declared + "<a>" + e_acute + "</a>", true},
        {"UTF-8 declared in capitals, blanks around = and inside the quotes",
         bytes_of("<?xml version='1.0' ENCODING \t= ' UTF-8 '?><a>" + e_acute + "</a>"),
         "<?xml version='1.0' ENCODING \t= ' UTF-8 '?><a>" + e_acute + "</a>", true},
        {"UTF-8 declared but not valid", bytes_of(declared + "<a>\xE9</a>"), std::nullopt},
        {"ISO-8859-1 declared, ASCII only",
         bytes_of("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>"),
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", false},
        {"ISO-8859-1 declared with an e acute", bytes_of("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>"),
         std::nullopt},
        {"windows-1252 declared, an undefined byte", bytes_of("<?xml encoding=\"windows-1252\"?><a>\x81</a>"),
         std::nullopt},
        {"a name the table cannot find (GBK) changes nothing",
         bytes_of("<?xml version=\"1.0\" encoding=\"GBK\"?><a/>"), "<?xml version=\"1.0\" encoding=\"GBK\"?><a/>",
         false},
        {"byte-order mark and valid UTF-8", hex("EF BB BF 3C 61 3E C3 A9 3C 2F 61 3E"), "<a>" + e_acute + "</a>",
         true},
        {"byte-order mark and broken UTF-8", hex("EF BB BF 3C 61 3E E9 3C 2F 61 3E"), std::nullopt},
        {"byte-order mark alone", hex("EF BB BF"), "", true},
        {"UTF-16LE with its mark, ASCII", hex("FF FE 3C 00 61 00 2F 00 3E 00"), "<a/>", false},
        {"UTF-16BE with its mark, ASCII", hex("FE FF 00 3C 00 61 00 2F 00 3E"), "<a/>", false},
        {"UTF-16LE with its mark and an e acute", hex("FF FE 3C 00 E9 00 3E 00"), std::nullopt},
        {"UTF-16LE without mark: a zero among the first four bytes, taken as bytes",
         hex("3C 00 61 00 2F 00 3E 00"), std::string("<\0a\0/\0>\0", 8), false},
        {"a zero in a file of three bytes is no sign of UTF-16", hex("3C 00 3E"), std::string("<\0>", 3), false},
        {"the declaration after the first '>' does not count",
         bytes_of("<?xml version=\"1.0\"?><a encoding=\"UTF-8\">" + e_acute + "</a>"), std::nullopt},
        {"the declaration past the first 4096 bytes does not count", bytes_of(far_declaration), std::nullopt},
        {"only the first 'encoding' is read",
         bytes_of("<?xml encodings encoding=\"UTF-8\"?><a>" + e_acute + "</a>"), std::nullopt},
        {"the name must end at the same quote",
         bytes_of("<?xml encoding=\"UTF-8'?><a>" + e_acute + "</a>"), std::nullopt},
        {"a prefix under 8 bytes holds no declaration", bytes_of("<a>" + e_acute + "</a>"), std::nullopt},
    };
    for (const CharsetCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = ixl::decode_list(c.bytes);
        // Must be an ASSERT: past this point both sides are set or both are empty, which the
        // dereferences below rely on. A mismatch ends the whole test, so later rows are not run.
        ASSERT_EQ(decoded.has_value(), c.text.has_value());
        if (!decoded) continue;
        EXPECT_EQ(decoded->text, *c.text);
        EXPECT_EQ(decoded->utf8, c.utf8);
    }
}

// ---------------------------------------------------------------------------------------------
// Failures

TEST(ListRead, FailuresAreFinishedMessagesWithTheirCodes) {
    // The bytes are handed over directly; this path is what the "file:" line of each message
    // shows.
    const std::filesystem::path list = "/lists/x.ixl";
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;
        // The code is not part of the message; code_of has to find it from the wording.
        std::string_view code;
    };
    // The shared end of the E0010 messages. It opens with a line break, so the rows join it
    // straight to their first line.
    const std::string tail = "\n  file: /lists/x.ixl\n  referenced by: command line\n  fix: " + std::string(NOT_A_LIST_FIX);
    // Positions are line:column counted from 1: in the DOCTYPE row 2:13 is the '[', and in the row
    // pushed below 1:2 is the zero after '<'. That last row has 17 characters of two bytes each,
    // hence the length 34. Its digit 1 is written \x31 because \0 followed by a plain 1 would be
    // read as the single octal escape \01.
    std::vector<Case> cases = {
        {"empty file", "",
         "error: the list cannot be read as an vErazO list: not a valid .ixl file: no element found at 1:1" + tail,
         "E0010"},
        {"document type declaration",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE l [<!ENTITY e \"x\">]>\n<l>&e;</l>",
         "error: the list cannot be read as an vErazO list: not a valid .ixl file: document type declarations are "
         "not allowed at 2:13" + tail,
         "E0010"},
        {"no document element", "<vErazODocumentList><Document/></vErazODocumentList>",
         "error: the list cannot be read as an vErazO list: the .ixl file has no <vErazODocument>" + tail, "E0010"},
        {"a character over U+007F in an undeclared list", "<vErazODocument><Title>\xC3\xA9</Title></vErazODocument>",
         "error: FUN_100590c0: the list holds a character over U+007F in a charset whose conversion (FUN_10001db0) "
         "is not ported (no XML declaration = windows-1252, UTF-16, another declared charset, or UTF-8 that is not "
         "valid)\n  file: /lists/x.ixl\n  referenced by: command line\n"
         "  fix: save the list in UTF-8 with <?xml version=\"1.0\" encoding=\"UTF-8\"?> as its first line",
         "E0000"},
    };
    // A list in UTF-16 without its byte-order mark: its bytes are valid UTF-8 holding NULs.
    cases.push_back({"UTF-16LE without its mark",
                     std::string("<\0?\0x\0m\0l\0 \0v\0=\0\"\0\x31\0\"\0?\0>\0<\0a\0/\0>\0", 34),
                     "error: the list cannot be read as an vErazO list: not a valid .ixl file: the character U+0000, "
                     "which XML cannot hold (a list in UTF-16 without its byte-order mark reads so) at 1:2\n"
                     "  file: /lists/x.ixl\n  referenced by: command line\n  fix: " + std::string(ixl::NUL_FIX),
                     "E0010"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = ixl::read_list_bytes(bytes_of(c.bytes), list);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error(), c.error);
        // code_of takes the message without its leading "error: ", which is seven characters long.
        EXPECT_EQ(quorbel::diag::code_of(read.error().substr(std::string_view("error: ").size())), c.code);
    }
}

// The words in parentheses are the operating system's own text and error number, 2 for a missing
// entry and 21 for a directory, so the expected strings depend on the platform, here as on Linux.
TEST(ListRead, AFileThatCannotBeReadIsE0009) {
    const TempDir dir;
    const std::string fix = "\n  referenced by: command line\n  fix: check the path of the .ixl file and that it is readable";
    const auto missing = ixl::read_list(dir / "missing.ixl");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "error: cannot read the list (No such file or directory (os error 2))\n  file: " +
                                   (dir / "missing.ixl").string() + fix);
    EXPECT_EQ(quorbel::diag::code_of(missing.error().substr(7)), "E0009");

    // A directory is found by its path, so this covers a failure other than a missing name. On
    // Linux, opening a directory for reading can succeed, and it is the read that then fails.
    std::filesystem::create_directory(dir / "folder.ixl");
    const auto folder = ixl::read_list(dir / "folder.ixl");
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error(), "error: cannot read the list (Is a directory (os error 21))\n  file: " +
                                  (dir / "folder.ixl").string() + fix);
}

// Where the file system tells letter case apart, SITE.IXL does not exist, and the test passes only
// if the reader goes on to find a name that differs in case alone.
TEST(ListRead, AListNamedInAnotherLetterCaseIsRead) {
    const TempDir dir;
    dir.write("site.ixl", "<vErazODocumentList><vErazODocument><Source><Sources/></Source></vErazODocument>"
                          "</vErazODocumentList>");
    const auto read = ixl::read_list(dir / "SITE.IXL");
    ASSERT_TRUE(read.has_value()) << read.error();
    ASSERT_EQ(read->documents.size(), 1U);
}

// ---------------------------------------------------------------------------------------------
// Documents

// A list of two documents as vErazO writes them (CR LF line ends, comments), read from disk.
constexpr std::string_view TWO_DOCUMENTS = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- written by hand -->
<vErazODocumentList>
  <vErazODocument>
    <Source>
      <Sources>
        <!-- the start page first -->
        <Path>site\index.html</Path>
        <Path>  </Path>
        <Path>C:\Users\me\site\more.html</Path>
      </Sources>
    </Source>
    <Destination>
      <Title> Caf&#233; guide </Title>
      <Files><Path>out\</Path></Files>
    </Destination>
    <LinkOptions>
      <MaximumDepth value="+2"/>
      <Exclude><Pattern> WC:*.pdf </Pattern><Pattern/><Pattern>RE:^x</Pattern></Exclude>
      <ExternalDocuments>
        <Specification><Prefix>http://a/</Prefix><Path> other.pdb </Path><LookUp value="ByID"/></Specification>
        <Specification><Prefix> </Prefix><Path>none.pdb</Path></Specification>
        <Specification><Prefix>http://b/</Prefix></Specification>
      </ExternalDocuments>
    </LinkOptions>
    <Targets><Export value="All"/></Targets>
    <Messages><Title>Welcome</Title></Messages>
    <Bookmarks><Document><Path> marks\b.htm </Path></Document></Bookmarks>
  </vErazODocument>
  <vErazODocument>
    <Source><Sources/></Source>
    <Destination><Title>Second</Title></Destination>
    <TableOptions><IgnoreTables value="maybe"/></TableOptions>
  </vErazODocument>
</vErazODocumentList>
)";

TEST(ListRead, ATwoDocumentListGivesEveryField) {
    const TempDir dir;
    // The spans are cut from this string further down. That is valid only because read->text is
    // required to equal it, so the CR LF line ends must come through decoding untouched and count
    // in the offsets.
    const std::string text = with_crlf(TWO_DOCUMENTS);
    dir.write("lists/two.ixl", text);
    const std::filesystem::path list = dir / "lists/two.ixl";
    const std::string folder = (dir / "lists").string();
    const auto read = ixl::read_list(list);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->text, text);
    ASSERT_EQ(read->documents.size(), 2U);

    const ixl::ListDocument& first = read->documents[0];
    ASSERT_TRUE(first.sources_span.has_value());
    // The span starts right after the opening tag and ends right before the closing one, so it
    // takes in the comment, the blank Path and the white space at both ends.
    EXPECT_EQ(text.substr(first.sources_span->begin, first.sources_span->end - first.sources_span->begin),
              "\r\n        <!-- the start page first -->\r\n        <Path>site\\index.html</Path>\r\n"
              "        <Path>  </Path>\r\n        <Path>C:\\Users\\me\\site\\more.html</Path>\r\n      ");
    // Three Paths give two sources. The blank one is dropped, the relative one keeps its subfolder
    // with '/' for the backslash, and the one with a drive letter keeps just its last name, looked
    // for beside the list.
    EXPECT_EQ(first.sources, (std::vector<std::string>{folder + "/site/index.html", folder + "/more.html"}));
    // The outer blanks are trimmed and the reference &#233; is resolved to its UTF-8 bytes C3 A9.
    EXPECT_EQ(first.title, "Caf\xC3\xA9 guide");
    // Unlike the sources, the destination stays as written, with its backslash and without the
    // list's folder.
    EXPECT_EQ(first.destination, std::optional<std::string>("out\\"));
    ASSERT_TRUE(first.depth_span.has_value());
    // The span covers the attribute value between its quotes, sign included, while depth_value
    // holds the number read from it.
    EXPECT_EQ(text.substr(first.depth_span->begin, first.depth_span->end - first.depth_span->begin), "+2");
    EXPECT_EQ(first.depth_value, 2U);
    // Patterns are trimmed and the empty element is dropped; the order of the rest is kept.
    EXPECT_EQ(first.excludes, (std::vector<std::string>{"WC:*.pdf", "RE:^x"}));
    // A Specification counts here if its Prefix is not blank. Without a Path it still counts, with
    // an empty document, so the second of the three is left out and the third stays.
    EXPECT_EQ(first.externals,
              (std::vector<quorbel::cli::ExternalPair>{{"http://a/", "other.pdb"}, {"http://b/", ""}}));
    EXPECT_TRUE(first.export_all);
    // The bookmarks path is trimmed and made local like a source, in contrast to the destination
    // above.
    EXPECT_EQ(first.options.bookmarks_file, std::optional<std::string>(folder + "/marks/b.htm"));
    EXPECT_EQ(first.options.messages[quorbel::MESSAGE_TITLE], std::optional<std::string>("Welcome"));
    // The options keep all three Specifications, including the one with a blank Prefix that
    // externals leaves out.
    EXPECT_EQ(first.options.specifications.size(), 3U);
    EXPECT_FALSE(first.options.list_not_utf8);
    EXPECT_EQ(first.options.maximum_depth, 2U);

    const ixl::ListDocument& second = read->documents[1];
    ASSERT_TRUE(second.sources_span.has_value());
    // The search can only hit the second document, because the first one writes an opening
    // <Sources> tag without the slash.
    const std::size_t after = text.find("<Sources/>") + std::string_view("<Sources/>").size();
    // An empty element gives an empty range right after its tag rather than no range, so a
    // document with an empty Sources differs from one without any.
    EXPECT_EQ(*second.sources_span, (quorbel::ixl::xml::Range{after, after}));
    EXPECT_TRUE(second.sources.empty());
    EXPECT_EQ(second.title, "Second");
    EXPECT_FALSE(second.destination.has_value());
    EXPECT_FALSE(second.depth_span.has_value());
    EXPECT_EQ(second.depth_value, 0U);
    EXPECT_FALSE(second.export_all);
    EXPECT_FALSE(second.options.bookmarks_file.has_value());
    // A value that is not understood does not fail the read; it is kept as a note made of the
    // element path and the value as written.
    EXPECT_EQ(second.options.notes, (std::vector<std::string>{"TableOptions/IgnoreTables: maybe"}));
}

// The fields of a document that are not at their defaults, one line each.
std::string describe(const ixl::ListDocument& d, std::string_view text) {
    // Fields at their defaults add no line, so an expected text also proves that the other fields
    // printed here were not set. Messages, notes and specifications are not printed, so a row says
    // nothing about them.
    std::string out;
    // Ranges are half-open: end is the offset after the last byte, so the length is end minus
    // begin. The text passed in must be the decoded text that the spans belong to.
    auto cut = [&](quorbel::ixl::xml::Range r) { return std::string(text.substr(r.begin, r.end - r.begin)); };
    // Tests whether the span is there, not whether it is empty: an empty Sources prints
    // sources_span=[] and a missing one prints nothing. The brackets make blanks at the ends
    // visible.
    if (d.sources_span) out += "sources_span=[" + cut(*d.sources_span) + "]\n";
    for (const auto& s : d.sources) out += "source=" + s + "\n";
    if (!d.title.empty()) out += "title=" + d.title + "\n";
    for (const auto& e : d.excludes) out += "exclude=" + e + "\n";
    for (const auto& e : d.externals) out += "external=" + e.prefix + "|" + e.document + "\n";
    if (d.destination) out += "destination=" + *d.destination + "\n";
    if (d.depth_span) out += "depth_span=[" + cut(*d.depth_span) + "]\n";
    // Zero is the default, so a value that could not be read shows as a depth_span line without
    // this one. 4294967295 prints both lines, while 4294967296 is one past 32 bits and prints the
    // span alone.
    if (d.depth_value != 0) out += "depth_value=" + std::to_string(d.depth_value) + "\n";
    if (d.export_all) out += "export_all\n";
    if (d.options.bookmarks_file) out += "bookmarks_file=" + *d.options.bookmarks_file + "\n";
    if (d.options.list_not_utf8) out += "list_not_utf8\n";
    return out;
}

TEST(ListRead, DocumentFieldsCaseByCase) {
    struct Case {
        const char* name;
        std::string body;  // inside <vErazODocument>
        // Lines stand in the order in which describe writes them, not in the order of the elements
        // in body.
        std::string fields;
    };
    // The first row has six Paths and five sources: the blank one goes, while the drive path and
    // the server path both come down to lists/a.htm and are both kept, so duplicates are not
    // merged. In the second row a comment or an element before the text makes the Path count as
    // missing, even though text follows it.
    const std::vector<Case> cases = {
        {"sources made local",
         "<Source><Sources><Path>  </Path><Path> a\\b.htm </Path><Path>C:\\site\\a.htm</Path>"
         "<Path>\\\\server\\share\\a.htm</Path><Path>/abs/a.htm</Path><Path>\\top\\a.htm</Path></Sources></Source>",
         "sources_span=[<Path>  </Path><Path> a\\b.htm </Path><Path>C:\\site\\a.htm</Path>"
         "<Path>\\\\server\\share\\a.htm</Path><Path>/abs/a.htm</Path><Path>\\top\\a.htm</Path>]\n"
         "source=lists/a/b.htm\nsource=lists/a.htm\nsource=lists/a.htm\nsource=/abs/a.htm\nsource=/top/a.htm\n"
         "list_not_utf8\n"},
        {"a Path that is not a text first is missing",
         "<Source><Sources><Path><!--c-->a.htm</Path><Path><b/>x</Path></Sources></Source>",
         "sources_span=[<Path><!--c-->a.htm</Path><Path><b/>x</Path>]\nlist_not_utf8\n"},
        {"a '>' in an attribute value of Sources",
         "<Source><Sources note=\"a>b\"><Path>a.htm</Path></Sources></Source>",
         "sources_span=[<Path>a.htm</Path>]\nsource=lists/a.htm\nlist_not_utf8\n"},
        {"an empty Sources with a '>' in an attribute value", "<Source><Sources note='a>b'/></Source>",
         "sources_span=[]\nlist_not_utf8\n"},
        {"MaximumDepth is not trimmed here", "<LinkOptions><MaximumDepth value=\" 3\"/></LinkOptions>",
         "depth_span=[ 3]\nlist_not_utf8\n"},
        {"MaximumDepth past 32 bits", "<LinkOptions><MaximumDepth value=\"4294967296\"/></LinkOptions>",
         "depth_span=[4294967296]\nlist_not_utf8\n"},
        {"MaximumDepth at 32 bits", "<LinkOptions><MaximumDepth value=\"4294967295\"/></LinkOptions>",
         "depth_span=[4294967295]\ndepth_value=4294967295\nlist_not_utf8\n"},
        {"MaximumDepth without a value", "<LinkOptions><MaximumDepth/></LinkOptions>", "list_not_utf8\n"},
        {"Export ALL", "<Targets><Export value=\"ALL\"/></Targets>", "export_all\nlist_not_utf8\n"},
        {"Export 'all ' is not all", "<Targets><Export value=\"all \"/></Targets>", "list_not_utf8\n"},
        {"a Specification with a Prefix and no Path, one with an empty Prefix",
         "<LinkOptions><ExternalDocuments><Specification><Prefix>p</Prefix></Specification>"
         "<Specification><Prefix></Prefix><Path>q.pdb</Path></Specification></ExternalDocuments></LinkOptions>",
         "external=p|\nlist_not_utf8\n"},
        {"only the first Destination is read",
         "<Destination><Title>One</Title></Destination><Destination><Title>Two</Title>"
         "<Files><Path>x.pdb</Path></Files></Destination>",
         "title=One\nlist_not_utf8\n"},
        {"a blank destination is none", "<Destination><Files><Path> \t</Path></Files></Destination>",
         "list_not_utf8\n"},
        {"a blank bookmarks file is none", "<Bookmarks><Document><Path> </Path></Document></Bookmarks>",
         "list_not_utf8\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No XML declaration is written, which is why the expected fields of each row end with
        // list_not_utf8 although the text is plain ASCII.
        const std::string text = "<vErazODocumentList><vErazODocument>" + c.body + "</vErazODocument></vErazODocumentList>";
        // The relative path makes "lists" the folder that the expected sources start with.
        const auto read = ixl::read_list_bytes(bytes_of(text), "lists/x.ixl");
        ASSERT_TRUE(read.has_value()) << read.error();
        ASSERT_EQ(read->documents.size(), 1U);
        EXPECT_EQ(describe(read->documents[0], read->text), c.fields);
    }
}

// Documents are found by element name at whatever depth, without a vErazODocumentList around them
// and despite the default namespace. The order is that of the opening tags, so A comes before the
// B nested in it, and A keeps its own title.
TEST(ListRead, EveryDocumentElementCountsInDocumentOrder) {
    // The root itself, one nested in another (after its parent), one under another element.
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vErazODocument xmlns=\"urn:x\"><Destination><Title>A</Title>"
        "</Destination><vErazODocument><Destination><Title>B</Title></Destination></vErazODocument>"
        "<group><vErazODocument><Destination><Title>C</Title></Destination></vErazODocument></group>"
        "</vErazODocument>";
    const auto read = ixl::read_list_bytes(bytes_of(text), "x.ixl");
    ASSERT_TRUE(read.has_value()) << read.error();
    std::vector<std::string> titles;
    for (const auto& d : read->documents) {
        titles.push_back(d.title);
        // The text is all ASCII, so it is the declaration of UTF-8 that keeps this flag off; the
        // undeclared ASCII lists above have it on.
        EXPECT_FALSE(d.options.list_not_utf8);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"A", "B", "C"}));
}

TEST(ListRead, AUtf16ListIsReadWithItsSpansInTheDecodedText) {
    const std::u16string units = u"<vErazODocument><Source><Sources><Path>a.htm</Path></Sources></Source></vErazODocument>";
    // FF FE is the mark of little-endian UTF-16. Without it the bytes would be taken one by one
    // and the zeros would make the read fail.
    std::vector<std::uint8_t> bytes{0xFF, 0xFE};
    for (char16_t u : units) {
        // Low byte first, to agree with the mark. The units are all ASCII, so the high byte is
        // zero and 'a' becomes 61 00.
        bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    const auto read = ixl::read_list_bytes(bytes, "x.ixl");
    ASSERT_TRUE(read.has_value()) << read.error();
    ASSERT_EQ(read->documents.size(), 1U);
    const auto span = *read->documents[0].sources_span;
    // Offsets count bytes of the decoded text: the span begins at 33, after tags of 16, 8 and 9
    // characters. In the input the same place is byte 68, two for the mark and two for each
    // character.
    EXPECT_EQ(read->text.substr(span.begin, span.end - span.begin), "<Path>a.htm</Path>");
    EXPECT_EQ(read->documents[0].sources, (std::vector<std::string>{"a.htm"}));
    // The flag concerns the file and not the decoded text, so it is on although the text came out
    // as valid UTF-8.
    EXPECT_TRUE(read->documents[0].options.list_not_utf8);
}

// ---------------------------------------------------------------------------------------------
// Paths written in a list

TEST(ListPath, WindowsPathsMadeLocal) {
    struct Case {
        const char* written;
        // An empty folder adds no separator, so a\b.htm becomes a/b.htm. The folder "." is kept as
        // written and gives ./a.htm.
        const char* folder;
        const char* path;
    };
    const Case cases[] = {
        {"/abs/a.htm", "lists", "/abs/a.htm"},
        {"/abs\\a.htm", "lists", "/abs\\a.htm"},
        {"a\\b.htm", "lists", "lists/a/b.htm"},
        {"a\\b.htm", "", "a/b.htm"},
        {"a.htm", ".", "./a.htm"},
        {"", "lists", "lists/"},
        {"C:\\site\\a.htm", "lists", "lists/a.htm"},
        {"c:/site/a.htm", "lists", "lists/a.htm"},
        {"C:", "lists", "lists/C:"},
        {"C:\\site\\", "lists", "lists/"},
        {"\\\\server\\share\\a.htm", "lists", "lists/a.htm"},
        {"\\\\server", "", "server"},
        {"\\site\\a.htm", "lists", "/site/a.htm"},
        {"1:\\a.htm", "lists", "lists/1:/a.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(ixl::list_path(c.written, c.folder), c.path);
    }
}

// A bare file name gives an empty folder, which list_path joins without a separator. The root and
// the empty path have no parent to give, and both fall back to ".".
TEST(ListPath, TheListFolderIsTheParentAsWritten) {
    EXPECT_EQ(ixl::list_folder("x.ixl"), "");
    EXPECT_EQ(ixl::list_folder("lists/x.ixl"), "lists");
    EXPECT_EQ(ixl::list_folder("/x.ixl"), "/");
    EXPECT_EQ(ixl::list_folder("/"), ".");
    EXPECT_EQ(ixl::list_folder(""), ".");
}

}  // namespace
