#pragma once
// The addresses of a conversion's own pages: whether an address lies on another site than a
// page of the document. (The file URL of a source path is conv::link::source_url.)

#include <cstdint>
#include <string_view>

#include "css/builder.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::conv::out {

using quorbel_format::ConvResult;

// Whether a URL lies on another site than a page of the document, the page given by its number
// among the builder's link targets (the page queue; NONE for no page). No page: false. A
// number past the targets, or either address not cracking: true. Otherwise true when the
// schemes differ (byte for byte) or the hosts do (without ASCII case). A page address of 2048
// bytes or more is the refusal "FUN_1001be00".
[[nodiscard]] ConvResult<bool> is_offsite(const css::builder::DocumentBuilder& builder, std::uint32_t page,
                                          std::string_view url);

}  // namespace quorbel::conv::out
