#include "conv/plain.hpp"

#include <array>
#include <optional>

#include "conv/link/url.hpp"
#include "dom/dom.hpp"

namespace quorbel::conv::plain {

namespace qf = quorbel_format;
namespace cb = css::builder;

namespace {

constexpr char16_t NUL = 0;
constexpr char16_t TAB = 9;
constexpr char16_t LF = 10;
constexpr char16_t CR = 13;
constexpr char16_t SPACE = 32;

// What one input unit writes at most: a tab's 80 spaces after a pending CR LF.
constexpr std::size_t PIECE_UNITS = 84;

// The line ends seen with ConvertSingleLineBreaks and not yet written.
enum class Breaks { Idle, CrPending, LfPending, PairPending, InRun };

// The output of one input unit, added to the buffer whole.
template <class Unit>
class Piece {
public:
    void push(char16_t unit) { units_[size_++] = static_cast<Unit>(unit); }
    void push(std::initializer_list<char16_t> units) {
        for (const char16_t u : units) push(u);
    }
    void clear() { size_ = 0; }
    [[nodiscard]] std::span<const Unit> units() const { return {units_.data(), size_}; }

private:
    std::array<Unit, PIECE_UNITS> units_{};
    std::size_t size_ = 0;
};

// Collects units and appends them, encoded in the document charset, to the page text.
template <class Unit>
class Output {
public:
    explicit Output(cb::DocumentBuilder& builder) : builder_(builder) {}

    [[nodiscard]] qf::ConvResult<void> add(std::span<const Unit> piece) {
        if (size_ + piece.size() > BUFFER_UNITS) {
            if (auto flushed = flush(); !flushed) return flushed;
        }
        std::copy(piece.begin(), piece.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(size_));
        size_ += piece.size();
        return {};
    }

    [[nodiscard]] qf::ConvResult<void> flush() {
        if (size_ == 0) return {};
        bool encoded = false;
        if constexpr (sizeof(Unit) == 1) {
            encoded = cb::append_page_bytes(builder_.text, builder_.document_charset,
                                            qf::ByteView(buffer_.data(), size_));
        } else {
            const std::u16string_view units(buffer_.data(), size_);
            encoded = cb::append_units(builder_.text, builder_.document_charset, units);
            if (encoded) builder_.missing_characters += cb::missing_characters(builder_.document_charset, units);
        }
        size_ = 0;
        if (!encoded) {
            return qf::refuse(sizeof(Unit) == 1 ? "FUN_100199e0" : "FUN_10019a00", std::string(cb::UNESTABLISHED));
        }
        return {};
    }

private:
    cb::DocumentBuilder& builder_;
    std::array<Unit, BUFFER_UNITS> buffer_{};
    std::size_t size_ = 0;
};

// The text style of a text page: the style tag and the two formats.
void push_page_style(cb::DocumentBuilder& builder, const TextPageSettings& settings) {
    const bool preformatted = (settings.text_options & PREFORMATTED) != 0;
    const bool monospace = (settings.text_options & USE_MONOSPACE_FONT) != 0;
    cb::ParagraphFormat paragraph{};
    if (preformatted) qf::set_u32le(paragraph, cb::paragraph::FLAGS, cb::PARAGRAPH_PREFORMATTED);
    cb::CharacterFormat character{};
    if (monospace) qf::set_u32le(character, cb::character::FLAGS, cb::STYLE_MONOSPACE);
    character[cb::character::SIZE] = monospace ? settings.monospace_size : cb::character::DEFAULT_SIZE;
    const std::uint32_t tag = preformatted ? cb::LEVEL_BLOCK | cb::LEVEL_PREFORMATTED : cb::LEVEL_BLOCK;
    builder.push_style(tag, paragraph, character);
}

template <class Unit>
qf::ConvResult<void> write_units(cb::DocumentBuilder& builder, const TextPageSettings& settings,
                                 std::span<const Unit> text) {
    const bool process = (settings.text_options & PROCESS_LINE_BREAKS) != 0;
    const bool convert = (settings.text_options & CONVERT_SINGLE_LINE_BREAKS) != 0;
    const std::uint32_t width = std::min(settings.tab_width, MAX_TEXT_TAB_WIDTH);

    (void)builder.open_group(0);
    push_page_style(builder, settings);

    Output<Unit> out(builder);
    Piece<Unit> piece;
    std::uint32_t column = 0;
    Breaks state = Breaks::Idle;
    bool after_cr = false;

    // A pending state written as the line end(s) it stands for.
    const auto write_pending = [&] {
        switch (state) {
            case Breaks::CrPending: piece.push(CR); break;
            case Breaks::LfPending: piece.push(LF); break;
            case Breaks::PairPending: piece.push({CR, LF}); break;
            default: break;
        }
    };
    const auto pending = [&] {
        return state == Breaks::CrPending || state == Breaks::LfPending || state == Breaks::PairPending;
    };
    // A line end (`unit` LF) or a break of its own kind (CR or LF, without ProcessLineBreaks).
    const auto line_end = [&](char16_t unit) {
        column = 0;
        if (!convert) {
            piece.push(unit);
            return;
        }
        switch (state) {
            case Breaks::Idle: state = unit == CR ? Breaks::CrPending : Breaks::LfPending; break;
            case Breaks::CrPending:
                if (unit == CR) {
                    piece.push({CR, CR});
                    state = Breaks::InRun;
                } else {
                    state = Breaks::PairPending;
                }
                break;
            case Breaks::LfPending:
                if (unit == CR) {
                    state = Breaks::PairPending;
                } else {
                    piece.push({LF, LF});
                    state = Breaks::InRun;
                }
                break;
            case Breaks::PairPending:
                if (unit == CR)
                    piece.push({CR, LF, CR});
                else
                    piece.push({CR, CR, LF});
                state = Breaks::InRun;
                break;
            case Breaks::InRun: piece.push(unit); break;
        }
    };

    for (const Unit raw : text) {
        const auto unit = static_cast<char16_t>(raw);
        piece.clear();
        if (unit == NUL) {
            after_cr = false;
            continue;
        }
        if (unit == TAB) {
            after_cr = false;
            if (width == 0) continue;
            if (convert) {
                write_pending();
                state = Breaks::Idle;
            }
            if (width == 1) {
                piece.push(SPACE);
                column += 1;
            } else {
                const std::uint32_t n = width - column % width;
                for (std::uint32_t i = 0; i < n; ++i) piece.push(SPACE);
                column += n + 1;
            }
        } else if (unit == CR || unit == LF) {
            if (process) {
                if (unit == LF && after_cr) {
                    after_cr = false;
                    continue;
                }
                after_cr = unit == CR;
                line_end(LF);
            } else {
                line_end(unit);
            }
        } else {
            after_cr = false;
            if (convert && pending()) piece.push(SPACE);
            state = Breaks::Idle;
            piece.push(unit);
            column += 1;
        }
        if (auto added = out.add(piece.units()); !added) return added;
    }
    if (auto flushed = out.flush(); !flushed) return flushed;

    if (const std::uint32_t closed = builder.close_group(); closed != 0) return qf::fail_code(closed);
    builder.pop_style();
    return {};
}

}  // namespace

std::u16string title_of(std::string_view address) {
    std::string_view name = address;
    if (const std::size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos)
        name = name.substr(slash + 1);
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos && name.size() - dot < 6)
        name = name.substr(0, dot);
    name = name.substr(0, std::min(name.size(), TITLE_BYTES));
    std::u16string title;
    title.reserve(name.size());
    for (const char c : name) title.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return title;
}

