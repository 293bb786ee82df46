#include "conv/export_names.hpp"

namespace quorbel::conv::export_names {

quorbel_format::ConvResult<std::vector<quorbel_format::SealedRecord>> write_records(const out::ExportTable& /*table*/) {
    return quorbel_format::refuse("export_names", "the exported-names records are not available in this build yet");
}

}  // namespace quorbel::conv::export_names
