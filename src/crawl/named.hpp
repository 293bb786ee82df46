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

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "conv/sink.hpp"
#include "files/identity.hpp"
#include "files/place.hpp"
#include "html/tokenize.hpp"
#include "quorbel_format/bytes.hpp"

namespace quorbel::crawl {

// The style-sheet names of a CSS text, in order: `on_name(value, imported)` for the value of
// each `@import` (a string or a `url()`; imported true) and of each other `url()` (false).
// Comments are passed over; a value is its text between the quotes or parentheses, trimmed.
void each_css_name(std::string_view css, const std::function<void(std::string_view, bool)>& on_name);

// Whether a CSS text may name a file: without '(' or '@' it holds no url() and no @import.
[[nodiscard]] inline bool may_name_files(std::string_view css) {
    return css.find('(') != std::string_view::npos || css.find('@') != std::string_view::npos;
}

// Whether a `link` tag's rel (none: it has no rel) makes its href a style sheet: it holds the
// word "stylesheet", letter case aside.
[[nodiscard]] bool rel_is_style_sheet(const html::Attribute* rel);

// The attributes of a start tag that may name a file or hold its link, the last of each name
// (none: the tag has no such attribute), found in one pass over its attributes, told apart by
// their lengths.
struct TagAttributes {
    const html::Attribute* href = nullptr;
    const html::Attribute* src = nullptr;
    const html::Attribute* data = nullptr;
    const html::Attribute* background = nullptr;
    const html::Attribute* style = nullptr;
    const html::Attribute* rel = nullptr;
};

[[nodiscard]] inline TagAttributes tag_attributes(const html::StartTag& tag) {
    TagAttributes found;
    for (const html::Attribute& a : tag.attributes) {
        const std::string_view name = a.name;
        switch (name.size()) {
            case 3:
                if (name == std::string_view("src")) found.src = &a;
                else if (name == std::string_view("rel")) found.rel = &a;
                break;
            case 4:
                if (name == std::string_view("href")) found.href = &a;
                else if (name == std::string_view("data")) found.data = &a;
                break;
            case 5:
                if (name == std::string_view("style")) found.style = &a;
                break;
            case 10:
                if (name == std::string_view("background")) found.background = &a;
                break;
            default:
                break;
        }
    }
    return found;
}

// Calls `on_name(value, role)` for each file a start tag names besides links, in this order:
// the href of a `link` whose rel holds "stylesheet" (StyleSheet), the src of `img` and `input`
// (Image) or of `script` (Script), the data of `object` (Object), any element's `background`
// (Image); then `on_style(css)` for its style attribute when that may name one (it holds a
// '('); of an attribute written twice, the last counts. `found` is the tag's `tag_attributes`.
// The tag's name is looked at only for an attribute that needs it.
template <class OnName, class OnStyle>
void each_tag_name(const html::StartTag& tag, const TagAttributes& found, OnName&& on_name, OnStyle&& on_style) {
    const std::string_view tag_name = tag.name;
    if (found.href != nullptr && tag_name == std::string_view("link") && rel_is_style_sheet(found.rel))
        on_name(std::string_view(found.href->value), files::InputRole::StyleSheet);
    if (found.src != nullptr) {
        if (tag_name == std::string_view("img") || tag_name == std::string_view("input"))
            on_name(std::string_view(found.src->value), files::InputRole::Image);
        else if (tag_name == std::string_view("script"))
            on_name(std::string_view(found.src->value), files::InputRole::Script);
    }
    if (found.data != nullptr && tag_name == std::string_view("object"))
        on_name(std::string_view(found.data->value), files::InputRole::Object);
    if (found.background != nullptr) on_name(std::string_view(found.background->value), files::InputRole::Image);
    if (found.style != nullptr && may_name_files(found.style->value)) on_style(std::string_view(found.style->value));
}

// The same, the tag's attributes looked at here.
template <class OnName, class OnStyle>
void each_tag_name(const html::StartTag& tag, OnName&& on_name, OnStyle&& on_style) {
    each_tag_name(tag, tag_attributes(tag), std::forward<OnName>(on_name), std::forward<OnStyle>(on_style));
}

// Records the files pages name into a run's files. Each name is resolved once per recorder (a
// site's pages naming the same few sheets and images cost one look-up each), and each sheet is
// read once, for the sheets it imports and the images it names.
class NamedFiles final : public conv::NamedFilesRecorder {
public:
    void name(std::string_view page_path, std::string_view value, files::InputRole role,
              files::InputFiles& files) override;
    void style(std::string_view page_path, std::string_view css, files::InputFiles& files) override;
    // What a start tag of the page at `page_path` names (`each_tag_name`).
    void tag(std::string_view page_path, const html::StartTag& tag, files::InputFiles& files);
    // The bytes of the page at `path`, read for its names alone.
    void page_file(std::string_view path, quorbel_format::ByteView bytes, files::InputFiles& files);
    // The decoded text of the page at `path` (as `page_file` decodes its bytes).
    void page_text(std::string_view path, std::string_view text, files::InputFiles& files);

private:
    // The values named so far, each with the folder of its page and its role; the local paths
    // they resolved to, found or not, each with the role.
    struct TextHash {
        using is_transparent = void;
        [[nodiscard]] std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_set<std::string, TextHash, std::equal_to<>> written_;
    std::unordered_set<std::string> resolved_;
    // The sheets named so far, by identity: each is read once; those not read yet.
    std::unordered_set<files::FileId, files::FileIdHash> sheets_;
    std::vector<std::string> pending_;
    bool reading_sheets_ = false;
    // The key of the name being looked up.
    std::string key_;
};

// The files the pages of a walk name, kept by page as the walk reads them (a sink that wants
// names: `names_of_page`, then that page's `file_named` and `style_named`), for a reader that
// records them later in its own order and against its own path of the same file, as though it
// had read that page itself: a run that has read a page once needs no second read for its names.
// A style text is kept as the names its `each_css_name` gives. The page path a name comes with
// is the one `names_of_page` gave; names before any page are dropped.
class PageNames final : public conv::PageSink {
public:
    void page(const conv::ObservedPage& /*page*/) override {}
    void image_unloaded(quorbel_format::ByteView /*address*/, std::int32_t /*code*/) override {}
    [[nodiscard]] bool wants_names() const override { return true; }
    void names_of_page(std::string_view page_path, files::FileId id) override;
    void file_named(std::string_view page_path, std::string_view value, files::InputRole role) override;
    void style_named(std::string_view page_path, std::string_view css) override;

    // The pages kept, in reading order.
    [[nodiscard]] std::size_t size() const { return pages_.size(); }
    // The first page kept of that file, or none.
    [[nodiscard]] std::optional<std::size_t> find(files::FileId id) const;
    // Shows the names of page `index`, in their order, to `named` as names of the page at
    // `page_path` (by default the path it was read by), which adds their files to `files`.
    void record(std::size_t index, NamedFiles& named, files::InputFiles& files,
                std::optional<std::string_view> page_path = std::nullopt) const;

private:
    struct Name {
        std::size_t at = 0;  // in `values_`
        std::size_t size = 0;
        files::InputRole role = files::InputRole::Image;
    };
    struct Page {
        std::string path;
        std::size_t first = 0;  // its names: `names_[first, end)`
        std::size_t end = 0;
    };
    std::vector<Page> pages_;
    std::vector<Name> names_;
    std::string values_;
    std::unordered_map<files::FileId, std::size_t, files::FileIdHash> by_file_;
};

}  // namespace quorbel::crawl
