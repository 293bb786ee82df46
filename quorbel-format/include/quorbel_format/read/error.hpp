#pragma once
// The error of the document reader: what made a document, or one part of it, unreadable. A
// small value that copies freely; its texts are fixed texts of the reader.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorbel_format {

struct ReadError {
    enum class Kind : std::uint8_t { Truncated, Damaged, NotDerev, Unsupported, PageTooLarge };

    Kind kind = Kind::Damaged;
    // Truncated, Damaged, Unsupported: names the structure or the fault. Always a text of
    // static storage (a literal), so copies never own it.
    std::string_view detail;
    // NotDerev: the type and creator bytes of the database header.
    std::array<std::uint8_t, 8> type_creator{};
    // PageTooLarge: the page's text length and the limit, in bytes.
    std::uint32_t text_length = 0;
    std::uint32_t limit = 0;

    [[nodiscard]] static ReadError truncated(std::string_view detail) { return {Kind::Truncated, detail}; }
    [[nodiscard]] static ReadError damaged(std::string_view detail) { return {Kind::Damaged, detail}; }
    [[nodiscard]] static ReadError unsupported(std::string_view detail) { return {Kind::Unsupported, detail}; }
    [[nodiscard]] static ReadError not_derev(const std::array<std::uint8_t, 8>& type_creator) {
        return {Kind::NotDerev, {}, type_creator};
    }
    [[nodiscard]] static ReadError page_too_large(std::uint32_t text_length, std::uint32_t limit) {
        return {Kind::PageTooLarge, {}, {}, text_length, limit};
    }

    friend bool operator==(const ReadError&, const ReadError&) = default;
};

// The display text: "truncated file: {}", "damaged file: {}", "not an dErev document
// (type/creator {})" with the 8 bytes as escaped text, "unsupported document format: {}", or
// "page too large: {} bytes of text, at most {} MiB per page" with the limit in whole MiB.
[[nodiscard]] std::string to_text(const ReadError& error);

namespace reader {

// Appends `error` unless an equal error is in the list already, so that a list never holds
// two equal errors.
inline void push_error_once(std::vector<ReadError>& errors, const ReadError& error) {
    if (std::find(errors.begin(), errors.end(), error) == errors.end()) errors.push_back(error);
}

}  // namespace reader

}  // namespace quorbel_format
