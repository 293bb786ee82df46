#pragma once
// The fuzz targets, by name. The seeds and reproducers of target NAME live in
// tests/data/fuzz/NAME/; its fuzzer is built from tests/fuzz/NAME_fuzz.cpp.

#include <array>
#include <string_view>

#include "quorbel_format/bytes.hpp"

namespace quorbel::fuzz {

// Text records read back: the first two bytes give the most text of a block, the rest is the record.
void inflate(quorbel_format::ByteView data);
// Text records written and read back: the data is the slice of text.
void deflate_roundtrip(quorbel_format::ByteView data);
// Palm database files read back.
void pdb_parse(quorbel_format::ByteView data);
// Link targets of pages read as external-target keys, and the records built from them.
void names_key(quorbel_format::ByteView data);
// Message texts read back into diagnostics.
void diag_message(quorbel_format::ByteView data);
// Lines, columns and excerpts of pages: a flag byte and offsets first, then the page.
void lint_pos(quorbel_format::ByteView data);
// UTF-8 and windows-1252 bytes, pages and text files turned into text.
void text_decode(quorbel_format::ByteView data);
// Document text in every charset class: a class byte, then the text.
void code_page_decode(quorbel_format::ByteView data);
// Addresses cleaned, cracked, combined, resolved, keyed, turned into paths and classified:
// the base, a NUL byte, then the link.
void url(quorbel_format::ByteView data);
// Style sheets and declaration lists parsed (FF FE texts 16 bits wide).
void css_parse(quorbel_format::ByteView data);
// Link-pattern expressions searched in addresses: flag and limit bytes, a pattern length, the
// pattern, then the address.
void re_subset(quorbel_format::ByteView data);
// Link patterns read and matched, and wildcards: a flag byte, a text length, the text, then
// the address.
void link_pattern(quorbel_format::ByteView data);
// The page tree built by any sequence of the reader's calls.
void page_tree(quorbel_format::ByteView data);
// Pages read by the page reader, as 8-bit and as wide text.
void html_lexer(quorbel_format::ByteView data);
// Pages read whole (marks, declared charsets, both passes), their bytes decoded as UTF-8 and, as
// UTF-16 units, encoded to single bytes: a selector byte for the mark and the meta, then the page.
void page_decode(quorbel_format::ByteView data);
// Database files read as documents: their whole text, name records, link targets, bookmarks and
// tables.
void read_document(quorbel_format::ByteView data);
// Database files described by the info command.
void info(quorbel_format::ByteView data);
// Image files decoded, and their copies converted to a bit depth chosen by the file's length.
void image_decode(quorbel_format::ByteView data);
// Declaration events in any order handed to the property value analysers: two bytes of set-up
// (sheet index, inline flag), then one byte per step and the bytes of its value.
void props_analyze(quorbel_format::ByteView data);
// Command lines: the arguments separated by NUL bytes, run in a temporary folder of their own.
void command_line(quorbel_format::ByteView data);

// Style sheets compiled after html40.css (FF FE texts 16 bits wide), also read as a style
// attribute and as an HTML colour attribute.
void css_sheet(quorbel_format::ByteView data);
// CSS texts judged by the CSS checker: a flag byte (bit 0: a style attribute), then the text.
void judge_css(quorbel_format::ByteView data);

// Pages read by the page reader and styled under html40.css and a <style> sheet, twice: the
// sheet, a NUL byte, then the page (without a NUL byte, the bytes are both); the bytes also read
// as an HTML length.
void page_style(quorbel_format::ByteView data);

// Pages converted as HTML pages and as text pages: a byte of TextOptions flags and tab width,
// then the page.
void page_convert(quorbel_format::ByteView data);

// Pages read by the page reader with the page checkers observing, then the vErazO notes.
void page_checkers(quorbel_format::ByteView data);
// Pages judged for their encoding: a flag byte (bits 0 and 1: no mark, a UTF-8 mark, FE FF or
// FF FE put in front; bit 2: the read answered as refused for a charset not ported, bit 3: as a
// result code), then the page.
void page_encoding(quorbel_format::ByteView data);
// Pages judged by the markup checker: a flag byte (bit 0: the page behind a UTF-8 byte-order
// mark, read as 16-bit units), then the page.
void markup_check(quorbel_format::ByteView data);
// Lists read by the XML reader of lists, and the options of their document elements.
void ixl_xml(quorbel_format::ByteView data);
// Any bytes read as a list after its file was read (charset rule, tree, documents), and read as a
// path written in a list.
void ixl_list(quorbel_format::ByteView data);

// Pages read by the legacy engine's tokenizer and HTML reader (bytes read as UTF-8), and their
// references decoded by both rules.
void legacy_html(quorbel_format::ByteView data);

// Pages joined by the legacy engine's link pass, written by its writer and read back: a byte of
// options, then the pages separated by NUL bytes.
void legacy_write(quorbel_format::ByteView data);

// The broken links of a page in an empty folder.
void broken_links(quorbel_format::ByteView data);

// Link values of a page resolved, made relative and compiled as Exclude patterns: the page
// path, a NUL byte, then the value.
void crawl_link(quorbel_format::ByteView data);
// File and folder names of a folder document's index page: names separated by NUL bytes, each
// "folder/…/name".
void dir_names(quorbel_format::ByteView data);
// Pages of any bytes through init's survey: their title and their counts.
void init_page(quorbel_format::ByteView data);
// Texts and page names of any bytes through init's generated pages and the text of its list.
void init_files(quorbel_format::ByteView data);

using Target = void (*)(quorbel_format::ByteView);

struct NamedTarget {
    std::string_view name;
    Target run;
};

// Sized by its rows, so that a target added beside another never leaves a stale count.
inline constexpr auto TARGETS = std::to_array<NamedTarget>({
    {"inflate", inflate},
    {"broken_links", broken_links},
    {"deflate_roundtrip", deflate_roundtrip},
    {"pdb_parse", pdb_parse},
    {"names_key", names_key},
    {"diag_message", diag_message},
    {"lint_pos", lint_pos},
    {"text_decode", text_decode},
    {"code_page_decode", code_page_decode},
    {"url", url},
    {"crawl_link", crawl_link},
    {"init_page", init_page},
    {"init_files", init_files},
    {"css_parse", css_parse},
    {"re_subset", re_subset},
    {"link_pattern", link_pattern},
    {"page_tree", page_tree},
    {"html_lexer", html_lexer},
    {"page_decode", page_decode},
    {"read_document", read_document},
    {"info", info},
    {"image_decode", image_decode},
    {"props_analyze", props_analyze},
    {"command_line", command_line},
    {"dir_names", dir_names},
    {"css_sheet", css_sheet},
    {"judge_css", judge_css},
    {"page_style", page_style},
    {"page_convert", page_convert},
    {"page_checkers", page_checkers},
    {"page_encoding", page_encoding},
    {"markup_check", markup_check},
    {"ixl_xml", ixl_xml},
    {"ixl_list", ixl_list},
    {"legacy_html", legacy_html},
    {"legacy_write", legacy_write},
});

}  // namespace quorbel::fuzz
