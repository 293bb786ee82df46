/*
 * Packs the message texts of a list into one sealed record, or gives no record when there are
 * none. The texts present are checked first, then lay_out places them in chunks and notes their
 * offsets, and messages_record codes the offset table and the chunks. All of these are tokenized
 * before any is written, because a single code is built over them together. The record grows in
 * place and is sealed last.
 */
#include "conv/out/messages.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "quorbel_format/deflate.hpp"

namespace quorbel::conv::out {

namespace qf = quorbel_format;
namespace deflate = quorbel_format::deflate;

namespace {

// The record's first byte.
constexpr std::uint8_t MESSAGES_FORMAT = 4;

// Looks at the whole text, so a character that the later cut to a chunk would drop still refuses
// the list.
[[nodiscard]] qf::ConvResult<void> check_text(std::string_view text, bool list_not_utf8) {
    if (text.find("\xC2\x85") != std::string_view::npos || text.find("\xE2\x80\xA8") != std::string_view::npos)
        return qf::refuse("FUN_100595b0",
                          "a <Messages> text holding U+0085 or U+2028, which the XML reader of the DLL turns into a "
                          "line feed");
    // The cast matters where char is signed: a byte such as 0xE2 is negative there and would not
    // compare above 0x7F.
    if (list_not_utf8 && std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; }))
        return qf::refuse("FUN_100590c0",
                          "a <Messages> text over U+007F in a list whose charset conversion is not ported "
                          "(windows-1252, UTF-16, another declared charset, or UTF-8 that is not valid)");
    return {};
}

// The slot table and the chunks of the texts.
struct Pieces {
    // Zeroed at the start, so a slot that lay_out passes over keeps the offset 0 that stands for
    // no text.
    std::array<std::uint16_t, MESSAGE_OFFSETS> offsets{};
    std::vector<qf::Bytes> chunks;
};

// No text runs across the end of a chunk. After a first text of 100 bytes, s and d are both 102; a
// second of 1945 bytes still fits (2047 < 2048, with one byte left for its 0) and gets offset 102,
// while one of 1946 opens chunk 1 at offset 2048.
[[nodiscard]] Pieces lay_out(const ListOptions& options) {
    Pieces out;
    std::size_t s = 0;  // the running offset
    std::size_t d = 0;  // the size of the current chunk
    const auto append = [&](qf::Bytes& chunk, std::string_view text, std::size_t cut) {
        const std::string_view kept = text.substr(0, cut);
        chunk.insert(chunk.end(), kept.begin(), kept.end());
        chunk.push_back(0);
        return kept.size() + 1;
    };
    for (std::size_t slot = 0; slot < options.messages.size(); ++slot) {
        if (!options.messages[slot]) continue;
        const std::string_view text = *options.messages[slot];
        if (out.chunks.empty()) {
            // The extra 0 byte pushes the first text to offset 1. Without it that text would get
            // offset 0 and read as absent.
            qf::Bytes& chunk = out.chunks.emplace_back(1, std::uint8_t{0});
            append(chunk, text, MESSAGE_CHUNK - 2);
            out.offsets[slot] = 1;
            s = d = chunk.size();
        } else if (d + text.size() < MESSAGE_CHUNK) {
            out.offsets[slot] = qf::narrow<std::uint16_t>(s);
            const std::size_t stored = append(out.chunks.back(), text, MESSAGE_CHUNK - 1);
            s += stored;
            d += stored;
        } else {
            // s - d is where the current chunk begins, so the new one starts exactly 2048 further
            // on, whatever was left unused. This keeps the high bits of an offset equal to the
            // chunk number.
            const std::size_t base = s - d + MESSAGE_CHUNK;
            out.offsets[slot] = qf::narrow<std::uint16_t>(base);
            d = append(out.chunks.emplace_back(), text, MESSAGE_CHUNK - 1);
            s = base + d;
        }
    }
    return out;
}

}  // namespace

qf::ConvResult<std::optional<qf::SealedRecord>> messages_record(const ListOptions& options) {
    if (std::none_of(options.messages.begin(), options.messages.end(), [](const auto& m) { return m.has_value(); }))
        return std::optional<qf::SealedRecord>{};
    for (const auto& text : options.messages)
        if (text)
            if (auto checked = check_text(*text, options.list_not_utf8); !checked)
                return tl::unexpected(std::move(checked.error()));

    const Pieces laid = lay_out(options);
    qf::Bytes table(2 * MESSAGE_OFFSETS, 0);
    for (std::size_t i = 0; i < MESSAGE_OFFSETS; ++i) qf::set_u16be(table, 2 * i, laid.offsets[i]);

    std::vector<std::vector<deflate::Token>> tokens;
    tokens.reserve(1 + laid.chunks.size());
    deflate::MatchTables tables;
    tokens.push_back(deflate::tokenize(table, tables));
    for (const qf::Bytes& chunk : laid.chunks) tokens.push_back(deflate::tokenize(chunk, tables));
    const deflate::HuffmanCode code = deflate::build_code(tokens);

    // Built in place behind the seal's room: the head, its size words filled in as the pieces
    // are appended.
    const std::size_t n = laid.chunks.size();
    qf::SealedRecord record(qf::SEAL_SIZE, 0);
    record.push_back(MESSAGES_FORMAT);
    record.push_back(qf::narrow<std::uint8_t>(n));
    record.push_back(0);
    record.push_back(0);
    std::size_t word = record.size();
    // One size word each for the code, the table and the n chunks. With n = 1 the head is 4 + 6 =
    // 10 bytes and is padded to 12; with n = 2 it is 12 already.
    record.resize(record.size() + 2 * (n + 2), 0);
    while ((record.size() - qf::SEAL_SIZE) % 4 != 0) record.push_back(0);

    // Positions are taken without the seal's room. Each call fills the next size word, so the
    // calls must come in the order code, table, chunks, and number n + 2 in all.
    const auto append_piece = [&](qf::ByteView piece) {
        deflate::Padded padded = deflate::pad4(piece, record.size() - qf::SEAL_SIZE);
        deflate::reverse_words(padded.bytes);
        qf::put_bytes(record, padded.bytes);
        qf::set_u16be(record, word, qf::narrow<std::uint16_t>(padded.bytes.size() / 4));
        word += 2;
    };
    append_piece(deflate::write_code(code).bytes);
    const deflate::BlockCoder coder(code);
    qf::Bytes coded;
    for (const auto& piece : tokens) {
        coded.clear();
        coder.append(piece, coded);
        append_piece(coded);
    }
    qf::seal_in_place(qf::RecordKind::MESSAGES, record);
    return std::optional<qf::SealedRecord>(std::move(record));
}

}  // namespace quorbel::conv::out
