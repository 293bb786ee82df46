#include "quorbel_format/read/other_documents.hpp"

#include <algorithm>

#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/names.hpp"
#include "quorbel_format/seal.hpp"

namespace quorbel_format {

namespace {

// The path's components joined by single separators, a leading one kept: equal for paths
// that differ only in repeated and trailing separators.
[[nodiscard]] std::string path_key(const std::filesystem::path& path) {
    const std::string& text = path.native();
    std::string key;
    key.reserve(text.size());
    if (text.starts_with('/')) key.push_back('/');
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('/', at), text.size());
        if (end > at) {
            if (!key.empty() && key.back() != '/') key.push_back('/');
            key.append(text, at, end - at);
        }
        at = end + 1;
    }
    return key;
}

// ASCII letters A-Z lowered, every other byte kept.
[[nodiscard]] std::string page_key(ByteView name) {
    std::string key(name.begin(), name.end());
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

}  // namespace

ExternalNames read_external_document(Bytes bytes) {
    const auto document = read(std::move(bytes));
    if (!document) return {ExternalNames::Unreadable{to_text(document.error())}};
    ExternalNames::Names names;
    const Section section = document->fields().sections[reader::NAME_SECTION];
    for (std::size_t i = section.first; i < std::size_t{section.first} + section.count; ++i) {
        const auto record = reader::name_record(*document, i, RecordKind::EXPORTED_NAMES);
        if (!record) continue;
        const auto exported = reader::exported_names(*record);
        if (!exported) {
            return {ExternalNames::Unreadable{"04 0f record " + std::to_string(i) + ": " + to_text(exported.error())}};
        }
        for (const ExportedNames::Page& page : exported->pages) {
            ExternalNames::AnchorSet& anchors = names.pages[page_key(exported->name(page.name))];
            for (const ExportedNames::Anchor& anchor : exported->anchors_of(page)) {
                const ByteView name = exported->name(anchor.name);
                anchors.emplace(name.begin(), name.end());
            }
        }
    }
    if (names.pages.empty()) return {ExternalNames::NoNames{}};
    return {std::move(names)};
}

const ExternalNames* OtherDocumentCache::find(const std::filesystem::path& path) const {
    const auto found = names_.find(path_key(path));
    return found == names_.end() ? nullptr : &found->second;
}

const ExternalNames& OtherDocumentCache::enter(const std::filesystem::path& path, ExternalNames names) {
    std::filesystem::path entered = path;
    const std::string key = path_key(entered);
    auto [slot, added] = names_.try_emplace(key);
    slot->second = std::move(names);
    // Only a path entered before has a place in the order to leave: a first entry costs no
    // walk over the paths entered so far.
    if (!added) std::erase_if(order_, [&](const std::filesystem::path& p) { return path_key(p) == key; });
    order_.push_back(std::move(entered));
    return slot->second;
}

const ExternalNames& external_document(OtherDocumentCache& cache, const std::filesystem::path& path, Bytes bytes) {
    return cache.enter(path, read_external_document(std::move(bytes)));
}

}  // namespace quorbel_format
