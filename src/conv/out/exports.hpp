#pragma once
// The export table of a document that exports its names: its pages and their anchors, in the
// order of the exported-names records. For now a stand-in that refuses.

#include "css/builder.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::conv::out {

// The pages and anchors a document exports.
struct ExportTable {};

// The export table of a finished builder. Stand-in: the refusal "export_table".
[[nodiscard]] quorbel_format::ConvResult<ExportTable> export_table(const css::builder::DocumentBuilder& builder);

}  // namespace quorbel::conv::out
