// Command lines of any bytes (the arguments separated by NUL bytes): the option parser's errors
// all carry the code of command-line errors, and a run ends with status 0, 1 or 2, printing
// exactly one JSON line for a parse error under --diagnostics json.

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli.hpp"
#include "cli/options.hpp"
#include "diag.hpp"
#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"

namespace quorbel::fuzz {

void command_line(quorbel_format::ByteView data) {
    const std::string_view text = as_text(data);
    std::vector<std::string> args;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\0', at), text.size());
        args.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }

    const auto parsed = cli::parse_convert_options(args);
    if (!parsed) require(diag::code_of(parsed.error()) == "E0003", "parser errors carry E0003");

    std::ostringstream out;
    std::ostringstream err;
    const int status = cli::run(args, out, err);
    require(status >= 0 && status <= 2, "status 0, 1 or 2");
    const std::string& first = args.front();
    const bool convert = first != "check" && first != "dir" && first != "init" && first != "capabilities";
    if (convert && !parsed && cli::diagnostics_json(args)) {
        const std::string printed = out.str();
        require(err.str().empty(), "nothing on standard error");
        require(printed.find('\n') + 1 == printed.size(), "one line on standard output");
    }
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(command_line)
