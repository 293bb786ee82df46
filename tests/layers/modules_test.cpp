// The module table of docs/modules.md against the code: every file of src/ belongs to a row,
// every `#include` of a header of src/ stays inside its module or names a module that the
// row allows, and no modules include each other, neither in the table nor through includes.
// A failure names the file and line of each include (or table row) concerned.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// Where the checks look: a source tree's src/ and its docs/modules.md.
struct Tree {
    fs::path src;
    fs::path table;
};

const Tree PROJECT{quorbel::test::source_dir() / "src", quorbel::test::source_dir() / "docs" / "modules.md"};

// One row of the table: a module, the line it is on, and the modules it may include.
struct Row {
    std::string name;
    std::size_t line = 0;
    std::vector<std::string> allowed;
};

struct Table {
    std::map<std::string, Row> rows;
    std::vector<std::string> errors;
};

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> cells_of(std::string_view line) {
    std::vector<std::string_view> cells;
    line = trim(line);
    if (line.size() < 2 || line.front() != '|' || line.back() != '|') return cells;
    line = line.substr(1, line.size() - 2);
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = line.find('|', start);
        cells.push_back(trim(line.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start)));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    return cells;
}

// The backticked names of a cell, in order.
std::vector<std::string> names_of(std::string_view cell) {
    std::vector<std::string> names;
    for (std::size_t open = cell.find('`'); open != std::string_view::npos; open = cell.find('`', open)) {
        const std::size_t close = cell.find('`', open + 1);
        if (close == std::string_view::npos) break;
        names.emplace_back(cell.substr(open + 1, close - open - 1));
        open = close + 1;
    }
    return names;
}

// The rows of the first table whose header is "module | holds | may include".
Table read_table(const Tree& tree) {
    Table t;
    std::ifstream in(tree.table);
    if (!in) {
        t.errors.push_back(tree.table.string() + ": cannot be read");
        return t;
    }
    std::string line;
    std::size_t number = 0;
    bool inside = false;
    bool done = false;
    while (!done && std::getline(in, line)) {
        ++number;
        const auto cells = cells_of(line);
        if (!inside) {
            inside = cells.size() == 3 && cells[0] == "module" && cells[1] == "holds" && cells[2] == "may include";
            continue;
        }
        if (cells.empty()) {
            done = true;
            continue;
        }
        if (cells.size() != 3) {
            t.errors.push_back("docs/modules.md:" + std::to_string(number) + ": a row has three cells");
            continue;
        }
        if (cells[0].starts_with("---")) continue;
        const auto name = names_of(cells[0]);
        if (name.size() != 1) {
            t.errors.push_back("docs/modules.md:" + std::to_string(number) + ": the first cell names one module in backticks");
            continue;
        }
        Row row{name.front(), number, names_of(cells[2])};
        if (!t.rows.emplace(row.name, row).second) {
            t.errors.push_back("docs/modules.md:" + std::to_string(number) + ": `" + row.name + "` has a row already");
        }
    }
    if (t.rows.empty()) t.errors.push_back("docs/modules.md: no table \"| module | holds | may include |\"");
    for (const auto& [name, row] : t.rows) {
        for (const std::string& other : row.allowed) {
            if (!t.rows.contains(other)) {
                t.errors.push_back("docs/modules.md:" + std::to_string(row.line) + ": `" + name + "` may include `" +
                                   other + "`, which has no row");
            }
        }
    }
    return t;
}

