#pragma once
// The Exclude patterns that a message prints to leave given pages out of the next run: patterns
// that match the pages named, by every path the run reached them by, and no other page the run
// met, whatever the letters, folders and characters of their names.
//
// A walk leaves out a page whose link as written, or whose `file_url`, a pattern matches whole,
// and a source whose path as given or whose file URL it matches. So the patterns printed are
// case-sensitive and name file URLs. Where a few serve, they are wildcards ("WC:C:" and the file
// URL of each path, or for a page of many paths what they share at both ends with "*" between),
// which the css engine reads too, so that the documents of a list that it converts stay its own;
// they are taken only when none of them matches another page met (a "*", "?" or "[" of a name is
// a wildcard there). Otherwise they are regular expressions ("RE:C:", which the css engine does
// not port: it then leaves the document to the legacy engine) in which each character of the URL
// stands for itself (the expression's own characters take a backslash, a control character is
// written \x{..}) and the URLs of several paths share one expression, the parts they have in
// common written once ("file:///site(?:/de|/fr)/ref\.html"). When the paths of one page are too
// many to list in a short expression (a folder linked to itself gives a page a path for every
// way round the loop), the expression names what they share: the folders met in between
// ("file:///site/en(?:/x|/y)*/big\.html"), or any folders in between; such a form is taken only
// when it matches no other page the run met, else the long exact one, and only when that is past
// PATTERN_BYTES too does a form that leaves out other pages serve, those pages then named. A name
// the patterns cannot tell from another (bytes that are not UTF-8, which a pattern sees as
// U+FFFD) is named the same way. Nothing here touches the file system.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorbel::crawl {

// How long the expression of one page may grow before a shorter form that names what its paths
// share is tried (when it leaves out no other page met).
inline constexpr std::size_t SHORT_FORM_BYTES = 1024;

// How long one printed pattern may grow: several are printed past it. Far below the 128 KiB the
// system takes in one argument.
inline constexpr std::size_t PATTERN_BYTES = 16384;

// The paths that lead to a page to leave out, its own first (each as a walk holds it: absolute or
// not, normalised or not; each is made absolute from the current folder and normalised).
using PagePaths = std::vector<std::string>;

// What leaves the pages out: the --exclude values, in order ("WC:C:" and a wildcard, or "RE:C:"
// and an expression), and the pages met, as given, that they leave out besides (none when the
// patterns are exact, but for a page linked by the file URL of a page named in other letters).
struct PageExclusion {
    std::vector<std::string> patterns;
    std::vector<std::string> also;
    friend bool operator==(const PageExclusion&, const PageExclusion&) = default;
};

// A link as a page wrote it, when a walk matches patterns against that text as well as against
// the file URL of the page it leads to: a file URL that names the page in other letters ("%20"
// for a blank). A pattern that matches such a text leaves that page out of a walk.
struct WrittenLink {
    std::string page;  // the page it leads to
    std::string text;  // the link as written
    friend bool operator==(const WrittenLink&, const WrittenLink&) = default;
};

// The patterns that leave out the `pages`, and which of the pages `met` (every page the run met:
// the pages read, the other paths to them, the pages it could not read, the sources as given) they
// also leave out, as a walk would match them (the text as given, or its file URL made absolute
// from `current`). No pattern without a page. Time and memory linear in the paths and pages met.
// A page met whose link as written in `links` a pattern matches is named as left out besides too
// (by the page it leads to), unless it is one of the `pages`.
[[nodiscard]] PageExclusion exclusion_of(const std::vector<PagePaths>& pages, const std::vector<std::string>& met,
                                         std::string_view current, const std::vector<WrittenLink>& links = {});

// A text as a regular expression that matches that text alone, letter case included: each of
// \ . + * ? ( ) | [ ] { } ^ $ takes a backslash before it, a control character (C0, DEL, C1) is
// written \x{..} with its hexadecimal code, every other character is written as it is; a byte that
// is not part of a UTF-8 character is written \x{FFFD}, as a pattern sees it.
[[nodiscard]] std::string literal_expression(std::string_view text);

}  // namespace quorbel::crawl
