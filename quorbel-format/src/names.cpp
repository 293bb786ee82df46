#include "quorbel_format/names.hpp"

#include <algorithm>

#include "quorbel_format/deflate.hpp"
#include "quorbel_format/internal_error.hpp"
#include "quorbel_format/pdb.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel_format::names {

void push_name(Bytes& out, ByteView name) {
    if (name.size() < 128) {
        out.push_back(static_cast<std::uint8_t>(name.size()));
    } else {
        const std::size_t kept = std::min(name.size(), MAX_NAME);
        out.push_back(static_cast<std::uint8_t>(0x80 | (kept >> 8)));
        out.push_back(static_cast<std::uint8_t>(kept & 0xFF));
        name = name.first(kept);
    }
    put_bytes(out, name);
    out.push_back(0x00);
}

Bytes keyed_chunk(std::uint8_t type, std::span<const CountedName> names, std::optional<KeyRange> range) {
    if (!(type == 8 && !range) && !(type == 12 && range)) internal_error("keyed chunk: type and key range disagree");
    Bytes out;
    std::size_t size = 8 + (range ? 4 : 0) + 2 * names.size();
    for (const auto& n : names) size += n.name.size() + 3;
    out.reserve(size);
    out.push_back(type);
    out.push_back(0);
    put_u16be(out, narrow<std::uint16_t>(names.size()));
    if (range) {
        put_u16be(out, range->first);
        put_u16be(out, range->last);
    }
    std::uint16_t sum = 0;
    for (const auto& n : names) sum = static_cast<std::uint16_t>(sum + n.count);
    put_u16be(out, sum);
    put_u16be(out, 0);
    for (const auto& n : names) put_u16be(out, static_cast<std::uint16_t>(n.count));
    for (const auto& n : names) push_name(out, n.name);
    return out;
}

Bytes plain_chunk(std::span<const Bytes> names) {
    Bytes out;
    std::size_t size = 4;
    for (const auto& n : names) size += n.size() + 3;
    out.reserve(size);
    out.push_back(4);
    out.push_back(0);
    put_u16be(out, narrow<std::uint16_t>(names.size()));
    for (const auto& n : names) push_name(out, n);
    return out;
}

SealedRecord write_name_record(std::uint8_t kind, ByteView header, std::span<const std::vector<Bytes>> levels) {
    deflate::RecordScratch scratch;
    return write_name_record(kind, header, levels, scratch);
}

SealedRecord write_name_record(std::uint8_t kind, ByteView header, std::span<const std::vector<Bytes>> levels,
                               deflate::RecordScratch& scratch) {
    // Built in place behind the seal's room. Head: the header, one count byte per level, a
    // zero byte when that leaves the length odd, then the length words (filled in as the
    // pieces are made), zero bytes to a multiple of 4 of the record.
    std::size_t word_count = 0;
    for (const auto& level : levels) word_count += 1 + level.size();
    // The seal's room and the header are made at once: growing a 4-byte vector by the header
    // makes g++ 12's optimizer see an out-of-bounds copy that cannot happen.
    SealedRecord record(SEAL_SIZE + header.size(), 0);
    std::copy(header.begin(), header.end(), record.begin() + SEAL_SIZE);
    for (const auto& level : levels) record.push_back(static_cast<std::uint8_t>(level.size() & 0xFF));
    if (record.size() % 2 == 1) record.push_back(0);
    const std::size_t words_at = record.size();
    record.resize(words_at + 2 * word_count, 0);
    while (record.size() % 4 != 0) record.push_back(0);

    std::size_t word = words_at;
    const auto set_word = [&](std::size_t value) {
        set_u16be(record, word, narrow<std::uint16_t>(value));
        word += 2;
    };
    // Appends a piece at the record's end, padded to a multiple of 4, its 4-byte groups
    // reversed when it is coded.
    const auto append_piece = [&](ByteView piece, bool coded) {
        deflate::Padded padded = deflate::pad4(piece, record.size());
        if (coded) deflate::reverse_words(padded.bytes);
        put_bytes(record, padded.bytes);
        return padded.bytes.size();
    };

    for (const auto& level : levels) {
        const std::span<std::vector<deflate::Token>> tokens = scratch.pieces(level.size());
        for (std::size_t i = 0; i < level.size(); ++i) deflate::tokenize(level[i], scratch.tables, tokens[i]);
        const deflate::HuffmanCode code = deflate::build_code(tokens);
        set_word(append_piece(deflate::write_code(code).bytes, true));
        const deflate::BlockCoder coder(code);
        Bytes& coded = scratch.coded;
        for (std::size_t i = 0; i < level.size(); ++i) {
            coded.clear();
            coder.append(tokens[i], coded);
            const std::size_t raw = level[i].size();
            // A stored chunk's word is its raw length, which must not look like a coded one.
            if (coded.size() < raw || raw % 4 == 0) {
                set_word(append_piece(coded, true));
            } else {
                append_piece(level[i], false);
                set_word(raw);
            }
        }
    }
    seal_in_place(kind, record);
    return record;
}

std::size_t encode_text(std::uint8_t charset, std::string_view text, Bytes& out) {
    if (charset != Charset::LATIN1 && charset != Charset::WINDOWS_1252) {
        put_bytes(out, as_bytes(text));
        return 0;
    }
    std::size_t replaced = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto ascii = static_cast<std::uint8_t>(text[at]);
        if (ascii < 0x80) {  // the same byte in both code pages
            out.push_back(ascii);
            ++at;
            continue;
        }
        const utf8::Decoded d = utf8::decode_one(text, at);
        at += d.length;
        std::optional<std::uint8_t> byte;
        if (charset == Charset::LATIN1) {
            if (d.valid && d.value < 0x100) byte = static_cast<std::uint8_t>(d.value);
        } else if (d.valid) {
            byte = pdb::cp1252_byte(d.value);
        }
        if (!byte) ++replaced;
        out.push_back(byte.value_or('?'));
    }
    return replaced;
}

}  // namespace quorbel_format::names