// A file of src/ by its path below src/ ("conv/link/url.cpp").
std::vector<std::string> source_files(const Tree& tree) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(tree.src)) {
        const fs::path& p = entry.path();
        if (entry.is_regular_file() && (p.extension() == ".hpp" || p.extension() == ".cpp")) {
            files.push_back(p.lexically_relative(tree.src).generic_string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The row a file belongs to: the longest module name M such that the file is M.hpp, M.cpp or
// lies in the folder M/.
std::optional<std::string> module_of(const Table& t, const std::string& file) {
    std::optional<std::string> best;
    for (const auto& [name, row] : t.rows) {
        const bool pair = file == name + ".hpp" || file == name + ".cpp";
        const bool inside = file.starts_with(name + "/");
        if ((pair || inside) && (!best || name.size() > best->size())) best = name;
    }
    return best;
}

// One `#include "..."` of a file of src/ that names a file of src/.
struct Include {
    std::string file;
    std::size_t line = 0;
    std::string target;  // below src/
};

std::vector<Include> includes_of(const Tree& tree, const std::string& file) {
    std::vector<Include> out;
    std::ifstream in(tree.src / file);
    std::string line;
    std::size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string_view s = trim(line);
        if (!s.starts_with('#')) continue;
        s = trim(s.substr(1));
        if (!s.starts_with("include")) continue;
        s = trim(s.substr(7));
        if (!s.starts_with('"')) continue;
        const std::size_t close = s.find('"', 1);
        if (close == std::string_view::npos) continue;
        const std::string written(s.substr(1, close - 1));
        // As the compiler looks: beside the including file first, then in src/.
        const fs::path beside = ((tree.src / file).parent_path() / written).lexically_normal();
        const fs::path below = (tree.src / written).lexically_normal();
        std::error_code ec;
        if (fs::is_regular_file(beside, ec)) {
            out.push_back({file, number, beside.lexically_relative(tree.src).generic_string()});
        } else if (fs::is_regular_file(below, ec)) {
            out.push_back({file, number, below.lexically_relative(tree.src).generic_string()});
        }
    }
    return out;
}

std::string where(const Include& i) { return "src/" + i.file + ":" + std::to_string(i.line); }

// A loop of a graph given as edges (module to modules), as the modules met along it with the
// first one repeated at its end; none when the graph has no loop.
std::optional<std::vector<std::string>> find_loop(const std::map<std::string, std::set<std::string>>& edges) {
    enum class Mark { New, Open, Done };
    std::map<std::string, Mark> mark;
    for (const auto& [from, to] : edges) {
        mark.emplace(from, Mark::New);
        for (const auto& m : to) mark.emplace(m, Mark::New);
    }
    struct Frame {
        std::string module;
        std::vector<std::string> next;
        std::size_t at = 0;
    };
    std::vector<std::string> modules;
    for (const auto& entry : mark) modules.push_back(entry.first);
    for (const std::string& start : modules) {
        if (mark[start] != Mark::New) continue;
        std::vector<Frame> stack;
        const auto push = [&](const std::string& m) {
            mark[m] = Mark::Open;
            const auto found = edges.find(m);
            stack.push_back({m, found == edges.end() ? std::vector<std::string>{}
                                                     : std::vector<std::string>(found->second.begin(), found->second.end())});
        };
        push(start);
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.at == top.next.size()) {
                mark[top.module] = Mark::Done;
                stack.pop_back();
                continue;
            }
            const std::string next = top.next[top.at++];
            if (mark[next] == Mark::Open) {
                std::vector<std::string> loop;
                auto from = std::find_if(stack.begin(), stack.end(), [&](const Frame& f) { return f.module == next; });
                for (; from != stack.end(); ++from) loop.push_back(from->module);
                loop.push_back(next);
                return loop;
            }
            if (mark[next] == Mark::New) push(next);
        }
    }
    return std::nullopt;
}

std::string joined(const std::vector<std::string>& loop) {
    std::string out;
    for (const auto& m : loop) out += (out.empty() ? "`" : " -> `") + m + "`";
    return out;
}

std::string report(const std::vector<std::string>& errors) {
    std::ostringstream out;
    for (const auto& e : errors) out << e << "\n";
    return out.str();
}

// The rows that hold no file, and the files that belong to no row.
std::vector<std::string> row_errors(const Tree& tree, const Table& t) {
    std::vector<std::string> errors;
    std::set<std::string> used;
    for (const std::string& file : source_files(tree)) {
        if (const auto m = module_of(t, file)) {
            used.insert(*m);
        } else {
            errors.push_back("src/" + file + ": belongs to no row of docs/modules.md");
        }
    }
    for (const auto& [name, row] : t.rows) {
        if (!used.contains(name)) {
            errors.push_back("docs/modules.md:" + std::to_string(row.line) + ": `" + name + "` holds no file of src/");
        }
    }
    return errors;
}

// The includes of a module that its row does not allow.
std::vector<std::string> include_errors(const Tree& tree, const Table& t) {
    std::vector<std::string> errors;
    for (const std::string& file : source_files(tree)) {
        const auto from = module_of(t, file);
        if (!from) continue;
        const Row& row = t.rows.at(*from);
        for (const Include& i : includes_of(tree, file)) {
            const auto to = module_of(t, i.target);
            if (!to || *to == *from) continue;
            if (std::find(row.allowed.begin(), row.allowed.end(), *to) == row.allowed.end()) {
                errors.push_back(where(i) + ": includes " + i.target + " of `" + *to + "`, which `" + *from +
                                 "` may not include (docs/modules.md:" + std::to_string(row.line) + ")");
            }
        }
    }
    return errors;
}

