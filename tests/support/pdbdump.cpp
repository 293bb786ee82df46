/*
 * Writes a Palm database to a file, runs the pdbdump Perl script on it, and parses the printed
 * text back into header fields and record bytes. The run and the parse are separate steps, and the
 * parse needs only text.
 */
#include "support/pdbdump.hpp"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace quorbel::test {

namespace {

const std::filesystem::path PDBDUMP = "/usr/share/doc/libpalm-perl/examples/pdbdump";

}  // namespace

bool pdbdump_installed() {
    std::error_code ec;
    // The error code form answers false for a path that cannot be read instead of throwing.
    return std::filesystem::is_regular_file(PDBDUMP, ec) && std::system("command -v perl >/dev/null 2>&1") == 0;
}

PdbDumpRun run_pdbdump(const TempDir& dir, std::string_view database) {
    dir.write("pdbdump-in.pdb", database);
    const std::string command = "perl '" + PDBDUMP.string() + "' '" + (dir / "pdbdump-in.pdb").string() + "' >'" +
                                (dir / "pdbdump-out.txt").string() + "' 2>'" + (dir / "pdbdump-err.txt").string() +
                                "'";
    PdbDumpRun run;
    run.status = std::system(command.c_str());
    run.out = read_file(dir / "pdbdump-out.txt");
    run.err = read_file(dir / "pdbdump-err.txt");
    return run;
}

std::vector<std::string> PdbDump::all(const std::string& key) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : fields)
        if (k == key) out.push_back(v);
    return out;
}

PdbDump read_pdbdump(const std::string& text) {
    PdbDump d;
    std::istringstream in(text);
    std::string line;
    bool in_records = false;
    while (std::getline(in, line)) {
        if (line == "Records:") {
            in_records = true;
        } else if (in_records && line.rfind("  Record ", 0) == 0) {
            // The entry is made at the heading, so a record without dump lines still holds its
            // place as an empty one.
            d.records.emplace_back();
        } else if (in_records && line.rfind("    ", 0) == 0 && line.find('|') != std::string::npos &&
                   !d.records.empty()) {
            // The bytes stand left of the first bar: "48 65 |He|" gives 0x48 and 0x65.
            std::istringstream bytes(line.substr(0, line.find('|')));
            std::string b;
            while (bytes >> b) d.records.back().push_back(static_cast<std::uint8_t>(std::stoul(b, nullptr, 16)));
        } else if (!in_records && line.rfind("    ", 0) == 0 && line.find(':') != std::string::npos) {
            // Later colons stay in the value: "Time: 10:20" gives "10:20".
            const std::size_t colon = line.find(':');
            std::string value = line.substr(colon + 1);
            // For a value of blanks alone this clears the string, and the next line then erases
            // from npos + 1, which is 0.
            value.erase(0, value.find_first_not_of(" \t"));
            value.erase(value.find_last_not_of(" \t") + 1);
            d.fields.emplace_back(line.substr(4, colon - 4), value);
        }
    }
    return d;
}

}  // namespace quorbel::test
