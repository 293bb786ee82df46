// The legacy engine's HTML reading over any bytes, read as UTF-8 (invalid sequences replaced):
// the tokenizer, both reference decoders and the page reader never fault; no text token is
// empty and every name is lower-cased; decoded texts stay UTF-8; in the page no text run is
// empty, no two neighbouring runs share style and link, no text block is without something to
// show, the title is never empty; and both forms of each_inline_list visit every list of
// inline items once, in document order.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"
#include "html/reader.hpp"
#include "html/tokenize.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::fuzz {

namespace {

namespace utf8 = quorbel_format::utf8;

bool lower_cased(std::string_view name) {
    for (const char c : name) {
        if (c >= 'A' && c <= 'Z') return false;
    }
    return true;
}

void check_tokens(const std::vector<html::LegacyToken>& tokens) {
    for (const html::LegacyToken& token : tokens) {
        if (const auto* start = std::get_if<html::StartTag>(&token)) {
            require(!start->name.empty() && lower_cased(start->name), "a start tag's name");
            for (const html::Attribute& a : start->attributes) {
                require(lower_cased(a.name), "an attribute name lower-cased");
                require(utf8::is_valid(a.name) && utf8::is_valid(a.value), "an attribute in UTF-8");
            }
        } else if (const auto* end = std::get_if<html::EndTag>(&token)) {
            require(!end->name.empty() && lower_cased(end->name), "an end tag's name");
        } else if (const auto* text = std::get_if<html::Text>(&token)) {
            require(!text->text.empty(), "no empty text token");
            require(utf8::is_valid(text->text), "a text token in UTF-8");
        }
    }
}

void check_items(const html::InlineList& items, bool in_block) {
    const html::TextRun* previous = nullptr;
    bool shows = false;
    for (const html::LegacyInline& item : items) {
        const auto* run = std::get_if<html::TextRun>(&item);
        if (run != nullptr) {
            require(!run->text.empty(), "no empty text run");
            require(previous == nullptr || previous->style != run->style || previous->link != run->link,
                    "neighbouring runs differ in style or link");
            shows = shows || run->text.find_first_not_of(' ') != std::string::npos;
        } else {
            shows = shows || !std::holds_alternative<html::Anchor>(item);
        }
        previous = run;
    }
    require(!in_block || shows, "a text block shows something");
}

// The lists of the page in document order, by a walk of this test's own. The reader puts no
// table into a cell, so the walk is two levels deep at most.
void collect(const html::BlockList& blocks, std::vector<const html::InlineList*>& lists, bool in_cell) {
    for (const html::LegacyBlock& block : blocks) {
        if (const auto* text = std::get_if<html::TextBlock>(&block)) {
            check_items(text->items, true);
            lists.push_back(&text->items);
        } else if (const auto* table = std::get_if<html::Table>(&block)) {
            require(!in_cell, "no table inside a cell");
            for (const auto& row : table->rows) {
                for (const html::LegacyCell& cell : row) {
                    require(cell.colspan >= 1 && cell.colspan <= 32000 && cell.rowspan >= 1 && cell.rowspan <= 32000,
                            "spans from 1 to 32000");
                    if (const auto* items = std::get_if<html::InlineList>(&cell.content)) {
                        check_items(*items, false);
                        lists.push_back(items);
                    } else {
                        collect(std::get<html::BlockList>(cell.content), lists, true);
                    }
                }
            }
        }
    }
}

}  // namespace

void legacy_html(quorbel_format::ByteView data) {
    const std::string text = utf8::lossy(as_text(data));

    check_tokens(html::tokenize(text));
    require(utf8::is_valid(html::decode_entities(text)), "text decoding keeps UTF-8");
    require(utf8::is_valid(html::decode_attribute(text)), "attribute decoding keeps UTF-8");
    (void)html::entity_char(std::string_view(text).substr(0, 16));

    html::LegacyPage page = html::parse_page(text);
    require(page.page_starts.empty() && page.page_names.empty(), "one page has no page starts or names");
    require(!page.title || !page.title->empty(), "no empty title");
    require(!page.title || utf8::is_valid(*page.title), "a title in UTF-8");

    std::vector<const html::InlineList*> expected;
    collect(page.blocks, expected, false);
    std::vector<const html::InlineList*> seen;
    html::each_inline_list(std::as_const(page.blocks), [&](const html::InlineList& items) { seen.push_back(&items); });
    require(seen == expected, "the read-only walk visits every list once, in order");
    seen.clear();
    html::each_inline_list(page.blocks, [&](html::InlineList& items) { seen.push_back(&items); });
    require(seen == expected, "the mutable walk visits every list once, in order");
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(legacy_html)
