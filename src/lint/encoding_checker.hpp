#pragma once
// The encoding checker of a page: the character and entity references as the page reader
// reads them (H0410 to H0413), and the bytes of the page in the charset the reader decided
// (H0401 to H0405). It observes the one read of a page through PageCheckers, or reads alone (as
// a PageObserver of its own) when a page the reader refused is read again as 8-bit bytes; the
// byte checks run once the read is over. At the end of the page both lists are merged in page
// order with one count line per code past the cap.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "charset/found.hpp"
#include "dom/observer.hpp"
#include "dom/tape.hpp"
#include "dom/tree.hpp"
#include "lint/diagnostic.hpp"
#include "lint/encoding.hpp"
#include "lint_pos.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"
#include "quorbel_format/text_charset.hpp"

namespace quorbel::lint {

// How many diagnostics of each code a page has met, in the order the codes first occurred. A
// diagnostic is built only while its code's count is at most PAGE_CODE_CAP; counting goes on.
class CodeCounts {
public:
    // Counts one more diagnostic of `code` (a static text of the catalogue): whether to build it.
    [[nodiscard]] bool admit(std::string_view code);
    [[nodiscard]] const std::vector<std::pair<std::string_view, std::uint64_t>>& list() const { return counts_; }
    // Counts `n` more of `code` without building any.
    void add(std::string_view code, std::uint64_t n);
    void clear() { counts_.clear(); }

private:
    std::vector<std::pair<std::string_view, std::uint64_t>> counts_;
};

// How a page came to be read as it is; it chooses the causes of H0402 and of H0401.
enum class MetaNote : std::uint8_t {
    None = 0,              // no byte-order mark and no declaration of a charset the program reads
    EightBitDeclared = 1,  // the head declares ASCII, ISO-8859-1 or windows-1252: read in 8 bits
    NotPorted = 2,         // the css engine refused the charset the page declares: read in 8 bits
    Found = 3,             // no declaration: read as UTF-8, its bytes being UTF-8 throughout
    FoundWithStrays = 4,   // no declaration: read as UTF-8 from its bytes, each stray byte U+FFFD
    // A text page, which declares nothing and whose NULs are dropped: read as UTF-8 from its
    // bytes, each stray byte U+FFFD; or read as UTF-8 by its byte-order mark or its list.
    TextWithStrays = 5,
    TextUtf8 = 6,
    // A text page read as UTF-16 behind its byte-order mark, whose NULs are dropped.
    TextUtf16 = 7,
    // A text page read in 8 bits: only its bytes that windows-1252 leaves undefined are judged.
    TextEightBit = 8,
};

// How the bytes of a page are judged, from the answer of its read.
struct ByteReading {
    dom::CharsetMib charset = 0;  // 1013 UTF-16BE; 1014 and 1015 UTF-16LE; 106 UTF-8; else 8-bit
    MetaNote note = MetaNote::None;
    // The read was refused in a way that reads the page again as 8-bit bytes, for its references.
    bool read_again = false;
    friend bool operator==(const ByteReading&, const ByteReading&) = default;
};

// The reading of a page's bytes given the answer of `dom::parse_observed`, its charset settled
// as `choice` (charset::choose_charset of the page; computed here by the overloads without it).
// The byte-order mark first: FE FF UTF-16BE, FF FE UTF-16LE, else EF BB BF UTF-8 (a page of 2
// other bytes has none). An accepted read: the tree's charset. A result code: the mark's
// charset, else 8-bit. A refusal of a page with a UTF-16 mark: the mark's charset. Any other
// refusal reads the page again: the mark's charset when it is UTF-8, else 8-bit, with NotPorted
// when the refusal is the one of a charset other than UTF-8. A page without a mark found UTF-8
// from its bytes (choice Found) is read as behind a UTF-8 mark, with the note Found, or
// FoundWithStrays when some of its bytes are stray (also after the refusal of its charset); a
// page that declares UTF-8 and is UTF-8 throughout likewise, with no note. A page read in 8 bits
// whose head declares ASCII, ISO-8859-1 or windows-1252 has the note EightBitDeclared but after
// that refusal.
[[nodiscard]] ByteReading byte_reading(quorbel_format::ByteView page, const quorbel_format::ConvResult<dom::Builder>& read);
// The same from the answer of the `dom::parse_observed` that read into `tree`.
[[nodiscard]] ByteReading byte_reading(quorbel_format::ByteView page, const quorbel_format::ConvResult<void>& read,
                                       const dom::Builder& tree);
[[nodiscard]] ByteReading byte_reading(quorbel_format::ByteView page, const quorbel_format::ConvResult<void>& read,
                                       const dom::Builder& tree, const charset::PageChoice& choice);
// What the reading of a page's bytes looks at in the tree of its read.
struct ReadFacts {
    dom::CharsetMib page_charset = 0;
    bool utf8_found = false;
};
// The same from those facts of the tree alone.
[[nodiscard]] ByteReading reading_of(quorbel_format::ByteView page, const quorbel_format::ConvResult<void>& read,
                                     ReadFacts tree, const charset::PageChoice& choice);

class EncodingChecker final : public dom::PageObserver {
public:
    explicit EncodingChecker(std::string page_path) : page_path_(std::move(page_path)) {}

