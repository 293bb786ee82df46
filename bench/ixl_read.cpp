// Lists read: a generated list of 1,000 and of 8,000 documents, each with every option group
// (tables, colours, margins, text, images, targets, links with Exclude patterns and two
// ExternalDocuments specifications, messages, bookmarks, the source charset and the document
// options), parsed into the XML tree, then read by read_options for every document. Beside it on
// the same text: expat with no handler at all (the floor every tree pays) and libxml2's
// xmlReadMemory building its own tree (the yardstick). Bytes are those of the list, so the rates
// compare; the two sizes show that the reading stays linear. Every run allocates its tree afresh:
// on a machine where a large fresh allocation is slow to fault in (a virtual machine), the larger
// size costs more per byte for expat alone too; running with
// GLIBC_TUNABLES=glibc.malloc.mmap_threshold=4294967295:glibc.malloc.trim_threshold=4294967295
// reuses the memory of the previous run and shows the reading itself. Beside them, the whole
// reading of the list after its file read (charset rule, tree, every document), and the output
// check of 10,000 and 100,000 documents written into one folder.

#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/parser.h>

#include <cstdint>
#include <filesystem>
#include <vector>
#include <stdexcept>
#include <string>

#include "ixl/list.hpp"
#include "ixl/options.hpp"
#include "ixl/output.hpp"
#include "ixl/xml.hpp"

namespace {

namespace ixl = quorbel::ixl;
namespace xml = quorbel::ixl::xml;

std::string list_of(std::size_t documents) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vErazODocumentList>\n";
    for (std::size_t i = 0; i < documents; ++i) {
        const std::string n = std::to_string(i);
        s += "  <vErazODocument>\n"
             "    <Source>\n"
             "      <Sources>\n"
             "        <Path>site/part" + n + "/index.html</Path>\n"
             "        <Path>site/part" + n + "/more.html</Path>\n"
             "      </Sources>\n"
             "      <CharSet>UTF-8</CharSet>\n"
             "    </Source>\n"
             "    <Destination>\n"
             "      <Title>Part " + n + " of the site</Title>\n"
             "      <Files><Path>out/part" + n + ".pdb</Path></Files>\n"
             "    </Destination>\n"
             "    <TableOptions>\n"
             "      <IgnoreTables value=\"no\"/>\n"
             "      <AddSeparators value=\"no\"/>\n"
             "      <UseMinimumDepth value=\"no\"/>\n"
             "      <MinimumDepth value=\"1\"/>\n"
             "      <UseMaximumBottomReach value=\"no\"/>\n"
             "      <MaximumBottomReach value=\"1\"/>\n"
             "      <UnfoldFullPageTables value=\"no\"/>\n"
             "      <IgnorePixelWidths value=\"no\"/>\n"
             "    </TableOptions>\n"
             "    <ColorOptions><BackgroundColors value=\"ignore\"/><TextColors value=\"keep\"/></ColorOptions>\n"
             "    <MarginOptions><LeftRightMargins value=\"keep\"/><LeftRightPadding value=\"ignore\"/>"
             "</MarginOptions>\n"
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
             "      <MaximumWidth value=\"160\"/>\n"
             "      <MaximumHeight value=\"160\"/>\n"
             "      <ImproveContrast value=\"yes\"/>\n"
             "      <Dither value=\"yes\"/>\n"
             "      <Compress value=\"yes\"/>\n"
             "      <LossyLevel value=\"none\"/>\n"
             "      <LossyQuality value=\"80\"/>\n"
             "      <BitDepth1 value=\"exclude\"/>\n"
             "      <BitDepth2 value=\"include\"/>\n"
             "      <BitDepth4 value=\"include\"/>\n"
             "      <BitDepth8 value=\"exclude\"/>\n"
             "      <BitDepth16 value=\"include\"/>\n"
             "    </ImageOptions>\n"
             "    <Targets><Export value=\"all\"/><Lookup value=\"ByName\"/><GenerateMapFile value=\"no\"/></Targets>\n"
             "    <LinkOptions>\n"
             "      <FollowOffsite value=\"no\"/>\n"
             "      <SubDirOnly value=\"yes\"/>\n"
             "      <UnresolvedDetail value=\"include\"/>\n"
             "      <UnresolvedWebLink value=\"no\"/>\n"
             "      <MaximumDepth value=\"3\"/>\n"
             "      <MaximumOffsiteDepth value=\"0\"/>\n"
             "      <Exclude><Pattern>WC:*.zip</Pattern><Pattern>RE:.*/private/.*</Pattern></Exclude>\n"
             "      <ExternalDocuments>\n"
             "        <Specification><Path>part" + n + "a.pdb</Path><Prefix>http://example.org/a" + n +
             "/</Prefix><KeepPrefix value=\"no\"/><Lookup value=\"ByName\"/></Specification>\n"
             "        <Specification><Path>part" + n + "b.pdb</Path><Prefix>http://example.org/b" + n +
             "/</Prefix><MapFile>b.map</MapFile></Specification>\n"
             "      </ExternalDocuments>\n"
             "    </LinkOptions>\n"
             "    <Messages>\n"
             "      <Title>Part " + n + "</Title>\n"
             "      <Version>1.0</Version>\n"
             "      <Copyright>Copyright the authors</Copyright>\n"
             "      <AuthorName>A. Writer</AuthorName>\n"
             "      <Notes>First line\\nSecond line</Notes>\n"
             "    </Messages>\n"
             "    <Bookmarks><Document><UseFile value=\"no\"/><Path></Path><UseNamedAnchors value=\"yes\"/>"
             "</Document></Bookmarks>\n"
             "    <DocumentOptions>\n"
             "      <PageBounds value=\"hard\"/>\n"
             "      <UseDefaultCategory value=\"no\"/>\n"
             "      <HomePageNumber value=\"1\"/>\n"
             "      <OpenHomePageOnDateChange value=\"no\"/>\n"
             "    </DocumentOptions>\n"
             "  </vErazODocument>\n";
    }
    s += "</vErazODocumentList>\n";
    return s;
}

