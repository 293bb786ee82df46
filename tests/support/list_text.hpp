#pragma once
// Texts of the small sites that command-line tests build in a temporary folder: a page of
// valid HTML 4.01, an .ixl list of documents, and the lines of a run's output. Header-only.

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace quorbel::test {

// A page of valid HTML 4.01, so that the markup checks find nothing: the body starts on line 3.
inline std::string valid_page(std::string_view body) {
    return "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\n"
           "<html><head><title>t</title></head><body>\n" +
           std::string(body) + "</body></html>\n";
}

// One document of a list: its sources, title and the rest of its element as written.
struct ListDoc {
    std::vector<std::string> sources;
    std::string title;
    std::string more;
};

// A list of the documents, in UTF-8; each document's <Title> stands on its own line.
inline std::string list_of(const std::vector<ListDoc>& documents) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vErazODocumentList>\n";
    for (const ListDoc& d : documents) {
        text += "  <vErazODocument>\n    <Source><Sources>";
        for (const std::string& source : d.sources) text += "<Path>" + source + "</Path>";
        text += "</Sources></Source>\n    <Destination><Title>" + d.title + "</Title></Destination>\n";
        if (!d.more.empty()) text += "    " + d.more + "\n";
        text += "  </vErazODocument>\n";
    }
    return text + "</vErazODocumentList>\n";
}

// The lines of a text that start with the prefix.
inline std::vector<std::string> lines_starting(const std::string& text, std::string_view prefix) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(prefix)) lines.push_back(line);
    return lines;
}

}  // namespace quorbel::test