    // Keeps a copy of the text with its line table (a wide text's length rounded down to
    // even) and the wide flag, and empties the reference diagnostics and their counts: a page
    // read twice keeps only what the last read found.
    void begin_page(const std::uint8_t* text, std::size_t length, bool wide, const dom::Builder& builder) override;
    // The same over a line table that other recorders of the page share.
    void begin_page(std::shared_ptr<const lint_pos::LineIndex> page, bool wide);
    // Judges the character and entity references of the page; other events are ignored.
    void token(const dom::LexEvent& event) override;

    // The byte checks of the page as read in `charset` (an 8-bit page's H0402 cause chosen by
    // `note`): the page is walked once (twice for an 8-bit page of charset 0), each finding
    // added to the byte diagnostics within the cap.
    void check_bytes(quorbel_format::ByteView page, dom::CharsetMib charset, MetaNote note);
    // The byte checks of a page read through the decoding table `table` into `units` (the wide
    // text the checks judged): its NUL bytes (H0404), placed and shown in the units. A byte
    // sequence the table does not map (read as '?') is not reported: no code of the catalogue
    // names it.
    void check_decoded_bytes(quorbel_format::ByteView page, quorbel_format::TextCharset table,
                             std::u16string_view units);

    // The byte diagnostics then the reference diagnostics, sorted by line and column (equal
    // positions in that order), then one count line per code seen more than PAGE_CODE_CAP times,
    // in catalogue order: "{n} more {code} diagnostics in this page are not shown", the code's
    // severity, the page file, no position, the field `hidden`. Empties both lists.
    [[nodiscard]] std::vector<Diagnostic> take_merged();

    [[nodiscard]] const std::string& page_path() const { return page_path_; }
    // The line table of the current read, none before the first.
    [[nodiscard]] const std::shared_ptr<const lint_pos::LineIndex>& index() const { return index_; }
    [[nodiscard]] bool wide() const { return wide_; }
    // The reference diagnostics of the last read, in the order found.
    [[nodiscard]] const std::vector<Diagnostic>& diagnostics() const { return diagnostics_; }
    // (code, count) of the references, in the order the codes first occurred.
    [[nodiscard]] const std::vector<std::pair<std::string_view, std::uint64_t>>& counts() const {
        return counts_.list();
    }
    [[nodiscard]] const std::vector<Diagnostic>& byte_diagnostics() const { return byte_diagnostics_; }
    [[nodiscard]] const std::vector<std::pair<std::string_view, std::uint64_t>>& byte_counts() const {
        return byte_counts_.list();
    }

private:
    // The H0402 of a UTF-8 character of a page that declares no UTF-8, at its position, with the
    // cause the note gives.
    [[nodiscard]] Diagnostic undeclared_utf8(quorbel_format::ByteView character, std::uint32_t line,
                                             std::uint32_t column, std::string excerpt, MetaNote note) const;
    void numeric_reference(std::size_t amp, std::size_t digits_at);
    void named_reference(const dom::LexEvent& event, std::size_t name_at);
    // Counts a reference diagnostic; within the cap, builds it at the '&' (its message and field
    // left to the caller) and answers it.
    Diagnostic* report(std::string_view code, std::size_t amp);
    // Adds `d` to `list` and answers it there. The list takes room for 4 at first, as a page
    // that has one finding mostly has a few; past them for a code's cap and a few more at once,
    // as a page of many mostly repeats one; past that it doubles.
    static Diagnostic& keep(std::vector<Diagnostic>& list, Diagnostic d);

