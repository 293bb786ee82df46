#pragma once
// What a read document computes on first use: its once-computed parts and its cache of
// decoded text blocks, shared by every thread that reads the document.

#include <atomic>
#include <cstdint>

#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/kinds.hpp"
#include "quorbel_format/read/once.hpp"
#include "quorbel_format/read/tables.hpp"
#include "quorbel_format/read/text.hpp"

namespace quorbel_format {

struct DocumentParts {
    TextBlockCache text_cache;
    std::atomic<std::uint64_t> records_decoded{0};
    OnceCell<PropertyKinds> property_kinds;    // Document::property_kinds
    OnceCell<ImageTable> image_table;          // reader::image_table
    OnceCell<SectionTables> section_tables;    // reader::section_tables
};

}  // namespace quorbel_format
