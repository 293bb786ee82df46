/*
 * Decides whether an address leaves the site of one of the builder's link targets by cracking both
 * addresses and comparing scheme and host alone; an address that cannot be cracked counts as
 * offsite.
 */
#include "conv/out/urls.hpp"

#include "conv/link/url.hpp"
#include "text.hpp"

namespace quorbel::conv::out {

namespace qf = quorbel_format;

ConvResult<bool> is_offsite(const css::builder::DocumentBuilder& builder, std::uint32_t page, std::string_view url) {
    // Tested before the range check, because no page answers false while a number past the targets
    // answers true.
    if (page == css::builder::NONE) return false;
    if (page >= builder.target_names.size()) return true;
    const qf::Bytes& name = builder.target_names[page];
    if (name.size() >= link::URL_CAPACITY) {
        return qf::refuse("FUN_1001be00", "a name of 0x800 bytes or more: the copy of the store slot +0x10 is not read");
    }
    const std::string_view page_url(reinterpret_cast<const char*>(name.data()), name.size());
    const auto a = link::crack(page_url);
    const auto b = link::crack(url);
    if (!a || !b) return true;
    const std::string_view scheme_a = page_url.substr(0, a->scheme_len);
    const std::string_view scheme_b = url.substr(0, b->scheme_len);
    const std::string_view host_a = page_url.substr(a->host_start, a->host_len);
    const std::string_view host_b = url.substr(b->host_start, b->host_len);
    // Hosts A.org and a.org count as one site, while schemes HTTP and http count as two.
    return scheme_a != scheme_b || !text::equal_ascii_folded(host_a, host_b);
}

}  // namespace quorbel::conv::out
