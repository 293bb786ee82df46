#pragma once
// The exported-names records (kind 0x0F) of a document that exports its names. For now a
// stand-in that refuses.

#include <vector>

#include "conv/out/exports.hpp"
#include "quorbel_format/error.hpp"
#include "quorbel_format/seal.hpp"

namespace quorbel::conv::export_names {

// The sealed 0x0F records of an export table, in order. Stand-in: the refusal "export_names".
[[nodiscard]] quorbel_format::ConvResult<std::vector<quorbel_format::SealedRecord>> write_records(
    const out::ExportTable& table);

}  // namespace quorbel::conv::export_names
