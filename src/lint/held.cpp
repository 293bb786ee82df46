#include "lint/held.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "quorbel_format/internal_error.hpp"
#include "quorbel_format/bytes.hpp"

namespace quorbel::lint::held {

namespace qf = quorbel_format;

namespace {

// The form of a held diagnostic, in its block:
//   code (number of a static text), severity (a byte), the flags below;
//   held whole: the number of the diagnostic among those held whole, nothing more;
//   else: the file (a value), the line and the column, the fields (their count, then per field
//   the number of its key and its value), the excerpt (its length and bytes), then the message,
//   cause and fix (numbers of templates).
// Numbers and lengths are written in 7-bit groups, the low group first, the high bit set on
// every group but the last. A value is its length times 2 and its bytes, or the number of the
// text kept once times 2 plus 1.
constexpr std::uint8_t HAS_FILE = 1;
constexpr std::uint8_t HAS_POSITION = 2;
constexpr std::uint8_t HAS_EXCERPT = 4;
constexpr std::uint8_t HAS_CAUSE = 8;
constexpr std::uint8_t HAS_FIX = 16;
constexpr std::uint8_t WHOLE = 32;
// A link finding: its kind (a byte), the number of its name table, the number of its file there,
// the line and the column, the numbers of its element and attribute (static texts), the numbers
// of its target and target page in its name table, where its link and anchor start in its texts,
// and its texts: their length, then 0 and their bytes, or the number of the shared block that
// holds them plus 1 and where they start in it.
constexpr std::uint8_t LINK = 64;

// In a template, HOLE and a slot stand for the value of that slot (the file, then the fields in
// order); HOLE and LITERAL for the byte HOLE itself.
constexpr char HOLE = '\x01';
constexpr std::uint8_t LITERAL = 0xFF;
constexpr std::size_t MOST_SLOTS = LITERAL;
// A value shorter than this is left in the text: a letter or two match too much of it.
constexpr std::size_t SHORTEST_HOLE = 2;

void put_number(std::string& out, std::uint64_t n) {
    while (n >= 0x80) {
        out.push_back(static_cast<char>((n & 0x7F) | 0x80));
        n >>= 7;
    }
    out.push_back(static_cast<char>(n));
}

// The same into room of at least MOST_NUMBER_BYTES at `at`, answering where it ends.
constexpr std::size_t MOST_NUMBER_BYTES = 10;
char* put_number(char* at, std::uint64_t n) {
    while (n >= 0x80) {
        *at++ = static_cast<char>((n & 0x7F) | 0x80);
        n >>= 7;
    }
    *at++ = static_cast<char>(n);
    return at;
}

// Reads what `Findings` wrote; a fault of the form is a fault of the program.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    [[nodiscard]] bool done() const { return at_ >= bytes_.size(); }

    std::uint8_t byte() {
        if (at_ >= bytes_.size()) qf::internal_error("a held diagnostic cut short");
        return static_cast<std::uint8_t>(bytes_[at_++]);
    }

    std::uint64_t number() {
        std::uint64_t n = 0;
        for (unsigned shift = 0;; shift += 7) {
            if (shift > 63) qf::internal_error("a held number too long");
            const std::uint8_t b = byte();
            n |= std::uint64_t{b & 0x7Fu} << shift;
            if ((b & 0x80) == 0) return n;
        }
    }

    std::uint32_t number32() { return qf::narrow<std::uint32_t>(number()); }

