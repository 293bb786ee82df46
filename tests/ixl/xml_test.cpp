/*
 * Parses short XML texts and compares the resulting tree with the exact bytes it came from. Ranges
 * are byte offsets into the caller's text, while names, values and texts come back decoded, so the
 * tests check both sides: `cut` for the raw bytes, `children_of` for the decoded nodes. `parsed`
 * serves the texts that must parse; the error test calls the parser itself. The last tests cover
 * very deep nesting and moving a tree.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "ixl/xml.hpp"

namespace {

namespace xml = quorbel::ixl::xml;

// A range is half open: in "<a>x y</a>" the text node has begin 3 and end 6, which cuts "x y".
std::string_view cut(std::string_view text, xml::Range r) { return text.substr(r.begin, r.end - r.begin); }

// A failed parse is recorded with its message and an empty tree is handed back, because a gtest
// ASSERT cannot be used in a function that returns a value.
xml::Tree parsed(std::string_view text) {
    auto tree = xml::parse(text);
    EXPECT_TRUE(tree.has_value()) << (tree ? "" : tree.error());
    return tree ? std::move(*tree) : xml::Tree();
}

// Every child in order, as "kind:name:text" lines.
std::vector<std::string> children_of(xml::Node node) {
    // Indexed by the integer value of the node's kind, so the order here must follow the order of
    // the enumerators.
    static constexpr const char* KINDS[] = {"document", "element", "text", "comment", "instruction"};
    std::vector<std::string> out;
    for (xml::Node c : node.children())
        out.push_back(std::string(KINDS[static_cast<int>(c.kind())]) + ":" + std::string(c.name()) + ":" +
                      std::string(c.text()));
    return out;
}

TEST(Xml, RangesCutTheRawBytesOfAListWithCommentsAndCrLf) {
    const std::string_view text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<!-- made by hand -->\r\n"
        "<List version='2' title = \"Tom &amp; Jerry\" note=\"a>b\">\r\n"
        "  <Doc><Title>Plain title</Title><Empty/></Doc>\r\n"
        "</List>\r\n";
    const xml::Tree tree = parsed(text);

    // The document spans the whole text, including the XML declaration and the last line end,
    // though neither of them becomes a child.
    EXPECT_EQ(tree.document().range(), (xml::Range{0, text.size()}));
    EXPECT_EQ(children_of(tree.document()),
              (std::vector<std::string>{"comment:: made by hand ", "element:List:"}));
    EXPECT_EQ(cut(text, tree.document().first_child().range()), "<!-- made by hand -->");

    const xml::Node list = tree.root();
    ASSERT_TRUE(list);
    EXPECT_EQ(list.name(), "List");
    // An element runs from the '<' of its start tag to the '>' of its end tag, so the CR LF after
    // it is left out.
    EXPECT_EQ(cut(text, list.range()),
              "<List version='2' title = \"Tom &amp; Jerry\" note=\"a>b\">\r\n"
              "  <Doc><Title>Plain title</Title><Empty/></Doc>\r\n"
              "</List>");

    const xml::Attributes attributes = list.attributes();
    ASSERT_EQ(attributes.size(), 3U);
    EXPECT_EQ(attributes[0].name, "version");
    EXPECT_EQ(attributes[0].value, "2");
    // The raw range excludes the quotes, whichever kind the attribute uses.
    EXPECT_EQ(cut(text, attributes[0].raw), "2");
    EXPECT_EQ(attributes[1].name, "title");
    EXPECT_EQ(attributes[1].value, "Tom & Jerry");
    // The value holds one '&' where the raw range still covers the five bytes of the reference.
    EXPECT_EQ(cut(text, attributes[1].raw), "Tom &amp; Jerry");
    EXPECT_EQ(attributes[2].value, "a>b");
    EXPECT_EQ(cut(text, attributes[2].raw), "a>b");
    EXPECT_EQ(list.attribute("title")->raw, attributes[1].raw);
    EXPECT_FALSE(list.attribute("value").has_value());

    // The white space around Doc: CR LF read as a line feed, so not plain.
    const xml::Node space = list.first_child();
    EXPECT_EQ(space.kind(), xml::Kind::text);
    // Four raw bytes give three characters of text, so offsets in the text cannot be used as
    // offsets in the source.
    EXPECT_EQ(space.text(), "\n  ");
    EXPECT_EQ(cut(text, space.range()), "\r\n  ");
    EXPECT_FALSE(space.plain());

    const xml::Node doc = list.child("Doc");
    EXPECT_EQ(cut(text, doc.range()), "<Doc><Title>Plain title</Title><Empty/></Doc>");
    const xml::Node title = doc.child("Title");
    EXPECT_EQ(cut(text, title.range()), "<Title>Plain title</Title>");
    EXPECT_EQ(title.first_child().text(), "Plain title");
    EXPECT_EQ(cut(text, title.first_child().range()), "Plain title");
    EXPECT_TRUE(title.first_child().plain());
    EXPECT_EQ(cut(text, doc.child("Empty").range()), "<Empty/>");
    // A child that does not exist is a node that tests false, not an error.
    EXPECT_FALSE(doc.child("Empty").first_child());
    EXPECT_EQ(title.parent(), doc);
    EXPECT_FALSE(doc.child("title"));  // names compare exactly
}

TEST(Xml, AdjacentCharacterDataIsOneTextNode) {
    const struct {
        const char* name;
        std::string_view text;
        std::vector<std::string> children;
        // True where the first text equals its raw bytes. An empty CDATA section is not plain: its
        // text is empty but its range holds 12 bytes.
        bool first_plain;
    } cases[] = {
        {"plain", "<a>x y</a>", {"text::x y"}, true},
        {"a reference", "<a>x&amp;y</a>", {"text::x&y"}, false},
        {"a character reference", "<a>d&#233;</a>", {"text::d\xC3\xA9"}, false},
        {"a CDATA section", "<a>x<![CDATA[<b>]]>y</a>", {"text::x<b>y"}, false},
        {"an empty CDATA section", "<a><![CDATA[]]></a>", {"text::"}, false},
        {"CR LF", "<a>x\r\ny</a>", {"text::x\ny"}, false},
        {"UTF-8", "<a>\xC3\xA9t\xC3\xA9</a>", {"text::\xC3\xA9t\xC3\xA9"}, true},
        {"a comment breaks it", "<a>x<!--c-->y</a>", {"text::x", "comment::c", "text::y"}, true},
        {"an instruction breaks it", "<a>x<?p d?>y</a>", {"text::x", "instruction:p:d", "text::y"}, true},
        {"an element breaks it", "<a>x<b/>y</a>", {"text::x", "element:b:", "text::y"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const xml::Tree tree = parsed(c.text);
        EXPECT_EQ(children_of(tree.root()), c.children);
        const xml::Node first = tree.root().first_child();
        EXPECT_EQ(first.plain(), c.first_plain);
        // With a single child the expected range drops "<a>" (3 bytes) and "</a>" (4), hence the
        // 7: "<a>x&amp;y</a>" has 14 bytes, 7 of them content.
        if (c.children.size() == 1) {
            // The raw range spans every piece: all between the tags.
            EXPECT_EQ(cut(c.text, first.range()), c.text.substr(3, c.text.size() - 7));
        }
    }
}

TEST(Xml, NamespacesGiveLocalNamesAndDeclarationsAreNoAttributes) {
    const std::string_view text = R"(<l:List xmlns:l="urn:x" xmlns="urn:y" l:value="1" value = '2'><Doc/></l:List>)";
    const xml::Tree tree = parsed(text);
    const xml::Node list = tree.root();
    EXPECT_EQ(list.name(), "List");
    // Four are written, but the two xmlns declarations do not count.
    ASSERT_EQ(list.attributes().size(), 2U);
    EXPECT_EQ(list.attributes()[0].name, "value");
    EXPECT_EQ(cut(text, list.attributes()[0].raw), "1");
    EXPECT_EQ(cut(text, list.attributes()[1].raw), "2");
    // Both remaining attributes have the local name "value"; the lookup gives the first in
    // document order.
    EXPECT_EQ(list.attribute("value")->value, "1");
    EXPECT_TRUE(list.child("Doc"));
}

TEST(Xml, TheDeclaredEncodingIsIgnored) {
    const xml::Tree tree = parsed("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xC3\xA9</a>");
    // Read as the declared ISO-8859-1, the two bytes would be two characters and come out as four
    // bytes of UTF-8.
    EXPECT_EQ(tree.root().first_child().text(), "\xC3\xA9");
}

TEST(Xml, ErrorsEndWithLineAndColumn) {
    const struct {
        const char* name;
        std::string_view text;
        // Lines and columns start at 1, and columns count characters: in the last case the two
        // bytes of \xC3\xA9 are column 1, x is column 2 and the NUL column 3. Texts with a NUL
        // need an explicit length, or the view would end there.
        std::string_view error;
    } cases[] = {
        {"empty text", "", "no element found at 1:1"},
        {"malformed tag", "<a>\n  <b</a>", "not well-formed (invalid token) at 2:5"},
        {"unclosed element", "<a><b></a>", "mismatched tag at 1:9"},
        {"undefined entity", "<a>&nbsp;</a>", "undefined entity at 1:4"},
        {"unbound prefix", "<x:a/>", "unbound prefix at 1:1"},
        {"not UTF-8", "<a>\xE9</a>", "not well-formed (invalid token) at 1:4"},
        {"text after the root", "<a/>x", "junk after document element at 1:5"},
        {"internal subset", "<!DOCTYPE a [<!ENTITY e \"x\">]>\n<a>&e;</a>",
         "document type declarations are not allowed at 1:13"},
        {"external subset", "\n<!DOCTYPE a SYSTEM \"file:///etc/passwd\">\n<a/>",
         "document type declarations are not allowed at 2:40"},
        // A text that begins with '<' and a NUL, or a NUL and '<', would be read as UTF-16.
        {"UTF-16LE bytes given as text", std::string_view("<\0a\0/\0>\0", 8),
         "the character U+0000, which XML cannot hold (a list in UTF-16 without its byte-order mark reads so) at 1:2"},
        {"UTF-16BE bytes given as text", std::string_view("\0<\0a\0/\0>", 8),
         "the character U+0000, which XML cannot hold (a list in UTF-16 without its byte-order mark reads so) at 1:1"},
        {"a NUL further on", std::string_view("<a>\r\n\xC3\xA9x\0</a>", 13),
         "the character U+0000, which XML cannot hold (a list in UTF-16 without its byte-order mark reads so) at 2:3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tree = xml::parse(c.text);
        ASSERT_FALSE(tree.has_value());
        EXPECT_EQ(tree.error(), c.error);
    }
}

TEST(Xml, DeepNestingParsesAndFreesWithoutRecursion) {
    constexpr std::size_t DEPTH = 100000;
    std::string text;
    for (std::size_t i = 0; i < DEPTH; ++i) text += "<a>";
    text += "x";
    for (std::size_t i = 0; i < DEPTH; ++i) text += "</a>";
    {
        // The inner block destroys the tree within the test, so freeing 100000 nested levels is
        // exercised as well as parsing them.
        const xml::Tree tree = parsed(text);
        ASSERT_EQ(tree.size(), DEPTH + 2);  // the document, the elements, the text
        xml::Node deepest = tree.root();
        std::size_t depth = 1;
        // Ends at the innermost element, whose first child is the text "x" and not an element.
        while (deepest.first_child().is_element()) {
            deepest = deepest.first_child();
            ++depth;
        }
        EXPECT_EQ(depth, DEPTH);
        EXPECT_EQ(deepest.first_child().text(), "x");
        // The innermost start tag begins at 3 * 99999 = 299997 and ends at 300000; one byte of
        // text and four of end tag bring the end to 300005.
        EXPECT_EQ(deepest.range(), (xml::Range{3 * (DEPTH - 1), 3 * DEPTH + 1 + 4}));
    }
}

TEST(Xml, TheTreeSurvivesAMove) {
    auto tree = xml::parse("<a k='v'>t</a>");
    ASSERT_TRUE(tree.has_value());
    // Nodes are taken from the new tree only after the move, so this checks that names and texts
    // are still reachable through it.
    xml::Tree moved = std::move(*tree);
    EXPECT_EQ(moved.root().attribute("k")->value, "v");
    EXPECT_EQ(moved.root().first_child().text(), "t");
}

}  // namespace
