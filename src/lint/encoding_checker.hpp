#pragma once
// The encoding checker of a page: the character and entity references as the page reader
// reads them. It observes the one read of a page through PageCheckers, or reads alone (as a
// PageObserver of its own) when a page the reader refused is read again as 8-bit bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dom/observer.hpp"
#include "lint/diagnostic.hpp"
#include "lint_pos.hpp"

namespace quorbel::lint {

class EncodingChecker final : public dom::PageObserver {
public:
    explicit EncodingChecker(std::string page_path) : page_path_(std::move(page_path)) {}

    // Keeps a copy of the text with its line table (a wide text's length rounded down to
    // even) and the wide flag, and empties the diagnostics and the per-code counts: a page read
    // twice keeps only what the last read found.
    void begin_page(const std::uint8_t* text, std::size_t length, bool wide, const dom::Builder& builder) override;
    // The references of the page; other events are ignored. Judges nothing yet.
    void token(const dom::LexEvent& event) override;

    [[nodiscard]] const std::string& page_path() const { return page_path_; }
    // The line table of the current read, none before the first.
    [[nodiscard]] const std::optional<lint_pos::LineIndex>& index() const { return index_; }
    [[nodiscard]] bool wide() const { return wide_; }
    [[nodiscard]] const std::vector<Diagnostic>& diagnostics() const { return diagnostics_; }
    // (code, count) in the order the codes first occurred.
    [[nodiscard]] const std::vector<std::pair<std::string_view, std::uint64_t>>& counts() const { return counts_; }

private:
    std::string page_path_;
    std::optional<lint_pos::LineIndex> index_;  // holds the copy of the text
    bool wide_ = false;
    std::vector<Diagnostic> diagnostics_;
    std::vector<std::pair<std::string_view, std::uint64_t>> counts_;
};

}  // namespace quorbel::lint
