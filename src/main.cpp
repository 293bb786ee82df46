// quorbel-builder: reads the arguments and hands them to the command line.

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli.hpp"
#include "quorbel_format/internal_error.hpp"

int main(int argc, char** argv) {
    try {
        std::vector<std::string> args;
        for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
        return quorbel::cli::run(args, std::cout, std::cerr);
    } catch (const quorbel_format::InternalError&) {
        // The report was printed where the fault was found.
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "internal error: %s\n", e.what());
        return 1;
    }
}
