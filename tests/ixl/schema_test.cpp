/*
 * Checks the table of options, ixl::SCHEMA, and the generic readers that work from its rows. The
 * first tests hold the table to a typed list of paths and to rules that tie a row's kind to its
 * default, maximum and form. Others feed the readers rows that contradict themselves and expect an
 * internal error, or run them on small documents and compare the answer and the notes. To put
 * readers with different result types into one case table, each is wrapped in a function that
 * returns its answer as text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ixl/schema.hpp"
#include "ixl/xml.hpp"
#include "quorbel_format/decimal.hpp"
#include "quorbel_format/internal_error.hpp"

namespace {

namespace ixl = quorbel::ixl;
namespace xml = quorbel::ixl::xml;
namespace qf = quorbel_format;

// The order of the rows is checked as well as their presence, so a new option has to be added to
// this list at the same place as in the table.
TEST(Schema, HoldsTheOptionsInOrder) {
    // The paths, typed in the table's order.
    const std::vector<std::string_view> paths = {
        "TableOptions/IgnoreTables",
        "TableOptions/AddSeparators",
        "TableOptions/UseMinimumDepth",
        "TableOptions/UseMaximumBottomReach",
        "TableOptions/UnfoldFullPageTables",
        "TableOptions/IgnorePixelWidths",
        "ColorOptions/BackgroundColors",
        "ColorOptions/TextColors",
        "MarginOptions/LeftRightMargins",
        "MarginOptions/LeftRightPadding",
        "TextOptions/PreUseMonospaceFont",
        "TextOptions/PreSingleLineBreaks",
        "TextOptions/ProcessLineBreaks",
        "TextOptions/ConvertSingleLineBreaks",
        "TextOptions/Preformatted",
        "TextOptions/UseMonospaceFont",
        "TextOptions/TabStopWidth",
        "TextOptions/MonospaceFontSize",
        "ImageOptions/AltText",
        "ImageOptions/Images",
        "ImageOptions/ResizeLargeImages",
        "ImageOptions/MaximumWidth",
        "ImageOptions/MaximumHeight",
        "ImageOptions/ImproveContrast",
        "ImageOptions/Dither",
        "ImageOptions/Compress",
        "ImageOptions/LossyLevel",
        "ImageOptions/BitDepth1",
        "ImageOptions/BitDepth2",
        "ImageOptions/BitDepth4",
        "ImageOptions/BitDepth8",
        "ImageOptions/BitDepth16",
        "Targets/Export",
        "Targets/Lookup",
        "Targets/GenerateMapFile",
        "LinkOptions/FollowOffsite",
        "LinkOptions/SubDirOnly",
        "LinkOptions/UnresolvedDetail",
        "LinkOptions/UnresolvedWebLink",
        "LinkOptions/MaximumDepth",
        "LinkOptions/MaximumOffsiteDepth",
        "LinkOptions/ExternalDocuments/Specification/Path",
        "LinkOptions/ExternalDocuments/Specification/Prefix",
        "LinkOptions/ExternalDocuments/Specification/MapFile",
        "LinkOptions/ExternalDocuments/Specification/KeepPrefix",
        "LinkOptions/ExternalDocuments/Specification/Lookup",
        "Source/CharSet",
        "Bookmarks/Document/UseFile",
        "Bookmarks/Document/UseNamedAnchors",
        "DocumentOptions/PageBounds",
        "DocumentOptions/UseDefaultCategory",
        "DocumentOptions/HomePageNumber",
        "DocumentOptions/OpenHomePageOnDateChange",
    };
    // The loop indexes both lists with the same counter, so unequal sizes must stop the test
    // before it reads past the end.
    ASSERT_EQ(ixl::SCHEMA.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        // A reference and not a copy, because the address is compared below.
        const ixl::SchemaRow& row = ixl::SCHEMA[i];
        EXPECT_EQ(row.path, paths[i]);
        EXPECT_EQ(&ixl::schema_lookup(paths[i]), &row);  // every path found, and found first
        EXPECT_FALSE(row.description.empty());
        switch (row.kind) {
        case ixl::SchemaKind::choice:
            // The default is stored by name; its index must fall inside the values, or a reader
            // would have nothing to return for an absent item.
            EXPECT_LT(row.default_index(), row.values.size());
            EXPECT_EQ(row.maximum, 0U);
            break;
        case ixl::SchemaKind::integer:
            // The default of an integer row is text as well and is parsed when needed, so a typing
            // slip there would otherwise surface only while a list is read.
            EXPECT_TRUE(qf::parse_decimal(row.default_value).has_value());
            // Values are lowered to the maximum, so a maximum of 0 would turn every number into 0.
            // The other kinds do not use the field and must leave it at 0.
            EXPECT_GT(row.maximum, 0U);
            break;
        case ixl::SchemaKind::text:
            EXPECT_EQ(row.maximum, 0U);
            break;
        }
        const bool in_specification = row.path.starts_with("LinkOptions/ExternalDocuments/Specification/");
        const bool as_text = row.kind == ixl::SchemaKind::text;
        // The form is made of two independent parts: 2 for an item of a Specification and 1 for a
        // text row. A choice such as TableOptions/IgnoreTables has 0, and a text row under
        // Specification has 2 + 1 = 3.
        EXPECT_EQ(row.form, (in_specification ? 2 : 0) + (as_text ? 1 : 0));
    }
}

TEST(Schema, RowsOfNote) {
    const ixl::SchemaRow& tab = ixl::schema_lookup("TextOptions/TabStopWidth");
    // This limit is what lowers a tab stop of 100 to 80 in the reader cases below.
    EXPECT_EQ(tab.maximum, 80U);
    EXPECT_EQ(tab.default_value, "8");
    EXPECT_EQ(ixl::schema_lookup("TextOptions/MonospaceFontSize").maximum, 255U);
    // The largest 32-bit number, so lowering to the maximum never changes a width that could be
    // parsed at all.
    EXPECT_EQ(ixl::schema_lookup("ImageOptions/MaximumWidth").maximum, 4294967295U);

    const ixl::SchemaRow& images = ixl::schema_lookup("ImageOptions/Images");
    ASSERT_EQ(images.values.size(), 2U);
    EXPECT_EQ(images.values[0].name, "exclude");
    // Unsupported does not mean unread: the reader returns such a value and adds a note about it.
    EXPECT_EQ(images.values[0].support, ixl::Support::unsupported);
    EXPECT_EQ(images.default_value, "include");

    const ixl::SchemaRow& charset = ixl::schema_lookup("Source/CharSet");
    ASSERT_EQ(charset.values.size(), 2U);
    EXPECT_EQ(charset.values[0].name, "UTF-8");
    EXPECT_EQ(charset.values[1].name, "");
    EXPECT_EQ(charset.values[1].support, ixl::Support::unsupported);

    const ixl::SchemaRow& home = ixl::schema_lookup("DocumentOptions/HomePageNumber");
    // An integer row can carry values too; here the list holds a single one, marked as ignored.
    EXPECT_EQ(home.kind, ixl::SchemaKind::integer);
    ASSERT_EQ(home.values.size(), 1U);
    EXPECT_EQ(home.values[0].support, ixl::Support::ignored);

    const ixl::SchemaRow& lossy = ixl::schema_lookup("ImageOptions/LossyLevel");
    std::vector<std::string_view> names;
    for (const auto& v : lossy.values) names.push_back(v.name);
    // The order matters beyond the names, because option_choice answers with an index. The level
    // 50 stands at 4 and all at 7, which agrees with the 0x4000 and 0x7000 that the option tests
    // expect in the image flags.
    EXPECT_EQ(names, (std::vector<std::string_view>{"none", "lossy", "200", "100", "50", "20", "10", "all"}));

    // The short name is completed with the path of the Specification group, and the result is the
    // same row of the table and not a copy.
    EXPECT_EQ(&ixl::schema_row("KeepPrefix"),
              &ixl::schema_lookup("LinkOptions/ExternalDocuments/Specification/KeepPrefix"));
    EXPECT_EQ(ixl::schema_lookup("ColorOptions/BackgroundColors").description,
              "keeps or drops the background colours, of the body alone for IgnoreBody");
}

// A program fault, never a list fault: each of the four with its message.
TEST(Schema, InconsistenciesAreInternalFailures) {
    qf::SilentInternalErrors silent;
    // Runs a call and returns the message of the internal error it raises. Any other exception
    // passes through and fails the test.
    auto message_of = [](const std::function<void()>& call) -> std::string {
        try {
            call();
        } catch (const qf::InternalError& e) {
            return e.what();
        }
        // Reached when nothing was thrown; the text matches none of the expected messages, so a
        // missing failure shows up as a plain mismatch.
        return "no failure";
    };
    static constexpr std::array<ixl::SchemaValue, 1> ONLY_A{{{"a", ixl::Support::read}}};
    // The default b is missing from the values, which hold only a.
    const ixl::SchemaRow bad_choice{ixl::SchemaKind::choice, 0, "G/Choice", ONLY_A, "b", "d", 0};
    // The default x is no decimal number, although the row is otherwise a valid integer row with a
    // maximum of 9.
    const ixl::SchemaRow bad_integer{ixl::SchemaKind::integer, 9, "G/Number", {}, "x", "d", 0};
    // The root has no group elements, so the readers fall back to the default, and that is the
    // moment when a bad default is noticed.
    const xml::Tree tree = *xml::parse("<D/>");
    ixl::Notes notes;

    EXPECT_EQ(message_of([] { (void)ixl::schema_lookup("Nope/Nothing"); }),
              "Nope/Nothing: no such option in ixl::SCHEMA");
    // The message holds the completed path and not the short name that was passed in.
    EXPECT_EQ(message_of([] { (void)ixl::schema_row("Nothing"); }),
              "LinkOptions/ExternalDocuments/Specification/Nothing: no such option in ixl::SCHEMA");
    EXPECT_EQ(message_of([&] { (void)ixl::option_choice(tree.root(), bad_choice, notes); }),
              "G/Choice: default b is not a value");
    // The row itself is sound here, but it is a choice given to the integer reader; the kind is
    // checked before any value is looked at.
    EXPECT_EQ(message_of([&] {
                  (void)ixl::option_integer(tree.root(), ixl::schema_lookup("TableOptions/IgnoreTables"), notes);
              }),
              "TableOptions/IgnoreTables: not an integer");
    EXPECT_EQ(message_of([&] { (void)ixl::option_integer(tree.root(), bad_integer, notes); }),
              "G/Number: default x is not an integer");
    // Notes are meant for faults of the list, so none of the failures above may leave one behind.
    EXPECT_TRUE(notes.empty());
}

// One reading of a document element: its answer as text.
using Reading = std::function<std::string(xml::Node document, ixl::Notes& notes)>;

// Wraps option_choice for one path. The index it returns is turned into the value's name, so a
// case reads yes or no instead of a number. The closure keeps only a view of the path, which is
// fine for the string literals used here but would dangle for a temporary string.
Reading choice(std::string_view path) {
    return [path](xml::Node document, ixl::Notes& notes) {
        const ixl::SchemaRow& row = ixl::schema_lookup(path);
        return std::string(row.values[ixl::option_choice(document, row, notes)].name);
    };
}
// The integer counterpart, with the number written in decimal after it has been lowered to the
// maximum.
Reading integer(std::string_view path) {
    return [path](xml::Node document, ixl::Notes& notes) {
        return std::to_string(ixl::option_integer(document, ixl::schema_lookup(path), notes));
    };
}
// The reading of an item of the first Specification.
Reading spec_choice(std::string_view item) {
    // The row is found by the item's short name, and the reader gets the Specification element
    // itself rather than the document element that the option readers take.
    return [item](xml::Node document, ixl::Notes& notes) {
        const ixl::SchemaRow& row = ixl::schema_row(item);
        const xml::Node spec = document.child("LinkOptions").child("ExternalDocuments").child("Specification");
        // The ixl:: in front is needed: it selects the reader under test and not this helper of
        // the same name.
        return std::string(row.values[ixl::spec_choice(spec, row, notes)].name);
    };
}
Reading spec_text(std::string_view item) {
    return [item](xml::Node document, ixl::Notes& notes) {
        const xml::Node spec = document.child("LinkOptions").child("ExternalDocuments").child("Specification");
        // Text rows have no list of values, so the string goes back unchanged, including white
        // space at its ends.
        return ixl::spec_text(spec, ixl::schema_row(item), notes);
    };
}
// Puts the items into the three nested elements that the Specification helpers walk through,
// without any white space added between the tags.
std::string in_specification(std::string_view items) {
    return "<LinkOptions><ExternalDocuments><Specification>" + std::string(items) +
           "</Specification></ExternalDocuments></LinkOptions>";
}

TEST(Schema, GenericReaders) {
    // Choices match exactly, so Yes and a leading space both fall back to the default with a note.
    // Integers are trimmed first, may have a plus sign and are lowered silently; what does not
    // parse, such as 8x or 4294967296, gives the default and a note. Specification texts are kept
    // in any case, and noted when they have white space at an end, go past ASCII or are not the
    // same as their raw text, as with a&amp;b.
    const struct {
        const char* name;
        // An owned string, because in_specification builds its result at run time.
        std::string snippet;  // inside the document element
        Reading read;
        std::string answer;
        // A note about a value quotes it untrimmed, which is why some of the expected texts have
        // two spaces after the colon.
        std::vector<std::string> notes;
    } cases[] = {
        // Choices.
        {"absent group", "", choice("TableOptions/IgnoreTables"), "no", {}},
        {"group without the item", "<TableOptions><AddSeparators value='yes'/></TableOptions>",
         choice("TableOptions/IgnoreTables"), "no", {}},
        {"a read value", "<TableOptions><IgnoreTables value='yes'/></TableOptions>",
         choice("TableOptions/IgnoreTables"), "yes", {}},
        {"letter case counts", "<TableOptions><IgnoreTables value=\"Yes\"/></TableOptions>",
         choice("TableOptions/IgnoreTables"), "no", {"TableOptions/IgnoreTables: Yes"}},
        {"spaces count", "<TableOptions><IgnoreTables value=\" yes\"/></TableOptions>",
         choice("TableOptions/IgnoreTables"), "no", {"TableOptions/IgnoreTables:  yes"}},
        {"unsupported is kept and noted", "<TableOptions><UseMinimumDepth value=\"yes\"/></TableOptions>",
         choice("TableOptions/UseMinimumDepth"), "yes", {"TableOptions/UseMinimumDepth: yes"}},
        {"no value attribute", "<TableOptions><IgnoreTables/></TableOptions>", choice("TableOptions/IgnoreTables"),
         "no", {"TableOptions/IgnoreTables: "}},
        {"the first value attribute, decoded",
         "<TableOptions><IgnoreTables Value='x' value='y&#101;s' value2='z'/></TableOptions>",
         choice("TableOptions/IgnoreTables"), "yes", {}},
        {"later items are not read",
         "<TableOptions><IgnoreTables value='yes'/><IgnoreTables value='bad'/></TableOptions>",
         choice("TableOptions/IgnoreTables"), "yes", {}},
        {"only the first group is read",
         "<TableOptions/><TableOptions><IgnoreTables value='yes'/></TableOptions>",
         choice("TableOptions/IgnoreTables"), "no", {}},
        {"an ignored value that is the default", "<DocumentOptions><PageBounds value='hard'/></DocumentOptions>",
         choice("DocumentOptions/PageBounds"), "hard", {}},
        // Integers.
        {"trimmed, then lowered to the maximum", "<TextOptions><TabStopWidth value=\" 100 \"/></TextOptions>",
         integer("TextOptions/TabStopWidth"), "80", {}},
        {"Unicode white space trimmed",
         "<TextOptions><TabStopWidth value=\"\xC2\xA0" "4\xE3\x80\x80\"/></TextOptions>",
         integer("TextOptions/TabStopWidth"), "4", {}},
        {"a plus sign", "<TextOptions><TabStopWidth value='+6'/></TextOptions>", integer("TextOptions/TabStopWidth"),
         "6", {}},
        {"a trailing letter", "<TextOptions><TabStopWidth value=\"8x\"/></TextOptions>",
         integer("TextOptions/TabStopWidth"), "8", {"TextOptions/TabStopWidth: 8x"}},
        {"over 32 bits", "<TextOptions><TabStopWidth value=\"4294967296\"/></TextOptions>",
         integer("TextOptions/TabStopWidth"), "8", {"TextOptions/TabStopWidth: 4294967296"}},
        {"32 bits exactly", "<ImageOptions><MaximumWidth value=\"4294967295\"/></ImageOptions>",
         integer("ImageOptions/MaximumWidth"), "4294967295", {}},
        {"the value as written in the note", "<TextOptions><TabStopWidth value=\" -3 \"/></TextOptions>",
         integer("TextOptions/TabStopWidth"), "8", {"TextOptions/TabStopWidth:  -3 "}},
        {"a sign alone", "<TextOptions><MonospaceFontSize value='+'/></TextOptions>",
         integer("TextOptions/MonospaceFontSize"), "10", {"TextOptions/MonospaceFontSize: +"}},
        {"empty", "<TextOptions><MonospaceFontSize/></TextOptions>", integer("TextOptions/MonospaceFontSize"), "10",
         {"TextOptions/MonospaceFontSize: "}},
        {"absent", "<TextOptions/>", integer("TextOptions/MonospaceFontSize"), "10", {}},
        // Items of a Specification.
        {"given twice: one note, the first value",
         in_specification("<KeepPrefix value='yes'/><KeepPrefix value='no'/><KeepPrefix value='x'/>"),
         spec_choice("KeepPrefix"), "yes", {"ExternalDocuments/Specification/KeepPrefix: given twice"}},
        {"a Specification choice noted with its label", in_specification("<Lookup value='byid'/>"),
         spec_choice("Lookup"), "ByName", {"ExternalDocuments/Specification/Lookup: byid"}},
        {"Lookup ByOffset is read", in_specification("<Lookup value='ByOffset'/>"), spec_choice("Lookup"),
         "ByOffset", {}},
        {"a plain text", in_specification("<Prefix>docs/</Prefix>"), spec_text("Prefix"), "docs/", {}},
        {"no item", in_specification(""), spec_text("Prefix"), "", {}},
        {"an empty item", in_specification("<Prefix/>"), spec_text("Prefix"), "", {}},
        {"an entity reference", in_specification("<Prefix>a&amp;b</Prefix>"), spec_text("Prefix"), "a&b",
         {"ExternalDocuments/Specification/Prefix: a&b"}},
        {"white space at an end, kept", in_specification("<Prefix> docs/</Prefix>"), spec_text("Prefix"), " docs/",
         {"ExternalDocuments/Specification/Prefix:  docs/"}},
        {"past ASCII", in_specification("<Prefix>d&#233;</Prefix>"), spec_text("Prefix"), "d\xC3\xA9",
         {"ExternalDocuments/Specification/Prefix: d\xC3\xA9"}},
        {"past ASCII as written", in_specification("<Path>d\xC3\xA9</Path>"), spec_text("Path"), "d\xC3\xA9",
         {"ExternalDocuments/Specification/Path: d\xC3\xA9"}},
        {"a CDATA section", in_specification("<MapFile><![CDATA[m]]></MapFile>"), spec_text("MapFile"), "m",
         {"ExternalDocuments/Specification/MapFile: m"}},
        {"a comment inside", in_specification("<Path>a<!-- x -->b</Path>"), spec_text("Path"), "ab",
         {"ExternalDocuments/Specification/Path: ab"}},
        {"an element inside", in_specification("<Path>a<b/>c</Path>"), spec_text("Path"), "ac",
         {"ExternalDocuments/Specification/Path: ac"}},
        {"a line feed inside", in_specification("<Path>a\nb</Path>"), spec_text("Path"), "a\nb", {}},
        // The XML reader reads a CR LF line end as a line feed: the text is no longer its raw text.
        {"a CR LF line end inside", in_specification("<Path>a\r\nb</Path>"), spec_text("Path"), "a\nb",
         {"ExternalDocuments/Specification/Path: a\nb"}},
        {"given twice, then noted", in_specification("<Path> a</Path><Path>b</Path>"), spec_text("Path"), " a",
         {"ExternalDocuments/Specification/Path: given twice", "ExternalDocuments/Specification/Path:  a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The name of the root element does not matter, since the readers start at the node they
        // are given and look only at its children.
        const auto tree = xml::parse("<D>" + c.snippet + "</D>");
        // Ends the whole test on a snippet that does not parse, because the root is used below.
        ASSERT_TRUE(tree.has_value()) << tree.error();
        // The readers append to the notes, so a list shared between cases would carry over the
        // remarks of earlier rows.
        ixl::Notes notes;
        // The reading has to run before the notes are compared, as this call is what fills them.
        EXPECT_EQ(c.read(tree->root(), notes), c.answer);
        EXPECT_EQ(notes, c.notes);
    }
}

}  // namespace
