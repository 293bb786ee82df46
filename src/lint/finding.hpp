#pragma once
// A finding of the checks on its way from the check session to what shows it: a whole
// diagnostic, or a link finding kept as what makes it (the page and place of the link, its
// excerpt, the link as written, its target and anchor). A link finding's texts (message, cause,
// fix) are written only when it is shown (`whole`); its grouping signature is written from its
// values (`write_signature`), the same bytes as that of its whole diagnostic. A site of many
// links to missing anchors holds far more findings than the cap per code ever shows, so most of
// them are never written out at all.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "lint/diagnostic.hpp"

namespace quorbel::lint {

// The names the link findings of a document share: the paths of the pages that hold the links,
// of their targets and target pages, each kept once and numbered. A document's link book notes its links' names here while its pages are judged;
// its judgement adds what the findings name and then changes nothing more: the findings carry
// the table (shared) and numbers into it, and read it on any thread.
class LinkNames {
public:
    LinkNames() = default;
    // Its index views its texts: moved, never copied.
    LinkNames(const LinkNames&) = delete;
    LinkNames& operator=(const LinkNames&) = delete;
    LinkNames(LinkNames&&) = default;
    LinkNames& operator=(LinkNames&&) = default;
    ~LinkNames() = default;

    // The number a text is kept under, the same for the same text.
    [[nodiscard]] std::uint32_t id(std::string_view name);
    // The number of a text kept, if it is.
    [[nodiscard]] std::optional<std::uint32_t> find(std::string_view name) const;
    // The text of a number (valid while the table is).
    [[nodiscard]] const std::string& operator[](std::uint32_t number) const { return names_.at(number); }
    [[nodiscard]] std::size_t size() const { return names_.size(); }

private:
    std::deque<std::string> names_;  // never moved: the index views them
    std::unordered_map<std::string_view, std::uint32_t> ids_;
};

// A link of a page whose target the judgement of the link book found wanting. Its paths are
// numbers into the names of its document, so that making, moving and holding it copies no
// path, and its own texts (excerpt, link and anchor) are viewed in a block shared by the
// findings made with it: it allocates nothing of its own.
struct LinkFinding {
    enum class Kind : std::uint8_t {
        BrokenLink,     // L0001: no file at the target
        FolderLink,     // L0002: the target is a folder
        MissingAnchor,  // L0003: the target page has no such anchor
    };
    Kind kind = Kind::BrokenLink;
    std::shared_ptr<const LinkNames> names;  // of its document; without it every name is empty
    std::uint32_t file = 0;                  // the page that holds the link
    Position position;
    std::string_view element;       // a static text
    std::string_view attribute;     // a static text
    std::uint32_t target = 0;       // the target file, as the disk writes it
    std::uint32_t target_page = 0;  // the path of the target page (MissingAnchor)
    // The excerpt, the link as written (trimmed) and the anchor's name as text (each invalid
    // UTF-8 sequence U+FFFD; MissingAnchor), one after the other, and where the link and the
    // anchor start in them. Their bytes are kept by `text_block` (shared by the findings made
    // together, and changed by no one once they are made); without it, by whoever hands the
    // finding on, for as long as it says.
    std::shared_ptr<const std::string> text_block;
    std::string_view texts;
    std::uint32_t link_at = 0;
    std::uint32_t anchor_at = 0;

    // Sets its texts, in a block of their own.
    void set_texts(std::string_view excerpt, std::string_view link, std::string_view anchor);
    [[nodiscard]] std::string_view excerpt() const { return std::string_view(texts).substr(0, link_at); }
    [[nodiscard]] std::string_view link_text() const {
        return std::string_view(texts).substr(link_at, anchor_at - link_at);
    }
    // Empty but for a missing anchor.
    [[nodiscard]] std::string_view anchor_text() const {
        return kind == Kind::MissingAnchor ? std::string_view(texts).substr(anchor_at) : std::string_view();
    }
    // The texts of its numbers.
    [[nodiscard]] std::string_view name(std::uint32_t number) const {
        return names ? std::string_view((*names)[number]) : std::string_view();
    }
    [[nodiscard]] std::string_view file_name() const { return name(file); }
    [[nodiscard]] std::string_view target_name() const { return name(target); }
    // Empty but for a missing anchor.
    [[nodiscard]] std::string_view target_page_name() const {
        return kind == Kind::MissingAnchor ? name(target_page) : std::string_view();
    }

