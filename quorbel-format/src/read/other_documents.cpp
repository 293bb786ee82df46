/*
 * Gathers the names another document exports, as a set of anchors per page, while fetching little
 * more of its file than those names take. The header and the record list come first, then the
 * fields of record 0, then the 04 0f records of the name section, and an error at any of these
 * ends the read. The outcome is one of three: the names, word that there are none, or a text
 * telling why the document is unreadable. OtherDocumentCache keeps outcomes by path, and
 * external_document reads bytes and enters the outcome in one step.
 */
#include "quorbel_format/read/other_documents.hpp"

#include <algorithm>

#include "quorbel_format/document_header.hpp"
#include "quorbel_format/internal_error.hpp"
#include "quorbel_format/palmdoc.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/names.hpp"
#include "quorbel_format/seal.hpp"

namespace quorbel_format {

namespace {

// The path's components joined by single separators, a leading one kept: equal for paths
// that differ only in repeated and trailing separators.
[[nodiscard]] std::string path_key(const std::filesystem::path& path) {
    // Works on the text alone, so `.` and `..` stay as they are. For "/a//b/" the key grows from
    // "/" to "/a" to "/a/b"; the empty stretch between two separators adds nothing.
    const std::string& text = path.native();
    std::string key;
    key.reserve(text.size());
    if (text.starts_with('/')) key.push_back('/');
    std::size_t at = 0;
    while (at < text.size()) {
        // Without a further separator `find` gives npos, which the minimum turns into the end of
        // the text.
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

ExternalNames read_external_document(const PartialFile& file, std::uint64_t most_read) {
    using Unreadable = ExternalNames::Unreadable;
    const auto unreadable = [](const ReadError& error) { return ExternalNames{Unreadable{to_text(error)}}; };
    if (file.size < pdb::HEADER_SIZE) return unreadable(ReadError::truncated("PDB header"));
    auto header = file.read(0, pdb::HEADER_SIZE);
    if (!header) return {Unreadable{std::move(header.error())}};
    const auto [type, creator] = reader::type_and_creator(*header);
    if (type != DEREV_TYPE || creator != DEREV_CREATOR) {
        // A Palm Doc text has no name section; any other database is refused by its header,
        // as `read` refuses it.
        if (type == palmdoc::TYPE) return {ExternalNames::NoNames{}};
        // `read` gets the header alone, so finding the reason for the refusal costs no further
        // reading of the file.
        auto refused = read(std::move(*header));
        if (!refused) return unreadable(refused.error());
        internal_error("read took a database that is neither a dErev document nor a Palm Doc text");
    }

    const std::size_t count = reader::record_count(*header);
    // Summed in 64 bits and held against the file's size before the list is fetched.
    const std::uint64_t list_end = pdb::HEADER_SIZE + std::uint64_t{pdb::ENTRY_SIZE} * count;
    if (list_end > file.size) return unreadable(ReadError::truncated("record list"));
    auto list = file.read(pdb::HEADER_SIZE, pdb::ENTRY_SIZE * count);
    if (!list) return {Unreadable{std::move(list.error())}};
    const auto offsets = reader::offsets_of_list(*list, narrow<std::size_t>(file.size));
    if (!offsets) return unreadable(offsets.error());
    Bytes head;  // of record 0, as much of it as its fields take
    // The offsets hold one entry more than there are records, the end of the last one, so record 0
    // needs two of them. With fewer, `head` stays empty and is left to record0_error.
    if (offsets->size() > 1) {
        const std::size_t length = std::min<std::size_t>((*offsets)[1] - (*offsets)[0], DOCUMENT_HEADER_SIZE);
        auto read_head = file.read((*offsets)[0], length);
        if (!read_head) return {Unreadable{std::move(read_head.error())}};
        head = std::move(*read_head);
    }
    // Must come before any field is taken from `head`, which may still be empty or cut short here.
    if (auto error = reader::record0_error(head, *offsets)) return unreadable(*error);

    ExternalNames::Names names;
    std::uint64_t read_so_far = 0;  // of 04 0f records
    const std::size_t records = offsets->size() - 1;
    const std::size_t first = get_u16be(head, header_at::SECTION_FIRSTS + 2 * reader::NAME_SECTION);
    const std::size_t in_section = get_u16be(head, header_at::SECTION_COUNTS + 2 * reader::NAME_SECTION);
    // Both numbers come from the file, so the walk also stops at the last record.
    for (std::size_t i = first; i < first + in_section && i < records; ++i) {
        const std::size_t at = (*offsets)[i];
        const std::size_t size = (*offsets)[i + 1] - at;
        if (size < 2) continue;
        auto kind = file.read(at, 2);
        if (!kind) return {Unreadable{std::move(kind.error())}};
        if (!reader::starts_as(*kind, RecordKind::EXPORTED_NAMES)) continue;
        // The record's bytes as far as its names reach, which its head tells: a last record runs
        // to the file's end, however large the file.
        auto record = file.read(at, std::min(size, reader::EXPORTED_NAMES_HEAD));
        if (!record) return {Unreadable{std::move(record.error())}};
        const std::size_t extent = std::min(size, reader::exported_names_extent(*record));
        // The inner minimum keeps the subtraction from wrapping. With most_read 100 and 70 read so
        // far, 30 are left: an extent of 40 ends the whole read, and the names gathered until then
        // are dropped.
        if (extent > most_read - std::min(most_read, read_so_far)) {
            return {Unreadable{"04 0f record " + std::to_string(i) + ": the names the document exports pass the " +
                               std::to_string(most_read) + " bytes read of one document at most"}};
        }
        read_so_far += extent;
        if (extent > record->size()) {
            auto rest = file.read(at + record->size(), extent - record->size());
            if (!rest) return {Unreadable{std::move(rest.error())}};
            record->insert(record->end(), rest->begin(), rest->end());
        }
        const auto exported = reader::exported_names(*record);
        if (!exported) {
            return {Unreadable{"04 0f record " + std::to_string(i) + ": " + to_text(exported.error())}};
        }
        for (const ExportedNames::Page& page : exported->pages) {
            // Page names match without regard to ASCII case, while anchors keep theirs. Records
            // that name the same page add to one set, and a page without anchors still gets its
            // entry.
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

ExternalNames read_external_document(Bytes bytes) {
    // The lambda refers to `bytes`, which outlives the call below. It checks no range itself: what
    // is asked for must lie within the size given.
    const PartialFile whole{bytes.size(), [&bytes](std::uint64_t offset, std::size_t count) {
                                return tl::expected<Bytes, std::string>(
                                    Bytes(bytes.begin() + narrow<std::ptrdiff_t>(offset),
                                          bytes.begin() + narrow<std::ptrdiff_t>(offset + count)));
                            }};
    return read_external_document(whole);
}

const ExternalNames* OtherDocumentCache::find(const std::filesystem::path& path) const {
    const auto found = names_.find(path_key(path));
    return found == names_.end() ? nullptr : &found->second;
}

const ExternalNames& OtherDocumentCache::enter(const std::filesystem::path& path, ExternalNames names) {
    // Copied first because `path` may refer to an element of `order_`, which the erase below would
    // destroy before it is added again.
    std::filesystem::path entered = path;
    const std::string key = path_key(entered);
    auto [slot, added] = names_.try_emplace(key);
    // Serves both cases: a fresh slot is filled, and a slot entered before has its names replaced.
    slot->second = std::move(names);
    // Only a path entered before has a place in the order to leave: a first entry costs no
    // walk over the paths entered so far.
    if (!added) std::erase_if(order_, [&](const std::filesystem::path& p) { return path_key(p) == key; });
    // The newest entry goes last; with the erase above, a path entered again moves to the end
    // instead of standing there twice.
    order_.push_back(std::move(entered));
    return slot->second;
}

const ExternalNames& external_document(OtherDocumentCache& cache, const std::filesystem::path& path, Bytes bytes) {
    return cache.enter(path, read_external_document(std::move(bytes)));
}

}  // namespace quorbel_format
