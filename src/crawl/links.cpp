/*
 * Finds the links in a page's tags and turns each value into an absolute path, a fragment or a
 * link elsewhere. `page_links` collects the values; `resolve_link` gives the path to open, while
 * `relative_link` gives the target relative to a start folder. Both cut the value, test for a file
 * URL before other schemes and join what is left to the page's folder, but only `resolve_link`
 * percent-decodes an ordinary value. Folders, relative paths and extensions are worked out on
 * components rather than raw strings, so doubled slashes and inner "." elements make no
 * difference. No state is kept between calls.
 */
#include "crawl/links.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "conv/kind.hpp"
#include "conv/link/files.hpp"
#include "files/lookup.hpp"
#include "html/tokenize.hpp"
#include "lex.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::crawl {

namespace {

namespace utf8 = quorbel_format::utf8;

// One component of a path: the root, "." (only at the start of a relative path), ".." or a name.
struct Component {
    enum class Kind : std::uint8_t { Root, Current, Parent, Name };
    Kind kind;
    // A view into the path given to `components`, so that path must outlive the component.
    std::string_view text;
};

// Splits without resolving "..": "/a//b/./../c" gives root, "a", "b", "..", "c".
std::vector<Component> components(std::string_view path) {
    std::vector<Component> out;
    // At most one component per slash and one more: allocated once.
    out.reserve(static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')) + 1);
    std::size_t at = 0;
    if (!path.empty() && path.front() == '/') {
        out.push_back({Component::Kind::Root, path.substr(0, 1)});
        at = 1;
    }
    // The bound includes `path.size()`, so an `at` just past a trailing '/' yields one empty
    // element, which is dropped; `end + 1` then ends the loop.
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view element = path.substr(at, end - at);
        if (element == ".") {
            // A "." counts only when nothing precedes it: "./a" keeps it, "a/./b" becomes "a",
            // "b".
            if (out.empty()) out.push_back({Component::Kind::Current, element});
        } else if (element == "..") {
            out.push_back({Component::Kind::Parent, element});
        } else if (!element.empty()) {
            out.push_back({Component::Kind::Name, element});
        }
        at = end + 1;
    }
    return out;
}

// Equal components: the same kind and the same text (lossy UTF-8), ASCII case ignored.
bool same_component(const Component& a, const Component& b) {
    if (a.kind != b.kind) return false;
    if (text::equal_ascii_folded(a.text, b.text)) return true;
    // Two valid texts are unchanged by the lossy form, so the first comparison was final. Only
    // invalid bytes need the slower one, where different bad bytes can both become U+FFFD and
    // match.
    if (utf8::is_valid(a.text) && utf8::is_valid(b.text)) return false;
    return text::equal_ascii_folded(utf8::lossy(a.text), utf8::lossy(b.text));
}

// The last component of a path as text when it is a name, else empty.
std::string last_name(const std::vector<Component>& parts) {
    if (parts.empty() || parts.back().kind != Component::Kind::Name) return {};
    return utf8::lossy(parts.back().text);
}

// '%' and two hexadecimal digits as that byte, the result as text.
std::string percent_decode(std::string_view value) {
    // Even with nothing to decode the answer goes through `lossy`, so callers get valid UTF-8 on
    // either path.
    if (value.find('%') == std::string_view::npos) return utf8::lossy(value);
    std::string bytes;
    bytes.reserve(value.size());
    // Bytes are gathered first and read as UTF-8 only at the end, because one character may span
    // several escapes: "%C3%A9" gives C3 (12 * 16 + 3 = 195) and A9, together one letter. One pass
    // only, so "%2541" gives "%41".
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size()) {
            const int high = lex::hex_digit(static_cast<unsigned char>(value[i + 1]));
            const int low = lex::hex_digit(static_cast<unsigned char>(value[i + 2]));
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        // A '%' without two hexadecimal digits after it is kept as it stands.
        bytes.push_back(value[i]);
    }
    return utf8::lossy(bytes);
}

// A value cut before its first '#' and then before its first '?', with the fragment after the
// '#' when there was one.
struct CutValue {
    std::string_view value;
    std::optional<std::string_view> fragment;
};

CutValue cut(std::string_view value) {
    CutValue out{value, std::nullopt};
    // The '#' goes first, so a '?' after it belongs to the fragment: "a.htm#x?y" gives "a.htm" and
    // "x?y", while "a.htm?q#x" gives "a.htm" and "x".
    if (const std::size_t hash = value.find('#'); hash != std::string_view::npos) {
        out.fragment = value.substr(hash + 1);
        out.value = value.substr(0, hash);
    }
    if (const std::size_t query = out.value.find('?'); query != std::string_view::npos) {
        out.value = out.value.substr(0, query);
    }
    return out;
}

