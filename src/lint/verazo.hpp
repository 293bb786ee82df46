#pragma once
// Where the reference reader departs from HTML 4.01 on a page: the facts recorded during the one
// read of the page (elements it makes no node for and their attributes, <meta> charsets it does
// not read, comments it ends at their first '>', the one entity name it decodes that HTML 4.01
// does not define), and the notes X0101 to X0105 made from them after the read.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dom/observer.hpp"
#include "lint/diagnostic.hpp"
#include "lint_pos.hpp"

namespace quorbel::lint {

namespace verazo {

// X0101: an element the reader makes no node for (name lower-cased, a static text), at its '<'.
struct TagWithoutNode {
    std::string_view element;
    std::uint64_t offset = 0;
    friend bool operator==(const TagWithoutNode&, const TagWithoutNode&) = default;
};

// X0102: a known attribute of such an element (names lower-cased, static texts), at the
// attribute's name.
struct AttributeKeptNowhere {
    std::string_view attribute;
    std::string_view element;
    std::uint64_t offset = 0;
    friend bool operator==(const AttributeKeptNowhere&, const AttributeKeptNowhere&) = default;
};

// X0103: a <meta> whose declared charset is not read: why, and the attribute ("charset" or
// "content") at whose name the note stands.
struct MetaCharsetUnread {
    std::string_view cause;  // one of the META_* causes below
    std::string_view attribute;
    std::uint64_t offset = 0;
    friend bool operator==(const MetaCharsetUnread&, const MetaCharsetUnread&) = default;
};

// X0104: a comment ended at its first '>', at its '<'.
struct CommentEndsAtGt {
    std::uint64_t offset = 0;
    friend bool operator==(const CommentEndsAtGt&, const CommentEndsAtGt&) = default;
};

// X0105: a decoded entity that HTML 4.01 does not define (its name a static text), at its '&'.
struct EntityOutsideHtml401 {
    std::string_view name;
    std::uint64_t offset = 0;
    friend bool operator==(const EntityOutsideHtml401&, const EntityOutsideHtml401&) = default;
};

// The causes of MetaCharsetUnread.
inline constexpr std::string_view META_UNKNOWN_NAME = "vErazO knows no charset of that name";
inline constexpr std::string_view META_CHARSET_ATTRIBUTE =
    "FUN_10076dc0 reads the content and http-equiv attributes of a <meta>, never a charset attribute (this program "
    "reads one that names UTF-8)";
inline constexpr std::string_view META_NO_HTTP_EQUIV =
    "a content is read only by a <meta> that also has http-equiv=\"Content-Type\"";
inline constexpr std::string_view META_OTHER_HTTP_EQUIV = "http-equiv is not Content-Type: the meta is not read";
inline constexpr std::string_view META_NOT_AFTER_SEMICOLON =
    "FUN_10039300 skips what precedes the first ';': write text/html; charset=\u2026";

}  // namespace verazo

using VerazoFact = std::variant<verazo::TagWithoutNode, verazo::AttributeKeptNowhere, verazo::MetaCharsetUnread,
                                verazo::CommentEndsAtGt, verazo::EntityOutsideHtml401>;

// The recorder of the facts of one page, in page order.
struct VerazoNotes {
    explicit VerazoNotes(std::string path) : page_path(std::move(path)) {}

    // Starts a read over the page's shared line table (whose text and width are read here):
    // the facts are emptied.
    void begin_page(std::shared_ptr<const lint_pos::LineIndex> page);
    // The facts of one event: start tags (elements, attributes, <meta>), comments and
    // decoded references.
    void record(const dom::LexEvent& event);

    std::string page_path;
    std::shared_ptr<const lint_pos::LineIndex> index;
    std::vector<VerazoFact> facts;
};

namespace verazo {

// The charset a raw Content-Type value names as the reference reader reads it: the first
// parameter (after a ';' or a ',') named "charset" in any ASCII case whose value is not empty,
// with one leading and one trailing double quote removed; a value of only quotes is passed
// over. None when no parameter gives one.
[[nodiscard]] std::optional<std::string_view> meta_charset(std::string_view raw_content);

// The notes of the recorded facts: each fact becomes its note X0101 to X0105 at its offset,
// with its fields, cause and fix, through one PageReport over the page path and line table of
// `notes`, finished into `page_list`.
void notes(const VerazoNotes& notes, std::vector<Diagnostic>& page_list);

}  // namespace verazo

}  // namespace quorbel::lint
