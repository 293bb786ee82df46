#include "html/reader.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "quorbel_format/decimal.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::html {

namespace {

// The elements the reader tells apart. The first 39 are BLOCK_ELEMENTS in its order.
enum class Tag : std::uint8_t {
    P, Div, H1, H2, H3, H4, H5, H6, Li, Pre, Blockquote, Ul, Ol, Dl, Dt, Dd, Table, Tr, Td, Th, Center, Section,
    Article, Header, Footer, Nav, Aside, Main, Figure, Figcaption, Address, Form, Fieldset, Caption, Thead, Tbody,
    Tfoot, Body, Html,
    // The rest, in any order.
    B, Strong, I, Em, Cite, Var, Dfn, U, Ins, S, Strike, Del, Tt, Code, Samp, Kbd, A, Br, Hr, Img, Title, Head, Col,
    Colgroup,
    Other,
};
constexpr std::size_t TAG_COUNT = static_cast<std::size_t>(Tag::Other) + 1;

constexpr bool block_names_match(std::initializer_list<std::pair<Tag, std::string_view>> rows) {
    if (rows.size() != BLOCK_ELEMENTS.size()) return false;
    for (const auto& [tag, name] : rows) {
        if (BLOCK_ELEMENTS[static_cast<std::size_t>(tag)] != name) return false;
    }
    return true;
}
static_assert(block_names_match({{Tag::P, "p"}, {Tag::Div, "div"}, {Tag::H1, "h1"}, {Tag::H2, "h2"}, {Tag::H3, "h3"},
                                 {Tag::H4, "h4"}, {Tag::H5, "h5"}, {Tag::H6, "h6"}, {Tag::Li, "li"}, {Tag::Pre, "pre"},
                                 {Tag::Blockquote, "blockquote"}, {Tag::Ul, "ul"}, {Tag::Ol, "ol"}, {Tag::Dl, "dl"},
                                 {Tag::Dt, "dt"}, {Tag::Dd, "dd"}, {Tag::Table, "table"}, {Tag::Tr, "tr"},
                                 {Tag::Td, "td"}, {Tag::Th, "th"}, {Tag::Center, "center"}, {Tag::Section, "section"},
                                 {Tag::Article, "article"}, {Tag::Header, "header"}, {Tag::Footer, "footer"},
                                 {Tag::Nav, "nav"}, {Tag::Aside, "aside"}, {Tag::Main, "main"},
                                 {Tag::Figure, "figure"}, {Tag::Figcaption, "figcaption"}, {Tag::Address, "address"},
                                 {Tag::Form, "form"}, {Tag::Fieldset, "fieldset"}, {Tag::Caption, "caption"},
                                 {Tag::Thead, "thead"}, {Tag::Tbody, "tbody"}, {Tag::Tfoot, "tfoot"},
                                 {Tag::Body, "body"}, {Tag::Html, "html"}}),
              "the block tags follow BLOCK_ELEMENTS");

struct TagName {
    std::string_view name;
    Tag tag;
};

constexpr std::array<TagName, TAG_COUNT - 1 - BLOCK_ELEMENTS.size()> OTHER_NAMES = {{
    {"b", Tag::B},       {"strong", Tag::Strong}, {"i", Tag::I},       {"em", Tag::Em},     {"cite", Tag::Cite},
    {"var", Tag::Var},   {"dfn", Tag::Dfn},       {"u", Tag::U},       {"ins", Tag::Ins},   {"s", Tag::S},
    {"strike", Tag::Strike}, {"del", Tag::Del},   {"tt", Tag::Tt},     {"code", Tag::Code}, {"samp", Tag::Samp},
    {"kbd", Tag::Kbd},   {"a", Tag::A},           {"br", Tag::Br},     {"hr", Tag::Hr},     {"img", Tag::Img},
    {"title", Tag::Title}, {"head", Tag::Head},   {"col", Tag::Col},   {"colgroup", Tag::Colgroup},
}};

// Every known name with its tag, sorted by name for bisection.
consteval std::array<TagName, TAG_COUNT - 1> sorted_names() {
    std::array<TagName, TAG_COUNT - 1> rows{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < BLOCK_ELEMENTS.size(); ++i) rows[n++] = {BLOCK_ELEMENTS[i], static_cast<Tag>(i)};
    for (const TagName& row : OTHER_NAMES) rows[n++] = row;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        for (std::size_t j = i; j > 0 && rows[j].name < rows[j - 1].name; --j) std::swap(rows[j], rows[j - 1]);
    }
    return rows;
}
constexpr auto TAG_NAMES = sorted_names();

