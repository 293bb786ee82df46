#pragma once
// Other documents read for the names they export: what links into another document may lead
// to (its pages, each with its anchors, from its 04 0f records), and the cache of the
// documents read so far by path, which one run fills and uses from one thread at a time.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "quorbel_format/bytes.hpp"

namespace quorbel_format {

// What another document exports.
struct ExternalNames {
    // The document could not be read: the display text of the error.
    struct Unreadable {
        std::string text;
        friend bool operator==(const Unreadable&, const Unreadable&) = default;
    };
    // The document was read but exports no page.
    struct NoNames {
        friend bool operator==(const NoNames&, const NoNames&) = default;
    };
    // Page names (their bytes with A-Z lowered) to their anchor names (bytes as stored).
    using AnchorSet = std::set<std::string, std::less<>>;
    using PageMap = std::map<std::string, AnchorSet, std::less<>>;
    struct Names {
        PageMap pages;
        friend bool operator==(const Names&, const Names&) = default;
    };

    std::variant<Unreadable, NoNames, Names> value;
    friend bool operator==(const ExternalNames&, const ExternalNames&) = default;
};

// A file of which only some bytes are read: its size, and a reader that answers exactly `count`
// bytes at `offset` (the caller asks only for bytes inside the file) or the text of its error.
struct PartialFile {
    std::uint64_t size = 0;
    std::function<tl::expected<Bytes, std::string>(std::uint64_t offset, std::size_t count)> read;
};

// The most bytes of 04 0f records read of one document, as much as a database can address.
inline constexpr std::uint64_t EXPORTED_NAMES_DOCUMENT_MOST_READ = std::uint64_t{1} << 32;

// Reads a database file into the names it exports, reading no more of it than that takes: the
// database header; for a dErev document, the record list, the head of record 0 and, of the
// records of the name section, the first two bytes of each and each 04 0f record as far as its
// names reach (its first reader::EXPORTED_NAMES_HEAD bytes tell how far: a record that runs on
// to the end of a large or sparse file costs what its names take). The 04 0f records read of one
// document come to at most `most_read` bytes: a record that would pass them makes the document
// Unreadable ("04 0f record {number}: the names the document exports pass the {most_read}
// bytes read of one document at most").
// A Palm Doc text exports no name (its text is not decoded). Never fails: an error of the
// document (the one `read` answers for it), of any one of its 04 0f records ("04 0f record
// {number}: {error}") or of the file's reader makes it Unreadable and nothing read is kept.
[[nodiscard]] ExternalNames read_external_document(const PartialFile& file,
                                                   std::uint64_t most_read = EXPORTED_NAMES_DOCUMENT_MOST_READ);
// The same over the bytes of a whole file.
[[nodiscard]] ExternalNames read_external_document(Bytes bytes);

// The other documents read so far, by path. Paths are equal when their components are: repeated
// and trailing separators do not count.
class OtherDocumentCache {
public:
    // The names of the document at `path`, or nothing when it has not been entered.
    [[nodiscard]] const ExternalNames* find(const std::filesystem::path& path) const;
    // The paths in the order they were last entered, the most recent last.
    [[nodiscard]] const std::vector<std::filesystem::path>& order() const { return order_; }
    // Enters what reading the document at `path` gave (its names, or why it could not be read),
    // replacing the entry of an equal path, which moves to the end of the order. Answers the
    // entry.
    const ExternalNames& enter(const std::filesystem::path& path, ExternalNames names);

private:
    std::unordered_map<std::string, ExternalNames> names_;  // by the path's components
    std::vector<std::filesystem::path> order_;
};

// Reads the document's bytes and enters the result under its path, replacing the result of an
// equal path; the path moves to the end of the order. Answers the result entered.
const ExternalNames& external_document(OtherDocumentCache& cache, const std::filesystem::path& path, Bytes bytes);

}  // namespace quorbel_format
