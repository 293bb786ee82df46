#pragma once
// The external-target records (kind 0x10): the targets of a document's links into other
// documents. For now a stand-in that writes none and refuses a document that has such targets.

#include <optional>
#include <vector>

#include "css/externals.hpp"
#include "quorbel_format/error.hpp"
#include "quorbel_format/seal.hpp"

namespace quorbel::conv::link_names {

// The sealed 0x10 records of the builder's ExternalDocuments tables, in order: none without
// tables or without a target. Stand-in: the refusal "link_names" for any target.
[[nodiscard]] quorbel_format::ConvResult<std::vector<quorbel_format::SealedRecord>> write_records(
    const std::optional<css::externals::State>& tables);

}  // namespace quorbel::conv::link_names
