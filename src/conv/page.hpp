#pragma once
// HTML pages: one page that the page loop has read becomes a page of the document. The page
// is read into its page tree; its head is checked for what this engine does not port (a meta
// refresh, a saved-from-url note, base and frameset, a <style> that is not one 8-bit text);
// its title is taken; its style sheets are gathered (html40.css first, then the linked sheets,
// then the page's own <style> texts) and every element styled; the page is begun in the
// document builder with its title and image maps; and its body is walked (conv/walk.hpp).
//
// A linked sheet that cannot be fetched does not stop its page: its error is deferred in the
// page context, the page is converted without that sheet and any later one, and the page
// loop answers the deferred error once the page is done (before the page's own error, if it
// has one). A linked sheet that does not open is left out silently, and so is one that a
// symbolic link leads out of the site (the checks of the page warn of both).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "conv/converter.hpp"
#include "conv/sink.hpp"
#include "css/builder.hpp"
#include "files/lookup.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::conv {

// What the page loop keeps for one HTML page.
struct PageContext {
    // The error of a linked sheet that could not be fetched, answered after the page.
    std::optional<quorbel_format::ConversionError> deferred;
    // The page's address: the base of its linked sheets.
    std::string address;
    // Told of each linked sheet file opened (none: nobody is).
    PageSink* files = nullptr;
    // The folders of the conversion's sources (none: no folder is the site): a linked sheet
    // that a symbolic link leads out of them (`crawl::led_out_of_site`) is left out as a
    // sheet that does not open.
    const std::vector<crawl::SiteFolder>* site = nullptr;
    // The sheet of the first refusal met in a sheet (the deferred error's, or a sheet that an
    // @import registered, or one that does not parse), as the page writes it.
    std::optional<RefusedFile> refused_sheet{};
};

// The longest attribute values the head checks read: an `http-equiv` is compared in pieces
// of this many bytes, and a linked sheet's `href` may not be longer.
inline constexpr std::size_t HEAD_VALUE_BYTES = 2048;

// Converts the HTML page `bytes` at `context.address` as page `page_number` of the document.
// Refusals: an address that is not a file URL ("FUN_100105f0"), the page reader's errors, the
// head checks above, an `href` of a linked sheet over HEAD_VALUE_BYTES bytes ("FUN_10069de0")
// or a refusal of resolving it (a result code of resolving it ends the reading of <link>
// elements instead), a sheet that does not parse ("FUN_1000a7b0"), a sheet that an @import
// registered ("FUN_10078dd0"), the cascade's errors, a failure code of beginning the page, and
// the errors of the image maps and the walk. The page charset of the converter is the tree's.
[[nodiscard]] quorbel_format::ConvResult<void> convert_html_page(Converter& converter, quorbel_format::ByteView bytes,
                                                                 PageContext& context, std::uint32_t page_number);

// Writes this page's title into the builder's title stream (add_title with the converter's
// title buffer and lengths); a page without title text writes one only when the buffer holds
// a 0 unit among the longest title's length after its first unit.
void page_title(Converter& converter);

// Appends a title record to the builder's title stream and makes it the open page's title:
// the first `length` units of `units`, or, with `length` 0, the units before the first 0 unit
// among the first `longest`. Answers 0, or -1 having written nothing when `longest` is 0 or
// those units hold no 0; a 0 unit first answers 0 and writes nothing.
[[nodiscard]] std::int32_t add_title(css::builder::DocumentBuilder& builder, std::span<const char16_t> units,
                                     std::uint32_t longest, std::uint32_t length);

}  // namespace quorbel::conv
