#include "lint/html401.hpp"

namespace quorbel::lint {

namespace {

constexpr std::uint8_t TRANSITIONAL = 1;
constexpr std::uint8_t DEPRECATED = 2;

constexpr AttributeUse on(std::string_view elements, std::uint8_t level = 0) { return {0, {elements}, 0, level}; }
constexpr AttributeUse required(std::string_view elements, std::uint8_t level = 0) { return {0, {elements}, 1, level}; }
constexpr AttributeUse all_but(std::string_view elements) { return {1, {elements}, 0, 0}; }

}  // namespace

// Each use groups the elements that declare the attribute alike (required or not, and at which
// level); "all but" lists the elements that lack it.
constexpr std::array<AttributeRow, 121> HTML401_ATTRIBUTES = {{
    {"abbr", {on("td th")}},
    {"accept", {on("form input")}},
    {"accept-charset", {on("form")}},
    {"accesskey", {on("a area button input label legend textarea")}},
    {"action", {required("form")}},
    {"align",
     {on("col colgroup tbody td tfoot th thead tr"),
      on("applet caption div h1 h2 h3 h4 h5 h6 hr iframe img input legend object p table", DEPRECATED)}},
    {"alink", {on("body", DEPRECATED)}},
    {"alt", {required("area img"), on("input"), on("applet", DEPRECATED)}},
    {"archive", {on("object"), on("applet", DEPRECATED)}},
    {"axis", {on("td th")}},
    {"background", {on("body", DEPRECATED)}},
    {"bgcolor", {on("body table td th tr", DEPRECATED)}},
    {"border", {on("table"), on("img object", DEPRECATED)}},
    {"cellpadding", {on("table")}},
    {"cellspacing", {on("table")}},
    {"char", {on("col colgroup tbody td tfoot th thead tr")}},
    {"charoff", {on("col colgroup tbody td tfoot th thead tr")}},
    {"charset", {on("a link script")}},
    {"checked", {on("input")}},
    {"cite", {on("blockquote del ins q")}},
    {"class", {all_but("base basefont head html meta param script style title")}},
    {"classid", {on("object")}},
    {"clear", {on("br", DEPRECATED)}},
    {"code", {on("applet", DEPRECATED)}},
    {"codebase", {on("object"), on("applet", DEPRECATED)}},
    {"codetype", {on("object")}},
    {"color", {on("basefont font", DEPRECATED)}},
    {"cols", {required("textarea"), on("frameset")}},
    {"colspan", {on("td th")}},
    {"compact", {on("dir dl menu ol ul", DEPRECATED)}},
    {"content", {required("meta")}},
    {"coords", {on("a area")}},
    {"data", {on("object")}},
    {"datapagesize", {on("table")}},
    {"datetime", {on("del ins")}},
    {"declare", {on("object")}},
    {"defer", {on("script")}},
    {"dir", {all_but("applet base basefont bdo br frame frameset iframe param script"), required("bdo")}},
    {"disabled", {on("button input optgroup option select textarea")}},
    {"enctype", {on("form")}},
    {"event", {on("script")}},
    {"face", {on("basefont font", DEPRECATED)}},
    {"for", {on("label script")}},
    {"frame", {on("table")}},
    {"frameborder", {on("frame iframe")}},
    {"headers", {on("td th")}},
    {"height", {on("iframe img object"), on("td th", DEPRECATED), required("applet", DEPRECATED)}},
    {"href", {on("a area base link")}},
    {"hreflang", {on("a link")}},
    {"hspace", {on("applet img object", DEPRECATED)}},
    {"http-equiv", {on("meta")}},
    {"id", {all_but("base head html meta script style title")}},
    {"ismap", {on("img input")}},
    {"label", {on("option"), required("optgroup")}},
    {"lang", {all_but("applet base basefont br frame frameset iframe param script")}},
    {"language", {on("script", DEPRECATED)}},
    {"link", {on("body", DEPRECATED)}},
    {"longdesc", {on("frame iframe img")}},
    {"marginheight", {on("frame iframe")}},
    {"marginwidth", {on("frame iframe")}},
    {"maxlength", {on("input")}},
    {"media", {on("link style")}},
    {"method", {on("form")}},
    {"multiple", {on("select")}},
    {"name",
     {on("a button form frame iframe img input meta object select textarea"), required("map param"),
      on("applet", DEPRECATED)}},
    {"nohref", {on("area")}},
    {"noresize", {on("frame")}},
    {"noshade", {on("hr", DEPRECATED)}},
    {"nowrap", {on("td th", DEPRECATED)}},
    {"object", {on("applet", DEPRECATED)}},
    {"onblur", {on("a area button input label select textarea")}},
    {"onchange", {on("input select textarea")}},
    {"onclick",
     {all_but(
         "applet base basefont bdo br font frame frameset head html iframe isindex meta param script style title")}},
    {"ondblclick",
     {all_but(
         "applet base basefont bdo br font frame frameset head html iframe isindex meta param script style title")}},
    {"onfocus", {on("a area button input label select textarea")}},
    {"onkeydown",
     {all_but(
         "applet base basefont bdo br font frame frameset head html iframe isindex meta param script style title")}},
    {"onkeypress",
     {all_but(
         "applet base basefont bdo br font frame frameset head html iframe isindex meta param script style title")}},
    {"onkeyup",
     {all_but(
         "applet base basefont bdo br font frame frameset head html iframe isindex meta param script style title")}},
    {"onload", {on("body frameset")}},
    {"onmousedown",
     {all_but(
         "applet base basefont bdo br font frame frameset head html iframe isindex meta param script style title")}},
    {"onmousemove",
     {all_but(
         "applet base basefont bdo br font frame frameset head html iframe isindex meta param script style title")}},
    {"onmouseout",
     {all_but(
         "applet base basefont bdo br font frame frameset head html iframe isindex meta param script style title")}},
    {"onmouseover",
     {all_but(
         "applet base basefont bdo br font frame frameset head html iframe isindex meta param script style title")}},
    {"onmouseup",
     {all_but(
         "applet base basefont bdo br font frame frameset head html iframe isindex meta param script style title")}},
    {"onreset", {on("form")}},
    {"onselect", {on("input textarea")}},
    {"onsubmit", {on("form")}},
    {"onunload", {on("body frameset")}},
    {"profile", {on("head")}},
    {"prompt", {on("isindex", DEPRECATED)}},
    {"readonly", {on("input textarea")}},
    {"rel", {on("a link")}},
    {"rev", {on("a link")}},
    {"rows", {required("textarea"), on("frameset")}},
    {"rowspan", {on("td th")}},
    {"rules", {on("table")}},
    {"scheme", {on("meta")}},
    {"scope", {on("td th")}},
    {"scrolling", {on("frame iframe")}},
    {"selected", {on("option")}},
    {"shape", {on("a area")}},
    {"size", {on("input select"), on("font hr", DEPRECATED), required("basefont", DEPRECATED)}},
    {"span", {on("col colgroup")}},
    {"src", {on("frame iframe input script"), required("img")}},
    {"standby", {on("object")}},
    {"start", {on("ol", DEPRECATED)}},
    {"style", {all_but("base basefont head html meta param script style title")}},
    {"summary", {on("table")}},
    {"tabindex", {on("a area button input object select textarea")}},
    {"target", {on("a area base form link", TRANSITIONAL)}},
    {"text", {on("body", DEPRECATED)}},
    {"title", {all_but("base basefont head html meta param script title")}},
    {"type", {on("a button input link object param"), required("script style"), on("li ol ul", DEPRECATED)}},
    {"usemap", {on("img input object")}},
    {"valign", {on("col colgroup tbody td tfoot th thead tr")}},
    {"value", {on("button input option param"), on("li", DEPRECATED)}},
    {"valuetype", {on("param")}},
    {"version", {on("html", DEPRECATED)}},
    {"vlink", {on("body", DEPRECATED)}},
    {"vspace", {on("applet img object", DEPRECATED)}},
    {"width",
     {on("col colgroup iframe img object table"), on("hr pre td th", DEPRECATED), required("applet", DEPRECATED)}},
}};

// Sorted by bytes, which for these lower-case names is also the order that folds case: the
// bisection of text::find_ascii_folded finds every row.
static_assert([] {
    for (std::size_t i = 1; i < HTML401_ATTRIBUTES.size(); ++i)
        if (!(HTML401_ATTRIBUTES[i - 1].name < HTML401_ATTRIBUTES[i].name)) return false;
    return text::is_sorted_ascii_folded(HTML401_ATTRIBUTES);
}());

}  // namespace quorbel::lint
