#pragma once
// Spans of the document text that the writer close hands to the assembler: links and page
// starts.

#include <cstdint>
#include <string>

namespace quorbel::sdoc {

// A link whose target is a name: an external-target key, or a name of this document
// (leading '#' characters are ignored when it is looked up).
struct NamedLink {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::string target;  // bytes
    friend bool operator==(const NamedLink&, const NamedLink&) = default;
};

// A link with a resolved target number.
struct LinkSpan {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint32_t target = 0;
    friend bool operator==(const LinkSpan&, const LinkSpan&) = default;
};

// Where a page starts in the text, and its class (0 or 1; the low byte is the class byte): the
// writer close's page list.
struct PageStart {
    std::uint32_t start = 0;
    std::uint32_t flag = 0;
    friend bool operator==(const PageStart&, const PageStart&) = default;
};

}  // namespace quorbel::sdoc