    std::string_view bytes(std::size_t count) {
        if (count > bytes_.size() - at_) qf::internal_error("a held text cut short");
        const std::string_view out = bytes_.substr(at_, count);
        at_ += count;
        return out;
    }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

}  // namespace

std::uint32_t Findings::text_id(std::string_view text) {
    if (const auto found = text_ids_.find(text); found != text_ids_.end()) return found->second;
    const std::uint32_t id = qf::narrow<std::uint32_t>(texts_.size());
    texts_.emplace_back(text);
    text_ids_.emplace(texts_.back(), id);
    shared_bytes_ += text.size();
    return id;
}

std::uint32_t Findings::static_id(std::string_view text) {
    for (std::size_t i = 0; i < statics_.size(); ++i) {
        if (statics_[i] == text) return static_cast<std::uint32_t>(i);
    }
    statics_.push_back(text);
    key_meetings_.emplace_back();
    return qf::narrow<std::uint32_t>(statics_.size() - 1);
}

void Findings::put_value(std::string& out, std::string_view value, Meetings& meetings) {
    if (value.size() > INLINE_VALUE) {
        if (meetings.last && texts_[*meetings.last] == value) {
            ++meetings.again;
            put_number(out, (std::uint64_t{*meetings.last} << 1) | 1);
            return;
        }
        if (const auto found = text_ids_.find(value); found != text_ids_.end()) {
            ++meetings.again;
            meetings.last = found->second;
            put_number(out, (std::uint64_t{found->second} << 1) | 1);
            return;
        }
        if (meetings.fresh < FRESH_VALUES || meetings.again >= meetings.fresh) {
            ++meetings.fresh;
            const std::uint32_t id = text_id(value);
            meetings.last = id;
            put_number(out, (std::uint64_t{id} << 1) | 1);
            return;
        }
    }
    put_number(out, std::uint64_t{value.size()} << 1);
    out.append(value);
}

void Findings::put_template(std::string& out, std::string_view text, const std::vector<std::string_view>& values) {
    std::vector<Occurrence>& found = found_;
    found.clear();
    for (std::size_t slot = 0; slot < values.size() && slot < MOST_SLOTS; ++slot) {
        const std::string_view value = values[slot];
        if (value.size() < SHORTEST_HOLE) continue;
        for (std::size_t at = text.find(value); at != std::string_view::npos; at = text.find(value, at + value.size())) {
            found.push_back({at, value.size(), slot});
        }
    }
    // The first occurrence from the left, the longest of those that start together.
    std::sort(found.begin(), found.end(), [](const Occurrence& a, const Occurrence& b) {
        if (a.at != b.at) return a.at < b.at;
        if (a.length != b.length) return a.length > b.length;
        return a.slot < b.slot;
    });
    std::string& shape = shape_;
    shape.clear();
    const auto literal = [&shape](std::string_view part) {
        for (const char c : part) {
            shape.push_back(c);
            if (c == HOLE) shape.push_back(static_cast<char>(LITERAL));
        }
    };
    std::size_t done = 0;
    for (const Occurrence& o : found) {
        if (o.at < done) continue;
        literal(text.substr(done, o.at - done));
        shape.push_back(HOLE);
        shape.push_back(static_cast<char>(o.slot));
        done = o.at + o.length;
    }
    literal(text.substr(done));
    put_number(out, text_id(shape));
}

namespace {

// Where a link finding's texts start in the shared block it came with, when they lie in it.
std::optional<std::size_t> offset_in_block(const LinkFinding& f) {
    if (!f.text_block) return std::nullopt;
    const auto begin = reinterpret_cast<std::uintptr_t>(f.text_block->data());
    const auto at = reinterpret_cast<std::uintptr_t>(f.texts.data());
    if (at < begin || at - begin > f.text_block->size() || f.texts.size() > f.text_block->size() - (at - begin)) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(at - begin);
}

}  // namespace

std::string& Findings::block_for(std::size_t bytes) {
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < bytes) {
        blocks_.emplace_back().reserve(std::max(BLOCK_BYTES, bytes));
    }
    return blocks_.back();
}

void Findings::push_back(const Diagnostic& diagnostic) {
    append(diagnostic);
    ++count_;
}

void Findings::push_back(const Finding& finding) {
    if (const LinkFinding* link = finding.link()) {
        append(*link);
    } else {
        append(*finding.diagnostic());
    }
    ++count_;
}

