/*
 * Prepares one document of a list for conversion: checks that its sources exist, refuses names
 * whose letter case is ambiguous, gathers its pages and fills the conversion request. Options of
 * the command line are laid over the document's own: a depth or a title replaces the document's,
 * while exclusions and external pairs are added after them. Errors and warnings about a file point
 * at its line in the list, searched from where the sources begin.
 */
#include "ixl.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "diag.hpp"
#include "diag/paths.hpp"
#include "files/identity.hpp"
#include "files/lookup.hpp"
#include "quorbel_format/parallel.hpp"

namespace quorbel::ixl {

namespace {

// The bare error converts to any result type that carries a `RunError`, so functions returning
// different values can share this.
tl::unexpected<diag::RunError> fail(std::string text) { return tl::unexpected(diag::RunError{std::move(text)}); }

// "{absolute list path}:{line}", or the absolute list path alone without a line.
std::string position(const std::string& list, const std::optional<std::uint64_t>& line) {
    return line ? list + ":" + std::to_string(*line) : list;
}

// The patterns of the walk: the document's, then --exclude as typed.
std::vector<std::string> walk_patterns(const ListDocument& document, const cli::ConvertOptions& options) {
    std::vector<std::string> patterns = document.excludes;
    patterns.insert(patterns.end(), options.excludes.begin(), options.excludes.end());
    return patterns;
}

// The ExternalDocuments pairs of the walk: the document's, then --external.
std::vector<cli::ExternalPair> walk_prefixes(const ListDocument& document, const cli::ConvertOptions& options) {
    std::vector<cli::ExternalPair> prefixes = document.externals;
    prefixes.insert(prefixes.end(), options.externals.begin(), options.externals.end());
    return prefixes;
}

}  // namespace

// Ends in one of three ways: success in silence, success with one warning per missing source, or
// an error that names the first missing source.
diag::RunResult<void> check_sources(const ListDocument& document, const std::filesystem::path& list,
                                    std::string_view text, const cli::ConvertOptions& options,
                                    const EventTarget& target) {
    std::vector<std::filesystem::path> missing;
    for (const std::string& source : document.sources)
        if (!crawl::regular_file_nocase(source)) missing.emplace_back(source);
    if (missing.empty()) return {};

    // A depth typed on the command line wins even when it is 0, which then makes any missing
    // source an error.
    const std::uint32_t depth = options.depth.value_or(document.depth_value);
    // A missing source is tolerated only when links are followed and at least one source remains.
    // With three sources and depth 2, one missing gives a warning and three missing an error; with
    // depth 0, a single one is an error.
    const bool goes_on = depth != 0 && missing.size() < document.sources.size();
    // Quiet drops the warnings, but not when JSON is asked for. Errors are never dropped, since
    // `goes_on` is false for them.
    if (goes_on && options.quiet && !options.json) return {};

    const std::string current = crawl::current_folder();
    const std::string list_text = diag::absolute_path_text(list, current);
    // Without a known span for the sources, the search starts at the top of the list's text.
    const std::size_t offset = document.sources_span ? document.sources_span->begin : 0;
    if (goes_on) {
        // `lines` runs parallel to `missing`; an entry without a line makes `position` give the
        // path of the list alone.
        const std::vector<std::optional<std::uint64_t>> lines = diag::lines_in_list(text, offset, missing);
        for (std::size_t i = 0; i < missing.size(); ++i) {
            const std::string file = diag::absolute_path_text(missing[i], current);
            const std::string referenced_by = position(list_text, lines[i]);
            target(lint::RunEvent::Message{diag::render_message(
                "warning", "source file of the list not found: skipped, the other sources are converted",
                {{"file", file}, {"referenced by", referenced_by}, {"fix", SOURCE_FIX}})});
        }
        return {};
    }
    std::string message = "source file of document '" + document.title + "' not found";
    // The first missing source is named and the rest only counted: three missing give "2 other
    // sources".
    if (missing.size() > 1)
        message += " (" + std::to_string(missing.size() - 1) + " other sources of it are missing too)";
    const std::string referenced_by = position(list_text, diag::line_in_list(text, offset, missing.front()));
    return fail(diag::file_error(message, missing.front(), referenced_by, SOURCE_FIX));
}

// Gives the text of the first refusal, the sources being tried in order before the bookmarks file,
// or nothing when every name can be settled.
std::optional<std::string> letter_case_refusal(const ListDocument& document, const std::vector<std::string>& sources,
                                               const std::filesystem::path& list, std::string_view text) {
    const auto refusal = [&](const std::string& path, std::string_view what) -> std::optional<std::string> {
        // A name that stands as written is that file, whatever else its folder holds.
        if (files::of_entry(path)) return std::nullopt;
        const crawl::NocaseMatch match = crawl::match_path_nocase(path);
        // Only two or more candidates are ambiguous. A name with none is not refused here; for the
        // sources, `check_sources` reports it.
        if (match.candidates.size() < 2) return std::nullopt;
        const std::string list_text = diag::absolute_path_text(list, crawl::current_folder());
        const std::size_t offset = document.sources_span ? document.sources_span->begin : 0;
        const std::string message = std::string(what) + " of document '" + document.title + "' not found as written: " +
                                    crawl::ambiguity_text(match.candidates);
        return diag::file_error(message, path, position(list_text, diag::line_in_list(text, offset, path)),
                                LETTER_CASE_FIX);
    };
    for (const std::string& source : sources)
        if (auto refused = refusal(source, "source file")) return refused;
    if (document.options.bookmarks_file) return refusal(*document.options.bookmarks_file, "bookmarks file");
    return std::nullopt;
}

// With depth 0 the sources are the pages, in their order, and no link is followed. Otherwise the
// walk starts from the sources, with the exclusions and external pairs of both the document and
// the command line.
diag::RunResult<crawl::FollowResult> gather_pages(const ListDocument& document, const cli::ConvertOptions& options,
                                                  const EventTarget& target, std::ostream& out) {
    const std::uint32_t depth = options.depth.value_or(document.depth_value);
    if (depth == 0) {
        crawl::FollowResult pages;
        pages.pages = document.sources;
        return pages;
    }
    auto settings = crawl::follow_settings(depth, walk_patterns(document, options), walk_prefixes(document, options));
    // Settings that cannot be built end the gathering before any page is followed, and their error
    // is passed on unchanged.
    if (!settings) return tl::unexpected(std::move(settings.error()));
    crawl::FollowResult found =
        crawl::follow_links(document.sources, *settings, options.quiet || options.json, target, out);
    // Same rule as in `check_sources`: quiet silences the warnings unless JSON is asked for. They
    // go out before the check below, so they are shown even when that check ends in an error.
    if (!options.quiet || options.json) crawl::warn_outside(found, target);
    if (auto refused = crawl::not_text_error(found)) return fail(std::move(*refused));
    return found;
}

ConversionRequest conversion_request(const ListDocument& document, const cli::ConvertOptions& options) {
    ConversionRequest request;
    request.sources = document.sources;
    // Tests whether a title was given, not whether it has text, so an empty one also replaces the
    // document's.
    request.title = options.title ? *options.title : document.title;
    request.excludes = document.excludes;
    // Typed exclusions pass through `cli::exclude_patterns` here, whereas `walk_patterns` hands
    // them to the walk as typed.
    const std::vector<std::string> typed = cli::exclude_patterns(options.excludes);
    request.excludes.insert(request.excludes.end(), typed.begin(), typed.end());
    request.options = document.options;
    // The fallback is the `maximum_depth` of the document's options, while the functions above
    // fall back on `depth_value`.
    request.depth = options.depth.value_or(document.options.maximum_depth);
    // Only the fact that pairs were typed is noted here; the pairs themselves are joined to the
    // document's in `walk_prefixes`.
    request.command_line_externals = !options.externals.empty();
    // Either side can turn this on, and neither can turn off what the other asks for.
    request.export_all = document.export_all || options.export_all;
    request.sniff_text = false;
    request.workers = options.workers;
    request.count_sources_first = true;
    return request;
}

}  // namespace quorbel::ixl
