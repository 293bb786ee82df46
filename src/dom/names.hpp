#pragma once
// The element and attribute names the page reader knows, and the one name search that serves
// them (and the page's other name tables): a name's code is its 1-based row, 0 when unknown.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "text.hpp"

namespace quorbel::dom {

// The known element names; a tag code is the 1-based row. The rows are stored in the order
// that folds letters to upper case, so `_saved_from_url` stands last.
inline constexpr std::array<std::string_view, 113> TAG_NAMES = {
    "a",        "abbr",     "acronym",  "address",  "applet",    "area",     "b",          "base",
    "basefont", "bdo",      "bgsound",  "big",      "blink",     "blockquote", "body",     "br",
    "button",   "caption",  "center",   "cite",     "code",      "col",      "colgroup",   "comment",
    "dd",       "del",      "dfn",      "dir",      "div",       "dl",       "dt",         "em",
    "embed",    "fieldset", "font",     "form",     "frame",     "frameset", "h1",         "h2",
    "h3",       "h4",       "h5",       "h6",       "head",      "hr",       "html",       "i",
    "iframe",   "ilayer",   "image",    "img",      "input",     "ins",      "isindex",    "kbd",
    "keygen",   "label",    "layer",    "legend",   "li",        "link",     "listing",    "map",
    "marquee",  "menu",     "meta",     "multicol", "nobr",      "noembed",  "noframes",   "nolayer",
    "noscript", "object",   "ol",       "optgroup", "option",    "p",        "param",      "plaintext",
    "pre",      "q",        "rt",       "ruby",     "s",         "samp",     "script",     "select",
    "server",   "small",    "spacer",   "span",     "strike",    "strong",   "style",      "sub",
    "sup",      "table",    "tbody",    "td",       "textarea",  "tfoot",    "th",         "thead",
    "title",    "tr",       "tt",       "u",        "ul",        "var",      "wbr",        "xmp",
    "_saved_from_url",
};

// The known attribute names; an attribute code is the 1-based row.
inline constexpr std::array<std::string_view, 120> ATTRIBUTE_NAMES = {
    "abbr",         "accept",      "accept-charset", "accesskey",   "action",      "align",
    "alink",        "alt",         "archive",        "axis",        "background",  "bgcolor",
    "border",       "cellpadding", "cellspacing",    "char",        "charoff",     "charset",
    "checked",      "cite",        "class",          "classid",     "clear",       "code",
    "codebase",     "codetype",    "color",          "cols",        "colspan",     "compact",
    "content",      "coords",      "data",           "datetime",    "declare",     "defer",
    "dir",          "disabled",    "enctype",        "face",        "for",         "frame",
    "frameborder",  "headers",     "height",         "href",        "hreflang",    "hspace",
    "http-equiv",   "id",          "ismap",          "label",       "lang",        "language",
    "link",         "longdesc",    "marginheight",   "marginwidth", "maxlength",   "media",
    "method",       "multiple",    "name",           "nohref",      "noresize",    "noshade",
    "nowrap",       "object",      "onblur",         "onchange",    "onclick",     "ondblclick",
    "onfocus",      "onkeydown",   "onkeypress",     "onkeyup",     "onload",      "onmousedown",
    "onmousemove",  "onmouseout",  "onmouseover",    "onmouseup",   "onreset",     "onselect",
    "onsubmit",     "onunload",    "profile",        "prompt",      "readonly",    "rel",
    "rev",          "rows",        "rowspan",        "rules",       "scheme",      "scope",
    "scrolling",    "selected",    "shape",          "size",        "span",        "src",
    "standby",      "start",       "style",          "summary",     "tabindex",    "target",
    "text",         "title",       "type",           "usemap",      "valign",      "value",
    "valuetype",    "version",     "vlink",          "vspace",      "weight",      "width",
};

// The converter's name search (text::index_upper_sorted) of `table` for `key`: answers the
// 1-based row, or 0 when the name is not found. The tables are stored in the order that folds
// to upper case, so the few rows that the search's lower-case folding orders apart are never
// found.
[[nodiscard]] std::uint32_t find_name(std::span<const std::string_view> table, std::string_view key);

// The key the element and attribute names are searched by: a hash of the name with A-Z
// folded, which a reader builds byte by byte as it reads the name, so that the search does not
// go over the name's bytes once more.
struct NameKey {
    std::uint32_t hash = 2166136261u;

