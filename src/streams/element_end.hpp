#pragma once
// The end of a styled element: its style level popped, a block closed with its line break
// and its group, the bottom margin of the last block of a list item, cell or body taken back,
// and the bottom rule of a ruled table.

#include <cstdint>

#include "css/builder.hpp"
#include "quorbel_format/error.hpp"
#include "streams/walk_state.hpp"

namespace quorbel::streams {

// Ends the element of the tag code: answers success, the refusal of an inconsistent builder
// record, or a result code (0x8501000F at group depth 0, an encoder's or a group record's).
[[nodiscard]] quorbel_format::ConvResult<void> element_end(conv::PageWalkState& walk,
                                                           css::builder::DocumentBuilder& builder, std::uint32_t tag);

}  // namespace quorbel::streams
