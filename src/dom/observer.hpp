#pragma once
// What the page reader shows an observer: the tokens of one pass over a page (tags with their
// attributes, declarations, comments, character references, the ends of raw text) with their
// byte offsets, through the PageObserver interface.
//
// Offsets are byte offsets into the page text as read: one byte per character of an 8-bit
// page, two per UTF-16 unit of a wide page.

#include <cstdint>
#include <span>
#include <string_view>

#include "dom/tree.hpp"

namespace quorbel::dom {

// One attribute of a tag, as written.
struct LexAttribute {
    std::string_view name;        // the name as kept: at most 128 bytes, the low byte of each character
    std::uint64_t value_start = 0;  // the value is the text between these two offsets, before
    std::uint64_t value_end = 0;    // reference decoding (meaningless when closed is 2)
    std::uint8_t quote = 0;         // '"', '\'', or 0 for an unquoted or empty value
    // 1: the value ended properly or was unquoted; 0: a quoted value ran to the end of the
    // text; 2: the attribute had no `=`.
    std::uint8_t closed = 1;
    std::uint64_t name_start = 0;
    std::uint64_t name_end = 0;
    std::uint32_t code = 0;  // the 1-based row of ATTRIBUTE_NAMES, 0 for an unknown name
};

// The kinds of LexEvent.
enum class LexKind : std::uint8_t {
    StartTag = 0,
    EndTag = 1,
    Declaration = 2,  // `<!` not followed by `--`
    Comment = 3,
    Reference = 4,    // a character reference, decoded or not
    RawTextEnd = 5,   // the end of the content of a raw or replaceable-text element
};

// A token of the page. Only the fields of its kind are set; the others stay at their defaults.
struct LexEvent {
    LexKind kind = LexKind::StartTag;

    // StartTag and EndTag.
    bool unterminated = false;    // the text ended inside the tag
    std::uint64_t tag_start = 0;  // offset of `<`
    std::uint64_t tag_end = 0;    // offset after `>`, or the end of the text
    std::uint64_t name_start = 0;
    std::uint64_t name_end = 0;
    std::string_view name;                     // as kept: at most 128 bytes
    std::span<const LexAttribute> attributes;  // also for end tags
    std::uint32_t tag_code = 0;  // the 1-based row of TAG_NAMES, 0 for an unknown name;
                                 // for RawTextEnd, the raw element's
    bool slash = false;          // a `/` stood where an attribute name could start

    // Declaration: closed is 1 when a `>` ended it. Comment: 0 closed by `-->`, 1 ended at its
    // first `>` because no `-->` came before the end of the text, 2 ran to the end of the
    // text. RawTextEnd: 1 when the end tag was found, 0 at the end of the text.
    std::uint64_t closed = 0;
    std::uint64_t start = 0;  // Declaration, Comment, Reference: offset of `<` or `&`
    std::uint64_t end = 0;    // offset after the token (Comment: where reading resumes)

    // Comment.
    std::uint64_t body_start = 0;  // offset after `<!--`
    std::uint64_t body_end = 0;    // never below body_start

    // Reference.
    bool decoded = false;
    bool semicolon = false;    // decoded, and the reference ended with `;`
    std::uint32_t value = 0;   // the character, or 38 (`&`) when not decoded

    // RawTextEnd.
    std::uint64_t text_start = 0;
    std::uint64_t text_end = 0;       // never below text_start
    std::uint64_t end_tag_start = 0;  // the end tag's offsets, meaningful only when closed
    std::uint64_t end_tag_end = 0;
};

// The observer of one pass of the page reader. Calls come from the thread that runs the pass,
// in reading order, never from inside another call.
class PageObserver {
public:
    virtual ~PageObserver() = default;

    // Once per pass, before the first token: the page text (`length` bytes, a wide text's
    // length already rounded down to even), whether it is wide (UTF-16 units in machine
    // order), and the page tree being built. Text and tree outlive the pass; the tree keeps
    // changing until the pass ends. A page read twice (a declared charset) starts a second
    // pass with a new text and a new tree: the observer then drops what it kept of the first.
    virtual void begin_page(const std::uint8_t* text, std::size_t length, bool wide, const Builder& builder) = 0;

    // Each token as soon as it is complete. The views in the event (name, attributes and
    // their names) are valid only during the call; an observer that keeps them copies them.
    // When the pass ends with an error, the tokens already shown stand; no later call says so.
    virtual void token(const LexEvent& event) = 0;
};

}  // namespace quorbel::dom
