#include "ixl/xml.hpp"

#include <expat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorbel_format/internal_error.hpp"

namespace quorbel::ixl::xml {

// Node -------------------------------------------------------------------------------------

Kind Node::kind() const { return *this ? tree_->nodes_[index_].kind : Kind::document; }

std::string_view Node::name() const {
    if (!*this) return {};
    const auto& node = tree_->nodes_[index_];
    if (node.kind == Kind::element) return tree_->view(node.content);
    if (node.kind == Kind::instruction) return tree_->view({node.content.offset, node.extra});
    return {};
}

std::string_view Node::text() const {
    if (!*this) return {};
    const auto& node = tree_->nodes_[index_];
    if (node.kind == Kind::text || node.kind == Kind::comment) return tree_->view(node.content);
    if (node.kind == Kind::instruction)
        return tree_->view({node.content.offset + node.extra, node.content.length - node.extra});
    return {};
}

Range Node::range() const {
    if (!*this) return {};
    const auto& node = tree_->nodes_[index_];
    return {node.begin, node.end};
}

bool Node::plain() const { return *this && tree_->nodes_[index_].plain; }

Attributes Node::attributes() const {
    if (!*this) return {};
    const auto& node = tree_->nodes_[index_];
    if (node.kind != Kind::element) return {};
    return {tree_, node.first_attribute, node.extra};
}

std::optional<Attribute> Node::attribute(std::string_view attribute_name) const {
    for (const Attribute a : attributes())
        if (a.name == attribute_name) return a;
    return std::nullopt;
}

Node Node::parent() const { return *this ? Node(tree_, tree_->nodes_[index_].parent) : Node(); }

Node Node::first_child() const { return *this ? Node(tree_, tree_->nodes_[index_].first_child) : Node(); }

Node Node::next_sibling() const { return *this ? Node(tree_, tree_->nodes_[index_].next_sibling) : Node(); }

Node Node::child(std::string_view child_name) const {
    for (Node c : children())
        if (c.kind() == Kind::element && c.name() == child_name) return c;
    return {};
}

Attribute Attributes::operator[](std::size_t i) const {
    const Tree::AttributeData& a = tree_->attributes_[first_ + i];
    return {tree_->view(a.name), tree_->view(a.value), {a.begin, a.end}};
}

Node Tree::root() const {
    for (Node c : document().children())
        if (c.kind() == Kind::element) return c;
    return {};
}

// Building ---------------------------------------------------------------------------------

namespace {

// Separates a namespace name from a local name in the names expat hands over. A character
// that no XML 1.0 document can hold, not even through a character reference.
constexpr char NAMESPACE_SEPARATOR = '\x01';

// expat takes its input in pieces of at most INT_MAX bytes.
constexpr std::size_t FEED_PIECE = std::size_t{1} << 30;

struct ParserDeleter {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
using ParserHandle = std::unique_ptr<XML_ParserStruct, ParserDeleter>;

std::string_view local_name(std::string_view name, char separator) {
    const std::size_t cut = name.rfind(separator);
    return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The name and the raw value of one attribute in a start tag: offsets into the tag.
struct RawAttribute {
    std::string_view name;
    std::size_t value_begin = 0;
    std::size_t value_end = 0;
};

// The attributes of a start tag expat has accepted ('<' Name (S Name Eq Quoted)* S? ('>' | "/>")),
// namespace declarations included, into `out`. False when the tag does not have that form.
bool scan_start_tag(std::string_view tag, std::vector<RawAttribute>& out) {
    out.clear();
    std::size_t i = 1;
    auto skip_space = [&] {
        while (i < tag.size() && is_xml_space(tag[i])) ++i;
    };
    while (i < tag.size() && !is_xml_space(tag[i]) && tag[i] != '>' && tag[i] != '/') ++i;
    for (;;) {
        skip_space();
        if (i >= tag.size()) return false;
        if (tag[i] == '>' || tag[i] == '/') return true;
        const std::size_t name_begin = i;
        while (i < tag.size() && !is_xml_space(tag[i]) && tag[i] != '=') ++i;
        const std::string_view name = tag.substr(name_begin, i - name_begin);
        skip_space();
        if (i >= tag.size() || tag[i] != '=') return false;
        ++i;
        skip_space();
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) return false;
        const char quote = tag[i++];
        const std::size_t close = tag.find(quote, i);
        if (close == std::string_view::npos) return false;
        out.push_back({name, i, close});
        i = close + 1;
    }
}

}  // namespace

// Receives expat's events and grows the tree. Every handler first checks that building is
// still on: after a refusal the parser is stopped, but events already under way may arrive.
// Every offset fits 32 bits: `parse` takes no text longer than MAX_TEXT, and the pool never
// outgrows the text.
class Builder {
public:
    Builder(std::string_view text, XML_Parser parser) : text_(text), parser_(parser) {
        // Room for every name and text at once, so that the pool is never copied while it grows:
        // it never outgrows the text (every name and decoded text is at most as long as its raw
        // bytes).
        tree_.pool_.reserve(text.size());
        Tree::NodeData document;
        document.end = narrow(text.size());
        tree_.nodes_.push_back(document);
        open_.push_back({0, NO_NODE});
    }

