#include "cli/paths.hpp"

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "quorbel_format/utf8.hpp"

namespace quorbel::cli {

namespace {

// The current folder as the system gives it, or empty when it cannot be read.
std::string current_folder() {
    std::string buffer(256, '\0');
    // Folder names are bounded by the system; stop growing far beyond any real path.
    while (buffer.size() <= (std::size_t{1} << 20)) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::char_traits<char>::length(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
    return {};
}

}  // namespace

std::string absolute_path_text(const std::filesystem::path& path, const std::string& current) {
    const std::string& given = path.native();
    const bool absolute = !given.empty() && given.front() == '/';
    const bool rooted = absolute || (!current.empty() && current.front() == '/');

    std::vector<std::string_view> parts;
    auto add_components = [&parts](std::string_view text) {
        std::size_t at = 0;
        while (at <= text.size()) {
            std::size_t end = text.find('/', at);
            if (end == std::string_view::npos) end = text.size();
            const std::string_view part = text.substr(at, end - at);
            if (part == "..") {
                // Climbs out of the component before it; with none, it is kept for now (a
                // relative path still names the same place; the root drops it below).
                if (!parts.empty() && parts.back() != "..") {
                    parts.pop_back();
                } else {
                    parts.push_back(part);
                }
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            at = end + 1;
        }
    };
    if (!absolute) add_components(current);
    add_components(given);
    if (rooted) {
        // Above the root there is nothing: leading ".." components of an absolute path vanish.
        std::size_t skip = 0;
        while (skip < parts.size() && parts[skip] == "..") ++skip;
        parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(skip));
    }

    std::string out;
    if (rooted) out.push_back('/');
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out.push_back('/');
        out.append(parts[i]);
    }
    return quorbel_format::utf8::lossy(out);
}

std::string absolute_path_text(const std::filesystem::path& path) {
    const std::string& given = path.native();
    if (!given.empty() && given.front() == '/') return absolute_path_text(path, std::string());
    return absolute_path_text(path, current_folder());
}

}  // namespace quorbel::cli
