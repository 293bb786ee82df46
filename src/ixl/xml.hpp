#pragma once
// The XML reader of lists: `xml::parse` turns a UTF-8 text into a read-only tree held in one
// arena (nodes by index, their names and texts in one pool), or into a one-line error text
// that ends with the line and column of the fault ("{message} at {line}:{column}", the column
// counted in characters from 1).
//
// The tree keeps, for every node, the byte range of the text it was read from, so that a
// caller can cut the raw bytes of an element, of a text or of an attribute value out of the
// parsed text (the tree does not keep the text; the ranges are offsets into it):
// - the document node (index 0) covers the whole text; its children are the comments and
//   processing instructions around the root element, and the root element;
// - an element: from its '<' to the end of its end tag (or of its "/>"); its local name (the
//   part after the namespace prefix), its attributes in the order written, each with its local
//   name, its decoded value and the range of the raw value between its quotes; its children in
//   order;
// - a text: adjacent character data, character and entity references and CDATA sections make
//   one text node, broken only by elements, comments and processing instructions; its range
//   spans them all, and it is `plain` when its decoded text is byte for byte its raw text (no
//   reference, no CDATA section, no CR LF line end turned into a line feed);
// - a comment (its text) and a processing instruction (target and data): the whole markup.
//
// A document type declaration is refused before anything in it is read, so no entity is ever
// declared or expanded and nothing outside the text is opened. Deep nesting costs no stack:
// the tree is built and freed without recursion.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace quorbel::ixl::xml {

// A range of bytes [begin, end) of the parsed text.
struct Range {
    std::size_t begin = 0;
    std::size_t end = 0;
    friend bool operator==(const Range&, const Range&) = default;
};

enum class Kind : std::uint8_t { document, element, text, comment, instruction };

using Index = std::uint32_t;
inline constexpr Index NO_NODE = 0xFFFFFFFF;

// The refusal of a document type declaration (followed by " at {line}:{column}").
inline constexpr std::string_view DOCTYPE_REFUSED = "document type declarations are not allowed";

class Tree;

// One attribute of an element, viewed in its tree (valid while the tree lives).
struct Attribute {
    std::string_view name;   // local name
    std::string_view value;  // decoded
    Range raw;               // the raw value, between its quotes
};

// The attributes of an element in the order written.
class Attributes;

// A node of a tree, or none (a null handle, false in a condition). Cheap to copy; valid while
// its tree lives.
class Node {
public:
    Node() = default;
    Node(const Tree* tree, Index index) : tree_(tree), index_(index) {}

    [[nodiscard]] explicit operator bool() const { return tree_ != nullptr && index_ != NO_NODE; }
    [[nodiscard]] Index index() const { return index_; }
    // The kind of a node (document for none).
    [[nodiscard]] Kind kind() const;
    [[nodiscard]] bool is_element() const { return kind() == Kind::element; }
    // An element's local name, an instruction's target; empty for the others.
    [[nodiscard]] std::string_view name() const;
    // A text's decoded text, a comment's text, an instruction's data; empty for the others.
    [[nodiscard]] std::string_view text() const;
    [[nodiscard]] Range range() const;
    // A text whose decoded text is its raw text; false for every other node.
    [[nodiscard]] bool plain() const;
    [[nodiscard]] Attributes attributes() const;
    // The first attribute of that local name, or nothing.
    [[nodiscard]] std::optional<Attribute> attribute(std::string_view name) const;

    [[nodiscard]] Node parent() const;
    [[nodiscard]] Node first_child() const;
    [[nodiscard]] Node next_sibling() const;
    // The first child element of that local name (compared exactly), or none.
    [[nodiscard]] Node child(std::string_view name) const;

    // The children in order: `for (xml::Node c : node.children())`.
    class Children;
    [[nodiscard]] Children children() const;

    friend bool operator==(const Node& a, const Node& b) { return a.tree_ == b.tree_ && a.index_ == b.index_; }

private:
    const Tree* tree_ = nullptr;
    Index index_ = NO_NODE;
};

class Node::Children {
public:
    class iterator {
    public:
        using value_type = Node;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(Node at) : at_(at) {}
        Node operator*() const { return at_; }
        iterator& operator++() {
            at_ = at_.next_sibling();
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const iterator& a, const iterator& b) { return a.at_.index() == b.at_.index(); }

    private:
        Node at_;
    };
    explicit Children(Node first) : first_(first) {}
    [[nodiscard]] iterator begin() const { return iterator(first_); }
    [[nodiscard]] iterator end() const { return iterator(Node(nullptr, NO_NODE)); }

private:
    Node first_;
};

inline Node::Children Node::children() const { return Children(first_child()); }

