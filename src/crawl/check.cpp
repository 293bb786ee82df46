#include "crawl/check.hpp"

#include <string.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "charset/decode.hpp"
#include "crawl/links.hpp"
#include "crawl/patterns.hpp"
#include "files/lookup.hpp"
#include "files/write.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::crawl {

namespace {

// Where each of a set of texts starts for the last time in a text: one pass over the text from
// its end through an automaton of the texts read backwards (a trie with fallback edges). The
// backward pass meets each text first at its last start, and gives each text once.
//
// The trie has a node per byte of the distinct texts, and a link value can be as long as its
// page: a node takes 24 bytes, its children are a list of siblings (the root's a table of 256),
// and the nodes lie in one array sized once, so that a long value costs little more than its
// own bytes and its chain of nodes is walked in the order it is stored.
class LastStarts {
public:
    static constexpr std::size_t NONE = std::string_view::npos;

    explicit LastStarts(const std::vector<std::string_view>& texts) {
        std::size_t size = 1;
        for (const std::string_view text : texts) size += text.size();
        nodes_.reserve(size);
        nodes_.emplace_back();
        root_.fill(0);
        for (std::size_t i = 0; i < texts.size(); ++i) add(texts[i], static_cast<std::uint32_t>(i));
        link();
        starts_.assign(texts.size(), NONE);
    }

    void scan(std::string_view text) {
        std::uint32_t state = 0;
        for (std::size_t at = text.size(); at-- > 0;) {
            const auto byte = static_cast<unsigned char>(text[at]);
            for (;;) {
                if (const std::uint32_t next = child(state, byte); next != 0) {
                    state = next;
                    break;
                }
                if (state == 0) break;
                state = nodes_[state].fallback;
            }
            // The texts that start here: this node's and those of its chain of fallbacks, up to
            // the first node marked before (its chain was marked with it, further on).
            for (std::uint32_t n = nodes_[state].text == NO_TEXT ? nodes_[state].output : state;
                 n != 0 && !nodes_[n].marked; n = nodes_[n].output) {
                nodes_[n].marked = true;
                starts_[nodes_[n].text] = at;
            }
        }
    }

    // The last start of the text at `index`, NONE when it does not occur.
    [[nodiscard]] std::size_t last_start(std::size_t index) const { return starts_[index]; }

private:
    static constexpr std::uint32_t NO_TEXT = 0xFFFFFFFFu;
    // Node 0 is the root, which is nobody's child: 0 stands for "no node" in the links.
    struct Node {
        std::uint32_t fallback = 0;
        std::uint32_t output = 0;  // the nearest node down the fallbacks that ends a text, 0 for none
        std::uint32_t text = NO_TEXT;
        std::uint32_t first_child = 0;
        std::uint32_t next_sibling = 0;
        unsigned char byte = 0;
        bool marked = false;
    };

    [[nodiscard]] std::uint32_t child(std::uint32_t node, unsigned char byte) const {
        if (node == 0) return root_[byte];
        for (std::uint32_t c = nodes_[node].first_child; c != 0; c = nodes_[c].next_sibling)
            if (nodes_[c].byte == byte) return c;
        return 0;
    }

    // Enters the text read from its end.
    void add(std::string_view text, std::uint32_t index) {
        std::uint32_t node = 0;
        for (auto c = text.rbegin(); c != text.rend(); ++c) {
            const auto byte = static_cast<unsigned char>(*c);
            if (const std::uint32_t next = child(node, byte); next != 0) {
                node = next;
                continue;
            }
            const auto created = static_cast<std::uint32_t>(nodes_.size());
            nodes_.emplace_back();
            nodes_[created].byte = byte;
            if (node == 0) {
                root_[byte] = created;
            } else {
                nodes_[created].next_sibling = nodes_[node].first_child;
                nodes_[node].first_child = created;
            }
            node = created;
        }
        if (nodes_[node].text == NO_TEXT) nodes_[node].text = index;
    }

    // The fallback of each node, in breadth-first order: the node of its longest proper suffix
    // in the trie.
    void link() {
        std::vector<std::uint32_t> order;
        order.reserve(nodes_.size());
        for (const std::uint32_t c : root_)
            if (c != 0) order.push_back(c);
        for (std::size_t next = 0; next < order.size(); ++next) {
            const std::uint32_t node = order[next];
            const std::uint32_t fallback = nodes_[node].fallback;
            nodes_[node].output = nodes_[fallback].text != NO_TEXT ? fallback : nodes_[fallback].output;
            for (std::uint32_t c = nodes_[node].first_child; c != 0; c = nodes_[c].next_sibling) {
                const unsigned char byte = nodes_[c].byte;
                std::uint32_t f = fallback;
                std::uint32_t target = 0;
                for (;;) {
                    target = child(f, byte);
                    if (target != 0 || f == 0) break;
                    f = nodes_[f].fallback;
                }
                nodes_[c].fallback = target != c ? target : 0;
                order.push_back(c);
            }
        }
    }

