// The tables of HTML 4.01 and their lookups: elements, attributes, required attributes, the
// identification of DOCTYPEs.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lint/attrs.hpp"
#include "lint/dtd.hpp"
#include "lint/html401.hpp"
#include "lint/nest.hpp"

namespace lint = quorbel::lint;
namespace dtd = quorbel::lint::dtd;
using lint::DtdKind;

namespace {

// Copies the views, not the characters, so the spans' strings must outlive the result. A vector
// can be compared and printed by EXPECT_EQ, which a span cannot.
std::vector<std::string_view> names(std::span<const std::string_view> list) { return {list.begin(), list.end()}; }

// The lookup's result is dereferenced unchecked, so the name must be one the table has; another
// name is undefined behaviour, not a test failure.
const lint::ElementRow& element(std::string_view name) { return lint::HTML401_ELEMENTS[*lint::element_index(name)]; }

// Joins the names of the picked rows with single spaces, in table order, so each expected string
// below pins the order as well as the set. The plain function pointer accepts lambdas that capture
// nothing.
std::string elements_where(bool (*pick)(const lint::ElementRow&)) {
    std::string out;
    for (const lint::ElementRow& row : lint::HTML401_ELEMENTS) {
        if (!pick(row)) continue;
        if (!out.empty()) out += ' ';
        out += row.name;
    }
    return out;
}

}  // namespace

TEST(Html401Tables, CountsOrderAndFlags) {
    EXPECT_EQ(lint::HTML401_ELEMENTS.size(), 91u);
    EXPECT_EQ(lint::HTML401_ATTRIBUTES.size(), 121u);
    // Starts at 1 to compare each row with the one before it. The strict less-than rules out
    // duplicate names as well as a wrong order.
    for (std::size_t i = 1; i < lint::HTML401_ATTRIBUTES.size(); ++i) {
        EXPECT_LT(lint::HTML401_ATTRIBUTES[i - 1].name, lint::HTML401_ATTRIBUTES[i].name);
    }
    for (std::size_t i = 1; i < lint::HTML401_ELEMENTS.size(); ++i) {
        EXPECT_LT(lint::HTML401_ELEMENTS[i - 1].name, lint::HTML401_ELEMENTS[i].name);
    }
    EXPECT_EQ(elements_where([](const lint::ElementRow& r) { return r.dtd == DtdKind::Transitional; }),
              "applet basefont center dir font iframe isindex menu s strike u");
    EXPECT_EQ(elements_where([](const lint::ElementRow& r) { return r.dtd == DtdKind::Frameset; }),
              "frame frameset noframes");
    EXPECT_EQ(elements_where([](const lint::ElementRow& r) { return r.start_optional != 0; }), "body head html tbody");
    EXPECT_EQ(elements_where([](const lint::ElementRow& r) { return r.end_optional != 0; }),
              "area base basefont body br col colgroup dd dt frame head hr html img input isindex li link meta option "
              "p param tbody td tfoot th thead tr");
    // Each of these 13 names is also in the end_optional list above: a row marked empty must carry
    // both flags.
    EXPECT_EQ(elements_where([](const lint::ElementRow& r) { return r.empty != 0; }),
              "area base basefont br col frame hr img input isindex link meta param");
    // This is the Transitional list above without iframe, which belongs to that DTD but is not
    // deprecated.
    EXPECT_EQ(elements_where([](const lint::ElementRow& r) { return r.deprecated != 0; }),
              "applet basefont center dir font isindex menu s strike u");
    EXPECT_EQ(lint::HTML401_DOCTYPES.size(), 6u);
    // The colours are not in alphabetical order, black first and aqua last, so a search that needs
    // sorted names would not work on them.
    EXPECT_EQ(lint::HTML401_COLOURS.front(), "black");
    EXPECT_EQ(lint::HTML401_COLOURS.back(), "aqua");
    EXPECT_EQ(lint::ATTRIBUTE_VALUE_LISTS.size(), 21u);
    // Pins the place of one list as well as its length: index 1 must stay the list of six values
    // that ends in "i".
    EXPECT_EQ(lint::ATTRIBUTE_VALUE_LISTS[1].values.size(), 6u);
    EXPECT_EQ(lint::ATTRIBUTE_VALUE_LISTS[1].values[5], "i");
}

