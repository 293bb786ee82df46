// Command lines of any bytes (the arguments separated by NUL bytes): the option parser's errors
// all carry the code of command-line errors, and a run ends with status 0, 1 or 2, printing
// exactly one JSON line for a parse error under --diagnostics json.
//
// Each run works in a fresh temporary folder of its own, holding two small linked pages, and
// removes it afterwards; every argument is confined to that folder (no leading '/' or '\', no
// ".."), so nothing the program writes lands outside it. A dir or init command line is only
// parsed (and run when the parse ends it): no folder is ever walked. A command line that asks
// for the screenshot is only parsed too, and so is one that asks capabilities for a topic
// probed on the engine (html, css, all), which takes seconds; its other topics and every
// capabilities error run.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "cli.hpp"
#include "cli/capabilities.hpp"
#include "cli/dir_command.hpp"
#include "cli/init_command.hpp"
#include "cli/options.hpp"
#include "diag.hpp"
#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"
#include "text.hpp"

namespace quorbel::fuzz {

namespace {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, made the current folder for the life of
// the object; the previous current folder comes back and the folder is removed with all it holds.
class WorkFolder {
public:
    WorkFolder() {
        std::error_code ec;
        previous_ = fs::current_path(ec);
        require(!ec, "the current folder is known");
        std::string name = (fs::temp_directory_path(ec) / "quorbel-fuzz-XXXXXX").string();
        require(!ec && ::mkdtemp(name.data()) != nullptr, "a temporary folder is made");
        path_ = name;
        fs::current_path(path_, ec);
        require(!ec, "the temporary folder becomes the current folder");
    }
    ~WorkFolder() {
        std::error_code ec;
        fs::current_path(previous_, ec);
        fs::remove_all(path_, ec);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

private:
    fs::path previous_;
    fs::path path_;
};

void write_page(const char* name, std::string_view text) {
    std::ofstream out(name, std::ios::binary);
    out << text;
}

// The argument with its leading '/' and '\' dropped and the second dot of every ".." made '_'.
std::string confined(std::string_view arg) {
    std::string out(arg.substr(std::min(arg.find_first_not_of("/\\"), arg.size())));
    for (std::size_t at = out.find(".."); at != std::string::npos; at = out.find("..", at)) out[at + 1] = '_';
    return out;
}

// An error line as the program prints it: its control characters shown as U+FFFD.
std::string shown_error(std::string_view message) {
    return text::controls_replaced("error: " + std::string(message), true) + "\n";
}

}  // namespace

void command_line(quorbel_format::ByteView data) {
    const std::string_view text = as_text(data);
    std::vector<std::string> args;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\0', at), text.size());
        args.push_back(confined(text.substr(at, end - at)));
        at = end + 1;
    }

    const WorkFolder folder;
    write_page("page.htm", "<html><head><title>Page</title></head><body><p><a href=\"next.htm\">next</a></p></body></html>");
    write_page("next.htm", "<html><body><p>Next</p></body></html>");

    // dir is run only when its parse stops it (an error or -h): a run past the parse would walk
    // the folder and write a document. (Arguments that are not UTF-8 end every run at once.)
    if (args.front() == "dir" && cli::arg_to_string(args)) {
        const auto dir_parsed = cli::parse_dir_options({args.begin() + 1, args.end()});
        if (dir_parsed && std::holds_alternative<dir::DirOptions>(*dir_parsed)) return;
        std::ostringstream out;
        std::ostringstream err;
        const int status = cli::run(args, out, err);
        require(status == (dir_parsed ? 0 : 1), "dir help ends with 0, a dir usage error with 1");
        require(dir_parsed || err.str() == shown_error(dir_parsed.error()), "the parse error is the error line");
        return;
    }

    // init likewise: past its parse it would walk the folder of any start page.
    if (args.front() == "init" && cli::arg_to_string(args)) {
        const auto init_parsed = cli::parse_init_options({args.begin() + 1, args.end()});
        if (init_parsed && std::holds_alternative<init::InitOptions>(*init_parsed)) return;
        std::ostringstream out;
        std::ostringstream err;
        const int status = cli::run(args, out, err);
        require(status == (init_parsed ? 0 : 1), "init help ends with 0, an init usage error with 1");
        require(init_parsed || err.str() == shown_error(init_parsed.error()), "the parse error is the error line");
        return;
    }

    if (args.front() == "capabilities" && cli::arg_to_string(args)) {
        const auto request = cli::parse_capabilities_options({args.begin() + 1, args.end()});
        if (request) {
            const auto* asked = std::get_if<cli::CapabilitiesRequest>(&*request);
            using capabilities::CapabilityTopic;
            if (asked != nullptr && (asked->topic == CapabilityTopic::html || asked->topic == CapabilityTopic::css ||
                                     asked->topic == CapabilityTopic::all))
                return;
        }
        std::ostringstream out;
        std::ostringstream err;
        const int status = cli::run(args, out, err);
        require(status == (request ? 0 : 1), "capabilities ends with 0, or 1 on an error");
        if (!request && request.error().format == cli::TextOrJson::Json) {
            const std::string printed = out.str();
            require(err.str().empty(), "a JSON error writes nothing on standard error");
            require(printed.find('\n') + 1 == printed.size(), "a JSON error is one line");
            require(diag::code_of(printed.substr(printed.find("\"message\":\"") + 11)) == "E0003",
                    "a capabilities error is E0003");
        } else if (!request) {
            require(out.str().empty() && err.str() == shown_error(request.error().message),
                    "a text error is its line on standard error");
        }
        return;
    }

    const auto parsed = cli::parse_convert_options(args);
    if (!parsed) require(diag::code_of(parsed.error()) == "E0003", "parser errors carry E0003");
    // --screenshot draws and writes a whole picture whatever else is given: it is only parsed.
    if (parsed && std::holds_alternative<cli::ConvertOptions>(*parsed) &&
        std::get<cli::ConvertOptions>(*parsed).screenshot)
        return;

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

#ifdef QUORBEL_FUZZ_ENTRY
// The fuzzer's own executable makes its work folders on the memory file system when the
// machine has one and TMPDIR names no other folder: a conversion's sync of its output then
// waits for no disk.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    if (::getenv("TMPDIR") == nullptr && ::access("/dev/shm", W_OK | X_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
    return 0;
}
#endif