consteval bool names_unique() {
    for (std::size_t i = 1; i < TAG_NAMES.size(); ++i) {
        if (TAG_NAMES[i - 1].name == TAG_NAMES[i].name) return false;
    }
    return true;
}
static_assert(names_unique(), "each element name once");

Tag tag_of(std::string_view name) {
    const auto it = std::lower_bound(TAG_NAMES.begin(), TAG_NAMES.end(), name,
                                     [](const TagName& row, std::string_view key) { return row.name < key; });
    return it != TAG_NAMES.end() && it->name == name ? it->tag : Tag::Other;
}

constexpr std::size_t index(Tag t) { return static_cast<std::size_t>(t); }
constexpr bool is_block(Tag t) { return index(t) < BLOCK_ELEMENTS.size(); }
constexpr bool is_heading(Tag t) { return t >= Tag::H1 && t <= Tag::H6; }
constexpr bool is_text_element(Tag t) {
    return t == Tag::P || t == Tag::Li || t == Tag::Dd || t == Tag::Dt || is_heading(t) || t == Tag::Pre ||
           t == Tag::Blockquote;
}

// The style flag of a formatting element (b, i, u, s, tt and their kin); none for others.
constexpr bool TextStyle::*format_flag(Tag t) {
    switch (t) {
        case Tag::B:
        case Tag::Strong:
            return &TextStyle::bold;
        case Tag::I:
        case Tag::Em:
        case Tag::Cite:
        case Tag::Var:
        case Tag::Dfn:
            return &TextStyle::italic;
        case Tag::U:
        case Tag::Ins:
            return &TextStyle::underline;
        case Tag::S:
        case Tag::Strike:
        case Tag::Del:
            return &TextStyle::strike;
        case Tag::Tt:
        case Tag::Code:
        case Tag::Samp:
        case Tag::Kbd:
            return &TextStyle::monospace;
        default:
            return nullptr;
    }
}

// The value of the last attribute named `name`, or none when it is absent or empty.
std::optional<std::string_view> last_attribute(const std::vector<Attribute>& attributes, std::string_view name) {
    for (auto it = attributes.rbegin(); it != attributes.rend(); ++it) {
        if (it->name == name) {
            if (it->value.empty()) return std::nullopt;
            return std::string_view(it->value);
        }
    }
    return std::nullopt;
}

