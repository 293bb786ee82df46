#include <gtest/gtest.h>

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
    EXPECT_EQ(ixl::new_list("Caf\xC3\xA9 & \"Co\"", {}, "", {"RE::https?://.*", "WC:*<\xC3\xA9>*"},
                            {ExternalPair{"http://x/?a=1&b=2", "other.pdb"}}),
              expected);
}

TEST(PathLines, SourcePathsBecomeAscii) {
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
        {"a carriage return is kept by its reference", "a\rb\tc.htm", "a&#xD;b\tc.htm"},
        {"empty path", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ixl::path_lines({c.path}), "\n        <Path>" + c.written + "</Path>\n      ");
    }
    EXPECT_EQ(ixl::path_lines({}), "\n      ");
    EXPECT_EQ(ixl::path_lines({"a", "b"}), "\n        <Path>a</Path>\n        <Path>b</Path>\n      ");
}

TEST(NewList, ReadsBackAsWritten) {
    const std::vector<std::string> paths = {"a.htm", "sub/Caf\xC3\xA9 & co.htm", "/abs/c\rd.htm"};
    const std::vector<std::string> patterns = {"RE::https?://.*", "WC:*\xC3\xA9*"};
    const std::vector<ExternalPair> pairs = {{"http://a/", "a.pdb"}, {"b/\xC3\xA9", "b & c.pdb"}};
    const std::string text = ixl::new_list("T\xC3\xADtle <1>", paths, "out dir/", patterns, pairs);

    auto list = ixl::read_list_bytes(quorbel_format::as_bytes(text), "/lists/site.ixl");
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(list->text, text);
    ASSERT_EQ(list->documents.size(), 1u);
    const ixl::ListDocument& document = list->documents.front();
    EXPECT_FALSE(document.options.list_not_utf8);
    EXPECT_EQ(document.sources,
              (std::vector<std::string>{"/lists/a.htm", "/lists/sub/Caf\xC3\xA9 & co.htm", "/abs/c\rd.htm"}));
    EXPECT_EQ(document.title, "T\xC3\xADtle <1>");
    EXPECT_EQ(document.destination, "out dir/");
    EXPECT_EQ(document.excludes, patterns);
    EXPECT_EQ(document.externals, pairs);
    EXPECT_EQ(document.depth_value, 0u);
    ASSERT_TRUE(document.depth_span);
    EXPECT_EQ(text.substr(document.depth_span->begin, document.depth_span->end - document.depth_span->begin), "0");
    ASSERT_EQ(document.options.specifications.size(), 2u);
    for (const auto& specification : document.options.specifications) {
        EXPECT_EQ(specification.keep_prefix, 1);
        EXPECT_EQ(specification.lookup, 0);
    }
}

}  // namespace
