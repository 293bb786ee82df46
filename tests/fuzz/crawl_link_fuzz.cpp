// Link values of a page resolved, made relative, written as file URLs, tested for HTML and
// compiled as Exclude patterns: never a fault; a local target is absolute and normalised, and
// the wildcard form of any text compiles.
//
// Input: a page path, a NUL byte, then the link value.

#include <string>
#include <string_view>

#include "crawl/links.hpp"
#include "crawl/patterns.hpp"
#include "files/lookup.hpp"
#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::fuzz {

void crawl_link(quorbel_format::ByteView data) {
    const std::string_view all = as_text(data);
    const std::size_t nul = all.find('\0');
    const std::string_view page = all.substr(0, nul);
    const std::string_view value = nul == std::string_view::npos ? std::string_view() : all.substr(nul + 1);

    const crawl::LinkTarget target = crawl::resolve_link(page, value);
    if (const auto* local = target.local()) {
        require(local->path.starts_with('/'), "a local target is absolute");
        require(crawl::normalise_path(local->path, "/") == local->path, "a local target is normalised");
        if (local->fragment) require(quorbel_format::utf8::is_valid(*local->fragment), "a fragment is text");
    } else if (const auto* fragment = target.fragment()) {
        require(quorbel_format::utf8::is_valid(fragment->text), "a fragment is text");
    }

    if (auto relative = crawl::relative_link("/s", page, value)) {
        require(quorbel_format::utf8::is_valid(*relative), "a relative link is text");
    }
    require(quorbel_format::utf8::is_valid(crawl::relative_path(page, value)), "a relative path is text");
    const std::string url = crawl::file_url(value);
    require(url.starts_with("file:///") && quorbel_format::utf8::is_valid(url), "a file URL is text");
    (void)crawl::is_html_path(value);

    if (auto pattern = crawl::compile_pattern(value)) {
        (void)pattern->matches(page);
    } else {
        require(pattern.error().starts_with("bad pattern '"), "a pattern fails with its message");
    }
    const auto wildcard = crawl::compile_pattern("wc::" + std::string(value));
    require(wildcard.has_value(), "a wildcard always compiles");
    (void)wildcard->matches(page);

    (void)crawl::page_links(value);
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(crawl_link)
