#include "dir/index.hpp"

#include <algorithm>
#include <system_error>

#include "files/lookup.hpp"
#include "files/write.hpp"
#include "ixl/escape.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::dir {

namespace {

namespace fs = std::filesystem;
namespace qf = quorbel_format;

// Whether a regular file stands at the path (a link is followed to what it names).
bool regular_file_at(const fs::path& path) { return diag::standing_at(path) == diag::Standing::RegularFile; }

// Whether the folder holds a regular file of that name, exactly or in another letter case (two
// files or more of it in other cases take it too).
bool name_taken(const fs::path& path) {
    if (regular_file_at(path)) return true;
    const crawl::NocaseMatch match = crawl::match_path_nocase(path);
    if (match.path) return regular_file_at(*match.path);
    return std::any_of(match.candidates.begin(), match.candidates.end(),
                       [](const std::string& other) { return regular_file_at(other); });
}

void append(qf::Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

}  // namespace

qf::Bytes page_bytes(std::string_view text, PageEncoding encoding) {
    qf::Bytes out;
    out.reserve(text.size());
    if (encoding == PageEncoding::Utf8) {
        append(out, text);
        return out;
    }
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            out.push_back(byte);
            ++at;
            continue;
        }
        const qf::utf8::Decoded decoded = qf::utf8::decode_one(text, at);
        append(out, "&#");
        append(out, std::to_string(static_cast<std::uint32_t>(decoded.value)));
        out.push_back(';');
        at += decoded.length;
    }
    return out;
}

std::string escape_href(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    const auto append_escape = [&out](unsigned char c) {
        out.push_back('%');
        out.push_back(HEX[c >> 4]);
        out.push_back(HEX[c & 0xF]);
    };
    bool in_first_component = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '/') in_first_component = false;
        // A C1 control (U+0080-U+009F) written as a character reference, as an ASCII page writes
        // it, reads as a character of windows-1252: its two bytes are escaped, which the reader
        // of the link decodes back to the very bytes.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80) {
            append_escape(c);
            append_escape(static_cast<unsigned char>(text[++i]));
            continue;
        }
        // A link value loses its TABs and line breaks, and the blanks at its start, when it is
        // read, and a control is no character of a page: a file name holding them, written as it
        // is, would link to another file or make the page invalid. A ':' before the first '/'
        // would make the start of the link read as a URL scheme.
        const bool escaped = c == '#' || c == '%' || c == '?' || c < 0x20 || c == 0x7F || (c == ' ' && i == 0) ||
                             (c == ':' && in_first_component);
        if (escaped) {
            append_escape(c);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

std::vector<FolderRun> group_by_folder(const std::vector<FolderEntry>& entries) {
    std::vector<FolderRun> runs;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (runs.empty() || runs.back().folder != entries[i].folder) runs.push_back({entries[i].folder, {}});
        runs.back().entries.push_back(i);
    }
    return runs;
}

fs::path index_page_name(const fs::path& folder) {
    fs::path path = folder / (std::string(INDEX_PAGE_BASE) + ".htm");
    // Each number is tried once; a folder holds finitely many files, so one is free.
    for (std::uint64_t n = 2; name_taken(path); ++n)
        path = folder / (std::string(INDEX_PAGE_BASE) + "-" + std::to_string(n) + ".htm");
    return path;
}

qf::Bytes build_index_page(std::string_view title, std::string_view root_label, const std::vector<FolderEntry>& entries) {
    const std::string escaped_title = ixl::escape_xml(title);
    std::string text = "<html>\n<head>\n<title>";
    text.append(escaped_title).append("</title>\n</head>\n<body>\n<h1>").append(escaped_title).append("</h1>\n");
    for (const FolderRun& run : group_by_folder(entries)) {
        text.append("<h2>").append(ixl::escape_xml(run.folder.empty() ? root_label : run.folder)).append("</h2>\n<ul>\n");
        for (const std::size_t i : run.entries) {
            const FolderEntry& entry = entries[i];
            const std::string relative = entry.folder.empty() ? entry.name : entry.folder + "/" + entry.name;
            text.append("<li><a href=\"").append(ixl::escape_xml(escape_href(relative))).append("\">");
            text.append(ixl::escape_xml(entry.name)).append("</a></li>\n");
        }
        text.append("</ul>\n");
    }
    text.append("</body>\n</html>\n");
    return page_bytes(text, PageEncoding::Ascii);
}

}  // namespace quorbel::dir
