#include "quorbel_format/read/text.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "parts.hpp"
#include "quorbel_format/text_record.hpp"

namespace quorbel_format {

TextBlockCache::Found TextBlockCache::append(std::uint32_t block, std::size_t from, std::size_t to, Bytes& out) {
    const std::lock_guard lock(mutex_);
    ++clock_;
    const auto found = index_.find(block);
    if (found == index_.end()) return Found::Missing;
    Entry& entry = entries_[found->second];
    entry.last_use = clock_;
    if (entry.bytes.size() < to) return Found::TooShort;
    out.insert(out.end(), entry.bytes.begin() + static_cast<std::ptrdiff_t>(from),
               entry.bytes.begin() + static_cast<std::ptrdiff_t>(to));
    return Found::Appended;
}

void TextBlockCache::insert(std::span<Insert> blocks) {
    const std::lock_guard lock(mutex_);
    for (Insert& item : blocks) insert_locked(item);
}

void TextBlockCache::insert_locked(Insert& item) {
    ++clock_;
    if (index_.contains(item.block)) return;
    if (entries_.size() < CAPACITY) {
        index_.emplace(item.block, entries_.size());
        entries_.push_back(Entry{std::move(item.bytes), item.block, clock_});
        return;
    }
    // The first entry of the smallest last use.
    const auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                         [](const Entry& a, const Entry& b) { return a.last_use < b.last_use; });
    const auto at = static_cast<std::size_t>(oldest - entries_.begin());
    index_.erase(oldest->block);
    index_.emplace(item.block, at);
    *oldest = Entry{std::move(item.bytes), item.block, clock_};
}

std::size_t TextBlockCache::size() const {
    const std::lock_guard lock(mutex_);
    return entries_.size();
}

