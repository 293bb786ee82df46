#pragma once
// The bookmarks file of a list document: an HTML page whose links become the document's
// bookmarks. For now a stand-in that refuses.

#include <cstdint>
#include <string_view>

#include "conv/converter.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::conv::bookmarks {

// Reads the bookmarks file at `path` into the converter's builder, in the document charset.
// Stand-in: the refusal "bookmarks".
[[nodiscard]] quorbel_format::ConvResult<void> convert_file(Converter& converter, std::string_view path,
                                                            std::uint32_t document_charset);

}  // namespace quorbel::conv::bookmarks
