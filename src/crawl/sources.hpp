#pragma once
// The sources of a document that the --exclude patterns of the command line leave out: the
// pages given on the command line and the sources of each document of a list, on every road
// that converts them (the convert command, --follow, crawl, a list's documents, check) and
// whichever engine converts. A list's own Exclude patterns act on followed links only, so that
// no list written before changes meaning. Runs on the calling thread and keeps nothing.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crawl/patterns.hpp"
#include "diag/run_result.hpp"
#include "lint/run_event.hpp"

namespace quorbel::crawl {

// A source left out, as given, and the --exclude value that matches it first, as typed.
struct LeftOutSource {
    std::string source;
    std::string pattern;
    friend bool operator==(const LeftOutSource&, const LeftOutSource&) = default;
};

// The sources split by the patterns, each in the order given.
struct SourceChoice {
    std::vector<std::string> kept;
    std::vector<LeftOutSource> left_out;
    friend bool operator==(const SourceChoice&, const SourceChoice&) = default;
};

// Whether a compiled pattern leaves a source out: it matches the source as written, or the
// `file_url` of its path made absolute (from `current`) and normalised, as a walk matches a
// link as written and by its target's file URL.
[[nodiscard]] bool leaves_out(const Pattern& pattern, std::string_view source, std::string_view current);

// The sources split by the --exclude values (each compiled as `compile_pattern` compiles it),
// or the error of the first value that does not compile ("bad pattern '{}': {}").
[[nodiscard]] diag::RunResult<SourceChoice> choose_sources(const std::vector<std::string>& sources,
                                                           const std::vector<std::string>& excludes);

// How many left-out sources the error of a document without sources names.
inline constexpr std::size_t LEFT_OUT_NAMED = 5;

// The note of a source left out: "note: source left out: an --exclude pattern matches it" with
// the fields `file` (the source as given) and `option` (the --exclude value as the shell reads
// it back).
[[nodiscard]] std::string left_out_note(const LeftOutSource& left_out);

// The error E0008 of a document whose every source is left out: "no page to convert: the
// --exclude patterns leave out every page given" (for a list's document, "... every source of
// document '{title}'"), the fields `file` and `option` of each of the first LEFT_OUT_NAMED
// sources (as `left_out_note` gives them), `more` ("{n} more pages") when there are more, and
// the fix.
[[nodiscard]] std::string all_left_out_error(const std::vector<LeftOutSource>& left_out,
                                             const std::optional<std::string>& document);

// The sources a document converts: `choose_sources`, each source left out named in a note sent
// to `target` as a Message when `notes`; the error `all_left_out_error` when none is kept (no
// note sent then), or the pattern's error. Without --exclude values the sources as they are.
[[nodiscard]] diag::RunResult<std::vector<std::string>> kept_sources(
    const std::vector<std::string>& sources, const std::vector<std::string>& excludes,
    const std::optional<std::string>& document, bool notes, const std::function<void(const lint::RunEvent&)>& target);

}  // namespace quorbel::crawl
