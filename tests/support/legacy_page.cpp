/*
 * Writes a legacy page tree as text by walking it depth first. The page entry point puts the title
 * line in front of what the block entry point returns, and that one starts the block walk with no
 * indent. The walk appends to one string passed by reference: text blocks and cells of inline
 * content go to the item printer, and cells of blocks recurse with a deeper indent.
 */
#include "support/legacy_page.hpp"

#include <variant>

#include "support/css_recorder.hpp"

namespace quorbel::test {

namespace {

// Each part brings its own leading blank, so callers can append the result straight after a text
// or `br`: bold with a link to x gives " b -> x", and no style and no link gives nothing. The link
// target is written as it stands, unquoted.
std::string style_and_link(const html::TextStyle& s, const html::LinkTarget& link) {
    std::string out;
    if (s.bold) out += " b";
    if (s.italic) out += " i";
    if (s.underline) out += " u";
    if (s.strike) out += " s";
    if (s.monospace) out += " tt";
    if (link) out += " -> " + *link;
    return out;
}

// An absent width gives an empty string, so callers append it without a test; a width of 50
// percent gives " width=50%".
std::string width(const std::optional<html::Width>& w) {
    if (!w) return "";
    return " width=" + std::to_string(w->value) + (w->unit == html::WidthUnit::Percent ? "%" : "px");
}

std::string kind(const html::TextBlock& b) {
    switch (b.kind) {
        case html::BlockKind::Paragraph:
            return "paragraph";
        case html::BlockKind::Loose:
            return "loose";
        case html::BlockKind::Heading:
            return "heading " + std::to_string(b.depth);
        case html::BlockKind::ListItem:
            return "item " + std::to_string(b.depth) + (b.ordered ? " ordered" : "") + " #" +
                   std::to_string(b.item_number) + " list " + std::to_string(b.list_ordinal);
        case html::BlockKind::Preformatted:
            return "pre";
        case html::BlockKind::Blockquote:
            return "quote";
    }
    // Reached only by a value outside the cases above, which then shows as its number.
    return "kind " + std::to_string(static_cast<int>(b.kind));
}

void print_items(std::string& out, const html::InlineList& items, const std::string& indent) {
    for (const html::LegacyInline& item : items) {
        out += indent;
        if (const auto* run = std::get_if<html::TextRun>(&item)) {
            out += quoted(run->text) + style_and_link(run->style, run->link);
        } else if (const auto* br = std::get_if<html::LineBreak>(&item)) {
            out += "br" + style_and_link(br->style, br->link);
        } else if (const auto* anchor = std::get_if<html::Anchor>(&item)) {
            out += "#" + anchor->name;
        } else {
            // The last alternative is taken without a test: std::get throws if the item holds
            // anything else.
            const auto& image = std::get<html::Image>(item);
            out += "img " + quoted(std::string(image.source())) + " " + quoted(std::string(image.alt()));
        }
        out += "\n";
    }
}

// Recursive: test trees are shallow.
void print_blocks(std::string& out, const html::BlockList& blocks, const std::string& indent) {
    for (const html::LegacyBlock& block : blocks) {
        out += indent;
        if (const auto* text = std::get_if<html::TextBlock>(&block)) {
            out += kind(*text);
            if (text->align != 0) out += " align=" + std::to_string(text->align);
            if (text->ends_in_block) out += " in-block";
            out += "\n";
            print_items(out, text->items, indent + "  ");
        } else if (std::holds_alternative<html::Rule>(block)) {
            out += "rule\n";
        } else {
            const auto& table = std::get<html::Table>(block);
            out += "table";
            if (table.border != 0) out += " border=" + std::to_string(table.border);
            out += width(table.width) + "\n";
            for (const auto& row : table.rows) {
                out += indent + "  row\n";
                for (const html::LegacyCell& cell : row) {
                    out += indent + "    cell";
                    if (cell.header) out += " th";
                    // Both spans are printed as soon as one differs from 1, so a cell two columns
                    // wide reads "2x1".
                    if (cell.colspan != 1 || cell.rowspan != 1) {
                        out += " " + std::to_string(cell.colspan) + "x" + std::to_string(cell.rowspan);
                    }
                    // A cell's unset alignment is ALIGN_NONE, whereas a text block's is 0.
                    if (cell.align != html::ALIGN_NONE) out += " align=" + std::to_string(cell.align);
                    out += width(cell.width);
                    // The cell's line is still open here, because its content decides whether "
                    // blocks" ends it.
                    if (const auto* items = std::get_if<html::InlineList>(&cell.content)) {
                        out += "\n";
                        print_items(out, *items, indent + "      ");
                    } else {
                        out += " blocks\n";
                        print_blocks(out, std::get<html::BlockList>(cell.content), indent + "      ");
                    }
                }
            }
        }
    }
}

}  // namespace

std::string legacy_blocks_string(const html::BlockList& blocks) {
    std::string out;
    print_blocks(out, blocks, "");
    return out;
}

std::string legacy_page_string(const html::LegacyPage& page) {
    std::string out;
    // A title that is present but empty still gets its line.
    if (page.title) out += "title " + quoted(*page.title) + "\n";
    return out + legacy_blocks_string(page.blocks);
}

}  // namespace quorbel::test