    // Every byte with A-Z folded to a-z (text::ascii_lower as a table: a name's bytes are
    // folded with one look-up each).
    static constexpr std::array<std::uint8_t, 256> FOLDED = [] {
        std::array<std::uint8_t, 256> t{};
        for (std::size_t c = 0; c < t.size(); ++c) {
            t[c] = static_cast<unsigned char>(text::ascii_lower(static_cast<char>(c)));
        }
        return t;
    }();

    constexpr void add(char c) {
        hash ^= FOLDED.data()[static_cast<unsigned char>(c)];
        hash *= 16777619u;
    }
    [[nodiscard]] static constexpr NameKey of(std::string_view name) {
        NameKey key;
        for (const char c : name) key.add(c);
        return key;
    }
};

// The tag code of an element name (0 when unknown), `key` being NameKey::of(name).
[[nodiscard]] std::uint32_t tag_code(std::string_view name, NameKey key);
// The attribute code of an attribute name (0 when unknown), `key` being NameKey::of(name).
[[nodiscard]] std::uint32_t attribute_code(std::string_view name, NameKey key);

// The same for a name at the start of a buffer of at least 16 bytes (a reader's name buffer),
// which is compared whole at once: the bytes past the name are read but not looked at.
[[nodiscard]] std::uint32_t tag_code_buffered(std::string_view name, NameKey key);
[[nodiscard]] std::uint32_t attribute_code_buffered(std::string_view name, NameKey key);

// The tag code of an element name (0 when unknown).
[[nodiscard]] inline std::uint32_t tag_code(std::string_view name) { return tag_code(name, NameKey::of(name)); }
// The attribute code of an attribute name (0 when unknown).
[[nodiscard]] inline std::uint32_t attribute_code(std::string_view name) {
    return attribute_code(name, NameKey::of(name));
}

// The tag code of a name of TAG_NAMES written exactly as stored, for compile-time constants.
consteval std::uint32_t tag_of(std::string_view name) {
    for (std::size_t i = 0; i < TAG_NAMES.size(); ++i) {
        if (TAG_NAMES[i] == name) return static_cast<std::uint32_t>(i + 1);
    }
    throw "not a known element name";  // a compile-time error
}

// The attribute code of a name of ATTRIBUTE_NAMES written exactly as stored, for compile-time
// constants.
consteval std::uint32_t attribute_of(std::string_view name) {
    for (std::size_t i = 0; i < ATTRIBUTE_NAMES.size(); ++i) {
        if (ATTRIBUTE_NAMES[i] == name) return static_cast<std::uint32_t>(i + 1);
    }
    throw "not a known attribute name";  // a compile-time error
}

// Tag codes the program names.
inline constexpr std::uint32_t TAG_A = tag_of("a");
inline constexpr std::uint32_t TAG_AREA = tag_of("area");
inline constexpr std::uint32_t TAG_BASE = tag_of("base");
inline constexpr std::uint32_t TAG_BODY = tag_of("body");
inline constexpr std::uint32_t TAG_CAPTION = tag_of("caption");
inline constexpr std::uint32_t TAG_COL = tag_of("col");
inline constexpr std::uint32_t TAG_COLGROUP = tag_of("colgroup");
inline constexpr std::uint32_t TAG_COMMENT = tag_of("comment");
inline constexpr std::uint32_t TAG_DD = tag_of("dd");
inline constexpr std::uint32_t TAG_DT = tag_of("dt");
inline constexpr std::uint32_t TAG_FRAME = tag_of("frame");
inline constexpr std::uint32_t TAG_FRAMESET = tag_of("frameset");
inline constexpr std::uint32_t TAG_H1 = tag_of("h1");
inline constexpr std::uint32_t TAG_H6 = tag_of("h6");
inline constexpr std::uint32_t TAG_HR = tag_of("hr");
inline constexpr std::uint32_t TAG_LI = tag_of("li");
inline constexpr std::uint32_t TAG_LINK = tag_of("link");
inline constexpr std::uint32_t TAG_MAP = tag_of("map");
inline constexpr std::uint32_t TAG_META = tag_of("meta");
inline constexpr std::uint32_t TAG_NOFRAMES = tag_of("noframes");
inline constexpr std::uint32_t TAG_OPTION = tag_of("option");
inline constexpr std::uint32_t TAG_P = tag_of("p");
inline constexpr std::uint32_t TAG_SCRIPT = tag_of("script");
inline constexpr std::uint32_t TAG_SELECT = tag_of("select");
inline constexpr std::uint32_t TAG_SERVER = tag_of("server");
inline constexpr std::uint32_t TAG_STYLE = tag_of("style");
inline constexpr std::uint32_t TAG_TABLE = tag_of("table");
inline constexpr std::uint32_t TAG_TBODY = tag_of("tbody");
inline constexpr std::uint32_t TAG_TD = tag_of("td");
inline constexpr std::uint32_t TAG_TFOOT = tag_of("tfoot");
inline constexpr std::uint32_t TAG_TH = tag_of("th");
inline constexpr std::uint32_t TAG_THEAD = tag_of("thead");
inline constexpr std::uint32_t TAG_TITLE = tag_of("title");
inline constexpr std::uint32_t TAG_TR = tag_of("tr");

// Attribute codes the program names: the one set the page reader, the style engine and the
// tag handlers use.
inline constexpr std::uint32_t ATTRIBUTE_ALIGN = attribute_of("align");
inline constexpr std::uint32_t ATTRIBUTE_ALT = attribute_of("alt");
inline constexpr std::uint32_t ATTRIBUTE_BGCOLOR = attribute_of("bgcolor");
inline constexpr std::uint32_t ATTRIBUTE_BORDER = attribute_of("border");
inline constexpr std::uint32_t ATTRIBUTE_CELLPADDING = attribute_of("cellpadding");
inline constexpr std::uint32_t ATTRIBUTE_CELLSPACING = attribute_of("cellspacing");
inline constexpr std::uint32_t ATTRIBUTE_CHARSET = attribute_of("charset");
inline constexpr std::uint32_t ATTRIBUTE_COLOR = attribute_of("color");
inline constexpr std::uint32_t ATTRIBUTE_COLSPAN = attribute_of("colspan");
inline constexpr std::uint32_t ATTRIBUTE_CONTENT = attribute_of("content");
inline constexpr std::uint32_t ATTRIBUTE_COORDS = attribute_of("coords");
inline constexpr std::uint32_t ATTRIBUTE_FACE = attribute_of("face");
inline constexpr std::uint32_t ATTRIBUTE_FRAME = attribute_of("frame");
inline constexpr std::uint32_t ATTRIBUTE_HEIGHT = attribute_of("height");
inline constexpr std::uint32_t ATTRIBUTE_HREF = attribute_of("href");
inline constexpr std::uint32_t ATTRIBUTE_HSPACE = attribute_of("hspace");
inline constexpr std::uint32_t ATTRIBUTE_HTTP_EQUIV = attribute_of("http-equiv");
inline constexpr std::uint32_t ATTRIBUTE_ID = attribute_of("id");
inline constexpr std::uint32_t ATTRIBUTE_NAME = attribute_of("name");
inline constexpr std::uint32_t ATTRIBUTE_NOHREF = attribute_of("nohref");
inline constexpr std::uint32_t ATTRIBUTE_NOWRAP = attribute_of("nowrap");
inline constexpr std::uint32_t ATTRIBUTE_ROWSPAN = attribute_of("rowspan");
inline constexpr std::uint32_t ATTRIBUTE_RULES = attribute_of("rules");
inline constexpr std::uint32_t ATTRIBUTE_SHAPE = attribute_of("shape");
inline constexpr std::uint32_t ATTRIBUTE_SIZE = attribute_of("size");
inline constexpr std::uint32_t ATTRIBUTE_SPAN = attribute_of("span");
inline constexpr std::uint32_t ATTRIBUTE_SRC = attribute_of("src");
inline constexpr std::uint32_t ATTRIBUTE_START = attribute_of("start");
inline constexpr std::uint32_t ATTRIBUTE_STYLE = attribute_of("style");
inline constexpr std::uint32_t ATTRIBUTE_TEXT = attribute_of("text");
inline constexpr std::uint32_t ATTRIBUTE_TYPE = attribute_of("type");
inline constexpr std::uint32_t ATTRIBUTE_USEMAP = attribute_of("usemap");
inline constexpr std::uint32_t ATTRIBUTE_VALIGN = attribute_of("valign");
inline constexpr std::uint32_t ATTRIBUTE_VALUE = attribute_of("value");
inline constexpr std::uint32_t ATTRIBUTE_VSPACE = attribute_of("vspace");
inline constexpr std::uint32_t ATTRIBUTE_WIDTH = attribute_of("width");

}  // namespace quorbel::dom