class Attributes {
public:
    class iterator {
    public:
        using value_type = Attribute;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const Attributes* all, std::size_t at) : all_(all), at_(at) {}
        Attribute operator*() const { return (*all_)[at_]; }
        iterator& operator++() {
            ++at_;
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++at_;
            return before;
        }
        friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }

    private:
        const Attributes* all_ = nullptr;
        std::size_t at_ = 0;
    };

    Attributes() = default;
    Attributes(const Tree* tree, std::uint32_t first, std::uint32_t count)
        : tree_(tree), first_(first), count_(count) {}
    [[nodiscard]] std::size_t size() const { return count_; }
    [[nodiscard]] bool empty() const { return count_ == 0; }
    // The attribute at i (i < size()).
    [[nodiscard]] Attribute operator[](std::size_t i) const;
    [[nodiscard]] iterator begin() const { return {this, 0}; }
    [[nodiscard]] iterator end() const { return {this, count_}; }

private:
    const Tree* tree_ = nullptr;
    std::uint32_t first_ = 0;
    std::uint32_t count_ = 0;
};

// The refusal of a text holding U+0000 (followed by " at {line}:{column}"), which XML cannot
// hold: such a text is never handed to the parser underneath, which would take a text that
// begins with "<" and a NUL (or a NUL and "<") for UTF-16 whatever it was told.
inline constexpr std::string_view NUL_REFUSED =
    "the character U+0000, which XML cannot hold (a list in UTF-16 without its byte-order mark reads so)";

// The longest text `parse` takes: every offset of the tree fits 32 bits.
inline constexpr std::size_t MAX_TEXT = 0xFFFFFFFF;

// A parsed text. Movable, not copyable (the handles point at it).
class Tree {
public:
    Tree() = default;
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    Tree(Tree&&) = default;
    Tree& operator=(Tree&&) = default;
    ~Tree() = default;

    [[nodiscard]] Node document() const { return Node(this, 0); }
    // The root element, or none (never none in a tree that `parse` answered).
    [[nodiscard]] Node root() const;
    [[nodiscard]] Node node(Index index) const { return Node(this, index < nodes_.size() ? index : NO_NODE); }
    // The number of nodes, the document node included.
    [[nodiscard]] std::size_t size() const { return nodes_.size(); }

private:
    friend class Node;
    friend class Attributes;
    friend class Builder;

    // Offsets and lengths into the pool or the text fit 32 bits (MAX_TEXT).
    struct Piece {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };
    struct NodeData {
        Kind kind = Kind::document;
        bool plain = false;
        Index parent = NO_NODE;
        Index first_child = NO_NODE;
        Index next_sibling = NO_NODE;
        std::uint32_t begin = 0;  // the range in the text
        std::uint32_t end = 0;
        // An element's name, a text's or a comment's text; an instruction's target and data
        // one after the other, the target `extra` bytes long.
        Piece content;
        std::uint32_t first_attribute = 0;
        std::uint32_t extra = 0;  // an element's attribute count, an instruction's target length
    };
    struct AttributeData {
        Piece name;
        Piece value;
        std::uint32_t begin = 0;  // the raw value in the text
        std::uint32_t end = 0;
    };

    // The nodes in blocks of a fixed size: a growing tree is never copied, and takes no more
    // memory than its nodes need.
    class NodeStore {
    public:
        [[nodiscard]] std::size_t size() const { return size_; }
        [[nodiscard]] NodeData& operator[](std::size_t i) { return blocks_[i / BLOCK][i % BLOCK]; }
        [[nodiscard]] const NodeData& operator[](std::size_t i) const { return blocks_[i / BLOCK][i % BLOCK]; }
        void push_back(const NodeData& node) {
            if (size_ % BLOCK == 0) blocks_.push_back(std::make_unique_for_overwrite<NodeData[]>(BLOCK));
            blocks_.back()[size_ % BLOCK] = node;
            ++size_;
        }

    private:
        static constexpr std::size_t BLOCK = 1024;
        std::vector<std::unique_ptr<NodeData[]>> blocks_;
        std::size_t size_ = 0;
    };

    [[nodiscard]] std::string_view view(Piece piece) const { return {pool_.data() + piece.offset, piece.length}; }

    NodeStore nodes_;
    // Every name and text, one after another.
    std::vector<char> pool_;
    std::vector<AttributeData> attributes_;
};

// Parses a whole UTF-8 text (whatever its XML declaration says) into a tree, or answers the
// one-line error text "{message} at {line}:{column}" (a text longer than MAX_TEXT: "the list is
// longer than 4294967295 bytes"; a text holding a NUL: NUL_REFUSED at the first one).
[[nodiscard]] tl::expected<Tree, std::string> parse(std::string_view text);

}  // namespace quorbel::ixl::xml