void Findings::append(const LinkFinding& f) {
    // The findings of a document share one table and come one after the other: a table other
    // than the last one's is numbered anew (at most once per finding, without a search).
    if (tables_.empty() || tables_.back() != f.names) tables_.push_back(f.names);
    const std::size_t table = tables_.size() - 1;
    // The code, element and attribute of the last link finding, by where their static texts are.
    const std::string_view code = code_of(f);
    const auto known = [this](std::string_view text, LinkStatic& last) {
        if (last.text.data() != text.data() || last.text.size() != text.size()) last = {text, static_id(text)};
        return last.id;
    };
    // Every field but the texts is a number or a byte: 16 of them at most.
    std::array<char, 16 * MOST_NUMBER_BYTES> head{};
    char* at = head.data();
    at = put_number(at, known(code, link_statics_[0]));
    *at++ = static_cast<char>(severity_of(f));
    *at++ = static_cast<char>(LINK);
    *at++ = static_cast<char>(f.kind);
    at = put_number(at, table);
    at = put_number(at, f.file);
    at = put_number(at, f.position.line);
    at = put_number(at, f.position.column);
    at = put_number(at, known(f.element, link_statics_[1]));
    at = put_number(at, known(f.attribute, link_statics_[2]));
    at = put_number(at, f.target);
    at = put_number(at, f.target_page);
    at = put_number(at, f.link_at);
    at = put_number(at, f.anchor_at);
    at = put_number(at, f.texts.size());
    // Texts that lie in the block they came with are viewed there: that block is kept, and
    // shared by the findings made with it, instead of a copy of each finding's texts.
    if (const std::optional<std::size_t> offset = offset_in_block(f)) {
        // The findings of one block come one after the other, as a rule: the last block is
        // found again without a look in the index.
        std::uint32_t id = 0;
        if (!text_blocks_.empty() && text_blocks_.back() == f.text_block) {
            id = static_cast<std::uint32_t>(text_blocks_.size() - 1);
        } else {
            const auto [found, fresh] = text_block_ids_.try_emplace(f.text_block.get(),
                                                                    static_cast<std::uint32_t>(text_blocks_.size()));
            if (fresh) {
                text_blocks_.push_back(f.text_block);
                shared_bytes_ += f.text_block->size();
            }
            id = found->second;
        }
        at = put_number(at, std::uint64_t{id} + 1);
        at = put_number(at, *offset);
        block_for(static_cast<std::size_t>(at - head.data())).append(head.data(), at);
        return;
    }
    *at++ = 0;
    const auto size = static_cast<std::size_t>(at - head.data());
    block_for(size + f.texts.size()).append(head.data(), size).append(f.texts);
}

void Findings::append(const Diagnostic& d) {
    std::string& out = scratch_;
    out.clear();
    put_number(out, static_id(d.code));
    out.push_back(static_cast<char>(d.severity));
    if (d.referenced_by || d.historic_text || d.fields.size() + 1 > MOST_SLOTS) {
        out.push_back(static_cast<char>(WHOLE));
        put_number(out, whole_.size());
        whole_.push_back(d);
    } else {
        std::uint8_t flags = 0;
        if (d.file) flags |= HAS_FILE;
        if (d.position) flags |= HAS_POSITION;
        if (d.excerpt) flags |= HAS_EXCERPT;
        if (d.cause) flags |= HAS_CAUSE;
        if (d.fix) flags |= HAS_FIX;
        out.push_back(static_cast<char>(flags));
        std::vector<std::string_view>& values = values_;
        values.clear();
        values.emplace_back(d.file ? std::string_view(*d.file) : std::string_view());
        if (d.file) put_value(out, *d.file, file_meetings_);
        if (d.position) {
            put_number(out, d.position->line);
            put_number(out, d.position->column);
        }
        put_number(out, d.fields.size());
        for (const auto& [key, value] : d.fields) {
            const std::uint32_t key_id = static_id(key);
            put_number(out, key_id);
            put_value(out, value, key_meetings_[key_id]);
            values.emplace_back(value);
        }
        if (d.excerpt) {
            put_number(out, d.excerpt->size());
            out.append(*d.excerpt);
        }
        put_template(out, d.message, values);
        if (d.cause) put_template(out, *d.cause, values);
        if (d.fix) put_template(out, *d.fix, values);
    }
    block_for(out.size()).append(out);
}

void Findings::clear() {
    blocks_.clear();
    whole_.clear();
    texts_.clear();
    text_ids_.clear();
    statics_.clear();
    key_meetings_.clear();
    file_meetings_ = {};
    tables_.clear();
    text_blocks_.clear();
    text_block_ids_.clear();
    for (LinkStatic& l : link_statics_) l = {};
    count_ = 0;
    shared_bytes_ = 0;
    scratch_ = std::string();
    values_ = {};
    found_ = {};
    shape_ = std::string();
}

void Findings::for_each(const std::function<void(const Diagnostic&)>& each) const {
    for_each(each, [&each](const LinkFinding& f) { each(whole(f)); });
}

