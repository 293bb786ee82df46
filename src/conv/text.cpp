#include "conv/text.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>

namespace quorbel::conv::text {

namespace qf = quorbel_format;
namespace b = css::builder;

namespace {

constexpr std::uint32_t TAB = 0x09;
constexpr std::uint32_t LF = 0x0A;
constexpr std::uint32_t SPACE = 0x20;
constexpr std::uint32_t COLLAPSED = SPACE;  // the white-space state after a collapsed space

// Walk flags that every text write sets first.
constexpr std::uint32_t TEXT_WRITE_FLAGS = WALK_TOP_MARGIN_1 | WALK_TOP_MARGIN_4;

// PreSingleLineBreaks, the low two bits of the TextOptions.
constexpr std::uint8_t SINGLE_BREAKS = 3;
constexpr std::uint8_t KEEP_ALL = 0;
constexpr std::uint8_t REMOVE_ALL = 1;

// What tells the two roads of the page text apart: 8-bit text (bytes) and 16-bit text (units).
template <class Unit>
struct Road;

template <>
struct Road<std::uint8_t> {
    static constexpr std::size_t chunk = CHUNK;
    static constexpr std::string_view text_function = "FUN_1000ab90";
    static constexpr std::string_view text_reason = b::UNESTABLISHED;
    static constexpr std::string_view tab_function = "FUN_1000ac50";
    static constexpr std::string_view tab_reason = "a tab in pre with conv+0x60 = 0 (1000ade2 DIV ECX by zero)";
    [[nodiscard]] static bool append(b::DocumentBuilder& builder, std::span<const std::uint8_t> piece) {
        return b::append_page_bytes(builder.text, builder.document_charset, piece, builder.undefined_bytes);
    }
};

template <>
struct Road<char16_t> {
    static constexpr std::size_t chunk = CHUNK_UNITS;
    static constexpr std::string_view text_function = "FUN_10016c60";
    static constexpr std::string_view text_reason =
        "16-bit text in code page 0x3f5 (text stream slot +0x30), in a codec target other than 3, 4, 0x8cc, or "
        "ending in a high surrogate (10016ec0 loops)";
    static constexpr std::string_view tab_function = "FUN_1000b030";
    static constexpr std::string_view tab_reason = "a tab in pre with conv+0x60 = 0 (1000b1ce DIV ECX by zero)";
    [[nodiscard]] static bool append(b::DocumentBuilder& builder, std::span<const char16_t> piece) {
        const std::u16string_view units(piece.data(), piece.size());
        if (!b::append_units(builder.text, builder.document_charset, units)) return false;
        builder.missing_characters += b::missing_characters(builder.document_charset, units);
        return true;
    }
};

// Appends a chunk transformed by the text transform (see write_bytes); 0 or -1.
template <class Unit>
std::uint32_t write_chunk(Converter& converter, b::DocumentBuilder& builder, std::span<const Unit> chunk,
                          std::uint32_t capitalize) {
    constexpr std::size_t PIECE = Road<Unit>::chunk;
    const std::uint32_t transform = converter.walk.text_transform;
    bool appended = false;
    if (transform < 1 || transform > 3) {
        appended = Road<Unit>::append(builder, chunk);
    } else {
        // Transformed a piece at a time in a buffer of our own; a piece's first character
        // follows the last character of the piece before it.
        std::array<Unit, PIECE> piece{};
        const std::size_t start = builder.text.size();
        bool after_space = capitalize != 0;
        appended = true;
        for (std::size_t at = 0; at < chunk.size() && appended; at += PIECE) {
            const std::span<const Unit> part = chunk.subspan(at, std::min(PIECE, chunk.size() - at));
            for (std::size_t i = 0; i < part.size(); ++i) {
                const Unit c = part[i];
                const bool lower = c >= 'a' && c <= 'z';
                const bool upper = c >= 'A' && c <= 'Z';
                if ((transform == 2 || (transform == 1 && after_space)) && lower)
                    piece[i] = static_cast<Unit>(c - 32);
                else if (transform == 3 && upper)
                    piece[i] = static_cast<Unit>(c + 32);
                else
                    piece[i] = c;
                after_space = is_white_space(c);
            }
            appended = Road<Unit>::append(builder, std::span<const Unit>(piece.data(), part.size()));
        }
        if (!appended) builder.text.resize(start);
    }
    if (!appended) return b::E_INCONSISTENT;
    converter.walk.walk_flags &= ~WALK_BLOCK_PUSHED;
    return 0;
}

// The chunk being collected.
template <class Unit>
class Chunk {
public:
    static constexpr std::size_t CAPACITY = Road<Unit>::chunk;
    // Inside a `pre`, a chunk is written once it holds this many units.
    static constexpr std::size_t PRE_FULL = CAPACITY - 1;

    Chunk(Converter& converter, b::DocumentBuilder& builder) : converter_(converter), builder_(builder) {}

    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] std::size_t room() const { return CAPACITY - size_; }
    void push(std::uint32_t c) { units_[size_++] = static_cast<Unit>(c); }
    // Appends characters that fit in the room left.
    void push_run(std::span<const Unit> run) {
        std::copy(run.begin(), run.end(), units_.begin() + static_cast<std::ptrdiff_t>(size_));
        size_ += run.size();
    }

