#include "conv/link_names.hpp"

namespace quorbel::conv::link_names {

quorbel_format::ConvResult<std::vector<quorbel_format::SealedRecord>> write_records(
    const std::optional<css::externals::State>& tables) {
    if (!tables || tables->targets.empty()) return std::vector<quorbel_format::SealedRecord>();
    return quorbel_format::refuse("link_names", "the external-target records are not available in this build yet");
}

}  // namespace quorbel::conv::link_names