// A decimal number of 32 bits with an optional '+', as written (not trimmed).
std::optional<std::uint32_t> number_32(std::string_view text) {
    const auto n = quorbel_format::parse_decimal(text, true);
    if (!n || *n > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(*n);
}

// 0 left, 1 center, 2 right, ASCII case ignored; none for anything else.
std::optional<std::uint8_t> alignment_of(const std::vector<Attribute>& attributes) {
    const auto value = last_attribute(attributes, "align");
    if (!value) return std::nullopt;
    if (text::equal_ascii_folded(*value, "left")) return ALIGN_LEFT;
    if (text::equal_ascii_folded(*value, "center")) return ALIGN_CENTER;
    if (text::equal_ascii_folded(*value, "right")) return ALIGN_RIGHT;
    return std::nullopt;
}

// Unicode white space less U+00A0: what collapses in text outside pre.
bool collapses(char32_t c) { return c != 0xA0 && text::is_white_space(c); }

// What the next paragraph takes when its kind applies.
struct PendingKind {
    BlockKind kind = BlockKind::Paragraph;
    std::uint8_t depth = 0;
    bool ordered = false;
    std::uint32_t item_number = 0;
    std::uint32_t list_ordinal = 0;
};

// An element that styles its text, and the style of text inside it.
struct FormatEntry {
    Tag tag;
    TextStyle style;
};

// An open ul or ol: whether it is ordered, and the number of its last item.
struct ListEntry {
    bool ordered;
    std::uint32_t counter;
};

// The table being read: its rows so far, width and border.
struct OpenTable {
    std::vector<std::vector<LegacyCell>> rows;
    std::optional<Width> width;
    std::uint8_t border = 0;
};

// The state of the reading of one page, and its named steps.
class LegacyReader {
public:
    // `in_body`: whether text counts before any body or head tag.
    explicit LegacyReader(bool in_body) : in_body_(in_body) {}

    LegacyPage read(std::string_view text, const StartTagSeen& seen, const StyleTextSeen& style_seen) {
        each_token(text, [this, &seen, &style_seen](LegacyToken& token) {
            if (const auto* start = std::get_if<StartTag>(&token)) {
                if (seen) seen(*start);
                start_tag(*start);
            } else if (const auto* end = std::get_if<EndTag>(&token)) {
                end_tag(tag_of(end->name));
            } else if (const auto* t = std::get_if<Text>(&token)) {
                add_text(t->text);
            } else if (const auto* raw = std::get_if<RawText>(&token); raw != nullptr && style_seen) {
                style_seen(raw->text);
            }
            return true;
        });
        if (table_) table_end_tag(Tag::Table);
        flush_paragraph(!open_.empty());
        LegacyPage page;
        page.blocks = std::move(blocks_);
        page.title = title();
        return page;
    }

private:
    // ---- Start tags, steps 1 to 6.

    void start_tag(const StartTag& t) {
        const Tag tag = tag_of(t.name);
        // 1. A block element closes an open "p" and is pushed.
        if (!t.self_closing && is_block(tag) && tag != Tag::Body && tag != Tag::Html) {
            if (!open_.empty() && open_.back() == Tag::P) pop_open();
            open_.push_back(tag);
            ++open_count_[index(tag)];
            in_text_element_ = is_text_element(tag);
        }
        // 2. An id anchor; before the body it waits for the text that opens the body.
        if (const auto id = last_attribute(t.attributes, "id")) {
            if (in_body_) {
                push_item(Anchor{std::string(*id)});
            } else {
                held_ids_.emplace_back(*id);
            }
        }
        // 3. Tags inside a table that is text of a cell.
        if (nested_tables_ > 0) {
            if (tag == Tag::Td || tag == Tag::Th || tag == Tag::Tr) {
                add_text(" ");
                return;
            }
            if (tag == Tag::Table) {
                ++nested_tables_;
                return;
            }
        } else if (table_tag(tag, t)) {  // 4.
            return;
        }
        // 5. A cell that holds blocks.
        if (cell_ && (tag == Tag::P || is_heading(tag) || tag == Tag::Ul || tag == Tag::Ol || tag == Tag::Li ||
                      tag == Tag::Dl || tag == Tag::Pre || tag == Tag::Div || tag == Tag::Center ||
                      tag == Tag::Blockquote)) {
            cell_holds_blocks_ = true;
        }
        // 6. By name.
        element_start(tag, t);
    }

    // Step 4: the table elements while no inner table is open; answers whether the step ended.
    bool table_tag(Tag tag, const StartTag& t) {
        if (!table_) {
            if (tag != Tag::Table) return false;
            flush_paragraph(true);
            place_item_marker();
            table_.emplace();
            table_->width = parse_width(last_attribute(t.attributes, "width"));
            if (const auto border = last_attribute(t.attributes, "border")) {
                const auto n = number_32(text::trim(*border));
                if (n && *n <= 255) table_->border = static_cast<std::uint8_t>(*n);
            }
            return true;
        }
        switch (tag) {
            case Tag::Tr:
            case Tag::Td:
            case Tag::Th:
            case Tag::Caption:
            case Tag::Col:
            case Tag::Colgroup:
            case Tag::Thead:
            case Tag::Tbody:
            case Tag::Tfoot:
                end_caption();  // the table's rows and columns end its caption
                break;
            default:
                break;
        }
        switch (tag) {
            case Tag::Tr:
                close_cell();
                table_->rows.emplace_back();
                return true;
            case Tag::Td:
            case Tag::Th: {
                close_cell();
                LegacyCell& c = cell_.emplace();
                c.header = tag == Tag::Th;
                c.align = alignment_of(t.attributes).value_or(ALIGN_NONE);
                c.width = parse_width(last_attribute(t.attributes, "width"));
                c.colspan = integer_attribute(t.attributes, "colspan");
                c.rowspan = integer_attribute(t.attributes, "rowspan");
                cell_blocks_.clear();
                after_blank_ = false;
                cell_holds_blocks_ = false;
                if (tag == Tag::Th) push_format(Tag::Th, &TextStyle::bold);
                return true;
            }
            case Tag::Table:
                nested_tables_ = 1;
                return true;
            case Tag::Caption:
                // The caption's text is a centred paragraph before the table.
                close_cell();
                in_caption_ = true;
                pending_.kind = BlockKind::Paragraph;
                kind_applies_ = true;
                alignment_ = ALIGN_CENTER;
                return true;
            case Tag::Col:
            case Tag::Colgroup:
            case Tag::Thead:
            case Tag::Tbody:
            case Tag::Tfoot:
                return true;
            default:
                return false;
        }
    }

    // Ends an open caption: its last paragraph goes before the table, which is pushed when it ends.
    void end_caption() {
        if (!in_caption_) return;
        flush_paragraph(true);
        in_caption_ = false;
        alignment_ = center_alignment();
    }

    // Step 6.
    void element_start(Tag tag, const StartTag& t) {
        if (const auto flag = format_flag(tag)) {
            push_format(tag, flag);
            return;
        }
        switch (tag) {
            case Tag::A: {
                if (const auto name = last_attribute(t.attributes, "name")) push_item(Anchor{std::string(*name)});
                if (!t.self_closing) {
                    const auto href = last_attribute(t.attributes, "href");
                    links_.push_back(href ? link_to(*href) : LinkTarget());
                }
                return;
            }
            case Tag::Br:
                push_item(LineBreak{current_link(), current_style()});
                after_blank_ = true;
                return;
            case Tag::Hr:
                flush_paragraph(true);
                push_block(Rule{});
                return;
            case Tag::Img:
                push_item(Image{last_attribute(t.attributes, "src").value_or(""),
                                last_attribute(t.attributes, "alt").value_or("")});
                after_blank_ = false;
                return;
            case Tag::Ul:
            case Tag::Ol: {
                flush_paragraph(true);
                place_item_marker();
                const auto start = last_attribute(t.attributes, "start");
                const auto n = start ? number_32(*start) : std::nullopt;
                if (lists_.empty()) ++outermost_lists_;
                lists_.push_back({tag == Tag::Ol, n && *n > 0 ? *n - 1 : 0});
                return;
            }
            case Tag::Li: {
                flush_paragraph(true);
                std::uint32_t number = 1;
                bool ordered = false;
                if (!lists_.empty()) {
                    number = ++lists_.back().counter;
                    ordered = lists_.back().ordered;
                }
                const PendingKind item{BlockKind::ListItem,
                                       static_cast<std::uint8_t>(std::clamp<std::size_t>(lists_.size(), 1, 255)),
                                       ordered, number, outermost_lists_};
                if (t.self_closing) {
                    // An empty item: its kind goes to the next paragraph only where a kind applies.
                    pending_ = item;
                } else {
                    item_ = item;
                    item_open_ = open_.size();
                }
                return;
            }
            case Tag::H1:
            case Tag::H2:
            case Tag::H3:
            case Tag::H4:
            case Tag::H5:
            case Tag::H6:
                flush_paragraph(true);
                place_item_marker();
                pending_.kind = BlockKind::Heading;
                pending_.depth = static_cast<std::uint8_t>(index(tag) - index(Tag::H1) + 1);
                push_format(tag, &TextStyle::bold);
                alignment_rule(t);
                return;
            case Tag::Pre:
                flush_paragraph(true);
                ++pre_depth_;
                pending_.kind = BlockKind::Preformatted;
                push_format(Tag::Pre, &TextStyle::monospace);
                return;
            case Tag::Blockquote:
                flush_paragraph(true);
                pending_.kind = BlockKind::Blockquote;
                return;
            case Tag::Center:
                flush_paragraph(true);
                centers_.push_back(ALIGN_CENTER);
                alignment_ = ALIGN_CENTER;
                return;
            case Tag::Title:
                in_title_ = true;
                return;
            case Tag::Body:
                enter_body();
                return;
            case Tag::Head:
                in_body_ = false;
                return;
            case Tag::Td:
            case Tag::Th:  // without an open table
                if (!items_.empty()) add_text(" | ");
                if (tag == Tag::Th) push_format(Tag::Th, &TextStyle::bold);
                return;
            default:
                if (is_block(tag)) {
                    flush_paragraph(true);
                    alignment_rule(t);
                }
                return;
        }
    }

    void alignment_rule(const StartTag& t) {
        if (const auto a = alignment_of(t.attributes)) alignment_ = *a;
    }

    // ---- End tags.

    void end_tag(Tag tag) {
        // 1. Close the innermost open element of that name and every one opened after it.
        if (is_block(tag) && tag != Tag::Body && tag != Tag::Html && open_count_[index(tag)] > 0) {
            while (pop_open() != tag) {
            }
        }
        // A list item that this tag closes keeps its marker for the paragraph the tag ends, and
        // no later one.
        const bool ends_item = item_ && open_.size() < item_open_;
        end_tag_steps(tag);
        if (ends_item) item_.reset();
    }

    // End tags, steps 2 and 3.
    void end_tag_steps(Tag tag) {
        // 2.
        if (table_end_tag(tag)) return;
        // 3.
        if (tag == Tag::Th || format_flag(tag) != nullptr) {
            pop_format(tag);
            return;
        }
        switch (tag) {
            case Tag::A:
                if (!links_.empty()) links_.pop_back();
                return;
            case Tag::H1:
            case Tag::H2:
            case Tag::H3:
            case Tag::H4:
            case Tag::H5:
            case Tag::H6:
                pop_format(tag);
                flush_paragraph(true);
                return;
            case Tag::Pre:
                flush_paragraph(true);
                if (pre_depth_ > 0) --pre_depth_;
                pop_format(Tag::Pre);
                pending_.kind = BlockKind::Paragraph;
                return;
            case Tag::Ul:
            case Tag::Ol:
                flush_paragraph(true);
                if (!lists_.empty()) lists_.pop_back();
                return;
            case Tag::Center:
                flush_paragraph(true);
                if (!centers_.empty()) centers_.pop_back();
                alignment_ = center_alignment();
                return;
            case Tag::Td:
                return;
            case Tag::Body:
            case Tag::Html:
                flush_paragraph(!open_.empty());
                return;
            case Tag::Title:
                in_title_ = false;
                return;
            case Tag::Head:
                enter_body();
                return;
            default:
                if (is_block(tag)) flush_paragraph(true);  // "tr" among them
                return;
        }
    }

    // The end tags of table elements; answers whether it took the tag.
    bool table_end_tag(Tag tag) {
        if (nested_tables_ > 0) {
            if (tag == Tag::Table) {
                --nested_tables_;
                return true;
            }
            return tag == Tag::Td || tag == Tag::Th || tag == Tag::Tr || tag == Tag::Thead || tag == Tag::Tbody ||
                   tag == Tag::Tfoot;
        }
        if (!table_) return false;
        switch (tag) {
            case Tag::Td:
            case Tag::Th:
            case Tag::Tr:
                close_cell();
                return true;
            case Tag::Table: {
                end_caption();
                close_cell();
                Table done{std::move(table_->rows), table_->width, table_->border};
                table_.reset();
                push_block(std::move(done));
                return true;
            }
            case Tag::Caption:
                end_caption();
                return true;
            case Tag::Colgroup:
            case Tag::Thead:
            case Tag::Tbody:
            case Tag::Tfoot:
                return true;
            default:
                return false;
        }
    }

    // ---- The named steps.

    // A body or head tag opens the body: the ids held before it belonged to no text shown.
    void enter_body() {
        in_body_ = true;
        held_ids_.clear();
    }

    void close_cell() {
        if (!cell_) return;
        if (cell_holds_blocks_) {
            flush_paragraph(true);
            cell_->content = std::move(cell_blocks_);
            cell_blocks_.clear();
        } else {
            if (!items_.empty()) {
                if (auto* run = std::get_if<TextRun>(&items_.back())) {
                    trim_blanks(run->text);
                    if (run->text.empty()) items_.pop_back();
                }
            }
            cell_->content = taken_items();
        }
        item_.reset();  // an item of the cell ends with it
        LegacyCell done = std::move(*cell_);
        cell_.reset();
        after_blank_ = false;
        cell_holds_blocks_ = false;
        pop_format(Tag::Th);
        pending_.kind = BlockKind::Paragraph;
        alignment_ = center_alignment();
        if (table_->rows.empty()) table_->rows.emplace_back();
        table_->rows.back().push_back(std::move(done));
    }

    void flush_paragraph(bool ends_in_block) {
        // 1. Blanks off the end of the last text runs.
        while (!items_.empty()) {
            auto* run = std::get_if<TextRun>(&items_.back());
            if (run == nullptr) break;
            trim_blanks(run->text);
            if (!run->text.empty()) break;
            items_.pop_back();
        }
        if (!has_break_ && !has_image_ && !has_visible_) {
            // 2. Nothing to show: the anchors wait for the next paragraph. The items before
            // `anchor_prefix_` are anchors already.
            const auto first = items_.begin() + static_cast<std::ptrdiff_t>(anchor_prefix_);
            items_.erase(std::remove_if(first, items_.end(),
                                        [](const LegacyInline& item) { return !std::holds_alternative<Anchor>(item); }),
                         items_.end());
            anchor_prefix_ = items_.size();
            has_run_ = false;
        } else {
            // 3. A block.
            TextBlock b;
            if (item_) {
                // The first paragraph of a list item takes its marker, whatever block holds it
                // (a p, div, pre or blockquote).
                b.kind = BlockKind::ListItem;
                b.depth = item_->depth;
                b.ordered = item_->ordered;
                b.item_number = item_->item_number;
                b.list_ordinal = item_->list_ordinal;
                item_.reset();
            } else if (pre_depth_ > 0) {
                b.kind = BlockKind::Preformatted;
            } else if (kind_applies_) {
                b.kind = pending_.kind;
                if (b.kind == BlockKind::Heading || b.kind == BlockKind::ListItem) b.depth = pending_.depth;
                if (b.kind == BlockKind::ListItem) {
                    b.ordered = pending_.ordered;
                    b.item_number = pending_.item_number;
                    b.list_ordinal = pending_.list_ordinal;
                }
            } else {
                b.kind = BlockKind::Loose;
            }
            b.align = alignment_;
            b.ends_in_block = ends_in_block;
            b.items = taken_items();
            push_block(std::move(b));
        }
        // 4.
        after_blank_ = false;
        pending_.kind = pre_depth_ > 0 ? BlockKind::Preformatted : BlockKind::Paragraph;
        alignment_ = center_alignment();
        kind_applies_ = in_text_element_;
    }

    // A list item whose first block is a table, a list or a heading has no paragraph before it
    // that can take its marker: the item gets one of its own, an empty line, so that its marker
    // stands before what it holds and a heading stays a heading. Where text is dropped (before
    // the body, in a table outside its cells) the marker is dropped too.
    void place_item_marker() {
        if (!item_) return;
        if (!in_body_ || (table_ && !cell_ && !in_caption_)) {
            item_.reset();
            return;
        }
        push_item(LineBreak{});
        flush_paragraph(true);
    }

    void push_block(LegacyBlock block) {
        if (cell_) {
            cell_blocks_.push_back(std::move(block));
            cell_holds_blocks_ = true;
        } else {
            blocks_.push_back(std::move(block));
        }
    }

    void add_text(std::string_view t) {
        if (in_title_) {
            title_text_ += t;
            return;
        }
        if (!in_body_) {
            // Text that shows opens the body, as it does in a browser; white space and controls
            // alone stay out.
            if (!shows(t)) return;
            in_body_ = true;
            for (std::string& id : held_ids_) push_item(Anchor{std::move(id)});
            held_ids_.clear();
        }
        if (table_ && !cell_ && !in_caption_) return;
        if (pre_depth_ > 0) {
            add_preformatted(t);
            return;
        }
        std::string out;
        out.reserve(t.size());
        const bool at_line_start =
            (!has_run_ && !has_image_) || (!items_.empty() && std::holds_alternative<LineBreak>(items_.back()));
        std::size_t at = 0;
        while (at < t.size()) {
            // A run of characters that are copied as they are.
            const std::size_t start = at;
            char32_t c = 0;
            std::size_t length = 1;
            while (at < t.size()) {
                const auto byte = static_cast<unsigned char>(t[at]);
                if (byte < 0x80) {
                    c = byte;
                    length = 1;
                } else {
                    const quorbel_format::utf8::Decoded d = quorbel_format::utf8::decode_one(t, at);
                    c = d.value;
                    length = d.length;
                }
                if (collapses(c)) break;
                at += length;
            }
            if (at > start) {
                out.append(t, start, at - start);
                after_blank_ = false;
            }
            if (at >= t.size()) break;
            // A white-space character: one blank unless one came just before, or nothing has
            // been copied yet at the start of a line.
            if (!after_blank_ && !(out.empty() && at_line_start)) out += ' ';
            after_blank_ = true;
            at += length;
        }
        if (!out.empty()) push_text_run(std::move(out));
    }

    // Text inside pre: CR LF as LF, a tab as four blanks, a line break at each LF.
    void add_preformatted(std::string_view t) {
        std::string piece;
        for (std::size_t i = 0; i < t.size(); ++i) {
            const char c = t[i];
            if (c == '\r' && i + 1 < t.size() && t[i + 1] == '\n') continue;
            if (c == '\n') {
                if (!piece.empty()) push_text_run(std::move(piece));
                piece.clear();
                push_item(LineBreak{current_link(), current_style()});
            } else if (c == '\t') {
                piece += "    ";
            } else {
                piece += c;
            }
        }
        if (!piece.empty()) push_text_run(std::move(piece));
    }

    void push_text_run(std::string text) {
        has_visible_ = has_visible_ || text.find_first_not_of(' ') != std::string::npos;
        const TextStyle style = current_style();
        LinkTarget link = current_link();
        if (!items_.empty()) {
            auto* run = std::get_if<TextRun>(&items_.back());
            if (run != nullptr && run->style == style && run->link == link) {
                run->text += text;
                return;
            }
        }
        has_run_ = true;
        items_.push_back(TextRun{std::move(text), std::move(link), style});
    }

    // ---- Helpers.

    void push_item(LegacyInline item) {
        if (std::holds_alternative<LineBreak>(item)) has_break_ = true;
        if (std::holds_alternative<Image>(item)) has_image_ = true;
        items_.push_back(std::move(item));
    }

    // The items gathered, in a list of their size; the gathering list keeps its room for the
    // next block, so a page's blocks hold no spare room and grow no list item by item.
    InlineList taken_items() {
        InlineList taken(std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.end()));
        clear_items();
        return taken;
    }

    // The target of a link to `href`: the links of a page to one target share its text.
    LinkTarget link_to(std::string_view href) {
        if (const auto known = hrefs_.find(href); known != hrefs_.end()) return known->second;
        LinkTarget link(std::string{href});
        hrefs_.emplace(*link, link);
        return link;
    }

    void clear_items() {
        items_.clear();
        anchor_prefix_ = 0;
        has_run_ = has_visible_ = has_image_ = has_break_ = false;
    }

    static void trim_blanks(std::string& s) {
        const std::size_t last = s.find_last_not_of(' ');
        s.resize(last == std::string::npos ? 0 : last + 1);
    }

    [[nodiscard]] TextStyle current_style() const { return format_.empty() ? TextStyle{} : format_.back().style; }
    [[nodiscard]] LinkTarget current_link() const { return links_.empty() ? LinkTarget() : links_.back(); }
    [[nodiscard]] std::uint8_t center_alignment() const {
        if (in_caption_) return ALIGN_CENTER;
        return centers_.empty() ? ALIGN_LEFT : centers_.back();
    }

    // Whether a text holds a character other than white space and controls.
    static bool shows(std::string_view t) {
        std::size_t at = 0;
        while (at < t.size()) {
            const auto byte = static_cast<unsigned char>(t[at]);
            const quorbel_format::utf8::Decoded d =
                byte < 0x80 ? quorbel_format::utf8::Decoded{byte, 1, true} : quorbel_format::utf8::decode_one(t, at);
            const bool control = d.value < 0x20 || (d.value >= 0x7F && d.value <= 0x9F);
            if (!control && !collapses(d.value)) return true;
            at += d.length;
        }
        return false;
    }

    // A format entry with one flag set and the others of the current top.
    void push_format(Tag tag, bool TextStyle::*flag) {
        TextStyle style = current_style();
        style.*flag = true;
        format_.push_back({tag, style});
        ++format_count_[index(tag)];
    }

    // Removes the innermost format entry of `tag` and every entry above it.
    void pop_format(Tag tag) {
        if (format_count_[index(tag)] == 0) return;
        while (true) {
            const Tag top = format_.back().tag;
            format_.pop_back();
            --format_count_[index(top)];
            if (top == tag) return;
        }
    }

    // Removes the innermost open element; answers it.
    Tag pop_open() {
        const Tag top = open_.back();
        open_.pop_back();
        --open_count_[index(top)];
        in_text_element_ = !open_.empty() && is_text_element(open_.back());
        return top;
    }

    [[nodiscard]] std::optional<std::string> title() const {
        std::string out;
        std::size_t at = 0;
        bool gap = false;
        while (at < title_text_.size()) {
            const auto byte = static_cast<unsigned char>(title_text_[at]);
            const quorbel_format::utf8::Decoded d =
                byte < 0x80 ? quorbel_format::utf8::Decoded{byte, 1, true}
                            : quorbel_format::utf8::decode_one(title_text_, at);
            if (text::is_white_space(d.value)) {
                gap = true;
            } else {
                if (gap && !out.empty()) out += ' ';
                gap = false;
                out.append(title_text_, at, d.length);
            }
            at += d.length;
        }
        if (out.empty()) return std::nullopt;
        return out;
    }

    BlockList blocks_;
    InlineList items_;
    std::size_t anchor_prefix_ = 0;  // the first items, anchors kept for the next paragraph
    bool has_run_ = false;           // items hold a text run
    bool has_visible_ = false;       // ... one with a character other than U+0020
    bool has_image_ = false;
    bool has_break_ = false;

    std::vector<FormatEntry> format_;
    std::array<std::uint32_t, TAG_COUNT> format_count_{};
    std::vector<LinkTarget> links_;
    std::unordered_map<std::string_view, LinkTarget> hrefs_;  // by their texts
    std::vector<ListEntry> lists_;
    std::vector<std::uint8_t> centers_;
    std::vector<Tag> open_;
    std::array<std::uint32_t, TAG_COUNT> open_count_{};
    std::string title_text_;
    std::vector<std::string> held_ids_;  // ids met before the body, in their order

    std::optional<OpenTable> table_;
    std::optional<LegacyCell> cell_;
    BlockList cell_blocks_;

    PendingKind pending_;
    // The marker of the list item being read, until a paragraph of the item takes it, and the
    // number of open elements with the item's "li" innermost.
    std::optional<PendingKind> item_;
    std::size_t item_open_ = 0;
    std::uint32_t outermost_lists_ = 0;
    std::uint32_t pre_depth_ = 0;
    std::uint32_t nested_tables_ = 0;
    bool in_title_ = false;
    bool in_caption_ = false;
    bool in_body_;
    bool after_blank_ = false;
    bool cell_holds_blocks_ = false;
    bool kind_applies_ = false;
    bool in_text_element_ = false;
    std::uint8_t alignment_ = ALIGN_LEFT;
};

}  // namespace

