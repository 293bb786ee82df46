#pragma once
// A recording of the page reader's passes over one page, as an observer saw them, that shows
// them again to another observer later, on another thread if need be, without reading the
// page again: the conversion records the read it makes of a page anyway, and the checks of the
// page replay it instead of reading the page a second time.
//
// The tape is written by one thread (the reader's observer, then `end`), then handed on and
// only read. Its memory is bounded from the page's size: a page whose tokens would take more
// gives the recording up, and its reader reads the page itself.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dom/observer.hpp"
#include "dom/tree.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::dom {

class TokenTape final : public PageObserver {
public:
    // The most bytes a tape of a page of `page_bytes` bytes may hold: four per byte of the page
    // and TAPE_SLACK more, at most TAPE_MOST (a page of tags alone shows about one token for
    // every four bytes; a wide pass's text is kept as a copy of two bytes a unit).
    static constexpr std::size_t TAPE_SLACK = std::size_t{64} << 10;
    static constexpr std::size_t TAPE_MOST = std::size_t{32} << 20;

    // A tape for the read of `page`, the bytes the reader is handed: a pass over exactly those
    // bytes is recorded by its length (the replay reads them from the copy of the page its
    // caller holds), any other text (a decoded wide text) as a copy. The bytes are looked at
    // only while the read runs.
    explicit TokenTape(quorbel_format::ByteView page);

    // Recorded: the text of each pass, then each token. The builder is not looked at.
    void begin_page(const std::uint8_t* text, std::size_t length, bool wide, const Builder& builder) override;
    void token(const LexEvent& event) override;

    // The read is over, with this answer over this tree: its page charset and whether it was
    // read as UTF-8 for its bytes are kept, and the tape is complete unless it gave up.
    void end(const quorbel_format::ConvResult<void>& read, const Builder& tree);

    // Whether the tape holds the whole read of a page of the bytes `page` (their length is the
    // one recorded): it ended, did not give up, and every pass over the page's bytes was over
    // that many bytes.
    [[nodiscard]] bool replays(quorbel_format::ByteView page) const;
    // Shows the recorded passes to `observer` as the reader showed them: the same calls, in the
    // same order, with the same fields; a pass over the page's bytes is shown over `page`, a
    // copy of them (`replays(page)` must hold: else nothing is shown). The views of each token
    // are valid during its call, the texts while the tape and `page` are. Each pass shows
    // `tree` as its tree, which the replay does not build: an observer of a replay may not
    // look at it.
    void replay(quorbel_format::ByteView page, PageObserver& observer, const Builder& tree) const;

    // The answer of the read, and the facts of its tree kept at its end.
    [[nodiscard]] const quorbel_format::ConvResult<void>& read() const { return read_; }
    [[nodiscard]] CharsetMib page_charset() const { return page_charset_; }
    [[nodiscard]] bool utf8_found() const { return utf8_found_; }
    // The bytes the tape holds (the bound it keeps within).
    [[nodiscard]] std::size_t held_bytes() const { return held_; }

private:
    // A pass: its first token, its text's length in bytes and width, and where its text is:
    // the page's bytes, or `copies_` from unit `copy_at`.
    struct Pass {
        std::size_t first_token = 0;
        std::size_t length = 0;
        std::size_t copy_at = 0;
        bool wide = false;
        bool page_text = false;
    };
    // A token, its offsets narrowed to 32 bits (a page's texts are shorter). `at` by kind:
    // tags {tag_start, tag_end, name_start, name_end}; declarations and references {start,
    // end}; comments {start, end, body_start, body_end}; the end of raw text {text_start,
    // text_end, end_tag_start, end_tag_end}. `code`: a tag's or raw element's tag code, a
    // reference's value.
    struct Token {
        std::uint32_t at[4] = {0, 0, 0, 0};
        std::uint32_t code = 0;
        std::uint32_t name_at = 0;          // a tag's name: in the pass's text, or in `names_`
        std::uint32_t first_attribute = 0;  // a tag's attributes in `attributes_`
        std::uint32_t attribute_count = 0;
        LexKind kind = LexKind::StartTag;
        std::uint8_t flags = 0;  // tags: UNTERMINATED, SLASH, NAME_KEPT; references: DECODED, SEMICOLON
        std::uint8_t name_size = 0;
        std::uint8_t closed = 0;
    };
    struct Attribute {
        std::uint32_t name_at = 0;  // in the pass's text, or in `names_` with NAME_KEPT
        std::uint32_t name_start = 0;
        std::uint32_t name_end = 0;
        std::uint32_t value_start = 0;
        std::uint32_t value_end = 0;
        std::uint32_t code = 0;
        std::uint8_t name_size = 0;
        std::uint8_t quote = 0;
        std::uint8_t closed = 1;
        std::uint8_t flags = 0;  // NAME_KEPT
    };
    static constexpr std::uint8_t UNTERMINATED = 1;
    static constexpr std::uint8_t SLASH = 2;
    static constexpr std::uint8_t NAME_KEPT = 4;  // the name is in `names_`, not where it stands in the text
    static constexpr std::uint8_t DECODED = 1;
    static constexpr std::uint8_t SEMICOLON = 2;

    // Gives the recording up: its memory freed, nothing more recorded.
    void give_up();
    // Counts `more` bytes into the tape: false (having given up) past the bound.
    bool hold(std::size_t more) {
        if (more > most_ - held_) {
            give_up();
            return false;
        }
        held_ += more;
        return true;
    }
    // Where a name met at `start` is kept: where it stands in the text of a pass over the
    // page's bytes, else appended to `names_` (NAME_KEPT in `flags`). False when it gave up.
    bool keep_name(std::string_view name, std::uint64_t start, std::uint32_t& at, std::uint8_t& flags);

    const std::uint8_t* page_data_ = nullptr;  // looked at only while recording
    std::size_t page_size_ = 0;
    std::size_t most_ = 0;
    std::size_t held_ = 0;  // at most most_
    // The pass being recorded reads the page's bytes, which are `text_` (looked at only while
    // recording).
    const std::uint8_t* text_ = nullptr;
    std::size_t text_size_ = 0;
    bool recording_ = false;  // a pass began, and the tape neither ended nor gave up
    std::vector<Pass> passes_;
    std::vector<Token> tokens_;
    std::vector<Attribute> attributes_;
    std::string names_;
    std::u16string copies_;
    quorbel_format::ConvResult<void> read_;
    CharsetMib page_charset_ = 0;
    bool utf8_found_ = false;
    bool ended_ = false;
    bool given_up_ = false;
};

}  // namespace quorbel::dom
