#pragma once
// Name records: the exported-names record (kind 0x0F: the pages and anchors of this
// document that other documents may link to) and the external-targets record (kind 0x10:
// the targets of links into other documents, as document / page / anchor leaves).
//
// Both share one layout: a header, one chunk-count byte per level (2 or 3 levels), a zero
// byte when that leaves the length odd, per level the length word of its code description
// and one length word per chunk, zero bytes to a multiple of 4, then the pieces. Each
// level is compressed with a Huffman code of its own; a chunk whose coded form does not
// pay is stored raw, and a reader tells the two apart by its length word alone (a stored
// chunk's word is its raw length, never a multiple of 4).

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/seal.hpp"

namespace quorbel_format::deflate {
struct RecordScratch;
}

namespace quorbel_format::names {

// ---------------------------------------------------------------------------------------
// Name strings, keys and chunks

// The longest name a name string holds; longer names keep their first bytes.
inline constexpr std::size_t MAX_NAME = 32767;
// The byte budget of one chunk.
inline constexpr std::size_t CHUNK_BUDGET = 4095;
// A record is finished once it counts this many chunks.
inline constexpr std::size_t RECORD_CHUNKS = 8;

// Appends one name string: a length (one byte below 128, else two bytes with the top bit
// set and the length cut to MAX_NAME), the name's bytes, then 0x00.
void push_name(Bytes& out, ByteView name);

// The 16-bit key of a name: the same value as the check of a sealed record.
[[nodiscard]] inline std::uint16_t name_key(ByteView name) { return seal_check(name); }

// What a name of `length` bytes costs in a chunk budget: its bytes, `extra`, and one more
// byte when its length takes two bytes.
[[nodiscard]] constexpr std::size_t name_cost(std::size_t length, std::size_t extra) {
    return length + extra + (length >= 128 ? 1 : 0);
}

// A name with a 16-bit count (leaves or anchors under it); the count is written as its
// low 16 bits.
struct CountedName {
    Bytes name;
    std::uint32_t count = 0;
    friend bool operator==(const CountedName&, const CountedName&) = default;
};

struct KeyRange {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
};

// A keyed chunk: type (8, or 12 with the key range), 0, n, [the key range], the sum of the
// counts modulo 65536, a zero word, the n counts, the n name strings. The key range must be
// given for type 12 and only then.
[[nodiscard]] Bytes keyed_chunk(std::uint8_t type, std::span<const CountedName> names,
                                std::optional<KeyRange> range);

// A plain chunk: 4, 0, n, the n name strings.
[[nodiscard]] Bytes plain_chunk(std::span<const Bytes> names);

// One sealed name record of the given kind from its header and its levels (each an ordered
// list of raw chunks; a level may be empty). The second form compresses in the caller's
// scratch, which the records of one document share.
[[nodiscard]] SealedRecord write_name_record(std::uint8_t kind, ByteView header,
                                             std::span<const std::vector<Bytes>> levels);
[[nodiscard]] SealedRecord write_name_record(std::uint8_t kind, ByteView header,
                                             std::span<const std::vector<Bytes>> levels,
                                             deflate::RecordScratch& scratch);

// The document's byte charsets for names and text.
namespace Charset {
inline constexpr std::uint8_t LATIN1 = 0;
inline constexpr std::uint8_t WINDOWS_1252 = 1;
inline constexpr std::uint8_t UTF8 = 2;
}  // namespace Charset

// Appends UTF-8 text in the given charset: Latin-1 (0) and windows-1252 (1) write "?" for
// a character they lack; any other value copies the UTF-8 as it is. A byte that does not
// belong to a well-formed UTF-8 sequence counts as a character neither code page has.
// Answers how many characters were written as "?" for want of a byte.
std::size_t encode_text(std::uint8_t charset, std::string_view text, Bytes& out);

// One name string read back: its bytes, and whether the byte after them is the NUL.
struct NameString {
    ByteView bytes;
    bool terminated = false;
};

// Reads the name string at the cursor: its length (one byte 0x00-0x7F, or two bytes whose
// first has the top bit set: a 15-bit length), its bytes and the byte after them. Nothing
// when any of these passes the end; the cursor is then left anywhere.
[[nodiscard]] std::optional<NameString> read_name(ByteReader& in);

// The names of one decoded name chunk, as windows-1252 text, for counting and showing them:
// none for a chunk under 4 bytes or naming no name; else the m names after a head of 12
// bytes (tag 12) or 8 (any other tag) and 2m value bytes, up to the first that passes the
// end of the chunk. Never fails.
[[nodiscard]] std::vector<std::string> read_chunk(ByteView chunk);

// ---------------------------------------------------------------------------------------
// External targets (kind 0x10)

// The document an external target names, ranked in the order of the alternatives.
struct DocumentRef {
    struct Index {  // a position in the list of other documents
        std::uint64_t position = 0;
        friend auto operator<=>(const Index&, const Index&) = default;
    };
    struct Name {  // a document named by its text
        std::string text;
        friend auto operator<=>(const Name&, const Name&) = default;
    };
    struct FileRoot {  // anything else: the root of the file system
        friend auto operator<=>(const FileRoot&, const FileRoot&) = default;
    };
    std::variant<Index, Name, FileRoot> value;

