/*
 * Builds, purely in memory, the texts of a prepared site: the contents page, the bookmarks page
 * and the XML document list. Pages are known by their index in one shared vector and documents by
 * their position in the vector of parts, so these orders must stay the same between calls. Both
 * page builders group neighbouring pages by folder and end with the same marker line. For links
 * between documents, a PrefixIndex is built first, then external_specs turns the pairs of
 * prefix_pairs into specifications, and list_text writes out the specifications each document
 * holds.
 */
#include "init/files.hpp"

#include <algorithm>
#include <utility>
#include <unordered_set>

#include "charset/decode.hpp"
#include "ixl/escape.hpp"
#include "ixl/write.hpp"
#include "lint/dtd.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::init {

namespace {

namespace qf = quorbel_format;

// Written inside the head of UTF-8 pages only; a page of the other encoding gets no charset
// statement.
constexpr std::string_view META_LINE = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n";

// The link value of a page: its path relative to the site folder, escaped for a link and for
// markup.
std::string href(const dir::FolderEntry& page) { return ixl::escape_xml(dir::escape_href(relative_page_path(page))); }

// The head of a generated page, down to "<head>\n" and the meta line of a UTF-8 page.
void append_head(std::string& out, dir::PageEncoding encoding) {
    // The head element is left open on return: both callers append their title next and close it
    // themselves.
    out.append(lint::dtd::STRICT_DOCTYPE).append("\n<html>\n<head>\n");
    if (encoding == dir::PageEncoding::Utf8) out.append(META_LINE);
}

// Calls `run` with each run of consecutive pages of one folder and the run.
template <typename Run>
void for_each_run(const std::vector<dir::FolderEntry>& pages, std::span<const std::size_t> indices, Run run) {
    // Only neighbours are joined, so the order of `indices` decides the groups: folders a, a, b, a
    // give three runs of 2, 1 and 1, and a comes twice. A run holds at least one index, which lets
    // the callbacks use front(); empty `indices` give no call.
    for (std::size_t at = 0; at < indices.size();) {
        std::size_t end = at + 1;
        while (end < indices.size() && pages[indices[end]].folder == pages[indices[at]].folder) ++end;
        run(indices.subspan(at, end - at));
        at = end;
    }
}

// Indents by two spaces a level, so level 3 gives six. The text goes out unescaped and suits fixed
// markup only; variable values go through value_line.
void line(std::string& out, int level, std::string_view text) {
    out.append(static_cast<std::size_t>(level) * 2, ' ').append(text).push_back('\n');
}

// Only `value` passes through ixl::list_text_value; `open` and `close` are written as they stand
// and must be a matching pair of tags.
void value_line(std::string& out, int level, std::string_view open, std::string_view value, std::string_view close) {
    out.append(static_cast<std::size_t>(level) * 2, ' ').append(open).append(ixl::list_text_value(value)).append(close);
    out.push_back('\n');
}

// The text of a generated page made valid UTF-8 (the texts given on the command line may not be).
std::string valid_text(std::string text) {
    // Valid text comes back unchanged. The callers pass the finished page, so file names and
    // titles are covered along with the document's texts.
    if (qf::utf8::is_valid(text)) return text;
    return qf::utf8::lossy(text);
}

}  // namespace

// Without a start page the answer is UTF-8. Otherwise the bytes are decoded and only the charset
// found counts: any charset but UTF-8 gives Ascii.
dir::PageEncoding page_encoding(std::optional<qf::ByteView> start_page) {
    if (!start_page) return dir::PageEncoding::Utf8;
    return charset::decode_page_bytes(*start_page).charset == cli::PageCharset::Utf8 ? dir::PageEncoding::Utf8
                                                                                     : dir::PageEncoding::Ascii;
}

