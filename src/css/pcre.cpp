#include "css/pcre.hpp"

#include <algorithm>
#include <functional>
#include <limits>

#include "quorbel_format/bytes.hpp"
#include "text.hpp"

namespace quorbel::css::pcre {

namespace qf = quorbel_format;

namespace {

constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();
// The stored states of one search take at most this many cells (16 MiB); a state that finds
// no room is simply not stored, which costs time, never a different answer. The deepest
// rows, whose states are met most often, fail first and so are stored first.
constexpr std::size_t CELL_BUDGET = std::size_t{1} << 22;
// Scratch memory above this many cells is given back after the search that needed it.
constexpr std::size_t KEPT_CELLS = std::size_t{1} << 16;

[[nodiscard]] constexpr std::uint8_t fold(std::uint8_t b) {
    return static_cast<std::uint8_t>(text::ascii_lower(static_cast<char>(b)));
}

[[nodiscard]] std::string_view as_text(qf::ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

[[nodiscard]] std::uint8_t byte_at(std::string_view text, std::size_t at) {
    return static_cast<std::uint8_t>(text[at]);
}

[[nodiscard]] bool is_repeat(ItemKind kind) { return kind != ItemKind::Literal && kind != ItemKind::Any; }
[[nodiscard]] bool is_star(ItemKind kind) { return kind == ItemKind::StarByte || kind == ItemKind::StarAny; }

// Bytes of a literal run of `n` bytes in the stored layout: an op and a count per 255 bytes.
[[nodiscard]] std::size_t run_size(std::size_t n) { return n + 2 * ((n + 254) / 255); }

// The first scan: a byte outside the supported part is refused; otherwise the size of the
// program that the second scan builds (for an expression the second scan accepts).
[[nodiscard]] std::variant<std::size_t, Refusal> first_scan(std::string_view expression) {
    enum class Last : std::uint8_t { Nothing, Literal, Any, Repeat };
    std::size_t size = 7;  // the two brackets and the end
    std::size_t run = 0;
    Last last = Last::Nothing;
    for (const char c : expression) {
        switch (c) {
        case '$': case '+': case '^': case '(': case ')': case '[': case '\\': case '{': case '|':
            return Refusal{"a byte outside the supported subset (anchors, one-or-more, groups, classes, escapes, "
                           "counted repeats, alternatives)"};
        case '.':
            size += run_size(run);
            run = 0;
            size += 1;
            last = Last::Any;
            break;
        case '*':
        case '?':
            if (last == Last::Literal) {
                // The repeated byte leaves its run.
                size += run_size(run - 1) + 2;
                run = 0;
            } else if (last == Last::Any) {
                size += 1;
            }
            last = last == Last::Nothing ? Last::Nothing : Last::Repeat;
            break;
        default:
            ++run;
            last = Last::Literal;
            break;
        }
    }
    return size + run_size(run);
}

}  // namespace

Expression read_expression(std::string_view pattern, bool keep_case, bool slashed) {
    Expression out;
    out.text = pattern;
    if (!keep_case) out.compile_options |= CASELESS;
    const std::size_t last_slash = pattern.rfind('/');
    if (slashed && pattern.starts_with('/') && last_slash != 0 && last_slash != std::string_view::npos) {
        out.text = pattern.substr(1, last_slash - 1);
        for (const char letter : pattern.substr(last_slash + 1)) {
            switch (letter) {
            case 'i': out.compile_options |= CASELESS; break;
            case 'm': out.compile_options |= MULTILINE; break;
            case 's': out.compile_options |= DOTALL; break;
            case 'x': out.compile_options |= EXTENDED; break;
            case 'A': out.compile_options |= ANCHORED; break;
            case 'E': out.compile_options |= DOLLAR_ENDONLY; break;
            case 'X': out.compile_options |= EXTRA; break;
            case 'U': out.compile_options |= UNGREEDY; break;
            case '8': out.compile_options |= UTF8; break;
            case 'B': out.search_options |= NOTBOL; break;
            case 'Z': out.search_options |= NOTEOL; break;
            case 'N': out.search_options |= NOTEMPTY; break;
            default: break;
            }
        }
    }
    out.text = out.text.substr(0, out.text.find('\0'));
    return out;
}

Compiled compile(std::string_view expression, std::uint32_t options) {
    if ((options & UTF8) != 0) return StandardError{NO_UTF8};
    if ((options & (EXTENDED | UNGREEDY)) != 0) return Refusal{"extended or ungreedy matching"};
    const auto scanned = first_scan(expression);
    if (const auto* refusal = std::get_if<Refusal>(&scanned)) return *refusal;
    const std::size_t size = std::get<std::size_t>(scanned);
    if (size > MAX_PROGRAM_SIZE) return StandardError{TOO_LARGE};

    const bool caseless = (options & CASELESS) != 0;
    Program program;
    program.options = options;
    program.size = size;
    program.literals.reserve(expression.size());
    // Whether the last item is a literal run that the next literal byte extends.
    bool in_run = false;
    for (std::size_t at = 0; at < expression.size(); ++at) {
        const std::uint8_t b = byte_at(expression, at);
        if (b == '*' || b == '?') {
            if (program.items.empty()) return StandardError{NOTHING_TO_REPEAT};
            Item& last = program.items.back();
            if (is_repeat(last.kind)) return Refusal{"a repeat of a repeat"};
            if (at + 1 < expression.size() && expression[at + 1] == '?') return Refusal{"a lazy repeat"};
            const bool star = b == '*';
            if (last.kind == ItemKind::Any) {
                last.kind = star ? ItemKind::StarAny : ItemKind::QueryAny;
            } else {
                // The last byte of the run is split off into its own repeated item.
                const auto repeated = static_cast<std::uint8_t>(program.literals.back());
                program.literals.pop_back();
                if (--last.length == 0) program.items.pop_back();
                program.items.push_back({star ? ItemKind::StarByte : ItemKind::QueryByte, repeated, 0, 0});
            }
            program.repeat_items.push_back(qf::narrow<std::uint32_t>(program.items.size() - 1));
            in_run = false;
        } else if (b == '.') {
            program.items.push_back({ItemKind::Any, 0, 0, 0});
            in_run = false;
        } else {
            if (!in_run) {
                program.items.push_back({ItemKind::Literal, 0, qf::narrow<std::uint32_t>(program.literals.size()), 0});
                in_run = true;
            }
            program.literals.push_back(static_cast<char>(caseless ? fold(b) : b));
            ++program.items.back().length;
        }
    }

    const auto& items = program.items;
    const bool dotall = (options & DOTALL) != 0;
    const bool leading_any_star = !items.empty() && items.front().kind == ItemKind::StarAny;
    // A match after a leading ".*" that can cross line feeds could as well start at 0.
    program.anchored = (options & ANCHORED) != 0 || (leading_any_star && dotall);
    // Without dotall a leading ".*" could as well have started at the line's start.
    program.start_of_line = leading_any_star && !dotall;
    if (!items.empty() && items.front().kind == ItemKind::Literal) {
        program.first_byte = static_cast<std::uint8_t>(program.literals[items.front().offset]);
    }
    // The last byte of the last literal run, unless it is the first byte itself (the search
    // looks for it after the first byte).
    for (std::size_t i = items.size(); i-- > 0;) {
        if (items[i].kind != ItemKind::Literal) continue;
        if (i > 0 || items[i].length > 1) {
            program.required_byte = static_cast<std::uint8_t>(program.literals[items[i].offset + items[i].length - 1]);
        }
        break;
    }
    return program;
}

namespace {

// The backtracking matcher of one search.
//
// A call matches the items from a given item at a given position: the items up to the next
// repeat are matched in line, and the repeat then makes one call for each repetition count it
// tries (most first for "*", one then none for "?"). Calls are counted and nested as the
// limits say; the stack of frames, one per repeat being tried, stands for the nesting.
//
// A call into the item after the k-th repeat (call row k; row 0 is the first item) at
// position p does the same work and fails in the same way whatever call led to it: its depth
// is 1 + k, and its outcome depends only on (k, p), since a match of length 0 can end only a
// call made at the start position itself. So the calls of a failed state are stored with the
// state, and meeting it again adds them to the count without doing them again. For a "*" the
// calls of the failed counts are stored by the position they start from (one run row per
// "*"): the counts tried from p + 1 are exactly those tried from p but the last, as both end
// where the repeated byte stops. The answers, refusals at the limits included, are those of
// the plain search, at a cost near (items x address length) for the whole address.
class Matcher {
public:
    using Frame = SearchScratch::Frame;

