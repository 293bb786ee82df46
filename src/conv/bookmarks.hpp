#pragma once
// The bookmarks file of a list document: an HTML page whose links become the document's
// bookmarks, each named by its link's text and leading where its href resolves against the
// file's own address. The file is not a page of the document: its bookmarks go to the
// builder's bookmark text and list, each with a link of its own that the document's finish
// resolves with the others.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "conv/converter.hpp"
#include "css/builder.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::conv::bookmarks {

// A bookmark's name holds at most this many characters; the rest of its text is dropped.
inline constexpr std::size_t MAX_NAME_CHARS = 256;

// The bookmark being read from the file. Both name buffers live as long as the file is read:
// a new bookmark empties the name (its length, and the wide buffer's first unit) but leaves the
// 8-bit buffer's bytes and its high-water mark alone.
struct BookmarkState {
    std::array<std::uint8_t, MAX_NAME_CHARS> bytes{};  // the 8-bit name
    std::size_t bytes_written = 0;  // the most bytes ever written to `bytes` in this file
    std::array<char16_t, MAX_NAME_CHARS> units{};      // the wide name; in use when units[0] != 0
    std::size_t length = 0;          // of the name, in bytes or units
    std::string address;             // resolved, without its fragment; empty for none
    std::optional<std::string> fragment;
    bool collecting = false;         // a bookmark is open and takes text
    bool at_link = false;            // the node being visited is the bookmark's <a>
};

// Adds the bookmark to the builder: nothing when its name or address is empty. The name (the
// wide buffer when in use, else the 8-bit one) is encoded in the builder's document charset
// and appended to its bookmark text; a link to the address (and fragment) is begun as a
// link without a page, its entry appended at once (start 16 x the bookmark's index, end
// LINK_BOOKMARK), with the builder's open link left as it was; then the bookmark entry.
//
// Refuses ("FUN_10023fc0") an 8-bit name longer than the bytes ever written to its buffer, and
// ("FUN_1001be90") a name the document charset cannot take or a link whose begin answers
// 0xFFFFFFFF; any other failure of the link's begin is its result code.
[[nodiscard]] quorbel_format::ConvResult<void> add_bookmark(BookmarkState& state,
                                                            css::builder::DocumentBuilder& builder);

// Reads the bookmarks file at `path` (as a list gives it) and adds its bookmarks to the
// converter's builder in document order. With `document_charset` 0 the file is read as 8-bit
// bytes, else its byte-order mark and <meta> charset are honoured. A file that does not open
// (missing, a folder, a FIFO) adds nothing and is no failure.
//
// Each <a> starts a new bookmark (adding the one still open), with the address of its href
// when that is not empty; the text within it is its name, TAB, LF and CR written as spaces,
// at most MAX_NAME_CHARS characters. The bookmark is added when the walk leaves the <a>.
// Refuses a file with a <base> ("FUN_10023e70"), an href over 2048 bytes or one that does
// not resolve ("FUN_100232c0"); passes on the failures of the URL of the path, of reading the
// file and of its parser, and those of add_bookmark.
[[nodiscard]] quorbel_format::ConvResult<void> convert_file(Converter& converter, std::string_view path,
                                                            std::uint32_t document_charset);

}  // namespace quorbel::conv::bookmarks