bool is_scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

bool has_scheme(std::string_view value) {
    const std::size_t colon = value.find(':');
    // A colon at index 1 is read as a drive letter, so "C:x.htm" has no scheme.
    if (colon == std::string_view::npos || colon < 2) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        // A '/' before the colon ends up here too: "a/b:c.htm" is a relative path.
        if (!is_scheme_char(value[i])) return false;
    }
    return true;
}

// True for file URLs as well, since "file" is a scheme; callers must try `file_url_path` first.
bool leaves_local_files(std::string_view value) { return has_scheme(value) || value.starts_with("//"); }

constexpr std::string_view FILE_SCHEME = "file://";

// The path of a file URL (see the header), or none when the value is not one.
std::optional<std::string> file_url_path(std::string_view value) {
    if (value.size() < FILE_SCHEME.size() || !text::equal_ascii_folded(value.substr(0, FILE_SCHEME.size()), FILE_SCHEME))
        return std::nullopt;
    std::string_view rest = value.substr(FILE_SCHEME.size());
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    // Decoded before the drive test, so a colon written "%3A" is recognised too.
    std::string path = percent_decode(rest);
    if (!path.empty()) {
        const std::size_t first = utf8::decode_one(path, 0).length;
        if (first < path.size() && path[first] == ':') return path;
    }
    return "/" + path;
}

// The page folder of a path (see the header).
std::string page_folder(std::string_view page_path) {
    const std::vector<Component> parts = components(page_path);
    if (parts.empty() || (parts.size() == 1 && parts.front().kind == Component::Kind::Root)) return ".";
    std::string out;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        // The root already ends in '/', so no second one is added: "/a/x.htm" gives "/a", "/x.htm"
        // gives "/". A lone name gives an empty folder.
        if (parts[i].kind != Component::Kind::Root && !out.empty() && out.back() != '/') out.push_back('/');
        out.append(parts[i].text);
    }
    return out;
}

// A relative value ('\' already written '/') joined to the page folder and normalised.
std::string joined_to_page(std::string_view page_path, std::string value) {
    // A rooted value ignores the page. Otherwise "../b.htm" on "/site/a/x.htm" becomes
    // "/site/a/../b.htm" and is normalised to "/site/b.htm".
    if (value.starts_with('/')) return normalise_path(value);
    std::string path = page_folder(page_path);
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path += value;
    return normalise_path(path);
}

// Works on its own copy. Replacing single bytes is harmless to UTF-8, where no byte of a longer
// character equals '\'.
std::string forward(std::string text) {
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    return text;
}

}  // namespace

namespace {

// The attribute that holds a tag's link, by the tag's name: "href" of "a" and "area", "src" of
// "frame" and "iframe"; none (empty) for another tag. Every start tag of a page comes here: the
// name's length alone turns most away.
std::string_view link_attribute_name(std::string_view name) {
    switch (name.size()) {
        case 1:
            if (name == "a") return "href";
            break;
        case 4:
            if (name == "area") return "href";
            break;
        case 5:
            if (name == "frame") return "src";
            break;
        case 6:
            if (name == "iframe") return "src";
            break;
        default:
            break;
    }
    return {};
}

// Runs after the last attribute is chosen, so a blank last "href" leaves the tag without a link
// even when an earlier one had a value.
const html::Attribute* unless_blank(const html::Attribute* link) {
    if (link == nullptr || text::trim(link->value).empty()) return nullptr;
    return link;
}

}  // namespace

// The pointer answered points into `tag.attributes`, so it must not be used after the tag is gone.
const html::Attribute* link_attribute(const html::StartTag& tag) {
    const std::string_view wanted = link_attribute_name(tag.name);
    if (wanted.empty()) return nullptr;
    const html::Attribute* last = nullptr;
    for (const html::Attribute& attribute : tag.attributes) {
        if (attribute.name == wanted) last = &attribute;
    }
    return unless_blank(last);
}

const html::Attribute* link_attribute(const html::StartTag& tag, const html::Attribute* href,
                                      const html::Attribute* src) {
    const std::string_view wanted = link_attribute_name(tag.name);
    if (wanted.empty()) return nullptr;
    // The wanted name is "href" (4 characters) or "src" (3), so its length alone picks the
    // attribute.
    return unless_blank(wanted.size() == 4 ? href : src);
}

std::optional<PageLink> tag_link(const html::StartTag& tag) {
    const html::Attribute* link = link_attribute(tag);
    if (link == nullptr) return std::nullopt;
    // The value is copied, so the link stays usable after the token it came from.
    return PageLink{link->value, link->value_at};
}

