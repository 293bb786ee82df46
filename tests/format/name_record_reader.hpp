/*
 * Takes a record apart in two steps. read_name_record moves one position through the seal, the
 * header, the chunk counts, the length words and the pieces, and returns the raw chunks of each
 * level; read_chunk then splits one raw chunk into numbers and names, in the form its caller
 * states. Faults are reported through gtest, so both belong inside a running test. A fault that
 * leaves the next position unknown ends the reading, while others are recorded and the walk goes
 * on.
 */
#pragma once
// Reads name records back the way the `info` command does, for the tests of their writers:
// the layout is walked with every bounds check, each coded chunk is decoded with the code of
// its level (wrapped in a one-block text record), and a chunk's names are read back.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/text_record.hpp"
#include "quorbel_format/names.hpp"
#include "quorbel_format/seal.hpp"

namespace quorbel::test {

// The outer index of the nested vectors is the level and the inner one the chunk, so the same pair
// of indexes finds a chunk's length word, offset and bytes. The bytes are copies and outlive the
// record.
struct ReadNameRecord {
    std::uint8_t kind = 0;
    quorbel_format::Bytes header;
    std::vector<std::uint8_t> chunk_counts;
    std::vector<std::uint16_t> model_words;               // per level
    std::vector<std::vector<std::uint16_t>> chunk_words;  // per level, per chunk
    std::vector<std::vector<std::size_t>> chunk_offsets;  // record offset of each chunk's piece
    std::vector<std::vector<quorbel_format::Bytes>> levels;  // the raw chunks
};

// Reads a sealed name record with a header of `header_size` bytes and `level_count` levels;
// every fault is a test failure and answers nothing.
inline std::optional<ReadNameRecord> read_name_record(const quorbel_format::Bytes& record, std::size_t header_size,
                                                      std::size_t level_count) {
    namespace qf = quorbel_format;
    const qf::ByteView all(record);
    ReadNameRecord out;
    // The size test comes first because the seal takes four bytes: 04, the kind, and a 16-bit
    // check computed over what follows them.
    if (record.size() < 4 || record[0] != 0x04) {
        ADD_FAILURE() << "no seal";
        return std::nullopt;
    }
    out.kind = record[1];
    EXPECT_EQ(qf::get_u16be(all, 2), qf::seal_check(all.subspan(4))) << "check";
    std::size_t pos = 4;
    // Moves pos only when the bytes are there, so the calls must be made in the order of the
    // layout.
    const auto take = [&](std::size_t n) -> std::optional<qf::ByteView> {
        auto s = qf::slice(all, pos, n);
        if (s) pos += n;
        return s;
    };
    const auto header = take(header_size);
    const auto counts = take(level_count);
    if (!header || !counts) {
        ADD_FAILURE() << "short head";
        return std::nullopt;
    }
    out.header.assign(header->begin(), header->end());
    out.chunk_counts.assign(counts->begin(), counts->end());
    // Keeps the length words on an even offset: an odd sum of header and counts is followed by one
    // zero byte, while 10 + 2 needs none.
    if ((header_size + level_count) % 2 == 1) {
        const auto zero = take(1);
        if (!zero || (*zero)[0] != 0) ADD_FAILURE() << "no zero byte after the counts";
    }
    for (std::size_t level = 0; level < level_count; ++level) {
        // One word for the model of the level and one for each chunk, so a level with 7 chunks
        // takes 16 bytes.
        const auto words = take(2 * (1 + std::size_t{out.chunk_counts[level]}));
        if (!words) {
            ADD_FAILURE() << "short length words";
            return std::nullopt;
        }
        out.model_words.push_back(qf::get_u16be(*words, 0));
        out.chunk_words.emplace_back();
        for (std::size_t i = 0; i < out.chunk_counts[level]; ++i) out.chunk_words.back().push_back(qf::get_u16be(*words, 2 + 2 * i));
    }
    // pos is advanced even after a failure, so the loop ends within three steps.
    while (pos % 4 != 0) {
        if (pos >= record.size() || record[pos] != 0) ADD_FAILURE() << "bad padding at " << pos;
        ++pos;
    }
    for (std::size_t level = 0; level < level_count; ++level) {
        const auto model = take(out.model_words[level]);
        if (!model || out.model_words[level] % 4 != 0 || out.model_words[level] == 0) {
            ADD_FAILURE() << "bad model of level " << level;
            return std::nullopt;
        }
        out.levels.emplace_back();
        out.chunk_offsets.emplace_back();
        for (std::uint16_t word : out.chunk_words[level]) {
            EXPECT_EQ(pos % 4, 0u) << "piece off its 4-byte boundary";
            out.chunk_offsets.back().push_back(pos);
            // The low two bits of the word tell the two kinds of piece apart. A coded piece has a
            // length that is a multiple of 4; any other length means the chunk is stored as it is
            // and filled up to the boundary, so a word of 17 is followed by 3 more bytes.
            if (word % 4 != 0) {
                const auto raw = take(word);
                if (!raw || !take((4 - word % 4) % 4)) {
                    ADD_FAILURE() << "short stored chunk";
                    return std::nullopt;
                }
                out.levels.back().emplace_back(raw->begin(), raw->end());
                continue;
            }
            const auto piece = take(word);
            // A word of 0 also counts as a multiple of 4 and arrives here, where it is refused
            // because a coded piece cannot be empty.
            if (!piece || word == 0) {
                ADD_FAILURE() << "bad coded chunk";
                return std::nullopt;
            }
            const auto text = qf::deflate::inflate_text_record(qf::deflate::text_record(*model, *piece), 0x8100);
            if (!text) {
                ADD_FAILURE() << "coded chunk does not decode";
                return std::nullopt;
            }
            out.levels.back().push_back(*text);
        }
    }
    EXPECT_EQ(pos, record.size()) << "bytes after the pieces";
    return out;
}

// The names and numbers of one chunk.
struct ReadChunk {
    std::uint8_t type = 0;
    std::vector<std::uint16_t> keys;    // the key range of a type-12 chunk or of an anchor chunk
    std::uint16_t sum = 0;              // keyed chunks
    std::vector<std::uint32_t> numbers; // counts, or the values of an anchor chunk
    std::vector<std::string> names;
};

// Keyed chunks have a sum, a zero word and one 16-bit number for each name, after a key range if
// the type is 12. Anchors have a key range and 32-bit values. In Plain chunks the names follow the
// count directly.
enum class ChunkForm { Keyed, Plain, Anchors };

inline ReadChunk read_chunk(const quorbel_format::Bytes& chunk, ChunkForm form) {
    namespace qf = quorbel_format;
    const qf::ByteView all(chunk);
    ReadChunk out;
    EXPECT_GE(chunk.size(), 4u);
    // EXPECT_GE does not return, so this test is what keeps the reads below inside the chunk.
    if (chunk.size() < 4) return out;
    out.type = chunk[0];
    EXPECT_EQ(chunk[1], 0);
    const std::size_t n = qf::get_u16be(all, 2);
    std::size_t pos = 4;
    const auto word = [&]() -> std::uint16_t {
        if (!qf::slice(all, pos, 2)) {
            ADD_FAILURE() << "chunk too short";
            return 0;
        }
        pos += 2;
        return qf::get_u16be(all, pos - 2);
    };
    if (form == ChunkForm::Keyed) {
        if (out.type == 12) {
            out.keys.push_back(word());
            out.keys.push_back(word());
        }
        out.sum = word();
        EXPECT_EQ(word(), 0);
        for (std::size_t i = 0; i < n; ++i) out.numbers.push_back(word());
    } else if (form == ChunkForm::Anchors) {
        out.keys.push_back(word());
        out.keys.push_back(word());
        for (std::size_t i = 0; i < n; ++i) {
            // The high half is read in a statement of its own because C++ does not fix the order
            // in which the operands of | are evaluated.
            const std::uint32_t high = word();
            out.numbers.push_back((high << 16) | word());
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (pos >= chunk.size()) {
            ADD_FAILURE() << "names run past the chunk";
            return out;
        }
        // Lengths below 128 take one byte; longer ones set the top bit and use 15 bits over two
        // bytes, so 2000 is 87 D0.
        std::size_t length = chunk[pos++];
        if (length >= 128) {
            if (pos >= chunk.size()) return out;
            length = ((length & 0x7F) << 8) | chunk[pos++];
        }
        // The length leaves out the zero byte that ends the name, hence one byte more is taken
        // here and dropped again when the name is copied. An empty name is 00 00.
        const auto name = qf::slice(all, pos, length + 1);
        if (!name || (*name)[length] != 0) {
            ADD_FAILURE() << "bad name string";
            return out;
        }
        out.names.emplace_back(name->begin(), name->end() - 1);
        pos += length + 1;
    }
    EXPECT_EQ(pos, chunk.size()) << "bytes after the names";
    return out;
}

}  // namespace quorbel::test
