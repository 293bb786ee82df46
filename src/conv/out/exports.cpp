#include "conv/out/exports.hpp"

namespace quorbel::conv::out {

quorbel_format::ConvResult<ExportTable> export_table(const css::builder::DocumentBuilder& /*builder*/) {
    return quorbel_format::refuse("export_table", "the export table is not available in this build yet");
}

}  // namespace quorbel::conv::out
