#include "crawl/follow.hpp"

#include <algorithm>
#include <deque>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>

#include "charset/decode.hpp"
#include "conv/kind.hpp"
#include "crawl/links.hpp"
#include "crawl/named.hpp"
#include "files/identity.hpp"
#include "files/lookup.hpp"
#include "html/tokenize.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::crawl {

namespace {

constexpr std::size_t NO_REFERRER = static_cast<std::size_t>(-1);

// A page waiting to be read: its path (absolute, normalised), key, level and path relative to
// the start folder.
struct QueuedPage {
    std::string path;
    std::string key;
    std::uint32_t level;
    std::string relative;
    bool text = false;  // a text page, which is searched for no link
    std::size_t referrer = NO_REFERRER;  // the index in the pages of the page whose link queued it
};

bool any_matches(const std::vector<Pattern>& patterns, std::string_view text) {
    return std::any_of(patterns.begin(), patterns.end(), [text](const Pattern& p) { return p.matches(text); });
}

// The relative text of a link compared with the prefixes: its leading "../" removed, lower-cased.
std::string prefix_form(std::string_view relative) {
    while (relative.starts_with("../")) relative.remove_prefix(3);
    return text::to_lower(relative);
}

// The walk of one call: its queue, the keys queued and what it has found.
class Walk {
public:
    Walk(const FollowSettings& settings, const EventTarget& target, std::string folder, conv::PageSink* names)
        : settings_(settings), target_(target), folder_(std::move(folder)), names_(names) {
        prefixes_.reserve(settings.prefixes.size());
        for (const std::string& prefix : settings.prefixes) prefixes_.push_back(text::to_lower(prefix));
    }

    void queue(std::string path, std::uint32_t level, std::string relative, std::size_t referrer = NO_REFERRER) {
        std::string key = settings_.plain_keys ? plain_slashes(path) : keys_.key(path);
        if (const auto [entry, fresh] = queued_.try_emplace(key, Queued{path}); !fresh) {
            // Another name of a page queued already (in other letter case): what leaves the
            // page out must leave out this name too.
            if (entry->second.path != path && spelled_.insert(path).second) spellings_.emplace_back(&entry->second, std::move(path));
            return;
        }
        const bool text = is_text_path(path);
        queue_.push_back({std::move(path), std::move(key), level, std::move(relative), text, referrer});
    }

    void run() {
        while (!queue_.empty()) {
            QueuedPage page = std::move(queue_.front());
            queue_.pop_front();
            // A linked page a symbolic link leads out of the site is not read.
            auto file = read_known_file_nocase(page.path, page.level == 0 ? nullptr : &site_);
            if (!file) {
                result_.unreadable.push_back(std::move(page.path));
                continue;
            }
            if (page.level == 0) {
                site_.push_back(site_folder(page.path));
            } else if (file->led_out) {
                result_.outside.push_back({page.path, std::move(file->real_path)});
                result_.unreadable.push_back(std::move(page.path));
                continue;
            }
            // A file read already: this path leads to that page too.
            Queued& queued = queued_.at(page.key);
            if (const auto [taken, fresh] = taken_.try_emplace(file->id, result_.pages.size()); !fresh) {
                queued.page = taken->second;
                result_.other_paths[result_.pages[taken->second]].push_back(std::move(page.path));
                continue;
            }
            queued.page = result_.pages.size();
            result_.page_keys.insert_or_assign(std::move(page.key), std::move(page.relative));
            result_.pages.push_back(page.path);
            if (!result_.not_text) {
                if (const auto found = conv::kind::not_text(quorbel_format::ByteView(file->bytes))) {
                    std::optional<std::string> referrer;
                    if (page.referrer < result_.pages.size()) referrer = result_.pages[page.referrer];
                    result_.not_text = WalkedNotText{page.path, *found, std::move(referrer)};
                }
            }
            target_(lint::RunEvent::LinksRead{result_.pages.size(), queue_.size()});
            // A page at the depth is read for the files it names alone, when they are wanted.
            const bool below = page.level < settings_.depth;
            if (page.text || !(below || names_)) continue;
            const std::string text = charset::decode_page_bytes(quorbel_format::ByteView(file->bytes)).text;
            file->bytes.clear();
            if (names_ == nullptr) {
                for (const PageLink& link : page_links(text)) follow(page, link.value);
                continue;
            }
            names_->names_of_page(page.path, file->id);
            links_.clear();
            // Each token passes this test, so it stays small: a start tag of no attribute names
            // nothing, and the others are looked at out of line.
            html::each_markup_token(text, [this, &page, below](html::LegacyToken& token) {
                if (const auto* tag = std::get_if<html::StartTag>(&token)) {
                    if (!tag->attributes.empty()) start_tag(page.path, *tag, below);
                } else if (const auto* raw = std::get_if<html::RawText>(&token)) {
                    names_->style_named(page.path, raw->text);
                }
                return true;
            });
            for (const std::string& link : links_) follow(page, link);
        }
    }

    FollowResult take() {
        // The other names of each page read, after the other paths to its file.
        for (auto& [queued, path] : spellings_)
            if (queued->page) result_.other_paths[result_.pages[*queued->page]].push_back(std::move(path));
        return std::move(result_);
    }

private:
    // The link of a start tag of the page read for its names (below the depth), and the files
    // the tag names.
    [[gnu::noinline]] void start_tag(const std::string& page_path, const html::StartTag& tag, bool below) {
        const TagAttributes found = tag_attributes(tag);
        if (below)
            if (const html::Attribute* link = link_attribute(tag, found.href, found.src)) links_.push_back(link->value);
        each_tag_name(
            tag, found,
            [&](std::string_view value, files::InputRole role) { names_->file_named(page_path, value, role); },
            [&](std::string_view css) { names_->style_named(page_path, css); });
    }

