#include "conv/text.hpp"

#include <array>
#include <string>

namespace quorbel::conv::text {

namespace qf = quorbel_format;
namespace b = css::builder;

namespace {

constexpr std::uint8_t TAB = 0x09;
constexpr std::uint8_t LF = 0x0A;
constexpr std::uint8_t SPACE = 0x20;
constexpr std::uint32_t COLLAPSED = SPACE;  // the white-space state after a collapsed space

// Walk flags that every text write sets first.
constexpr std::uint32_t TEXT_WRITE_FLAGS = WALK_TOP_MARGIN_1 | WALK_TOP_MARGIN_4;

// Inside a `pre`, a chunk is written once it holds this many bytes.
constexpr std::size_t PRE_CHUNK_FULL = CHUNK - 1;

// PreSingleLineBreaks, the low two bits of the TextOptions.
constexpr std::uint8_t SINGLE_BREAKS = 3;
constexpr std::uint8_t KEEP_ALL = 0;
constexpr std::uint8_t REMOVE_ALL = 1;

constexpr std::string_view FUN_TEXT = "FUN_1000ab90";
constexpr std::string_view FUN_TAB = "FUN_1000ac50";
constexpr std::string_view ZERO_TAB = "a tab in pre with conv+0x60 = 0 (1000ade2 DIV ECX by zero)";

// The chunk being collected.
class Chunk {
public:
    Chunk(Converter& converter, b::DocumentBuilder& builder) : converter_(converter), builder_(builder) {}

    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] std::size_t room() const { return CHUNK - size_; }
    void push(std::uint8_t c) { bytes_[size_++] = c; }

    // Writes what the chunk holds (even nothing) and empties it.
    [[nodiscard]] qf::ConvResult<void> write(std::uint32_t capitalize) {
        converter_.walk.walk_flags |= TEXT_WRITE_FLAGS;
        const std::uint32_t answer = write_bytes(converter_, builder_, qf::ByteView(bytes_.data(), size_), capitalize);
        size_ = 0;
        return b::check_answer(answer, FUN_TEXT);
    }

private:
    Converter& converter_;
    b::DocumentBuilder& builder_;
    std::array<std::uint8_t, CHUNK> bytes_{};
    std::size_t size_ = 0;
};

[[nodiscard]] qf::ConvResult<void> add_collapsed(PageWalkState& state, Chunk& chunk, qf::ByteView text) {
    state.last_character = text.back();
    std::uint32_t capitalize = state.last_byte;
    for (const std::uint8_t c : text) {
        if (is_white_space(c)) {
            if (state.last_byte != 0) continue;
            chunk.push(SPACE);
            state.last_byte = static_cast<std::uint8_t>(COLLAPSED);
        } else {
            chunk.push(c);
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
[[nodiscard]] std::uint8_t pending_break(std::uint8_t options, std::uint8_t c) {
    switch (options & SINGLE_BREAKS) {
    case KEEP_ALL: return LF;
    case REMOVE_ALL: return c == LF ? LF : SPACE;
    default: return (c == TAB || c == LF || c == SPACE) ? LF : SPACE;
    }
}

[[nodiscard]] qf::ConvResult<void> add_preformatted(PageWalkState& state, Chunk& chunk, qf::ByteView text) {
    state.last_character = 0;
    for (const std::uint8_t c : text) {
        if (c == TAB) {
            if (state.tab_width == 0) return qf::refuse(std::string(FUN_TAB), std::string(ZERO_TAB));
            const std::uint32_t spaces = state.tab_width - state.pre_column % state.tab_width;
            // A tab whose spaces do not fit is taken again in a new chunk, its single pending
            // line break written once more there. Spaces that fill more than a whole chunk
            // (a tab width over 511) run on into the chunks after it.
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
        if (chunk.size() >= PRE_CHUNK_FULL)
            if (auto written = chunk.write(state.last_byte); !written) return written;
    }
    const bool holds = chunk.size() != 0;
    if (auto written = chunk.write(state.last_byte); !written) return written;
    if (holds) state.last_byte = text.back() == LF ? LF : 0;
    return {};
}

}  // namespace

qf::ConvResult<void> add_8bit_text(Converter& converter, b::DocumentBuilder& builder, qf::ByteView text) {
    if (text.empty()) return {};
    Chunk chunk(converter, builder);
    PageWalkState& state = converter.walk;
    return state.pre_depth == 0 ? add_collapsed(state, chunk, text) : add_preformatted(state, chunk, text);
}

std::uint32_t write_bytes(Converter& converter, b::DocumentBuilder& builder, qf::ByteView chunk,
                          std::uint32_t capitalize) {
    const std::uint32_t transform = converter.walk.text_transform;
    bool appended = false;
    if (transform < 1 || transform > 3) {
        appended = b::append_bytes(builder.text, builder.document_charset, chunk);
    } else {
        // Transformed a piece at a time in a buffer of our own; a piece's first byte follows
        // the last byte of the piece before it.
        std::array<std::uint8_t, CHUNK> piece{};
        const std::size_t start = builder.text.size();
        bool after_space = capitalize != 0;
        appended = true;
        for (std::size_t at = 0; at < chunk.size() && appended; at += CHUNK) {
            const qf::ByteView part = chunk.subspan(at, std::min(CHUNK, chunk.size() - at));
            for (std::size_t i = 0; i < part.size(); ++i) {
                const std::uint8_t c = part[i];
                const bool lower = c >= 'a' && c <= 'z';
                const bool upper = c >= 'A' && c <= 'Z';
                if ((transform == 2 || (transform == 1 && after_space)) && lower)
                    piece[i] = static_cast<std::uint8_t>(c - 32);
                else if (transform == 3 && upper)
                    piece[i] = static_cast<std::uint8_t>(c + 32);
                else
                    piece[i] = c;
                after_space = is_white_space(c);
            }
            appended = b::append_bytes(builder.text, builder.document_charset, qf::ByteView(piece.data(), part.size()));
        }
        if (!appended) builder.text.resize(start);
    }
    if (!appended) return b::E_INCONSISTENT;
    converter.walk.walk_flags &= ~WALK_BLOCK_PUSHED;
    return 0;
}

}  // namespace quorbel::conv::text