// `titles` runs parallel to `pages`, not to `indices`: both are read with the same page index, so
// `titles` must reach at least as far as the highest index given. The start link comes first, then
// one heading and list for each folder run.
std::string contents_page(const DocumentTexts& texts, const StartLink& start, const std::vector<dir::FolderEntry>& pages,
                          std::span<const std::size_t> indices, const std::vector<std::string>& titles,
                          std::string_view root_label, dir::PageEncoding encoding) {
    std::string out;
    // An estimate to save reallocations, not a limit: 10 pages reserve 512 + 640 = 1152 bytes.
    out.reserve(512 + indices.size() * 64);
    append_head(out, encoding);
    const std::string title = ixl::escape_xml(texts.title);
    out.append("<title>").append(title).append("</title>\n</head>\n<body>\n");
    out.append("<h1>").append(title).append("</h1>\n<p>");
    std::vector<std::string> lines;
    if (!texts.author.empty()) lines.push_back(ixl::escape_xml(texts.author));
    if (!texts.version.empty()) lines.push_back("Version " + ixl::escape_xml(texts.version));
    if (!texts.copyright.empty()) lines.push_back(ixl::escape_xml(texts.copyright));
    for (std::size_t i = 0; i < lines.size(); ++i) out.append(i == 0 ? "" : "<br>\n").append(lines[i]);
    out.append("</p>\n");
    // The link escape must come before the markup escape, as in href: the second one protects the
    // attribute value that the first one produced.
    out.append("<p><a href=\"").append(ixl::escape_xml(dir::escape_href(start.file_name))).append("\">");
    out.append(ixl::escape_xml(start.title)).append("</a></p>\n");
    for_each_run(pages, indices, [&](std::span<const std::size_t> run) {
        const std::string& folder = pages[run.front()].folder;
        // Pages directly in the site folder have an empty folder text, so their heading takes the
        // root label.
        out.append("<h2>").append(ixl::escape_xml(folder.empty() ? root_label : folder)).append("</h2>\n<ul>\n");
        for (const std::size_t i : run) {
            out.append("<li><a href=\"").append(href(pages[i])).append("\">");
            out.append(ixl::escape_xml(titles[i])).append("</a></li>\n");
        }
        out.append("</ul>\n");
    });
    out.append("</body>\n</html>\n").append(MARKER_LINE);
    return valid_text(std::move(out));
}

