/*
 * Turns one document element of a list into its `ListOptions`. It starts from the defaults, then a
 * fixed run of steps overwrites words, numbers and texts, with `SCHEMA` rows giving the paths and
 * the admitted values. What a step does not take is recorded as text in `ListOptions::notes`,
 * which the steps share and append to, so the order of the reads is the order of the notes. Moving
 * a read therefore changes the result even when the options stay equal. No step stops the others,
 * and no error is returned.
 */
#include "ixl/options.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ixl/schema.hpp"
#include "text.hpp"

namespace quorbel::ixl {

namespace {

// The row of a path the reading names, found while the program is built (a path missing from
// the table stops the build).
consteval const SchemaRow& fixed_row(std::string_view path) { return schema_lookup(path); }

// A bit of an option word: set (or, for the image words, put in the first word rather than
// the second) when the row's value is `when`.
struct Bit {
    const SchemaRow* row;
    std::string_view when;
    std::uint32_t bit;
};

// Each group in the order of the reading.
constexpr std::array TABLE_BITS{
    Bit{&fixed_row("TableOptions/IgnoreTables"), "yes", 1},
    Bit{&fixed_row("TableOptions/AddSeparators"), "yes", 32},
    Bit{&fixed_row("TableOptions/UseMinimumDepth"), "yes", 2},
    Bit{&fixed_row("TableOptions/UseMaximumBottomReach"), "yes", 4},
    Bit{&fixed_row("TableOptions/UnfoldFullPageTables"), "yes", 8},
    Bit{&fixed_row("TableOptions/IgnorePixelWidths"), "yes", 16},
};

// After PreUseMonospaceFont (8) and PreSingleLineBreaks (bits 0-1); 4 is never set.
constexpr std::array TEXT_BITS{
    Bit{&fixed_row("TextOptions/ProcessLineBreaks"), "yes", 16},
    Bit{&fixed_row("TextOptions/ConvertSingleLineBreaks"), "yes", 32},
    Bit{&fixed_row("TextOptions/Preformatted"), "yes", 64},
    Bit{&fixed_row("TextOptions/UseMonospaceFont"), "yes", 128},
};

// The one group whose unset bits are kept too: a row whose value is not `when` puts its bit in
// `image_flags_cleared`. The bits stay at or below 2048, which leaves bit 12 and up to the lossy
// level.
constexpr std::array IMAGE_BITS{
    Bit{&fixed_row("ImageOptions/AltText"), "include", 16},
    Bit{&fixed_row("ImageOptions/Images"), "exclude", 1},
    Bit{&fixed_row("ImageOptions/ResizeLargeImages"), "yes", 32},
    Bit{&fixed_row("ImageOptions/ImproveContrast"), "yes", 2},
    Bit{&fixed_row("ImageOptions/Dither"), "yes", 4},
    Bit{&fixed_row("ImageOptions/Compress"), "yes", 64},
    Bit{&fixed_row("ImageOptions/BitDepth1"), "include", 128},
    Bit{&fixed_row("ImageOptions/BitDepth2"), "include", 256},
    Bit{&fixed_row("ImageOptions/BitDepth4"), "include", 512},
    Bit{&fixed_row("ImageOptions/BitDepth8"), "include", 1024},
    Bit{&fixed_row("ImageOptions/BitDepth16"), "include", 2048},
};
// The level sits just above the highest image bit: level 3 becomes 3 * 4096 = 12288. A new image
// bit of 4096 or more would collide with it.
constexpr unsigned LOSSY_LEVEL_SHIFT = 12;

// Only the bits that hold are kept from this group. The value that sets a bit differs by row,
// "include" for UnresolvedDetail and "yes" for the rest.
constexpr std::array LINK_BITS{
    Bit{&fixed_row("LinkOptions/FollowOffsite"), "yes", 1},
    Bit{&fixed_row("LinkOptions/SubDirOnly"), "yes", 2},
    Bit{&fixed_row("LinkOptions/UnresolvedDetail"), "include", 4},
    Bit{&fixed_row("LinkOptions/UnresolvedWebLink"), "yes", 8},
};

// The items of each Bookmarks Document, in the order their repeats are noted.
constexpr std::array<std::string_view, 8> BOOKMARK_ITEMS{"UseFile",          "Path",          "UseNamedAnchors",
                                                         "NamedAnchorType",  "UseIncludeFilter", "IncludePrefix",
                                                         "UseExcludeFilter", "ExcludePrefix"};

// Child names a Specification may have without a note. Adding a name here only silences the note;
// `read_specification` must also read it.
constexpr std::array<std::string_view, 5> SPECIFICATION_ITEMS{"Path", "Prefix", "MapFile", "KeepPrefix", "Lookup"};

constexpr std::string_view NOT_READ = ": an item whose tag is not read";

// The groups whose every row admits only its default (rows with values, all ignored), once
// each, in the order of the table.
struct DefaultOnlyGroups {
    // Sized for the worst case, one group for each row of the table. Only the first `count`
    // entries are filled, so loops must stop there.
    std::array<std::string_view, SCHEMA.size()> names{};
    std::size_t count = 0;
};
constexpr bool admits_only_default(const SchemaRow& row) {
    // The test for emptiness is needed because `all_of` is true of an empty range: a row without a
    // list of values would otherwise count as admitting only its default.
    return !row.values.empty() &&
           std::all_of(row.values.begin(), row.values.end(),
                       [](const SchemaValue& v) { return v.support == Support::ignored; });
}
constexpr DefaultOnlyGroups default_only_groups() {
    DefaultOnlyGroups out;
    for (const SchemaRow& row : SCHEMA) {
        if (!admits_only_default(row)) continue;
        const std::string_view group = first_component(row.path);
        // The search covers only the filled entries, and its end is also the slot written next. A
        // group thus enters at its first matching row and later rows of that group add nothing.
        if (std::find(out.names.begin(), out.names.begin() + static_cast<std::ptrdiff_t>(out.count), group) ==
            out.names.begin() + static_cast<std::ptrdiff_t>(out.count))
            out.names[out.count++] = group;
    }
    return out;
}
constexpr DefaultOnlyGroups DEFAULT_ONLY_GROUPS = default_only_groups();

std::string join(std::string_view a, std::string_view b) {
    std::string out(a);
    out += b;
    return out;
}
// The inner `+=` gives a reference to a temporary string; returning by value copies it before the
// temporary is gone.
std::string join(std::string_view a, std::string_view b, std::string_view c) { return join(a, b) += c; }

// The name of the value the document gives a row of two components.
std::string_view chosen(xml::Node document, const SchemaRow& row, Notes& notes) {
    // The choice is an index into the row's values, so the name returned is the table's spelling
    // and can be compared exactly with the literals used here.
    return row.values[option_choice(document, row, notes)].name;
}

// The rows of `bits` in order: the bits whose condition holds, and those whose does not.
struct Word {
    // Each row read puts its bit in exactly one of the two words, so for a given table `on` and
    // `off` share no bit and together hold all of its bits.
    std::uint32_t on = 0;
    std::uint32_t off = 0;
};
Word read_bits(xml::Node document, std::span<const Bit> bits, Notes& notes) {
    Word w;
    // The conditional picks which word receives the bit. With Images at "exclude" bit 1 goes to
    // `on`, with any other value to `off`.
    for (const Bit& b : bits) (chosen(document, *b.row, notes) == b.when ? w.on : w.off) |= b.bit;
    return w;
}

// LeftRightMargins and LeftRightPadding: the value itself as a code.
std::uint32_t margin_code(std::string_view value) {
    // These codes are alternatives, not flags to be combined: one value gives one code, and any
    // other name gives 0.
    if (value == "ignore") return 1;
    if (value == "IgnoreBody") return 2;
    if (value == "IgnoreBDP") return 4;
    return 0;
}

std::size_t element_children(xml::Node node) {
    return static_cast<std::size_t>(std::count_if(node.children().begin(), node.children().end(),
                                                   [](xml::Node c) { return c.kind() == xml::Kind::element; }));
}

bool has_element_child(xml::Node node) {
    for (const xml::Node c : node.children())
        if (c.kind() == xml::Kind::element) return true;
    return false;
}

// Steps 1 to 7: the option words and numbers of the groups.
void read_groups(xml::Node document, ListOptions& o) {
    Notes& notes = o.notes;
    o.table_options = read_bits(document, TABLE_BITS, notes).on;

    // Both colours are read in statements of their own, background first. Inside the expression
    // below, the operands of | would have no fixed order of evaluation, and neither would their
    // notes. Both at "ignore" give 1 + 2 = 3.
    const std::string_view background = chosen(document, fixed_row("ColorOptions/BackgroundColors"), notes);
    const std::string_view text_colours = chosen(document, fixed_row("ColorOptions/TextColors"), notes);
    o.color_options = (text_colours == "ignore" ? 1U : 0U) | (background == "ignore" ? 2U : 0U) |
                      (background == "IgnoreBody" ? 4U : 0U);

    o.margin_options = margin_code(chosen(document, fixed_row("MarginOptions/LeftRightMargins"), notes));
    o.padding_options = margin_code(chosen(document, fixed_row("MarginOptions/LeftRightPadding"), notes));

    std::uint32_t text_options = 0;
    if (chosen(document, fixed_row("TextOptions/PreUseMonospaceFont"), notes) == "yes") text_options |= 8;
    const std::string_view breaks = chosen(document, fixed_row("TextOptions/PreSingleLineBreaks"), notes);
    // One value cannot equal both names, so bits 1 and 2 are not set together; any other value
    // leaves both clear.
    if (breaks == "RemoveAll") text_options |= 1;
    if (breaks == "KeepIfSpaceTab") text_options |= 2;
    text_options |= read_bits(document, TEXT_BITS, notes).on;
    // The narrowing loses nothing: the largest word is 2 + 8 + 16 + 32 + 64 + 128 = 250.
    o.text_options = static_cast<std::uint8_t>(text_options);
    o.tab_stop_width = option_integer(document, fixed_row("TextOptions/TabStopWidth"), notes);
    o.monospace_font_size = option_integer(document, fixed_row("TextOptions/MonospaceFontSize"), notes);

    const Word images = read_bits(document, IMAGE_BITS, notes);
    // The level is the position of the value in its row, not a number read from the list, so
    // reordering that row's values would change the flags. Position 2 with only AltText's bit set
    // gives 8192 + 16 = 8208.
    const auto lossy =
        static_cast<std::uint32_t>(option_choice(document, fixed_row("ImageOptions/LossyLevel"), notes));
    o.image_flags = images.on | (lossy << LOSSY_LEVEL_SHIFT);
    o.image_flags_cleared = images.off;
    o.maximum_width = option_integer(document, fixed_row("ImageOptions/MaximumWidth"), notes);
    o.maximum_height = option_integer(document, fixed_row("ImageOptions/MaximumHeight"), notes);

    // Read one by one before they are combined, for the same reason as the colours: the notes must
    // come in a fixed order.
    const bool export_all = chosen(document, fixed_row("Targets/Export"), notes) == "all";
    const bool by_name = chosen(document, fixed_row("Targets/Lookup"), notes) == "ByName";
    // Read for its notes only.
    (void)option_choice(document, fixed_row("Targets/GenerateMapFile"), notes);
    o.targets = (export_all ? TARGETS_EXPORT_ALL : 0U) | (by_name ? TARGETS_LOOKUP_BY_NAME : 0U);

    o.link_options = read_bits(document, LINK_BITS, notes).on;
    o.maximum_depth = option_integer(document, fixed_row("LinkOptions/MaximumDepth"), notes);
    o.maximum_offsite_depth = option_integer(document, fixed_row("LinkOptions/MaximumOffsiteDepth"), notes);
}

// One Specification of ExternalDocuments.
ListSpecification read_specification(xml::Node specification, Notes& notes) {
    for (const xml::Node c : specification.children()) {
        if (c.kind() != xml::Kind::element) continue;
        if (std::find(SPECIFICATION_ITEMS.begin(), SPECIFICATION_ITEMS.end(), c.name()) != SPECIFICATION_ITEMS.end())
            continue;
        // One note stands for all unknown children of this Specification, hence the break. The
        // known items are still read below.
        notes.push_back(join(SPECIFICATION_LABEL, NOT_READ));
        break;
    }
    constexpr const SchemaRow& keep_prefix = fixed_row("LinkOptions/ExternalDocuments/Specification/KeepPrefix");
    constexpr const SchemaRow& lookup = fixed_row("LinkOptions/ExternalDocuments/Specification/Lookup");
    constexpr const SchemaRow& path = fixed_row("LinkOptions/ExternalDocuments/Specification/Path");
    constexpr const SchemaRow& prefix = fixed_row("LinkOptions/ExternalDocuments/Specification/Prefix");
    constexpr const SchemaRow& map_file = fixed_row("LinkOptions/ExternalDocuments/Specification/MapFile");
    ListSpecification out;
    out.keep_prefix = keep_prefix.values[spec_choice(specification, keep_prefix, notes)].name == "yes" ? 1 : 0;
    // Stored as the position of the value in the row, so the first value of the row is 0.
    out.lookup = static_cast<std::uint16_t>(spec_choice(specification, lookup, notes));
    out.path = spec_text(specification, path, notes);
    out.prefix = spec_text(specification, prefix, notes);
    out.map_file = spec_text(specification, map_file, notes);
    return out;
}

// Step 8: Exclude, Include and ExternalDocuments under the first LinkOptions.
void read_link_structure(xml::Node links, ListOptions& o) {
    Notes& notes = o.notes;
    for (const xml::Node c : links.child("Exclude").children()) {
        // The patterns are not collected here: `read_document` takes them into
        // `ListDocument::excludes`. This loop only notes, once, that something else stands among
        // them.
        if (c.kind() == xml::Kind::element && c.name() != "Pattern") {
            notes.push_back(join("LinkOptions/Exclude", NOT_READ));
            break;
        }
    }
    if (has_element_child(links.child("Include"))) notes.push_back(join("LinkOptions/Include", NOT_READ));

    const xml::Node externals = links.child("ExternalDocuments");
    if (!externals) return;
    // Two passes, so that the note about other elements comes before the notes of any
    // Specification, even when the stray element stands last.
    bool other_noted = false;
    for (const xml::Node c : externals.children()) {
        if (c.kind() != xml::Kind::element) continue;
        if (c.name() == "Specification") {
            // Each Specification counts and is later stored, one with an empty prefix included,
            // whereas `ListDocument::externals` leaves those out.
            ++o.specification_count;
        } else if (!other_noted) {
            notes.push_back(join("LinkOptions/ExternalDocuments", NOT_READ));
            other_noted = true;
        }
    }
    for (const xml::Node c : externals.children())
        if (c.kind() == xml::Kind::element && c.name() == "Specification")
            o.specifications.push_back(read_specification(c, notes));
}

// A Messages text as stored: "\n" a line feed, a backslash before any other character that
// character, a backslash at the end kept.
std::string unescape_message(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The character after a backslash is consumed with it, so two backslashes and an n give
        // one backslash and the letter n, not a line feed. The bound check keeps a final backslash
        // and stops a read past the end.
        if (s[i] == '\\' && i + 1 < s.size()) {
            ++i;
            out += s[i] == 'n' ? '\n' : s[i];
        } else {
            out += s[i];
        }
    }
    return out;
}

// Step 9: the children of the first Messages, each into its slot.
void read_messages(xml::Node messages, ListOptions& o) {
    Notes& notes = o.notes;
    for (const xml::Node item : messages.children()) {
        if (item.kind() != xml::Kind::element) continue;
        const std::string_view name = item.name();
        // The position of the name in `MESSAGE_NAMES` is also the index into `messages`, so the
        // two must keep the same order. When a name is repeated, the last text accepted wins.
        const auto slot = std::find(MESSAGE_NAMES.begin(), MESSAGE_NAMES.end(), name);
        if (slot == MESSAGE_NAMES.end()) {
            notes.push_back(join("Messages/", name));
            continue;
        }
        if (has_element_child(item)) {
            notes.push_back(join("Messages/", name, ": an element child"));
            continue;
        }
        std::string text;
        bool plain = true;
        for (const xml::Node c : item.children()) {
            if (c.kind() == xml::Kind::text) text += c.text();
            plain = plain && c.plain();
        }
        // Text with white space at either end is noted, not trimmed and stored. The test comes
        // before unescaping, so a message may still begin or end with a line feed when it is
        // written as backslash and n.
        if (!plain || text::trim(text).size() != text.size()) {
            notes.push_back(join("Messages/", name, ": ") + text);
            continue;
        }
        // An empty message leaves its slot as it was and is not noted.
        if (text.empty()) continue;
        o.messages[static_cast<std::size_t>(slot - MESSAGE_NAMES.begin())] = unescape_message(text);
    }
}

// Step 10: the first Bookmarks, which must hold one Document.
void read_bookmarks(xml::Node bookmarks, ListOptions& o) {
    Notes& notes = o.notes;
    const std::size_t elements = element_children(bookmarks);
    // A Bookmarks without elements is accepted in silence. One element of another name, or a
    // Document with anything beside it, gets the note below and leaves both flags at their
    // defaults.
    if (elements == 0) return;
    const xml::Node document = bookmarks.child("Document");
    if (elements != 1 || !document) {
        notes.emplace_back("Bookmarks: not exactly one Document");
        return;
    }
    std::array<std::size_t, BOOKMARK_ITEMS.size()> seen{};
    for (const xml::Node c : document.children()) {
        if (c.kind() != xml::Kind::element) continue;
        const auto at = std::find(BOOKMARK_ITEMS.begin(), BOOKMARK_ITEMS.end(), c.name());
        if (at != BOOKMARK_ITEMS.end()) ++seen[static_cast<std::size_t>(at - BOOKMARK_ITEMS.begin())];
    }
    // Repeats are noted in the order of `BOOKMARK_ITEMS`, not of the document, and once for each
    // name: three Path elements give one note. Unknown names follow in document order, with a note
    // for each occurrence.
    for (std::size_t i = 0; i < BOOKMARK_ITEMS.size(); ++i)
        if (seen[i] >= 2) notes.push_back(join("Bookmarks/Document/", BOOKMARK_ITEMS[i], ": given twice"));
    for (const xml::Node c : document.children()) {
        if (c.kind() != xml::Kind::element) continue;
        if (std::find(BOOKMARK_ITEMS.begin(), BOOKMARK_ITEMS.end(), c.name()) == BOOKMARK_ITEMS.end())
            notes.push_back(join("Bookmarks/Document/", c.name()));
    }
    // Only the two switches are stored here; the bookmarks path is set by `read_document` after
    // `read_options` returns.
    const SchemaRow& use_file = fixed_row("Bookmarks/Document/UseFile");
    const SchemaRow& use_named_anchors = fixed_row("Bookmarks/Document/UseNamedAnchors");
    o.use_file = use_file.values[group_choice(document, use_file, notes)].name == "yes";
    o.use_named_anchors = use_named_anchors.values[group_choice(document, use_named_anchors, notes)].name == "yes";
}

// Step 11: Source/CharSet, the text of its first child.
void read_charset(xml::Node document, ListOptions& o) {
    const SchemaRow& row = fixed_row("Source/CharSet");
    const xml::Node charset = option_element(document, row.path);
    if (!charset) return;
    const xml::Node first = charset.first_child();
    const std::string_view text = first && first.kind() == xml::Kind::text ? first.text() : std::string_view();
    // The comparison is exact, while the note trims: "utf-8" or a name with blanks around it is
    // noted and leaves the charset unset here. An element with no text is noted too, with nothing
    // after the colon.
    if (text == "UTF-8") {
        o.source_charset = 106;
        return;
    }
    o.notes.push_back(join(row.path, ": ", text::trim(text)));
}

// Step 12: the groups that admit only defaults, element by element.
void read_default_only_groups(xml::Node document, ListOptions& o) {
    for (std::size_t g = 0; g < DEFAULT_ONLY_GROUPS.count; ++g) {
        const std::string_view group = DEFAULT_ONLY_GROUPS.names[g];
        std::string path = join(group, "/");
        for (const xml::Node c : document.child(group).children()) {
            if (c.kind() != xml::Kind::element) continue;
            // Cuts the path back to the group and its slash, so that one string serves every child
            // without keeping the previous name.
            path.resize(group.size() + 1);
            path += c.name();
            const std::size_t i = schema_index(path);
            const std::string_view value = value_attribute(c);
            // An element passes without a note only when all four conditions hold. The bound comes
            // first because it guards the indexing of `SCHEMA`, and the value must equal the
            // default exactly.
            if (i < SCHEMA.size() && admits_only_default(SCHEMA[i]) && !has_element_child(c) &&
                value == SCHEMA[i].default_value)
                continue;
            o.notes.push_back(join(path, ": ", value));
        }
    }
}

}  // namespace

// `read_groups` runs whatever groups the document has, while the link, message and bookmark steps
// need their element. Two fields are left to the callers: `read_document` sets `bookmarks_file`
// and `read_list_bytes` sets `list_not_utf8`.
ListOptions read_options(xml::Node document) {
    ListOptions o = ListOptions::defaults();
    read_groups(document, o);
    if (const xml::Node links = document.child("LinkOptions")) read_link_structure(links, o);
    if (const xml::Node messages = document.child("Messages")) read_messages(messages, o);
    if (const xml::Node bookmarks = document.child("Bookmarks")) read_bookmarks(bookmarks, o);
    read_charset(document, o);
    read_default_only_groups(document, o);
    return o;
}

}  // namespace quorbel::ixl
