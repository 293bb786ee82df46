/*
 * Turns small markup strings into node trees, and node trees into one line of text. Markup reaches
 * the tree either through a small splitter that calls the construction's entry points itself, or
 * through the page reader. Both ways end in the same printer, which walks the finished tree by
 * node index and changes nothing. The first error met stops the feeding, and its text takes the
 * place of the printed tree.
 */
#include "support/page_tree.hpp"

#include <cstdio>
#include <vector>

#include "dom/construct.hpp"
#include "dom/lexer.hpp"
#include "dom/names.hpp"

namespace quorbel::test {

namespace {

namespace dom = quorbel::dom;

void put_hex(std::string& out, const char* form, std::uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, form, static_cast<unsigned>(value));
    out += buffer;
}

void put_char(std::string& out, std::uint32_t c, bool wide) {
    if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
    } else if (c == '\n') {
        out += "\\n";
    } else if (c >= 0x20 && c < 0x7F) {
        out += static_cast<char>(c);
    } else if (wide && c >= 0x80) {
        put_hex(out, "\\u{%X}", c);
    } else {
        put_hex(out, "\\x%02X", c);
    }
}

void put_bytes(std::string& out, quorbel_format::ByteView bytes) {
    out += '"';
    for (const std::uint8_t c : bytes) put_char(out, c, false);
    out += '"';
}

void put_node_head(std::string& out, const dom::Builder& b, std::uint32_t node) {
    const dom::Payload& p = b.nodes[node].payload;
    if (p.tag == dom::TEXT_8BIT) {
        put_bytes(out, b.chars_8bit(node));
        return;
    }
    if (p.tag == dom::TEXT_WIDE) {
        out += "w\"";
        for (const std::uint32_t c : b.chars_wide(node)) put_char(out, c, true);
        out += '"';
        return;
    }
    // Tag codes count from 1, so code 1 is entry 0 of the names. Code 0 or one past the table
    // prints as a question mark and its number, such as ?0.
    if (p.tag >= 1 && p.tag <= dom::TAG_NAMES.size()) {
        out += dom::TAG_NAMES[p.tag - 1];
    } else {
        out += "?" + std::to_string(p.tag);
    }
    const dom::AttributeRange list = dom::attributes_of(b, node);
    if (list.empty()) return;
    out += '[';
    bool first = true;
    for (const dom::Attribute& a : list) {
        if (!first) out += ' ';
        first = false;
        if (a.code >= 1 && a.code <= dom::ATTRIBUTE_NAMES.size()) {
            out += dom::ATTRIBUTE_NAMES[a.code - 1];
        } else {
            const auto name = b.bytes(a.name);
            out.append(name.begin(), name.end());
        }
        // The test is on the size, so an attribute with an empty value prints like one with no
        // value.
        if (a.value.size != 0) {
            out += '=';
            put_bytes(out, b.bytes(a.value));
        }
    }
    out += ']';
}

}  // namespace

std::string tree_string(const dom::Builder& b, std::uint32_t node) {
    std::string out;
    // Each entry: a node to print, or NONE for the ")" that closes a child list.
    std::vector<std::uint32_t> stack{node};
    std::vector<bool> first_in_list{true};  // one flag per open list
    while (!stack.empty()) {
        const std::uint32_t n = stack.back();
        stack.pop_back();
        if (n == dom::NONE) {
            out += ')';
            first_in_list.pop_back();
            continue;
        }
        if (!first_in_list.back()) out += ' ';
        first_in_list.back() = false;
        put_node_head(out, b, n);
        const dom::Node& record = b.nodes[n];
        if (record.first_child == dom::NONE) continue;
        out += '(';
        first_in_list.push_back(true);
        // The closing mark goes in below the children, and the children go in last to first. For
        // body(p a) the stack becomes NONE, a, p: p comes off first with its whole subtree, then
        // a, then the parenthesis.
        stack.push_back(dom::NONE);
        for (std::uint32_t c = record.last_child; c != dom::NONE; c = b.nodes[c].previous_sibling) stack.push_back(c);
    }
    return out;
}