    Matcher(const Program& program, std::string_view address, bool not_empty, SearchScratch& scratch, Limits limits)
        : program_(program),
          address_(address),
          positions_(address.size() + 1),
          not_empty_(not_empty),
          caseless_((program.options & CASELESS) != 0),
          dotall_((program.options & DOTALL) != 0),
          limits_(limits),
          rows_(std::min(qf::narrow<std::uint32_t>(program.repeat_items.size()), limits.depth)),
          frames_(scratch.frames),
          cells_(scratch.cells),
          row_at_(scratch.row_at) {
        // Call rows 0 .. rows_, then the run rows of the repeats; repeats past the depth limit
        // are never entered.
        cells_.clear();
        row_at_.assign(2 * std::size_t{rows_} + 1, NONE);
    }

    [[nodiscard]] Answer run() {
        const std::size_t n = address_.size();
        const std::size_t last_start = program_.anchored ? 0 : n;
        std::size_t required_at = 0;  // where the required byte was last found
        bool required_seen = false;
        for (std::size_t start = 0; start <= last_start; ++start) {
            if (!program_.anchored) {
                if (program_.first_byte) {
                    while (start < n && folded(start) != *program_.first_byte) ++start;
                } else if (program_.start_of_line && start > 0) {
                    while (start < n && address_[start - 1] != '\n') ++start;
                }
            }
            if (program_.required_byte) {
                const std::size_t from = start + (program_.first_byte ? 1 : 0);
                if (!required_seen || from > required_at) {
                    std::size_t at = from;
                    while (at < n && folded(at) != *program_.required_byte) ++at;
                    if (at >= n) return Answer::NoMatch;
                    required_at = at;
                    required_seen = true;
                }
            }
            switch (try_start(start)) {
            case Outcome::Match: return Answer::Match;
            case Outcome::Refused: return Answer::Refused;
            case Outcome::Failed: break;
            }
        }
        return Answer::NoMatch;
    }

private:
    enum class Outcome : std::uint8_t { Match, Failed, Refused };
    enum class Entered : std::uint8_t { Match, Failed, Refused, Repeat };