TEST(Html401Tables, ElementLookupIgnoresAsciiCase) {
    EXPECT_EQ(lint::element_index("TBODY"), lint::element_index("tbody"));
    EXPECT_EQ(lint::element_index("a"), 0u);
    // The last of the 91 rows, so an index that runs from 0 to 90.
    EXPECT_EQ(lint::element_index("var"), 90u);
    EXPECT_FALSE(lint::element_index("blink"));
    EXPECT_FALSE(lint::element_index(""));
    // Every row by its name in capitals, and names one byte longer or shorter than a row's.
    for (std::size_t i = 0; i < lint::HTML401_ELEMENTS.size(); ++i) {
        const std::string name(lint::HTML401_ELEMENTS[i].name);
        SCOPED_TRACE(name);
        std::string upper = name;
        // Changes ASCII letters alone, 'a' (97) to 'A' (65), and leaves digits as they are. The
        // subtraction gives an int, hence the cast.
        for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        EXPECT_EQ(lint::element_index(upper), i);
        EXPECT_FALSE(lint::element_index(name + "x"));
        // The added NUL counts in the length of a std::string, so a lookup that stopped at the
        // first NUL would wrongly find the row.
        EXPECT_FALSE(lint::element_index(name + '\0'));
    }
    EXPECT_FALSE(lint::element_index("blockquot"));
    EXPECT_FALSE(lint::element_index("BLOCKQUOTEs"));
    // The two bytes after the t are one non-ASCII letter in UTF-8; folding the case must not turn
    // them into a known name.
    EXPECT_FALSE(lint::element_index("t\xC4\x85"));
}

TEST(Html401Tables, FindAttribute) {
    ASSERT_NE(lint::attrs::find_attribute("ACCEPT-Charset"), nullptr);
    EXPECT_EQ(lint::attrs::find_attribute("ACCEPT-Charset")->name, "accept-charset");
    // Compares the pointers: both spellings must lead to the same row, not to two equal ones.
    EXPECT_EQ(lint::attrs::find_attribute("HREF"), lint::attrs::find_attribute("href"));
    for (const lint::AttributeRow& row : lint::HTML401_ATTRIBUTES) {
        // The address must be that of the row in the table itself. Two rows with one name would
        // fail here too, since a lookup can return one of them at most.
        EXPECT_EQ(lint::attrs::find_attribute(row.name), &row) << row.name;
    }
    EXPECT_EQ(lint::attrs::find_attribute("onmouseoverrrrrr"), nullptr);   // 16 bytes, no such name
    EXPECT_EQ(lint::attrs::find_attribute("onmouseoverrrrrrr"), nullptr);  // 17 bytes
    EXPECT_EQ(lint::attrs::find_attribute("blink"), nullptr);
}

TEST(Html401Tables, AttributeLevelTakesTheSmallestApplyingUse) {
    struct Case {
        std::string_view attribute;
        std::string_view element;
        int level;
    };
    // The level belongs to the pair, not to the attribute: align gives 0 on td, 2 on p and 255 on
    // span. The 255 cases are pairs HTML 4.01 does not define, such as class on title.
    const Case cases[] = {
        {"align", "td", 0},    {"align", "p", 2},   {"align", "span", 255}, {"target", "a", 1},
        {"class", "br", 0},    {"class", "title", 255}, {"onclick", "br", 255}, {"onclick", "p", 0},
        {"height", "applet", 2}, {"height", "img", 0}, {"dir", "bdo", 0},   {"dir", "br", 255},
    };
    for (const Case& c : cases) {
        const lint::AttributeRow* row = lint::attrs::find_attribute(c.attribute);
        // Ends the test on a null row, which the next line would otherwise dereference.
        ASSERT_NE(row, nullptr) << c.attribute;
        EXPECT_EQ(dtd::attribute_level(row->uses(), c.element), c.level) << c.attribute << " on " << c.element;
    }
}

TEST(Html401Tables, RequiredAttributes) {
    using V = std::vector<std::string_view>;
    // The applet row belongs to the Transitional DTD, so under Strict it has nothing to require,
    // although it requires two attributes below.
    EXPECT_EQ(names(dtd::required_attributes(element("applet"), DtdKind::Strict)), V{});
    // The parentheses around the braces keep the preprocessor from taking the comma inside them
    // for one between macro arguments.
    EXPECT_EQ(names(dtd::required_attributes(element("applet"), DtdKind::Transitional)), (V{"height", "width"}));
    EXPECT_EQ(names(dtd::required_attributes(element("frame"), DtdKind::Transitional)), V{});
    // Here the element belongs to the DTD asked for and still requires nothing, unlike the line
    // above, where the DTD does not have it.
    EXPECT_EQ(names(dtd::required_attributes(element("frame"), DtdKind::Frameset)), V{});
    for (DtdKind kind : {DtdKind::Strict, DtdKind::Transitional, DtdKind::Frameset}) {
        EXPECT_EQ(names(dtd::required_attributes(element("img"), kind)), (V{"alt", "src"}));
    }
    // Every element's list, built by threads asking at once.
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([] { (void)dtd::init_required_attributes(); });
    // The threads must be joined before their vector is destroyed: destroying a joinable
    // std::thread ends the program.
    for (std::thread& t : threads) t.join();
    std::string all;
    // The lists run parallel to HTML401_ELEMENTS, so index e names the element whose list it is.
    const dtd::RequiredLists& lists = dtd::init_required_attributes();
    for (std::size_t e = 0; e < lists.size(); ++e) {
        // Elements that require nothing are left out, so the expected text names just those with a
        // list, each as "img: alt src; " with the separator after the last one too.
        if (lists[e].empty()) continue;
        all += std::string(lint::HTML401_ELEMENTS[e].name) + ":";
        for (std::string_view a : lists[e]) all += " " + std::string(a);
        all += "; ";
    }
    EXPECT_EQ(all,
              "applet: height width; area: alt; basefont: size; bdo: dir; form: action; img: alt src; map: name; "
              "meta: content; optgroup: label; param: name; script: type; style: type; textarea: cols rows; ");
}