const std::string& list_text(std::int64_t documents) {
    static const std::string small = list_of(1000);
    static const std::string large = list_of(8000);
    return documents == 1000 ? small : large;
}

void BM_IxlTree(benchmark::State& state) {
    const std::string& text = list_text(state.range(0));
    for (auto _ : state) {
        auto tree = xml::parse(text);
        if (!tree) throw std::runtime_error(tree.error());
        benchmark::DoNotOptimize(tree->size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_IxlTreeAndOptions(benchmark::State& state) {
    const std::string& text = list_text(state.range(0));
    for (auto _ : state) {
        auto tree = xml::parse(text);
        if (!tree) throw std::runtime_error(tree.error());
        std::size_t documents = 0;
        for (const xml::Node document : tree->root().children()) {
            if (!document.is_element()) continue;
            const quorbel::ListOptions options = ixl::read_options(document);
            if (!options.notes.empty()) throw std::runtime_error(options.notes.front());
            benchmark::DoNotOptimize(options.image_flags);
            ++documents;
        }
        if (documents != static_cast<std::size_t>(state.range(0))) throw std::runtime_error("documents lost");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

// The whole reading after the file read: the charset rule, the tree and every document.
void BM_IxlReadList(benchmark::State& state) {
    const std::string& text = list_text(state.range(0));
    const quorbel_format::ByteView bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    for (auto _ : state) {
        auto list = ixl::read_list_bytes(bytes, "lists/site.ixl");
        if (!list) throw std::runtime_error(list.error());
        if (list->documents.size() != static_cast<std::size_t>(state.range(0))) throw std::runtime_error("documents lost");
        benchmark::DoNotOptimize(list->documents.back().sources.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

// The output check of every document of a run into one folder: one key look-up each, and the
// line of each document's <Title> in the list text, found without reading the text again for
// each document.
void BM_IxlCheckTitles(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<ixl::ListDocument> documents(count);
    std::vector<std::filesystem::path> outputs;
    outputs.reserve(count);
    std::string text = "<vErazODocumentList>\n";
    for (std::size_t i = 0; i < count; ++i) {
        documents[i].title = "Part " + std::to_string(i);
        outputs.push_back(std::filesystem::path("/out") / ixl::title_file_name(documents[i].title));
        text += "<vErazODocument>\n  <Source>\n    <Sources>";
        documents[i].sources_span = ixl::xml::Range{text.size(), text.size()};
        text += "\n      <Path>part" + std::to_string(i) + ".htm</Path>\n    </Sources>\n  </Source>\n";
        text += "  <Destination>\n    <Title>" + documents[i].title + "</Title>\n  </Destination>\n";
        text += "</vErazODocument>\n";
    }
    text += "</vErazODocumentList>\n";
    for (auto _ : state) {
        ixl::WrittenOutputs written;
        for (std::size_t i = 0; i < count; ++i) {
            if (!ixl::check_title(documents[i], "/lists/site.ixl", text, true, outputs[i], written))
                throw std::runtime_error("title refused");
        }
        benchmark::DoNotOptimize(written.list().size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// expat over the text with no handler: the floor of any tree built on it.
void BM_ExpatBare(benchmark::State& state) {
    const std::string& text = list_text(state.range(0));
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreateNS("UTF-8", '\x01');
        const XML_Status status = XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE);
        XML_ParserFree(parser);
        if (status != XML_STATUS_OK) throw std::runtime_error("expat refused the list");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

// libxml2's tree of the same text, network and entity loading off.
void BM_LibXml2Tree(benchmark::State& state) {
    const std::string& text = list_text(state.range(0));
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "list.ixl", "UTF-8",
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        if (doc == nullptr) throw std::runtime_error("libxml2 refused the list");
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

}  // namespace

BENCHMARK(BM_IxlTree)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IxlTreeAndOptions)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IxlReadList)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IxlCheckTitles)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpatBare)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibXml2Tree)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);
