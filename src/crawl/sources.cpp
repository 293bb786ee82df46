/*
 * Decides which of a document's sources stay once the --exclude values are applied, and words the
 * messages about the others. kept_sources drives the rest: choose_sources compiles the values and
 * asks leaves_out about each source, then either the kept sources go back to the caller or
 * all_left_out_error becomes the error. Nothing is held between calls; the compiled patterns last
 * for one choose_sources call.
 */
#include "crawl/sources.hpp"

#include <utility>

#include "crawl/links.hpp"
#include "diag.hpp"
#include "diag/paths.hpp"
#include "files/lookup.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::crawl {

namespace {

std::string option_text(std::string_view pattern) { return "--exclude " + diag::shell_value(pattern); }

}  // namespace

bool leaves_out(const Pattern& pattern, std::string_view source, std::string_view current) {
    return pattern.matches(source) || pattern.matches(file_url(normalise_path(source, current)));
}

diag::RunResult<SourceChoice> choose_sources(const std::vector<std::string>& sources,
                                             const std::vector<std::string>& excludes) {
    std::vector<Pattern> patterns;
    patterns.reserve(excludes.size());
    // Every value compiles before a source is looked at, so a bad one fails the call even when no
    // source would reach it. patterns[i] stays the compiled form of excludes[i], which lets one
    // index serve both below.
    for (const std::string& text : excludes) {
        auto pattern = compile_pattern(text);
        if (!pattern) return tl::unexpected(diag::RunError{std::move(pattern.error())});
        patterns.push_back(std::move(*pattern));
    }
    SourceChoice choice;
    // Read once for all sources; without patterns the empty text is never used, since the inner
    // loop does not run.
    const std::string current = patterns.empty() ? std::string() : current_folder();
    for (const std::string& source : sources) {
        std::optional<std::size_t> matched;
        for (std::size_t i = 0; i < patterns.size() && !matched; ++i)
            if (leaves_out(patterns[i], source, current)) matched = i;
        if (matched) {
            choice.left_out.push_back({source, excludes[*matched]});
        } else {
            choice.kept.push_back(source);
        }
    }
    return choice;
}

std::string left_out_note(const LeftOutSource& left_out) {
    // The fields view these texts.
    const std::string file = quorbel_format::utf8::lossy(left_out.source);
    const std::string option = option_text(left_out.pattern);
    return diag::render_message("note", "source left out: an --exclude pattern matches it",
                                {{"file", file}, {"option", option}});
}

std::string all_left_out_error(const std::vector<LeftOutSource>& left_out,
                               const std::optional<std::string>& document) {
    std::string message = "no page to convert: the --exclude patterns leave out every ";
    message.append(document ? "source of document '" + *document + "'" : std::string("page given"));
    // The fields view these texts.
    std::vector<std::string> files;
    std::vector<std::string> options;
    for (std::size_t i = 0; i < left_out.size() && i < LEFT_OUT_NAMED; ++i) {
        files.push_back(quorbel_format::utf8::lossy(left_out[i].source));
        options.push_back(option_text(left_out[i].pattern));
    }
    std::vector<diag::MessageField> fields;
    // Filled only after both vectors are complete: a later push_back could move the strings and
    // leave the views dangling.
    for (std::size_t i = 0; i < files.size(); ++i) {
        fields.emplace_back("file", files[i]);
        fields.emplace_back("option", options[i]);
    }
    // With 8 sources left out, 5 are named and this reads "3 more pages"; empty means no such
    // field.
    const std::string more = left_out.size() > LEFT_OUT_NAMED
                                 ? std::to_string(left_out.size() - LEFT_OUT_NAMED) + " more pages"
                                 : std::string();
    if (!more.empty()) fields.emplace_back("more", more);
    fields.emplace_back("fix", "loosen the --exclude pattern so that it leaves some of them in (a pattern leaves out a "
                               "page whose path as given, or whose file:/// URL, it matches whole)");
    return diag::render_message("error", message, fields);
}

diag::RunResult<std::vector<std::string>> kept_sources(const std::vector<std::string>& sources,
                                                       const std::vector<std::string>& excludes,
                                                       const std::optional<std::string>& document, bool notes,
                                                       const std::function<void(const lint::RunEvent&)>& target) {
    if (excludes.empty()) return sources;
    auto choice = choose_sources(sources, excludes);
    if (!choice) return tl::unexpected(std::move(choice.error()));
    // An empty `sources` leaves both lists empty and returns an empty list, not this error.
    if (choice->kept.empty() && !choice->left_out.empty())
        return tl::unexpected(diag::RunError{all_left_out_error(choice->left_out, document)});
    if (notes)
        for (const LeftOutSource& left_out : choice->left_out) target(lint::RunEvent::Message{left_out_note(left_out)});
    return std::move(choice->kept);
}

}  // namespace quorbel::crawl
