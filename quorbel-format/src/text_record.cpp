/*
 * Builds compressed text records from slices of text, and reads them back. A record is a head with
 * a table of segment ends and flags, then a model segment that describes one Huffman code, then a
 * segment for each block, coded or stored. The builder tokenizes all blocks, derives the shared
 * code from them and appends the segments in order, so each end is simply the record's length at
 * that point. The reader walks the same table and hands the model to a decoder before any block.
 * Longer texts are cut into slices that may be compressed in parallel.
 */
#include "quorbel_format/text_record.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "inflate.hpp"
#include "inflate_bits.hpp"
#include "quorbel_format/deflate.hpp"
#include "quorbel_format/internal_error.hpp"
#include "quorbel_format/parallel.hpp"

namespace quorbel_format::deflate {

namespace {

// The head is counted in 4-byte words, both here and in the field that stores it.
inline constexpr std::size_t HEAD_WORDS = TEXT_HEAD / 4;
inline constexpr std::size_t ENDS_AT = 8;
// The flags, one byte each, follow the ends, two bytes each.
inline constexpr std::size_t FLAGS_AT = ENDS_AT + 2 * TEXT_SEGMENTS;

// A text record's head, built in place: the seal's room, then 02 00, the head's length in
// words, and zeros for the segment ends and flags.
SealedRecord text_head(std::size_t reserve) {
    SealedRecord record(TEXT_HEAD, 0);
    record.reserve(reserve);
    record[SEAL_SIZE] = 0x02;
    record[SEAL_SIZE + 1] = 0x00;
    set_u16be(record, SEAL_SIZE + 2, static_cast<std::uint16_t>(HEAD_WORDS));
    return record;
}

// Sets where a segment ends: the record offset, in words.
void set_end(SealedRecord& record, std::size_t segment, std::size_t record_offset) {
    // Offsets are stored in words, so 0x120 becomes 0x48. The offset must be a multiple of 4, as
    // the division would drop a remainder; padding each segment first sees to that.
    set_u16be(record, ENDS_AT + 2 * segment, narrow<std::uint16_t>(record_offset / 4));
}

}  // namespace

SealedRecord build_text_record(ByteView slice) {
    RecordScratch scratch;
    return build_text_record(slice, scratch);
}

// scratch lends its tables and buffers so that a run of records can reuse their memory; it must
// not be shared by two calls at the same time.
SealedRecord build_text_record(ByteView slice, RecordScratch& scratch) {
    if (slice.size() > TEXT_SLICE) internal_error("text slice longer than 0x8000 bytes");
    // Rounds up: with 4096-byte blocks, 10000 bytes make 3 blocks, the last of 1808. An empty
    // slice has none and yields a record with only a model.
    const std::size_t block_count = (slice.size() + TEXT_BLOCK - 1) / TEXT_BLOCK;
    const auto block = [&](std::size_t b) {
        const std::size_t at = b * TEXT_BLOCK;
        return slice.subspan(at, std::min(TEXT_BLOCK, slice.size() - at));
    };

    // All blocks are tokenized before any is coded, because the one code is built from the tokens
    // of them all.
    const std::span<std::vector<Token>> tokens = scratch.pieces(block_count);
    for (std::size_t b = 0; b < block_count; ++b) tokenize(block(b), scratch.tables, tokens[b]);
    const HuffmanCode code = build_code(tokens);
    const Bytes description = write_code(code).bytes;

    // Each piece is padded at its record offset, which is the record's length before it.
    SealedRecord record = text_head(TEXT_HEAD + description.size() + slice.size() + 64);
    // The model.
    std::size_t start = record.size();
    put_bytes(record, description);
    // Padding comes before the word reversal and the end offset, since both work on whole words.
    // The returned value becomes the segment's flag.
    record[FLAGS_AT] = append_pad(record, description, start);
    reverse_words(std::span(record).subspan(start));
    set_end(record, 0, record.size());

    // The blocks: coded when that is shorter than the text, else stored.
    const BlockCoder coder(code);
    Bytes& coded = scratch.coded;
    for (std::size_t b = 0; b < block_count; ++b) {
        const ByteView text = block(b);
        coded.clear();
        coder.append(tokens[b], coded);
        start = record.size();
        std::uint8_t flag = 0;
        // At equal size the block is stored, which spares the decoding.
        if (coded.size() < text.size()) {
            put_bytes(record, coded);
            flag = append_pad(record, coded, start);
            reverse_words(std::span(record).subspan(start));
        } else {
            put_bytes(record, text);
            // Stored text is not word-reversed, and the reader copies it as it stands. The flag
            // carries the padding as well, which the reader needs to find the text's true end.
            flag = static_cast<std::uint8_t>(append_pad(record, text, start) + SEGMENT_STORED);
        }
        // Shifted by one because segment 0 is the model.
        record[FLAGS_AT + 1 + b] = flag;
        set_end(record, 1 + b, record.size());
    }
    // Unused segments end where the last one did; their flags stay 0.
    for (std::size_t j = 1 + block_count; j < TEXT_SEGMENTS; ++j) set_end(record, j, record.size());
    seal_in_place(RecordKind::TEXT, record);
    // Room was kept for a slice stored whole; a document keeps all its records until written.
    record.shrink_to_fit();
    return record;
}

// Assembles a record from a model and a single block that are already coded, padded and in word
// order. All later segments are empty, and the flags stay 0, so the block is read as coded.
SealedRecord text_record(ByteView model, ByteView block) {
    if (model.size() % 4 != 0 || block.size() % 4 != 0 || model.size() > 0xFFFF || block.size() > 0xFFFF) {
        internal_error("text record pieces must be whole words below 65536 bytes");
    }
    SealedRecord record = text_head(TEXT_HEAD + model.size() + block.size());
    set_end(record, 0, TEXT_HEAD + model.size());
    for (std::size_t j = 1; j < TEXT_SEGMENTS; ++j) set_end(record, j, TEXT_HEAD + model.size() + block.size());
    put_bytes(record, model);
    put_bytes(record, block);
    seal_in_place(RecordKind::TEXT, record);
    return record;
}

// Parses the head and reports the first fault found. It does not verify the checksum, nor that the
// ends ascend or lie inside the record; inflate_text_record tests the order as it cuts each
// segment.
tl::expected<TextRecordHead, HeadFault> read_text_head(ByteView record) {
    ByteReader in(record);
    const auto seal = in.bytes(SEAL_SIZE);
    if (!seal || !in.bytes(2)) return tl::unexpected(HeadFault::Short);
    const auto words = in.u16be();
    if (!words) return tl::unexpected(HeadFault::Short);
    if ((*seal)[0] != 0x04 || (*seal)[1] != RecordKind::TEXT) return tl::unexpected(HeadFault::NotText);
    // Below 3 words there would be no segment at all, not even the model; above HEAD_WORDS the
    // table would exceed the one the builder writes.
    if (*words < 3 || *words > HEAD_WORDS) return tl::unexpected(HeadFault::Length);
    TextRecordHead head;
    head.words = *words;
    // Past the first 8 bytes each segment takes three, two for its end and one for its flag: 5
    // words give (20 - 8) / 3 = 4 segments.
    head.segments = (4 * head.words - 8) / 3;
    for (std::size_t j = 0; j < head.segments; ++j) {
        const auto end = in.u16be();
        if (!end) return tl::unexpected(HeadFault::Table);
        head.ends[j] = std::size_t{*end} * 4;
    }
    const auto flags = in.bytes(head.segments);
    if (!flags) return tl::unexpected(HeadFault::Table);
    std::copy(flags->begin(), flags->end(), head.flags.begin());
    return head;
}

// Returns nothing if the head, the model or a segment is faulty, never part of a text. max bounds
// each segment by itself, not the whole text.
std::optional<Bytes> inflate_text_record(ByteView record, std::size_t max) {
    const auto head = read_text_head(record);
    if (!head) return std::nullopt;
    // The order is tested first because the unsigned difference of a descending pair would wrap.
    const auto segment_of = [&](std::size_t start, std::size_t end) {
        return end >= start ? slice(record, start, end - start) : std::nullopt;
    };

    const auto model = segment_of(4 * head->words, head->ends[0]);
    PieceDecoder decoder;
    if (!model || !decoder.read_model(*model)) return std::nullopt;

    // Room for a slice of 4096-byte blocks, the last one decoded in place with its slack.
    Bytes text;
    text.reserve(TEXT_SLICE + COPY_SLACK);
    for (std::size_t j = 1; j < head->segments; ++j) {
        const auto segment = segment_of(head->ends[j - 1], head->ends[j]);
        if (!segment) return std::nullopt;
        // The builder leaves unused segments empty, with flags of 0 that would otherwise send them
        // to the decoder.
        if (segment->empty()) continue;
        const std::uint8_t flag = head->flags[j];
        if (flag & SEGMENT_STORED) {
            const std::size_t pad = flag & SEGMENT_PAD;
            // The padding is compared first, so that the subtraction cannot wrap.
            if (segment->size() < pad || segment->size() - pad > max) return std::nullopt;
            put_bytes(text, segment->first(segment->size() - pad));
        } else if (!decoder.inflate(*segment, max, text)) {
            return std::nullopt;
        }
    }
    return text;
}

// out must already have one element per slice. The caller's scratch serves only the single-lane
// case; parallel lanes each make their own.
void build_text_records(ByteView text, std::span<SealedRecord> out, WorkerPool* workers, RecordScratch* scratch) {
    const std::size_t count = (text.size() + TEXT_SLICE - 1) / TEXT_SLICE;
    if (out.size() != count) internal_error("text records: one record per slice");
    const auto slice = [&](std::size_t i) { return text.subspan(i * TEXT_SLICE, std::min(TEXT_SLICE, text.size() - i * TEXT_SLICE)); };
    // Lane k compresses the records k, k + lanes, ...: the slices are of one length, so the
    // lanes' shares are even, and each lane's scratch serves all of its records.
    const std::size_t lanes = workers == nullptr ? 1 : std::min(count, workers->threads());
    // With 10 slices and 4 lanes, lane 1 builds records 1, 5 and 9. No two lanes write the same
    // element of out, so they need no lock.
    const auto lane = [&](std::size_t k, RecordScratch& own) {
        for (std::size_t i = k; i < count; i += lanes) out[i] = build_text_record(slice(i), own);
    };
    if (count == 0) return;
    if (lanes <= 1) {
        if (scratch != nullptr) {
            lane(0, *scratch);
        } else {
            RecordScratch own;
            lane(0, own);
        }
        return;
    }
    workers->for_each_index(lanes, [&](std::size_t k) {
        RecordScratch own;
        lane(k, own);
    });
}

// Moves whole slices from the front of text into sealed records appended to sealed, and leaves the
// rest in text for later. text must hold at least count * TEXT_SLICE bytes.
void seal_leading_slices(Bytes& text, std::vector<SealedRecord>& sealed, std::size_t count, WorkerPool* workers,
                         std::size_t kept_room) {
    if (count == 0) return;
    const std::size_t first = sealed.size();
    sealed.resize(first + count);
    build_text_records(ByteView(text).first(count * TEXT_SLICE), std::span(sealed).subspan(first), workers);
    // Erased only after the records are built, as they are compressed from views into this buffer.
    text.erase(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(count * TEXT_SLICE));
    // Erasing keeps the capacity, so a buffer that is both above kept_room and over twice its
    // content is swapped for a copy of what remains.
    if (text.capacity() > kept_room && text.capacity() > 2 * text.size()) Bytes(text).swap(text);
}

}  // namespace quorbel_format::deflate
