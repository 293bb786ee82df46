#pragma once
// Paths as the command line shows them: the command line's name for the path text that the
// diagnostics also write (the helper itself lives in diag, which the command line sits on).

#include "diag/paths.hpp"

namespace quorbel::cli {

using diag::absolute_path_text;
using diag::file_stem_text;
using diag::input_not_found;
using diag::shell_value;

}  // namespace quorbel::cli
