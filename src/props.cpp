/*
 * Turns the events of one parsed CSS declaration into values stored in a DeclarationContext. The
 * caller starts a property, which clears the state words, then passes events to analyze; that
 * builds a Writer and hands it to run, which picks a table-driven one-slot analyser or a
 * hand-written one by property id. Fixed-size results go into slots of the context's value area,
 * list items into stream A, and texts and addresses into stream B, with slots holding counts,
 * lengths and positions. Whatever must last between events (state words, the pending item, list
 * counts) lives in the context, so the events of a declaration have to arrive in order, with Begin
 * first for properties that build lists.
 */
#include "props.hpp"

#include <limits>
#include <span>
#include <string_view>

#include "css/syntax/sink.hpp"
#include "css/syntax/tokens.hpp"
#include "quorbel_format/internal_error.hpp"

namespace quorbel::props {

namespace qf = quorbel_format;

std::optional<std::uint32_t> Stream::append(qf::ByteView data) {
    // The write position may lie inside or exactly at the end of the stored bytes. One beyond the
    // end is refused, because the new data would leave a gap before it.
    if (write > bytes.size()) return std::nullopt;
    // The limit is tested by subtraction, which cannot wrap because write is itself 32 bits wide.
    // It keeps every position and end within 32 bits, which the cast below and append_text's
    // length rely on.
    if (data.size() > std::numeric_limits<std::uint32_t>::max() - write) return std::nullopt;
    const std::size_t end = write + data.size();
    if (end > bytes.size()) bytes.resize(end);
    // Data overwrites whatever lies at the write position, and the buffer grows only by what runs
    // past its end. With 10 bytes stored, write at 8 and 5 bytes of data, the buffer becomes 13
    // bytes long and the answer is 8.
    std::copy(data.begin(), data.end(), bytes.begin() + write);
    const std::uint32_t at = write;
    write = static_cast<std::uint32_t>(end);
    current = write;
    return at;
}

std::optional<qf::ByteView> Stream::view(std::uint32_t position, std::uint32_t length) const {
    return qf::slice(bytes, position, length);
}

void DeclarationContext::start_property(std::uint32_t id) {
    // Must run before the events of each declaration: the analysers keep their counts and states
    // in these words and take 0 as the starting state. Slot values, kinds and marks are left as
    // they are, so results of earlier declarations stay until an analyser overwrites them.
    property = id;
    analyser = analyser_address(id);
    word_a = 0;
    word_b = 0;
    word_c = 0;
    function_word = 0;
}

qf::ByteView DeclarationContext::value(std::uint32_t slot) const {
    if (slot >= css::SLOT_COUNT) qf::internal_error("slot out of range");
    // The result borrows the context's own storage, so it shows later writes to the slot and must
    // not outlive the context. It is the slot's full width whatever the slot's kind; the kind
    // decides which of those bytes mean something.
    return qf::ByteView(values).subspan(css::SLOT_PLACES[slot], css::SLOT_WIDTHS[slot]);
}

std::uint32_t analyser_address(std::uint32_t id) {
    const css::PropertyRow* row = css::property_row(id);
    // 0 means no analyser, and analyze returns at once for it. Ids 0 and 1 give 0 whatever their
    // row says, as does an id without a row; the row pointer is tested first, so a null row is not
    // read.
    return row && id >= 2 ? row->analyser : 0;
}

namespace {

using css::Number;
using css::Rgb;
using css::Value;
namespace kind = css::kind;
namespace slot = css::slot;

// A keyword id and a property id by name; a name that is not in its table does not compile.
consteval std::uint32_t kw(std::string_view word) {
    const std::uint32_t id = css::keyword_id(word);
    // 0 is the lookup's answer for an unknown name. Reaching a throw during constant evaluation is
    // an error, so a misspelt word stops the build and 0 cannot get into a table.
    if (id == 0) throw "not a value keyword";
    return id;
}
consteval std::uint32_t pid(std::string_view name) {
    const std::uint32_t id = css::property_id(name);
    if (id == 0) throw "not a property";
    return id;
}

// A keyword a slot accepts: the kind it marks and, for a kind with a value, the code stored.
struct Word {
    std::uint32_t keyword;
    std::uint32_t kind;
    // Writer::keyword writes the code only when kind_width gives the kind a width. For a kind
    // without a value the code is a filler 0 that is not stored.
    std::uint32_t code;
};
using Words = std::span<const Word>;

constexpr Word INHERIT{kw("inherit"), kind::INHERIT, 0};
constexpr Word AUTO{kw("auto"), kind::AUTO, 0};
constexpr Word NONE{kw("none"), kind::NONE, 0};
constexpr Word NORMAL{kw("normal"), kind::NORMAL, 0};
// Font style, variant and stretch store `inherit` as the normal kind, so a reader of those slots
// cannot tell the two words apart. Font weight keeps a separate inherit kind.
constexpr Word INHERIT_AS_NORMAL{kw("inherit"), kind::NORMAL, 0};

constexpr std::array INHERIT_ONLY{INHERIT};
constexpr std::array AUTO_INHERIT{AUTO, INHERIT};
constexpr std::array NONE_INHERIT{NONE, INHERIT};
constexpr std::array NORMAL_INHERIT{NORMAL, INHERIT};
constexpr std::array BORDER_WIDTHS{
    Word{kw("thin"), kind::BORDER_WIDTH, 1}, Word{kw("medium"), kind::BORDER_WIDTH, 2},
    Word{kw("thick"), kind::BORDER_WIDTH, 3}, INHERIT};
constexpr std::array BORDER_STYLES{
    Word{kw("hidden"), kind::BORDER_STYLE, 1}, Word{kw("dotted"), kind::BORDER_STYLE, 2},
    Word{kw("dashed"), kind::BORDER_STYLE, 3}, Word{kw("solid"), kind::BORDER_STYLE, 4},
    Word{kw("double"), kind::BORDER_STYLE, 5}, Word{kw("groove"), kind::BORDER_STYLE, 6},
    Word{kw("ridge"), kind::BORDER_STYLE, 7},  Word{kw("inset"), kind::BORDER_STYLE, 8},
    Word{kw("outset"), kind::BORDER_STYLE, 9}, NONE, INHERIT};
constexpr std::array DISPLAYS{
    Word{kw("inline"), kind::DISPLAY, 1},              Word{kw("block"), kind::DISPLAY, 2},
    Word{kw("list-item"), kind::DISPLAY, 3},           Word{kw("run-in"), kind::DISPLAY, 4},
    Word{kw("compact"), kind::DISPLAY, 5},             Word{kw("marker"), kind::DISPLAY, 6},
    Word{kw("table"), kind::DISPLAY, 7},               Word{kw("inline-table"), kind::DISPLAY, 8},
    Word{kw("table-row-group"), kind::DISPLAY, 9},     Word{kw("table-header-group"), kind::DISPLAY, 10},
    Word{kw("table-footer-group"), kind::DISPLAY, 11}, Word{kw("table-row"), kind::DISPLAY, 12},
    Word{kw("table-column-group"), kind::DISPLAY, 13}, Word{kw("table-column"), kind::DISPLAY, 14},
    Word{kw("table-cell"), kind::DISPLAY, 15},         Word{kw("table-caption"), kind::DISPLAY, 16},
    NONE, INHERIT};
// The position words share one kind with the list positions, caption sides and the fixed table
// layout, so their codes come from the common css::POSITION_ constants instead of being numbered
// per table.
constexpr std::array POSITIONS{
    Word{kw("static"), kind::POSITION_WORD, css::POSITION_STATIC},
    Word{kw("relative"), kind::POSITION_WORD, css::POSITION_RELATIVE},
    Word{kw("absolute"), kind::POSITION_WORD, css::POSITION_ABSOLUTE},
    Word{kw("fixed"), kind::POSITION_WORD, css::POSITION_FIXED}, INHERIT};
constexpr std::array FLOATS{Word{kw("left"), kind::FLOAT, 1}, Word{kw("right"), kind::FLOAT, 2}, NONE, INHERIT};
constexpr std::array CLEARS{Word{kw("left"), kind::CLEAR, 1}, Word{kw("right"), kind::CLEAR, 2},
                            Word{kw("both"), kind::CLEAR, 3}, NONE, INHERIT};
constexpr std::array DIRECTIONS{Word{kw("ltr"), kind::FONT_WORD, 1}, Word{kw("rtl"), kind::RTL, 2}, INHERIT};
constexpr std::array BIDIS{Word{kw("embed"), kind::BIDI, 1}, Word{kw("bidi-override"), kind::BIDI, 2}, NORMAL,
                           INHERIT};
constexpr std::array VERTICAL_ALIGNS{
    Word{kw("baseline"), kind::VERTICAL_ALIGN, 1}, Word{kw("sub"), kind::VERTICAL_ALIGN, 2},
    Word{kw("super"), kind::VERTICAL_ALIGN, 3},    Word{kw("top"), kind::VERTICAL_ALIGN, 4},
    Word{kw("text-top"), kind::VERTICAL_ALIGN, 5}, Word{kw("middle"), kind::VERTICAL_ALIGN, 6},
    Word{kw("bottom"), kind::VERTICAL_ALIGN, 7},   Word{kw("text-bottom"), kind::VERTICAL_ALIGN, 8},
    INHERIT};
constexpr std::array OVERFLOWS{Word{kw("visible"), kind::OVERFLOW, 1}, Word{kw("hidden"), kind::OVERFLOW, 2},
                               Word{kw("scroll"), kind::OVERFLOW, 3}, AUTO, INHERIT};
// Visibility, border-collapse and empty-cells share the TABLE_WORD kind: codes 1 to 3 here, 3 and
// 4 for collapse and separate, 5 and 6 for show and hide. `collapse` is 3 in both tables that hold
// it.
constexpr std::array VISIBILITIES{Word{kw("visible"), kind::TABLE_WORD, 1}, Word{kw("hidden"), kind::TABLE_WORD, 2},
                                  Word{kw("collapse"), kind::TABLE_WORD, 3}, INHERIT};
constexpr std::array LIST_STYLE_TYPES{
    Word{kw("disc"), kind::LIST_STYLE, 1},            Word{kw("circle"), kind::LIST_STYLE, 2},
    Word{kw("square"), kind::LIST_STYLE, 3},          Word{kw("decimal"), kind::LIST_STYLE, 4},
    Word{kw("decimal-leading-zero"), kind::LIST_STYLE, 5}, Word{kw("lower-roman"), kind::LIST_STYLE, 6},
    Word{kw("upper-roman"), kind::LIST_STYLE, 7},     Word{kw("lower-greek"), kind::LIST_STYLE, 8},
    Word{kw("lower-alpha"), kind::LIST_STYLE, 9},     Word{kw("lower-latin"), kind::LIST_STYLE, 10},
    Word{kw("upper-alpha"), kind::LIST_STYLE, 11},    Word{kw("upper-latin"), kind::LIST_STYLE, 12},
    Word{kw("hebrew"), kind::LIST_STYLE, 13},         Word{kw("armenian"), kind::LIST_STYLE, 14},
    Word{kw("georgian"), kind::LIST_STYLE, 15},       Word{kw("cjk-ideographic"), kind::LIST_STYLE, 16},
    Word{kw("hiragana"), kind::LIST_STYLE, 17},       Word{kw("katakana"), kind::LIST_STYLE, 18},
    Word{kw("hiragana-iroha"), kind::LIST_STYLE, 19}, Word{kw("katakana-iroha"), kind::LIST_STYLE, 20},
    NONE, INHERIT};
// `inside` and `outside` must stay the first two entries, because list_style takes first(2) of
// this table to leave `inherit` out.
constexpr std::array LIST_POSITIONS{Word{kw("inside"), kind::POSITION_WORD, css::POSITION_INSIDE},
                                    Word{kw("outside"), kind::POSITION_WORD, css::POSITION_OUTSIDE}, INHERIT};
constexpr std::array REPEATS{Word{kw("repeat"), kind::REPEAT, 1}, Word{kw("repeat-x"), kind::REPEAT, 2},
                             Word{kw("repeat-y"), kind::REPEAT, 3}, Word{kw("no-repeat"), kind::REPEAT, 4}, INHERIT};
constexpr std::array ATTACHMENTS{Word{kw("scroll"), kind::ATTACHMENT, 1}, Word{kw("fixed"), kind::ATTACHMENT, 2},
                                 INHERIT};
// Style, variant and weight number their FONT_WORD codes in one sequence: 1 and 2 here, 3 for
// small-caps, 4 to 6 for the weight words and 7 to 15 for numeric weights. A new code has to avoid
// all of these.
constexpr std::array FONT_STYLES{Word{kw("italic"), kind::FONT_WORD, 1}, Word{kw("oblique"), kind::FONT_WORD, 2},
                                 NORMAL, INHERIT_AS_NORMAL};
constexpr std::array FONT_VARIANTS{Word{kw("small-caps"), kind::FONT_WORD, 3}, NORMAL, INHERIT_AS_NORMAL};
constexpr std::array FONT_WEIGHTS{Word{kw("bold"), kind::FONT_WORD, 4}, Word{kw("bolder"), kind::FONT_WORD, 5},
                                  Word{kw("lighter"), kind::FONT_WORD, 6}, NORMAL, INHERIT};
// Stretch words take SIZE_WORD codes 1 to 10 and the font sizes go on from 11, so one code cannot
// mean both a stretch and a size.
constexpr std::array FONT_STRETCHES{
    Word{kw("wider"), kind::SIZE_WORD, 1},          Word{kw("narrower"), kind::SIZE_WORD, 2},
    Word{kw("ultra-condensed"), kind::SIZE_WORD, 3}, Word{kw("extra-condensed"), kind::SIZE_WORD, 4},
    Word{kw("condensed"), kind::SIZE_WORD, 5},      Word{kw("semi-condensed"), kind::SIZE_WORD, 6},
    Word{kw("semi-expanded"), kind::SIZE_WORD, 7},  Word{kw("expanded"), kind::SIZE_WORD, 8},
    Word{kw("extra-expanded"), kind::SIZE_WORD, 9}, Word{kw("ultra-expanded"), kind::SIZE_WORD, 10},
    NORMAL, INHERIT_AS_NORMAL};
// The font size keywords; the `font` shorthand takes the same words without `inherit`.
constexpr std::array FONT_SIZES{
    Word{kw("xx-small"), kind::SIZE_WORD, 11}, Word{kw("x-small"), kind::SIZE_WORD, 12},
    Word{kw("small"), kind::SIZE_WORD, 13},    Word{kw("medium"), kind::SIZE_WORD, 14},
    Word{kw("large"), kind::SIZE_WORD, 15},    Word{kw("x-large"), kind::SIZE_WORD, 16},
    Word{kw("xx-large"), kind::SIZE_WORD, 17}, Word{kw("smaller"), kind::SIZE_WORD, 18},
    Word{kw("larger"), kind::SIZE_WORD, 19},   INHERIT};
// Must equal the code of `medium` in FONT_SIZES; the `font` shorthand stores it directly as its
// starting size, without a table lookup.
constexpr std::uint32_t FONT_SIZE_MEDIUM = 14;
constexpr std::array TRANSFORMS{Word{kw("capitalize"), kind::TRANSFORM, 1}, Word{kw("uppercase"), kind::TRANSFORM, 2},
                                Word{kw("lowercase"), kind::TRANSFORM, 3}, NONE, INHERIT};
constexpr std::array WHITE_SPACES{Word{kw("pre"), kind::WHITE_SPACE, 1}, Word{kw("nowrap"), kind::WHITE_SPACE, 2},
                                  NORMAL, INHERIT};
constexpr std::array CAPTION_SIDES{Word{kw("top"), kind::POSITION_WORD, css::POSITION_TOP},
                                   Word{kw("bottom"), kind::POSITION_WORD, css::POSITION_BOTTOM},
                                   Word{kw("left"), kind::POSITION_WORD, css::POSITION_LEFT},
                                   Word{kw("right"), kind::POSITION_WORD, css::POSITION_RIGHT}, INHERIT};
constexpr std::array TABLE_LAYOUTS{Word{kw("fixed"), kind::POSITION_WORD, css::POSITION_FIXED}, AUTO, INHERIT};
constexpr std::array COLLAPSES{Word{kw("collapse"), kind::TABLE_WORD, 3}, Word{kw("separate"), kind::TABLE_WORD, 4},
                               INHERIT};
constexpr std::array EMPTY_CELLS{Word{kw("show"), kind::TABLE_WORD, 5}, Word{kw("hide"), kind::TABLE_WORD, 6},
                                 INHERIT};
constexpr std::array TEXT_ALIGNS{Word{kw("left"), kind::TEXT_ALIGN, 1}, Word{kw("right"), kind::TEXT_ALIGN, 2},
                                 Word{kw("center"), kind::TEXT_ALIGN, 3}, Word{kw("justify"), kind::TEXT_ALIGN, 4},
                                 INHERIT};
// These codes are single bits, because text_decoration combines them with OR: `underline blink`
// gives 1 | 8 = 9. A further line word would need the next free power of two. `none` and `inherit`
// are missing since they replace the value instead of adding to it.
constexpr std::array DECORATIONS{Word{kw("underline"), kind::DECORATION, 1}, Word{kw("overline"), kind::DECORATION, 2},
                                 Word{kw("line-through"), kind::DECORATION, 4},
                                 Word{kw("blink"), kind::DECORATION, 8}};
constexpr std::array GENERIC_FAMILIES{
    Word{kw("serif"), kind::GENERIC_FAMILY, 1}, Word{kw("sans-serif"), kind::GENERIC_FAMILY, 2},
    Word{kw("cursive"), kind::GENERIC_FAMILY, 3}, Word{kw("fantasy"), kind::GENERIC_FAMILY, 4},
    Word{kw("monospace"), kind::GENERIC_FAMILY, 5}};
constexpr std::array CONTENT_QUOTES{Word{kw("open-quote"), kind::QUOTE, 1}, Word{kw("close-quote"), kind::QUOTE, 2},
                                    Word{kw("no-open-quote"), kind::QUOTE, 3},
                                    Word{kw("no-close-quote"), kind::QUOTE, 4}};
// The words of colour slots besides the colour keywords.
constexpr std::array BORDER_COLOUR_WORDS{Word{kw("transparent"), kind::TRANSPARENT, 0}, INHERIT};
// Only the outline colour knows `invert`; the border and background colours use `transparent`
// instead, and `color` takes neither.
constexpr std::array OUTLINE_COLOUR_WORDS{Word{kw("invert"), kind::INVERT, 0}, INHERIT};

// The colour keywords the analysers know.
struct ColourWord {
    std::uint32_t keyword;
    Rgb colour;
};
// The sixteen basic colour names of CSS. run_slot looks here before it tries the slot's own words,
// and a name missing from this table is rejected as an identifier.
constexpr std::array COLOUR_WORDS{
    ColourWord{kw("aqua"), {0x00, 0xFF, 0xFF}},   ColourWord{kw("black"), {0x00, 0x00, 0x00}},
    ColourWord{kw("blue"), {0x00, 0x00, 0xFF}},   ColourWord{kw("fuchsia"), {0xFF, 0x00, 0xFF}},
    ColourWord{kw("gray"), {0x80, 0x80, 0x80}},   ColourWord{kw("green"), {0x00, 0x80, 0x00}},
    ColourWord{kw("lime"), {0x00, 0xFF, 0x00}},   ColourWord{kw("maroon"), {0x80, 0x00, 0x00}},
    ColourWord{kw("navy"), {0x00, 0x00, 0x80}},   ColourWord{kw("olive"), {0x80, 0x80, 0x00}},
    ColourWord{kw("purple"), {0x80, 0x00, 0x80}}, ColourWord{kw("red"), {0xFF, 0x00, 0x00}},
    ColourWord{kw("silver"), {0xC0, 0xC0, 0xC0}}, ColourWord{kw("teal"), {0x00, 0x80, 0x80}},
    ColourWord{kw("white"), {0xFF, 0xFF, 0xFF}},  ColourWord{kw("yellow"), {0xFF, 0xFF, 0x00}},
};

[[nodiscard]] const Word* find_word(Words words, std::uint32_t keyword) {
    // 0 stands for a word without a keyword id. No table entry has it, as kw refuses 0, so the
    // scan can be skipped. The pointer returned for other words leads into the static tables and
    // stays valid.
    if (keyword == 0) return nullptr;
    for (const Word& w : words)
        if (w.keyword == keyword) return &w;
    return nullptr;
}

[[nodiscard]] std::optional<Rgb> colour_word(std::uint32_t keyword) {
    for (const ColourWord& w : COLOUR_WORDS)
        if (w.keyword == keyword) return w.colour;
    return std::nullopt;
}

// The font-weight code of a number: a plain number, not negative, without fraction digits,
// from 100 to 900 in hundreds gives n / 100 + 6.
[[nodiscard]] bool is_weight_number(const Number& n) {
    // Only the value of the fraction is tested here, not how many digits it was written with. A
    // number with fraction 0 but fraction_digits 1 passes, so both callers test fraction_digits
    // themselves before storing a weight.
    return n.value_type == css::VALUE_NUMBER && n.unit == css::UNIT_NONE && n.negative == 0 && n.fraction == 0 &&
           n.integer >= 100 && n.integer <= 900 && n.integer % 100 == 0;
}
// Needs a number that passed is_weight_number. The results run from 7 for 100 to 15 for 900, just
// after the codes 4 to 6 of the weight words: 400 gives 4 + 6 = 10, while the keyword `bold` stays
// 4.
[[nodiscard]] std::uint32_t weight_code(const Number& n) { return n.integer / 100 + 6; }

// 50%, the vertical part that a single background position number brings.
constexpr Number FIFTY_PERCENT{css::VALUE_PERCENTAGE, css::UNIT_PERCENT, 0, 50, 0, 0};


// The tag words of the parts of a background position and a clip rectangle (28 bytes each:
// the tag, then a number value or a word code).
constexpr std::uint32_t PART_SIZE = 28;
constexpr std::uint32_t TAG_NUMBER = kind::NUMBER;
constexpr std::uint32_t TAG_AUTO = kind::AUTO;
constexpr std::uint32_t TAG_WORD = kind::POSITION_WORD;

// What one analysis writes through: the context, with the writes of the slot model.
class Writer {
public:
    // A Writer holds nothing but this reference. analyze builds a new one for each event it passes
    // on, so a member added here would not last until the next event.
    explicit Writer(DeclarationContext& c) : c_(c) {}

