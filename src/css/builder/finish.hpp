#pragma once
// The end of a document in the builder: the last page ended and the runs closed, every link
// resolved to the text position it leads to (a name of its page, or the page's start), the
// targets in other documents registered and numbered, and the links left unresolved listed
// on a generated last page, "Unresolved Links", and, with the web-link option, led into
// documents named after their sites.

#include <optional>
#include <string_view>

#include "css/builder.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::css::builder {

// The heading of the Unresolved Links page, when the list asks for the page.
inline constexpr std::string_view UNRESOLVED_HEADING = "Unresolved links:\n";
// The address under which the Unresolved Links page is registered.
inline constexpr std::string_view UNRESOLVED_ADDRESS = "Unresolved Links";

// Ends the document; runs once, after the last page and the bookmarks file. `heading` is
// given when the list asks for the Unresolved Links page.
//
// Afterwards no page and no link is open, and each link is resolved in this document (its
// destination a text position, or a map key for a usemap reference), resolved into another
// document (LINK_FRAGMENT_EXTERNAL, or LINK_END_EXTERNAL for a link without a page), listed
// on the Unresolved Links page (the position of its line), left in the web-link chain (the
// handle of the next chained link) or unresolved (NONE); the ExternalDocuments state holds
// the numbered targets. Each usemap reference resolved adds 1 to its map's use count.
//
// A failure answers the refusal or result code of the step and leaves the builder half
// finished: the conversion discards it. Handles and offsets stored in the builder are
// checked before they are followed; one that names nothing is refused, never read.
[[nodiscard]] quorbel_format::ConvResult<void> finish_document(DocumentBuilder& builder,
                                                               std::optional<quorbel_format::ByteView> heading);

}  // namespace quorbel::css::builder
