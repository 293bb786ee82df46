// Lists read by the XML reader of lists, and the options of every document element read from
// the tree. Never a fault; every range of the tree lies inside the text and inside its parent's.
//
// Input: the text of a list.

#include <string_view>
#include <vector>

#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"
#include "ixl/options.hpp"
#include "ixl/xml.hpp"

namespace quorbel::fuzz {

namespace {

bool inside(ixl::xml::Range inner, ixl::xml::Range outer) {
    return inner.begin <= inner.end && outer.begin <= inner.begin && inner.end <= outer.end;
}

}  // namespace

void ixl_xml(quorbel_format::ByteView data) {
    namespace xml = ixl::xml;
    const std::string_view text = as_text(data);
    const auto tree = xml::parse(text);
    if (!tree) {
        const std::string& error = tree.error();
        require(!error.empty() && error.find('\n') == std::string::npos, "an error is one line");
        require(error.find(" at ") != std::string::npos, "an error tells where");
        return;
    }
    require(tree->root().is_element(), "a parsed text has a root element");
    require(tree->document().range() == (xml::Range{0, text.size()}), "the document covers the text");
    std::vector<xml::Node> documents;
    for (std::size_t i = 1; i < tree->size(); ++i) {
        const xml::Node node = tree->node(static_cast<xml::Index>(i));
        const xml::Node parent = node.parent();
        require(static_cast<bool>(parent), "every node but the document has a parent");
        require(inside(node.range(), parent.range()), "a node lies inside its parent");
        for (const xml::Attribute& a : node.attributes())
            require(inside(a.raw, node.range()), "an attribute value lies inside its element");
        if (node.plain()) {
            const auto r = node.range();
            require(text.substr(r.begin, r.end - r.begin) == node.text(), "a plain text is its raw text");
        }
        if (node.is_element() && node.name() == "vErazODocument") documents.push_back(node);
    }
    for (const xml::Node document : documents) (void)ixl::read_options(document);
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(ixl_xml)