    DeclarationContext& context() { return c_; }

    void mark(std::uint32_t s, std::uint32_t k) {
        // The bit is added with OR, so an important mark already set on the slot survives. The
        // kind is simply replaced: the last accepted value of a slot wins.
        c_.marks[s] |= css::MARK_SPECIFIED;
        c_.kinds[s] = k;
        if (c_.inline_style) c_.origins[s] = -1;
    }
    // Offsets count from the start of the slot, and words are stored little-endian on every
    // platform. Going through area turns a write beyond the slot's width into an internal error
    // instead of damage to the neighbouring slot.
    void put(std::uint32_t s, std::size_t offset, std::uint32_t word) { qf::set_u32le(area(s, offset, 4), 0, word); }
    [[nodiscard]] std::uint32_t get(std::uint32_t s, std::size_t offset) {
        return qf::get_u32le(area(s, offset, 4), 0);
    }
    void put_number(std::uint32_t s, std::size_t offset, const Number& n) { store_number(area(s, offset, 24), n); }
    void put_colour(std::uint32_t s, Rgb colour) {
        // Touches only the first three bytes of the slot; anything after them keeps its old
        // content.
        const std::span<std::uint8_t> bytes = area(s, 0, 3);
        bytes[0] = colour.red;
        bytes[1] = colour.green;
        bytes[2] = colour.blue;
    }
    // Copies slot `from`'s value area and kind to slot `to` (of the same width) and marks it.
    void copy(std::uint32_t from, std::uint32_t to) {
        // The source's full width is copied, so a narrower target stops in area's check. The bytes
        // are copied whatever the kind, so a keyword without a value, such as `auto`, carries over
        // leftover bytes too; the copied kind tells readers to disregard them.
        const std::span<std::uint8_t> source = area(from, 0, css::SLOT_WIDTHS[from]);
        std::copy(source.begin(), source.end(), area(to, 0, css::SLOT_WIDTHS[from]).begin());
        mark(to, c_.kinds[from]);
    }