    // The same finding: the same kind, place and texts, whatever tables name them.
    friend bool operator==(const LinkFinding& a, const LinkFinding& b);
};

// "L0001", "L0002" or "L0003".
[[nodiscard]] std::string_view code_of(const LinkFinding& finding);

// Its catalogue severity, known without a look in the catalogue.
[[nodiscard]] Severity severity_of(const LinkFinding& finding);

// The whole diagnostic of a link finding: its catalogue severity, message, the fields `element`,
// `attribute`, `link` and `target` (and `anchor` for a missing anchor), its file, position and
// excerpt, cause and fix.
[[nodiscard]] Diagnostic whole(const LinkFinding& finding);

// Writes into `out` (replacing what it held) what makes two link findings the same defect:
// exactly the grouping signature of `whole(finding)` (code, message, the fields but `target`),
// without writing the diagnostic.
void write_signature(std::string& out, const LinkFinding& finding);

// A whole diagnostic or a link finding. Made from either without a word, and made whole where
// a diagnostic is wanted. A whole diagnostic is kept in its own room, or in the list of a page's
// diagnostics that the findings made from it share, so that a finding is hardly larger than a
// link finding: a site's many link findings cross between threads and wait in the channel at
// about a third of a diagnostic's size.
class Finding {
public:
    Finding(Diagnostic diagnostic)  // NOLINT(google-explicit-constructor)
        : value_(std::make_unique<Diagnostic>(std::move(diagnostic))) {}
    Finding(LinkFinding link) : value_(std::move(link)) {}  // NOLINT(google-explicit-constructor)
    // Diagnostics kept in several lists, and the order in which they are handed on: each entry
    // the number of a list and a place in it, every diagnostic once. No order hands on the
    // lists one after the other, each in its order.
    struct Lists {
        std::vector<std::vector<Diagnostic>> lists;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> order;
    };
    // Appends to `out` one finding per diagnostic of `lists`, in their order. The lists are kept
    // once for all of them, as they are (no diagnostic is moved or gathered into one list), and
    // each finding owns its place in them alone (a copy of a finding takes a room of its own).
    static void append_lists(Lists lists, std::vector<Finding>& out);
    Finding(const Finding& other);
    Finding& operator=(const Finding& other);
    Finding(Finding&&) noexcept = default;
    Finding& operator=(Finding&&) noexcept = default;
    ~Finding() = default;

    // The diagnostic, made whole for a link finding.
    operator Diagnostic() const&;  // NOLINT(google-explicit-constructor)
    operator Diagnostic() &&;      // NOLINT(google-explicit-constructor)

    [[nodiscard]] std::string_view code() const;
    // The one it holds; the other null.
    [[nodiscard]] const Diagnostic* diagnostic() const;
    [[nodiscard]] const LinkFinding* link() const { return std::get_if<LinkFinding>(&value_); }
    [[nodiscard]] LinkFinding* link() { return std::get_if<LinkFinding>(&value_); }

    // The same diagnostic, or the same link finding.
    friend bool operator==(const Finding& a, const Finding& b);

private:
    // A place in lists shared by the findings made from them.
    struct InList {
        std::shared_ptr<std::vector<std::vector<Diagnostic>>> lists;
        std::uint32_t list = 0;
        std::uint32_t at = 0;
    };
    explicit Finding(InList in_list) : value_(std::move(in_list)) {}
    // The diagnostic it holds (none for a link finding or once moved from), and the same where
    // there must be one.
    [[nodiscard]] Diagnostic* place() const;
    [[nodiscard]] Diagnostic& held() const;

    std::variant<std::unique_ptr<Diagnostic>, LinkFinding, InList> value_;
};

}  // namespace quorbel::lint
