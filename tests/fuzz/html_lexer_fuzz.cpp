// The page reader over any bytes, read as an 8-bit page and as a wide one: it answers or
// refuses, never faults, and leaves a consistent tree (tree_check.hpp); every token it shows
// lies inside the text with its parts in order; and an observer changes nothing of the tree.
// The limits are small so that the fuzzer reaches them.

#include <cstddef>
#include <cstdint>

#include "dom/lexer.hpp"
#include "dom/observer.hpp"
#include "dom/tree.hpp"
#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"
#include "fuzz/tree_check.hpp"

namespace quorbel::fuzz {

namespace {

namespace dom = quorbel::dom;
namespace qf = quorbel_format;

// Checks each token against the text it came from.
class CheckingObserver : public dom::PageObserver {
public:
    // Keeps the announced length, which every later offset check is measured against. The text
    // pointer and the builder are not used.
    void begin_page(const std::uint8_t* /*text*/, std::size_t length, bool wide, const dom::Builder& /*b*/) override {
        require(!begun_, "one begin_page a pass");
        require(!wide || length % 2 == 0, "a wide text of whole units");
        begun_ = true;
        length_ = length;
    }

    // The bounds are only meaningful once begin_page has set length_, hence the order check before
    // anything else.
    void token(const dom::LexEvent& e) override {
        require(begun_, "begin_page before the tokens");
        switch (e.kind) {
            case dom::LexKind::StartTag:
            case dom::LexKind::EndTag:
                // The strict first step keeps at least one position ahead of the name, while an
                // empty name is allowed. For "<b>", the offsets 0, 1, 2 and 3 satisfy the chain.
                require(e.tag_start < e.name_start && e.name_start <= e.name_end && e.name_end <= e.tag_end &&
                            e.tag_end <= length_,
                        "a tag's offsets in order");
                require(e.name.size() <= 128, "a tag name of at most 128 bytes");
                require(!e.unterminated || e.tag_end == length_, "an unterminated tag runs to the end");
                for (const dom::LexAttribute& a : e.attributes) {
                    require(a.name.size() <= 128 && a.closed <= 2, "an attribute's name and form");
                    require(e.name_end <= a.name_start && a.name_start < a.name_end && a.name_end <= e.tag_end,
                            "an attribute name inside its tag");
                    // For form 2 the value offsets are not looked at; for 0 and 1 the value must
                    // follow the name and stay in the tag. An empty value, with start equal to
                    // end, passes.
                    if (a.closed != 2) {
                        require(a.name_end <= a.value_start && a.value_start <= a.value_end &&
                                    a.value_end <= e.tag_end,
                                "an attribute value inside its tag");
                    }
                }
                break;
            case dom::LexKind::Declaration:
                require(e.start < e.end && e.end <= length_ && e.closed <= 1, "a declaration inside the text");
                break;
            case dom::LexKind::Comment:
                require(e.start < e.body_start && e.body_start <= e.body_end && e.body_start <= e.end &&
                            e.end <= length_ && e.closed <= 2,
                        "a comment's offsets in order");
                break;
            case dom::LexKind::Reference:
                require(e.start < e.end && e.end <= length_, "a reference inside the text");
                // When nothing was decoded, the event must stand for the ampersand alone and claim
                // no semicolon.
                require(e.decoded || (e.value == '&' && !e.semicolon), "a reference not decoded is an &");
                break;
            case dom::LexKind::RawTextEnd:
                require(e.text_start <= e.text_end && e.text_end <= length_ && e.closed <= 1,
                        "raw text inside the text");
                // The end tag's offsets are read only when the raw text was closed by one. It must
                // then begin exactly where the text ends, with no gap, and not be empty.
                if (e.closed == 1) {
                    require(e.text_end == e.end_tag_start && e.end_tag_start < e.end_tag_end &&
                                e.end_tag_end <= length_,
                            "raw text's end tag inside the text");
                }
                break;
        }
    }

private:
    bool begun_ = false;
    std::size_t length_ = 0;
};

// Parses the same bytes twice, without and with an observer, into separate builders so that
// neither pass can see the other's nodes.
void read_as(qf::ByteView data, bool wide) {
    // Both builders get the same limits, 4096 nodes and 1048576 walk steps, so a refusal at a
    // limit must come out the same in both passes.
    const dom::BuilderLimits limits{.nodes = 4096, .walk_steps = std::uint64_t{1} << 20};
    dom::Builder plain(limits);
    const auto unwatched = dom::parse_pass(data, wide, plain, nullptr);
    // Runs whether or not the parse succeeded, so a refused page must leave a consistent tree too.
    check_page_tree(plain);

    dom::Builder watched(limits);
    CheckingObserver observer;
    const auto seen = dom::parse_pass(data, wide, watched, &observer);
    // The errors are compared only when there are some: the first half has shown that both passes
    // agree on success, so a failed seen means unwatched failed as well.
    require(unwatched.has_value() == seen.has_value() && (seen || unwatched.error() == seen.error()),
            "the same answer with and without an observer");
    // Nodes are compared by number only, not one by one. The comparison also runs after a refusal,
    // so both passes must have stopped at the same state.
    require(plain.nodes.size() == watched.nodes.size() && plain.text_store_end == watched.text_store_end &&
                plain.characters_8bit == watched.characters_8bit &&
                plain.characters_wide == watched.characters_wide && plain.strings == watched.strings,
            "the same tree with and without an observer");
    if (!seen) require(!qf::to_text(seen.error()).empty(), "an error names itself");
}

}  // namespace

// The wide reading gets the input untrimmed. For 5 bytes the reader must not announce a length of
// 5, since begin_page demands an even one.
void html_lexer(qf::ByteView data) {
    read_as(data, false);
    read_as(data, true);
}

}  // namespace quorbel::fuzz

// Expands to nothing unless QUORBEL_FUZZ_ENTRY is defined, which lets several target files link
// into one program without defining LLVMFuzzerTestOneInput twice.
QUORBEL_FUZZ_ENTRY_POINT(html_lexer)
