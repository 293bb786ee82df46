#pragma once
// The addresses of a conversion's own pages: the file URL of a source path, and whether an
// address lies on another site than a page of the document.

#include <string>
#include <string_view>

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

}  // namespace quorbel::conv::out