LegacyPage parse_page(std::string_view text, const StartTagSeen& seen, const StyleTextSeen& style_seen) {
    // Text counts from the start only in a page without body and head tags; the first such
    // tag ends the search, which is short in most pages.
    bool body_or_head = false;
    each_token(text, [&](LegacyToken& token) {
        const auto* start = std::get_if<StartTag>(&token);
        body_or_head = start != nullptr && (start->name == "body" || start->name == "head");
        return !body_or_head;
    });
    return LegacyReader(!body_or_head).read(text, seen, style_seen);
}

std::optional<Width> parse_width(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    std::string_view v = text::trim(*value);
    WidthUnit unit = WidthUnit::Pixels;
    if (v.ends_with('%')) {
        v.remove_suffix(1);
        unit = WidthUnit::Percent;
    } else {
        while (v.ends_with("px")) v.remove_suffix(2);
    }
    const auto n = number_32(text::trim(v));
    if (!n) return std::nullopt;
    return Width{unit, *n};
}

std::uint32_t integer_attribute(const std::vector<Attribute>& attributes, std::string_view name) {
    const auto value = last_attribute(attributes, name);
    const auto n = value ? number_32(text::trim(*value)) : std::nullopt;
    if (!n || *n == 0) return 1;
    return std::min<std::uint32_t>(*n, 32000);
}

}  // namespace quorbel::html
