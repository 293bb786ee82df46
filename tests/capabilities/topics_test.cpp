/*
 * Checks the content behind the capability topics: how the diagnostics document is cut into
 * sections by code, how a word selects a topic, and what `topic` and the ixl example functions
 * return. The section tests run on small invented documents, while the others read the built-in
 * data and hold its sources against each other, such as the catalogue against the embedded
 * document and the schema against the listed fields. Counts and whole XML texts are fixed, so a
 * new code, option or default needs a change here too. Content is taken out with `std::get`, which
 * throws if the topic holds another type.
 */
#include "capabilities/topics.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ixl/schema.hpp"
#include "lint/codes.hpp"

namespace {

namespace cap = quorbel::capabilities;
using cap::CapabilityTopic;

// The first member is the version, which the index test expects back unchanged in
// `TopicData::version`.
const cap::CommandTexts TEXTS{"0.1.29", "the usage"};

// The rules for one section: it starts after the first `### ` heading whose code matches exactly
// and runs to the next heading of level one to three, or to the end. The result has its outer line
// breaks removed and its inner line ends reduced to a line feed. A missing section and an empty
// one both give an empty string, so a caller can't tell them apart.
TEST(CapabilitiesDocument, SectionOfACode) {
    const struct {
        const char* name;
        std::string document;
        std::string text;
    } cases[] = {
        {"missing section", "# Codes\n\n### E0002\n\ntext\n", ""},
        {"runs to the end, last line without line feed", "### E0001\n\nfirst\n\nlast", "first\n\nlast"},
        {"CR LF lines", "### E0001\r\nfirst\r\nsecond\r\n### E0002\r\nother\r\n", "first\nsecond"},
        {"heading with blanks around the code", "###   E0001 \t\nkept\n", "kept"},
        {"a ## line ends the section", "### E0001\nkept\n## Chapter\nnot kept\n", "kept"},
        {"a # line ends the section", "### E0001\nkept\n# Part\nnot kept\n", "kept"},
        {"a #### line does not", "### E0001\nkept\n#### detail\nstill\n", "kept\n#### detail\nstill"},
        {"only the first section is read", "### E0001\none\n### E0001\ntwo\n", "one"},
        {"the code compared whole", "### E00011\nno\n### E0001\nyes\n", "yes"},
        {"a heading needs its blank", "###E0001\nno\n", ""},
        {"an empty section", "### E0001\n\n\n### E0002\nx\n", ""},
        {"between repeated other codes", "### E0002\na\n### E0001\none\n### E0002\nb\n### E0001\ntwo\n", "one"},
    };
    for (const auto& c : cases) {
        // The expectation sits on one line for the whole table, so the trace is what names the
        // failing case.
        SCOPED_TRACE(c.name);
        // Each case asks for E0001. In the case with E00011 first, comparing only the first
        // characters would return `no` instead of `yes`.
        EXPECT_EQ(cap::diagnostics_section(c.document, "E0001"), c.text);
    }
}

TEST(CapabilitiesDocument, AllSectionsInOnePass) {
    // One document packs in the edge cases: a heading ending in CR LF, a `## Part` line whose text
    // belongs to no code, blanks around `one`, a second E0002, and a last heading without a line
    // feed.
    const std::string document = "# Codes\n### E0002\r\ntwo\n## Part\nnone\n### E0001\n one \n### E0002\nagain\n### E0003";
    // The pairs come in document order, not sorted. The repeated E0002 adds no pair and does not
    // replace `two`, which agrees with the lookup of a single code, and E0003 is listed with an
    // empty text rather than left out.
    const std::vector<std::pair<std::string_view, std::string>> expected = {{"E0002", "two"}, {"E0001", "one"}, {"E0003", ""}};
    EXPECT_EQ(cap::diagnostics_sections(document), expected);
}

// Every code of the catalogue has a text in the embedded document, and the document describes
// no other code.
TEST(CapabilitiesDocument, EmbeddedDocumentCoversTheCatalogue) {
    // Collects the catalogue's codes for the second half of the test, which goes the other way,
    // from the document's headings back to the catalogue.
    std::set<std::string> codes;
    for (const auto& row : quorbel::lint::codes::CATALOGUE) {
        SCOPED_TRACE(std::string(row.code));
        // An empty answer means that the section is missing or has no text; either one fails here.
        EXPECT_NE(cap::diagnostics_section(cap::DIAGNOSTICS_DOCUMENT, row.code), "");
        codes.insert(std::string(row.code));
    }
    std::size_t at = 0;
    std::size_t sections = 0;
    const std::string_view doc = cap::DIAGNOSTICS_DOCUMENT;
    while (at < doc.size()) {
        // `find` gives npos on a last line without a line feed, and `min` turns that into the
        // document's end. The step to `end + 1` then goes past the size and the loop stops.
        const std::size_t end = std::min(doc.find('\n', at), doc.size());
        const std::string_view line = doc.substr(at, end - at);
        // The blank is part of the test, so a `#### ` line does not count: its fourth character is
        // another `#`.
        if (line.starts_with("### ")) {
            ++sections;
            // Takes the rest of the line as it is. A trailing blank or a CR after the code fails
            // here, although `diagnostics_section` accepts both, so the embedded document is held
            // to a stricter form.
            EXPECT_TRUE(codes.count(std::string(line.substr(4)))) << line;
        }
        at = end + 1;
    }
    // Together with the checks above, equal counts mean that no code has two headings. A second
    // one would otherwise go unnoticed, since lookups read just the first.
    EXPECT_EQ(sections, codes.size());
}

TEST(CapabilitiesTopics, DiagnosticsFollowsTheCatalogue) {
    const auto data = cap::topic(CapabilityTopic::diagnostics, TEXTS);
    // A reference into `data`, which therefore has to stay a named local for as long as `d` is
    // used.
    const auto& d = std::get<cap::Diagnostics>(data.content);
    // An assertion rather than an expectation, because the lines below index into the vector. The
    // number has to grow with the catalogue.
    ASSERT_EQ(d.codes.size(), 128u);
    EXPECT_EQ(d.codes[15].code, "E0015");
    EXPECT_EQ(d.codes[15].severity, quorbel::lint::Severity::Warning);
    // The topic carries the section as the document has it; turning it into paragraphs is left to
    // the text renderer.
    EXPECT_EQ(d.codes[15].text, cap::diagnostics_section(cap::DIAGNOSTICS_DOCUMENT, "E0015"));
    ASSERT_EQ(d.exit_codes.size(), 3u);
    // The exit codes are listed by rising position, with code 2 at index 2.
    EXPECT_EQ(d.exit_codes[2].code, 2);
}

TEST(CapabilitiesTopics, IndexListsFiveTopics) {
    // Asks for `all` but gets a result labelled `index`, so both words lead to the same content
    // and the answer never carries `all` as its topic here.
    const auto data = cap::topic(CapabilityTopic::all, TEXTS);
    EXPECT_EQ(data.topic, CapabilityTopic::index);
    EXPECT_EQ(data.version, "0.1.29");
    const auto& index = std::get<cap::Index>(data.content);
    // Stops the test before the loop below could read past the end. Neither `index` nor `all` is
    // among the five.
    ASSERT_EQ(index.topics.size(), 5u);
    // The order is part of the contract, since the renderers write the topics as they are listed.
    const CapabilityTopic order[] = {CapabilityTopic::html, CapabilityTopic::css, CapabilityTopic::ixl,
                                     CapabilityTopic::diagnostics, CapabilityTopic::cli};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(index.topics[i].topic, order[i]);
    // Every topic is answered by this build.
    for (const auto& entry : index.topics) EXPECT_EQ(entry.status, "implemented");
    EXPECT_EQ(index.workflow.size(), 5u);
}

TEST(CapabilitiesTopics, TopicWords) {
    // Case is ignored for ASCII letters, so mixed spelling still finds the topic.
    EXPECT_EQ(cap::topic_of("DiAgNoStIcS"), CapabilityTopic::diagnostics);
    EXPECT_EQ(cap::topic_of("all"), CapabilityTopic::all);
    // An empty word is not taken as a request for the index; the caller has to decide what a
    // missing topic means.
    EXPECT_EQ(cap::topic_of(""), std::nullopt);
    // The word is compared whole, and blanks are not trimmed.
    EXPECT_EQ(cap::topic_of("index "), std::nullopt);
    // Only ASCII letters fold: the Kelvin sign is not a K.
    EXPECT_EQ(cap::topic_of("\xE2\x84\xAA"), std::nullopt);
}

TEST(CapabilitiesTopics, IxlFields) {
    const auto data = cap::topic(CapabilityTopic::ixl, TEXTS);
    const auto& ixl = std::get<cap::Ixl>(data.content);
    // One row for each schema entry, so no option can be missing from the topic without failing
    // here.
    ASSERT_EQ(ixl.fields.size(), quorbel::ixl::SCHEMA.size());
    // Looks a field up by its path, so the checks don't depend on the order of the schema.
    auto field = [&](std::string_view path) -> const cap::FieldRow& {
        for (const auto& f : ixl.fields)
            if (f.path == path) return f;
        // The fatal assertions of GoogleTest can't be used in a function that returns a value, so
        // this records the failure and goes on with the first row. The checks that follow for this
        // path then compare the wrong row, so the message with the path is the one to read first.
        ADD_FAILURE() << path;
        return ixl.fields.front();
    };
    const auto& depth = field("LinkOptions/MaximumDepth");
    EXPECT_EQ(depth.type, "integer");
    EXPECT_EQ(depth.form, "value");
    EXPECT_EQ(depth.max, 4294967295U);
    const auto& charset = field("Source/CharSet");
    EXPECT_EQ(charset.type, "text");
    EXPECT_EQ(charset.form, "text");
    EXPECT_EQ(charset.max, std::nullopt);
    // Guards the index below. The empty charset is listed as a value of its own, marked
    // unsupported, instead of being left out.
    ASSERT_EQ(charset.values.size(), 2u);
    EXPECT_EQ(charset.values[1].value, "");
    EXPECT_EQ(charset.values[1].support, "unsupported");
    // The form tells how a field is written in the XML, separately from its type: here an enum
    // with the form `item`, while the path beside it in the same specification is `item_text`.
    const auto& lookup = field("LinkOptions/ExternalDocuments/Specification/Lookup");
    EXPECT_EQ(lookup.form, "item");
    EXPECT_EQ(lookup.type, "enum");
    EXPECT_EQ(field("LinkOptions/ExternalDocuments/Specification/Path").form, "item_text");
    EXPECT_EQ(field("DocumentOptions/PageBounds").values[0].support, "ignored");
    // Fixes the length of the page example without repeating its text, so an edit to that page
    // shows up here.
    EXPECT_EQ(ixl.examples.page.size(), 184u);
}

TEST(CapabilitiesTopics, MinimalExampleIsANewList) {
    // Compared byte for byte, with two blanks for each level and a final line feed. `Exclude` and
    // `ExternalDocuments` are empty but written as an opening and a closing tag on separate lines.
    // The depth is 0 here, whereas the complete example below has the default of 1.
    EXPECT_EQ(cap::ixl_examples().minimal,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<vErazODocumentList>\n"
              "  <vErazODocument>\n"
              "    <Source>\n"
              "      <Sources>\n"
              "        <Path>page.htm</Path>\n"
              "      </Sources>\n"
              "    </Source>\n"
              "    <Destination>\n"
              "      <Title>book</Title>\n"
              "      <Files>\n"
              "        <Path>out/</Path>\n"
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
              "</vErazODocumentList>\n");
}

// Every field at its default, typed from the option table: the source charset (a text field
// with an empty default) is absent, every value field present, the specifications of other
// documents left out.
TEST(CapabilitiesTopics, CompleteExample) {
    EXPECT_EQ(cap::fields_xml("Source", 6), "");
    // The second argument is the number of blanks before each line. The result holds the fields
    // under the path but not the elements of the path itself: the same two lines stand between the
    // `Document` tags in the complete example, at the same eight blanks.
    EXPECT_EQ(cap::fields_xml("Bookmarks/Document", 8),
              "        <UseFile value=\"no\"/>\n        <UseNamedAnchors value=\"no\"/>\n");
    // The source and destination match the minimal example, and the option groups follow in a
    // fixed order. Changing a default, or adding a field that has one, changes this text, so it
    // has to be updated together with the option table.
    EXPECT_EQ(cap::ixl_examples().complete,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<vErazODocumentList>\n"
              "  <vErazODocument>\n"
              "    <Source>\n"
              "      <Sources>\n"
              "        <Path>page.htm</Path>\n"
              "      </Sources>\n"
              "    </Source>\n"
              "    <Destination>\n"
              "      <Title>book</Title>\n"
              "      <Files>\n"
              "        <Path>out/</Path>\n"
              "      </Files>\n"
              "    </Destination>\n"
              "    <TableOptions>\n"
              "      <IgnoreTables value=\"no\"/>\n"
              "      <AddSeparators value=\"no\"/>\n"
              "      <UseMinimumDepth value=\"no\"/>\n"
              "      <UseMaximumBottomReach value=\"no\"/>\n"
              "      <UnfoldFullPageTables value=\"no\"/>\n"
              "      <IgnorePixelWidths value=\"no\"/>\n"
              "    </TableOptions>\n"
              "    <ColorOptions>\n"
              "      <BackgroundColors value=\"keep\"/>\n"
              "      <TextColors value=\"keep\"/>\n"
              "    </ColorOptions>\n"
              "    <MarginOptions>\n"
              "      <LeftRightMargins value=\"keep\"/>\n"
              "      <LeftRightPadding value=\"keep\"/>\n"
              "    </MarginOptions>\n"
              "    <TextOptions>\n"
              "      <PreUseMonospaceFont value=\"yes\"/>\n"
              "      <PreSingleLineBreaks value=\"KeepAll\"/>\n"
              "      <ProcessLineBreaks value=\"yes\"/>\n"
              "      <ConvertSingleLineBreaks value=\"no\"/>\n"
              "      <Preformatted value=\"no\"/>\n"
              "      <UseMonospaceFont value=\"no\"/>\n"
              "      <TabStopWidth value=\"8\"/>\n"
              "      <MonospaceFontSize value=\"10\"/>\n"
              "    </TextOptions>\n"
              "    <ImageOptions>\n"
              "      <AltText value=\"exclude\"/>\n"
              "      <Images value=\"include\"/>\n"
              "      <ResizeLargeImages value=\"yes\"/>\n"
              "      <MaximumWidth value=\"144\"/>\n"
              "      <MaximumHeight value=\"144\"/>\n"
              "      <ImproveContrast value=\"yes\"/>\n"
              "      <Dither value=\"yes\"/>\n"
              "      <Compress value=\"yes\"/>\n"
              "      <LossyLevel value=\"none\"/>\n"
              "      <BitDepth1 value=\"exclude\"/>\n"
              "      <BitDepth2 value=\"exclude\"/>\n"
              "      <BitDepth4 value=\"exclude\"/>\n"
              "      <BitDepth8 value=\"exclude\"/>\n"
              "      <BitDepth16 value=\"include\"/>\n"
              "    </ImageOptions>\n"
              "    <Targets>\n"
              "      <Export value=\"none\"/>\n"
              "      <Lookup value=\"ByName\"/>\n"
              "      <GenerateMapFile value=\"no\"/>\n"
              "    </Targets>\n"
              "    <LinkOptions>\n"
              "      <FollowOffsite value=\"yes\"/>\n"
              "      <SubDirOnly value=\"no\"/>\n"
              "      <UnresolvedDetail value=\"include\"/>\n"
              "      <UnresolvedWebLink value=\"no\"/>\n"
              "      <MaximumDepth value=\"1\"/>\n"
              "      <MaximumOffsiteDepth value=\"1\"/>\n"
              "    </LinkOptions>\n"
              "    <Bookmarks>\n"
              "      <Document>\n"
              "        <UseFile value=\"no\"/>\n"
              "        <UseNamedAnchors value=\"no\"/>\n"
              "      </Document>\n"
              "    </Bookmarks>\n"
              "    <DocumentOptions>\n"
              "      <PageBounds value=\"hard\"/>\n"
              "      <UseDefaultCategory value=\"no\"/>\n"
              "      <HomePageNumber value=\"1\"/>\n"
              "      <OpenHomePageOnDateChange value=\"no\"/>\n"
              "    </DocumentOptions>\n"
              "  </vErazODocument>\n"
              "</vErazODocumentList>\n");
}

}  // namespace
