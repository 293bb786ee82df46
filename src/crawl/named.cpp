#include "crawl/named.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "charset/decode.hpp"
#include "conv/link/files.hpp"
#include "crawl/links.hpp"
#include "files/lookup.hpp"
#include "html/tokenize.hpp"
#include "text.hpp"

namespace quorbel::crawl {

namespace {

using files::InputRole;

}  // namespace

void each_css_name(std::string_view css, const std::function<void(std::string_view, bool)>& on_name) {
    const auto lower_at = [&css](std::size_t at, std::string_view word) {
        if (css.size() - at < word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            char c = css[at + i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            if (c != word[i]) return false;
        }
        return true;
    };
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    const auto trimmed = [&blank](std::string_view v) {
        while (!v.empty() && blank(v.front())) v.remove_prefix(1);
        while (!v.empty() && blank(v.back())) v.remove_suffix(1);
        return v;
    };
    // The value of a url( whose "(" ends before `at`; answers where scanning goes on.
    const auto url_value = [&](std::size_t at, bool imported) {
        while (at < css.size() && blank(css[at])) ++at;
        std::size_t end = 0;
        std::string_view value;
        if (at < css.size() && (css[at] == '"' || css[at] == '\'')) {
            end = css.find(css[at], at + 1);
            if (end == std::string_view::npos) end = css.size();
            value = css.substr(at + 1, end - at - 1);
            const std::size_t close = css.find(')', end);
            end = close == std::string_view::npos ? css.size() : close + 1;
        } else {
            const std::size_t close = css.find(')', at);
            end = close == std::string_view::npos ? css.size() : close;
            value = css.substr(at, end - at);
            if (end < css.size()) ++end;
        }
        value = trimmed(value);
        if (!value.empty()) on_name(value, imported);
        return end;
    };
    bool after_import = false;  // an @import waits for its string or url(
    std::size_t at = 0;
    while (at < css.size()) {
        const char c = css[at];
        if (c == '/' && at + 1 < css.size() && css[at + 1] == '*') {
            const std::size_t end = css.find("*/", at + 2);
            at = end == std::string_view::npos ? css.size() : end + 2;
        } else if (c == '@' && lower_at(at + 1, "import")) {
            after_import = true;
            at += 7;
        } else if (after_import && (c == '"' || c == '\'')) {
            std::size_t end = css.find(c, at + 1);
            if (end == std::string_view::npos) end = css.size();
            const std::string_view value = trimmed(css.substr(at + 1, end - at - 1));
            if (!value.empty()) on_name(value, true);
            after_import = false;
            at = end + 1;
        } else if ((c == 'u' || c == 'U') && lower_at(at, "url(")) {
            const bool imported = after_import;
            after_import = false;
            at = url_value(at + 4, imported);
        } else {
            if (!blank(c)) after_import = false;
            ++at;
        }
    }
}


bool rel_is_style_sheet(const html::Attribute* rel) {
    return rel != nullptr && text::holds_word_ascii_folded(rel->value, "stylesheet");
}

void NamedFiles::tag(std::string_view page_path, const html::StartTag& tag, files::InputFiles& files) {
    each_tag_name(
        tag, [&](std::string_view value, InputRole role) { name(page_path, value, role, files); },
        [&](std::string_view css) { style(page_path, css, files); });
}

void NamedFiles::page_file(std::string_view path, quorbel_format::ByteView bytes, files::InputFiles& files) {
    page_text(path, charset::decode_page_bytes(bytes).text, files);
}

void NamedFiles::page_text(std::string_view path, std::string_view text, files::InputFiles& files) {
    html::each_markup_token(text, [&](html::LegacyToken& token) {
        if (const auto* raw = std::get_if<html::RawText>(&token)) {
            style(path, raw->text, files);
        } else if (const auto* start = std::get_if<html::StartTag>(&token)) {
            tag(path, *start, files);
        }
        return true;
    });
}

void NamedFiles::name(std::string_view page_path, std::string_view value, InputRole role, files::InputFiles& files) {
    // A value resolves by the page's folder alone: one named again from the same folder, in the
    // same role, adds nothing (the pages of a site name the same few files).
    // The key is made in a buffer kept between calls and looked up by view: a name seen before
    // costs no allocation.
    const std::size_t slash = page_path.rfind('/');
    key_.assign(page_path.substr(0, slash == std::string_view::npos ? 0 : slash + 1));
    key_.push_back('\0');
    key_.append(value);
    key_.push_back(static_cast<char>(role));
    if (written_.contains(std::string_view(key_))) return;
    written_.emplace(key_);
    const LinkTarget target = resolve_link(page_path, value);
    const LinkTarget::Local* local = target.local();
    if (local == nullptr) return;
    // So does a file named again in the same role, from another folder.
    std::string key = local->path;
    key.push_back('\0');
    key.push_back(static_cast<char>(role));
    if (!resolved_.insert(std::move(key)).second) return;
    std::filesystem::path path(local->path);
    std::optional<files::FileId> id = files::of_path(path);
    if (!id) {
        const NocaseMatch match = match_path_nocase(path);
        // A name that several files have in other letter cases reads none of them, but it may
        // mean any: none is replaced.
        for (const std::string& other : match.candidates) files.add_path(other, role);
        if (!match.path) return;
        path = *match.path;
        id = files::of_path(path);
        if (!id) return;
    }
    files.add(*id, path.native(), role);
    if (role != InputRole::StyleSheet || !sheets_.insert(*id).second) return;
    pending_.push_back(path.native());
    // The sheets named, and the sheets they import, each read once; a sheet read here names
    // the sheets it imports into the same queue.
    if (reading_sheets_) return;
    reading_sheets_ = true;
    while (!pending_.empty()) {
        const std::string sheet = std::move(pending_.back());
        pending_.pop_back();
        auto read = read_file_nocase(sheet);
        if (read) style(sheet, charset::decode_text(*read), files);
    }
    reading_sheets_ = false;
}

namespace {

// The files a style text names, each with its role: what an @import names is a sheet, what a
// url( names an image.
template <class OnName>
void each_style_name(std::string_view css, OnName&& on_name) {
    if (!may_name_files(css)) return;
    each_css_name(css, [&](std::string_view value, bool imported) {
        on_name(value, imported ? InputRole::StyleSheet : InputRole::Image);
    });
}

}  // namespace

void NamedFiles::style(std::string_view page_path, std::string_view css, files::InputFiles& files) {
    each_style_name(css, [&](std::string_view value, InputRole role) { name(page_path, value, role, files); });
}

void PageNames::names_of_page(std::string_view page_path, files::FileId id) {
    by_file_.try_emplace(id, pages_.size());
    pages_.push_back(Page{std::string(page_path), names_.size(), names_.size()});
}

void PageNames::file_named(std::string_view /*page_path*/, std::string_view value, InputRole role) {
    if (pages_.empty()) return;
    names_.push_back(Name{values_.size(), value.size(), role});
    values_.append(value);
    pages_.back().end = names_.size();
}

void PageNames::style_named(std::string_view page_path, std::string_view css) {
    each_style_name(css, [&](std::string_view value, InputRole role) { file_named(page_path, value, role); });
}

std::optional<std::size_t> PageNames::find(files::FileId id) const {
    const auto found = by_file_.find(id);
    if (found == by_file_.end()) return std::nullopt;
    return found->second;
}

void PageNames::record(std::size_t index, NamedFiles& named, files::InputFiles& files,
                       std::optional<std::string_view> page_path) const {
    const Page& page = pages_.at(index);
    const std::string_view path = page_path ? *page_path : std::string_view(page.path);
    for (std::size_t n = page.first; n < page.end; ++n) {
        const Name& name = names_[n];
        named.name(path, std::string_view(values_).substr(name.at, name.size), name.role, files);
    }
}

}  // namespace quorbel::crawl
