/*
 * Converts paragraph, character and cell formats into small fixed-size property entries, each
 * distinct entry stored once per kind and named by an index from 1, with 0 for none.
 * `format_properties` walks the used formats, and the converters intern the parts (colours,
 * borders, padding and so on) before the entry that refers to them. All of them share the
 * `WriterState`, so the order of interning decides the index numbers. `apply_cell_formats` then
 * replaces the cell format numbers in the pooled records by the indices found, so it has to run
 * after `format_properties`. `collect_kind_records` reads out the entries and belongs after the
 * conversion.
 */
#include "css/cells/properties.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "quorbel_format/internal_error.hpp"

namespace quorbel::css::cells {

namespace qf = quorbel_format;
using kinds::PropertyKind;

namespace {

// Answered when the inputs do not fit together: a used format without a record, too short a use
// list, a format number past the list, or a pooled record shorter than its fields need.
constexpr std::uint32_t E_STATE = 0xFFFFFFFFu;
constexpr std::uint32_t E_RANGE = 0x80000000u;

// The highest index a kind can hold, and the most entries a kind of a document can have.
constexpr std::uint32_t MAX_INDEX = 0xFFFE;
constexpr std::uint32_t MAX_WRITTEN_ENTRIES = 0xFF;

using Index = qf::ConvResult<std::uint32_t>;
using Fail = tl::unexpected<qf::ConversionError>;

// Writes the low byte first: 0x0102 becomes 02 01. Bits above 16 are dropped, which loses nothing
// for indices up to `MAX_INDEX`.
void put_index(std::span<std::uint8_t> entry, std::size_t at, std::uint32_t index) {
    entry[at] = static_cast<std::uint8_t>(index);
    entry[at + 1] = static_cast<std::uint8_t>(index >> 8);
}

bool all_zero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Black, white and the one colour 20 40 A0 need no mark and give 0. Among the other greys, 0x55
// and 0xAA are mid greys, multiples of 0x11 such as 0x33 are plain greys, and the rest, such as
// 0x34, count as colours.
std::uint8_t colour_use_of(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    if (red == green && green == blue) {
        if (red == 0x00 || red == 0xFF) return 0;
        if (red == 0x55 || red == 0xAA) return COLOUR_USE_MID_GREY;
        if (red % 0x11 == 0) return COLOUR_USE_GREY;
        return COLOUR_USE_COLOUR;
    }
    if (red == 0x20 && green == 0x40 && blue == 0xA0) return 0;
    return COLOUR_USE_COLOUR;
}

// Border styles 1 to 9 as an entry writes them.
constexpr std::array<std::uint8_t, 10> BORDER_STYLE = {0, 0x90, 0x50, 0x60, 0x70, 0x80, 0x20, 0x40, 0x10, 0x30};

// The indices of the shared entries of a paragraph or character format (0: none).
struct Shared {
    std::uint32_t pair = 0;
    std::uint32_t margins = 0;
    std::uint32_t borders = 0;
    std::uint32_t padding = 0;
};

// Where a format keeps what the shared entries take; byte offsets into the format.
struct Layout {
    std::size_t flags;         // property flags; then border sides, border styles given
    std::size_t first_colour;  // red, green, blue
    std::size_t second_colour;
    std::size_t margins;       // four pairs
    std::size_t padding;       // four pairs
    std::size_t widths;        // four bytes; then four colours of three bytes
    std::size_t styles;        // four bytes
};
// The twelve border colour bytes sit between widths and styles: 36 to 47 in a paragraph format, 32
// to 43 in a character format. Moving one offset means checking its neighbours.
constexpr Layout PARAGRAPH_LAYOUT = {12, 53, 56, 16, 24, 32, 48};
constexpr Layout CHARACTER_LAYOUT = {8, 49, 52, 12, 20, 28, 44};

// Joins three flag bytes, lowest first, into the word `intern_border` tests: bits 8 to 11 say a
// side is present, 12 to 15 that its colour is given, 16 to 19 that its style is given.
std::uint32_t border_flags(std::span<const std::uint8_t> f, std::size_t at) {
    return std::uint32_t{f[at]} | (std::uint32_t{f[at + 1]} << 8) | (std::uint32_t{f[at + 2]} << 16);
}

// The padding entry of four pairs at `at`, each taken when its flag (bits 4 to 7) is set:
// the sums wrap at 256. Index 0 when every sum is 0.
Index padding_of(WriterState& state, std::uint8_t flags, std::span<const std::uint8_t> f, std::size_t at) {
    // Byte 0 stays 0; the four sums follow it.
    std::array<std::uint8_t, 5> entry{};
    for (std::size_t side = 0; side < 4; ++side) {
        if (flags & (0x10u << side)) {
            // The cast drops the carry: 200 + 100 gives 44. A pair that sums to exactly 256
            // therefore counts as 0 in the test below.
            entry[1 + side] = static_cast<std::uint8_t>(f[at + 2 * side] + f[at + 2 * side + 1]);
        }
    }
    if (all_zero(entry)) return 0u;
    return intern_property(state, PropertyKind::Padding, entry);
}

// Colours, pair, margins, borders and padding of a paragraph or character format, interned
// in that order.
qf::ConvResult<Shared> shared_of(WriterState& state, std::span<const std::uint8_t> f, const Layout& at) {
    Shared out;
    const std::uint8_t flags = f[at.flags];
    std::uint32_t c1 = 0;
    std::uint32_t c2 = 0;
    // The flag, not the value, decides whether there is a colour: black with its flag set is
    // interned and gets an index above 0, while a clear flag leaves 0.
    if (flags & 0x01) {
        const Index c = intern_colour(state, f[at.first_colour], f[at.first_colour + 1], f[at.first_colour + 2]);
        if (!c) return Fail(c.error());
        c1 = *c;
    }
    if (flags & 0x02) {
        const Index c = intern_colour(state, f[at.second_colour], f[at.second_colour + 1], f[at.second_colour + 2]);
        if (!c) return Fail(c.error());
        c2 = *c;
    }
    // One colour is enough for a pair; the other index then stays 0.
    if (c1 != 0 || c2 != 0) {
        std::array<std::uint8_t, 6> pair{};
        put_index(pair, 2, c1);
        put_index(pair, 4, c2);
        const Index p = intern_property(state, PropertyKind::Pair, pair);
        if (!p) return Fail(p.error());
        out.pair = *p;
    }

    // Margins: the first bytes of the four pairs, then the second bytes.
    std::array<std::uint8_t, 10> margins{};
    // Pairs (1,2) (3,4) (5,6) (7,8) become 1 3 5 7 2 4 6 8 from byte 2 on. No flag is asked for,
    // unlike with padding, so any byte other than 0 makes an entry.
    for (std::size_t side = 0; side < 4; ++side) {
        margins[2 + side] = f[at.margins + 2 * side];
        margins[6 + side] = f[at.margins + 2 * side + 1];
    }
    if (!all_zero(margins)) {
        const Index m = intern_property(state, PropertyKind::Margins, margins);
        if (!m) return Fail(m.error());
        out.margins = *m;
    }

    // The calls for borders and padding are made whatever the flags say; each answers 0 by itself
    // when there is nothing to keep.
    const Index b = intern_border(state, f.subspan(at.widths).first<4>(), f.subspan(at.widths + 4).first<12>(),
                                  f.subspan(at.styles).first<4>(), border_flags(f, at.flags));
    if (!b) return Fail(b.error());
    out.borders = *b;

    const Index p = padding_of(state, flags, f, at.padding);
    if (!p) return Fail(p.error());
    out.padding = *p;
    return out;
}

// Interns `entry` as `kind` unless every byte is 0 (index 0 then).
Index entry_unless_zero(WriterState& state, PropertyKind kind, std::span<const std::uint8_t> entry) {
    if (all_zero(entry)) return 0u;
    return intern_property(state, kind, entry);
}

// Builds the 16-byte paragraph entry from the shared indices and the format's own bytes. The
// shared parts come first because the entry stores their indices; a format that leaves all 16
// bytes 0 gets index 0 and takes no entry.
Index paragraph_property(WriterState& state, const builder::ParagraphFormat& f) {
    const auto shared = shared_of(state, f, PARAGRAPH_LAYOUT);
    if (!shared) return Fail(shared.error());
    std::array<std::uint8_t, 16> entry{};
    // The lowest of the three bits wins: 0x03 gives 1, 0x06 gives 2.
    entry[0] = (f[0] & 0x01) ? 1 : (f[0] & 0x02) ? 2 : (f[0] & 0x04) ? 3 : 0;  // alignment code
    // The low four bits of byte 1 move up by one to make room for bit 4 of byte 0: 3 with that bit
    // set gives 7.
    entry[1] = static_cast<std::uint8_t>(((f[1] << 1) & 0x1E) | ((f[0] >> 4) & 1));
    put_index(entry, 2, shared->pair);
    put_index(entry, 4, shared->margins);
    put_index(entry, 6, shared->borders);
    put_index(entry, 8, shared->padding);
    entry[10] = f[52];                                        // X
    // This sum wraps at 256 as well.
    entry[11] = static_cast<std::uint8_t>(f[4] + f[5]);       // N: the two spacing bytes
    std::copy(f.begin() + 8, f.begin() + 12, entry.begin() + 12);  // U and V
    return entry_unless_zero(state, PropertyKind::Paragraph, entry);
}

std::uint8_t bit(std::uint8_t byte, int n) { return static_cast<std::uint8_t>((byte >> n) & 1); }

// Builds the 12-byte character entry. The font entry is interned before the shared parts, and a
// font of two zero bytes stays index 0.
Index character_property(WriterState& state, const builder::CharacterFormat& c) {
    const std::uint8_t style = c[1];
    // The tests are ranked, so when several bits are set the first in this chain decides. The
    // lowest bit is added on top: 0x21 gives 0x12.
    std::uint8_t code = (style & 0x20) ? 2 : (style & 0x10) ? 1 : (style & 0x40) ? 3 : (style & 0x80) ? 4 : 0;
    if (style & 0x01) code = static_cast<std::uint8_t>(code + 0x10);
    const std::array<std::uint8_t, 2> font = {code, c[4]};
    const Index font_index = entry_unless_zero(state, PropertyKind::Font, font);
    if (!font_index) return font_index;

    const auto shared = shared_of(state, c, CHARACTER_LAYOUT);
    if (!shared) return Fail(shared.error());
    std::array<std::uint8_t, 12> entry{};
    // Shifts bind tighter than the or, so each bit lands in its own place: bits 2 and 4 of byte 0
    // give 3. The other six bits of that byte go into the next entry byte.
    entry[0] = static_cast<std::uint8_t>(bit(c[0], 2) | bit(c[0], 4) << 1 | bit(c[1], 1) << 2 | bit(c[1], 2) << 3);  // O
    entry[1] = static_cast<std::uint8_t>(bit(c[0], 3) | bit(c[0], 5) << 1 | bit(c[0], 7) << 2 | bit(c[0], 6) << 3 |
                                         bit(c[0], 0) << 4 | bit(c[0], 1) << 5);  // P
    put_index(entry, 2, *font_index);
    put_index(entry, 4, shared->pair);
    put_index(entry, 6, shared->margins);
    put_index(entry, 8, shared->borders);
    put_index(entry, 10, shared->padding);
    return entry_unless_zero(state, PropertyKind::Character, entry);
}

// Builds the 10-byte cell entry. Borders and padding are interned before the cell's own colour,
// the reverse of `shared_of`, where the pair's colours come first; swapping them would change the
// colour indices.
Index cell_property(WriterState& state, const builder::CellFormat& s) {
    const Index borders = intern_border(state, std::span(s).subspan<12, 4>(), std::span(s).subspan<16, 12>(),
                                        std::span(s).subspan<28, 4>(), border_flags(s, 0));
    if (!borders) return borders;
    const Index padding = padding_of(state, s[0], s, 4);
    if (!padding) return padding;
    std::uint32_t colour = 0;
    if (s[0] & 0x02) {
        const Index c = intern_colour(state, s[32], s[33], s[34]);
        if (!c) return c;
        colour = *c;
    }

    std::uint8_t vertical = 0;
    // The low four bits are compared as a number, not tested bit by bit, so a value such as 3
    // falls to 0.
    switch (s[35] & 0x0F) {
        case 1: vertical = 3; break;
        case 2: vertical = 1; break;
        case 4: vertical = 2; break;
        default: break;
    }
    const bool plain = vertical == 0;
    const auto f = static_cast<std::uint8_t>((s[36] & 1) << 2);
    // A cell without a width, vertical code or `f` bit still needs an entry if one of these three
    // indices is set.
    const bool has_parts = *borders != 0 || *padding != 0 || colour != 0;
    const std::uint16_t pixel_width = qf::get_u16le(s, 38);
    std::uint8_t flags = 0;
    std::uint16_t width = 0;
    bool exists = true;
    // The first width present wins: pixel width, then byte 41, then byte 40. With
    // `IGNORE_PIXEL_WIDTHS` a pixel width still shuts out the other two, so the width written is
    // 0.
    if (pixel_width != 0 && (state.table_options & IGNORE_PIXEL_WIDTHS)) {
        if (!plain || f != 0) {
            flags = f;
        } else {
            exists = has_parts;
        }
    } else if (pixel_width != 0) {
        // `f` is 0 or 4, so adding 1 sets the lowest bit: a pixel width of 120 with `f` = 4 gives
        // flags 5 and width 120.
        flags = static_cast<std::uint8_t>(f + 1);
        width = pixel_width;
    } else if (s[41] != 0) {
        // A byte 41 of 50 with `f` = 0 gives flags 2 and width 50.
        flags = static_cast<std::uint8_t>(f | 2);
        width = s[41];
    } else {
        width = s[40];
        if (plain && f == 0) {
            exists = has_parts || s[40] != 0;
        } else {
            flags = f;
        }
    }
    // Index 0 is left for a cell with nothing to say; both branches that set bit 0 or bit 1 of the
    // flags get here with `exists` still true.
    if (!exists) return 0u;

    std::array<std::uint8_t, 10> entry{};
    entry[0] = vertical;
    entry[1] = flags;
    put_index(entry, 2, *borders);
    put_index(entry, 4, *padding);
    put_index(entry, 6, colour);
    put_index(entry, 8, width);
    return intern_property(state, PropertyKind::Cell, entry);
}

// Converts each used format of `records` through `convert` into its property index.
template <class Record, class Convert>
qf::ConvResult<void> convert_used(WriterState& state, std::vector<FormatUse>& uses, const std::vector<Record>& records,
                                  Convert convert) {
    for (std::size_t i = 0; i < uses.size(); ++i) {
        // Unused formats are passed over, so they add no entries and may even lie past the
        // records.
        if (uses[i].uses == 0) continue;
        if (i >= records.size()) return qf::fail_code(E_STATE);
        const Index property = convert(state, records[i]);
        if (!property) return Fail(property.error());
        uses[i].property = *property;
    }
    return {};
}

}  // namespace

// Answers the index of `bytes` within its kind, adding them when new. The index is the position
// plus 1, so the first entry of a kind gets 1 and equal bytes get the same index again.
Index intern_property(WriterState& state, PropertyKind kind, qf::ByteView bytes) {
    const auto k = static_cast<std::size_t>(kind);
    // The kind is tested first, so the size table is not read past its end.
    if (k >= kinds::KIND_COUNT || bytes.size() != kinds::ENTRY_SIZE[k]) {
        qf::internal_error("a property entry of " + std::to_string(bytes.size()) + " bytes for kind " + std::to_string(k));
    }
    builder::KeyMap& index = state.kind_index[k];
    std::vector<qf::Bytes>& entries = state.kind_entries[k];
    const std::string_view key = builder::key_of(bytes);
    if (const auto found = index.find(key); found != index.end()) return found->second + 1;

    const auto position = qf::narrow<std::uint32_t>(entries.size());
    entries.emplace_back(bytes.begin(), bytes.end());
    index.emplace(std::string(key), position);
    // Position 0xFFFD is the last accepted and is answered as 0xFFFE, the highest index that
    // `apply_cell_formats` lets through.
    if (position > MAX_INDEX - 1) return qf::fail_code(E_KIND_FULL);
    ++state.kind_counts[k];
    return position + 1;
}

Index intern_colour(WriterState& state, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    // The marks add up over the whole document and are set before the lookup, so they do not
    // depend on the colour being new.
    state.colour_use = static_cast<std::uint8_t>(state.colour_use | colour_use_of(red, green, blue));
    const std::array<std::uint8_t, 4> entry = {0, red, green, blue};
    return intern_property(state, PropertyKind::Colour, entry);
}

// Builds the border entry side by side: widths at bytes 10 to 13, styles at 14 to 17, colour
// indices at 2 to 9. With flags 0x22200, side 1 of width 4 and style 2 writes 4 at byte 11, 0x50
// at byte 15 and its colour index at byte 4.
Index intern_border(WriterState& state, std::span<const std::uint8_t, 4> widths,
                    std::span<const std::uint8_t, 12> colours, std::span<const std::uint8_t, 4> styles,
                    std::uint32_t flags) {
    std::array<std::uint8_t, 18> entry{};
    bool drawn = false;
    for (std::size_t side = 0; side < 4; ++side) {
        if (styles[side] == 0 || !(flags & (0x100u << side))) continue;
        entry[10 + side] = widths[side];
        if (widths[side] == 0) continue;
        drawn = true;
        // The tests are nested by `continue`: without a given style the colour is not looked at
        // either, though the side still counts as drawn.
        if (!(flags & (0x10000u << side))) continue;
        entry[14 + side] = styles[side] < BORDER_STYLE.size() ? BORDER_STYLE[styles[side]] : 0;
        if (!(flags & (0x1000u << side))) continue;
        const Index c = intern_colour(state, colours[3 * side], colours[3 * side + 1], colours[3 * side + 2]);
        if (!c) return c;
        put_index(entry, 2 + 2 * side, *c);
    }
    // Colours are interned for drawn sides alone, so this return leaves no unused colour behind.
    if (!drawn) return 0u;
    return intern_property(state, PropertyKind::Borders, entry);
}

qf::ConvResult<void> format_properties(WriterState& state, const builder::DocumentBuilder& builder) {
    const auto& paragraphs = builder.paragraph_formats.records.records();
    const auto& characters = builder.character_formats.records.records();
    // Each paragraph and character format needs a use record, used or not. The opposite mismatch,
    // a used number without a format, is caught in `convert_used`.
    if (state.paragraph_uses.size() < paragraphs.size() || state.character_uses.size() < characters.size()) {
        return qf::fail_code(E_STATE);
    }
    if (auto done = convert_used(state, state.paragraph_uses, paragraphs, paragraph_property); !done) return done;
    if (auto done = convert_used(state, state.character_uses, characters, character_property); !done) return done;
    if (auto done = convert_used(state, state.cell_format_uses, builder.tables.cell_formats.records(), cell_property);
        !done) {
        return done;
    }
    // Checked once all three conversions are done, since they add to the same kinds: 255 entries
    // pass, 256 fail.
    for (const std::uint32_t count : state.kind_counts) {
        if (count > MAX_WRITTEN_ENTRIES) return qf::fail_code(E_KIND_PAST_BYTE);
    }
    return {};
}

// Overwrites format numbers with property indices in place, so it must run just once over a pool:
// a second run would read the indices as format numbers. On failure, the records before the
// failing one are already changed.
qf::ConvResult<void> apply_cell_formats(StringPool& table_layouts, StringPool& row_groups,
                                        std::span<const FormatUse> cell_formats) {
    auto property_of = [&](std::uint32_t number) -> qf::ConvResult<std::uint16_t> {
        if (number >= cell_formats.size()) return qf::fail_code(E_STATE);
        const std::uint32_t property = cell_formats[number].property;
        if (property > MAX_INDEX) return qf::fail_code(E_RANGE);
        return static_cast<std::uint16_t>(property);
    };

    qf::Bytes record;
    for (std::size_t i = 0; i < table_layouts.entries().size(); ++i) {
        const auto bytes = qf::as_bytes(table_layouts.entries()[i].bytes);
        if (bytes.size() < 40) return qf::fail_code(E_STATE);
        // Works on a copy because `rewrite` needs a full record of the same length and replaces
        // the bytes being viewed.
        record.assign(bytes.begin(), bytes.end());
        const auto property = property_of(qf::get_u32le(record, 32));
        if (!property) return Fail(property.error());
        qf::set_u32le(record, 32, *property);
        table_layouts.rewrite(i, record);
    }

    for (std::size_t i = 0; i < row_groups.entries().size(); ++i) {
        const auto bytes = qf::as_bytes(row_groups.entries()[i].bytes);
        if (bytes.size() < 20) return qf::fail_code(E_STATE);
        const std::size_t cells = qf::get_u16le(bytes, 2);
        // A 20-byte head and 12 bytes per cell: three cells need at least 56 bytes. Checking this
        // first keeps the loop's reads inside the record.
        if (bytes.size() < 20 + 12 * cells) return qf::fail_code(E_STATE);
        record.assign(bytes.begin(), bytes.end());
        std::uint16_t runs = 0;
        std::uint16_t longest = 0;
        std::uint16_t largest = 0;
        std::uint16_t run = 0;
        std::uint16_t previous = 0;
        for (std::size_t j = 0; j < cells; ++j) {
            const std::size_t at = 20 + 12 * j;
            const auto property = property_of(qf::get_u32le(record, at));
            if (!property) return Fail(property.error());
            qf::set_u32le(record, at, *property);
            // Counts runs of equal neighbours: 4, 4, 7 gives 2 runs, longest 2, largest 7. The
            // test on `j` makes the first cell open a run even when its property is 0, the
            // starting value of `previous`.
            if (j > 0 && *property == previous) {
                ++run;
            } else {
                ++runs;
                run = 1;
            }
            previous = *property;
            longest = std::max(longest, run);
            largest = std::max(largest, *property);
        }
        // These three fields depend on the properties, so they can be filled in only now; a group
        // without cells gets 0 in each.
        qf::set_u16le(record, 6, runs);
        qf::set_u16le(record, 8, longest);
        qf::set_u16le(record, 18, largest);
        row_groups.rewrite(i, record);
    }
    return {};
}

// Collects records from the cursor until it yields none, keeping the order in which it gives them.
std::vector<kinds::PropertyKindRecord> collect_kind_records(const WriterState& state) {
    std::vector<kinds::PropertyKindRecord> out;
    kinds::KindCursor cursor{state.kind_entries};
    while (auto record = kinds::next_kind_record(cursor)) out.push_back(std::move(*record));
    return out;
}

}  // namespace quorbel::css::cells