    [[nodiscard]] tl::expected<Tree, std::string> run() {
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, on_start, on_end);
        XML_SetCharacterDataHandler(parser_, on_characters);
        XML_SetCdataSectionHandler(parser_, on_cdata_edge, on_cdata_edge);
        XML_SetCommentHandler(parser_, on_comment);
        XML_SetProcessingInstructionHandler(parser_, on_instruction);
        XML_SetStartDoctypeDeclHandler(parser_, on_doctype);

        std::size_t at = 0;
        do {
            const std::size_t n = std::min(FEED_PIECE, text_.size() - at);
            const bool last = at + n == text_.size();
            if (XML_Parse(parser_, text_.data() + at, static_cast<int>(n), last ? XML_TRUE : XML_FALSE) !=
                XML_STATUS_OK) {
                if (fault_) quorbel_format::internal_error(*fault_);
                if (refusal_) return tl::unexpected(std::move(*refusal_));
                return tl::unexpected(positioned(XML_ErrorString(XML_GetErrorCode(parser_))));
            }
            at += n;
        } while (at < text_.size());
        if (fault_) quorbel_format::internal_error(*fault_);
        return std::move(tree_);
    }

private:
    // An element still open, with its last child so far.
    struct Open {
        Index node;
        Index last_child;
    };
    struct EventRange {
        std::uint32_t begin;
        std::uint32_t end;
    };

    static std::uint32_t narrow(std::size_t n) { return static_cast<std::uint32_t>(n); }
    static Builder& self(void* user) { return *static_cast<Builder*>(user); }

    // "{message} at {line}:{column}" at the parser's current place, the column from 1.
    std::string positioned(std::string_view message) const {
        std::string out(message);
        out += " at ";
        out += std::to_string(XML_GetCurrentLineNumber(parser_));
        out += ':';
        out += std::to_string(XML_GetCurrentColumnNumber(parser_) + 1);
        return out;
    }

    void stop_with_refusal(std::string_view message) {
        if (!refusal_) refusal_ = positioned(message);
        XML_StopParser(parser_, XML_FALSE);
    }

    void stop_with_fault(std::string message) {
        if (!fault_) fault_ = std::move(message);
        XML_StopParser(parser_, XML_FALSE);
    }

    [[nodiscard]] bool building() const { return !refusal_ && !fault_; }

    // The range of the current event, checked against the text.
    [[nodiscard]] std::optional<EventRange> event_range() {
        const XML_Index index = XML_GetCurrentByteIndex(parser_);
        const int count = XML_GetCurrentByteCount(parser_);
        if (index < 0 || count < 0 || static_cast<std::size_t>(index) > text_.size() ||
            static_cast<std::size_t>(count) > text_.size() - static_cast<std::size_t>(index)) {
            stop_with_fault("the XML reader reported an event outside the text");
            return std::nullopt;
        }
        const auto begin = static_cast<std::size_t>(index);
        return EventRange{narrow(begin), narrow(begin + static_cast<std::size_t>(count))};
    }