void Findings::for_each(const std::function<void(const Diagnostic&)>& each,
                        const std::function<void(const LinkFinding&)>& each_link) const {
    const auto value = [this](Reader& in) -> std::string_view {
        const std::uint64_t n = in.number();
        if ((n & 1) == 0) return in.bytes(static_cast<std::size_t>(n >> 1));
        return texts_.at(static_cast<std::size_t>(n >> 1));
    };
    std::vector<std::string_view> values;
    const auto text = [this, &values](Reader& in) {
        const std::string_view shape = texts_.at(in.number32());
        std::string out;
        out.reserve(shape.size() + 32);
        for (std::size_t i = 0; i < shape.size(); ++i) {
            if (shape[i] != HOLE) {
                out.push_back(shape[i]);
                continue;
            }
            if (++i >= shape.size()) qf::internal_error("a held template cut short");
            const auto slot = static_cast<std::uint8_t>(shape[i]);
            if (slot == LITERAL) {
                out.push_back(HOLE);
            } else {
                out.append(values.at(slot));
            }
        }
        return out;
    };
    LinkFinding link;  // the last link finding read, its room kept
    for (const std::string& block : blocks_) {
        Reader in(block);
        while (!in.done()) {
            const std::string_view code = statics_.at(in.number32());
            const auto severity = static_cast<Severity>(in.byte());
            const std::uint8_t flags = in.byte();
            if ((flags & WHOLE) != 0) {
                each(whole_.at(static_cast<std::size_t>(in.number())));
                continue;
            }
            if ((flags & LINK) != 0) {
                const std::uint8_t kind = in.byte();
                if (kind > static_cast<std::uint8_t>(LinkFinding::Kind::MissingAnchor)) {
                    qf::internal_error("a held link finding of no kind");
                }
                link.kind = static_cast<LinkFinding::Kind>(kind);
                // The findings of a table come one after the other: its share is taken once.
                const std::shared_ptr<const LinkNames>& names = tables_.at(static_cast<std::size_t>(in.number()));
                if (link.names != names) link.names = names;
                link.file = in.number32();
                link.position.line = in.number32();
                link.position.column = in.number32();
                link.element = statics_.at(in.number32());
                link.attribute = statics_.at(in.number32());
                link.target = in.number32();
                link.target_page = in.number32();
                link.link_at = in.number32();
                link.anchor_at = in.number32();
                // Its texts viewed where they are held (the finding lives for the call only).
                const auto size = static_cast<std::size_t>(in.number());
                const std::uint64_t shared = in.number();
                if (shared == 0) {
                    link.text_block = nullptr;
                    link.texts = in.bytes(size);
                } else {
                    const std::shared_ptr<const std::string>& shared_block =
                        text_blocks_.at(static_cast<std::size_t>(shared - 1));
                    if (link.text_block != shared_block) link.text_block = shared_block;
                    const auto offset = static_cast<std::size_t>(in.number());
                    if (offset > shared_block->size() || size > shared_block->size() - offset) {
                        qf::internal_error("a held link finding's texts outside their block");
                    }
                    link.texts = std::string_view(*shared_block).substr(offset, size);
                }
                if (link.link_at > link.anchor_at || link.anchor_at > link.texts.size()) {
                    qf::internal_error("a held link finding's texts out of order");
                }
                each_link(link);
                continue;
            }
            Diagnostic d;
            d.code = code;
            d.severity = severity;
            values.clear();
            values.emplace_back();
            if ((flags & HAS_FILE) != 0) {
                values.back() = value(in);
                d.file = std::string(values.back());
            }
            if ((flags & HAS_POSITION) != 0) {
                const std::uint32_t line = in.number32();
                d.position = Position{line, in.number32()};
            }
            const std::size_t fields = static_cast<std::size_t>(in.number());
            d.fields.reserve(fields);
            for (std::size_t f = 0; f < fields; ++f) {
                const std::string_view key = statics_.at(in.number32());
                values.push_back(value(in));
                d.fields.emplace_back(key, std::string(values.back()));
            }
            if ((flags & HAS_EXCERPT) != 0) d.excerpt = std::string(in.bytes(static_cast<std::size_t>(in.number())));
            d.message = text(in);
            if ((flags & HAS_CAUSE) != 0) d.cause = text(in);
            if ((flags & HAS_FIX) != 0) d.fix = text(in);
            each(d);
        }
    }
}

void Findings::drop_codes(const std::function<bool(std::string_view code)>& drop) {
    Findings kept;
    for_each(
        [&](const Diagnostic& d) {
            if (!drop(d.code)) kept.push_back(d);
        },
        [&](const LinkFinding& f) {
            if (drop(code_of(f))) return;
            kept.append(f);
            ++kept.count_;
        });
    *this = std::move(kept);
}

std::size_t Findings::own_bytes() const {
    std::size_t bytes = 0;
    for (const std::string& block : blocks_) bytes += block.size();
    return bytes;
}

}  // namespace quorbel::lint::held
