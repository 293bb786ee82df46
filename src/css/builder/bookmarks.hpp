#pragma once
// The bookmark record of a document: the names of its bookmarks and the text positions their
// links lead to, as the reader's bookmark menu reads them.

#include <cstddef>
#include <optional>

#include "css/builder.hpp"
#include "quorbel_format/bytes.hpp"

namespace quorbel::css::builder {

// The record holds the first bookmarks only, each name cut to a length.
inline constexpr std::size_t MAX_BOOKMARKS = 1024;
inline constexpr std::size_t MAX_BOOKMARK_NAME = 31;

// The bookmark record, or none when the document has no bookmark. Big-endian: 00 08 00 00; the
// count n of bookmarks written (u16); the size S of the names (u16), each counted with the zero
// byte that ends it; the names in bookmark order; one zero byte when S is odd (not counted in
// S); then the n destinations (u32, NONE for a bookmark whose link was not resolved).
// A bookmark's name lies in the bookmark text, where the bookmarks converter put it: a name
// outside it is a program fault.
[[nodiscard]] std::optional<quorbel_format::Bytes> write_bookmark_names(const DocumentBuilder& builder);

}  // namespace quorbel::css::builder