    std::vector<Node> nodes_;
    std::array<std::uint32_t, 256> root_{};
    std::vector<std::size_t> starts_;
};

// The first start of `value` at or after `from` in `text`, or npos (the C library's search,
// which keeps to time linear in the bytes passed for a long value, and within a bounded factor
// of it for a short one, whatever runs of repeated bytes they hold).
std::size_t find_from(std::string_view text, std::string_view value, std::size_t from) {
    if (from > text.size()) return std::string_view::npos;
    if (value.empty()) return from;
    const void* found = ::memmem(text.data() + from, text.size() - from, value.data(), value.size());
    return found == nullptr ? std::string_view::npos : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
}

// The line feeds of a span of the text.
std::uint64_t line_feeds(std::string_view text) {
    std::uint64_t count = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const void* found = std::memchr(text.data() + at, '\n', text.size() - at);
        if (found == nullptr) break;
        ++count;
        at = static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) + 1;
    }
    return count;
}

bool is_regular(const std::filesystem::path& path) { return diag::standing_at(path) == diag::Standing::RegularFile; }

bool is_folder(const std::filesystem::path& path) { return diag::standing_at(path) == diag::Standing::Folder; }

// A regular file as written, or found without regard to letter case.
bool target_exists(const std::string& target) {
    if (is_regular(target)) return true;
    const auto found = find_path_nocase(target);
    return found && is_regular(*found);
}

bool target_is_folder(const std::string& target) {
    if (is_folder(target)) return true;
    const auto found = find_path_nocase(target);
    return found && is_folder(*found);
}

// Why a target that is no folder is missing: "file not found", or, when no file has its name as
// written and several have it in other letter cases, "file not found as written: {them}".
std::string missing_reason(const std::string& target) {
    const NocaseMatch match = match_path_nocase(target);
    if (match.candidates.size() < 2) return "file not found";
    return "file not found as written: " + ambiguity_text(match.candidates);
}

// The text without its leading "../".
std::string_view without_parents(std::string_view text) {
    while (text.starts_with("../")) text.remove_prefix(3);
    return text;
}

// Where each value of a page's links starts for the last time in the page from a place on
// (`LastStarts` of the distinct values), made at the first question over the text from that
// place on. First only the values from that link on that do not stand at their places as read
// are looked for (the search finds the others at their places unless it has passed them); a
// question about another value looks for all the values from its link on, once.
class LastStartsOfLinks {
public:
    LastStartsOfLinks(std::string_view page_text, std::span<const PageLink> links) : text_(page_text), links_(links) {}

    // The last start of the value of `link` at or after `from`, LastStarts::NONE for none. The
    // links asked about, and their places `from`, never step back.
    [[nodiscard]] std::size_t last_start(std::size_t link, std::size_t from) {
        if (!starts_) look_for(link, from, false);
        if (value_index_[link - first_link_] == ABSENT) look_for(link, from, true);
        const std::size_t start = starts_->last_start(value_index_[link - first_link_]);
        if (start == LastStarts::NONE || from_ + start < from) return LastStarts::NONE;
        return from_ + start;
    }

private:
    static constexpr std::size_t ABSENT = LastStarts::NONE;  // a value not looked for

    // Looks for the values from `link` on, over the text from `from` on: all of them, or those
    // that do not stand at their places and the value of `link`.
    void look_for(std::size_t link, std::size_t from, bool all) {
        first_link_ = link;
        from_ = std::min(from, text_.size());
        std::unordered_map<std::string_view, std::size_t> index;
        std::vector<std::string_view> distinct;
        value_index_.assign(links_.size() - first_link_, ABSENT);
        for (std::size_t i = first_link_; i < links_.size(); ++i) {
            const PageLink& value = links_[i];
            if (!all && i != link && value.at <= text_.size() && text_.substr(value.at).starts_with(value.value))
                continue;
            const auto [it, added] = index.try_emplace(value.value, distinct.size());
            if (added) distinct.push_back(value.value);
            value_index_[i - first_link_] = it->second;
        }
        // A value standing at its place that another link's value looked for equals is known too.
        for (std::size_t i = first_link_; i < links_.size(); ++i) {
            if (value_index_[i - first_link_] != ABSENT) continue;
            if (const auto it = index.find(links_[i].value); it != index.end()) value_index_[i - first_link_] = it->second;
        }
        starts_.emplace(distinct);
        starts_->scan(text_.substr(from_));
    }

