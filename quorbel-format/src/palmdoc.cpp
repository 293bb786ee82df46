#include "quorbel_format/palmdoc.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "common_prefix.hpp"

namespace quorbel_format::palmdoc {

namespace {

constexpr std::size_t MAX_DISTANCE = 2047;
constexpr std::size_t MIN_MATCH = 3;
constexpr std::size_t MAX_MATCH = 10;
constexpr std::size_t MAX_LITERAL_RUN = 8;
constexpr unsigned HASH_BITS = 12;
constexpr std::int32_t NONE = -1;

bool is_run_byte(std::uint8_t b) { return (b >= 0x01 && b <= 0x08) || b >= 0x80; }

std::size_t hash3(const std::uint8_t* p) {
    const std::uint32_t v = (static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
    return (v * 2654435761u) >> (32 - HASH_BITS);
}

// Chains of the earlier positions with the same 3-byte hash, newest first. Walking a chain
// meets the candidates nearest first, which is the order the match search needs. The heads
// (16 KB) are held in place: a record's text is at most 4 KB, and its chains cost no
// allocation of them.
class Chains {
public:
    explicit Chains(ByteView text) : text_(text), prev_(text.size(), NONE) { head_.fill(NONE); }

    // Adds every position below `end` that has three bytes after it.
    void add_up_to(std::size_t end) {
        for (; next_ < end && next_ + MIN_MATCH <= text_.size(); ++next_) {
            auto& head = head_[hash3(text_.data() + next_)];
            prev_[next_] = head;
            head = static_cast<std::int32_t>(next_);
        }
    }

    // The nearest longest match for position `a` (a + 3 <= size): (distance, length), or
    // length 0 when no earlier position within reach agrees on three bytes or more.
    std::pair<std::size_t, std::size_t> find(std::size_t a) const {
        const std::uint8_t* t = text_.data();
        const std::size_t limit = std::min(text_.size() - a, MAX_MATCH);
        std::size_t best_len = 0;
        std::size_t best_dist = 0;
        for (std::int32_t c = head_[hash3(t + a)]; c != NONE; c = prev_[static_cast<std::size_t>(c)]) {
            const auto i = static_cast<std::size_t>(c);
            if (a - i > MAX_DISTANCE) break;
            const std::size_t len = common_prefix(t + i, t + a, limit);
            if (len >= MIN_MATCH && len > best_len) {
                best_len = len;
                best_dist = a - i;
                if (len == limit) break;  // nothing farther can be strictly longer
            }
        }
        return {best_dist, best_len};
    }

private:
    ByteView text_;
    std::array<std::int32_t, std::size_t{1} << HASH_BITS> head_;
    std::vector<std::int32_t> prev_;
    std::size_t next_ = 0;
};

}  // namespace

Bytes compress(ByteView text) {
    const std::size_t n = text.size();
    Bytes out;
    out.reserve(n + n / 8 + 1);  // the most a text can take: a count byte per 8 bytes
    Chains chains(text);
    std::size_t a = 0;
    while (a < n) {
        if (a + MIN_MATCH <= n) {
            chains.add_up_to(a);
            const auto [dist, len] = chains.find(a);
            if (len >= MIN_MATCH) {
                put_u16be(out, static_cast<std::uint16_t>(0x8000 + (dist << 3) + (len - MIN_MATCH)));
                a += len;
                continue;
            }
        }
        const std::uint8_t c = text[a];
        if (c == 0x20 && a + 1 < n && text[a + 1] >= 0x40 && text[a + 1] <= 0x7F) {
            out.push_back(static_cast<std::uint8_t>(text[a + 1] + 0x80));
            a += 2;
        } else if (is_run_byte(c)) {
            std::size_t run = 1;
            while (run < MAX_LITERAL_RUN && a + run < n && is_run_byte(text[a + run])) ++run;
            out.push_back(static_cast<std::uint8_t>(run));
            put_bytes(out, text.subspan(a, run));
            a += run;
        } else {
            out.push_back(c);  // 00 and 09-7F stand for themselves
            ++a;
        }
    }
    // A database keeps every record: each holds only its own bytes.
    out.shrink_to_fit();
    return out;
}

Bytes record0(std::uint64_t text_length) {
    // A text too long for these fields makes too many records for the database, which
    // `pdb::write` refuses; the fields then keep their low bits.
    const std::uint64_t count = (text_length + RECORD_SIZE - 1) / RECORD_SIZE;
    Bytes out;
    out.reserve(16);
    put_u16be(out, 2);
    put_u16be(out, 0);
    put_u32be(out, static_cast<std::uint32_t>(text_length));
    put_u16be(out, static_cast<std::uint16_t>(count));
    put_u16be(out, static_cast<std::uint16_t>(RECORD_SIZE));
    put_u32be(out, 0);
    return out;
}

pdb::PalmDatabase database(std::string name, ByteView text, std::int64_t unix_time) {
    pdb::PalmDatabase db;
    db.name = std::move(name);
    db.type = TYPE;
    db.creator = CREATOR;
    db.fixed_stamps = false;
    db.unix_time = unix_time;
    db.records.reserve(1 + (text.size() + RECORD_SIZE - 1) / RECORD_SIZE);
    db.records.push_back(record0(text.size()));
    for (std::size_t at = 0; at < text.size(); at += RECORD_SIZE) {
        db.records.push_back(compress(text.subspan(at, std::min(RECORD_SIZE, text.size() - at))));
    }
    return db;
}

}  // namespace quorbel_format::palmdoc
