/*
 * Resolves where a write lands and keeps the record of files read, in which every insertion goes
 * through `try_emplace`, so the order of calls decides which path and role a file keeps.
 */
#include "files/place.hpp"

#include <system_error>
#include <utility>

namespace quorbel::files {

std::optional<std::filesystem::path> written_place(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path whole = std::filesystem::absolute(path, ec);
    if (ec || !whole.has_filename()) return std::nullopt;
    // Only the parent is resolved, since resolving the whole path would follow a link at the last
    // name: with /a/link leading to /b, "/a/link/x" gives "/b/x".
    const std::filesystem::path folder = std::filesystem::weakly_canonical(whole.parent_path(), ec);
    if (ec) return std::nullopt;
    return folder / whole.filename();
}

std::string_view role_text(InputRole role) {
    switch (role) {
        case InputRole::Page: return "page";
        case InputRole::StyleSheet: return "style sheet";
        case InputRole::Image: return "image";
        case InputRole::BookmarksFile: return "bookmarks file";
        case InputRole::List: return "list";
        case InputRole::StartPage: return "start page";
        case InputRole::TableOfContents: return "table of contents";
        case InputRole::Document: return "document";
        case InputRole::Object: return "object";
        case InputRole::Script: return "script";
    }
    return "file";
}

void InputFiles::add(FileId id, std::string path, InputRole role) {
    // A file added as Page and again as Image stays a Page.
    files_.try_emplace(id, Input{std::move(path), role});
}

void InputFiles::add_path(const std::filesystem::path& path, InputRole role) {
    // A path without an identity is passed over silently.
    if (const std::optional<FileId> id = of_path(path)) add(*id, path.native(), role);
}

void InputFiles::add_all(const InputFiles& other) {
    for (const auto& [id, input] : other.files_) files_.try_emplace(id, input);
}

const Input* InputFiles::find(FileId id) const {
    const auto at = files_.find(id);
    // The pointer outlasts later additions, as rehashing moves no element.
    return at == files_.end() ? nullptr : &at->second;
}

}  // namespace quorbel::files