    // Stores a keyword of `words`: its code (for a kind with a value) and its kind.
    bool keyword(std::uint32_t s, Words words, std::uint32_t keyword) {
        // A word outside the table leaves the slot completely untouched and answers false. Callers
        // build on that: they try one table after another, or count only accepted values.
        const Word* w = find_word(words, keyword);
        if (!w) return false;
        // For a kind without a value the old bytes stay in the slot and only the kind changes.
        // Readers therefore have to check the kind before they use the bytes.
        if (css::kind_width(w->kind).value_or(0) != 0) put(s, 0, w->code);
        mark(s, w->kind);
        return true;
    }

    // The pending item.
    void pend(std::size_t offset, std::uint32_t word) { qf::set_u32le(pending(offset, 4), 0, word); }
    void pend_number(std::size_t offset, const Number& n) { store_number(pending(offset, 24), n); }
    void pend_colour(std::size_t offset, Rgb colour) {
        const std::span<std::uint8_t> bytes = pending(offset, 3);
        bytes[0] = colour.red;
        bytes[1] = colour.green;
        bytes[2] = colour.blue;
    }

    // Appends a text to stream B and answers its (length, position); pend_text puts them into
    // the pending item at `offset`. False when the write fails.
    [[nodiscard]] bool append_text(std::string_view text, std::uint32_t& length, std::uint32_t& position) {
        // The text goes in as raw bytes without a terminator, so it can only be found again by its
        // length and position. An empty text still succeeds, with length 0 at the current write
        // position.
        const auto at = c_.b.append(qf::as_bytes(text));
        if (!at) return false;
        // The narrowing cannot fail here: append has already refused any text that does not fit in
        // 32 bits.
        length = qf::narrow<std::uint32_t>(text.size());
        position = *at;
        return true;
    }
    [[nodiscard]] bool pend_text(std::size_t offset, std::string_view text) {
        std::uint32_t length = 0;
        std::uint32_t position = 0;
        // The text is appended first, so a failed write leaves the pending item unchanged. On
        // success the length goes at offset and the position four bytes after it, the same order
        // as in store_text.
        if (!append_text(text, length, position)) return false;
        pend(offset, length);
        pend(offset + 4, position);
        return true;
    }