// Gives one link for each folder run, leading to the first page of that run and labelled with the
// folder. Pages in folders "", "", "a" give two links: the root label to page 0 and "a" to page 2.
std::string bookmarks_page(const std::vector<dir::FolderEntry>& pages, std::string_view root_label,
                           dir::PageEncoding encoding) {
    std::string out;
    // The UTF-8 byte order mark counts as one only at the very start of a file, so it goes in
    // before the head. The contents page gets none.
    if (encoding == dir::PageEncoding::Utf8) out.append("\xEF\xBB\xBF");
    append_head(out, encoding);
    out.append("<title>Bookmarks</title>\n</head>\n<body>\n<p>");
    // for_each_run works on indices, so the identity list 0, 1, 2 and so on stands for the whole
    // vector in its own order.
    std::vector<std::size_t> all(pages.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    for_each_run(pages, all, [&](std::span<const std::size_t> run) {
        const dir::FolderEntry& first = pages[run.front()];
        out.append("<a href=\"").append(href(first)).append("\">");
        out.append(ixl::escape_xml(first.folder.empty() ? root_label : first.folder)).append("</a>\n");
    });
    out.append("</p>\n</body>\n</html>\n").append(MARKER_LINE);
    return valid_text(std::move(out));
}

// No value means that a link can lead to the page. The encoding is tested first, so a path with
// both troubles is reported for its encoding.
std::optional<std::string> unlinkable_reason(std::string_view relative) {
    if (auto reason = ixl::invalid_utf8_reason(relative)) return reason;
    if (relative.find('\\') != std::string_view::npos)
        return std::string("its path holds '\\', which the link reader reads as '/'");
    return std::nullopt;
}

// The whole name must match, in any ASCII letter case: "BOOKMARKS.HTM" does, "bookmarks.html" does
// not.
bool is_bookmarks_name(std::string_view name) { return text::ascii_lowered(name) == "bookmarks.htm"; }

std::string create_folder_error(std::string_view folder, std::string_view system_error) {
    return "cannot create " + std::string(folder) + ": " + std::string(system_error);
}

// Pairs each path text that belongs to a document other than `d` with that document's position.
// For d = 1 of three parts: the folder entries of part 0, those of part 2, then the names of part
// 0's pages that lie directly in the site folder.
std::vector<std::pair<std::string, std::size_t>> prefix_pairs(std::size_t d, const std::vector<PartPlan>& parts,
                                                              const std::vector<dir::FolderEntry>& pages) {
    std::vector<std::pair<std::string, std::size_t>> out;
    for (std::size_t e = 0; e < parts.size(); ++e) {
        if (e == d) continue;
        for (const std::string& entry : parts[e].folders) out.emplace_back(entry, e);
    }
    // Pages directly in the site folder have no folder text to stand for them, so each is named
    // singly. Document 0 needs no pairs for its own pages.
    if (d != 0 && !parts.empty()) {
        for (const std::size_t i : parts[0].pages)
            if (pages[i].folder.empty()) out.emplace_back(pages[i].name, 0);
    }
    return out;
}

// Sorts the paths of all documents by their lowercased form, so that paths sharing a beginning lie
// side by side. other_starts_with depends on this order and on the same lowercasing of its key.
PrefixIndex::PrefixIndex(const std::vector<PartPlan>& parts, const std::vector<dir::FolderEntry>& pages) {
    for (std::size_t d = 0; d < parts.size(); ++d)
        for (const std::size_t i : parts[d].pages)
            entries_.push_back({text::ascii_lowered(relative_page_path(pages[i])), d});
    std::sort(entries_.begin(), entries_.end(),
              [](const Entry& a, const Entry& b) { return a.folded < b.folded; });
    // Slot i holds the position of the next entry owned by a document other than entry i's, or the
    // entry count when there is none. Owners 0, 0, 1, 0 give 2, 2, 3, 4.
    next_other_.assign(entries_.size(), entries_.size());
    // Runs from the back because a slot may copy the one after it. The last slot keeps the entry
    // count set above.
    for (std::size_t i = entries_.size(); i-- > 0;) {
        if (i + 1 == entries_.size()) continue;
        next_other_[i] = entries_[i + 1].document != entries_[i].document ? i + 1 : next_other_[i + 1];
    }
}

// Tells whether a document other than `document` has a path that begins with `name`, whatever the
// ASCII letter case. An empty name begins every path.
bool PrefixIndex::other_starts_with(std::string_view name, std::size_t document) const {
    const std::string key = text::ascii_lowered(name);
    const auto first = std::lower_bound(entries_.begin(), entries_.end(), key,
                                        [](const Entry& e, const std::string& k) { return e.folded < k; });
    if (first == entries_.end()) return false;
    std::size_t at = static_cast<std::size_t>(first - entries_.begin());
    // One jump is enough: the entries skipped all belong to `document`, so the entry landed on is
    // the first foreign one. If it does not start with the key, no later foreign entry does
    // either.
    if (entries_[at].document == document) at = next_other_[at];
    // The entries that start with the key are contiguous from the first one.
    return at < entries_.size() && entries_[at].folded.starts_with(key);
}

// Gives the percent-escaped spelling of a prefix, or no value when that would equal the prefix
// itself. "a b/" gives "a%20b/".
std::optional<std::string> percent_variants(std::string_view prefix) {
    const bool plain = std::all_of(prefix.begin(), prefix.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '/' || c == '_';
    });
    if (plain) return std::nullopt;
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(prefix.size() * 3);
    for (const char c : prefix) {
        // Bytes above 0x7F may be negative as char; unsigned, 0xC3 splits into the digits C and 3
        // and becomes "%C3".
        const auto byte = static_cast<unsigned char>(c);
        // Visible ASCII stays as written, '%' included, so an escape already in the prefix is not
        // escaped again.
        if (byte >= 0x21 && byte <= 0x7E) {
            out.push_back(c);
            continue;
        }
        out.push_back('%');
        out.push_back(HEX[byte >> 4]);
        out.push_back(HEX[byte & 0xF]);
    }
    // Reached by prefixes such as "a~b", which fail the plain test above yet hold nothing to
    // escape.
    if (out == prefix) return std::nullopt;
    return out;
}

// `names` is indexed by document position, like `parts`, and `index` must be built from the same
// parts and pages. `escaped_names` is added to, never cleared, so one vector can collect over
// several calls.
std::vector<cli::ExternalPair> external_specs(std::size_t d, const std::vector<PartPlan>& parts,
                                              const std::vector<std::string>& names,
                                              const std::vector<dir::FolderEntry>& pages, const PrefixIndex& index,
                                              std::vector<std::string>& escaped_names) {
    std::vector<cli::ExternalPair> out;
    for (const auto& [text, e] : prefix_pairs(d, parts, pages)) {
        std::string prefix = text;
        // Texts ending in '/' are used whole. Others lose their last character where possible:
        // "intro.htm" becomes "intro.ht", but stays whole if another document has "intro.htx". A
        // text of one character also stays whole, since an empty prefix would fit any path.
        if (!text.ends_with('/')) {
            const std::string_view shortened = std::string_view(text).substr(0, text.size() - 1);
            // A page path may be written with its last character as anything a link may hold:
            // the prefix stops before it unless that would also take in another document's page.
            if (!shortened.empty() && !index.other_starts_with(shortened, e)) prefix = std::string(shortened);
        }
        // Taken from the prefix after shortening, so both specifications cover the same paths.
        std::optional<std::string> variant = percent_variants(prefix);
        out.push_back({prefix, names[e]});
        if (variant) {
            out.push_back({std::move(*variant), names[e]});
            // Records the unshortened text, and only once, even when several documents refer to
            // the same folder or page.
            if (std::find(escaped_names.begin(), escaped_names.end(), text) == escaped_names.end())
                escaped_names.push_back(text);
        }
    }
    return out;
}

