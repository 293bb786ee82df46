#pragma once
// The options of one document of a list: `read_options` reads an `vErazODocument` element of
// the list's tree into the landed `ListOptions` (the option words in the converter's bit
// layouts, the ExternalDocuments specifications, the Messages texts, the bookmark switches)
// through `ixl::SCHEMA`, and adds the checks of structure no row expresses.
//
// It never fails: every value the conversion does not honour becomes one line of
// `ListOptions::notes`, in the order of the reading, and the option keeps its default (or, for a
// value the table marks unsupported, takes it). A document with notes is refused by the css
// engine. `bookmarks_file` and `list_not_utf8` are the list reader's to set; they stay at their
// defaults here.

#include <array>
#include <string_view>

#include "ixl/xml.hpp"
#include "request.hpp"

namespace quorbel::ixl {

// The children of Messages, by slot of ListOptions::messages.
inline constexpr std::array<std::string_view, MESSAGE_SLOTS> MESSAGE_NAMES{
    "Title",      "Version",       "Copyright",     "Notes",            "AuthorName",
    "AuthorContact", "AuthorNotes", "PublisherName", "PublisherContact", "PublisherNotes"};

// The options of the document element `document`. An element without any option element
// answers exactly ListOptions::defaults().
[[nodiscard]] ListOptions read_options(xml::Node document);

}  // namespace quorbel::ixl
