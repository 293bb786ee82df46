#pragma once
// pdbdump, an example script of the Debian package libpalm-perl (installed by scripts/setup):
// an independent reader of Palm databases. Running it on a database and reading what it prints.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"

namespace quorbel::test {

// Whether pdbdump and perl are there; a test skips its check when they are not.
[[nodiscard]] bool pdbdump_installed();

// What one run printed.
struct PdbDumpRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Writes the database bytes into `dir` and runs pdbdump on them (with its hex dumps).
[[nodiscard]] PdbDumpRun run_pdbdump(const TempDir& dir, std::string_view database);

// What pdbdump prints of a database: its header fields ("Name", "Type", ...: every value in
// order of appearance, index entries included) and the bytes of each record.
struct PdbDump {
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<std::vector<std::uint8_t>> records;

    [[nodiscard]] std::vector<std::string> all(const std::string& key) const;
};

[[nodiscard]] PdbDump read_pdbdump(const std::string& text);

}  // namespace quorbel::test
