/*
 * Finds the source folder and the program from the running binary's own location, read through
 * Linux's /proc link, and keeps both paths for the rest of the run.
 */
#include "support/build_paths.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace quorbel::test {

namespace {

std::filesystem::path binary_folder() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw std::runtime_error("cannot find the running binary: " + ec.message());
    return self.parent_path();
}

}  // namespace

const std::filesystem::path& source_dir() {
    // The lambda runs at the first call; if it throws, the static stays uninitialised and the next
    // call tries again.
    static const std::filesystem::path dir = [] {
        const auto file = binary_folder() / "quorbel_source_dir.txt";
        std::ifstream in(file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (!in.is_open() && text.empty()) throw std::runtime_error("missing " + file.string());
        // A file holding nothing but line ends is trimmed to nothing and reported as empty, not
        // missing.
        if (text.empty()) throw std::runtime_error("empty " + file.string());
        return std::filesystem::path(text);
    }();
    return dir;
}

const std::filesystem::path& program_binary() {
    static const std::filesystem::path binary = binary_folder() / "quorbel-builder";
    return binary;
}

}  // namespace quorbel::test
