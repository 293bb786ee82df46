#include "conv/plain.hpp"

#include <array>
#include <optional>

#include "conv/link/url.hpp"
#include "dom/dom.hpp"
#include "dom/text_file.hpp"
#include "text/lines.hpp"

namespace quorbel::conv::plain {

namespace qf = quorbel_format;
namespace cb = css::builder;

namespace {

static_assert(quorbel::text::MAX_TAB_WIDTH == MAX_TEXT_TAB_WIDTH, "the tab stops of a text page are the list's");

// Collects units and appends them, encoded in the document charset, to the page text.
template <class Unit>
class Output {
public:
    explicit Output(cb::DocumentBuilder& builder) : builder_(builder) {}

    // Adds the units of a piece (each below 256 when `Unit` is a byte: a text of bytes writes bytes).
    [[nodiscard]] qf::ConvResult<void> add(std::span<const char16_t> piece) {
        if (piece.empty()) return {};
        if (size_ + piece.size() > BUFFER_UNITS) {
            if (auto flushed = flush(); !flushed) return flushed;
        }
        for (const char16_t unit : piece) buffer_[size_++] = static_cast<Unit>(unit);
        last_ = piece.back();
        return {};
    }

    // The last unit added, none before the first.
    [[nodiscard]] std::optional<char16_t> last() const { return last_; }

    [[nodiscard]] qf::ConvResult<void> flush() {
        if (size_ == 0) return {};
        bool encoded = false;
        if constexpr (sizeof(Unit) == 1) {
            encoded = cb::append_page_bytes(builder_.text, builder_.document_charset,
                                            qf::ByteView(buffer_.data(), size_), builder_.undefined_bytes);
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
    std::optional<char16_t> last_;
};

constexpr bool is_line_end(char16_t unit) { return unit == u'\n' || unit == u'\r'; }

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

// The line rules of the list's TextOptions.
quorbel::text::LineRules line_rules(const TextPageSettings& settings) {
    return {(settings.text_options & PROCESS_LINE_BREAKS) != 0, (settings.text_options & CONVERT_SINGLE_LINE_BREAKS) != 0,
            settings.tab_width};
}

template <class Unit>
qf::ConvResult<void> write_units(cb::DocumentBuilder& builder, const TextPageSettings& settings,
                                 std::span<const Unit> text) {
    const std::size_t group_count = builder.groups.records.size();
    (void)builder.open_group(0);
    push_page_style(builder, settings);

    Output<Unit> out(builder);
    quorbel::text::TextLines lines(line_rules(settings));
    for (const Unit raw : text) {
        if (auto added = out.add(lines.take(static_cast<char16_t>(raw))); !added) return added;
    }
    if (auto flushed = out.flush(); !flushed) return flushed;

    if (const std::uint32_t closed = builder.close_group(); closed != 0) return qf::fail_code(closed);
    builder.pop_style();
    // A text that ends without a line end leaves its line open for a page that may follow.
    if (const std::optional<char16_t> last = out.last()) {
        builder.line_open = !is_line_end(*last);
        builder.line_group = builder.groups.records.size() > group_count
                                 ? qf::narrow<std::uint32_t>(group_count * cb::GROUP_SIZE)
                                 : cb::NONE;
    }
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
                                  std::uint32_t page_number, std::uint32_t given_charset) {
    if (link::scheme_of(address) != link::SCHEME_FILE)
        return qf::refuse("FUN_100105f0", "a page name other than a file URL");
    cb::DocumentBuilder& builder = converter.builder;
    builder.page_number = page_number;
    converter.page_charset = 0;

    const dom::TextCharset read = dom::text_charset(bytes, given_charset);
    const qf::ByteView text = bytes.subspan(read.mark_length);
    if (!text.empty() && read.charset != 0) {
        auto decoded = dom::text_units(read, bytes);
        if (!decoded) return tl::unexpected(std::move(decoded.error()));
        if (!*decoded) return qf::fail_code(dom::E_NO_TEXT);
        // Units read from UTF-16 are written as those of a UTF-8 file are: the page is begun as UTF-8.
        const std::uint32_t charset = dom::is_utf16_text(read) ? cb::MIB_UTF8 : read.charset;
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
    return write_text(converter, text);
}

}  // namespace quorbel::conv::plain