    std::string_view text_;
    std::span<const PageLink> links_;
    std::optional<LastStarts> starts_;
    std::size_t first_link_ = 0;  // the first link and the place the values were looked for from
    std::size_t from_ = 0;
    std::vector<std::size_t> value_index_;  // of each link from the first on, ABSENT for none
};

// The lines of a page's link values (`link_lines`), placed in order as far as they are asked
// for: the search stops at the last value asked about.
class LinkLines {
public:
    LinkLines(std::string_view page_text, std::span<const PageLink> links)
        : text_(page_text), links_(links), elsewhere_(page_text, links), lines_(links.size()) {}

    // The line of value `i`: the values up to it are placed first.
    [[nodiscard]] std::optional<std::uint64_t> line(std::size_t i) {
        for (; placed_ <= i && placed_ < links_.size(); ++placed_) place(placed_);
        return i < lines_.size() ? lines_[i] : std::nullopt;
    }

private:
    void place(std::size_t i) {
        const std::string_view value = links_[i].value;
        if (value.empty()) return;  // an empty text has no start
        const std::size_t place = links_[i].at;
        // A value written as read at its place, on or after the search position, is found at
        // the latest there, so the search ends before the next value's place.
        const bool at_place = place >= search_ && place <= text_.size() && text_.substr(place).starts_with(value);
        const std::size_t at = at_place ? find_from(text_, value, search_) : elsewhere(i);
        if (at == std::string_view::npos) return;
        line_ += line_feeds(text_.substr(counted_, at - counted_));
        counted_ = at;
        lines_[i] = line_;
        search_ = at + value.size();
    }

    // Where value `i`, which does not stand at its place (its references decoded, or passed by
    // the search), starts first from the search position on. A few such values are each looked
    // for in the rest of the text, what was found kept for the next search of the same text,
    // which never steps back: each reads the text about once. Past FEW_ELSEWHERE of them, where
    // each value starts for the last time is found for all at once, so that a value missing from
    // the rest of the text costs no scan of it.
    [[nodiscard]] std::size_t elsewhere(std::size_t i) {
        constexpr std::size_t NPOS = std::string_view::npos;
        const std::string_view value = links_[i].value;
        if (!automaton_) {
            // What a search from an earlier position found stands for this one unless the search
            // has passed it (the search position only grows).
            auto [known, added] = found_.try_emplace(value, find_from(text_, value, search_));
            if (!added && known->second != NPOS && known->second < search_) known->second = find_from(text_, value, search_);
            if (found_.size() <= FEW_ELSEWHERE) return known->second;
            automaton_ = true;
        }
        if (elsewhere_.last_start(i, search_) == LastStarts::NONE) return NPOS;
        return find_from(text_, value, search_);
    }

    static constexpr std::size_t FEW_ELSEWHERE = 8;

    std::string_view text_;
    std::span<const PageLink> links_;
    // By value, where a search of it found its first start (NPOS for none).
    std::unordered_map<std::string_view, std::size_t> found_;
    bool automaton_ = false;
    LastStartsOfLinks elsewhere_;
    std::vector<std::optional<std::uint64_t>> lines_;
    std::size_t placed_ = 0;   // the values placed so far
    std::uint64_t line_ = 1;
    std::size_t search_ = 0;
    std::size_t counted_ = 0;  // where the line feeds were counted up to
};

}  // namespace

std::vector<std::optional<std::uint64_t>> link_lines(std::string_view page_text, std::span<const PageLink> links) {
    LinkLines lines(page_text, links);
    std::vector<std::optional<std::uint64_t>> out;
    out.reserve(links.size());
    for (std::size_t i = 0; i < links.size(); ++i) out.push_back(lines.line(i));
    return out;
}