std::string page_string(const dom::Builder& b) {
    std::string out;
    for (std::uint32_t head = 0; head < 8; ++head) {
        const dom::Node& n = b.nodes[head];
        if (head != dom::HEAD_BODY && n.first_child == dom::NONE && n.payload.size == 0) continue;
        if (!out.empty()) out += ' ';
        out += tree_string(b, head);
    }
    for (std::uint32_t n = 8; n < b.nodes.size(); ++n) {
        // Only the top of a detached subtree has no parent; the nodes below it print inside its
        // own tree_string.
        if (b.nodes[n].parent != dom::NONE) continue;
        out += " ~";
        out += tree_string(b, n);
    }
    return out;
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

quorbel_format::ByteView byte_view_of(std::string_view s) { return quorbel_format::as_bytes(s); }

// The attributes of a start tag: `text` is what follows its name, up to the `>`.
quorbel_format::ConvResult<void> build_attributes(dom::Builder& b, std::string_view text) {
    std::size_t i = 0;
    for (;;) {
        while (i < text.size() && is_blank(text[i])) ++i;
        if (i >= text.size() || text[i] == '/') return {};
        const std::size_t name_start = i;
        while (i < text.size() && !is_blank(text[i]) && text[i] != '=' && text[i] != '/') ++i;
        // The name is empty only when an equals sign stands here, and that sign is consumed below,
        // so each turn of the loop moves forward.
        const std::string_view name = text.substr(name_start, i - name_start);
        if (auto r = dom::begin_attribute(b, name, dom::attribute_code(name)); !r) return r;
        if (i < text.size() && text[i] == '=') {
            ++i;
            std::string_view value;
            if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
                const char quote = text[i++];
                const std::size_t close = std::min(text.find(quote, i), text.size());
                value = text.substr(i, close - i);
                // Without a closing quote the value runs to the end and i becomes size + 1, which
                // the bounds tests here take as the end.
                i = close + 1;
            } else {
                const std::size_t start = i;
                while (i < text.size() && !is_blank(text[i])) ++i;
                value = text.substr(start, i - start);
            }
            if (auto r = dom::attribute_chunk_8bit(b, byte_view_of(value)); !r) return r;
        }
        dom::end_attribute(b);
    }
}

}  // namespace

quorbel_format::ConvResult<void> build(dom::Builder& b, std::string_view markup) {
    std::size_t at = 0;
    while (at < markup.size()) {
        // A '<' opens a tag only before a letter or a slash, so the one in "1 < 2" stays text.
        const bool tag = markup[at] == '<' && at + 1 < markup.size() &&
                         (is_letter(markup[at + 1]) || markup[at + 1] == '/');
        if (!tag) {
            std::size_t end = at + 1;
            while (end < markup.size() &&
                   !(markup[end] == '<' && end + 1 < markup.size() &&
                     (is_letter(markup[end + 1]) || markup[end + 1] == '/'))) {
                ++end;
            }
            if (auto r = dom::flush_8bit(b, byte_view_of(markup.substr(at, end - at))); !r) return r;
            at = end;
            continue;
        }
        dom::end_text_run(b);
        // The first '>' ends the tag even within quotes, so values in test markup must not contain
        // one. With none left, the tag runs to the end of the markup.
        const std::size_t close = std::min(markup.find('>', at), markup.size());
        std::string_view inside = markup.substr(at + 1, close - at - 1);
        at = close + 1;
        // The tag test found a letter or a slash after the '<', so `inside` has at least one
        // character.
        const bool end_tag = inside.front() == '/';
        if (end_tag) inside.remove_prefix(1);
        std::size_t name_end = 0;
        while (name_end < inside.size() && !is_blank(inside[name_end]) && inside[name_end] != '/') ++name_end;
        const std::uint32_t code = dom::tag_code(inside.substr(0, name_end));
        if (end_tag) {
            if (auto r = dom::end_tag(b, code); !r) return r;
            continue;
        }
        if (auto r = dom::start_tag(b, code); !r) return r;
        if (auto r = build_attributes(b, inside.substr(name_end)); !r) return r;
        if (auto r = dom::after_start_tag(b); !r) return r;
        if (!inside.empty() && inside.back() == '/') {
            if (auto r = dom::end_tag(b, code); !r) return r;
        }
    }
    return {};
}

std::string page_of(std::string_view markup) {
    dom::Builder b;
    if (auto r = build(b, markup); !r) return "error: " + quorbel_format::to_text(r.error());
    return page_string(b);
}

std::string read_page_of(std::string_view page) {
    dom::Builder b;
    if (auto r = dom::parse_pass(quorbel_format::as_bytes(page), false, b, nullptr); !r) {
        return "error: " + quorbel_format::to_text(r.error());
    }
    return page_string(b);
}

}  // namespace quorbel::test
