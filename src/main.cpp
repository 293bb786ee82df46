// quorbel-builder: reads the arguments and hands them to the command line, which answers the
// exit status (program faults included).

#include <iostream>
#include <string>
#include <vector>

#include "cli.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return quorbel::cli::run(args, std::cout, std::cerr);
}
