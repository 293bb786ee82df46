#pragma once
// What a read document computes on first use: its once-computed parts and its cache of
// decoded text blocks, shared by every thread that reads the document.

#include <atomic>
#include <cstdint>

#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/once.hpp"
#include "quorbel_format/read/text.hpp"

namespace quorbel_format {

struct DocumentParts {
    TextBlockCache text_cache;
    std::atomic<std::uint64_t> records_decoded{0};
};

}  // namespace quorbel_format
