#pragma once
// The links of a page as the walk, the crawl command and the legacy engine see them: the link
// values of a page, a value resolved against its page into a local file, a fragment of the same
// page or a link elsewhere, a target written relative to a start folder, the file URL of a path
// and whether a path names an HTML page.
//
// Only local files count: a value with a scheme other than "file" leads elsewhere. Paths are
// bytes with "/" separators; paths come out absolute and normalised (`normalise_path`).
// Components of paths are compared without regard to ASCII letter case. Nothing here fails or
// touches the file system except for the current folder that normalisation joins relative
// paths to.
//
// Common steps:
// - trimming removes Unicode white space at both ends;
// - cutting keeps the text before the first '#' (what follows is the fragment), then the text
//   before the first '?' (the query is dropped);
// - a value has a scheme when its first ':' stands at index 2 or later and every character
//   before it is an ASCII letter or digit, '+', '-' or '.' (so "C:x.htm" has none);
// - a file URL is a cut value that starts with "file://" (ASCII case ignored); its path is what
//   follows every '/' after "file://", percent-decoded, with "/" put in front unless its second
//   byte is ':' (a drive letter, kept as written and then relative like any other name);
// - percent-decoding turns '%' and two hexadecimal digits into that byte; the result is read as
//   UTF-8, each invalid sequence becoming U+FFFD;
// - the page folder is the page path without its last component ("." when the path has no
//   components or only a root).

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "html/tokenize.hpp"

namespace quorbel::crawl {

// Where a link value leads.
struct LinkTarget {
    // A local file: its path (absolute, normalised) and the percent-decoded fragment, if any.
    struct Local {
        std::string path;
        std::optional<std::string> fragment;
        friend bool operator==(const Local&, const Local&) = default;
    };
    // A place in the same page: the percent-decoded fragment.
    struct Fragment {
        std::string text;
        friend bool operator==(const Fragment&, const Fragment&) = default;
    };
    // Outside the local files: another scheme, "//host", or an empty value without fragment.
    struct Elsewhere {
        friend bool operator==(const Elsewhere&, const Elsewhere&) = default;
    };

    std::variant<Local, Fragment, Elsewhere> value;

    [[nodiscard]] const Local* local() const { return std::get_if<Local>(&value); }
    [[nodiscard]] const Fragment* fragment() const { return std::get_if<Fragment>(&value); }
    [[nodiscard]] bool elsewhere() const { return std::holds_alternative<Elsewhere>(value); }
    friend bool operator==(const LinkTarget&, const LinkTarget&) = default;
};

// A link value of a page as the legacy tokenizer reads it (references decoded), and where it
// is written in the page's text (after its opening quote).
struct PageLink {
    std::string value;
    std::size_t at = 0;
    friend bool operator==(const PageLink&, const PageLink&) = default;
};

// The attribute that holds the link of a start tag: of "a" or "area" its last "href", of
// "frame" or "iframe" its last "src"; none for another tag, without that attribute, or with a
// value empty after trimming.
[[nodiscard]] const html::Attribute* link_attribute(const html::StartTag& tag);
// The same, for a reader that has found the tag's last "href" and last "src" already (or none).
[[nodiscard]] const html::Attribute* link_attribute(const html::StartTag& tag, const html::Attribute* href,
                                                    const html::Attribute* src);

// The link of a start tag (`link_attribute`), its value kept as written.
[[nodiscard]] std::optional<PageLink> tag_link(const html::StartTag& tag);

// The link values of a page's decoded text, in document order: `tag_link` of each start tag.
[[nodiscard]] std::vector<PageLink> page_links(std::string_view page_text);

// A link value of the page at `page_path`, resolved:
// 1. trimmed; a value starting with '#' is a Fragment of the rest (percent-decoded);
// 2. cut; a fragment found is percent-decoded;
// 3. a file URL is Local: its path, normalised, with the fragment;
// 4. a value with a scheme, or starting with "//", is Elsewhere;
// 5. an empty value is a Fragment when a fragment was found, else Elsewhere;
// 6. otherwise the value is percent-decoded, each '\' written '/', joined to the page folder
//    (a value starting with '/' replaces it) and normalised: Local with the fragment.
[[nodiscard]] LinkTarget resolve_link(std::string_view page_path, std::string_view value);

// What of a link value its target depends on, besides the folder of its page: the value
// trimmed and cut. Two values with the same part lead to the same path (`resolve_link`) and the
// same relative target (`relative_link`) from the pages of one folder, or both to no file.
[[nodiscard]] std::string_view link_path_part(std::string_view value);

// The target of a link value of the page at `page_path`, relative to `start_folder`: none for
// a value that is empty or starts with '#' once trimmed, has a scheme, starts with "//" or is
// empty once cut. A file URL's path is normalised and made relative; any other value is taken
// as written (NOT percent-decoded: "x%20y.htm" stays), each '\' written '/', joined to the page
// folder, normalised and made relative (`relative_path`).
[[nodiscard]] std::optional<std::string> relative_link(std::string_view start_folder, std::string_view page_path,
                                                       std::string_view value);

// The target path written relative to the base folder. Both are cut into components (a root,
// "." only at the start of a relative path, "..", names; empty elements are none). When one
// is empty and the other not, or their first components differ, the answer is the target's
// last name. Otherwise the components both share from the start are skipped, "../" is written
// for each name of the base after them and the target's components after them follow, joined
// with '/' ('.' and '..' as themselves). An empty answer becomes the target's last name.
// Components compare without regard to ASCII case; the answer is text (invalid UTF-8 as U+FFFD).
[[nodiscard]] std::string relative_path(std::string_view base, std::string_view target);

// "file:///" and the path as text (invalid UTF-8 as U+FFFD), each '\' written '/', its leading
// '/' characters removed. Nothing is escaped: "/home/u/x y.htm" gives "file:///home/u/x y.htm".
[[nodiscard]] std::string file_url(std::string_view path);

// Whether the path's last component is a name with a '.' after its first character and an
// extension (the text after the last '.') of "htm", "html", "xhtml" or "shtml", ASCII case
// ignored.
[[nodiscard]] bool is_html_path(std::string_view path);

// Whether the path names a text page by its name: the kind `conv::kind::classify` gives its
// file URL (`conv::link::source_url`) is text. A path without a file URL is none.
[[nodiscard]] bool is_text_path(const std::string& path);

}  // namespace quorbel::crawl