TEST(Html401Tables, IdentifyDoctype) {
    struct Case {
        std::string_view declaration;
        int code;
    };
    // Codes 0, 1 and 2 are the strict, transitional and frameset declarations, of HTML 4.0 as well
    // as 4.01. A DOCTYPE that is not recognised, for example with its public identifier unquoted
    // or its closing quote missing, gives 5; text that is no DOCTYPE, the empty one included,
    // gives 3.
    const Case cases[] = {
        {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">", 0},
        {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", 1},
        {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\">", 2},
        {"<!doctype html public '-//w3c//dtd   html 4.0\n transitional//en'>", 1},
        {"<!DOCTYPE\tHTML\u00a0PUBLIC \"-//W3C//DTD HTML 4.0//EN\"", 0},  // Unicode white space, no '>'
        {"<!DOCTYPE html>", 5},
        {"<!DOCTYPE HTML PUBLIC>", 5},
        {"<!DOCTYPE HTML PUBLIC -//W3C//DTD HTML 4.01//EN>", 5},
        {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN>", 5},
        {"<!DOCTYPE HTML SYSTEM \"about:legacy-compat\">", 5},
        {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\">", 5},
        {"<!ELEMENT p - O (%inline;)*>", 3},
        {"<?xml version=\"1.0\"?>", 3},
        {"<!>", 3},
        {"", 3},
    };
    for (const Case& c : cases) EXPECT_EQ(dtd::identify_doctype(c.declaration), c.code) << c.declaration;
    EXPECT_EQ(dtd::identify_doctype(dtd::STRICT_DOCTYPE), 0);

    // take_keyword returns the first word and moves the view past it and the white space that
    // follows, U+3000 included, so that the next call starts at a word. At the end the view is
    // empty.
    std::string_view rest = "DOCTYPE \u3000 HTML";
    EXPECT_EQ(dtd::take_keyword(rest), "DOCTYPE");
    EXPECT_EQ(rest, "HTML");
    EXPECT_EQ(dtd::take_keyword(rest), "HTML");
    EXPECT_EQ(rest, "");
}

TEST(Html401Tables, ContentModels) {
    namespace nest = quorbel::lint::nest;
    // Dereferences the lookup unchecked, so each name used below must be an element of the table.
    const auto n = [](std::string_view name) { return *lint::element_index(name); };
    // TEXT takes the place of an element index when the child is character data.
    EXPECT_TRUE(nest::accepts(nest::content_model(n("p")), nest::TEXT, DtdKind::Strict));
    EXPECT_FALSE(nest::accepts(nest::content_model(n("p")), n("div"), DtdKind::Transitional));
    EXPECT_TRUE(nest::accepts(nest::content_model(n("address")), n("p"), DtdKind::Transitional));
    // The model of body is the same object of the question here and in the next line; the DTD
    // decides, refusing bare text under Strict and accepting it under Transitional.
    EXPECT_FALSE(nest::accepts(nest::content_model(n("body")), nest::TEXT, DtdKind::Strict));
    EXPECT_TRUE(nest::accepts(nest::content_model(n("body")), nest::TEXT, DtdKind::Transitional));
    EXPECT_TRUE(nest::accepts(nest::content_model(n("body")), n("script"), DtdKind::Strict));
    EXPECT_FALSE(nest::accepts(nest::content_model(n("body")), n("b"), DtdKind::Strict));
    EXPECT_TRUE(nest::accepts(nest::content_model(n("noframes")), n("body"), DtdKind::Frameset));
    EXPECT_FALSE(nest::accepts(nest::content_model(n("noframes")), n("p"), DtdKind::Frameset));
    EXPECT_TRUE(nest::accepts(nest::content_model(n("map")), n("ins"), DtdKind::Strict));
    EXPECT_FALSE(nest::accepts(nest::content_model(n("map")), nest::TEXT, DtdKind::Strict));
    // A row is a child of tbody, whose start tag is optional (see the flags above), so table
    // itself refuses it even where the source shows no tbody.
    EXPECT_FALSE(nest::accepts(nest::content_model(n("table")), n("tr"), DtdKind::Transitional));
    EXPECT_FALSE(nest::accepts(nest::content_model(n("br")), nest::TEXT, DtdKind::Transitional));
    EXPECT_EQ(nest::model_description(nest::content_model(n("body")), DtdKind::Strict), "blocks, script, ins and del");
    EXPECT_EQ(nest::model_description(nest::content_model(n("img")), DtdKind::Strict), "nothing");
    // Names the ancestors inside which the element may not stand at any depth: a form neither in a
    // form nor in a button. Empty text means no such ancestor.
    EXPECT_EQ(nest::excluding_ancestors(n("form")).text, "form button");
    EXPECT_EQ(nest::excluding_ancestors(n("div")).text, "");
}
