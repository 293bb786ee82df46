#pragma once
// Diagnostics held until their document is kept (the broken links, missing anchors and pages
// not opened of a css conversion), each in a few dozen bytes rather than as a whole record: a
// held diagnostic keeps what makes it (its code, severity, file, position, excerpt and the
// values of its named fields), and its texts (message, cause, fix) are kept as templates in
// which those values are holes, each template once however many diagnostics share it. A
// diagnostic is made whole again, byte for byte as it was held, only when it is shown.
//
// A page of a million links to missing anchors holds a million of them: each costs its values
// and about twenty bytes besides, and the templates are shared by all of them. A link finding
// is held as the numbers of its names in its document's table (kept once for all of them) and
// its excerpt.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lint/diagnostic.hpp"
#include "lint/finding.hpp"

namespace quorbel::lint::held {

class Findings {
public:
    Findings() = default;
    Findings(const Findings&) = delete;
    Findings& operator=(const Findings&) = delete;
    Findings(Findings&&) = default;
    Findings& operator=(Findings&&) = default;
    ~Findings() = default;

    // Holds a diagnostic. Its code and the keys of its fields are static texts, which are kept
    // as views. A diagnostic with a referenced-by or a historic text is held whole.
    void push_back(const Diagnostic& diagnostic);
    // Holds a finding: a link finding as its values (its texts are never written here), a whole
    // diagnostic as `push_back` of a diagnostic holds it.
    void push_back(const Finding& finding);

    [[nodiscard]] std::size_t size() const { return count_; }
    [[nodiscard]] bool empty() const { return count_ == 0; }
    // Lets go of every held diagnostic and of the texts they shared.
    void clear();

    // Calls `each` with every held diagnostic, made whole again one at a time, in the order held;
    // the diagnostic lives for the call only.
    void for_each(const std::function<void(const Diagnostic&)>& each) const;
    // The same, but a held link finding goes to `each_link` as the link finding it was, never
    // made whole; the finding lives for the call only.
    void for_each(const std::function<void(const Diagnostic&)>& each,
                  const std::function<void(const LinkFinding&)>& each_link) const;

    // Lets go of the held diagnostics whose code `drop` answers true for; the rest keep their order.
    void drop_codes(const std::function<bool(std::string_view code)>& drop);

    // The bytes the held diagnostics take beside the texts they share, and those shared texts.
    [[nodiscard]] std::size_t own_bytes() const;
    [[nodiscard]] std::size_t shared_bytes() const { return shared_bytes_; }

    // The bytes of a block of held diagnostics (one held diagnostic larger than it has a block of
    // its own).
    static constexpr std::size_t BLOCK_BYTES = std::size_t{64} << 10;
    // A value at most this long is kept in the diagnostic itself; a longer one (a path, as a rule,
    // that many diagnostics name) is kept once and named by its number, while the values of its
    // key are found again: once FRESH_VALUES values of a key were new, a new one is kept once
    // only while the values of the key found again are at least as many as the new ones (a link
    // or an anchor is new in nearly every diagnostic, and is kept in it).
    static constexpr std::size_t INLINE_VALUE = 16;
    static constexpr std::uint32_t FRESH_VALUES = 64;

private:
    // Texts kept once: templates and long values, by number.
    std::uint32_t text_id(std::string_view text);
    // Static texts (codes and field keys) by number.
    std::uint32_t static_id(std::string_view text);
    // How the long values of a key (or of the file) were met: new, or found again.
    struct Meetings {
        std::uint32_t fresh = 0;
        std::uint32_t again = 0;
        // The number of the last value kept once, met again without a look in the index (the
        // links of one page name its file, and often one target, one after the other).
        std::optional<std::uint32_t> last;
    };
    void put_value(std::string& out, std::string_view value, Meetings& meetings);
    void put_template(std::string& out, std::string_view text, const std::vector<std::string_view>& values);
    void append(const Diagnostic& diagnostic);
    void append(const LinkFinding& finding);
    // Room for `bytes` more in the last block.
    std::string& block_for(std::size_t bytes);

    std::deque<std::string> blocks_;
    std::vector<Diagnostic> whole_;
    std::deque<std::string> texts_;  // never moved: the index views them
    std::unordered_map<std::string_view, std::uint32_t> text_ids_;
    std::vector<std::string_view> statics_;
    std::vector<Meetings> key_meetings_;  // by the number of the key among the static texts
    Meetings file_meetings_;
    // The name tables of the link findings held (one per document, as a rule), by number.
    std::vector<std::shared_ptr<const LinkNames>> tables_;
    // The shared blocks that hold the texts of link findings held, by number: a link finding
    // whose texts lie in the block it came with views them there instead of a copy.
    std::vector<std::shared_ptr<const std::string>> text_blocks_;
    std::unordered_map<const std::string*, std::uint32_t> text_block_ids_;
    // A static text of the last link finding held (its code, element and attribute) and its number.
    struct LinkStatic {
        std::string_view text;
        std::uint32_t id = 0;
    };
    LinkStatic link_statics_[3];
    std::size_t count_ = 0;
    std::size_t shared_bytes_ = 0;
    std::string scratch_;  // the last diagnostic written, its room kept
    // An occurrence of a slot's value in a text.
    struct Occurrence {
        std::size_t at = 0;
        std::size_t length = 0;
        std::size_t slot = 0;
    };
    // The room of the values, occurrences and shape of the last diagnostic written, kept.
    std::vector<std::string_view> values_;
    std::vector<Occurrence> found_;
    std::string shape_;
};

}  // namespace quorbel::lint::held