    [[nodiscard]] std::uint8_t folded(std::size_t at) const {
        const std::uint8_t b = byte_at(address_, at);
        return caseless_ ? fold(b) : b;
    }

    [[nodiscard]] bool any_at(std::size_t at) const {
        return at < address_.size() && (dotall_ || address_[at] != '\n');
    }

    // The item that call row `row` starts at.
    [[nodiscard]] std::size_t row_item(std::uint32_t row) const {
        return row == 0 ? 0 : std::size_t{program_.repeat_items[row - 1]} + 1;
    }
    // The run row of the repeat reached from call row `row`.
    [[nodiscard]] std::uint32_t run_row(std::uint32_t row) const { return rows_ + 1 + row; }

    // The stored calls of a failed state, or 0.
    [[nodiscard]] std::uint32_t stored(std::uint32_t row, std::size_t position) const {
        const std::uint32_t at = row_at_[row];
        return at == NONE ? 0 : cells_[at + position];
    }
    void store(std::uint32_t row, std::size_t position, std::uint32_t calls) {
        if (row_at_[row] == NONE) {
            if (positions_ > CELL_BUDGET - cells_.size()) return;
            row_at_[row] = qf::narrow<std::uint32_t>(cells_.size());
            cells_.resize(cells_.size() + positions_, 0);
        }
        cells_[row_at_[row] + position] = calls;
    }

    // Adds calls to the count; false when that passes the limit.
    [[nodiscard]] bool spend(std::uint32_t calls) {
        if (calls > limits_.calls - calls_) return false;
        calls_ += calls;
        return true;
    }

    [[nodiscard]] Outcome try_start(std::size_t start) {
        start_ = start;
        calls_ = 0;
        frames_.clear();
        switch (enter(0, start)) {
        case Entered::Match: return Outcome::Match;
        case Entered::Refused: return Outcome::Refused;
        case Entered::Failed: return Outcome::Failed;
        case Entered::Repeat: break;
        }
        while (!frames_.empty()) {
            Frame& frame = frames_.back();
            if (frame.left == 0) {
                // Every count failed, and so did the call that reached the repeat.
                const Frame done = frame;
                frames_.pop_back();
                const std::uint32_t calls = calls_ - done.calls_before;
                if (done.row > 0) store(done.row, done.position, calls);
                if (!frames_.empty()) count_failed(frames_.back(), calls);
                continue;
            }
            const std::uint32_t child = frame.row + 1;
            const std::size_t to = frame.at + frame.left - 1;
            if (const std::uint32_t known = stored(child, to); known != 0) {
                if (!spend(known)) return Outcome::Refused;
                count_failed(frame, known);
                continue;
            }
            const std::uint32_t before = calls_;
            switch (enter(child, to)) {  // may push a frame: `frame` is not used below
            case Entered::Match: return Outcome::Match;
            case Entered::Refused: return Outcome::Refused;
            case Entered::Failed:
                store(child, to, calls_ - before);
                count_failed(frames_.back(), calls_ - before);
                break;
            case Entered::Repeat: break;
            }
        }
        return Outcome::Failed;
    }

