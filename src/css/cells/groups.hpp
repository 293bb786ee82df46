#pragma once
// The paragraph group pass of the writer close: which of the builder's groups a document
// keeps (those whose format draws margins, padding, borders or a second colour of its own),
// at which output level, and the uses of their paragraph formats.

#include "css/builder.hpp"
#include "css/cells/state.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::css::cells {

// Walks the builder's groups in opening order and fills the state's group list and group
// statistics, adding one use to the paragraph format of every entry kept (the state's
// paragraph use counts must have one slot per paragraph format). Empty groups produce
// nothing; a group that produces nothing passes its children one level up; a group touching
// the entry kept before it at its level, with the same second colour, extends that entry.
// Fails with the code (as a `DllCode`): 0x80000000 for a group at an unexpected depth, a
// kept group whose level does not match, or a kept group whose format index is past the
// formats (-1 included); 0xFFFFFFFE for a depth or level above 255 or a format index past
// the formats when its bytes are read; 0xFFFFFFFF for an entry handle that names no entry.
// On failure the state's group list and statistics are partly filled.
[[nodiscard]] quorbel_format::ConvResult<void> group_pass(const builder::DocumentBuilder& builder, WriterState& state);

}  // namespace quorbel::css::cells
