#pragma once
// Where the tests find the project's files and the program: found at run time from the folder of
// the running binary, so that nothing of the checkout's own path is compiled into a test (the
// objects then stay the same from one checkout folder to the next, and a compiler cache shares them).

#include <filesystem>

namespace quorbel::test {

// The project's root folder: the path the build wrote into `quorbel_source_dir.txt` beside the
// binaries when it was configured. Throws when that file is missing (a binary moved out of its
// build folder).
const std::filesystem::path& source_dir();

// The program's binary, built beside the test binaries.
const std::filesystem::path& program_binary();

}  // namespace quorbel::test
