#pragma once
// The addresses of a conversion's own pages: the file URL of a source path, and whether an
// address lies on another site than a page of the document.

#include <cstdint>
#include <string>
#include <string_view>

#include "css/builder.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::conv::out {

using quorbel_format::ConvResult;

// The file URL of a source path (relative or absolute, "\" or "/" separators): "file:///" and
// the path, or for a UNC name ("\\" and at least one more byte) "file://" and the path after
// the "\\". Separators are written "/"; bytes of 0x80 and above and the URL escapes ("%", ":",
// the space ...) as "%" and two upper-case hexadecimal digits. An absolute Linux path keeps its
// own "/" (file:////home/u/a.htm), which the file readers turn back into the same path.
// E_URL_TOO_LONG over 2048 bytes; the refusal "FUN_10037bd0" for a path that is not UTF-8.
[[nodiscard]] ConvResult<std::string> source_url(std::string_view path);

// Whether a URL lies on another site than a page of the document, the page given by its number
// among the builder's link targets (the page queue; NONE for no page). No page: false. A
// number past the targets, or either address not cracking: true. Otherwise true when the
// schemes differ (byte for byte) or the hosts do (without ASCII case). A page address of 2048
// bytes or more is the refusal "FUN_1001be00".
[[nodiscard]] ConvResult<bool> is_offsite(const css::builder::DocumentBuilder& builder, std::uint32_t page,
                                          std::string_view url);

}  // namespace quorbel::conv::out
