/*
 * Turns the bytes of a text file into a page of at most one preformatted block. The charset found
 * picks the path: decoded UTF-16 units or the raw bytes after the mark, fed one at a time through
 * the same line rules. What the rules write goes in order into a builder, which gathers characters
 * into runs, cuts them at each LF and gives up its items once, at the end.
 */
#include "html/text_page.hpp"

#include <optional>
#include <string>

#include "dom/text_file.hpp"
#include "quorbel_format/mbcs.hpp"

namespace quorbel::html {

namespace qf = quorbel_format;

namespace {

constexpr char16_t LF = 10;
constexpr char32_t REPLACEMENT = 0xFFFD;

constexpr bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The items of the block, built from the units written: characters gathered into a run, a line
// break for each LF.
class BlockText {
public:
    explicit BlockText(bool unicode) : unicode_(unicode) {}

    void add(char16_t unit) {
        if (!unicode_) {
            if (unit == LF) {
                line_break();
            } else {
                qf::mbcs::append_utf8(run_, qf::mbcs::cp1252_char(static_cast<std::uint8_t>(unit)));
            }
            return;
        }
        // A waiting high surrogate is settled before the new unit is looked at, so output keeps
        // the input's order.
        if (high_) {
            const char16_t high = *high_;
            high_.reset();
            if (is_low_surrogate(unit)) {
                // For example, D83D then DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                qf::mbcs::append_utf8(run_, 0x10000 + ((char32_t{high} - 0xD800) << 10) + (char32_t{unit} - 0xDC00));
                return;
            }
            // The new unit is not used up here: D83D then LF writes U+FFFD and then the line
            // break.
            qf::mbcs::append_utf8(run_, REPLACEMENT);
        }
        if (unit == LF) {
            line_break();
        } else if (is_high_surrogate(unit)) {
            high_ = unit;
        } else {
            qf::mbcs::append_utf8(run_, is_low_surrogate(unit) ? REPLACEMENT : char32_t{unit});
        }
    }

    // The items, the last run ended.
    [[nodiscard]] InlineList take() {
        // A high surrogate that ends the text has no later unit to settle it.
        if (high_) qf::mbcs::append_utf8(run_, REPLACEMENT);
        high_.reset();
        end_run();
        return std::move(items_);
    }

private:
    void end_run() {
        // Two LFs in a row give two breaks with no empty run between them.
        if (run_.empty()) return;
        items_.emplace_back(TextRun{std::move(run_), {}, {}});
        // A moved-from string has no guaranteed content, so it is cleared before reuse.
        run_.clear();
    }
    void line_break() {
        end_run();
        items_.emplace_back(LineBreak{});
    }

    bool unicode_;
    std::string run_;
    // The high surrogate awaiting its other half; stays empty in 8-bit mode.
    std::optional<char16_t> high_;
    InlineList items_;
};

// Whether the items hold more than blanks: a line break or a character other than U+0020.
bool holds_text(const InlineList& items) {
    for (const LegacyInline& item : items) {
        const auto* run = std::get_if<TextRun>(&item);
        if (run == nullptr || run->text.find_first_not_of(' ') != std::string::npos) return true;
    }
    return false;
}

}  // namespace

TextPage read_text_page(qf::ByteView bytes, const text::LineRules& rules) {
    const dom::TextCharset read = dom::text_charset(bytes, 0);
    std::optional<std::u16string> units;
    if (read.charset != 0) {
        // With no charset given the text is UTF-8 or UTF-16, which are never refused.
        auto decoded = dom::text_units(read, bytes);
        // If no units come back, `units` stays empty and the bytes are read in 8 bits.
        if (decoded && *decoded) units = std::move(**decoded);
    }
    TextPage out;
    out.unicode = units.has_value();
    BlockText block(out.unicode);
    text::TextLines lines(rules);
    if (units) {
        for (const char16_t unit : *units)
            for (const char16_t written : lines.take(unit)) block.add(written);
    } else {
        for (const std::uint8_t byte : bytes.subspan(read.mark_length))
            for (const char16_t written : lines.take(byte)) block.add(written);
    }
    TextBlock text_block;
    text_block.kind = BlockKind::Preformatted;
    text_block.items = block.take();
    if (holds_text(text_block.items)) out.page.blocks.emplace_back(std::move(text_block));
    return out;
}

void end_open_line(TextPage& page) {
    if (page.page.blocks.empty()) return;
    auto* block = std::get_if<TextBlock>(&page.page.blocks.back());
    if (block == nullptr) return;
    // The empty test comes first because `back()` needs an item. A second call adds nothing, as
    // the break is already there.
    if (block->items.empty() || !std::holds_alternative<LineBreak>(block->items.back()))
        block->items.emplace_back(LineBreak{});
}

}  // namespace quorbel::html