    Tree::Piece add_to_pool(std::string_view s) {
        const Tree::Piece piece{narrow(tree_.pool_.size()), narrow(s.size())};
        tree_.pool_.insert(tree_.pool_.end(), s.begin(), s.end());
        return piece;
    }

    // Appends a node under the innermost open element.
    [[nodiscard]] std::optional<Index> add_node(Kind kind, EventRange range, Tree::Piece content) {
        if (tree_.nodes_.size() >= NO_NODE) {
            // Unreachable: every node takes at least one byte of a text of at most MAX_TEXT.
            stop_with_fault("the XML reader made more nodes than a tree can index");
            return std::nullopt;
        }
        const auto index = static_cast<Index>(tree_.nodes_.size());
        Open& parent = open_.back();
        Tree::NodeData node;
        node.kind = kind;
        node.parent = parent.node;
        node.begin = range.begin;
        node.end = range.end;
        node.content = content;
        tree_.nodes_.push_back(node);
        if (parent.last_child == NO_NODE)
            tree_.nodes_[parent.node].first_child = index;
        else
            tree_.nodes_[parent.last_child].next_sibling = index;
        parent.last_child = index;
        return index;
    }

    static void XMLCALL on_start(void* user, const XML_Char* name, const XML_Char** atts) {
        Builder& b = self(user);
        if (!b.building()) return;
        const auto range = b.event_range();
        if (!range) return;
        const auto index = b.add_node(Kind::element, *range, b.add_to_pool(local_name(name, NAMESPACE_SEPARATOR)));
        if (!index) return;
        if (atts[0] != nullptr) b.add_attributes(*index, *range, atts);
        b.open_.push_back({*index, NO_NODE});
    }

    void add_attributes(Index element, EventRange tag_range, const XML_Char** atts) {
        const std::string_view tag = text_.substr(tag_range.begin, tag_range.end - tag_range.begin);
        std::vector<RawAttribute>& raw = raw_attributes_;
        if (!scan_start_tag(tag, raw)) return stop_with_fault("the XML reader accepted a start tag of an unknown form");
        // Namespace declarations are not attributes of the tree (expat keeps them).
        std::erase_if(raw, [](const RawAttribute& a) { return a.name == "xmlns" || a.name.starts_with("xmlns:"); });
        const auto first = narrow(tree_.attributes_.size());
        std::size_t i = 0;
        for (; atts[2 * i] != nullptr; ++i) {
            const std::string_view name = local_name(atts[2 * i], NAMESPACE_SEPARATOR);
            if (i >= raw.size() || local_name(raw[i].name, ':') != name)
                return stop_with_fault("the attributes of a start tag differ from those the XML reader reported");
            Tree::AttributeData a;
            a.name = add_to_pool(name);
            a.value = add_to_pool(atts[2 * i + 1]);
            a.begin = tag_range.begin + narrow(raw[i].value_begin);
            a.end = tag_range.begin + narrow(raw[i].value_end);
            tree_.attributes_.push_back(a);
        }
        if (i != raw.size())
            return stop_with_fault("the attributes of a start tag differ from those the XML reader reported");
        Tree::NodeData& node = tree_.nodes_[element];
        node.first_attribute = first;
        node.extra = narrow(i);
    }

    static void XMLCALL on_end(void* user, const XML_Char*) {
        Builder& b = self(user);
        if (!b.building()) return;
        const auto range = b.event_range();
        if (!range) return;
        if (b.open_.size() < 2) return b.stop_with_fault("the XML reader closed an element it never opened");
        b.tree_.nodes_[b.open_.back().node].end = range->end;
        b.open_.pop_back();
    }

