#include "ixl/list.hpp"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <utility>

#include "charset.hpp"
#include "charset/decode.hpp"
#include "diag.hpp"
#include "files/lookup.hpp"
#include "ixl/options.hpp"
#include "quorbel_format/decimal.hpp"
#include "quorbel_format/mbcs.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::ixl {

namespace {

constexpr std::string_view REFERENCED_BY = "command line";
constexpr std::string_view NOT_A_LIST = "the list cannot be read as an vErazO list: ";
constexpr std::uint32_t MIB_UTF8 = 106;
constexpr std::uint32_t MIB_WINDOWS_1252 = 2252;

std::string_view as_text(quorbel_format::ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// White space of the XML declaration: the bytes 9 to 13 and 32.
constexpr bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The last step of the rule: a text with any character over U+007F is refused.
std::optional<DecodedList> ascii_only(std::string text) {
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) return std::nullopt;
    return DecodedList{std::move(text), false};
}

std::optional<DecodedList> through_decoder(quorbel_format::ByteView bytes) {
    return ascii_only(charset::decode_text(bytes));
}

// The charset named by an XML declaration at the start of the list, or none: the first
// "encoding" (any ASCII case) in the bytes before the first '>' of the window, then '=', a
// quote and the name up to the same quote, blanks around each part.
std::optional<std::string_view> declared_charset(std::string_view all) {
    std::string_view prefix = all.substr(0, std::min(all.size(), DECLARATION_WINDOW));
    if (const auto gt = prefix.find('>'); gt != std::string_view::npos) prefix = prefix.substr(0, gt);
    if (prefix.size() < 8) return std::nullopt;
    constexpr std::string_view KEY = "encoding";
    std::size_t at = std::string_view::npos;
    for (std::size_t i = 0; i + KEY.size() <= prefix.size(); ++i) {
        if (text::equal_ascii_folded(prefix.substr(i, KEY.size()), KEY)) {
            at = i;
            break;
        }
    }
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t i = at + KEY.size();
    while (i < prefix.size() && is_blank(prefix[i])) ++i;
    if (i >= prefix.size() || prefix[i] != '=') return std::nullopt;
    ++i;
    while (i < prefix.size() && is_blank(prefix[i])) ++i;
    if (i >= prefix.size() || (prefix[i] != '"' && prefix[i] != '\'')) return std::nullopt;
    const char quote = prefix[i];
    const std::size_t start = i + 1;
    const std::size_t close = prefix.find(quote, start);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view name = prefix.substr(start, close - start);
    while (!name.empty() && is_blank(name.front())) name.remove_prefix(1);
    while (!name.empty() && is_blank(name.back())) name.remove_suffix(1);
    return name;
}

std::string list_error(std::string_view message, const std::filesystem::path& list, std::string_view fix) {
    return diag::file_error(message, list, REFERENCED_BY, fix);
}

// The text of an element: its first child's when that is a text node; none otherwise.
std::optional<std::string_view> element_text(xml::Node element) {
    if (!element) return std::nullopt;
    const xml::Node first = element.first_child();
    if (!first || first.kind() != xml::Kind::text) return std::nullopt;
    return first.text();
}

// An element's text trimmed; empty when it has none.
std::string_view trimmed_text(xml::Node element) {
    const auto t = element_text(element);
    return t ? text::trim(*t) : std::string_view{};
}

// The element at a path of child names below `from`, the first of each name; or none.
xml::Node descend(xml::Node from, std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) {
        if (!from) return from;
        from = from.child(name);
    }
    return from;
}

// The trimmed texts of the children called `name`, the empty ones left out.
std::vector<std::string> child_texts(xml::Node parent, std::string_view name) {
    std::vector<std::string> out;
    if (!parent) return out;
    for (const xml::Node child : parent.children()) {
        if (!child.is_element() || child.name() != name) continue;
        const std::string_view t = trimmed_text(child);
        if (!t.empty()) out.emplace_back(t);
    }
    return out;
}

// The content of an element: from the end of its start tag to the start of its end tag (empty,
// just after the element, for an empty-element tag). The start tag ends at the first '>' after
// its last attribute value, whose quotes may hold a '>' of their own.
xml::Range content_span(std::string_view text, xml::Node node) {
    const xml::Range element = node.range();
    std::size_t tag_rest = element.begin;
    for (const xml::Attribute attribute : node.attributes()) tag_rest = std::max(tag_rest, attribute.raw.end);
    const std::string_view inside = text.substr(element.begin, element.end - element.begin);
    const std::size_t gt = inside.find('>', tag_rest - element.begin);
    const std::size_t begin = gt == std::string_view::npos ? element.begin : element.begin + gt + 1;
    const std::size_t close = inside.rfind("</");
    std::size_t end = close == std::string_view::npos ? element.end : element.begin + close;
    end = std::max(end, begin);
    return {begin, end};
}