    [[nodiscard]] std::size_t rank() const { return value.index(); }
    friend auto operator<=>(const DocumentRef&, const DocumentRef&) = default;
};

// The name a record gives the file-system root.
inline constexpr std::string_view FILE_ROOT_NAME = "file:///";

// A parsed external-target key: "ext:", the document field, 0x01, the page, [0x01, the anchor].
struct ExternalKey {
    std::string page;
    std::string anchor;
    DocumentRef document;
    friend auto operator<=>(const ExternalKey&, const ExternalKey&) = default;
};

// The key of a link target, or nothing when the text is no external-target key.
[[nodiscard]] std::optional<ExternalKey> parse_key(ByteView key);

using LeafMap = std::map<ExternalKey, std::uint32_t>;

struct NameTables {
    std::vector<SealedRecord> records;  // the 0x10 records, in order
    LeafMap leaves;                     // every leaf to its number, from 0
};

// The levels of a record being filled: closed chunks, the open chunk and its byte count.
// `head` is where the byte count starts for a fresh chunk.
template <class Entry>
struct ChunkLevel {
    ChunkLevel() = default;
    explicit ChunkLevel(std::size_t head_bytes) : head(head_bytes), bytes(head_bytes) {}

    std::size_t head = 0;
    std::vector<std::vector<Entry>> closed;
    std::vector<Entry> open;
    std::size_t bytes = 0;

    // Closes the open chunk when it holds anything.
    void close() {
        if (!open.empty()) closed.push_back(std::move(open));
        open.clear();
        bytes = head;
    }
    [[nodiscard]] std::size_t chunk_count() const { return closed.size() + (open.empty() ? 0 : 1); }
};

// One 0x10 record being filled.
struct TargetTable {
    ChunkLevel<CountedName> documents;
    ChunkLevel<CountedName> pages;
    ChunkLevel<Bytes> anchors;
    std::uint32_t first_leaf = 0;

    [[nodiscard]] std::size_t chunk_count() const {
        return documents.chunk_count() + pages.chunk_count() + anchors.chunk_count();
    }
};

// A filled 0x10 record: its chunks are all closed.
struct FinishedTargets {
    TargetTable table;
    std::uint32_t last_leaf = 0;
};

// Groups the keys into documents, pages and anchor leaves, numbers the leaves and writes
// the 0x10 records. `documents` names the documents of DocumentRef::Index.
[[nodiscard]] NameTables build_tables(std::span<const std::string> documents,
                                      std::span<const ExternalKey> keys, std::uint8_t charset);
// The same in the caller's scratch; without one (nullptr) only the leaves are numbered and no
// record is written, for a caller that already holds the records.
[[nodiscard]] NameTables build_tables(std::span<const std::string> documents,
                                      std::span<const ExternalKey> keys, std::uint8_t charset,
                                      deflate::RecordScratch* scratch);

// Adds a document name (already encoded) to level 0, opening a new chunk when it does not
// fit; the table's chunk count plays no part.
void add_document(TargetTable& table, Bytes name);
// Closes the open chunks and moves the table, with its last leaf, to `finished`; the table
// is left empty.
void close_table(TargetTable& table, std::uint32_t last_leaf, std::vector<FinishedTargets>& finished);
// The 0x10 record of a finished table (compressed in the caller's scratch in the second form).
[[nodiscard]] SealedRecord targets_record(const FinishedTargets& finished);
[[nodiscard]] SealedRecord targets_record(const FinishedTargets& finished, deflate::RecordScratch& scratch);

// ---------------------------------------------------------------------------------------
// Exported names (kind 0x0F)

struct ExportedAnchor {
    std::string name;  // UTF-8
    std::uint32_t value = 0;
    friend bool operator==(const ExportedAnchor&, const ExportedAnchor&) = default;
};

struct ExportedPage {
    std::string name;  // UTF-8
    std::uint32_t value = 0;
    std::vector<ExportedAnchor> anchors;
    friend bool operator==(const ExportedPage&, const ExportedPage&) = default;
};

// The order of names in the exported-names records: by key, then by bytes (unsigned, a
// proper prefix first).
[[nodiscard]] bool key_order(std::uint16_t key_a, ByteView a, std::uint16_t key_b, ByteView b);
[[nodiscard]] inline bool key_order(ByteView a, ByteView b) {
    return key_order(name_key(a), a, name_key(b), b);
}

// The exported form of a page name: ASCII letters in lower case, and every byte other than
// an ASCII letter or digit or one of !%'()*-./_~ written as "%" and two lower-case
// hexadecimal digits.
[[nodiscard]] Bytes normalise_page_name(std::string_view name);

// An anchor placed in a record.
struct AnchorEntry {
    Bytes name;
    std::uint32_t value = 0;
    std::uint16_t key = 0;
};

// One 0x0F record being filled. The byte counts include the chunk heads.
struct ExportTable {
    ChunkLevel<CountedName> pages{12};     // each page with its anchor count in this record
    ChunkLevel<AnchorEntry> anchors{8};

    [[nodiscard]] std::size_t chunk_count() const { return pages.chunk_count() + anchors.chunk_count(); }
};

// A filled 0x0F record. When it ends inside a run of pages (the last page moved on to the
// next record before any of its anchors), `continuation_key` is that page's key.
struct QueuedExport {
    std::vector<std::vector<CountedName>> page_chunks;
    std::vector<std::vector<AnchorEntry>> anchor_chunks;
    std::optional<std::uint16_t> continuation_key;
};

// The exported-names records of the pages, in order (none for no page).
[[nodiscard]] std::vector<SealedRecord> write_records(std::span<const ExportedPage> pages, std::uint8_t charset);
[[nodiscard]] std::vector<SealedRecord> write_records(std::span<const ExportedPage> pages, std::uint8_t charset,
                                                      deflate::RecordScratch& scratch);

// Places a page name (normalised) in the open page chunk, queuing the record first when a
// closed chunk brings it to its chunk limit.
void add_page(ExportTable& table, std::vector<QueuedExport>& queue, const Bytes& name);
// Ends the record being filled and queues it; the table starts empty again.
void flush_exports(ExportTable& table, std::vector<QueuedExport>& queue);

}  // namespace quorbel_format::names