// A loop of the table's "may include", and a loop of the includes whatever the table says.
std::vector<std::string> loop_errors(const Tree& tree, const Table& t) {
    std::vector<std::string> errors;
    std::map<std::string, std::set<std::string>> allowed;
    for (const auto& [name, row] : t.rows) {
        for (const auto& other : row.allowed) {
            if (other != name) allowed[name].insert(other);
        }
    }
    if (const auto loop = find_loop(allowed)) {
        std::string lines;
        for (std::size_t k = 0; k + 1 < loop->size(); ++k) {
            lines += " docs/modules.md:" + std::to_string(t.rows.at((*loop)[k]).line);
        }
        errors.push_back("the table lets modules include each other: " + joined(*loop) + " (rows:" + lines + ")");
    }
    std::map<std::string, std::set<std::string>> included;
    std::map<std::pair<std::string, std::string>, std::vector<Include>> by_edge;
    for (const std::string& file : source_files(tree)) {
        const auto from = module_of(t, file);
        if (!from) continue;
        for (const Include& i : includes_of(tree, file)) {
            const auto to = module_of(t, i.target);
            if (!to || *to == *from) continue;
            included[*from].insert(*to);
            by_edge[{*from, *to}].push_back(i);
        }
    }
    if (const auto loop = find_loop(included)) {
        std::string lines;
        for (std::size_t k = 0; k + 1 < loop->size(); ++k) {
            for (const Include& i : by_edge.at({(*loop)[k], (*loop)[k + 1]})) lines += "; " + where(i) + ": " + i.target;
        }
        errors.push_back("modules include each other: " + joined(*loop) + lines);
    }
    return errors;
}

TEST(Modules, TableIsReadable) {
    const Table t = read_table(PROJECT);
    EXPECT_TRUE(t.errors.empty()) << report(t.errors);
}

TEST(Modules, EveryFileHasARowAndEveryRowAFile) {
    const Table t = read_table(PROJECT);
    ASSERT_FALSE(t.rows.empty()) << report(t.errors);
    const auto errors = row_errors(PROJECT, t);
    EXPECT_TRUE(errors.empty()) << report(errors);
}

TEST(Modules, IncludesFollowTheTable) {
    const Table t = read_table(PROJECT);
    ASSERT_FALSE(t.rows.empty()) << report(t.errors);
    const auto errors = include_errors(PROJECT, t);
    EXPECT_TRUE(errors.empty()) << report(errors);
}

TEST(Modules, NoLoop) {
    const Table t = read_table(PROJECT);
    ASSERT_FALSE(t.rows.empty()) << report(t.errors);
    const auto errors = loop_errors(PROJECT, t);
    EXPECT_TRUE(errors.empty()) << report(errors);
}

// The checks on a small tree: `low` below `high`, a file pair row inside a folder, an include
// beside the file, a disallowed include, a loop between two rows, a file without a row.
TEST(Modules, CheckerNamesFileAndLine) {
    const quorbel::test::TempDir dir;
    dir.write("docs/modules.md", "# Modules\n"
                                 "\n"
                                 "| module | holds | may include |\n"
                                 "|---|---|---|\n"
                                 "| `low` | the bottom | |\n"
                                 "| `high` | above it | `low`, `high/pair` |\n"
                                 "| `high/pair` | a pair in the folder | `low`, `high` |\n"
                                 "| `empty` | nothing | `nowhere` |\n"
                                 "\n"
                                 "After the table.\n");
    dir.write("src/low.hpp", "#pragma once\n#include \"high/a.hpp\"\n#include <vector>\n");
    dir.write("src/low.cpp", "#include \"low.hpp\"\n#include \"quorbel_format/bytes.hpp\"\n");
    dir.write("src/high/a.hpp", "#pragma once\n  #  include \"pair.hpp\"  // beside\n#include \"low.hpp\"\n");
    dir.write("src/high/pair.hpp", "#pragma once\n#include \"high/a.hpp\"\n");
    dir.write("src/high/pair.cpp", "#include \"high/pair.hpp\"\n// #include \"stray.hpp\"\n");
    dir.write("src/stray.hpp", "#pragma once\n");
    const Tree tree{dir / "src", dir / "docs" / "modules.md"};
    const Table t = read_table(tree);
    EXPECT_EQ(report(t.errors), "docs/modules.md:8: `empty` may include `nowhere`, which has no row\n");
    EXPECT_EQ(report(row_errors(tree, t)),
              "src/stray.hpp: belongs to no row of docs/modules.md\n"
              "docs/modules.md:8: `empty` holds no file of src/\n");
    EXPECT_EQ(report(include_errors(tree, t)),
              "src/low.hpp:2: includes high/a.hpp of `high`, which `low` may not include (docs/modules.md:5)\n");
    EXPECT_EQ(report(loop_errors(tree, t)),
              "the table lets modules include each other: `high` -> `high/pair` -> `high` (rows: docs/modules.md:6 "
              "docs/modules.md:7)\n"
              "modules include each other: `high` -> `high/pair` -> `high`; src/high/a.hpp:2: high/pair.hpp; "
              "src/high/pair.hpp:2: high/a.hpp\n");
}

}  // namespace