std::vector<PageLink> page_links(std::string_view page_text) {
    std::vector<PageLink> links;
    html::each_markup_token(page_text, [&links](html::LegacyToken& token) {
        if (const auto* tag = std::get_if<html::StartTag>(&token)) {
            if (auto link = tag_link(*tag)) links.push_back(std::move(*link));
        }
        return true;
    });
    return links;
}

// Cutting comes before decoding, so an escaped '#' stays part of the name: "a%23b.htm#c" leads to
// the file "a#b.htm" with fragment "c".
LinkTarget resolve_link(std::string_view page_path, std::string_view value) {
    const std::string_view trimmed = text::trim(value);
    if (trimmed.starts_with('#')) return {LinkTarget::Fragment{percent_decode(trimmed.substr(1))}};
    const CutValue parts = cut(trimmed);
    std::optional<std::string> fragment;
    if (parts.fragment) fragment = percent_decode(*parts.fragment);
    if (auto path = file_url_path(parts.value)) return {LinkTarget::Local{normalise_path(*path), std::move(fragment)}};
    if (leaves_local_files(parts.value)) return {LinkTarget::Elsewhere{}};
    // Only a query or fragment was written: "?q#top" gives the fragment "top", "?q" alone leads
    // elsewhere.
    if (parts.value.empty()) {
        if (fragment) return {LinkTarget::Fragment{std::move(*fragment)}};
        return {LinkTarget::Elsewhere{}};
    }
    // Backslashes are turned after decoding, so one written "%5C" becomes a separator too.
    return {LinkTarget::Local{joined_to_page(page_path, forward(percent_decode(parts.value))), std::move(fragment)}};
}

// The answer is a view, so the text behind `value` must outlive it.
std::string_view link_path_part(std::string_view value) { return cut(text::trim(value)).value; }

std::optional<std::string> relative_link(std::string_view start_folder, std::string_view page_path,
                                         std::string_view value) {
    const std::string_view trimmed = text::trim(value);
    if (trimmed.empty() || trimmed.starts_with('#')) return std::nullopt;
    const std::string_view cut_value = cut(trimmed).value;
    // Unlike the ordinary values below, a file URL's path arrives here percent-decoded.
    if (auto path = file_url_path(cut_value)) return relative_path(start_folder, normalise_path(*path));
    if (cut_value.empty() || leaves_local_files(cut_value)) return std::nullopt;
    return relative_path(start_folder, joined_to_page(page_path, forward(std::string(cut_value))));
}

std::string relative_path(std::string_view base, std::string_view target) {
    const std::vector<Component> from = components(base);
    const std::vector<Component> to = components(target);
    // Past this test at least the first component is shared, or both lists are empty, so a root is
    // never written into the middle of the answer.
    const bool comparable =
        (from.empty() && to.empty()) || (!from.empty() && !to.empty() && same_component(from.front(), to.front()));
    if (!comparable) return last_name(to);
    std::size_t shared = 0;
    while (shared < from.size() && shared < to.size() && same_component(from[shared], to[shared])) ++shared;
    std::string out;
    for (std::size_t i = shared; i < from.size(); ++i) {
        // From "/site/docs" to "/site/img/a.htm" the root and "site" are shared; "docs" gives one
        // "../", and the rest follows as "../img/a.htm".
        if (from[i].kind == Component::Kind::Name) out += "../";
    }
    for (std::size_t i = shared; i < to.size(); ++i) {
        if (i > shared) out.push_back('/');
        out.append(to[i].text);
    }
    // Happens when the target is the base itself: "/site" against "/site" gives "site".
    if (out.empty()) return last_name(to);
    return utf8::lossy(out);
}

std::string file_url(std::string_view path) {
    std::string text = forward(utf8::lossy(path));
    const std::size_t start = text.find_first_not_of('/');
    return "file:///" + (start == std::string::npos ? std::string() : text.substr(start));
}

bool is_html_path(std::string_view path) {
    const std::vector<Component> parts = components(path);
    if (parts.empty() || parts.back().kind != Component::Kind::Name) return false;
    const std::string_view name = parts.back().text;
    const std::size_t dot = name.rfind('.');
    // A leading '.' starts no extension, so a file named ".htm" is not a page.
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view extension = name.substr(dot + 1);
    if (!utf8::is_valid(extension)) return false;
    static constexpr std::array<std::string_view, 4> HTML = {"htm", "html", "xhtml", "shtml"};
    for (const std::string_view html : HTML) {
        if (text::equal_ascii_folded(extension, html)) return true;
    }
    return false;
}

bool is_text_path(const std::string& path) {
    // A path without a URL is refused before `classify` is asked.
    const auto url = conv::link::source_url(path);
    return url && std::holds_alternative<conv::kind::Text>(conv::kind::classify(*url));
}

}  // namespace quorbel::crawl
