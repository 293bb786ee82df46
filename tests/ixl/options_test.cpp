/*
 * Feeds small option snippets to ixl::read_options and checks two results: the fields of
 * ListOptions that end up different from the defaults, and the notes left about items that were
 * not taken as written. A snippet is wrapped into a list document and parsed by read, and the
 * options that come back are flattened by changed_fields into text lines, so that a case can state
 * its whole expected outcome as two lists of strings. Both lists are compared in order, which
 * makes the order of reading part of what is tested. No state is shared between cases, since each
 * one parses its own document.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "ixl/options.hpp"
#include "ixl/xml.hpp"
#include "request.hpp"

namespace {

namespace ixl = quorbel::ixl;
namespace xml = quorbel::ixl::xml;
using quorbel::ListOptions;

// Flag words are shown in hexadecimal so that an expected line such as text_options=0x12 can be
// read bit by bit.
std::string hex(std::uint32_t v) {
    // The longest result is 0x and eight digits plus the terminating zero, 11 bytes, so 16 leave
    // room for any 32-bit value.
    char buffer[16];
    // The prefix is spelled out because the # flag of printf leaves it off for zero; the case that
    // expects targets=0x0 relies on it.
    std::snprintf(buffer, sizeof buffer, "0x%x", v);
    return buffer;
}

// The fields of `o` that differ from the defaults, one "name=value" line each (the notes apart).
std::vector<std::string> changed_fields(const ListOptions& o) {
    // The defaults are fetched on each call and serve as the fallback below, so a case lists just
    // what its snippet changed and need not be edited when an unrelated default moves.
    const ListOptions d = ListOptions::defaults();
    // The lines are appended in a fixed order, whatever the order in the snippet, and the cases
    // compare the whole vector. Moving one of the checks below would break the cases that expect
    // lines on both sides of it.
    std::vector<std::string> out;
    // Specifications have no default to compare with, so each one gives a line even when it is
    // empty: an element without items shows as specification=|||0|0. The order of the parts is
    // path, prefix, map file, lookup and keep_prefix, the last two as numbers.
    for (const auto& s : o.specifications)
        out.push_back("specification=" + s.path + "|" + s.prefix + "|" + s.map_file + "|" + std::to_string(s.lookup) +
                      "|" + std::to_string(s.keep_prefix));
    // A slot prints only when it holds a value, so an element that stored nothing, such as one
    // refused with a note, leaves no line. The index in the line is the slot number: a Title shows
    // as messages[0] and an AuthorName as messages[4].
    for (std::size_t i = 0; i < o.messages.size(); ++i)
        if (o.messages[i]) out.push_back("messages[" + std::to_string(i) + "]=" + *o.messages[i]);
    // The switches without a value are tested for being set and not against d, so they would show
    // up here even if they were set by default.
    if (o.list_not_utf8) out.emplace_back("list_not_utf8");
    if (o.bookmarks_file) out.push_back("bookmarks_file=" + *o.bookmarks_file);
    // Adds a line in hexadecimal when a value differs from its default; used for the fields whose
    // single bits matter in the expected text.
    auto word = [&](const char* name, std::uint32_t value, std::uint32_t fallback) {
        if (value != fallback) out.push_back(std::string(name) + "=" + hex(value));
    };
    // The same in decimal, for sizes, depths, counts and the small margin codes. A value equal to
    // the default gives no line, so a snippet that sets an option to its default cannot be told
    // from one that leaves it out.
    auto number = [&](const char* name, std::uint32_t value, std::uint32_t fallback) {
        if (value != fallback) out.push_back(std::string(name) + "=" + std::to_string(value));
    };
    word("image_flags", o.image_flags, d.image_flags);
    // The cleared bits are a field of their own, so a switch that moves a bit from one word to the
    // other gives two lines.
    word("image_flags_cleared", o.image_flags_cleared, d.image_flags_cleared);
    number("maximum_width", o.maximum_width, d.maximum_width);
    number("maximum_height", o.maximum_height, d.maximum_height);
    word("table_options", o.table_options, d.table_options);
    word("color_options", o.color_options, d.color_options);
    number("margin_options", o.margin_options, d.margin_options);
    number("padding_options", o.padding_options, d.padding_options);
    number("tab_stop_width", o.tab_stop_width, d.tab_stop_width);
    number("monospace_font_size", o.monospace_font_size, d.monospace_font_size);
    number("source_charset", o.source_charset, d.source_charset);
    word("targets", o.targets, d.targets);
    word("link_options", o.link_options, d.link_options);
    number("maximum_depth", o.maximum_depth, d.maximum_depth);
    number("maximum_offsite_depth", o.maximum_offsite_depth, d.maximum_offsite_depth);
    // This follows the specification lines at some distance: three elements give three
    // specification lines first and specification_count=3 after them.
    number("specification_count", o.specification_count, d.specification_count);
    if (o.use_file) out.emplace_back("use_file");
    if (o.use_named_anchors) out.emplace_back("use_named_anchors");
    word("text_options", o.text_options, d.text_options);
    return out;
}

// Parses the snippet as the content of one document element and returns what read_options makes of
// it. The snippet may hold several groups side by side, since the wrapper supplies the single root
// that XML needs.
ListOptions read(std::string_view snippet) {
    const auto tree = xml::parse("<List><vErazODocument>" + std::string(snippet) + "</vErazODocument></List>");
    // A function that returns a value cannot use ASSERT_TRUE, so the failure is recorded here and
    // the return below does the stopping. The error text is streamed only when the expectation
    // fails, so error() is not called on a good tree.
    EXPECT_TRUE(tree.has_value()) << tree.error();
    // Without this return the next line would use the root of a tree that does not exist. The
    // caller goes on with empty options, and the test is already marked as failed.
    if (!tree) return {};
    return ixl::read_options(tree->root().child("vErazODocument"));
}

// The snippet has a Source without a CharSet and an empty Destination, so it also shows that a
// group without its option items is no cause for a note.
TEST(ReadOptions, NoOptionElementGivesTheDefaults) {
    const ListOptions o = read("<Source><Sources><Path>a.htm</Path></Sources></Source><Destination/>");
    EXPECT_TRUE(changed_fields(o).empty());
    EXPECT_TRUE(o.notes.empty());
    // The defaults themselves, as the converter takes them.
    EXPECT_EQ(o.image_flags, 0x866U);
    // The two image words share no bit: 0x866 and 0x791 have the AND 0. The cases below keep to
    // this, since a bit that enters one word leaves the other.
    EXPECT_EQ(o.image_flags_cleared, 0x791U);
    EXPECT_EQ(o.text_options, 0x18U);
    EXPECT_EQ(o.targets, 8U);
    EXPECT_EQ(o.link_options, 5U);
    EXPECT_EQ(o.maximum_width, 144U);
    EXPECT_EQ(o.tab_stop_width, 8U);
    EXPECT_EQ(o.monospace_font_size, 10U);
    EXPECT_EQ(o.maximum_depth, 1U);
}

// Three items at once, with the full words worked out rather than the differences, so that both
// image words can be followed from their defaults.
TEST(ReadOptions, ImageOptionsExample) {
    const ListOptions o = read(
        "<ImageOptions><Images value=\"exclude\"/><BitDepth16 value=\"exclude\"/><LossyLevel value=\"50\"/>"
        "</ImageOptions>");
    // From the default 0x866 the bit 0x800 goes, 0x1 comes in and the lossy level adds 0x4000:
    // 0x866 - 0x800 + 0x1 + 0x4000 = 0x4067.
    EXPECT_EQ(o.image_flags, 0x4067U);
    // The mirror image of the line above: 0x791 loses 0x1 and gains 0x800, which gives 0xf90. The
    // lossy level leaves this word alone.
    EXPECT_EQ(o.image_flags_cleared, 0xf90U);
    // A value can take effect and still be noted: Images is applied to the words above, and the
    // note says that exclude is not supported. The other two items are read without a note.
    EXPECT_EQ(o.notes, (std::vector<std::string>{"ImageOptions/Images: exclude"}));
}

// The cases are grouped by the steps of the reading, from the table options to the document
// options. The last one writes its groups in nearly the reverse order and still expects the notes
// in step order, so neither the steps nor the items within a step follow the order of the
// document. For example AltText is noted before LossyLevel although the snippet gives LossyLevel
// first.
TEST(ReadOptions, Cases) {
    const struct {
        // Goes into the trace of a failure, so it should stay unique enough to find the row.
        const char* name;
        // The content of the document element alone; read adds the tags around it. Where a group
        // occurs twice, only the first is looked at, as the case with two LinkOptions shows.
        std::string_view snippet;
        // The lines expected from changed_fields, in its order. The values are final words and not
        // the bits of one item: with the text default 0x18, KeepIfSpaceTab and a monospace font of
        // no clear 0x8 and set 0x2, which gives 0x12. Too large a number is lowered without a
        // note, as 300 becomes 255 for the font size.
        std::vector<std::string> fields;
        // The notes in reading order. A note does not tell whether the value was used: the
        // Specification prefix with a leading space is stored and noted, while a Title with a
        // leading space is noted and not stored. Items that belong to no known row of a group such
        // as TableOptions leave no note at all, whereas Messages, Bookmarks/Document and
        // DocumentOptions do note unknown names.
        std::vector<std::string> notes;
    } cases[] = {
        // Step 1.
        {"every table switch on, the unsupported ones noted in reading order",
         "<TableOptions><IgnorePixelWidths value='yes'/><UnfoldFullPageTables value='yes'/>"
         "<UseMaximumBottomReach value='yes'/><UseMinimumDepth value='yes'/><AddSeparators value='yes'/>"
         "<IgnoreTables value='yes'/></TableOptions>",
         {"table_options=0x3f"},
         {"TableOptions/UseMinimumDepth: yes", "TableOptions/UseMaximumBottomReach: yes",
          "TableOptions/UnfoldFullPageTables: yes", "TableOptions/IgnorePixelWidths: yes"}},
        {"items of no row are not looked at",
         "<TableOptions><MinimumDepth value='3'/><MaximumBottomReach value='x'/></TableOptions>"
         "<ImageOptions><LossyQuality value='9'/></ImageOptions><Unknown><Foo value='1'/></Unknown>",
         {},
         {}},
        // Step 2.
        {"BackgroundColors IgnoreBDP sets nothing",
         "<ColorOptions><BackgroundColors value=\"IgnoreBDP\"/><TextColors value=\"ignore\"/></ColorOptions>",
         {"color_options=0x1"},
         {"ColorOptions/BackgroundColors: IgnoreBDP"}},
        {"BackgroundColors IgnoreBody, TextColors IgnoreBody",
         "<ColorOptions><BackgroundColors value='IgnoreBody'/><TextColors value='IgnoreBody'/></ColorOptions>",
         {"color_options=0x4"},
         {}},
        {"BackgroundColors ignore, TextColors IgnoreBDP",
         "<ColorOptions><BackgroundColors value='ignore'/><TextColors value='IgnoreBDP'/></ColorOptions>",
         {"color_options=0x2"},
         {}},
        // Step 3.
        {"margin codes",
         "<MarginOptions><LeftRightMargins value='IgnoreBDP'/><LeftRightPadding value='IgnoreBody'/></MarginOptions>",
         {"margin_options=4", "padding_options=2"},
         {}},
        {"margin ignore, padding unknown",
         "<MarginOptions><LeftRightMargins value='ignore'/><LeftRightPadding value='drop'/></MarginOptions>",
         {"margin_options=1"},
         {"MarginOptions/LeftRightPadding: drop"}},
        // Step 4.
        {"KeepIfSpaceTab without the monospace font",
         "<TextOptions><PreSingleLineBreaks value=\"KeepIfSpaceTab\"/><PreUseMonospaceFont value=\"no\"/>"
         "</TextOptions>",
         {"text_options=0x12"},
         {}},
        {"every text switch",
         "<TextOptions><PreSingleLineBreaks value='RemoveAll'/><ProcessLineBreaks value='no'/>"
         "<ConvertSingleLineBreaks value='yes'/><Preformatted value='yes'/><UseMonospaceFont value='yes'/>"
         "<TabStopWidth value='4'/><MonospaceFontSize value='300'/></TextOptions>",
         {"tab_stop_width=4", "monospace_font_size=255", "text_options=0xe9"},
         {}},
        // Step 5.
        {"every depth and the last lossy level",
         "<ImageOptions><BitDepth1 value='include'/><BitDepth2 value='include'/><BitDepth4 value='include'/>"
         "<BitDepth8 value='include'/><LossyLevel value='all'/><Dither value='no'/><MaximumWidth value='160'/>"
         "<MaximumHeight value='0'/></ImageOptions>",
         {"image_flags=0x7fe2", "image_flags_cleared=0x15", "maximum_width=160", "maximum_height=0"},
         {}},
        {"AltText include is kept and noted; a bad LossyLevel is noted after the switches",
         "<ImageOptions><LossyLevel value='Lossy'/><AltText value='include'/></ImageOptions>",
         {"image_flags=0x876", "image_flags_cleared=0x781"},
         {"ImageOptions/AltText: include", "ImageOptions/LossyLevel: Lossy"}},
        // Step 6.
        {"Export ByFile", "<Targets><Export value=\"ByFile\"/></Targets>", {}, {"Targets/Export: ByFile"}},
        {"Lookup ByID", "<Targets><Lookup value=\"ByID\"/></Targets>", {"targets=0x0"}, {"Targets/Lookup: ByID"}},
        {"Export all", "<Targets><Export value='all'/></Targets>", {"targets=0x9"}, {}},
        {"GenerateMapFile only notes", "<Targets><GenerateMapFile value='yes'/></Targets>", {},
         {"Targets/GenerateMapFile: yes"}},
        // Step 7.
        {"link switches and depths",
         "<LinkOptions><FollowOffsite value='no'/><SubDirOnly value='yes'/><UnresolvedDetail value='exclude'/>"
         "<UnresolvedWebLink value='yes'/><MaximumDepth value=' 3'/><MaximumOffsiteDepth value='0'/></LinkOptions>",
         {"link_options=0xa", "maximum_depth=3", "maximum_offsite_depth=0"},
         {}},
        // Step 8.
        {"Exclude: one note for its first item that is not a Pattern",
         "<LinkOptions><Exclude><Pattern>a</Pattern>text<Other/><Pattern>b</Pattern><Another/></Exclude></LinkOptions>",
         {},
         {"LinkOptions/Exclude: an item whose tag is not read"}},
        {"Include: any element child",
         "<LinkOptions><Include>text<Pattern>a</Pattern></Include></LinkOptions>",
         {},
         {"LinkOptions/Include: an item whose tag is not read"}},
        {"Include of text alone, only the first Exclude",
         "<LinkOptions><Include>text</Include><Exclude/><Exclude><Other/></Exclude></LinkOptions>",
         {},
         {}},
        {"three specifications, one empty",
         "<LinkOptions><ExternalDocuments>"
         "<Specification><Path>other.pdb</Path><Prefix>http://x/</Prefix><KeepPrefix value='yes'/>"
         "<Lookup value='ByID'/><MapFile>m.map</MapFile></Specification>"
         "<Specification/>"
         "<Specification><Prefix>p/</Prefix></Specification>"
         "</ExternalDocuments></LinkOptions>",
         {"specification=other.pdb|http://x/|m.map|1|1", "specification=|||0|0", "specification=|p/||0|0",
          "specification_count=3"},
         {}},
        {"structure notes before the items, in their order",
         "<LinkOptions><ExternalDocuments><Other/>"
         "<Specification><Foo/><Bar/><Lookup value='x'/><Prefix> p</Prefix><KeepPrefix value='Yes'/></Specification>"
         "<More/><Specification><Path>a&amp;b</Path><Path/></Specification>"
         "</ExternalDocuments></LinkOptions>",
         {"specification=| p||0|0", "specification=a&b|||0|0", "specification_count=2"},
         {"LinkOptions/ExternalDocuments: an item whose tag is not read",
          "ExternalDocuments/Specification: an item whose tag is not read",
          "ExternalDocuments/Specification/KeepPrefix: Yes", "ExternalDocuments/Specification/Lookup: x",
          "ExternalDocuments/Specification/Prefix:  p", "ExternalDocuments/Specification/Path: given twice",
          "ExternalDocuments/Specification/Path: a&b"}},
        {"only the first LinkOptions",
         "<LinkOptions/><LinkOptions><SubDirOnly value='yes'/><Include><x/></Include></LinkOptions>", {}, {}},
        // Step 9.
        {"an escaped line feed", "<Messages><Title>Line 1\\nLine 2</Title></Messages>",
         {"messages[0]=Line 1\nLine 2"},
         {}},
        {"white space at an end", "<Messages><Title> x</Title></Messages>", {}, {"Messages/Title:  x"}},
        {"a reference", "<Messages><Title>A &amp; B</Title></Messages>", {}, {"Messages/Title: A & B"}},
        {"a CDATA section", "<Messages><Notes><![CDATA[n]]></Notes></Messages>", {}, {"Messages/Notes: n"}},
        {"a comment", "<Messages><Version>1<!-- c -->2</Version></Messages>", {}, {"Messages/Version: 12"}},
        {"an element child", "<Messages><Copyright>a<b/>c</Copyright></Messages>", {},
         {"Messages/Copyright: an element child"}},
        {"an unknown name", "<Messages><title>x</title></Messages>", {}, {"Messages/title"}},
        {"escapes", "<Messages><AuthorName>a\\\\b\\tc\\</AuthorName></Messages>", {"messages[4]=a\\btc\\"}, {}},
        {"every slot; empty stores nothing; a later element replaces",
         "<Messages>text<Title>T</Title><Version>V</Version><Copyright>C</Copyright><Notes>N</Notes>"
         "<AuthorName>AN</AuthorName><AuthorContact>AC</AuthorContact><AuthorNotes>AO</AuthorNotes>"
         "<PublisherName>PN</PublisherName><PublisherContact>PC</PublisherContact><PublisherNotes/>"
         "<PublisherNotes>PO</PublisherNotes><Title>T2</Title><Version/></Messages>",
         {"messages[0]=T2", "messages[1]=V", "messages[2]=C", "messages[3]=N", "messages[4]=AN", "messages[5]=AC",
          "messages[6]=AO", "messages[7]=PN", "messages[8]=PC", "messages[9]=PO"},
         {}},
        {"a text past ASCII is stored", "<Messages><Title>d\xC3\xA9j\xC3\xA0</Title></Messages>",
         {"messages[0]=d\xC3\xA9j\xC3\xA0"},
         {}},
        // Step 10.
        {"two Documents", "<Bookmarks><Document/><Document/></Bookmarks>", {},
         {"Bookmarks: not exactly one Document"}},
        {"one child of another name", "<Bookmarks><File/></Bookmarks>", {}, {"Bookmarks: not exactly one Document"}},
        {"no child element", "<Bookmarks> </Bookmarks>", {}, {}},
        {"the Document read",
         "<Bookmarks><Document><UseNamedAnchors value='yes'/><Path>b.htm</Path><UseFile value='yes'/>"
         "<NamedAnchorType value='1'/><UseIncludeFilter value='no'/><IncludePrefix/><UseExcludeFilter value='no'/>"
         "<ExcludePrefix/></Document></Bookmarks>",
         {"use_file", "use_named_anchors"},
         {}},
        {"repeats in the names' order, then unknown items, then values",
         "<Bookmarks><Document><Path/><Zed/><UseFile value='Yes'/><Path/><UseFile value='no'/><Alpha/>"
         "</Document></Bookmarks>",
         {},
         {"Bookmarks/Document/UseFile: given twice", "Bookmarks/Document/Path: given twice", "Bookmarks/Document/Zed",
          "Bookmarks/Document/Alpha", "Bookmarks/Document/UseFile: Yes"}},
        // Step 11.
        {"UTF-8", "<Source><CharSet>UTF-8</CharSet></Source>", {"source_charset=106"}, {}},
        {"UTF-8 by a reference", "<Source><CharSet>UTF&#45;8</CharSet></Source>", {"source_charset=106"}, {}},
        {"letter case counts", "<Source><CharSet>utf-8</CharSet></Source>", {}, {"Source/CharSet: utf-8"}},
        {"an empty element", "<Source><CharSet/></Source>", {}, {"Source/CharSet: "}},
        {"noted trimmed", "<Source><CharSet> UTF-8 </CharSet></Source>", {}, {"Source/CharSet: UTF-8"}},
        {"a first child that is no text", "<Source><CharSet><!-- c -->UTF-8</CharSet></Source>", {},
         {"Source/CharSet: "}},
        // Step 12.
        {"HomePageNumber 1", "<DocumentOptions><HomePageNumber value=\"1\"/></DocumentOptions>", {}, {}},
        {"HomePageNumber 2", "<DocumentOptions><HomePageNumber value=\"2\"/></DocumentOptions>", {},
         {"DocumentOptions/HomePageNumber: 2"}},
        {"an unknown item", "<DocumentOptions><Foo/></DocumentOptions>", {}, {"DocumentOptions/Foo: "}},
        {"every default, then one with a child and one repeated",
         "<DocumentOptions><PageBounds value='hard'/><UseDefaultCategory value='no'/><HomePageNumber value='1'/>"
         "<OpenHomePageOnDateChange value='no'/><PageBounds value='hard'><x/></PageBounds>"
         "<PageBounds value='soft'/><HomePageNumber value=' 1'/></DocumentOptions>",
         {},
         {"DocumentOptions/PageBounds: hard", "DocumentOptions/PageBounds: soft",
          "DocumentOptions/HomePageNumber:  1"}},
        // Order of the steps.
        {"notes in the order of the reading",
         "<DocumentOptions><X/></DocumentOptions><Source><CharSet>x</CharSet></Source>"
         "<Bookmarks><A/><B/></Bookmarks><Messages><Foo/></Messages>"
         "<LinkOptions><Include><x/></Include><MaximumDepth value='z'/></LinkOptions>"
         "<TableOptions><IgnoreTables value='Yes'/></TableOptions>",
         {},
         {"TableOptions/IgnoreTables: Yes", "LinkOptions/MaximumDepth: z",
          "LinkOptions/Include: an item whose tag is not read", "Messages/Foo", "Bookmarks: not exactly one Document",
          "Source/CharSet: x", "DocumentOptions/X: "}},
    };
    for (const auto& c : cases) {
        // The expectations below do not stop the loop, so several rows can fail in one run and the
        // trace tells them apart.
        SCOPED_TRACE(c.name);
        const ListOptions o = read(c.snippet);
        // Comparing whole vectors also catches a field that changed without being expected, which
        // a check of single fields would miss.
        EXPECT_EQ(changed_fields(o), c.fields);
        // An empty expected list is a real check too: it demands that the snippet was read without
        // any remark.
        EXPECT_EQ(o.notes, c.notes);
    }
}

}  // namespace