    // The count of the frame's repeat being tried failed after `calls` calls.
    void count_failed(Frame& frame, std::uint32_t calls) {
        const std::size_t to = frame.at + frame.left - 1;
        if (is_star(program_.items[frame.item].kind)) {
            const std::uint32_t runs = run_row(frame.row);
            store(runs, to, calls + (to < frame.end ? stored(runs, to + 1) : 0));
        }
        --frame.left;
    }

    // The call into call row `row` at `position`: the items in line up to the end, or up to
    // the next repeat, which then waits on the stack.
    [[nodiscard]] Entered enter(std::uint32_t row, std::size_t position) {
        const std::uint32_t before = calls_;
        if (!spend(1) || row + 1 >= limits_.depth) return Entered::Refused;
        const auto& items = program_.items;
        std::size_t at = position;
        for (std::size_t i = row_item(row); i < items.size(); ++i) {
            const Item& item = items[i];
            switch (item.kind) {
            case ItemKind::Literal: {
                if (item.length > address_.size() - at) return Entered::Failed;
                const std::string_view bytes = std::string_view(program_.literals).substr(item.offset, item.length);
                for (std::size_t k = 0; k < bytes.size(); ++k) {
                    if (folded(at + k) != byte_at(bytes, k)) return Entered::Failed;
                }
                at += item.length;
                break;
            }
            case ItemKind::Any:
                if (!any_at(at)) return Entered::Failed;
                ++at;
                break;
            default:
                return push_repeat(Frame{row, before, position, i, at, at, 0});
            }
        }
        return not_empty_ && at == start_ ? Entered::Failed : Entered::Match;
    }

    // Puts the repeat of `frame` on the stack with the counts it can try.
    [[nodiscard]] Entered push_repeat(Frame frame) {
        const Item& item = program_.items[frame.item];
        const bool any = item.kind == ItemKind::StarAny || item.kind == ItemKind::QueryAny;
        auto repeats_at = [&](std::size_t k) {
            return any ? any_at(k) : k < address_.size() && folded(k) == item.byte;
        };
        if (is_star(item.kind)) {
            while (repeats_at(frame.end)) ++frame.end;
        } else if (repeats_at(frame.at)) {
            ++frame.end;
        }
        frame.left = frame.end - frame.at + 1;
        if (is_star(item.kind)) {
            // The counts from a later position of the same run that are known to fail, in one.
            const std::uint32_t runs = run_row(frame.row);
            std::size_t known = frame.at;
            while (known <= frame.end && stored(runs, known) == 0) ++known;
            if (known <= frame.end) {
                if (!spend(stored(runs, known))) return Entered::Refused;
                frame.left = known - frame.at;
            }
        }
        frames_.push_back(frame);
        return Entered::Repeat;
    }

    const Program& program_;
    std::string_view address_;
    std::size_t positions_;
    bool not_empty_;
    bool caseless_;
    bool dotall_;
    Limits limits_;
    std::uint32_t rows_;
    std::vector<Frame>& frames_;
    std::vector<std::uint32_t>& cells_;
    std::vector<std::uint32_t>& row_at_;
    std::size_t start_ = 0;
    std::uint32_t calls_ = 0;
};

}  // namespace

Answer search(const Program& program, std::string_view address, std::uint32_t search_options, SearchScratch& scratch,
              Limits limits) {
    const Answer answer = Matcher(program, address, (search_options & NOTEMPTY) != 0, scratch, limits).run();
    if (scratch.cells.capacity() > KEPT_CELLS) std::vector<std::uint32_t>().swap(scratch.cells);
    return answer;
}

std::size_t PatternCache::KeyHash::operator()(KeyView key) const {
    return std::hash<std::string_view>{}(key.expression) ^ (std::size_t{key.options} * 0x9E3779B97F4A7C15ull);
}

const Compiled& PatternCache::entry(std::string_view expression, std::uint32_t options) {
    const KeyView key{expression, options};
    if (const auto found = entries_.find(key); found != entries_.end()) return found->second;
    return entries_.emplace(Key{std::string(expression), options}, compile(expression, options)).first->second;
}

Answer exec_cached(PatternCache& cache, qf::ByteView pattern, bool c_flag, bool o_flag, qf::ByteView address) {
    const Expression expression = read_expression(as_text(pattern), c_flag, o_flag);
    const Compiled& compiled = cache.entry(expression.text, expression.compile_options);
    if (const auto* program = std::get_if<Program>(&compiled)) {
        return search(*program, as_text(address), expression.search_options, cache.scratch());
    }
    return std::holds_alternative<StandardError>(compiled) ? Answer::NoMatch : Answer::Refused;
}

}  // namespace quorbel::css::pcre