namespace reader {

namespace {

using BlockResult = tl::expected<Bytes, ReadError>;

// The eight blocks of one text record, each with its own result.
using RecordBlocks = std::array<BlockResult, BLOCKS_PER_RECORD>;

// The segment table of a text record, its ends checked.
[[nodiscard]] tl::expected<deflate::TextRecordHead, ReadError> head_of(ByteView record) {
    constexpr std::string_view HEADER = "text record header";
    auto head = deflate::read_text_head(record);
    if (!head) {
        const bool damaged = head.error() == deflate::HeadFault::NotText || head.error() == deflate::HeadFault::Length;
        return tl::unexpected(damaged ? ReadError::damaged(HEADER) : ReadError::truncated(HEADER));
    }
    const std::size_t k = head->segments;
    if (head->ends[k - 1] > record.size()) return tl::unexpected(ReadError::truncated("text record"));
    for (std::size_t j = 0; j < k; ++j) {
        const std::size_t previous = j == 0 ? 4 * head->words : head->ends[j - 1];
        if (head->ends[j] < previous) return tl::unexpected(ReadError::damaged("text record segment offsets"));
    }
    return *head;
}

// Decodes every block of a text record. A fault of the record as a whole is answered as the
// error; a fault of one block is that block's result only.
[[nodiscard]] tl::expected<RecordBlocks, ReadError> decode_record(ByteView record) {
    const auto head = head_of(record);
    if (!head) return tl::unexpected(head.error());
    const std::size_t model_start = 4 * head->words;
    const ByteView model = record.subspan(model_start, head->ends[0] - model_start);
    // The code description, decoded at the first coded block (its error, if any, answers every
    // coded block). Built in place: the tables' room is left uncleared until a build fills it.
    CodeTables tables;
    DecodeTable lengths_code;
    bool tables_read = false;
    std::optional<ReadError> tables_error;
    // Every coded block is decoded here, then kept in as many bytes as it holds. Left
    // uncleared: a block reads back only bytes it has decoded (a match reaching before its
    // first byte is an error).
    std::array<std::uint8_t, deflate::TEXT_BLOCK> window;

    RecordBlocks out;
    for (std::size_t j = 0; j < BLOCKS_PER_RECORD; ++j) {
        BlockResult& result = out[j];
        if (j + 1 >= head->segments) continue;
        const std::size_t from = head->ends[j];
        const ByteView segment = record.subspan(from, head->ends[j + 1] - from);
        const std::uint8_t flag = head->flags[j + 1];
        if (segment.empty()) continue;
        if (flag & deflate::SEGMENT_STORED) {
            const std::size_t pad = flag & deflate::SEGMENT_PAD;
            if (pad > segment.size() || segment.size() - pad > deflate::TEXT_BLOCK) {
                result = tl::unexpected(ReadError::damaged("text record stored block"));
            } else {
                result->assign(segment.begin(), segment.end() - static_cast<std::ptrdiff_t>(pad));
            }
            continue;
        }
        if (!tables_read) {
            tables_read = true;
            if (auto built = decode_table_into(model, tables, lengths_code); !built) tables_error = built.error();
        }
        if (tables_error) {
            result = tl::unexpected(*tables_error);
            continue;
        }
        const auto produced = decode_block(tables, segment, window, "text record block longer than 4 KB");
        if (!produced) {
            result = tl::unexpected(produced.error());
            continue;
        }
        result->assign(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(*produced));
    }
    return out;
}

// The blocks of the record that holds block b, or the fault of the record as a whole.
[[nodiscard]] tl::expected<RecordBlocks, ReadError> record_of_block(const Document& document, std::uint32_t b) {
    const Section text = document.fields().sections[0];
    const std::size_t r = b / BLOCKS_PER_RECORD;
    if (r >= text.count) return tl::unexpected(ReadError::damaged("text block past the records of section 0"));
    const auto record = document.record(std::size_t{text.first} + r);
    if (!record) return tl::unexpected(ReadError::damaged("text record past the last record"));
    document.parts().records_decoded.fetch_add(1, std::memory_order_relaxed);
    return decode_record(*record);
}

// Appends [from, to) of a decoded block, or answers its fault.
[[nodiscard]] tl::expected<void, ReadError> append_block(const BlockResult& block, std::size_t from,
                                                         std::size_t to, Bytes& out) {
    if (!block) return tl::unexpected(block.error());
    if (block->size() < to) return tl::unexpected(ReadError::truncated("text block"));
    out.insert(out.end(), block->begin() + static_cast<std::ptrdiff_t>(from),
               block->begin() + static_cast<std::ptrdiff_t>(to));
    return {};
}

}  // namespace

tl::expected<void, ReadError> text_range(const Document& document, std::uint32_t start, std::uint32_t end,
                                         Bytes& out) {
    if (end < start || end > document.fields().text_length) {
        return tl::unexpected(ReadError::damaged("text range past the end of the text"));
    }
    if (start == end) return {};
    if (const auto& palmdoc = document.palmdoc()) {
        out.insert(out.end(), palmdoc->text.begin() + start, palmdoc->text.begin() + end);
        return {};
    }
    TextBlockCache& cache = document.parts().text_cache;
    // Room for up to one record's text, growing geometrically so that many short ranges
    // appended to one buffer stay linear.
    const std::size_t room = std::min<std::size_t>(end - start, BLOCKS_PER_RECORD * deflate::TEXT_BLOCK);
    if (out.capacity() - out.size() < room) out.reserve(std::max(out.size() + room, 2 * out.capacity()));
    const auto last = static_cast<std::uint32_t>((end - 1) / deflate::TEXT_BLOCK);
    for (auto b = static_cast<std::uint32_t>(start / deflate::TEXT_BLOCK); b <= last; ++b) {
        const std::size_t block_start = std::size_t{b} * deflate::TEXT_BLOCK;
        const std::size_t from = std::max<std::size_t>(start, block_start) - block_start;
        const std::size_t to = std::min<std::size_t>(end, block_start + deflate::TEXT_BLOCK) - block_start;

        const auto found = cache.append(b, from, to, out);
        if (found == TextBlockCache::Found::Appended) continue;
        if (found == TextBlockCache::Found::TooShort) return tl::unexpected(ReadError::truncated("text block"));

        auto decoded = record_of_block(document, b);
        if (!decoded) return tl::unexpected(decoded.error());
        const std::size_t j = b % BLOCKS_PER_RECORD;
        const std::uint32_t first_block = b - static_cast<std::uint32_t>(j);
        BlockResult& asked = (*decoded)[j];
        const auto appended = append_block(asked, from, to, out);

        // The record's other decoded blocks in block order, then the block asked for.
        std::vector<TextBlockCache::Insert> inserts;
        for (std::size_t i = 0; i < BLOCKS_PER_RECORD; ++i) {
            BlockResult& block = (*decoded)[i];
            if (i != j && block && !block->empty()) {
                inserts.push_back({first_block + static_cast<std::uint32_t>(i), std::move(*block)});
            }
        }
        if (asked) inserts.push_back({b, std::move(*asked)});
        cache.insert(inserts);
        if (!appended) return appended;
    }
    return {};
}

}  // namespace reader

}  // namespace quorbel_format
