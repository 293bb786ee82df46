#pragma once
// Paths as the program shows them in its messages and on its command line.

#include <filesystem>
#include <string>

namespace quorbel::diag {

// The path made absolute and turned into text: a path that begins with "/" is kept, any
// other is joined to the current folder (to nothing when that cannot be read); then each
// "." component is dropped and each ".." removes the component before it. Bytes that are
// not UTF-8 become U+FFFD. Never fails.
[[nodiscard]] std::string absolute_path_text(const std::filesystem::path& path);

// The same with the current folder given (empty: not readable).
[[nodiscard]] std::string absolute_path_text(const std::filesystem::path& path, const std::string& current_folder);

}  // namespace quorbel::diag
