#include "css/cells/warning.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "conv/link/files.hpp"
#include "conv/link/url.hpp"
#include "diag.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::css::cells {

namespace qf = quorbel_format;

namespace {

// The file of a page address: the local path of its address without the fragment, written
// with "/" as a Linux user pastes it, in the letter case the disk writes it (the address is
// keyed in lower case; `conv::link::file_path_as_found`), else the address itself.
[[nodiscard]] std::string file_of(std::string_view address) {
    if (const auto parts = conv::link::crack(address)) {
        const std::string_view cut =
            parts->fragment_start != 0 ? address.substr(0, parts->fragment_start - 1u) : address;
        if (auto path = conv::link::file_path_as_found(cut)) return std::move(*path);
    }
    return qf::utf8::lossy(address);
}

}  // namespace

std::optional<std::string> table_limit_warning(std::span<const builder::PageEntry> pages,
                                               const builder::DocumentBuilder& builder, std::uint64_t count,
                                               std::uint32_t start) {
    if (count <= TABLE_INSTANCE_LIMIT) return std::nullopt;
    std::size_t index = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (static_cast<std::int32_t>(pages[i].start) <= static_cast<std::int32_t>(start)) index = i;
    }
    const std::string page = std::to_string(index + 1);
    std::optional<std::string> file;
    if (index < pages.size() && pages[index].target < builder.target_names.size()) {
        file = file_of(qf::as_chars(builder.target_names[pages[index].target]));
    }
    const std::string message = "the document has " + std::to_string(count) + " table instances, more than the " +
                                std::to_string(TABLE_INSTANCE_LIMIT) + " dErev.exe reads";
    constexpr std::string_view FIX = "split the document with 'quorbel-builder init', or use fewer tables";
    std::vector<diag::MessageField> fields{{"page", page}};
    if (file) fields.emplace_back("file", *file);
    fields.emplace_back("fix", FIX);
    return diag::render_message("warning", message, fields);
}

}  // namespace quorbel::css::cells
