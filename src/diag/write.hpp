#pragma once
// The one routine that stores a file: the bytes go to a temporary file beside the target,
// are flushed to disk, and only then appear under the target's name, by a hard link (which
// fails when the name exists) or, when replacing is allowed, by a rename over it. An existing
// file is never replaced unasked and a reader never sees a half-written file.

#include <cstdint>
#include <filesystem>
#include <string>

#include <tl/expected.hpp>

#include "quorbel_format/bytes.hpp"

namespace quorbel::diag {

// Stores `bytes` at `path`; replaces an existing file only with `force`. The error is a
// message text: "cannot write …" (without severity word) or the complete error about an
// existing output file.
[[nodiscard]] tl::expected<void, std::string> write_no_clobber(const std::filesystem::path& path, bool force,
                                                               quorbel_format::ByteView bytes);

// The counter value the next temporary name will use (the counter is process-wide).
[[nodiscard]] std::uint64_t peek_temp_counter();

}  // namespace quorbel::diag