    void follow(const QueuedPage& page, const std::string& value) {
        if (any_matches(settings_.patterns, value)) {
            ++result_.links_excluded;
            return;
        }
        const LinkTarget resolved = resolve_link(page.path, value);
        const LinkTarget::Local* local = resolved.local();
        if (local == nullptr) return;
        if (!is_html_path(local->path) && !is_text_path(local->path)) return;
        std::string url = file_url(local->path);
        if (any_matches(settings_.patterns, url)) {
            ++result_.links_excluded;
            return;
        }
        // Every pattern a fix prints starts "file:": a link written otherwise is never its match.
        if (value.starts_with("file:") && value != url && written_.insert(value).second)
            result_.written_links.push_back({local->path, value});
        std::optional<std::string> linked = relative_link(folder_, page.path, value);
        std::string relative = linked ? std::move(*linked) : relative_path(folder_, local->path);
        const std::string compared = prefix_form(relative);
        if (std::any_of(prefixes_.begin(), prefixes_.end(),
                        [&compared](const std::string& prefix) { return compared.starts_with(prefix); })) {
            ++result_.links_to_other_documents;
            return;
        }
        // The page being read is the last one of the pages.
        queue(local->path, page.level + 1, std::move(relative), result_.pages.size() - 1);
    }

    const FollowSettings& settings_;
    const EventTarget& target_;
    std::string folder_;
    // Told of the files each page read names, when it wants them; none: nobody is.
    conv::PageSink* names_;
    // The link values of the page being read.
    std::vector<std::string> links_;
    std::vector<std::string> prefixes_;
    std::deque<QueuedPage> queue_;
    // Each key queued, with the path it was queued by and the page read for it (its own, or the
    // one read already from its file; none while it waits or when it could not be read).
    struct Queued {
        std::string path;
        std::optional<std::size_t> page{};
    };
    std::unordered_map<std::string, Queued> queued_;
    // The other names met of the keys queued, each once, in the order met.
    std::unordered_set<std::string> spelled_;
    std::unordered_set<std::string> written_;  // the texts of the written links
    std::vector<std::pair<const Queued*, std::string>> spellings_;
    PageKeys keys_;
    // The files read, each with the index of its page, and the folders of the start pages
    // (real and as written): the site.
    std::unordered_map<files::FileId, std::size_t, files::FileIdHash> taken_;
    std::vector<SiteFolder> site_;
    FollowResult result_;
};

}  // namespace

tl::expected<std::string, std::string> read_page_text(const std::string& path) {
    auto bytes = read_file_nocase(path);
    if (!bytes) {
        return tl::unexpected("cannot read " + quorbel_format::utf8::lossy(path) + ": " + bytes.error().text);
    }
    return charset::decode_page_bytes(quorbel_format::ByteView(*bytes)).text;
}

diag::RunResult<FollowSettings> follow_settings(std::uint32_t depth, const std::vector<std::string>& excludes,
                                                const std::vector<cli::ExternalPair>& externals) {
    FollowSettings settings;
    settings.depth = depth;
    settings.patterns.reserve(excludes.size());
    for (const std::string& text : excludes) {
        auto pattern = compile_pattern(text);
        if (!pattern) return tl::unexpected(diag::RunError{std::move(pattern.error())});
        settings.patterns.push_back(std::move(*pattern));
    }
    settings.prefixes.reserve(externals.size());
    for (const cli::ExternalPair& pair : externals) settings.prefixes.push_back(pair.prefix);
    return settings;
}

std::optional<std::string> not_text_error(const FollowResult& result) {
    if (!result.not_text) return std::nullopt;
    const WalkedNotText& page = *result.not_text;
    return diag::not_text_page(page.path, conv::kind::not_text_what(page.found),
                               conv::kind::not_text_fix(page.found.kind),
                               page.referrer ? std::optional<std::string_view>(*page.referrer) : std::nullopt);
}

void warn_outside(const FollowResult& result, const EventTarget& target) {
    for (const diag::OutsidePage& page : result.outside) {
        const lint::Diagnostic warning = diag::outside_site(page);
        target(lint::RunEvent::Diagnostic{warning});
    }
}

std::string start_folder(const std::vector<std::string>& start) {
    if (start.empty()) return {};
    const std::string path = normalise_path(start.front());
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || path == "/") return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

FollowResult follow_links(const std::vector<std::string>& start, const FollowSettings& settings, bool silent,
                          const EventTarget& target, std::ostream& out, conv::PageSink* names) {
    const std::string folder = start_folder(start);
    if (names != nullptr && !names->wants_names()) names = nullptr;
    Walk walk(settings, target, folder, names);
    for (const std::string& page : start) {
        std::string path = normalise_path(page);
        std::string relative = relative_path(folder, path);
        walk.queue(std::move(path), 0, std::move(relative));
    }
    walk.run();
    FollowResult result = walk.take();
    target(lint::RunEvent::LinksFound{result.pages.size()});
    if (!silent) {
        out << "Followed links: " << result.pages.size() << " pages, " << result.links_to_other_documents
            << " links to other documents, " << result.links_excluded << " links excluded, "
            << result.unreadable.size() << " missing files\n";
    }
    return result;
}

}  // namespace quorbel::crawl
