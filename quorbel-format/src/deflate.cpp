#include "quorbel_format/deflate.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>

#include "common_prefix.hpp"
#include "deflate_tables.hpp"
#include "quorbel_format/error.hpp"
#include "quorbel_format/internal_error.hpp"

namespace quorbel_format::deflate {

namespace {

// Bits filled from the least significant bit of each byte, appended to a byte buffer. The bits
// gather in a 64-bit word that is flushed 4 bytes at a time, so a put of up to 32 bits never
// overflows it.
class BitWriter {
public:
    explicit BitWriter(Bytes& out) : out_(out), at_(out.size()) {}
    // value holds `count` bits (at most 32), nothing above them.
    void put(std::uint32_t value, unsigned count) {
        acc_ |= static_cast<std::uint64_t>(value) << filled_;
        filled_ += count;
        bits_ += count;
        if (filled_ >= 32) {
            if (at_ + 4 > out_.size()) out_.resize(std::max(2 * out_.size(), at_ + 64));
            std::uint8_t* p = out_.data() + at_;
            p[0] = static_cast<std::uint8_t>(acc_);
            p[1] = static_cast<std::uint8_t>(acc_ >> 8);
            p[2] = static_cast<std::uint8_t>(acc_ >> 16);
            p[3] = static_cast<std::uint8_t>(acc_ >> 24);
            at_ += 4;
            acc_ >>= 32;
            filled_ -= 32;
        }
    }
    [[nodiscard]] std::size_t bits() const { return bits_; }
    // Ends the bits with a last partial byte whose unused high bits are 0, and cuts the buffer
    // to the bytes written.
    void finish() {
        out_.resize(std::max(out_.size(), at_ + 4));
        for (; filled_ > 0; filled_ = filled_ > 8 ? filled_ - 8 : 0) {
            out_[at_++] = static_cast<std::uint8_t>(acc_);
            acc_ >>= 8;
        }
        out_.resize(at_);
    }

private:
    Bytes& out_;
    std::size_t at_;  // where the next flushed byte goes
    std::uint64_t acc_ = 0;
    unsigned filled_ = 0;
    std::size_t bits_ = 0;
};

std::uint32_t load_u32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

std::uint16_t load_u16(const std::uint8_t* p) {
    std::uint16_t v = 0;
    std::memcpy(&v, p, 2);
    return v;
}

}  // namespace

std::uint16_t length_symbol(std::size_t length) {
    if (length < MIN_MATCH || length > MAX_MATCH) internal_error("match length out of range");
    return LENGTH_SYMBOL_OF[length];
}

std::uint16_t distance_symbol(std::size_t distance) {
    if (distance < 1 || distance > MAX_DISTANCE) internal_error("match distance out of range");
    const std::size_t d = distance - 1;
    if (d < 4) return static_cast<std::uint16_t>(d);
    const auto top = static_cast<unsigned>(std::bit_width(d) - 1);  // 2 .. 14
    return static_cast<std::uint16_t>(2 * top + ((d >> (top - 1)) & 1));
}

// ---- Match finding -------------------------------------------------------------------------

void MatchTables::start(std::size_t piece_length) {
    // Links of the previous piece stay below the new base. When the stamps would run out,
    // the head table is cleared once and the stamps start over.
    const std::uint64_t next_base = static_cast<std::uint64_t>(base_) + length_;
    if (next_base + piece_length >= std::numeric_limits<std::uint32_t>::max()) {
        head_.fill(0);
        base_ = 1;
    } else {
        base_ = static_cast<std::uint32_t>(next_base);
    }
    if (piece_length + 1 >= std::numeric_limits<std::uint32_t>::max()) internal_error("piece too long");
    length_ = piece_length;
    // Every chain entry is written when its position is inserted, before anything reads it.
    if (chain_room_ < piece_length) {
        chain_ = std::make_unique_for_overwrite<std::uint32_t[]>(piece_length);
        chain_room_ = piece_length;
    }
}

void MatchTables::insert(ByteView piece, std::size_t p) {
    if (p + MIN_MATCH > length_) return;
    const std::size_t h = hash_at(piece, p);
    const std::span<std::uint32_t> head = heads();
    links()[p] = head[h];
    head[h] = base_ + static_cast<std::uint32_t>(p);
}

void MatchTables::insert_run(ByteView piece, std::size_t from, std::size_t to) {
    to = std::min(to, length_ >= MIN_MATCH ? length_ - MIN_MATCH + 1 : 0);
    const std::span<std::uint32_t> head = heads();
    const std::span<std::uint32_t> chain = links();
    for (std::size_t p = from; p < to; ++p) {
        const std::size_t h = hash_at(piece, p);
        chain[p] = head[h];
        head[h] = base_ + static_cast<std::uint32_t>(p);
    }
}

Match longest_match(ByteView piece, std::size_t p, const MatchTables& tables, std::size_t longer_than) {
    const std::size_t n = piece.size();
    if (p + MIN_MATCH > n) return {};
    const std::size_t max_len = std::min(n - p, MAX_MATCH);
    // Candidates shorter than 3 bytes are never a match, so the search starts from 2 at least.
    std::size_t best = std::max(longer_than, MIN_MATCH - 1);
    if (best >= max_len) return {};
    const std::uint8_t* here = piece.data() + p;
    const std::uint32_t base = tables.base();
    // The chain runs newest first, so the first link farther back than 32768 bytes ends the
    // search like the end of the chain does.
    const std::uint32_t stop = base + static_cast<std::uint32_t>(p > MAX_DISTANCE ? p - MAX_DISTANCE : 0);
    std::uint32_t link = tables.raw_head(hash_at(piece, p));
    std::size_t tries = 0;
    // The next candidate, nullptr past the last one to try.
    const auto next_candidate = [&]() -> const std::uint8_t* {
        if (tries == MAX_CHAIN || link < stop) return nullptr;
        ++tries;
        const std::size_t candidate = link - base;
        if (candidate >= p) internal_error("match candidate not before its position");
        link = tables.raw_next(candidate);
        return piece.data() + candidate;
    };
    std::size_t best_distance = 0;
    if (best < MIN_MATCH) {
        // The nearest candidate that has the first 3 bytes is the first match.
        while (best_distance == 0) {
            const std::uint8_t* there = next_candidate();
            if (there == nullptr) return {};
            if (load_u16(there) == load_u16(here) && there[2] == here[2]) {
                best = common_prefix(there, here, max_len);
                best_distance = static_cast<std::size_t>(here - there);
            }
        }
        if (best == max_len) return {best, best_distance};
    }
    // Only a candidate that also matches the 4 bytes that end at the best length so far can be
    // strictly longer.
    std::uint32_t tail = load_u32(here + best - 3);
    for (const std::uint8_t* there = next_candidate(); there != nullptr; there = next_candidate()) {
        if (load_u32(there + best - 3) != tail) continue;
        const std::size_t len = common_prefix(there, here, max_len);
        if (len > best) {
            best = len;
            best_distance = static_cast<std::size_t>(here - there);
            if (len == max_len) break;
            tail = load_u32(here + best - 3);
        }
    }
    if (best_distance == 0) return {};
    return {best, best_distance};
}

std::vector<Token> tokenize(ByteView piece) {
    MatchTables tables;
    return tokenize(piece, tables);
}

std::vector<Token> tokenize(ByteView piece, MatchTables& tables) {
    std::vector<Token> tokens;
    tokenize(piece, tables, tokens);
    return tokens;
}

void tokenize(ByteView piece, MatchTables& tables, std::vector<Token>& tokens) {
    const std::size_t n = piece.size();
    tables.start(n);
    tokens.clear();
    tokens.reserve(n / 4 + 1);
    std::size_t i = 0;
    // The look-ahead match of the previous step, still valid: nothing is inserted between
    // finding it and coming back to its position.
    std::optional<Match> ahead;
    while (i < n) {
        const Match m = ahead ? *ahead : longest_match(piece, i, tables);
        ahead.reset();
        if (m.length >= MIN_MATCH) {
            tables.insert(piece, i);
            if (m.length <= 128 && i + 1 < n) {
                // Only a longer match at the next position changes the choice.
                const Match next = longest_match(piece, i + 1, tables, m.length);
                if (next.length != 0) {
                    tokens.push_back(literal_token(piece[i]));
                    ahead = next;
                    ++i;
                    continue;
                }
            }
            tokens.push_back(match_token(static_cast<std::uint16_t>(m.length),
                                         static_cast<std::uint16_t>(m.distance)));
            tables.insert_run(piece, i + 1, i + m.length);
            i += m.length;
        } else {
            tables.insert(piece, i);
            tokens.push_back(literal_token(piece[i]));
            ++i;
        }
    }
}

// ---- Codes ---------------------------------------------------------------------------------

namespace {

// The working rows of the code builder, one entry per node (the symbols 0 .. n-1, then the
// internal nodes from n + 1) or per place. A node's key is its 16-bit frequency in the high
// half and its depth in the low half, so that one comparison of keys orders nodes by
// frequency, then by depth. The queue is a 1-based heap of entries that hold a node's key in
// their high half and the node in their low half, so that the heap is ordered without a look-up
// of its nodes; the sorted row takes the nodes as they leave the queue, from the back. Only the
// lengths need zeros on entry (a symbol without a count gets none written): every other entry
// is written before it is read.
struct CodeRows {
    std::span<std::uint64_t> queue;
    std::span<std::uint32_t> parent;
    std::span<std::uint8_t> len;
    std::span<std::uint32_t> sorted;
};

// The rows of an alphabet of at most LITLEN_SYMBOLS symbols, held in place (every code of a
// document is one of these), so that building a code allocates nothing. Only the lengths of
// the alphabet's own nodes are cleared: the distance and code-length alphabets use a tenth of
// them.
struct SmallCodeRows {
    static constexpr std::size_t NODES = 2 * LITLEN_SYMBOLS + 1;
    std::array<std::uint64_t, NODES> queue;
    std::array<std::uint32_t, NODES> parent;
    std::array<std::uint8_t, NODES> len;
    std::array<std::uint32_t, NODES> sorted;
    [[nodiscard]] CodeRows rows(std::size_t n) {
        const std::size_t nodes = std::min(2 * n + 1, NODES);
        std::fill_n(len.begin(), nodes, std::uint8_t{0});
        return {std::span(queue).first(nodes), std::span(parent).first(nodes), std::span(len).first(nodes),
                std::span(sorted).first(nodes)};
    }
};

void check_alphabet(std::size_t n, unsigned limit) {
    if (n < 2 || limit < 1 || limit > MAX_CODE_BITS || (std::size_t{1} << limit) < n) {
        internal_error("code lengths asked of an impossible alphabet");
    }
}

// The lengths of code_lengths written to out (n entries), built in the given rows.
void code_lengths_in(std::span<const std::uint32_t> frequencies, unsigned limit, CodeRows rows,
                     std::span<std::uint8_t> out) {
    const std::size_t n = frequencies.size();
    check_alphabet(n, limit);
    // Every index below is a node, under 2n + 1: the rows are checked once here, and read
    // through plain pointers in the loops.
    const std::size_t nodes = 2 * n + 1;
    if (rows.queue.size() < nodes || rows.parent.size() < nodes || rows.len.size() < nodes ||
        rows.sorted.size() < nodes || out.size() < n) {
        internal_error("code builder rows shorter than the alphabet's nodes");
    }
    std::uint64_t* const queue = rows.queue.data();
    std::uint32_t* const parent = rows.parent.data();
    std::uint8_t* const len = rows.len.data();
    std::uint32_t* const sorted = rows.sorted.data();
    const std::uint32_t* const counts = frequencies.data();
    std::size_t heap_len = 0;
    const auto key_of = [](std::uint64_t entry) { return static_cast<std::uint32_t>(entry >> 32); };
    const auto node_of = [](std::uint64_t entry) { return static_cast<std::uint32_t>(entry); };
    const auto entry_of = [](std::uint32_t key, std::size_t node) { return std::uint64_t{key} << 32 | node; };

    // Frequencies are 16-bit counts; a symbol's depth is 0. The symbols go by groups of
    // eight, and a whole group without a count (most of an alphabet, in a short text) is
    // passed over at once.
    for (std::size_t group = 0; group < n; group += 8) {
        const std::size_t group_end = std::min(n, group + 8);
        if (group_end - group == 8) {
            // Four 8-byte loads of two counts each, the high halves of the counts masked off.
            std::array<std::uint64_t, 4> words{};
            std::memcpy(words.data(), counts + group, sizeof words);
            if (((words[0] | words[1] | words[2] | words[3]) & 0x0000FFFF0000FFFFu) == 0) continue;
        }
        for (std::size_t s = group; s < group_end; ++s) {
            const std::uint32_t freq = counts[s] & 0xFFFF;
            if (freq == 0) continue;
            const std::uint32_t key = freq << 16;
            // Insert at the end and move up past every parent of a strictly greater frequency.
            std::size_t k = ++heap_len;
            while (k > 1 && key_of(queue[k / 2]) > key) {
                queue[k] = queue[k / 2];
                k /= 2;
            }
            queue[k] = entry_of(key, s);
        }
    }
    if (heap_len == 0) {
        queue[1] = entry_of(1u << 16, 0);
        queue[2] = entry_of(1u << 16, 1);
        heap_len = 2;
    } else if (heap_len == 1) {
        const std::size_t s = node_of(queue[1]);
        queue[2] = entry_of(key_of(queue[1]), s == 0 ? 1 : 0);
        heap_len = 2;
    }

    // Each pop leaves behind the last entry of the queue one whose key is above every node's,
    // so that a last child without a sibling needs no test of its own: it is the lesser one.
    // (Until the first pop nothing sinks, and so nothing reads past the last entry.)
    constexpr std::uint64_t PAST_LAST = ~std::uint64_t{0};
    const auto sink = [&](std::size_t k) {
        const std::uint64_t v = queue[k];
        const std::uint32_t v_key = key_of(v);
        std::size_t j = 2 * k;
        while (j <= heap_len) {
            // The lesser child: by frequency, then by depth.
            if (key_of(queue[j + 1]) < key_of(queue[j])) ++j;
            const std::uint64_t w = queue[j];
            if (v_key <= key_of(w)) break;
            queue[k] = w;
            k = j;
            j *= 2;
        }
        queue[k] = v;
    };

    std::size_t heap_max = 2 * n;
    std::size_t node = n + 1;
    do {
        const std::uint64_t a = queue[1];
        queue[1] = queue[heap_len];
        queue[heap_len--] = PAST_LAST;
        sink(1);
        const std::uint64_t b = queue[1];
        sorted[--heap_max] = node_of(a);
        sorted[--heap_max] = node_of(b);
        // The frequencies add modulo 65536; the depth is one more than the deeper child's.
        const std::uint32_t freq = ((key_of(a) >> 16) + (key_of(b) >> 16)) & 0xFFFF;
        const std::uint32_t depth = std::max(key_of(a) & 0xFFFF, key_of(b) & 0xFFFF) + 1;
        parent[node_of(a)] = static_cast<std::uint32_t>(node);
        parent[node_of(b)] = static_cast<std::uint32_t>(node);
        queue[1] = entry_of(freq << 16 | depth, node++);
        sink(1);
    } while (heap_len >= 2);
    sorted[--heap_max] = node_of(queue[1]);

    // Lengths from the root down, cut to the limit.
    std::array<int, MAX_CODE_BITS + 1> count{};
    int overflow = 0;
    len[sorted[heap_max]] = 0;
    for (std::size_t h = heap_max + 1; h < 2 * n; ++h) {
        const std::size_t v = sorted[h];
        unsigned bits = len[parent[v]] + 1u;
        if (bits > limit) {
            bits = limit;
            ++overflow;
        }
        len[v] = static_cast<std::uint8_t>(bits);
        if (v < n) ++count[bits];
    }
    if (overflow > 0) {
        do {
            unsigned bits = limit - 1;
            while (count[bits] == 0) {
                if (bits == 1) internal_error("code length repair found no shorter code");
                --bits;
            }
            --count[bits];
            count[bits + 1] += 2;
            --count[limit];
            overflow -= 2;
        } while (overflow > 0);
        std::size_t h = 2 * n;
        for (unsigned bits = limit; bits != 0; --bits) {
            int c = count[bits];
            while (c != 0) {
                if (h <= heap_max + 1) internal_error("code length repair ran out of symbols");
                const std::size_t m = sorted[--h];
                if (m >= n) continue;
                len[m] = static_cast<std::uint8_t>(bits);
                --c;
            }
        }
    }
    std::copy_n(len, n, out.begin());
}

// The lengths of an alphabet of at most LITLEN_SYMBOLS symbols, without allocating.
void small_code_lengths(std::span<const std::uint32_t> frequencies, unsigned limit, std::span<std::uint8_t> out) {
    if (frequencies.size() > LITLEN_SYMBOLS || out.size() != frequencies.size()) {
        internal_error("code lengths asked of an impossible alphabet");
    }
    SmallCodeRows rows;
    code_lengths_in(frequencies, limit, rows.rows(frequencies.size()), out);
}

// The codes of canonical_codes written to out (as many entries as lengths). A symbol is
// taken without a test of its own: a length above 15 shows in the lengths or'ed together, and
// reverse_bits gives a symbol of length 0 the code 0. The lengths go by groups of eight, and a
// group of unused symbols (most of an alphabet, in a short text) is passed over at once.
void canonical_codes_in(std::span<const std::uint8_t> lengths, std::span<std::uint16_t> codes) {
    if (codes.size() < lengths.size()) internal_error("fewer codes than code lengths");
    const std::size_t n = lengths.size();
    const std::uint8_t* const in = lengths.data();
    std::uint16_t* const out = codes.data();
    // The count of each length; a group of eight unused symbols is passed over (no code counts
    // them), and those of a group in use are counted at length 0, which no code reads.
    std::array<std::uint32_t, 32> count{};
    std::uint32_t* const count_of = count.data();
    unsigned seen = 0;
    each_in_used_groups(in, n, [&](std::size_t s) {
        const unsigned l = in[s];
        seen |= l;
        ++count_of[l & 31u];
    });
    if (seen > MAX_CODE_BITS) internal_error("code length above 15");
    std::array<std::uint32_t, MAX_CODE_BITS + 2> next{};
    for (unsigned l = 2; l <= MAX_CODE_BITS; ++l) next[l] = (next[l - 1] + count[l - 1]) << 1;
    std::uint32_t* const next_of = next.data();  // every length is 15 at most
    each_in_used_groups(
        in, n,
        [&](std::size_t s) {
            const unsigned l = in[s];
            out[s] = reverse_bits(static_cast<std::uint16_t>(next_of[l]++), l);
        },
        [out](std::size_t group) { std::fill_n(out + group, 8, std::uint16_t{0}); });
}

}  // namespace

std::vector<std::uint8_t> code_lengths(std::span<const std::uint32_t> frequencies, unsigned limit) {
    const std::size_t n = frequencies.size();
    check_alphabet(n, limit);
    std::vector<std::uint8_t> out(n, 0);
    if (n <= LITLEN_SYMBOLS) {
        small_code_lengths(frequencies, limit, out);
        return out;
    }
    const std::size_t nodes = 2 * n + 1;
    std::vector<std::uint64_t> queue(nodes, 0);
    std::vector<std::uint32_t> parent(nodes, 0);
    std::vector<std::uint8_t> len(nodes, 0);
    std::vector<std::uint32_t> sorted(nodes, 0);
    code_lengths_in(frequencies, limit, {queue, parent, len, sorted}, out);
    return out;
}

std::vector<std::uint16_t> canonical_codes(std::span<const std::uint8_t> lengths) {
    std::vector<std::uint16_t> codes(lengths.size(), 0);
    canonical_codes_in(lengths, codes);
    return codes;
}

HuffmanCode build_code(std::span<const std::vector<Token>> pieces) {
    std::array<std::uint32_t, LITLEN_SYMBOLS> litlen{};
    std::array<std::uint32_t, DISTANCE_SYMBOLS> dist{};
    for (const auto& tokens : pieces) {
        for (const Token& t : tokens) {
            if (t.kind == LITERAL) {
                ++litlen[t.literal];
            } else {
                ++litlen[length_symbol(t.length)];
                ++dist[distance_symbol(t.distance)];
            }
        }
        ++litlen[END_OF_PIECE];
    }
    HuffmanCode code;
    small_code_lengths(litlen, MAX_CODE_BITS, code.litlen_lengths);
    small_code_lengths(dist, MAX_CODE_BITS, code.distance_lengths);
    canonical_codes_in(code.litlen_lengths, code.litlen_codes);
    canonical_codes_in(code.distance_lengths, code.distance_codes);
    return code;
}

namespace {

// The run-length items of a code description, held in place: at most one item per length.
class DescriptionRuns {
public:
    void push_back(LengthRun run) {
        if (size_ == items_.size()) internal_error("more length runs than lengths");
        items_[size_++] = run;
    }
    [[nodiscard]] std::span<const LengthRun> items() const { return std::span(items_).first(size_); }

private:
    std::array<LengthRun, LITLEN_SYMBOLS + DISTANCE_SYMBOLS> items_{};
    std::size_t size_ = 0;
};

// Appends the run-length coding of `length_runs` to out (a vector whose room the caller takes,
// or the runs of a description: at most one item per length).
template <class Runs>
void append_length_runs(std::span<const std::uint8_t> lengths, Runs& out) {
    if (lengths.size() < 2) {
        internal_error(function_name(0x1009b210) + " on " + std::to_string(lengths.size()) +
                       " code length(s): not ported");
    }
    const auto literal = [&](std::uint8_t v) { out.push_back({v, 0, 0}); };
    std::size_t i = 0;
    while (i < lengths.size()) {
        const std::uint8_t v = lengths[i];
        // The run of equal lengths: each the same as the next (the lengths read a word at a time).
        std::size_t n = 1 + common_prefix(lengths.data() + i, lengths.data() + i + 1, lengths.size() - i - 1);
        i += n;
        if (v != 0) {
            literal(v);
            std::size_t r = n - 1;
            while (r >= 7) {
                out.push_back({16, 3, 2});
                r -= 6;
            }
            if (r >= 3) {
                out.push_back({16, static_cast<std::uint8_t>(r - 3), 2});
            } else {
                for (; r > 0; --r) literal(v);
            }
            continue;
        }
        if (n <= 2) {
            for (; n > 0; --n) literal(0);
            continue;
        }
        while (n >= 139) {
            out.push_back({18, 127, 7});
            n -= 138;
        }
        if (n <= 2) {
            for (; n > 0; --n) literal(0);
        } else if (n <= 10) {
            out.push_back({17, static_cast<std::uint8_t>(n - 3), 3});
        } else {
            out.push_back({18, static_cast<std::uint8_t>(n - 11), 7});
        }
    }
}

}  // namespace

std::vector<LengthRun> length_runs(std::span<const std::uint8_t> lengths) {
    std::vector<LengthRun> out;
    out.reserve(lengths.size());
    append_length_runs(lengths, out);
    return out;
}

CodeDescription write_code(const HuffmanCode& code) {
    std::size_t hlit = 257;
    for (std::size_t s = LITLEN_SYMBOLS; s > 257; --s) {
        if (code.litlen_lengths[s - 1] != 0) {
            hlit = s;
            break;
        }
    }
    std::size_t hdist = 1;
    for (std::size_t s = DISTANCE_SYMBOLS; s > 1; --s) {
        if (code.distance_lengths[s - 1] != 0) {
            hdist = s;
            break;
        }
    }
    // The two lists are run-coded separately: no run crosses from one to the other.
    DescriptionRuns description;
    append_length_runs(std::span(code.litlen_lengths).first(hlit), description);
    append_length_runs(std::span(code.distance_lengths).first(hdist), description);
    const std::span<const LengthRun> runs = description.items();

    std::array<std::uint32_t, CODE_LENGTH_SYMBOLS> freq{};
    for (const auto& r : runs) ++freq[r.symbol];
    std::array<std::uint8_t, CODE_LENGTH_SYMBOLS> cl_lengths{};
    small_code_lengths(freq, MAX_CODE_LENGTH_BITS, cl_lengths);
    std::array<std::uint16_t, CODE_LENGTH_SYMBOLS> cl_codes{};
    canonical_codes_in(cl_lengths, cl_codes);
    std::size_t hclen = 4;
    for (std::size_t k = CODE_LENGTH_SYMBOLS; k > 4; --k) {
        if (cl_lengths[CODE_LENGTH_ORDER[k - 1]] != 0) {
            hclen = k;
            break;
        }
    }

    CodeDescription out;
    BitWriter w(out.bytes);
    w.put(static_cast<std::uint32_t>(hlit - 257), 5);
    w.put(static_cast<std::uint32_t>(hdist - 1), 5);
    w.put(static_cast<std::uint32_t>(hclen - 4), 4);
    for (std::size_t k = 0; k < hclen; ++k) w.put(cl_lengths[CODE_LENGTH_ORDER[k]], 3);
    for (const auto& r : runs) {
        w.put(cl_codes[r.symbol], cl_lengths[r.symbol]);
        if (r.extra_bits != 0) w.put(r.extra, r.extra_bits);
    }
    out.bits = w.bits();
    w.finish();
    return out;
}

BlockCoder::BlockCoder(const HuffmanCode& code) {
    // Every symbol below is one of the alphabet's: the rows are read through plain pointers.
    const std::uint16_t* const codes = code.litlen_codes.data();
    const std::uint8_t* const lengths = code.litlen_lengths.data();
    const auto litlen = [&](std::size_t symbol) { return Bits{codes[symbol], lengths[symbol]}; };
    // The entries start without a code: a group of eight unused symbols is passed over.
    Bits* const literal = literal_.data();
    each_in_used_groups(lengths, literal_.size(), [&](std::size_t b) { literal[b] = litlen(b); });
    // The lengths of each length symbol that has a code, from its base to the next symbol's
    // (258 has a symbol of its own); the lengths of the others stay without a code.
    for (std::size_t i = 0; i < LENGTH_BASE.size(); ++i) {
        const Bits symbol = litlen(END_OF_PIECE + 1 + i);
        if (symbol.count == 0) continue;
        const std::size_t end = i + 1 < LENGTH_BASE.size() ? LENGTH_BASE[i + 1] : MAX_MATCH + 1;
        const std::size_t first = LENGTH_BASE[i];
        const unsigned count = symbol.count + LENGTH_EXTRA[i];
        Bits* const length = length_.data();
        for (std::size_t len = first; len < end; ++len) {
            length[len] = {symbol.value | static_cast<std::uint32_t>(len - first) << symbol.count, count};
        }
    }
    for (std::size_t ds = 0; ds < DISTANCE_SYMBOLS; ++ds) distance_[ds] = {code.distance_codes[ds], code.distance_lengths[ds]};
}

void BlockCoder::append(std::span<const Token> tokens, Bytes& out) const {
    BitWriter w(out);
    for (const Token& t : tokens) {
        if (t.kind == LITERAL) {
            const Bits bits = literal_[t.literal];
            if (bits.count == 0) internal_error("literal/length symbol without a code");
            w.put(bits.value, bits.count);
            continue;
        }
        if (t.length > MAX_MATCH) internal_error("match length out of range");
        const Bits length = length_[t.length];
        if (length.count == 0) internal_error("literal/length symbol without a code");
        w.put(length.value, length.count);
        const std::uint16_t ds = distance_symbol(t.distance);
        const Bits distance = distance_[ds];
        if (distance.count == 0) internal_error("distance symbol without a code");
        const auto extra = static_cast<std::uint32_t>(t.distance - DISTANCE_BASE[ds]);
        w.put(distance.value | extra << distance.count, distance.count + DISTANCE_EXTRA[ds]);
    }
    const Bits end = literal_[END_OF_PIECE];
    if (end.count == 0) internal_error("literal/length symbol without a code");
    w.put(end.value, end.count);
    w.finish();
}

Bytes encode_block(std::span<const Token> tokens, const HuffmanCode& code) {
    Bytes out;
    BlockCoder(code).append(tokens, out);
    return out;
}

// ---- Padding and word order ----------------------------------------------------------------

std::uint8_t append_pad(Bytes& out, ByteView piece, std::size_t offset) {
    static constexpr std::array<std::uint8_t, 3> FILLER = {0x83, 0x54, 0xCD};
    const std::size_t len = piece.size();
    const std::uint8_t p = pad_count(offset, len);
    if (p == 0) return 0;
    if (len < p) {
        out.insert(out.end(), FILLER.begin(), FILLER.begin() + p);
        return p;
    }
    const std::size_t r = offset % len;
    const std::size_t e = len - r >= p ? r : len - p;
    for (std::size_t i = 0; i < p; ++i) out.push_back(static_cast<std::uint8_t>(piece[e + i] ^ piece[i]));
    return p;
}

Padded pad4(ByteView piece, std::size_t offset) {
    Padded out;
    out.bytes.reserve(piece.size() + 3);
    put_bytes(out.bytes, piece);
    out.pad = append_pad(out.bytes, piece, offset);
    return out;
}

void reverse_words(std::span<std::uint8_t> bytes) {
    std::size_t i = 0;
    for (; i + 4 <= bytes.size(); i += 4) {
        std::swap(bytes[i], bytes[i + 3]);
        std::swap(bytes[i + 1], bytes[i + 2]);
    }
    std::reverse(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end());
}

}  // namespace quorbel_format::deflate
