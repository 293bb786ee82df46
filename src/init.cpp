#include "init.hpp"

#include <optional>
#include <string_view>
#include <variant>

#include "conv/kind.hpp"
#include "conv/link/files.hpp"
#include "conv/out/urls.hpp"

namespace quorbel::init {

namespace {

// Whether the first bytes of a page of unknown kind make it a text page.
bool sniffs_as_text(std::string_view head) {
    if (head.find('\0') != std::string_view::npos) return false;
    if (head.size() >= 2) {
        const auto b0 = static_cast<unsigned char>(head[0]);
        const auto b1 = static_cast<unsigned char>(head[1]);
        if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) return false;
    }
    return true;
}

bool is_text_page(const std::string& page, bool sniff) {
    const auto url = conv::out::source_url(page);
    if (!url) return false;
    const conv::kind::ContentKind kind = conv::kind::classify(*url);
    if (std::holds_alternative<conv::kind::Text>(kind)) return true;
    if (!sniff || !std::holds_alternative<conv::kind::Untyped>(kind)) return false;
    std::optional<conv::link::OpenedFile> file = conv::link::open_file_url(*url);
    if (!file) return false;
    const auto head = file->read_some(SNIFF_BYTES);
    return head && sniffs_as_text(*head);
}

}  // namespace

bool has_text_page(std::span<const std::string> pages, bool sniff) {
    for (const std::string& page : pages)
        if (is_text_page(page, sniff)) return true;
    return false;
}

}  // namespace quorbel::init
