/*
 * Checks the text of a newly made list and that the list reader gets the same values out of it.
 * Two tests compare the whole text byte for byte, others write a list and read it again. Source
 * paths are written in ASCII with character references, while titles and patterns keep their
 * UTF-8. Characters that XML cannot hold are replaced, which leaves the list readable but changes
 * a file's name, so a separate function tells beforehand why a path cannot be listed.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ixl/list.hpp"
#include "ixl/write.hpp"
#include "quorbel_format/bytes.hpp"
#include "request.hpp"

namespace {

namespace ixl = quorbel::ixl;
using quorbel::cli::ExternalPair;

TEST(NewList, OneDocumentWhole) {
    // Exclude and ExternalDocuments are written as a pair of tags even when they have nothing to
    // hold, and the depth is 0 because the sources are already the complete set of pages.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<vErazODocumentList>\n"
        "  <vErazODocument>\n"
        "    <Source>\n"
        "      <Sources>\n"
        "        <Path>a.htm</Path>\n"
        "        <Path>sub/b.htm</Path>\n"
        "      </Sources>\n"
        "    </Source>\n"
        "    <Destination>\n"
        "      <Title>Site</Title>\n"
        "      <Files>\n"
        "        <Path>out</Path>\n"
        "      </Files>\n"
        "    </Destination>\n"
        "    <LinkOptions>\n"
        "      <MaximumDepth value=\"0\"/>\n"
        "      <Exclude>\n"
        "      </Exclude>\n"
        "      <ExternalDocuments>\n"
        "      </ExternalDocuments>\n"
        "    </LinkOptions>\n"
        "  </vErazODocument>\n"
        "</vErazODocumentList>\n";
    EXPECT_EQ(ixl::new_list("Site", {"a.htm", "sub/b.htm"}, "out", {}, {}), expected);
}

TEST(NewList, PatternsPairsAndEscapedTextsStayUtf8) {
    // The accented letters stay raw here, unlike in a source path; only the markup characters are
    // escaped. An empty destination still gets its Path element.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<vErazODocumentList>\n"
        "  <vErazODocument>\n"
        "    <Source>\n"
        "      <Sources>\n"
        "      </Sources>\n"
        "    </Source>\n"
        "    <Destination>\n"
        "      <Title>Caf\xC3\xA9 &amp; &quot;Co&quot;</Title>\n"
        "      <Files>\n"
        "        <Path></Path>\n"
        "      </Files>\n"
        "    </Destination>\n"
        "    <LinkOptions>\n"
        "      <MaximumDepth value=\"0\"/>\n"
        "      <Exclude>\n"
        "        <Pattern>RE::https?://.*</Pattern>\n"
        "        <Pattern>WC:*&lt;\xC3\xA9&gt;*</Pattern>\n"
        "      </Exclude>\n"
        "      <ExternalDocuments>\n"
        "        <Specification>\n"
        "          <Path>other.pdb</Path>\n"
        "          <Prefix>http://x/?a=1&amp;b=2</Prefix>\n"
        "          <KeepPrefix value=\"yes\"/>\n"
        "          <Lookup value=\"ByName\"/>\n"
        "        </Specification>\n"
        "      </ExternalDocuments>\n"
        "    </LinkOptions>\n"
        "  </vErazODocument>\n"
        "</vErazODocumentList>\n";
    // The pair is given as prefix first, file second, but the file is written first, as Path.
    EXPECT_EQ(ixl::new_list("Caf\xC3\xA9 & \"Co\"", {}, "", {"RE::https?://.*", "WC:*<\xC3\xA9>*"},
                            {ExternalPair{"http://x/?a=1&b=2", "other.pdb"}}),
              expected);
}

TEST(PathLines, SourcePathsBecomeAscii) {
    // Paths are decoded and each character beyond ASCII becomes a hexadecimal reference: the bytes
    // E2 82 AC are one character and give &#x20AC;. Bytes that cannot be decoded give U+FFFD, one
    // for a whole cut-off sequence. Some literals are split in two because a 'b' right after \xFF
    // would be read as another hex digit.
    const struct {
        const char* name;
        std::string path;
        std::string written;
    } cases[] = {
        {"escaped, then references", "Caf\xC3\xA9 & \"Co\".htm", "Caf&#xE9; &amp; &quot;Co&quot;.htm"},
        {"apostrophe and '<' '>'", "a<b>'c'.htm", "a&lt;b&gt;'c'.htm"},
        {"three and four bytes", "\xE2\x82\xAC/\xF0\x9F\x98\x80.htm", "&#x20AC;/&#x1F600;.htm"},
        {"a byte that is not UTF-8", "a\xFF" "b.htm", "a&#xFFFD;b.htm"},
        {"a sequence cut short is one U+FFFD", "a\xE2\x82.htm", "a&#xFFFD;.htm"},
        {"CR, TAB and LF are kept by their references", "a\rb\tc\nd.htm", "a&#xD;b&#x9;c&#xA;d.htm"},
        {"DEL stays, a C1 control is a reference", "a\x7F\xC2\x9B.htm", "a\x7F&#x9B;.htm"},
        {"a character XML cannot hold is never written raw", "a\x01" "b.htm", "a&#xFFFD;b.htm"},
        {"empty path", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The result fills the space between the Sources tags, from the line break after the start
        // tag to the indentation of the end tag.
        EXPECT_EQ(ixl::path_lines({c.path}), "\n        <Path>" + c.written + "</Path>\n      ");
    }
    // With no paths only the line break and that indentation are left, which puts the end tag on
    // its own line.
    EXPECT_EQ(ixl::path_lines({}), "\n      ");
    EXPECT_EQ(ixl::path_lines({"a", "b"}), "\n        <Path>a</Path>\n        <Path>b</Path>\n      ");
}

TEST(NewList, ReadsBackAsWritten) {
    // The carriage return is the hard case: an XML parser turns a raw one into a line feed, so the
    // name survives only because it is written as a reference.
    const std::vector<std::string> paths = {"a.htm", "sub/Caf\xC3\xA9 & co.htm", "/abs/c\rd.htm"};
    const std::vector<std::string> patterns = {"RE::https?://.*", "WC:*\xC3\xA9*"};
    const std::vector<ExternalPair> pairs = {{"http://a/", "a.pdb"}, {"b/\xC3\xA9", "b & c.pdb"}};
    const std::string text = ixl::new_list("T\xC3\xADtle <1>", paths, "out dir/", patterns, pairs);

    // The list's name has a folder this time: relative sources are expected below /lists, while
    // the absolute one is left alone.
    auto list = ixl::read_list_bytes(quorbel_format::as_bytes(text), "/lists/site.ixl");
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(list->text, text);
    ASSERT_EQ(list->documents.size(), 1u);
    const ixl::ListDocument& document = list->documents.front();
    EXPECT_FALSE(document.options.list_not_utf8);
    EXPECT_EQ(document.sources,
              (std::vector<std::string>{"/lists/a.htm", "/lists/sub/Caf\xC3\xA9 & co.htm", "/abs/c\rd.htm"}));
    EXPECT_EQ(document.title, "T\xC3\xADtle <1>");
    // Unlike the sources, the destination is given back as written and not joined to the list's
    // folder.
    EXPECT_EQ(document.destination, "out dir/");
    EXPECT_EQ(document.excludes, patterns);
    EXPECT_EQ(document.externals, pairs);
    EXPECT_EQ(document.depth_value, 0u);
    ASSERT_TRUE(document.depth_span);
    // The span covers the value alone, without its quotes, so replacing it leaves the attribute
    // intact.
    EXPECT_EQ(text.substr(document.depth_span->begin, document.depth_span->end - document.depth_span->begin), "0");
    ASSERT_EQ(document.options.specifications.size(), 2u);
    // The numbers are the reader's form of what was written for each pair: "yes" for KeepPrefix
    // gives 1, "ByName" for Lookup gives 0.
    for (const auto& specification : document.options.specifications) {
        EXPECT_EQ(specification.keep_prefix, 1);
        EXPECT_EQ(specification.lookup, 0);
    }
}

// What the list reader gives back for a path written by `path_lines` in a list at /lists/x.ixl.
std::string read_back_path(const std::string& path) {
    // Failures come back as text in parentheses, which equals none of the expected paths, so the
    // comparison fails and shows the reader's error.
    const std::string text = ixl::new_list("T", {path}, "", {}, {});
    auto list = ixl::read_list_bytes(quorbel_format::as_bytes(text), "/lists/x.ixl");
    if (!list) return "(refused) " + list.error();
    if (list->documents.size() != 1 || list->documents.front().sources.size() != 1) return "(no source)";
    return list->documents.front().sources.front();
}

TEST(UnlistedReason, EveryPathAListNamesReadsBackAsTheSameFile) {
    // No reason means the path can be listed. These names are unusual but harmless: the controls
    // here are ones XML 1.0 can hold, U+FFFD is a character like any other when it is really in
    // the name, and backslashes or a drive letter matter only at places where the reader would
    // change them.
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"plain", "/site/a.htm"},
        {"relative", "sub/a b.htm"},
        {"TAB, LF and CR inside", "/site/a\tb\nc\rd.htm"},
        {"DEL and the C1 controls", "/site/a\x7F\xC2\x80\xC2\x9F.htm"},
        {"U+FFFD itself and the last plane", "/site/\xEF\xBF\xBD\xF4\x8F\xBF\xBD.htm"},
        {"markup characters", "/site/<a> & \"b\" 'c'.htm"},
        {"an absolute path keeps its backslash", "/site/back\\slash.htm"},
        {"a drive letter further on", "/c:/a.htm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ixl::unlisted_reason(c.path), std::nullopt);
        // Checks the promise against the reader itself, so the two cannot drift apart unnoticed.
        const std::string expected = c.path.starts_with('/') ? c.path : "/lists/" + c.path;
        EXPECT_EQ(read_back_path(c.path), expected);
    }
}

TEST(UnlistedReason, APathTheReaderWouldTakeForAnotherFileIsNamed) {
    // Each path here would be read back as a different one. Invalid bytes and forbidden controls
    // would turn into U+FFFD, blanks at either end would be trimmed, and a relative "sub\a.htm"
    // would become "sub/a.htm". The reason names the exact character or byte: C2 A0 is reported as
    // U+00A0, and a sequence cut short by its first byte, 0xE2.
    const struct {
        const char* name;
        std::string path;
        std::string reason;
    } cases[] = {
        {"a C0 control", "/site/c\x01.html", "its name holds U+0001, which XML 1.0 cannot hold"},
        {"ESC", "/site/\x1B[1m.htm", "its name holds U+001B, which XML 1.0 cannot hold"},
        {"U+FFFE", "/site/\xEF\xBF\xBE.htm", "its name holds U+FFFE, which XML 1.0 cannot hold"},
        {"U+FFFF", "/site/\xEF\xBF\xBF.htm", "its name holds U+FFFF, which XML 1.0 cannot hold"},
        {"invalid UTF-8", "/site/b\xFF.html", "its name is not valid UTF-8 (the byte 0xFF)"},
        {"a sequence cut short", "/site/b\xE2\x82.html", "its name is not valid UTF-8 (the byte 0xE2)"},
        {"white space at the end", "/site/a.htm ", "its path ends with U+0020, which the list reader trims"},
        {"a no-break space at the end", "/site/a.htm\xC2\xA0", "its path ends with U+00A0, which the list reader trims"},
        {"white space at the start", " a.htm", "its path begins with U+0020, which the list reader trims"},
        {"a backslash in a relative path", "sub\\a.htm", "its path holds '\\', which the list reader reads as '/'"},
        {"a drive in a relative path", "c:a.htm", "its path begins with 'c:', which the list reader reads as a Windows drive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ixl::unlisted_reason(c.path), c.reason);
    }
}

TEST(NewList, TextsXmlCannotHoldKeepTheListReadable) {
    // A title, a destination or a pattern from the command line may hold any control.
    const std::string text =
        ixl::new_list("c\x01t\x1B", {"/a.htm"}, "/out\x02/", {"WC::*\x03*", "RE::a\rb"}, {{"p\x04/", "d\x05.pdb"}});
    // One raw U+0001 would make the XML malformed and the whole list unreadable, so each forbidden
    // control is replaced when it is written.
    auto list = ixl::read_list_bytes(quorbel_format::as_bytes(text), "/lists/x.ixl");
    ASSERT_TRUE(list) << list.error();
    const ixl::ListDocument& document = list->documents.front();
    EXPECT_EQ(document.title, "c\xEF\xBF\xBDt\xEF\xBF\xBD");
    EXPECT_EQ(document.destination, "/out\xEF\xBF\xBD/");
    // The carriage return in the second pattern is allowed in XML and comes back unchanged; only
    // the control in the first is lost.
    EXPECT_EQ(document.excludes, (std::vector<std::string>{"WC::*\xEF\xBF\xBD*", "RE::a\rb"}));
    EXPECT_EQ(document.externals, (std::vector<ExternalPair>{{"p\xEF\xBF\xBD/", "d\xEF\xBF\xBD.pdb"}}));
}

}  // namespace