    // Writes what the chunk holds (even nothing) and empties it.
    [[nodiscard]] qf::ConvResult<void> write(std::uint32_t capitalize) {
        converter_.walk.walk_flags |= TEXT_WRITE_FLAGS;
        const std::uint32_t answer =
            write_chunk<Unit>(converter_, builder_, std::span<const Unit>(units_.data(), size_), capitalize);
        size_ = 0;
        return b::check_answer(answer, Road<Unit>::text_function, Road<Unit>::text_reason);
    }

private:
    Converter& converter_;
    b::DocumentBuilder& builder_;
    std::array<Unit, CAPACITY> units_{};
    std::size_t size_ = 0;
};

template <class Unit>
[[nodiscard]] qf::ConvResult<void> add_collapsed(PageWalkState& state, Chunk<Unit>& chunk,
                                                 std::span<const Unit> text) {
    state.last_character = text.back();
    std::uint32_t capitalize = state.last_byte;
    for (std::size_t at = 0; at < text.size();) {
        if (is_white_space(text[at])) {
            ++at;
            if (state.last_byte != 0) continue;
            chunk.push(SPACE);
            state.last_byte = static_cast<std::uint8_t>(COLLAPSED);
        } else {
            // The characters up to the next white space (as many as the chunk has room for)
            // go in together.
            const std::size_t end = std::min(text.size(), at + chunk.room());
            std::size_t stop = at + 1;
            while (stop < end && !is_white_space(text[stop])) ++stop;
            chunk.push_run(text.subspan(at, stop - at));
            at = stop;
            state.last_byte = 0;
        }
        if (chunk.room() == 0) {
            if (auto written = chunk.write(capitalize); !written) return written;
            capitalize = state.last_byte;
        }
    }
    return chunk.write(capitalize);
}

// What a single pending line break is written as before the character c.
[[nodiscard]] std::uint32_t pending_break(std::uint8_t options, std::uint32_t c) {
    switch (options & SINGLE_BREAKS) {
    case KEEP_ALL: return LF;
    case REMOVE_ALL: return c == LF ? LF : SPACE;
    default: return (c == TAB || c == LF || c == SPACE) ? LF : SPACE;
    }
}

template <class Unit>
[[nodiscard]] qf::ConvResult<void> add_preformatted(PageWalkState& state, Chunk<Unit>& chunk,
                                                    std::span<const Unit> text) {
    state.last_character = 0;
    for (const Unit c : text) {
        if (c == TAB) {
            if (state.tab_width == 0)
                return qf::refuse(std::string(Road<Unit>::tab_function), std::string(Road<Unit>::tab_reason));
            const std::uint32_t spaces = state.tab_width - state.pre_column % state.tab_width;
            // A tab whose spaces do not fit is taken again in a new chunk, its single pending
            // line break written once more there. Spaces that fill more than a whole chunk
            // (a tab width over the chunk's size) run on into the chunks after it.
            if (state.pending_line_feed == 1) chunk.push(pending_break(state.pre_allowance, c));
            if (chunk.room() < spaces) {
                if (auto written = chunk.write(state.last_byte); !written) return written;
                if (state.pending_line_feed == 1) chunk.push(pending_break(state.pre_allowance, c));
            }
            for (std::uint32_t i = 0; i < spaces; ++i) {
                if (chunk.room() == 0)
                    if (auto written = chunk.write(state.last_byte); !written) return written;
                chunk.push(SPACE);
            }
            state.pre_column += spaces;
            state.pending_line_feed = 0;
        } else {
            if (state.pending_line_feed == 1) chunk.push(pending_break(state.pre_allowance, c));
            if (c == LF) {
                state.pre_column = 0;
                if (state.pending_line_feed != 0) chunk.push(LF);
                ++state.pending_line_feed;
            } else {
                ++state.pre_column;
                chunk.push(c);
                state.pending_line_feed = 0;
            }
        }
        if (chunk.size() >= Chunk<Unit>::PRE_FULL)
            if (auto written = chunk.write(state.last_byte); !written) return written;
    }
    const bool holds = chunk.size() != 0;
    if (auto written = chunk.write(state.last_byte); !written) return written;
    if (holds) state.last_byte = text.back() == LF ? LF : 0;
    return {};
}

template <class Unit>
qf::ConvResult<void> add_text(Converter& converter, b::DocumentBuilder& builder, std::span<const Unit> text) {
    if (text.empty()) return {};
    Chunk<Unit> chunk(converter, builder);
    PageWalkState& state = converter.walk;
    return state.pre_depth == 0 ? add_collapsed(state, chunk, text) : add_preformatted(state, chunk, text);
}

}  // namespace

qf::ConvResult<void> add_8bit_text(Converter& converter, b::DocumentBuilder& builder, qf::ByteView text) {
    return add_text<std::uint8_t>(converter, builder, text);
}

std::uint32_t write_bytes(Converter& converter, b::DocumentBuilder& builder, qf::ByteView chunk,
                          std::uint32_t capitalize) {
    return write_chunk<std::uint8_t>(converter, builder, chunk, capitalize);
}

qf::ConvResult<void> add_16bit_text(Converter& converter, b::DocumentBuilder& builder, std::u16string_view text) {
    return add_text<char16_t>(converter, builder, std::span<const char16_t>(text.data(), text.size()));
}

std::uint32_t write_units(Converter& converter, b::DocumentBuilder& builder, std::u16string_view chunk,
                          std::uint32_t capitalize) {
    return write_chunk<char16_t>(converter, builder, std::span<const char16_t>(chunk.data(), chunk.size()),
                                 capitalize);
}

}  // namespace quorbel::conv::text