qf::ConvResult<void> write_text(Converter& converter, std::u16string_view units) {
    return write_units<char16_t>(converter.builder, converter.text_page,
                                 std::span<const char16_t>(units.data(), units.size()));
}

qf::ConvResult<void> write_text(Converter& converter, qf::ByteView bytes) {
    return write_units<std::uint8_t>(converter.builder, converter.text_page, bytes);
}

qf::ConvResult<void> convert_page(Converter& converter, qf::ByteView bytes, std::string_view address,
                                  std::uint32_t page_number, std::uint32_t charset) {
    if (link::scheme_of(address) != link::SCHEME_FILE)
        return qf::refuse("FUN_100105f0", "a page name other than a file URL");
    cb::DocumentBuilder& builder = converter.builder;
    builder.page_number = page_number;
    converter.page_charset = 0;

    if (!bytes.empty() && charset != 0) {
        auto decoded = dom::decode_page(charset, bytes);
        if (!decoded) return tl::unexpected(std::move(decoded.error()));
        if (!*decoded) return qf::fail_code(dom::E_NO_TEXT);
        if (const std::uint32_t begun = builder.begin_page(qf::as_bytes(address), charset); begun != 0)
            return qf::fail_code(begun);
        if (auto written = write_text(converter, std::u16string_view(**decoded)); !written) return written;
        converter.page_charset = charset;
        return {};
    }

    if (const std::uint32_t begun = builder.begin_page(qf::as_bytes(address), 0); begun != 0)
        return qf::fail_code(begun);
    if (builder.page.title != cb::NONE) {
        return qf::refuse("FUN_1001d9a0",
                          "a text/plain page whose title is set at its start: slot +0x174 reads it through the "
                          "codec DAT_10132104");
    }
    if (const std::u16string title = title_of(address); !title.empty()) builder.append_title(title);
    return write_text(converter, bytes);
}

}  // namespace quorbel::conv::plain
