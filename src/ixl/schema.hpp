#pragma once
// The option table of lists, `ixl::SCHEMA`: every option a document of an .ixl list can give,
// with its path below the document element, its kind, the values it admits and what becomes
// of each, its default, a one-line description and the form it is written in. Beside it, the
// row lookup and the generic readers that turn the elements of a document into a row's value.
//
// The readers never fail on a list: a value the conversion does not honour is appended to
// `notes` as one line ("{label}: {value}") and the row takes its default, or, for a value the
// table marks unsupported, keeps it. A lookup of a path the table lacks, or a row read against
// its kind, is a fault of the program (quorbel_format::internal_error), never of the list.
//
// Values compare byte for byte (letter case and spaces count). The value of an item is its
// first attribute named `value`, as the XML reader decoded it, untrimmed; an item without one
// has the empty value. Of several child elements of one name only the first is read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ixl/xml.hpp"
#include "quorbel_format/internal_error.hpp"

namespace quorbel::ixl {

// What the reader does with a value: read (it reaches the converter), unsupported (read, then
// noted: the conversion does not honour it), ignored (only the default is admitted: any other
// value is noted).
enum class Support : std::uint8_t { read = 0, unsupported = 1, ignored = 2 };

struct SchemaValue {
    std::string_view name;
    Support support = Support::read;
};

// The kind of a row: one of `values`, a decimal number, or a text.
enum class SchemaKind : std::uint32_t { choice = 0, integer = 1, text = 2 };

// How an option is written in a list.
inline constexpr std::uint8_t FORM_VALUE = 0;       // <Name value="..."/> inside its group
inline constexpr std::uint8_t FORM_TEXT = 1;        // the text of an element
inline constexpr std::uint8_t FORM_SPEC_VALUE = 2;  // the same two forms for an item of each Specification
inline constexpr std::uint8_t FORM_SPEC_TEXT = 3;

// The notes of one document, in the order they were made.
using Notes = std::vector<std::string>;

struct SchemaRow {
    SchemaKind kind = SchemaKind::choice;
    std::uint32_t maximum = 0;  // an integer row's largest value kept; 0 otherwise
    std::string_view path;      // below the document element, components separated by '/'
    std::span<const SchemaValue> values;
    std::string_view default_value;  // what an absent option takes
    std::string_view description;
    std::uint8_t form = FORM_VALUE;