std::vector<diag::BrokenLink> find_broken_links(std::string_view start_folder, std::string_view page_path,
                                                std::string_view page_text, std::span<const PageLink> links,
                                                const FollowSettings& settings, TargetCache& cache,
                                                std::uint64_t lines_wanted) {
    std::vector<std::string> prefixes;
    prefixes.reserve(settings.prefixes.size());
    for (const std::string& prefix : settings.prefixes) prefixes.push_back(text::to_lower(prefix));
    auto excluded = [&](std::string_view text) {
        return std::any_of(settings.patterns.begin(), settings.patterns.end(),
                           [&](const Pattern& pattern) { return pattern.matches(text); });
    };

    // The lines of the links, placed only as far as a link of the page is found broken.
    LinkLines lines(page_text, links);
    std::vector<diag::BrokenLink> broken;
    std::unordered_set<std::string> reported;       // page keys of the targets given for this page
    std::unordered_set<TargetCache::Target> passed;  // the missing targets met on this page
    std::optional<std::string> page;
    // A value leads where it leads from every page of the folder: each is resolved once.
    const std::size_t slash = page_path.rfind('/');
    auto& folder = cache.folders[std::string(page_path.substr(0, slash == std::string_view::npos ? 0 : slash + 1))];
    // The target of a value that an Exclude pattern does not match as written.
    const auto target_of = [&](const std::string& value) -> std::optional<std::string> {
        LinkTarget target = resolve_link(page_path, value);
        LinkTarget::Local* local = std::get_if<LinkTarget::Local>(&target.value);
        if (local == nullptr) return std::nullopt;
        if (!settings.patterns.empty() && excluded(file_url(local->path))) return std::nullopt;
        if (!prefixes.empty()) {
            if (const auto relative = relative_link(start_folder, page_path, value)) {
                const std::string lowered = text::to_lower(without_parents(*relative));
                if (std::any_of(prefixes.begin(), prefixes.end(),
                                [&](const std::string& prefix) { return lowered.starts_with(prefix); }))
                    return std::nullopt;
            }
        }
        return std::move(local->path);
    };
    // The entry of a target in `exists`, looked up on disk the first time.
    const auto entry_of = [&](std::optional<std::string> path) -> TargetCache::Target {
        if (!path) return nullptr;
        auto cached = cache.exists.find(*path);
        if (cached == cache.exists.end()) {
            const bool exists = target_exists(*path);
            cached = cache.exists.emplace(std::move(*path), exists).first;
        }
        return &*cached;
    };
    for (std::size_t i = 0; i < links.size(); ++i) {
        const std::string& value = links[i].value;
        // A fragment of the page itself ("#name") names no file.
        if (!value.empty() && value.front() == '#') continue;
        TargetCache::Target target = nullptr;
        if (value.empty() || value.front() == '?') {
            // Another value that leads to the page itself ("", "?query") leads elsewhere from
            // each page of the folder: it is resolved for this page and not kept.
            if (!excluded(value)) target = entry_of(target_of(value));
        } else {
            auto [known, added] = folder.values.try_emplace(value, nullptr);
            if (added && !excluded(value)) {
                const std::string_view key = link_path_part(value);
                auto part = folder.parts.find(key);
                if (part == folder.parts.end()) part = folder.parts.emplace(key, entry_of(target_of(value))).first;
                known->second = part->second;
            }
            target = known->second;
        }
        if (target == nullptr || target->second) continue;
        // A missing target met before on this page was given (or passed over) then.
        if (!passed.insert(target).second) continue;
        const std::string& path = target->first;
        if (!reported.insert(forward_slashes(path)).second) continue;
        if (!page) page = relative_path(start_folder, page_path);
        diag::BrokenLink entry;
        if (broken.size() < lines_wanted) entry.line = lines.line(i);
        entry.page = *page;
        entry.link = value;
        entry.target = quorbel_format::utf8::lossy(path);
        entry.reason = target_is_folder(path) ? "a folder, not a file" : missing_reason(path);
        broken.push_back(std::move(entry));
    }
    return broken;
}

std::uint64_t broken_links_still_shown(std::uint64_t found, bool json) {
    if (json) return std::numeric_limits<std::uint64_t>::max();
    return SHOWN_BROKEN_LINKS - std::min(found, SHOWN_BROKEN_LINKS);
}

std::string broken_links_line(std::uint64_t count) {
    const std::string number = std::to_string(count);
    if (count > SHOWN_BROKEN_LINKS)
        return "warning: " + number + " broken links (the first " + std::to_string(SHOWN_BROKEN_LINKS) +
               " are shown above)";
    return "warning: " + number + (count == 1 ? " broken link" : " broken links") + " (see warnings above)";
}

void check_crawl_links(const std::vector<std::string>& pages, const FollowSettings& settings, bool json,
                       const EventTarget& target) {
    const std::string folder = start_folder(pages);
    const std::string current = current_folder();
    TargetCache cache;
    std::uint64_t count = 0;
    for (const std::string& page : pages) {
        if (is_text_path(page)) continue;  // a text page holds no link
        const auto bytes = read_file_nocase(std::filesystem::path(page));
        if (!bytes) continue;
        const charset::PageText text = charset::decode_page_bytes(*bytes);
        const std::string path = normalise_path(page, current);
        const std::vector<PageLink> links = page_links(text.text);
        for (const diag::BrokenLink& link : find_broken_links(folder, path, text.text, links, settings, cache,
                                                              broken_links_still_shown(count, json))) {
            ++count;
            if (json || count <= SHOWN_BROKEN_LINKS) target(lint::RunEvent::Diagnostic{diag::broken_link(link)});
        }
    }
    if (!json && count > 0) target(lint::RunEvent::Message{broken_links_line(count)});
}

}  // namespace quorbel::crawl
