#pragma once
// The command line run in-process: cli::run with its two output streams captured, answered
// in the form of a run of the real binary (status, standard output, standard error).
// Header-only: it needs the core, which the test support library does not link.

#include <sstream>
#include <string>
#include <vector>

#include "cli.hpp"
#include "support/temp_dir.hpp"

namespace quorbel::test {

inline RunOutput run_cli(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    RunOutput r;
    r.status = cli::run(args, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

}  // namespace quorbel::test
