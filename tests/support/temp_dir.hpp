#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorbel::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
    // Writes a file (and its folders) under the folder.
    void write(std::string_view name, std::string_view content) const;

private:
    std::filesystem::path path_;
};

// Makes folders of 200-byte names nested in `folder` until the path of the deepest is at
// least `length` bytes long, through descriptors (the system opens no path of PATH_MAX bytes or
// more), and an empty file "deep.txt" in the deepest. Answers each folder's path, from the top.
// TempDir removes such a tree as any other.
std::vector<std::string> nest_folders(const std::filesystem::path& folder, std::size_t length);

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Runs the program binary with the arguments in `cwd`, capturing its outputs; its standard
// input is /dev/null.
struct RunOutput {
    int status = -1;
    std::string out;
    std::string err;
};
RunOutput run_binary(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                     const std::vector<std::string>& env = {});
// `run_binary` for another program, named by its path (the environment entries set or replace
// variables, as "NAME=value").
RunOutput run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd, const std::vector<std::string>& env = {});
// Runs a command line a message suggests ("quorbel-builder …", its values quoted for the
// shell) through /bin/sh in `cwd`, with the program binary in place of the name.
RunOutput run_suggested(std::string_view command, const std::filesystem::path& cwd);

}  // namespace quorbel::test