    // The index of `value` among `values`: found and unsupported, it is noted "{label}: {value}";
    // not found, it is noted the same way and the default's index is answered.
    [[nodiscard]] std::size_t choice(std::string_view value, std::string_view label, Notes& notes) const;
    // The index of the default among `values` (a default outside them is a program fault).
    [[nodiscard]] std::size_t default_index() const;
};

namespace schema_values {
using enum Support;
inline constexpr std::array<SchemaValue, 2> NO_YES{{{"no", read}, {"yes", read}}};
inline constexpr std::array<SchemaValue, 2> NO_YES_UNSUPPORTED{{{"no", read}, {"yes", unsupported}}};
inline constexpr std::array<SchemaValue, 4> BACKGROUND_COLOURS{
    {{"keep", read}, {"ignore", read}, {"IgnoreBody", read}, {"IgnoreBDP", unsupported}}};
inline constexpr std::array<SchemaValue, 4> KEEP_IGNORE{
    {{"keep", read}, {"ignore", read}, {"IgnoreBody", read}, {"IgnoreBDP", read}}};
inline constexpr std::array<SchemaValue, 3> LINE_BREAKS{
    {{"KeepAll", read}, {"RemoveAll", read}, {"KeepIfSpaceTab", read}}};
inline constexpr std::array<SchemaValue, 2> ALT_TEXT{{{"exclude", read}, {"include", unsupported}}};
inline constexpr std::array<SchemaValue, 2> IMAGES{{{"exclude", unsupported}, {"include", read}}};
inline constexpr std::array<SchemaValue, 2> EXCLUDE_INCLUDE{{{"exclude", read}, {"include", read}}};
inline constexpr std::array<SchemaValue, 8> LOSSY_LEVELS{{{"none", read},
                                                          {"lossy", read},
                                                          {"200", read},
                                                          {"100", read},
                                                          {"50", read},
                                                          {"20", read},
                                                          {"10", read},
                                                          {"all", read}}};
inline constexpr std::array<SchemaValue, 3> EXPORT{{{"none", read}, {"all", read}, {"ByFile", unsupported}}};
inline constexpr std::array<SchemaValue, 3> TARGET_LOOKUP{
    {{"ByName", read}, {"ByID", unsupported}, {"ByOffset", unsupported}}};
inline constexpr std::array<SchemaValue, 3> SPECIFICATION_LOOKUP{
    {{"ByName", read}, {"ByID", read}, {"ByOffset", read}}};
inline constexpr std::array<SchemaValue, 2> CHARSET{{{"UTF-8", read}, {"", unsupported}}};
inline constexpr std::array<SchemaValue, 1> HARD_ONLY{{{"hard", ignored}}};
inline constexpr std::array<SchemaValue, 1> NO_ONLY{{{"no", ignored}}};
inline constexpr std::array<SchemaValue, 1> ONE_ONLY{{{"1", ignored}}};
}  // namespace schema_values

namespace schema_rows {
using enum SchemaKind;
inline constexpr std::uint32_t U32_MAX = 4294967295U;
}  // namespace schema_rows

// The table, in the order `capabilities` shows it.
inline constexpr std::array<SchemaRow, 53> SCHEMA{{
    {schema_rows::choice, 0, "TableOptions/IgnoreTables", schema_values::NO_YES, "no",
     "keeps the text of a table but drops its formatting", FORM_VALUE},
    {schema_rows::choice, 0, "TableOptions/AddSeparators", schema_values::NO_YES, "no",
     "with tables ignored, draws a separator between rows and cells", FORM_VALUE},
    {schema_rows::choice, 0, "TableOptions/UseMinimumDepth", schema_values::NO_YES_UNSUPPORTED, "no",
     "formats only the tables nested at least MinimumDepth deep", FORM_VALUE},
    {schema_rows::choice, 0, "TableOptions/UseMaximumBottomReach", schema_values::NO_YES_UNSUPPORTED, "no",
     "formats only the innermost levels of nested tables", FORM_VALUE},
    {schema_rows::choice, 0, "TableOptions/UnfoldFullPageTables", schema_values::NO_YES_UNSUPPORTED, "no",
     "unfolds a top-level table that fills the page, as layout tables are", FORM_VALUE},
    {schema_rows::choice, 0, "TableOptions/IgnorePixelWidths", schema_values::NO_YES_UNSUPPORTED, "no",
     "ignores the width of a table given in pixels", FORM_VALUE},
    {schema_rows::choice, 0, "ColorOptions/BackgroundColors", schema_values::BACKGROUND_COLOURS, "keep",
     "keeps or drops the background colours, of the body alone for IgnoreBody", FORM_VALUE},
    {schema_rows::choice, 0, "ColorOptions/TextColors", schema_values::KEEP_IGNORE, "keep",
     "keeps or drops the colours of the text; IgnoreBody and IgnoreBDP act as keep", FORM_VALUE},
    {schema_rows::choice, 0, "MarginOptions/LeftRightMargins", schema_values::KEEP_IGNORE, "keep",
     "keeps or drops the left and right margins", FORM_VALUE},
    {schema_rows::choice, 0, "MarginOptions/LeftRightPadding", schema_values::KEEP_IGNORE, "keep",
     "keeps or drops the left and right padding", FORM_VALUE},
    {schema_rows::choice, 0, "TextOptions/PreUseMonospaceFont", schema_values::NO_YES, "yes",
     "sets the text of a <pre> in the monospace font", FORM_VALUE},
    {schema_rows::choice, 0, "TextOptions/PreSingleLineBreaks", schema_values::LINE_BREAKS, "KeepAll",
     "line breaks inside a <pre>: keep all, remove all, or keep those before a space", FORM_VALUE},
    {schema_rows::choice, 0, "TextOptions/ProcessLineBreaks", schema_values::NO_YES, "yes",
     "in a text file, understands the line ends, CR and CRLF included", FORM_VALUE},
    {schema_rows::choice, 0, "TextOptions/ConvertSingleLineBreaks", schema_values::NO_YES, "no",
     "in a text file, removes the single line breaks so paragraphs reflow", FORM_VALUE},
    {schema_rows::choice, 0, "TextOptions/Preformatted", schema_values::NO_YES, "no",
     "treats a text file as preformatted, without reflowing it", FORM_VALUE},
    {schema_rows::choice, 0, "TextOptions/UseMonospaceFont", schema_values::NO_YES, "no",
     "sets a text file in the monospace font", FORM_VALUE},
    {schema_rows::integer, 80, "TextOptions/TabStopWidth", {}, "8", "tab width the text file was written for",
     FORM_VALUE},
    {schema_rows::integer, 255, "TextOptions/MonospaceFontSize", {}, "10",
     "point size of the monospace font of a text file", FORM_VALUE},
    {schema_rows::choice, 0, "ImageOptions/AltText", schema_values::ALT_TEXT, "exclude",
     "writes the alt text of an image in place of the image", FORM_VALUE},
    {schema_rows::choice, 0, "ImageOptions/Images", schema_values::IMAGES, "include",
     "includes the images of the sources", FORM_VALUE},
    {schema_rows::choice, 0, "ImageOptions/ResizeLargeImages", schema_values::NO_YES, "yes",
     "shrinks an image larger than MaximumWidth or MaximumHeight", FORM_VALUE},
    {schema_rows::integer, schema_rows::U32_MAX, "ImageOptions/MaximumWidth", {}, "144",
     "largest width of an image, in pixels", FORM_VALUE},
    {schema_rows::integer, schema_rows::U32_MAX, "ImageOptions/MaximumHeight", {}, "144",
     "largest height of an image, in pixels", FORM_VALUE},
    {schema_rows::choice, 0, "ImageOptions/ImproveContrast", schema_values::NO_YES, "yes",
     "strengthens the contrast of an image", FORM_VALUE},
    {schema_rows::choice, 0, "ImageOptions/Dither", schema_values::NO_YES, "yes", "dithers an image", FORM_VALUE},
    {schema_rows::choice, 0, "ImageOptions/Compress", schema_values::NO_YES, "yes", "compresses an image",
     FORM_VALUE},
    {schema_rows::choice, 0, "ImageOptions/LossyLevel", schema_values::LOSSY_LEVELS, "none",
     "lossy compression of an image; needs Compress", FORM_VALUE},
    {schema_rows::choice, 0, "ImageOptions/BitDepth1", schema_values::EXCLUDE_INCLUDE, "exclude",
     "also writes the image at 1 bit per pixel", FORM_VALUE},
    {schema_rows::choice, 0, "ImageOptions/BitDepth2", schema_values::EXCLUDE_INCLUDE, "exclude",
     "also writes the image at 2 bits per pixel", FORM_VALUE},
    {schema_rows::choice, 0, "ImageOptions/BitDepth4", schema_values::EXCLUDE_INCLUDE, "exclude",
     "also writes the image at 4 bits per pixel", FORM_VALUE},
    {schema_rows::choice, 0, "ImageOptions/BitDepth8", schema_values::EXCLUDE_INCLUDE, "exclude",
     "also writes the image at 8 bits per pixel", FORM_VALUE},
    {schema_rows::choice, 0, "ImageOptions/BitDepth16", schema_values::EXCLUDE_INCLUDE, "include",
     "also writes the image at 16 bits per pixel", FORM_VALUE},
    {schema_rows::choice, 0, "Targets/Export", schema_values::EXPORT, "none",
     "anchors this document exports for the links other documents make to it", FORM_VALUE},
    {schema_rows::choice, 0, "Targets/Lookup", schema_values::TARGET_LOOKUP, "ByName",
     "form of the exported target information: name, id or offset", FORM_VALUE},
    {schema_rows::choice, 0, "Targets/GenerateMapFile", schema_values::NO_YES_UNSUPPORTED, "no",
     "writes a map file for the documents that link to this one", FORM_VALUE},
    {schema_rows::choice, 0, "LinkOptions/FollowOffsite", schema_values::NO_YES, "yes",
     "follows the links that leave the site of the source", FORM_VALUE},
    {schema_rows::choice, 0, "LinkOptions/SubDirOnly", schema_values::NO_YES, "no",
     "follows only the links below the folder of the source", FORM_VALUE},
    {schema_rows::choice, 0, "LinkOptions/UnresolvedDetail", schema_values::EXCLUDE_INCLUDE, "include",
     "adds a last page listing the links not followed", FORM_VALUE},
    {schema_rows::choice, 0, "LinkOptions/UnresolvedWebLink", schema_values::NO_YES, "no",
     "lists an unresolved web link as the web address it points at", FORM_VALUE},
    {schema_rows::integer, schema_rows::U32_MAX, "LinkOptions/MaximumDepth", {}, "1",
     "deepest link level followed; a source is level 0", FORM_VALUE},
    {schema_rows::integer, schema_rows::U32_MAX, "LinkOptions/MaximumOffsiteDepth", {}, "1",
     "deepest level followed outside the site; 0 makes FollowOffsite yes act as no (conv::out::page_skipped)",
     FORM_VALUE},
    {schema_rows::text, 0, "LinkOptions/ExternalDocuments/Specification/Path", {}, "",
     "path of the other document, as its own reader will find it", FORM_SPEC_TEXT},
    {schema_rows::text, 0, "LinkOptions/ExternalDocuments/Specification/Prefix", {}, "",
     "URL prefix: a link that starts with it names the other document", FORM_SPEC_TEXT},
    {schema_rows::text, 0, "LinkOptions/ExternalDocuments/Specification/MapFile", {}, "",
     "map file of the other document", FORM_SPEC_TEXT},
    {schema_rows::choice, 0, "LinkOptions/ExternalDocuments/Specification/KeepPrefix", schema_values::NO_YES, "no",
     "keeps the prefix in the name of the target", FORM_SPEC_VALUE},
    {schema_rows::choice, 0, "LinkOptions/ExternalDocuments/Specification/Lookup",
     schema_values::SPECIFICATION_LOOKUP, "ByName",
     "how the target is found in the other document: name, id or offset", FORM_SPEC_VALUE},
    {schema_rows::text, 0, "Source/CharSet", schema_values::CHARSET, "",
     "character set of the sources that do not declare one; an empty element is reported like an unknown name, "
     "only an absent one keeps the default",
     FORM_TEXT},
    {schema_rows::choice, 0, "Bookmarks/Document/UseFile", schema_values::NO_YES, "no",
     "makes a bookmark of each link of the file Path", FORM_VALUE},
    {schema_rows::choice, 0, "Bookmarks/Document/UseNamedAnchors", schema_values::NO_YES, "no",
     "makes a bookmark of each named anchor of the sources", FORM_VALUE},
    {schema_rows::choice, 0, "DocumentOptions/PageBounds", schema_values::HARD_ONLY, "hard",
     "page turning: rigid, hard (next page) or soft (both); any other value is reported: check and --engine css "
     "refuse the document, the default build converts it again by legacy with a warning",
     FORM_VALUE},
    {schema_rows::choice, 0, "DocumentOptions/UseDefaultCategory", schema_values::NO_ONLY, "no",
     "gives the document a default category; any other value is reported: check and --engine css refuse the "
     "document, the default build converts it again by legacy with a warning",
     FORM_VALUE},
    {schema_rows::integer, schema_rows::U32_MAX, "DocumentOptions/HomePageNumber", schema_values::ONE_ONLY, "1",
     "page the document opens on, the first page counting 1; any other value is reported: check and --engine css "
     "refuse the document, the default build converts it again by legacy with a warning",
     FORM_VALUE},
    {schema_rows::choice, 0, "DocumentOptions/OpenHomePageOnDateChange", schema_values::NO_ONLY, "no",
     "opens on the home page when a new conversion changed the document; any other value is reported: check and "
     "--engine css refuse the document, the default build converts it again by legacy with a warning",
     FORM_VALUE},
}};

// The index of the row whose path is `path` exactly, or SCHEMA.size().
[[nodiscard]] constexpr std::size_t schema_index(std::string_view path) {
    for (std::size_t i = 0; i < SCHEMA.size(); ++i)
        if (SCHEMA[i].path == path) return i;
    return SCHEMA.size();
}

// The row whose path is `path` exactly; a path the table lacks is a program fault ("{path}: no
// such option in ixl::SCHEMA"). Usable in constant expressions, where a missing path stops the
// build.
[[nodiscard]] constexpr const SchemaRow& schema_lookup(std::string_view path) {
    const std::size_t i = schema_index(path);
    if (i == SCHEMA.size()) quorbel_format::internal_error(std::string(path) + ": no such option in ixl::SCHEMA");
    return SCHEMA[i];
}

// The path of an item of each ExternalDocuments specification, and the label of its notes.
inline constexpr std::string_view SPECIFICATION_PATH = "LinkOptions/ExternalDocuments/Specification";
inline constexpr std::string_view SPECIFICATION_LABEL = "ExternalDocuments/Specification";

// The row of an item of each Specification ("LinkOptions/ExternalDocuments/Specification/{item}").
[[nodiscard]] const SchemaRow& schema_row(std::string_view item);

// The text of a path before its first '/', and after its last.
[[nodiscard]] constexpr std::string_view first_component(std::string_view path) {
    return path.substr(0, path.find('/'));
}
[[nodiscard]] constexpr std::string_view last_component(std::string_view path) {
    const std::size_t cut = path.rfind('/');
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The first attribute named `value` of an element, decoded and untrimmed; empty without one.
[[nodiscard]] std::string_view value_attribute(xml::Node element);

// The value index of a row of two components ("TableOptions/IgnoreTables") in a document
// element: its group, then its item; either missing answers the default without a note.
[[nodiscard]] std::size_t option_choice(xml::Node document, const SchemaRow& row, Notes& notes);
// The value index of the row's item in `group` (its last component); missing, the default.
[[nodiscard]] std::size_t group_choice(xml::Node group, const SchemaRow& row, Notes& notes);
// An integer row's number: the value trimmed, an optional '+' and digits, at most 4294967295,
// lowered to the row's maximum without a note; any other value is noted as written and the
// default answered; a missing item answers the default.
[[nodiscard]] std::uint32_t option_integer(xml::Node document, const SchemaRow& row, Notes& notes);
// The item of a row of two components: the first child of the document named like the first
// component, then its first child named like the last one; or none.
[[nodiscard]] xml::Node option_element(xml::Node document, std::string_view path);

// The first child of a Specification element named like the row's item; a second one notes
// "ExternalDocuments/Specification/{item}: given twice" (once, however many follow).
[[nodiscard]] xml::Node spec_item(xml::Node specification, const SchemaRow& row, Notes& notes);
// The value index of a Specification item; missing, the default.
[[nodiscard]] std::size_t spec_choice(xml::Node specification, const SchemaRow& row, Notes& notes);
// The text of a Specification item: its text children one after another, untrimmed; empty when
// missing. A text that is not plain (another child, a reference, a CDATA section, a line end
// written CR LF, a character past ASCII, white space at an end) is noted with the text.
[[nodiscard]] std::string spec_text(xml::Node specification, const SchemaRow& row, Notes& notes);

}  // namespace quorbel::ixl
