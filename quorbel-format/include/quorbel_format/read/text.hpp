#pragma once
// The text of a dErev document read back. The text records of section 0 each hold 32768 bytes
// of text as up to eight blocks of 4096 bytes, coded with one Huffman code description per
// record or stored; text positions are answered from decoded blocks, kept in a cache of 512
// blocks per document. The block decoder also serves the coded chunks of the name records.
//
// The bit stream of a code description or a coded block is a run of 32-bit big-endian words
// whose bits are taken from the least significant one up; bytes past the last whole word are
// not read. When the words run out, two words of zero bits may be supplied, and these must
// still be unread when the description or the block ends.
//
// Decoding is strict: a record that the lenient decoder of the `info` check
// (`deflate::inflate_text_record`) would pass may be refused here, each fault with its text.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <tl/expected.hpp>

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/decode_table.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/error.hpp"

namespace quorbel_format {

// The decoded code description of a text record: the literal/length and the distance code.
struct CodeTables {
    DecodeTable litlen;
    DecodeTable distance;
};

// Decoded blocks of text by block number (position / 4096), at most 512 of them: a use clock
// advances at every lookup and every insertion; when the cache is full, an insertion takes the
// place of the entry used least recently. Every operation holds the cache's lock for its own
// duration only, and nothing under the lock fails but allocation.
class TextBlockCache {
public:
    static constexpr std::size_t CAPACITY = 512;

    enum class Found : std::uint8_t { Missing, Appended, TooShort };

    // Looks the block up (advancing the clock and refreshing the entry's use); when its bytes
    // reach `to`, appends bytes [from, to) of it to out.
    [[nodiscard]] Found append(std::uint32_t block, std::size_t from, std::size_t to, Bytes& out);

    struct Insert {
        std::uint32_t block = 0;
        Bytes bytes;
    };
    // Inserts the blocks in order, under one lock: a block already present keeps its bytes.
    void insert(std::span<Insert> blocks);

    [[nodiscard]] std::size_t size() const;

private:
    struct Entry {
        Bytes bytes;
        std::uint32_t block = 0;
        std::uint64_t last_use = 0;
    };
    void insert_locked(Insert& item);

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::unordered_map<std::uint32_t, std::size_t> index_;
    std::uint64_t clock_ = 0;
};

namespace reader {

inline constexpr std::size_t BLOCKS_PER_RECORD = 8;

// Appends text bytes [start, end) of the document to out (raw bytes in the document's
// charset). On an error, the bytes of the blocks before the faulty one stay appended.
[[nodiscard]] tl::expected<void, ReadError> text_range(const Document& document, std::uint32_t start,
                                                       std::uint32_t end, Bytes& out);

// The code description of a text record (its segment 0).
[[nodiscard]] tl::expected<CodeTables, ReadError> decode_table(ByteView segment);
// The same, built into `tables` and with `lengths_code` for the code of the code lengths, whose
// storage each build uses again: a reader of many descriptions allocates for the first only.
// On an error the tables are left half built, not to be decoded with.
[[nodiscard]] tl::expected<void, ReadError> decode_table_into(ByteView segment, CodeTables& tables,
                                                            DecodeTable& lengths_code);

// Decodes one coded segment into `window`; answers the bytes produced. Producing more than the
// window holds is a Damaged error with `overflow` (a text of static storage).
[[nodiscard]] tl::expected<std::size_t, ReadError> decode_block(const CodeTables& tables, ByteView segment,
                                                                std::span<std::uint8_t> window,
                                                                std::string_view overflow);

}  // namespace reader

}  // namespace quorbel_format
