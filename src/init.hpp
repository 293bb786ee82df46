#pragma once
// The site tools' tests of a document's pages that the command line shares: whether the pages
// of a document hold a text page, which the legacy engine cannot convert.

#include <cstddef>
#include <span>
#include <string>

namespace quorbel::init {

// The bytes a page of unknown kind is sniffed by.
inline constexpr std::size_t SNIFF_BYTES = 8192;

// Whether at least one page is a text page. A page qualifies when its file kind (from its file
// URL) is text; with `sniff`, a page of unknown kind also qualifies when it opens as a regular
// file (never blocking: a folder, FIFO or device does not qualify), its first SNIFF_BYTES bytes
// can be read and hold no NUL byte, and it does not start with a UTF-16 byte-order mark (an
// empty file qualifies). A path that has no file URL (not UTF-8, too long) never qualifies.
// Reads at most SNIFF_BYTES bytes of each page it opens.
[[nodiscard]] bool has_text_page(std::span<const std::string> pages, bool sniff);

}  // namespace quorbel::init
