#pragma once
// The pages and anchors a document exports, gathered page by page from its name map.

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "quorbel_format/names.hpp"

namespace quorbel::sdoc {

// The document's own names: "p{index}:" names a page, "p{index}:{anchor}" an anchor on it;
// each with its target number.
using NameMap = std::map<std::string, std::uint32_t, std::less<>>;

// The exported pages in page order: each page that has a page key in `name_map`, with its
// value and its anchors sorted by name (bytes, unsigned), then by value. `page_names` holds
// one name per page, in page order. Keys that name no page of the document are ignored.
[[nodiscard]] std::vector<quorbel_format::names::ExportedPage> export_lists(std::span<const std::string> page_names,
                                                                           const NameMap& name_map);

}  // namespace quorbel::sdoc
