#include "conv/kind.hpp"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <variant>

#include "conv/link/files.hpp"
#include "conv/link/url.hpp"
#include "../text.hpp"  // the shared text helpers, not this folder's page text

namespace quorbel::conv::kind {

namespace {

static_assert(quorbel::text::is_sorted_ascii_folded(KIND_EXTENSIONS), "KIND_EXTENSIONS is searched by halving");
static_assert(quorbel::text::is_sorted_ascii_folded(MIME_MAJOR_TYPES), "MIME_MAJOR_TYPES is searched by halving");
static_assert(quorbel::text::is_sorted_ascii_folded(MIME_SUBTYPES), "MIME_SUBTYPES is searched by halving");

constexpr bool is_mime_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The extension of a path: the bytes after the last "." of its last component (the scan from
// the end stops at "/", "\" or ":"); empty when there is none.
std::string_view extension_of(std::string_view path) {
    for (std::size_t i = path.size(); i > 0; --i) {
        const char c = path[i - 1];
        if (c == '/' || c == '\\' || c == ':') break;
        if (c == '.') return path.substr(i);
    }
    return {};
}

// The kind a MIME type text gives.
ContentKind of_mime_type(std::string_view mime) {
    std::size_t at = 0;
    while (at < mime.size() && is_mime_space(mime[at])) ++at;
    if (at == mime.size()) return Untyped{};
    std::size_t end = at;
    while (end < mime.size() && !is_mime_space(mime[end]) && mime[end] != '/') ++end;
    const std::size_t major = table_number(MIME_MAJOR_TYPES, mime.substr(at, end - at));
    at = end;
    while (at < mime.size() && (is_mime_space(mime[at]) || mime[at] == '/')) ++at;
    end = at;
    while (end < mime.size() && !is_mime_space(mime[end]) && mime[end] != ';') ++end;
    const std::size_t number = table_number(MIME_SUBTYPES, mime.substr(at, end - at));
    if (major == 0 || number == 0) return Untyped{};

    const std::string_view type = MIME_MAJOR_TYPES[major - 1];
    const std::string_view sub = MIME_SUBTYPES[number - 1];
    auto any_of = [sub](std::initializer_list<std::string_view> names) {
        return std::find(names.begin(), names.end(), sub) != names.end();
    };
    if (type == "application") {
        if (sub == "xhtml+xml") return Html{};
        if (any_of({"rdf+xml", "rss+xml", "xml"})) return Refused{CONVERTER_XML};
        if (any_of({"x-pdb", "x-prc"})) return Refused{CONVERTER_PALM};
    } else if (type == "image") {
        if (any_of({"bmp", "gif", "jpeg", "pjpeg", "png", "x-png"})) return Refused{CONVERTER_IMAGE};
    } else if (type == "text") {
        if (sub == "html") return Html{};
        if (sub == "plain") return Text{};
        if (any_of({"rdf+xml", "rss+xml", "xml"})) return Refused{CONVERTER_XML};
        if (any_of({"x-vcal", "x-vcalendar", "x-vcard"})) return Refused{CONVERTER_VCARD};
    }
    return Untyped{};
}

}  // namespace

std::size_t table_number(std::span<const std::string_view> table, std::string_view name) {
    const std::size_t i = quorbel::text::index_ascii_folded(table, name);
    return i < table.size() ? i + 1 : 0;
}

ContentKind classify(std::string_view url) {
    const std::uint32_t scheme = link::scheme_of(url);
    if (scheme == link::SCHEME_HTTP || scheme == link::SCHEME_HTTPS) return Refused{CONVERTER_NETWORK};
    if (scheme != link::SCHEME_FILE) return Untyped{};
    auto path = link::windows_path(url);
    if (!path) return Untyped{};
    const std::string_view extension = extension_of(*path);
    const std::size_t row = table_number(KIND_EXTENSIONS, extension);
    if (row == 0) return Untyped{};
    return of_mime_type(KIND_MIME_TYPES[row - 1]);
}

bool has_utf16_mark(quorbel_format::ByteView bytes) {
    return bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF));
}

bool looks_like_text(quorbel_format::ByteView bytes) {
    if (has_utf16_mark(bytes)) return true;
    const auto head = bytes.first(std::min(bytes.size(), SNIFF_BYTES));
    return std::find(head.begin(), head.end(), std::uint8_t{0}) == head.end();
}

bool is_text_page(std::string_view url, quorbel_format::ByteView head, bool sniff) {
    const ContentKind kind = classify(url);
    if (std::holds_alternative<Text>(kind)) return true;
    return sniff && std::holds_alternative<Untyped>(kind) && looks_like_text(head);
}

}  // namespace quorbel::conv::kind
