#pragma once
// A finding of the checks on its way from the check session to what shows it: a whole
// diagnostic, or a link finding kept as what makes it (the page and place of the link, its
// excerpt, the link as written, its target and anchor). A link finding's texts (message, cause,
// fix) are written only when it is shown (`whole`); its grouping signature is written from its
// values (`write_signature`), the same bytes as that of its whole diagnostic. A site of many
// links to missing anchors holds far more findings than the cap per code ever shows, so most of
// them are never written out at all.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "lint/diagnostic.hpp"

namespace quorbel::lint {

// A link of a page whose target the judgement of the link book found wanting.
struct LinkFinding {
    enum class Kind : std::uint8_t {
        BrokenLink,     // L0001: no file at the target
        FolderLink,     // L0002: the target is a folder
        MissingAnchor,  // L0003: the target page has no such anchor
    };
    Kind kind = Kind::BrokenLink;
    std::string file;  // the page that holds the link
    Position position;
    std::string excerpt;
    std::string_view element;    // a static text
    std::string_view attribute;  // a static text
    std::string link;            // as written, trimmed
    std::string target;          // the target file, as the disk writes it
    std::string anchor;          // the anchor's name as text, each invalid UTF-8 sequence U+FFFD (MissingAnchor)
    std::string target_page;     // the path of the target page (MissingAnchor)
    friend bool operator==(const LinkFinding&, const LinkFinding&) = default;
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
// a diagnostic is wanted.
class Finding {
public:
    Finding(Diagnostic diagnostic) : value_(std::move(diagnostic)) {}  // NOLINT(google-explicit-constructor)
    Finding(LinkFinding link) : value_(std::move(link)) {}             // NOLINT(google-explicit-constructor)

    // The diagnostic, made whole for a link finding.
    operator Diagnostic() const&;  // NOLINT(google-explicit-constructor)
    operator Diagnostic() &&;      // NOLINT(google-explicit-constructor)

    [[nodiscard]] std::string_view code() const;
    // The one it holds; the other null.
    [[nodiscard]] const Diagnostic* diagnostic() const { return std::get_if<Diagnostic>(&value_); }
    [[nodiscard]] const LinkFinding* link() const { return std::get_if<LinkFinding>(&value_); }

    friend bool operator==(const Finding&, const Finding&) = default;

private:
    std::variant<Diagnostic, LinkFinding> value_;
};

}  // namespace quorbel::lint
