#pragma once
// The section-4 entries and page property records of the writer close under the names the
// conversion driver gives them: they live with the writer close, which computes them
// (css/cells/section4.hpp).

#include "css/cells/section4.hpp"

namespace quorbel::conv::out {

using css::cells::find_non_increasing;
using css::cells::intern_page_properties;
using css::cells::section4_entries;

}  // namespace quorbel::conv::out
