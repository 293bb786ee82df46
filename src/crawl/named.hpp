#pragma once
// The files a page names besides its links, which no output of the run may replace whatever
// engine converts the page and whether it read them or not: its style sheets (a `link` whose
// rel holds "stylesheet", an `@import` of a style element or attribute), its images (`img` and
// `input` src, a CSS `url()`), its backgrounds (any element's `background` attribute), its
// objects (`object` data) and its scripts (`script` src); and, from every such sheet, the
// sheets it imports and the images its `url()` values name, each sheet read once.
//
// Values are resolved against the page (or the sheet) as links are (`resolve_link`); only
// local files that exist count, as written or found without regard to letter case. Nothing
// fails: a page or sheet that cannot be read names nothing more.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "conv/sink.hpp"
#include "files/identity.hpp"
#include "files/place.hpp"
#include "quorbel_format/bytes.hpp"

namespace quorbel::crawl {

// The style-sheet names of a CSS text, in order: `on_name(value, imported)` for the value of
// each `@import` (a string or a `url()`; imported true) and of each other `url()` (false).
// Comments are passed over; a value is its text between the quotes or parentheses, trimmed.
void each_css_name(std::string_view css, const std::function<void(std::string_view, bool)>& on_name);

// Records the files pages name into a run's files, each sheet scanned once per recorder.
class NamedFiles final : public conv::NamedFilesRecorder {
public:
    // An HTML page the loop took (its bytes present), named by its file address.
    void page(const conv::ObservedPage& page, files::InputFiles& files) override;
    // The bytes of the page at `path`.
    void page_file(std::string_view path, quorbel_format::ByteView bytes, files::InputFiles& files);

private:
    void name(std::string_view base, std::string_view value, files::InputRole role, files::InputFiles& files);
    void css(std::string_view base, std::string_view text, files::InputFiles& files);

    // The sheets named so far, by identity: each is read once; those not read yet.
    std::unordered_set<files::FileId, files::FileIdHash> sheets_;
    std::vector<std::string> pending_;
};

}  // namespace quorbel::crawl