    // Appends a text to stream B and stores its (length, position) at the slot, of kind `k`.
    [[nodiscard]] bool store_text(std::uint32_t s, std::string_view text, std::uint32_t k) {
        std::uint32_t length = 0;
        std::uint32_t position = 0;
        if (!append_text(text, length, position)) return false;
        put(s, 0, length);
        put(s, 4, position);
        // Marked only once both words are in place, so a failed append leaves the slot's old value
        // and kind standing.
        mark(s, k);
        return true;
    }

    // A list slot: on Begin its count is 0 and its first item at stream A's write position;
    // write_item appends the first `size` bytes of the pending item and counts it.
    void start_list(std::uint32_t s) {
        put(s, 0, 0);
        // The slot keeps only this start and the count, so the items of one list have to lie next
        // to each other in stream A; nothing else may be appended there until the list is
        // finished. The slot is not marked here, so a list that gets no items keeps its earlier
        // kind.
        put(s, 4, c_.a.write);
    }
    [[nodiscard]] bool write_item(std::uint32_t s, std::uint32_t size) {
        // The pending item is copied but not cleared. Fields an analyser does not set again go out
        // with the next item too, which is why some analysers zero the rest of the item first.
        if (!c_.a.append(qf::ByteView(c_.pending).first(size))) return false;
        // Counted only after the append succeeded, so the count cannot exceed the items really
        // present in stream A.
        put(s, 0, get(s, 0) + 1);
        mark(s, kind::LIST);
        return true;
    }

private:
    std::span<std::uint8_t> area(std::uint32_t s, std::size_t offset, std::size_t n) {
        // Every read and write of a slot's bytes by the Writer passes this check. A failure means
        // an analyser and the slot width table disagree, which no style sheet text should cause,
        // hence an internal error and not an error code.
        if (s >= css::SLOT_COUNT || offset + n > css::SLOT_WIDTHS[s]) qf::internal_error("write outside a slot");
        return std::span<std::uint8_t>(c_.values).subspan(css::SLOT_PLACES[s] + offset, n);
    }
    std::span<std::uint8_t> pending(std::size_t offset, std::size_t n) {
        return std::span<std::uint8_t>(c_.pending).subspan(offset, n);
    }
    static void store_number(std::span<std::uint8_t> out, const Number& n) {
        // Six little-endian words, 24 bytes in all. Number slots, pending items and the parts
        // after their tags share this layout, and the offsets used elsewhere (4 after a tag, 24
        // for a second number) depend on it.
        qf::set_u32le(out, 0, n.value_type);
        qf::set_u32le(out, 4, n.unit);
        qf::set_u32le(out, 8, n.negative);
        qf::set_u32le(out, 12, n.integer);
        qf::set_u32le(out, 16, n.fraction);
        qf::set_u32le(out, 20, n.fraction_digits);
    }

