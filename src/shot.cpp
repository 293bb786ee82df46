#include "shot.hpp"

namespace quorbel::shot {

diag::RunResult<void> write_screenshot(const std::filesystem::path& /*path*/, bool /*force*/) {
    return tl::unexpected(diag::RunError{"--screenshot is not available in this build yet"});
}

}  // namespace quorbel::shot