// Writes one element for each document, in the order given; no documents leave just the
// declaration and an empty root. Only the sources, texts, specifications, bookmarks and export
// choice differ between documents, the remaining settings being fixed here. Levels are passed by
// hand, so an opening and its closing line need the same number.
std::string list_text(const std::vector<InitDocument>& documents, std::string_view site_folder) {
    std::string out;
    line(out, 0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    line(out, 0, "<vErazODocumentList>");
    for (const InitDocument& doc : documents) {
        line(out, 1, "<vErazODocument>");
        line(out, 2, "<Source>");
        line(out, 3, "<Sources>");
        for (const std::string& source : doc.sources) value_line(out, 4, "<Path>", source, "</Path>");
        line(out, 3, "</Sources>");
        line(out, 2, "</Source>");
        line(out, 2, "<Destination>");
        // The destination takes the document's name; its title goes into the messages further
        // down.
        value_line(out, 3, "<Title>", doc.texts.name, "</Title>");
        line(out, 3, "<Files>");
        value_line(out, 4, "<Path>", std::string(site_folder) + "/", "</Path>");
        line(out, 3, "</Files>");
        line(out, 2, "</Destination>");
        line(out, 2, "<LinkOptions>");
        // The same number as WALK_DEPTH, but written out here: a change to one needs the other
        // changed too, or the walk and the list disagree on depth.
        line(out, 3, "<MaximumDepth value=\"99\"/>");
        line(out, 3, "<FollowOffsite value=\"yes\"/>");
        line(out, 3, "<MaximumOffsiteDepth value=\"1\"/>");
        line(out, 3, "<SubDirOnly value=\"no\"/>");
        line(out, 3, "<UnresolvedDetail value=\"include\"/>");
        line(out, 3, "<UnresolvedWebLink value=\"yes\"/>");
        line(out, 3, "<Exclude>");
        // Repeats WEB_LINK_PATTERN as literal text, so the two must be kept alike for the walk to
        // leave out the same links as the list.
        line(out, 4, "<Pattern>RE::https?://.*</Pattern>");
        line(out, 3, "</Exclude>");
        // The element is left out when there is nothing to list, as for a lone document, for which
        // external_specs gives no pairs.
        if (!doc.specifications.empty()) {
            line(out, 3, "<ExternalDocuments>");
            for (const cli::ExternalPair& spec : doc.specifications) {
                line(out, 4, "<Specification>");
                value_line(out, 5, "<Path>", spec.document, "</Path>");
                value_line(out, 5, "<Prefix>", spec.prefix, "</Prefix>");
                line(out, 5, "<KeepPrefix value=\"yes\"/>");
                line(out, 5, "<Lookup value=\"ByName\"/>");
                line(out, 4, "</Specification>");
            }
            line(out, 3, "</ExternalDocuments>");
        }
        line(out, 2, "</LinkOptions>");
        line(out, 2, "<ImageOptions>");
        line(out, 3, "<AltText value=\"exclude\"/>");
        line(out, 3, "<Images value=\"include\"/>");
        line(out, 3, "<ResizeLargeImages value=\"yes\"/>");
        line(out, 3, "<ImproveContrast value=\"yes\"/>");
        line(out, 3, "<Dither value=\"yes\"/>");
        line(out, 3, "<MaximumWidth value=\"144\"/>");
        line(out, 3, "<MaximumHeight value=\"144\"/>");
        line(out, 3, "<Compress value=\"yes\"/>");
        line(out, 3, "<BitDepth1 value=\"exclude\"/>");
        line(out, 3, "<BitDepth2 value=\"exclude\"/>");
        line(out, 3, "<BitDepth4 value=\"exclude\"/>");
        line(out, 3, "<BitDepth8 value=\"exclude\"/>");
        line(out, 3, "<BitDepth16 value=\"include\"/>");
        line(out, 3, "<LossyLevel value=\"none\"/>");
        line(out, 3, "<LossyQuality value=\"75\"/>");
        line(out, 2, "</ImageOptions>");
        line(out, 2, "<TableOptions>");
        line(out, 3, "<IgnoreTables value=\"no\"/>");
        line(out, 3, "<AddSeparators value=\"no\"/>");
        line(out, 3, "<UseMinimumDepth value=\"no\"/>");
        line(out, 3, "<MinimumDepth value=\"1\"/>");
        line(out, 3, "<UseMaximumBottomReach value=\"no\"/>");
        line(out, 3, "<MaximumBottomReach value=\"1\"/>");
        line(out, 3, "<UnfoldFullPageTables value=\"no\"/>");
        line(out, 3, "<IgnorePixelWidths value=\"no\"/>");
        line(out, 2, "</TableOptions>");
        line(out, 2, "<ColorOptions>");
        line(out, 3, "<BackgroundColors value=\"keep\"/>");
        line(out, 3, "<TextColors value=\"keep\"/>");
        line(out, 2, "</ColorOptions>");
        line(out, 2, "<MarginOptions>");
        line(out, 3, "<LeftRightMargins value=\"keep\"/>");
        line(out, 3, "<LeftRightPadding value=\"keep\"/>");
        line(out, 2, "</MarginOptions>");
        line(out, 2, "<TextOptions>");
        line(out, 3, "<PreUseMonospaceFont value=\"yes\"/>");
        line(out, 3, "<PreSingleLineBreaks value=\"KeepAll\"/>");
        line(out, 3, "<ProcessLineBreaks value=\"yes\"/>");
        line(out, 3, "<ConvertSingleLineBreaks value=\"no\"/>");
        line(out, 3, "<Preformatted value=\"no\"/>");
        line(out, 3, "<UseMonospaceFont value=\"no\"/>");
        line(out, 3, "<MonospaceFontSize value=\"10\"/>");
        line(out, 3, "<TabStopWidth value=\"8\"/>");
        line(out, 2, "</TextOptions>");
        line(out, 2, "<DocumentOptions>");
        line(out, 3, "<PageBounds value=\"hard\"/>");
        line(out, 3, "<UseDefaultCategory value=\"no\"/>");
        line(out, 3, "<HomePageNumber value=\"1\"/>");
        line(out, 3, "<OpenHomePageOnDateChange value=\"no\"/>");
        line(out, 2, "</DocumentOptions>");
        line(out, 2, "<Bookmarks>");
        line(out, 3, "<Document>");
        line(out, 4, doc.use_bookmarks ? "<UseFile value=\"yes\"/>" : "<UseFile value=\"no\"/>");
        // Written even when the bookmarks file is switched off; the UseFile value alone carries
        // that choice.
        value_line(out, 4, "<Path>", doc.bookmarks_path, "</Path>");
        line(out, 4, "<UseNamedAnchors value=\"no\"/>");
        line(out, 4, "<NamedAnchorType value=\"WordWebPage\"/>");
        line(out, 4, "<UseIncludeFilter value=\"no\"/>");
        line(out, 4, "<UseExcludeFilter value=\"no\"/>");
        line(out, 3, "</Document>");
        line(out, 2, "</Bookmarks>");
        line(out, 2, "<Messages>");
        value_line(out, 3, "<Title>", doc.texts.title, "</Title>");
        value_line(out, 3, "<Version>", doc.texts.version, "</Version>");
        value_line(out, 3, "<Copyright>", doc.texts.copyright, "</Copyright>");
        value_line(out, 3, "<AuthorName>", doc.texts.author, "</AuthorName>");
        line(out, 2, "</Messages>");
        line(out, 2, "<Targets>");
        line(out, 3, doc.export_names ? "<Export value=\"all\"/>" : "<Export value=\"none\"/>");
        line(out, 3, "<Lookup value=\"ByName\"/>");
        line(out, 3, "<GenerateMapFile value=\"no\"/>");
        line(out, 2, "</Targets>");
        line(out, 1, "</vErazODocument>");
    }
    line(out, 0, "</vErazODocumentList>");
    return out;
}

}  // namespace quorbel::init