    // Borrowed, not owned; the context has to outlive the Writer.
    DeclarationContext& c_;
};

// ---- Analysers of one slot

enum class Accepts : std::uint8_t {
    Keywords,  // identifiers of its words
    Numbers,   // numbers, and identifiers of its words
    Weight,    // font weights: weight numbers, and identifiers of its words
    Colours,   // colour records, colour strings, the colour keywords, and identifiers of its words
};

// Describes a property whose whole value is one slot, as plain data. The words are a span into one
// of the static tables above, so copying this struct is cheap, and the shorthands do so to aim the
// same rules at another side.
struct SlotAnalyser {
    std::uint32_t slot;
    Accepts accepts;
    Words words;
};

// Runs a one-slot analyser; answers whether it stored or marked the value.
bool run_slot(Writer& w, const SlotAnalyser& a, Event e, const Value& v) {
    switch (e) {
    case Event::Ident:
        // Colour names are tried before the slot's own words, so a colour slot can take both `red`
        // and `transparent` with one analyser.
        if (a.accepts == Accepts::Colours) {
            if (const auto colour = colour_word(v.keyword)) {
                w.put_colour(a.slot, *colour);
                w.mark(a.slot, kind::COLOUR);
                return true;
            }
        }
        return w.keyword(a.slot, a.words, v.keyword);
    case Event::Number:
        if (a.accepts == Accepts::Numbers) {
            w.put_number(a.slot, 0, v.number);
            w.mark(a.slot, kind::NUMBER);
            return true;
        }
        // A number such as 450, or 400 written with a fraction digit, is rejected and leaves the
        // weight as it was.
        if (a.accepts == Accepts::Weight && is_weight_number(v.number) && v.number.fraction_digits == 0) {
            w.put(a.slot, 0, weight_code(v.number));
            w.mark(a.slot, kind::FONT_WORD);
            return true;
        }
        return false;
    case Event::Colour:
        if (a.accepts != Accepts::Colours) return false;
        w.put_colour(a.slot, v.colour);
        w.mark(a.slot, kind::COLOUR);
        return true;
    case Event::String:
        if (a.accepts != Accepts::Colours) return false;
        // For colour slots a string is parsed as a colour, and one that does not parse is rejected
        // like any unknown word.
        if (const auto colour = css::parse_colour(v.text)) {
            w.put_colour(a.slot, *colour);
            w.mark(a.slot, kind::COLOUR);
            return true;
        }
        return false;
    // Begin, End, operators, functions and addresses mean nothing to a single slot, so shorthands
    // can hand every event to this function unfiltered.
    default: return false;
    }
}

// The one-slot analysers by property id.
std::optional<SlotAnalyser> slot_analyser(std::uint32_t id) {
    using enum Accepts;
    // Case labels are property ids worked out at compile time, so a misspelt name or a repeated
    // property does not compile. Properties that need state, streams or several slots are left out
    // on purpose: they get nullopt and run handles them itself.
    switch (id) {
    case pid("background-attachment"): return SlotAnalyser{slot::BACKGROUND_ATTACHMENT, Keywords, ATTACHMENTS};
    case pid("background-color"): return SlotAnalyser{slot::BACKGROUND_COLOR, Colours, BORDER_COLOUR_WORDS};
    case pid("background-repeat"): return SlotAnalyser{slot::BACKGROUND_REPEAT, Keywords, REPEATS};
    case pid("border-top-color"): return SlotAnalyser{slot::BORDER_TOP_COLOR, Colours, BORDER_COLOUR_WORDS};
    // Sides are addressed as the top slot plus 1 for right, 2 for bottom and 3 for left. The same
    // rule holds for colours, styles, widths, margins and paddings, and four_sides relies on it.
    case pid("border-right-color"): return SlotAnalyser{slot::BORDER_TOP_COLOR + 1, Colours, BORDER_COLOUR_WORDS};
    case pid("border-bottom-color"): return SlotAnalyser{slot::BORDER_TOP_COLOR + 2, Colours, BORDER_COLOUR_WORDS};
    case pid("border-left-color"): return SlotAnalyser{slot::BORDER_TOP_COLOR + 3, Colours, BORDER_COLOUR_WORDS};
    case pid("border-top-style"): return SlotAnalyser{slot::BORDER_TOP_STYLE, Keywords, BORDER_STYLES};
    case pid("border-right-style"): return SlotAnalyser{slot::BORDER_TOP_STYLE + 1, Keywords, BORDER_STYLES};
    case pid("border-bottom-style"): return SlotAnalyser{slot::BORDER_TOP_STYLE + 2, Keywords, BORDER_STYLES};
    case pid("border-left-style"): return SlotAnalyser{slot::BORDER_TOP_STYLE + 3, Keywords, BORDER_STYLES};
    case pid("border-top-width"): return SlotAnalyser{slot::BORDER_TOP_WIDTH, Numbers, BORDER_WIDTHS};
    case pid("border-right-width"): return SlotAnalyser{slot::BORDER_TOP_WIDTH + 1, Numbers, BORDER_WIDTHS};
    case pid("border-bottom-width"): return SlotAnalyser{slot::BORDER_TOP_WIDTH + 2, Numbers, BORDER_WIDTHS};
    case pid("border-left-width"): return SlotAnalyser{slot::BORDER_TOP_WIDTH + 3, Numbers, BORDER_WIDTHS};
    case pid("border-collapse"): return SlotAnalyser{slot::BORDER_COLLAPSE, Keywords, COLLAPSES};
    case pid("top"): return SlotAnalyser{slot::TOP, Numbers, AUTO_INHERIT};
    case pid("right"): return SlotAnalyser{slot::RIGHT, Numbers, AUTO_INHERIT};
    case pid("bottom"): return SlotAnalyser{slot::BOTTOM, Numbers, AUTO_INHERIT};
    case pid("left"): return SlotAnalyser{slot::LEFT, Numbers, AUTO_INHERIT};
    case pid("caption-side"): return SlotAnalyser{slot::CAPTION_SIDE, Keywords, CAPTION_SIDES};
    case pid("clear"): return SlotAnalyser{slot::CLEAR, Keywords, CLEARS};
    case pid("color"): return SlotAnalyser{slot::COLOR, Colours, INHERIT_ONLY};
    case pid("direction"): return SlotAnalyser{slot::DIRECTION, Keywords, DIRECTIONS};
    case pid("display"): return SlotAnalyser{slot::DISPLAY, Keywords, DISPLAYS};
    case pid("empty-cells"): return SlotAnalyser{slot::EMPTY_CELLS, Keywords, EMPTY_CELLS};
    case pid("float"): return SlotAnalyser{slot::FLOAT, Keywords, FLOATS};
    case pid("font-size"): return SlotAnalyser{slot::FONT_SIZE, Numbers, FONT_SIZES};
    case pid("font-size-adjust"): return SlotAnalyser{slot::FONT_SIZE_ADJUST, Numbers, NONE_INHERIT};
    case pid("font-stretch"): return SlotAnalyser{slot::FONT_STRETCH, Keywords, FONT_STRETCHES};
    case pid("font-style"): return SlotAnalyser{slot::FONT_STYLE, Keywords, FONT_STYLES};
    case pid("font-variant"): return SlotAnalyser{slot::FONT_VARIANT, Keywords, FONT_VARIANTS};
    case pid("font-weight"): return SlotAnalyser{slot::FONT_WEIGHT, Weight, FONT_WEIGHTS};
    case pid("height"): return SlotAnalyser{slot::HEIGHT, Numbers, AUTO_INHERIT};
    case pid("width"): return SlotAnalyser{slot::WIDTH, Numbers, AUTO_INHERIT};
    case pid("letter-spacing"): return SlotAnalyser{slot::LETTER_SPACING, Numbers, NORMAL_INHERIT};
    case pid("word-spacing"): return SlotAnalyser{slot::WORD_SPACING, Numbers, NORMAL_INHERIT};
    case pid("line-height"): return SlotAnalyser{slot::LINE_HEIGHT, Numbers, NORMAL_INHERIT};
    case pid("list-style-position"): return SlotAnalyser{slot::LIST_STYLE_POSITION, Keywords, LIST_POSITIONS};
    case pid("list-style-type"): return SlotAnalyser{slot::LIST_STYLE_TYPE, Keywords, LIST_STYLE_TYPES};
    case pid("margin-top"): return SlotAnalyser{slot::MARGIN_TOP, Numbers, AUTO_INHERIT};
    case pid("margin-right"): return SlotAnalyser{slot::MARGIN_TOP + 1, Numbers, AUTO_INHERIT};
    case pid("margin-bottom"): return SlotAnalyser{slot::MARGIN_TOP + 2, Numbers, AUTO_INHERIT};
    case pid("margin-left"): return SlotAnalyser{slot::MARGIN_TOP + 3, Numbers, AUTO_INHERIT};
    case pid("padding-top"): return SlotAnalyser{slot::PADDING_TOP, Numbers, INHERIT_ONLY};
    case pid("padding-right"): return SlotAnalyser{slot::PADDING_TOP + 1, Numbers, INHERIT_ONLY};
    case pid("padding-bottom"): return SlotAnalyser{slot::PADDING_TOP + 2, Numbers, INHERIT_ONLY};
    case pid("padding-left"): return SlotAnalyser{slot::PADDING_TOP + 3, Numbers, INHERIT_ONLY};
    case pid("marker-offset"): return SlotAnalyser{slot::MARKER_OFFSET, Numbers, AUTO_INHERIT};
    case pid("max-height"): return SlotAnalyser{slot::MAX_HEIGHT, Numbers, NONE_INHERIT};
    case pid("max-width"): return SlotAnalyser{slot::MAX_WIDTH, Numbers, NONE_INHERIT};
    // The minimum sizes take only `inherit` besides numbers, while the maximum sizes also know
    // `none` for no limit.
    case pid("min-height"): return SlotAnalyser{slot::MIN_HEIGHT, Numbers, INHERIT_ONLY};
    case pid("min-width"): return SlotAnalyser{slot::MIN_WIDTH, Numbers, INHERIT_ONLY};
    case pid("outline-color"): return SlotAnalyser{slot::OUTLINE_COLOR, Colours, OUTLINE_COLOUR_WORDS};
    case pid("outline-style"): return SlotAnalyser{slot::OUTLINE_STYLE, Keywords, BORDER_STYLES};
    case pid("outline-width"): return SlotAnalyser{slot::OUTLINE_WIDTH, Numbers, BORDER_WIDTHS};
    case pid("overflow"): return SlotAnalyser{slot::OVERFLOW, Keywords, OVERFLOWS};
    case pid("position"): return SlotAnalyser{slot::POSITION, Keywords, POSITIONS};
    case pid("table-layout"): return SlotAnalyser{slot::TABLE_LAYOUT, Keywords, TABLE_LAYOUTS};
    case pid("text-indent"): return SlotAnalyser{slot::TEXT_INDENT, Numbers, INHERIT_ONLY};
    case pid("text-transform"): return SlotAnalyser{slot::TEXT_TRANSFORM, Keywords, TRANSFORMS};
    case pid("unicode-bidi"): return SlotAnalyser{slot::UNICODE_BIDI, Keywords, BIDIS};
    case pid("vertical-align"): return SlotAnalyser{slot::VERTICAL_ALIGN, Numbers, VERTICAL_ALIGNS};
    case pid("visibility"): return SlotAnalyser{slot::VISIBILITY, Keywords, VISIBILITIES};
    case pid("white-space"): return SlotAnalyser{slot::WHITE_SPACE, Keywords, WHITE_SPACES};
    case pid("z-index"): return SlotAnalyser{slot::Z_INDEX, Numbers, AUTO_INHERIT};
    default: return std::nullopt;
    }
}

// The side analysers of the four-side shorthands (their top side; the others follow).
constexpr SlotAnalyser MARGIN_SIDES{slot::MARGIN_TOP, Accepts::Numbers, AUTO_INHERIT};
constexpr SlotAnalyser PADDING_SIDES{slot::PADDING_TOP, Accepts::Numbers, INHERIT_ONLY};
constexpr SlotAnalyser BORDER_WIDTH_SIDES{slot::BORDER_TOP_WIDTH, Accepts::Numbers, BORDER_WIDTHS};
constexpr SlotAnalyser BORDER_COLOUR_SIDES{slot::BORDER_TOP_COLOR, Accepts::Colours, BORDER_COLOUR_WORDS};
constexpr SlotAnalyser BORDER_STYLE_SIDES{slot::BORDER_TOP_STYLE, Accepts::Keywords, BORDER_STYLES};

// A four-side shorthand: each value goes to the side of number `count` (top, right, bottom,
// left); an accepted first value is copied to the three other sides, a second to the left.
void four_sides(Writer& w, const SlotAnalyser& top, std::uint32_t& count, Event e, const Value& v) {
    // A fifth value changes nothing. The count lives in a context word, because the values arrive
    // as separate events.
    if (count >= 4) return;
    SlotAnalyser side = top;
    side.slot = top.slot + count;
    // A rejected value does not move the count on. That lets `border` offer one value to three of
    // these functions, where only the one that understands it advances.
    if (!run_slot(w, side, e, v)) return;
    if (count == 0) {
        // This spreads values as CSS does. With `margin: 1px 2px 3px` the first fills all four
        // sides, the second sets right and is copied to left, and the third sets bottom, giving 1,
        // 2, 3, 2. A fourth value would then replace left alone.
        for (std::uint32_t i = 1; i < 4; ++i) w.copy(top.slot, top.slot + i);
    } else if (count == 1) {
        w.copy(top.slot + 1, top.slot + 3);
    }
    ++count;
}

// ---- Analysers with streams and states

// background-image and list-style-image: an address in stream B; list-style-image keeps the
// sheet index right after it.
std::uint32_t address(Writer& w, std::uint32_t s, bool with_sheet, Event e, const Value& v) {
    if (e == Event::Ident) {
        (void)w.keyword(s, NONE_INHERIT, v.keyword);
        return 0;
    }
    if (e != Event::Url) return 0;
    if (!w.store_text(s, v.text, kind::ADDRESS)) return E_STREAM_WRITE;
    if (with_sheet) {
        std::array<std::uint8_t, 4> index{};
        // The index is appended straight after the text, so the two form one run in stream B, and
        // the stored length is raised by 4 to cover both. For `a.png` the length becomes 5 + 4 =
        // 9, and the last four bytes are the little-endian sheet index.
        qf::set_u32le(index, 0, w.context().sheet);
        if (!w.context().b.append(index)) return E_STREAM_WRITE;
        w.put(s, 0, w.get(s, 0) + 4);
    }
    return 0;
}

// background-position: two parts, horizontal then vertical, by the state in word A.
void background_position(Writer& w, std::uint32_t& state, Event e, const Value& v) {
    // The states: 0 nothing yet, 1 one number, 2 two numbers, 3 a vertical keyword first, 4
    // `center` first, 5 a horizontal keyword first, 6 two keywords. Numbers are used only in
    // states 0 and 1 and position keywords only in 0, 3, 4 and 5, so the two forms do not mix.
    constexpr std::uint32_t s = slot::BACKGROUND_POSITION;
    constexpr std::size_t H = 0;
    constexpr std::size_t V = PART_SIZE;
    const auto part_word = [&](std::size_t part, std::uint32_t code) {
        w.put(s, part, TAG_WORD);
        w.put(s, part + 4, code);
    };
    if (e == Event::Number) {
        if (state == 0) {
            w.put(s, H, TAG_NUMBER);
            w.put_number(s, H + 4, v.number);
            // The vertical part is filled with 50% right away, and a second number replaces it.
            w.put(s, V, TAG_NUMBER);
            w.put_number(s, V + 4, FIFTY_PERCENT);
            state = 1;
            w.mark(s, kind::NOTHING);
        } else if (state == 1) {
            w.put(s, V, TAG_NUMBER);
            w.put_number(s, V + 4, v.number);
            state = 2;
            w.mark(s, kind::BACKGROUND_POSITION);
        }
        return;
    }
    if (e != Event::Ident) return;
    if (v.keyword == kw("inherit")) {
        w.mark(s, kind::INHERIT);
        return;
    }
    std::uint32_t code = 0;
    switch (v.keyword) {
    case kw("left"): code = css::POSITION_LEFT; break;
    case kw("right"): code = css::POSITION_RIGHT; break;
    case kw("top"): code = css::POSITION_TOP; break;
    case kw("bottom"): code = css::POSITION_BOTTOM; break;
    case kw("center"): code = css::POSITION_CENTER; break;
    // `background` sends all its identifiers here, so words such as `no-repeat` or `red` must pass
    // through without touching the state.
    default: return;
    }
    // `center` is neither horizontal nor vertical, which is what allows it to fill whichever part
    // is still open.
    const bool horizontal = code == css::POSITION_LEFT || code == css::POSITION_RIGHT;
    const bool vertical = code == css::POSITION_TOP || code == css::POSITION_BOTTOM;
    switch (state) {
    case 0:
    case 4:
        // A first keyword, or the second after `center`: the other part is centred.
        part_word(H, vertical ? css::POSITION_CENTER : code);
        part_word(V, horizontal ? css::POSITION_CENTER : code);
        if (state == 4)
            state = 6;
        else
            state = horizontal ? 5 : vertical ? 3 : 4;
        w.mark(s, kind::BACKGROUND_POSITION);
        return;
    case 3:  // a vertical keyword came first
        // Keywords may come in either order: after `top`, `left` fills the horizontal part. A
        // second vertical word is skipped without changing the state, so a later horizontal one
        // still counts. The slot was already marked by the first keyword.
        if (!vertical) {
            part_word(H, code);
            state = 6;
        }
        return;
    case 5:  // a horizontal keyword came first
        if (!horizontal) {
            part_word(V, code);
            state = 6;
        }
        return;
    default: return;
    }
}

// border-spacing: the first number for both directions, the second for the vertical one.
void border_spacing(Writer& w, std::uint32_t& count, Event e, const Value& v) {
    constexpr std::uint32_t s = slot::BORDER_SPACING;
    if (e == Event::Ident) {
        (void)w.keyword(s, INHERIT_ONLY, v.keyword);
        return;
    }
    if (e != Event::Number || count >= 2) return;
    // The first number is written at offset 0 and again at 24, so `3px` alone gives 3px both ways.
    // For `3px 5px` the second number overwrites only offset 24. Further numbers are ignored.
    if (count == 0) w.put_number(s, 0, v.number);
    w.put_number(s, 24, v.number);
    ++count;
    w.mark(s, kind::NUMBER_PAIR);
}

// clip: rect() with four parts; state in word A, parts filled in word B.
void clip(Writer& w, std::uint32_t& state, std::uint32_t& parts, Event e, const Value& v) {
    constexpr std::uint32_t s = slot::CLIP;
    switch (e) {
    case Event::Function:
        // Only rect() opens the state in which numbers are accepted; the arguments of any other
        // function fall through the state test below.
        if (v.keyword == kw("rect")) {
            state = 1;
            parts = 0;
        }
        return;
    case Event::Number:
        if (state == 1 && parts < 4) {
            // Parts are written into the slot as they arrive, at 0, 28, 56 and 84, but the slot is
            // not marked until the function closes. A fifth argument is ignored.
            w.put(s, parts * PART_SIZE, TAG_NUMBER);
            w.put_number(s, parts * PART_SIZE + 4, v.number);
            ++parts;
        }
        return;
    case Event::Ident:
        if (state == 1) {
            // Inside rect() `auto` is one of the four parts; outside it, the same word is the
            // whole value of the property.
            if (parts < 4 && v.keyword == kw("auto")) {
                w.put(s, parts * PART_SIZE, TAG_AUTO);
                ++parts;
            }
        } else {
            (void)w.keyword(s, AUTO_INHERIT, v.keyword);
        }
        return;
    case Event::FunctionEnd:
        if (state != 1) return;
        state = 0;
        // Only a rectangle with all four parts gets its kind. With fewer, the kind and marks stay
        // as they were, although the bytes of the slot may already have changed.
        if (parts == 4)
            w.mark(s, kind::RECTANGLE);
        else
            parts = 0;
        return;
    default: return;
    }
}

// content: strings, quotes, addresses and the functions counter(), counters() and attr().
// Word A: 0 outside functions, 1 counter, 2 counters, 3 attr; word B: the step inside one.
std::uint32_t content(Writer& w, std::uint32_t& state, std::uint32_t& step, Event e, const Value& v) {
    constexpr std::uint32_t s = slot::CONTENT;
    const auto text_item = [&](std::uint32_t item_kind) -> std::uint32_t {
        if (!w.pend_text(item::NAME_LENGTH, v.text)) return E_STREAM_WRITE;
        w.pend(item::KIND, item_kind);
        // Clears the separator and style fields, as the pending item may still hold those of an
        // earlier counters() item.
        for (std::size_t at = item::SEPARATOR_LENGTH; at < item::CONTENT_SIZE; at += 4) w.pend(at, 0);
        return w.write_item(s, item::CONTENT_SIZE) ? 0 : E_STREAM_WRITE;
    };
    const auto function_item = [&](std::uint32_t item_kind) -> std::uint32_t {
        w.pend(item::KIND, item_kind);
        return w.write_item(s, item::CONTENT_SIZE) ? 0 : E_STREAM_WRITE;
    };
    switch (e) {
    case Event::Begin: w.start_list(s); return 0;
    case Event::Function:
        switch (v.keyword) {
        // The step restarts with each of the three known functions. Other function names leave the
        // state as it is.
        case kw("counter"): state = 1; step = 0; break;
        case kw("counters"): state = 2; step = 0; break;
        case kw("attr"): state = 3; step = 0; break;
        default: break;
        }
        return 0;
    case Event::String:
        if (state == 0) return text_item(kind::TEXT);
        // The only string counters() uses is its second argument, the separator, which comes after
        // the counter's name. Strings at other steps or in the other functions are ignored.
        if (state == 2 && step == 1) {
            if (!w.pend_text(item::SEPARATOR_LENGTH, v.text)) return E_STREAM_WRITE;
            step = 2;
        }
        return 0;
    case Event::Url: return text_item(kind::ADDRESS);
    case Event::Ident:
        if (state == 0) {
            if (const Word* quote = find_word(CONTENT_QUOTES, v.keyword)) {
                w.pend(item::KIND, kind::QUOTE);
                // A quote item has no text, so its code takes the place of the name length, and
                // all later words are zeroed.
                w.pend(item::NAME_LENGTH, quote->code);
                for (std::size_t at = item::NAME_POSITION; at < item::CONTENT_SIZE; at += 4) w.pend(at, 0);
                return w.write_item(s, item::CONTENT_SIZE) ? 0 : E_STREAM_WRITE;
            }
            (void)w.keyword(s, INHERIT_ONLY, v.keyword);
            return 0;
        }
        if (step == 0) {
            if (!w.pend_text(item::NAME_LENGTH, v.text)) return E_STREAM_WRITE;
            step = 1;
        } else if ((state == 1 && step == 1) || (state == 2 && step == 2)) {
            // `inherit` and `none` are tested before the table lookup, because LIST_STYLE_TYPES
            // holds both with a filler code of 0 and they need kinds of their own.
            if (v.keyword == kw("inherit")) {
                w.pend(item::STYLE_KIND, kind::INHERIT);
            } else if (v.keyword == kw("none")) {
                w.pend(item::STYLE_KIND, kind::NONE);
            } else {
                const Word* style = find_word(LIST_STYLE_TYPES, v.keyword);
                w.pend(item::STYLE_KIND, kind::LIST_STYLE);
                // A style word that the table does not know becomes code 1, the code of `disc`.
                w.pend(item::STYLE_CODE, style ? style->code : 1);
            }
            ++step;
        }
        return 0;
    case Event::FunctionEnd:
        if (state == 1 && (step == 1 || step == 2)) {
            if (step == 1) w.pend(item::STYLE_CODE, 1);
            return function_item(kind::COUNTER);
        }
        // counters() needs a name and a separator before it can give an item: without the
        // separator it is still at step 1 and nothing is written. When only the style is left out,
        // the step is 2 and the style code is set to 1.
        if (state == 2 && (step == 2 || step == 3)) {
            if (step == 2) w.pend(item::STYLE_CODE, 1);
            return function_item(kind::COUNTERS);
        }
        if (state == 3 && step == 1) return function_item(kind::ATTR);
        state = 0;
        step = 0;
        return 0;
    default: return 0;
    }
}

// counter-reset and counter-increment: names with optional values; state in word A.
std::uint32_t counters(Writer& w, std::uint32_t s, std::uint32_t& state, Event e, const Value& v) {
    switch (e) {
    case Event::Begin: w.start_list(s); return 0;
    case Event::Ident:
        if (w.keyword(s, NONE_INHERIT, v.keyword)) return 0;
        if (state == 1) {
            w.pend(item::COUNTER_VALUE, 0);
            if (!w.write_item(s, item::COUNTER_SIZE)) return E_STREAM_WRITE;
        }
        if (!w.pend_text(0, v.text)) return E_STREAM_WRITE;
        state = 1;
        return 0;
    case Event::Number:
        // A number before any counter name has nothing to belong to and is dropped.
        if (state != 1) return 0;
        // The sign is folded in as two's complement: -2 is stored as 0u - 2, that is 0xFFFFFFFE,
        // so a reader has to take the word as signed. Any fraction or unit of the number is
        // dropped.
        w.pend(item::COUNTER_VALUE, v.number.negative ? 0u - v.number.integer : v.number.integer);
        return w.write_item(s, item::COUNTER_SIZE) ? 0 : E_STREAM_WRITE;
    default: return 0;
    }
}

// quotes: strings in pairs; state in word A.
std::uint32_t quotes(Writer& w, std::uint32_t& state, Event e, const Value& v) {
    constexpr std::uint32_t s = slot::QUOTES;
    switch (e) {
    case Event::Begin: w.start_list(s); return 0;
    case Event::Ident: (void)w.keyword(s, NONE_INHERIT, v.keyword); return 0;
    case Event::String:
        if (state == 0) {
            // The opening string waits in the pending item until its partner arrives in a later
            // event. An odd last string therefore makes no item, although its text is already in
            // stream B.
            if (!w.pend_text(0, v.text)) return E_STREAM_WRITE;
            state = 1;
            return 0;
        }
        if (!w.pend_text(item::CLOSE_QUOTE, v.text)) return E_STREAM_WRITE;
        state = 0;
        return w.write_item(s, item::QUOTE_PAIR_SIZE) ? 0 : E_STREAM_WRITE;
    default: return 0;
    }
}

// font-family: every string and every word is an item of its own.
std::uint32_t font_family(Writer& w, Event e, const Value& v) {
    constexpr std::uint32_t s = slot::FONT_FAMILY;
    switch (e) {
    case Event::Begin: w.start_list(s); return 0;
    case Event::Ident:
        if (const Word* generic = find_word(GENERIC_FAMILIES, v.keyword)) {
            w.pend(item::KIND, kind::GENERIC_FAMILY);
            w.pend(item::FAMILY_VALUE, generic->code);
            // Text items keep a length and a position in these two words. A generic family needs
            // only its code, so the second word is zeroed to keep an earlier text's position out
            // of the item.
            w.pend(item::FAMILY_VALUE + 4, 0);
            return w.write_item(s, item::FAMILY_SIZE) ? 0 : E_STREAM_WRITE;
        }
        // `inherit` marks the whole slot and adds no item. Any other word that is not a generic
        // family falls through and is stored as text, so an unquoted `Times New` gives two items.
        if (w.keyword(s, INHERIT_ONLY, v.keyword)) return 0;
        [[fallthrough]];
    case Event::String:
        if (!w.pend_text(item::FAMILY_VALUE, v.text)) return E_STREAM_WRITE;
        w.pend(item::KIND, kind::TEXT);
        return w.write_item(s, item::FAMILY_SIZE) ? 0 : E_STREAM_WRITE;
    default: return 0;
    }
}

// font: resets the font slots, then sorts its values; state in word A (1 after the size).
std::uint32_t font(Writer& w, std::uint32_t& state, Event e, const Value& v) {
    switch (e) {
    case Event::Begin:
        // Starting the list sets its count to 0 but not its kind. The family slot is then marked
        // normal along with the others and turns into a list when the first family name is
        // written.
        w.start_list(slot::FONT_FAMILY);
        for (const std::uint32_t s : {slot::FONT_FAMILY, slot::FONT_STYLE, slot::FONT_VARIANT, slot::FONT_WEIGHT,
                                      slot::FONT_STRETCH, slot::LINE_HEIGHT})
            w.mark(s, kind::NORMAL);
        // A size keyword or number later replaces this. If the shorthand names no size, the slot
        // still holds a definite value and not one from an earlier declaration.
        w.put(slot::FONT_SIZE, 0, FONT_SIZE_MEDIUM);
        w.mark(slot::FONT_SIZE, kind::SIZE_WORD);
        w.mark(slot::FONT_SIZE_ADJUST, kind::NONE);
        return 0;
    case Event::Number:
        if (state != 0) return 0;
        // A bare number such as 700 is a weight, while 12px has a unit and is taken as the size. A
        // weight number written with fraction digits is used up here without being stored, so it
        // does not become a size either.
        if (is_weight_number(v.number)) {
            if (v.number.fraction_digits == 0) {
                w.put(slot::FONT_WEIGHT, 0, weight_code(v.number));
                w.mark(slot::FONT_WEIGHT, kind::FONT_WORD);
            }
            return 0;
        }
        w.put_number(slot::FONT_SIZE, 0, v.number);
        w.mark(slot::FONT_SIZE, kind::NUMBER);
        state = 1;
        return 0;
    case Event::Operator:
        // A size keyword leaves the state at 0, so the slash has to set it. Without this, the 1.5
        // in `medium/1.5` would be taken as a new size.
        if (v.op == css::OPERATOR_SLASH) state = 1;
        return 0;
    case Event::String: return font_family(w, e, v);
    case Event::Ident:
        switch (v.keyword) {
        case kw("inherit"):
        // The Begin event has already set the defaults. Returning here also keeps `normal` from
        // reaching font_family, which would store it as a family name.
        case kw("normal"): return 0;
        case kw("italic"):
        case kw("oblique"): (void)w.keyword(slot::FONT_STYLE, FONT_STYLES, v.keyword); return 0;
        case kw("small-caps"): (void)w.keyword(slot::FONT_VARIANT, FONT_VARIANTS, v.keyword); return 0;
        case kw("bold"):
        case kw("bolder"):
        case kw("lighter"): (void)w.keyword(slot::FONT_WEIGHT, FONT_WEIGHTS, v.keyword); return 0;
        default:
            // Drops the last entry of FONT_SIZES, so `inherit` must stay at its end. Words that
            // are not a size are taken as family names.
            if (w.keyword(slot::FONT_SIZE, Words(FONT_SIZES).first(FONT_SIZES.size() - 1), v.keyword)) return 0;
            return font_family(w, e, v);
        }
    default: return 0;
    }
}

// text-align: the alignment words, or a string.
std::uint32_t text_align(Writer& w, Event e, const Value& v) {
    constexpr std::uint32_t s = slot::TEXT_ALIGN;
    if (e == Event::Ident) {
        (void)w.keyword(s, TEXT_ALIGNS, v.keyword);
        return 0;
    }
    if (e != Event::String) return 0;
    return w.store_text(s, v.text, kind::TEXT) ? 0 : E_STREAM_WRITE;
}

// text-decoration: bits gathered over the declaration.
void text_decoration(Writer& w, Event e, const Value& v) {
    constexpr std::uint32_t s = slot::TEXT_DECORATION;
    if (e == Event::Begin) {
        // Needed because the lines are combined with OR; without it, bits from an earlier
        // declaration would show up in this one.
        w.put(s, 0, 0);
        return;
    }
    if (e != Event::Ident) return;
    if (const Word* line = find_word(DECORATIONS, v.keyword)) {
        // `underline overline` gives 1, then 1 | 2 = 3. The order of the words does not matter,
        // and a repeated word changes nothing.
        w.put(s, 0, w.get(s, 0) | line->code);
        w.mark(s, kind::DECORATION);
        return;
    }
    (void)w.keyword(s, NONE_INHERIT, v.keyword);
}

// text-shadow: shadows of two to three numbers and a colour keyword, ended by a comma or the
// end of the declaration; the numbers of the current shadow counted in word A.
std::uint32_t text_shadow(Writer& w, std::uint32_t& numbers, Event e, const Value& v) {
    constexpr std::uint32_t s = slot::TEXT_SHADOW;
    const auto end_shadow = [&]() -> std::uint32_t {
        // The horizontal and vertical offsets are required. A shadow with fewer than two numbers
        // is dropped without an error, and the count returns to 0 either way for the next one.
        const bool complete = numbers >= 2;
        numbers = 0;
        if (!complete) return 0;
        return w.write_item(s, item::SHADOW_SIZE) ? 0 : E_STREAM_WRITE;
    };
    switch (e) {
    case Event::Begin:
        w.start_list(s);
        // The pending item is shared by all properties and may still hold bytes of another one, so
        // both optional parts start out tagged as absent.
        w.pend(item::SHADOW_BLUR_TAG, kind::NONE);
        w.pend(item::SHADOW_COLOUR_TAG, kind::NONE);
        return 0;
    case Event::Number:
        // The count is raised only after all three tests, so one number fills exactly one field:
        // horizontal, vertical, then blur. It stops at 3, and a fourth number is ignored.
        if (numbers == 0) w.pend_number(0, v.number);
        if (numbers == 1) w.pend_number(item::SHADOW_VERTICAL, v.number);
        if (numbers == 2) {
            w.pend(item::SHADOW_BLUR_TAG, kind::NUMBER);
            w.pend_number(item::SHADOW_BLUR, v.number);
        }
        if (numbers < 3) ++numbers;
        return 0;
    case Event::Ident:
        if (const auto colour = colour_word(v.keyword)) {
            w.pend(item::SHADOW_COLOUR_TAG, kind::COLOUR);
            w.pend_colour(item::SHADOW_COLOUR, *colour);
            return 0;
        }
        (void)w.keyword(s, NONE_INHERIT, v.keyword);
        return 0;
    case Event::Operator: return v.op == css::OPERATOR_COMMA ? end_shadow() : 0;
    // The last shadow has no comma after it, so the end of the declaration writes it.
    case Event::End: return end_shadow();
    default: return 0;
    }
}

// list-style: the type first; then a position word, `inherit`, or anything but an
// identifier for the image.
std::uint32_t list_style(Writer& w, Event e, const Value& v) {
    (void)run_slot(w, SlotAnalyser{slot::LIST_STYLE_TYPE, Accepts::Keywords, LIST_STYLE_TYPES}, e, v);
    // Identifiers are kept away from the image on purpose: address would take `none` as the
    // image's value too, while here it sets only the type.
    if (e != Event::Ident) return address(w, slot::LIST_STYLE_IMAGE, true, e, v);
    if (v.keyword == kw("inherit")) {
        // The type slot already took `inherit` from run_slot above; this covers the other two.
        w.mark(slot::LIST_STYLE_IMAGE, kind::INHERIT);
        w.mark(slot::LIST_STYLE_POSITION, kind::INHERIT);
    } else {
        (void)w.keyword(slot::LIST_STYLE_POSITION, Words(LIST_POSITIONS).first(2), v.keyword);
    }
    return 0;
}

// background: colour, image, repeat, attachment and position, each given every event.
std::uint32_t background(Writer& w, Event e, const Value& v) {
    // No part is told which value is meant for it; each takes the events it understands and
    // ignores the rest. In `red no-repeat` the colour takes the first word and the repeat slot the
    // second, while `inherit` is accepted by all five. Only the position keeps state, so word A is
    // free for it.
    DeclarationContext& c = w.context();
    (void)run_slot(w, SlotAnalyser{slot::BACKGROUND_COLOR, Accepts::Colours, BORDER_COLOUR_WORDS}, e, v);
    // Only the address writes to a stream, so it alone can fail, and a failure leaves the parts
    // after it unrun for this event.
    if (const std::uint32_t failed = address(w, slot::BACKGROUND_IMAGE, false, e, v)) return failed;
    (void)run_slot(w, SlotAnalyser{slot::BACKGROUND_REPEAT, Accepts::Keywords, REPEATS}, e, v);
    (void)run_slot(w, SlotAnalyser{slot::BACKGROUND_ATTACHMENT, Accepts::Keywords, ATTACHMENTS}, e, v);
    background_position(w, c.word_a, e, v);
    return 0;
}

// The analyser of a property id; `id` has one.
std::uint32_t run(Writer& w, std::uint32_t id, Event e, const Value& v) {
    // One-slot properties are settled here, and a value they reject is dropped without an error.
    // The switch below only sees properties that need more than a slot.
    if (const auto one = slot_analyser(id)) {
        (void)run_slot(w, *one, e, v);
        return 0;
    }
    DeclarationContext& c = w.context();
    switch (id) {
    case pid("background"): return background(w, e, v);
    case pid("background-image"): return address(w, slot::BACKGROUND_IMAGE, false, e, v);
    case pid("background-position"): background_position(w, c.word_a, e, v); return 0;
    case pid("list-style-image"): return address(w, slot::LIST_STYLE_IMAGE, true, e, v);
    case pid("list-style"): return list_style(w, e, v);
    case pid("margin"): four_sides(w, MARGIN_SIDES, c.word_a, e, v); return 0;
    case pid("padding"): four_sides(w, PADDING_SIDES, c.word_a, e, v); return 0;
    // Colours count in word A, styles in word B and widths in word C. The three must stay apart,
    // because `border` runs all of them within one declaration.
    case pid("border-color"): four_sides(w, BORDER_COLOUR_SIDES, c.word_a, e, v); return 0;
    case pid("border-style"): four_sides(w, BORDER_STYLE_SIDES, c.word_b, e, v); return 0;
    case pid("border-width"): four_sides(w, BORDER_WIDTH_SIDES, c.word_c, e, v); return 0;
    case pid("border"):
        // In `1px solid red` each value is accepted by one of the three, as its first value, and
        // is therefore copied to all four sides.
        four_sides(w, BORDER_WIDTH_SIDES, c.word_c, e, v);
        four_sides(w, BORDER_COLOUR_SIDES, c.word_a, e, v);
        four_sides(w, BORDER_STYLE_SIDES, c.word_b, e, v);
        return 0;
    case pid("border-top"):
    case pid("border-right"):
    case pid("border-bottom"):
    case pid("border-left"): {
        const std::uint32_t side = id == pid("border-top")     ? 0
                                   : id == pid("border-right") ? 1
                                   : id == pid("border-bottom") ? 2
                                                                : 3;
        // The loop variable is a copy, so adding the side leaves the shared constants unchanged.
        // There is no count here: a second width simply replaces the first.
        for (SlotAnalyser a : {BORDER_WIDTH_SIDES, BORDER_COLOUR_SIDES, BORDER_STYLE_SIDES}) {
            a.slot += side;
            (void)run_slot(w, a, e, v);
        }
        return 0;
    }
    case pid("outline"):
        // The result can be dereferenced without a test because slot_analyser has a case for all
        // three outline properties; removing one there would break this loop.
        for (const std::uint32_t part : {pid("outline-color"), pid("outline-style"), pid("outline-width")})
            (void)run_slot(w, *slot_analyser(part), e, v);
        return 0;
    case pid("border-spacing"): border_spacing(w, c.word_a, e, v); return 0;
    case pid("clip"): clip(w, c.word_a, c.word_b, e, v); return 0;
    case pid("content"): return content(w, c.word_a, c.word_b, e, v);
    case pid("counter-increment"): return counters(w, slot::COUNTER_INCREMENT, c.word_a, e, v);
    case pid("counter-reset"): return counters(w, slot::COUNTER_RESET, c.word_a, e, v);
    case pid("quotes"): return quotes(w, c.word_a, e, v);
    case pid("font"): return font(w, c.word_a, e, v);
    case pid("font-family"): return font_family(w, e, v);
    case pid("text-align"): return text_align(w, e, v);
    case pid("text-decoration"): text_decoration(w, e, v); return 0;
    case pid("text-shadow"): return text_shadow(w, c.word_a, e, v);
    default: return 0;
    }
}

}  // namespace

std::uint32_t analyze(DeclarationContext& context, Event event, const css::Value& value) {
    // Properties without an analyser are accepted and ignored. In this and the other quiet cases
    // the answer is 0; the only error returned is E_STREAM_WRITE, when an append to a stream
    // fails.
    if (context.analyser == 0) return 0;
    const css::PropertyRow* row = css::property_row(context.property);
    if (!row) return 0;
    if (event == Event::Important) {
        // Every slot the analyser can write becomes important, marked or not; `font` ignores
        // `!important`.
        if (context.property == pid("font")) return 0;
        // The row's slot set names what the property can write, so `margin` makes all four margin
        // slots important. As the bit is added with OR here and mark keeps it, the order of this
        // event and the values does not matter.
        for (std::uint32_t s = 0; s < css::SLOT_COUNT; ++s)
            if (row->slots.has(s)) context.marks[s] |= css::MARK_IMPORTANT;
        return 0;
    }
    Writer w(context);
    return run(w, context.property, event, value);
}

}  // namespace quorbel::props