    std::string page_path_;
    std::shared_ptr<const lint_pos::LineIndex> index_;  // holds the copy of the text
    bool wide_ = false;
    std::vector<Diagnostic> diagnostics_;
    // The excerpts of the reference diagnostics of the current read, over the text of `index_`.
    encoding::LineExcerpts excerpts_;
    CodeCounts counts_;
    std::vector<Diagnostic> byte_diagnostics_;
    CodeCounts byte_counts_;
};

// The byte checks of a page after its read by `dom::parse_observed` (`read` its answer): the
// reading of `byte_reading`, the page read again with `dom::parse_bytes_observed` and the
// checker alone observing when the reading asks for it, then `EncodingChecker::check_bytes`.
void check_page_bytes(EncodingChecker& checker, quorbel_format::ByteView page,
                      const quorbel_format::ConvResult<dom::Builder>& read);
// The same after a read into `tree`, the page's charset settled as `choice` (computed here when
// not given).
void check_page_bytes(EncodingChecker& checker, quorbel_format::ByteView page,
                      const quorbel_format::ConvResult<void>& read, const dom::Builder& tree);
void check_page_bytes(EncodingChecker& checker, quorbel_format::ByteView page,
                      const quorbel_format::ConvResult<void>& read, const dom::Builder& tree,
                      const charset::PageChoice& choice);
// The same from the facts of the read's tree alone.
void check_read_bytes(EncodingChecker& checker, quorbel_format::ByteView page,
                      const quorbel_format::ConvResult<void>& read, ReadFacts tree, const charset::PageChoice& choice);

// The byte checks of a text page, read as both engines read it (`dom::text_charset` with the
// charset its list gives, 0 for none): a text read as UTF-8 has each stray byte (found UTF-8
// from its bytes) or each sequence of no strict UTF-8 (behind its mark, or by its list) reported
// as H0401, as an HTML page's are; a text read as UTF-16 behind its mark whose last byte is odd
// has it reported as H0405 (the byte is dropped); a text read in 8 bits has each byte
// windows-1252 leaves undefined reported as H0403; nothing else is judged (a text page drops its
// NULs). Answers them merged as
// `take_merged` does.
[[nodiscard]] std::vector<Diagnostic> check_text_page(EncodingChecker& checker, quorbel_format::ByteView page,
                                                      dom::CharsetMib given);

// The one read of a page for its checks, shown to `observer`, then its byte checks by
// `checker`, the page read in the charset every reader of pages reads it in
// (charset::choose_charset, settled once):
// - a page whose head declares a charset with a decoding table is decoded through it into
//   `text` (a byte the table leaves undefined, a sequence it does not map, and a NUL as '?') and
//   read as those units by `dom::parse_units_observed`; `check_decoded_bytes` judges its bytes;
// - any other is read by `dom::parse_observed` into `tree` (a wide text into `text`), then
//   judged by `check_page_bytes`; when `tape` holds the conversion's read of these bytes
//   (`dom::TokenTape::replays`), which is that same read, the tape is shown instead and its
//   answer taken, `tree` and `text` left as they are.
// Answers the answer of the read: after an error the checks judge what the read showed up to
// where it stopped. The text shown to the observer stays valid until `text` is next changed (a
// replayed text, while the tape and `page` are).
[[nodiscard]] quorbel_format::ConvResult<void> read_page(EncodingChecker& checker, dom::PageObserver* observer,
                                                         quorbel_format::ByteView page, dom::Builder& tree,
                                                         std::u16string& text, const dom::TokenTape* tape = nullptr);

}  // namespace quorbel::lint
