#pragma once
// The screenshot: a sample session drawn as a PNG picture. Not built yet: asking for it ends
// the run with an error and writes nothing.

#include <filesystem>

#include "diag/run_result.hpp"

namespace quorbel::shot {

// Draws the sample session and writes the picture at `path` (an existing file is replaced only
// with `force`). For now always the error "--screenshot is not available in this build yet".
[[nodiscard]] diag::RunResult<void> write_screenshot(const std::filesystem::path& path, bool force);

}  // namespace quorbel::shot
