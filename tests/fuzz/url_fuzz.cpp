// Addresses read from pages: cleaned, cracked, combined, resolved, filed under their page key,
// turned into paths and classified. Never a fault; every answer keeps its own promises.
//
// Input: two addresses separated by the first NUL byte (the base first, then the link).

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "conv/kind.hpp"
#include "conv/link/files.hpp"
#include "conv/link/url.hpp"
#include "css/externals.hpp"
#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"

namespace quorbel::fuzz {

namespace {

// Each part is a start and a length. The start is tested first so that the subtraction cannot
// wrap, and the two are never added, which could overflow. For a size of 10, {8, 2} passes, {8, 3}
// fails, and an empty part at 10 passes.
bool parts_inside(const conv::link::UrlParts& u, std::size_t size) {
    const std::pair<std::size_t, std::size_t> parts[] = {
        {u.user_start, u.user_len}, {u.password_start, u.password_len}, {u.host_start, u.host_len},
        {u.port_start, u.port_len}, {u.path_start, u.path_len},         {u.query_start, u.query_len},
        {u.fragment_start, u.fragment_len}};
    return std::all_of(std::begin(parts), std::end(parts),
                       [size](const auto& p) { return p.first <= size && p.second <= size - p.first; }) &&
           u.scheme_len <= size;
}

}  // namespace

// Most steps answer with a value only if the input suits them, and a refusal passes: the checks
// run inside each `if`, so they bind the answers that are given and not which inputs get one.
void url(quorbel_format::ByteView data) {
    namespace link = conv::link;
    const std::string_view all = as_text(data);
    const std::size_t nul = all.find('\0');
    const std::string_view base = all.substr(0, nul);
    // Without a NUL the base takes the whole input and the link is empty. The test for npos is
    // needed: npos + 1 wraps to 0, which would make the link the whole input as well.
    const std::string_view relative = nul == std::string_view::npos ? std::string_view() : all.substr(nul + 1);

    std::string cleaned(relative);
    // The copy is cleaned in place and n is the length that counts; what the string holds past n
    // is not checked.
    const std::size_t n = link::clean(cleaned);
    require(n <= relative.size(), "cleaning never grows a value");
    require(cleaned.substr(0, n).find_first_of("\t\r\n") == std::string::npos, "no TAB or line break is kept");

    if (auto parts = link::crack(base)) require(parts_inside(*parts, base.size()), "parts lie inside the URL");

    if (auto combined = link::combine(base, relative)) {
        require(combined->url.size() <= link::URL_CAPACITY, "a combined URL fits the capacity");
        require(link::crack(combined->url) == combined->parts, "a combined URL carries its own parts");
    }

    // Built anew for each input, since the marks left in `use_flags` must not carry over from one
    // input to the next.
    std::vector<css::externals::ExternalSpec> specs(2);
    specs[0].path = specs[1].path = {'O'};
    specs[0].prefix = {'d', 'o', 'c', 's'};
    specs[1].prefix = {'a', '/'};
    specs[1].flags = css::externals::KEEP_PREFIX | css::externals::WHOLE_PREFIX;
    if (auto resolved = link::href_with(relative, base, base, specs)) {
        require(resolved->document_length <= resolved->url.size(), "the document part lies inside the URL");
        if (resolved->fragment_start) {
            require(*resolved->fragment_start + std::size_t{resolved->fragment_length} == resolved->url.size(),
                    "the fragment runs to the end");
        }
        // A negative index means that no specification matched, so the sign is tested before the
        // cast.
        if (resolved->external >= 0) {
            const auto& spec = specs[static_cast<std::size_t>(resolved->external)];
            require(spec.use_flags == css::externals::USE_MATCHED, "the matched specification is marked");
            require(resolved->url.find('#') != std::string::npos, "a rewritten link holds its #");
            // The link may itself be longer than URL_CAPACITY, so the bound is the larger of the
            // two.
            require(resolved->url.size() <= std::max(relative.size(), link::URL_CAPACITY), "a rewrite fits its buffer");
        }
    }

    if (auto key = link::normalise_file_name(base)) {
        require(key->size() <= link::URL_CAPACITY, "a page key fits the capacity");
        // Normalising twice must change nothing, or one page could be filed under two keys.
        require(link::normalise_file_name(*key) == key, "a page key is its own key");
    }

    if (auto path = link::file_url_to_path(base, link::PATH_CAPACITY)) {
        require(path->size() <= link::PATH_CAPACITY, "a path fits its capacity");
    }

    if (auto source = conv::link::source_url(base)) {
        require(source->size() <= link::URL_CAPACITY && source->starts_with("file://"), "a source URL is a file URL");
        // Backslashes come back as slashes, C:\a as C:/a; bases that open with two backslashes are
        // left out of the round trip.
        if (!base.starts_with("\\\\")) {
            std::string expected(base);
            std::replace(expected.begin(), expected.end(), '\\', '/');
            require(link::file_path(*source) == expected, "a source path comes back from its URL");
        }
    }

    (void)conv::kind::classify(base);
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(url)
