#pragma once
// The link book of a document: the pages the conversion showed, the anchors of its HTML pages
// and the links and images whose outcome is known only once the last page is seen; and the
// reading of an attribute value as the engine's page tree keeps it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "conv/sink.hpp"
#include "lint/checkers.hpp"
#include "quorbel_format/bytes.hpp"

namespace quorbel::lint::links {

// An anchor of a page: the page's index and the 64-bit digest of the anchor's name.
struct AnchorKey {
    std::uint32_t page = 0;
    std::uint64_t digest = 0;
    friend bool operator==(const AnchorKey&, const AnchorKey&) = default;
};

struct AnchorKeyHash {
    [[nodiscard]] std::size_t operator()(const AnchorKey& key) const {
        return static_cast<std::size_t>(key.digest ^ (std::uint64_t{key.page} * 0x9E3779B97F4A7C15u));
    }
};

// A link or image noted for the judgement at the end of the document.
struct NotedLink {
    std::string excerpt;
    std::string link_text;    // as written, trimmed
    std::string page_key;     // of the target page; empty for an image
    std::string target_file;
    std::optional<std::string> anchor;
    std::string_view element;
    std::string_view attribute;
    std::uint32_t line = 0;  // of the value
    std::uint32_t column = 0;
    std::uint32_t page = 0;  // the index of the page that holds the link
    std::uint8_t kind = LINK_FOLLOWED;
    friend bool operator==(const NotedLink&, const NotedLink&) = default;
};

// The book of one document, filled page by page and judged after the last page.
struct Book {
    // The page table: each page URL as the page loop showed it, with its index in the order
    // first shown; per index the page's path and outcome.
    std::unordered_map<std::string, std::uint32_t> page_index;
    std::vector<std::string> page_paths;
    std::vector<conv::PageOutcome> page_outcomes;
    // The anchors of the pages.
    std::unordered_set<AnchorKey, AnchorKeyHash> anchors;
    // The links and images to judge, in the order noted.
    std::vector<NotedLink> noted;
};

// An attribute value of the page text between two byte offsets as the engine keeps it, in
// UTF-8: a reference span that starts where the walk stands gives its character (the walk
// goes on after the span, at least one unit on); else the unit itself is the character (a
// byte as its Latin-1 character, a 16-bit unit as it stands, surrogate halves one by one).
// NUL is dropped; CR and LF are dropped except as the first character and right after a
// character above U+00FF; every other character is kept, written by its value (a lone
// surrogate half too; a value of 0x200000 or more, which no UTF-8 form holds, as U+FFFD).
// `references` are in page order; the walk steps through them once.
[[nodiscard]] std::string engine_value(quorbel_format::ByteView text, bool wide, std::uint64_t start,
                                       std::uint64_t end, std::span<const ReferenceSpan> references);

}  // namespace quorbel::lint::links