ListDocument read_document(std::string_view text, xml::Node document, const std::filesystem::path& folder) {
    ListDocument d;
    if (const xml::Node sources = descend(document, {"Source", "Sources"})) {
        d.sources_span = content_span(text, sources);
        for (const std::string& path : child_texts(sources, "Path")) d.sources.push_back(list_path(path, folder));
    }
    if (const xml::Node destination = document.child("Destination")) {
        d.title = std::string(trimmed_text(destination.child("Title")));
        const std::string_view path = trimmed_text(descend(destination, {"Files", "Path"}));
        if (!path.empty()) d.destination = std::string(path);
    }
    if (const xml::Node links = document.child("LinkOptions")) {
        if (const auto value = links.child("MaximumDepth").attribute("value")) {
            d.depth_span = value->raw;
            const auto n = quorbel_format::parse_decimal(value->value, true);
            if (n && *n <= std::numeric_limits<std::uint32_t>::max()) d.depth_value = static_cast<std::uint32_t>(*n);
        }
        d.excludes = child_texts(links.child("Exclude"), "Pattern");
        if (const xml::Node externals = links.child("ExternalDocuments")) {
            for (const xml::Node spec : externals.children()) {
                if (!spec.is_element() || spec.name() != "Specification") continue;
                const std::string_view prefix = trimmed_text(spec.child("Prefix"));
                if (prefix.empty()) continue;
                d.externals.push_back({std::string(prefix), std::string(trimmed_text(spec.child("Path")))});
            }
        }
    }
    if (const auto value = descend(document, {"Targets", "Export"}).attribute("value"))
        d.export_all = text::equal_ascii_folded(value->value, "all");
    d.options = read_options(document);
    const std::string_view bookmarks = trimmed_text(descend(document, {"Bookmarks", "Document", "Path"}));
    if (!bookmarks.empty()) d.options.bookmarks_file = list_path(bookmarks, folder);
    return d;
}

// Every vErazODocument element of the tree in document order, nested ones included.
std::vector<xml::Node> document_elements(const xml::Tree& tree) {
    std::vector<xml::Node> out;
    std::vector<xml::Node> stack;
    if (const xml::Node root = tree.root()) stack.push_back(root);
    while (!stack.empty()) {
        const xml::Node node = stack.back();
        stack.pop_back();
        if (node.name() == "vErazODocument") out.push_back(node);
        // Children pushed last first, so that the first is taken next.
        const std::size_t mark = stack.size();
        for (const xml::Node child : node.children())
            if (child.is_element()) stack.push_back(child);
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
    }
    return out;
}

}  // namespace

std::optional<DecodedList> decode_list(quorbel_format::ByteView bytes) {
    const std::string_view all = as_text(bytes);
    if (all.empty()) return DecodedList{};
    if (all.starts_with("\xEF\xBB\xBF")) {
        const std::string_view rest = all.substr(3);
        if (quorbel_format::utf8::is_valid(rest)) return DecodedList{std::string(rest), true};
        return through_decoder(bytes);
    }
    const bool zero_early = all.size() > 3 && all.substr(0, 4).find('\0') != std::string_view::npos;
    if (all.starts_with("\xFF\xFE") || all.starts_with("\xFE\xFF") || zero_early) return through_decoder(bytes);
    if (const auto name = declared_charset(all)) {
        const auto mib = charset::mib_of(*name);
        if (mib && *mib == MIB_UTF8) {
            if (quorbel_format::utf8::is_valid(all)) return DecodedList{std::string(all), true};
            return through_decoder(bytes);
        }
        if (mib && *mib != 0 && *mib != MIB_WINDOWS_1252) return through_decoder(bytes);
    }
    return ascii_only(quorbel_format::mbcs::decode_cp1252(bytes));
}

std::filesystem::path list_folder(const std::filesystem::path& list) {
    if (!list.has_relative_path()) return ".";
    return list.parent_path();
}

std::string list_path(std::string_view written, const std::filesystem::path& folder) {
    if (written.starts_with('/')) return std::string(written);
    const bool unc = written.starts_with("\\\\");
    const bool drive = written.size() >= 2 && written[1] == ':' &&
                       ((written[0] >= 'A' && written[0] <= 'Z') || (written[0] >= 'a' && written[0] <= 'z'));
    if (unc || drive) {
        const std::size_t last = written.find_last_of("/\\");
        const std::string_view name = last == std::string_view::npos ? written : written.substr(last + 1);
        return (folder / std::filesystem::path(std::string(name))).string();
    }
    std::string local(written);
    std::replace(local.begin(), local.end(), '\\', '/');
    if (written.starts_with('\\')) return local;
    return (folder / std::filesystem::path(local)).string();
}

tl::expected<ParsedList, std::string> read_list_bytes(quorbel_format::ByteView bytes,
                                                      const std::filesystem::path& list) {
    auto decoded = decode_list(bytes);
    if (!decoded) return tl::unexpected(list_error(CHARSET_REFUSAL, list, CHARSET_FIX));
    ParsedList parsed;
    parsed.text = std::move(decoded->text);
    const auto tree = xml::parse(parsed.text);
    if (!tree) {
        std::string message(NOT_A_LIST);
        message.append("not a valid .ixl file: ").append(tree.error());
        const bool nul = tree.error().starts_with(xml::NUL_REFUSED);
        return tl::unexpected(list_error(message, list, nul ? NUL_FIX : NOT_A_LIST_FIX));
    }
    const std::vector<xml::Node> elements = document_elements(*tree);
    if (elements.empty()) {
        std::string message(NOT_A_LIST);
        message.append("the .ixl file has no <vErazODocument>");
        return tl::unexpected(list_error(message, list, NOT_A_LIST_FIX));
    }
    const std::filesystem::path folder = list_folder(list);
    parsed.documents.reserve(elements.size());
    for (const xml::Node element : elements) {
        parsed.documents.push_back(read_document(parsed.text, element, folder));
        if (!decoded->utf8) parsed.documents.back().options.list_not_utf8 = true;
    }
    return parsed;
}

tl::expected<ParsedList, std::string> read_list(const std::filesystem::path& list) {
    // A list is found as a page is: named in another letter case than the disk's, it is read.
    const auto bytes = crawl::read_file_nocase(list);
    if (!bytes) {
        std::string message = "cannot read the list (";
        message.append(bytes.error().text).append(")");
        return tl::unexpected(list_error(message, list, "check the path of the .ixl file and that it is readable"));
    }
    return read_list_bytes(*bytes, list);
}

}  // namespace quorbel::ixl