    // Character data, a reference or a CDATA edge: joins the text node that ends the innermost
    // open element's children, or starts one. `decoded` is what the raw bytes of the event
    // stand for.
    void add_text(std::string_view decoded, bool may_be_plain) {
        const auto range = event_range();
        if (!range) return;
        const std::string_view raw = text_.substr(range->begin, range->end - range->begin);
        const bool plain = may_be_plain && raw == decoded;
        const Index last = open_.back().last_child;
        if (last != NO_NODE && tree_.nodes_[last].kind == Kind::text) {
            // Nothing has entered the pool since this text: it grows in place.
            Tree::NodeData& node = tree_.nodes_[last];
            tree_.pool_.insert(tree_.pool_.end(), decoded.begin(), decoded.end());
            node.content.length += narrow(decoded.size());
            node.end = range->end;
            node.plain = node.plain && plain;
            return;
        }
        const auto index = add_node(Kind::text, *range, add_to_pool(decoded));
        if (index) tree_.nodes_[*index].plain = plain;
    }

    static void XMLCALL on_characters(void* user, const XML_Char* s, int len) {
        Builder& b = self(user);
        if (!b.building()) return;
        b.add_text(std::string_view(s, static_cast<std::size_t>(len)), true);
    }

    static void XMLCALL on_cdata_edge(void* user) {
        Builder& b = self(user);
        if (!b.building()) return;
        b.add_text({}, false);
    }

    static void XMLCALL on_comment(void* user, const XML_Char* data) {
        Builder& b = self(user);
        if (!b.building()) return;
        const auto range = b.event_range();
        if (!range) return;
        (void)b.add_node(Kind::comment, *range, b.add_to_pool(data));
    }

    static void XMLCALL on_instruction(void* user, const XML_Char* target, const XML_Char* data) {
        Builder& b = self(user);
        if (!b.building()) return;
        const auto range = b.event_range();
        if (!range) return;
        Tree::Piece content = b.add_to_pool(target);
        const std::uint32_t target_length = content.length;
        content.length += b.add_to_pool(data).length;
        const auto index = b.add_node(Kind::instruction, *range, content);
        if (index) b.tree_.nodes_[*index].extra = target_length;
    }

    // Called at the "[" of an internal subset or the ">" of a declaration without one, before
    // anything in it is read.
    static void XMLCALL on_doctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        Builder& b = self(user);
        if (!b.building()) return;
        b.stop_with_refusal(DOCTYPE_REFUSED);
    }

    std::string_view text_;
    XML_Parser parser_;
    Tree tree_;
    std::vector<Open> open_;                    // the document, then each open element
    std::vector<RawAttribute> raw_attributes_;  // of the start tag at hand
    std::optional<std::string> refusal_;        // the error text of a refused document
    std::optional<std::string> fault_;          // a fault of the reader itself
};

namespace {

// "{NUL_REFUSED} at {line}:{column}" for the NUL at `at`: lines end at LF, CR LF or CR, the
// column counts characters from 1.
std::string nul_refusal(std::string_view text, std::size_t at) {
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < at; ++i) {
        const char c = text[i];
        if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
            ++line;
            column = 1;
        } else if (c != '\r' && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++column;
        }
    }
    std::string out(NUL_REFUSED);
    out += " at " + std::to_string(line) + ':' + std::to_string(column);
    return out;
}

}  // namespace

tl::expected<Tree, std::string> parse(std::string_view text) {
    if (text.size() > MAX_TEXT) return tl::unexpected(std::string("the list is longer than 4294967295 bytes"));
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
        return tl::unexpected(nul_refusal(text, nul));
    const ParserHandle parser(XML_ParserCreateNS("UTF-8", NAMESPACE_SEPARATOR));
    if (!parser) quorbel_format::internal_error("the XML reader could not be created");
    Builder builder(text, parser.get());
    return builder.run();
}

}  // namespace quorbel::ixl::xml
