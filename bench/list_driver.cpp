// The list driver's work around each document: the sources check of lists of 10,000 and
// 20,000 sources of which half are missing (each missing one placed by the line of the list
// where its name stands, all found in one pass over the list; the files 100 to a folder), and
// the targets of links into other documents read back from written documents of 50,000 and
// 100,000 such targets. Both sizes show that the work grows linearly. Last, the place of one
// missing source whose file name is 1 MB or 2 MB long (a hostile list): the search of the names
// grows with them, at a few tens of bytes of memory a byte.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "cli/engine.hpp"
#include "cli/list.hpp"
#include "conv/sink.hpp"
#include "diag.hpp"
#include "ixl.hpp"
#include "ixl/list.hpp"
#include "quorbel_format/bytes.hpp"

namespace {

namespace fs = std::filesystem;
namespace ixl = quorbel::ixl;
namespace cli = quorbel::cli;

// A temporary folder that goes with the process.
struct Scratch {
    fs::path path;
    Scratch() {
        std::string name = (fs::temp_directory_path() / "quorbel-list-bench-XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("no temporary folder");
        path = name;
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A list of one document of `sources` sources, every second one missing, with MaximumDepth 1
// (so the document goes on and each missing source is warned about). The present files are
// written, 100 to a folder.
ixl::ParsedList sources_list(std::size_t sources, fs::path& list) {
    const fs::path root = scratch().path / ("sources" + std::to_string(sources));
    list = root / "site.ixl";
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vErazODocument>\n<Source><Sources>\n";
    for (std::size_t i = 0; i < sources; ++i) {
        const std::string name = "f" + std::to_string(i / 200) + "/page" + std::to_string(i) + ".htm";
        text += "  <Path>" + name + "</Path>\n";
        if (i % 2 == 0 && !fs::exists(root / name)) write(root / name, "<p>x\n");
    }
    text += "</Sources></Source>\n<Destination><Title>Site</Title></Destination>\n"
            "<LinkOptions><MaximumDepth value=\"1\"/></LinkOptions>\n</vErazODocument>\n";
    write(list, text);
    auto parsed = ixl::read_list(list);
    if (!parsed) throw std::runtime_error(parsed.error());
    return std::move(*parsed);
}

void BM_CheckSourcesHalfMissing(benchmark::State& state) {
    const auto sources = static_cast<std::size_t>(state.range(0));
    fs::path list;
    const ixl::ParsedList parsed = sources_list(sources, list);
    const cli::ConvertOptions options;
    std::size_t warned = 0;
    const ixl::EventTarget target = [&warned](const quorbel::lint::RunEvent&) { ++warned; };
    for (auto _ : state) {
        warned = 0;
        auto checked = ixl::check_sources(parsed.documents.front(), list, parsed.text, options, target);
        if (!checked || warned != sources / 2) state.SkipWithError("the check did not warn of every missing source");
        benchmark::DoNotOptimize(warned);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CheckSourcesHalfMissing)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The line of one missing source whose name is `size` bytes "a...ab", in a list where a run of
// "a" of the same length comes before it: each byte of the name is one node of the search.
void BM_SourceLineOfALongName(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::string name = std::string(size, 'a') + "b.htm";
    const std::string text = "<Sources>" + std::string(size, 'a') + "\n<Path>" + name + "</Path></Sources>";
    const std::vector<fs::path> missing = {fs::path("/site") / name};
    for (auto _ : state) {
        const auto lines = quorbel::diag::lines_in_list(text, 0, missing);
        if (lines.front() != std::optional<std::uint64_t>(2)) state.SkipWithError("the name was not placed");
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SourceLineOfALongName)->Arg(1 << 20)->Arg(2 << 20)->Unit(benchmark::kMillisecond);

// A written document of `targets` distinct targets in another document: a page of that many
// links captured by one ExternalDocuments specification, converted by the css engine.
const quorbel_format::Bytes& document_of_targets(std::size_t targets) {
    static std::map<std::size_t, quorbel_format::Bytes> made;
    if (const auto found = made.find(targets); found != made.end()) return found->second;
    const fs::path root = scratch().path / ("targets" + std::to_string(targets));
    std::string page = "<p>";
    for (std::size_t i = 0; i < targets; ++i)
        page += "<a href=\"http://a/p" + std::to_string(i % 1000) + ".htm#s" + std::to_string(i) + "\">x</a>\n";
    write(root / "links.htm", page);
    write(root / "site.ixl",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vErazODocument><Source><Sources><Path>links.htm</Path>"
          "</Sources></Source><Destination><Title>Links</Title></Destination><LinkOptions><MaximumDepth "
          "value=\"0\"/><ExternalDocuments><Specification><Prefix>http://a/</Prefix><Path>other</Path>"
          "</Specification></ExternalDocuments></LinkOptions></vErazODocument>\n");
    const auto parsed = ixl::read_list(root / "site.ixl");
    if (!parsed) throw std::runtime_error(parsed.error());
    const cli::ConvertOptions options;
    const quorbel::ConversionRequest request = ixl::conversion_request(parsed->documents.front(), options);
    quorbel::conv::NullSink nothing;
    auto converted = cli::convert_css(request, options, nothing);
    if (!converted) throw std::runtime_error(converted.error().text);
    return made.emplace(targets, std::move(converted->bytes)).first->second;
}

void BM_CollectLinkTargets(benchmark::State& state) {
    const auto targets = static_cast<std::size_t>(state.range(0));
    const quorbel_format::Bytes& document = document_of_targets(targets);
    for (auto _ : state) {
        state.PauseTiming();
        quorbel_format::Bytes bytes = document;
        state.ResumeTiming();
        auto collected = cli::collect_link_targets(std::move(bytes));
        if (!collected || collected->size() != targets) state.SkipWithError("not every target was collected");
        benchmark::DoNotOptimize(collected);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CollectLinkTargets)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
