#include "crawl/check.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "charset/decode.hpp"
#include "crawl/links.hpp"
#include "crawl/nocase.hpp"
#include "crawl/patterns.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::crawl {

namespace {

// Which of a set of texts occur anywhere in a text: one pass over the text through an automaton
// of the texts' bytes (a trie with fallback edges), each text marked once.
class Occurrences {
public:
    explicit Occurrences(const std::vector<std::string_view>& texts) : nodes_(1) {
        for (std::size_t i = 0; i < texts.size(); ++i) add(texts[i], static_cast<std::uint32_t>(i));
        link();
        found_.assign(texts.size(), false);
    }

    void scan(std::string_view text) {
        std::uint32_t state = 0;
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            for (;;) {
                if (const auto next = child(state, byte)) {
                    state = *next;
                    break;
                }
                if (state == 0) break;
                state = nodes_[state].fallback;
            }
            // The texts that end here: this node's and those of its chain of fallbacks, up to
            // the first node marked before (its chain was marked with it).
            for (std::uint32_t n = nodes_[state].text == NONE ? nodes_[state].output : state; n != 0 && !nodes_[n].marked;
                 n = nodes_[n].output) {
                nodes_[n].marked = true;
                found_[nodes_[n].text] = true;
            }
        }
    }

    [[nodiscard]] bool found(std::size_t index) const { return found_[index]; }

private:
    static constexpr std::uint32_t NONE = 0xFFFFFFFFu;
    struct Node {
        std::uint32_t fallback = 0;
        std::uint32_t output = 0;  // the nearest node down the fallbacks that ends a text, 0 for none
        std::uint32_t text = NONE;
        bool marked = false;
        std::vector<std::pair<unsigned char, std::uint32_t>> children;
    };

    static std::uint64_t key(std::uint32_t node, unsigned char byte) { return (std::uint64_t{node} << 8) | byte; }

    [[nodiscard]] std::optional<std::uint32_t> child(std::uint32_t node, unsigned char byte) const {
        const auto it = edges_.find(key(node, byte));
        if (it == edges_.end()) return std::nullopt;
        return it->second;
    }

    void add(std::string_view text, std::uint32_t index) {
        std::uint32_t node = 0;
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (const auto next = child(node, byte)) {
                node = *next;
                continue;
            }
            const auto created = static_cast<std::uint32_t>(nodes_.size());
            nodes_.emplace_back();
            nodes_[node].children.emplace_back(byte, created);
            edges_.emplace(key(node, byte), created);
            node = created;
        }
        if (nodes_[node].text == NONE) nodes_[node].text = index;
    }

    // The fallback of each node: the node of its longest proper suffix in the trie.
    void link() {
        std::deque<std::uint32_t> queue;
        for (const auto& [byte, c] : nodes_[0].children) queue.push_back(c);
        while (!queue.empty()) {
            const std::uint32_t node = queue.front();
            queue.pop_front();
            const std::uint32_t fallback = nodes_[node].fallback;
            nodes_[node].output = nodes_[fallback].text != NONE ? fallback : nodes_[fallback].output;
            for (const auto& [byte, c] : nodes_[node].children) {
                std::uint32_t f = fallback;
                std::optional<std::uint32_t> target;
                for (;;) {
                    target = child(f, byte);
                    if (target || f == 0) break;
                    f = nodes_[f].fallback;
                }
                nodes_[c].fallback = target && *target != c ? *target : 0;
                queue.push_back(c);
            }
        }
    }

    std::vector<Node> nodes_;
    std::unordered_map<std::uint64_t, std::uint32_t> edges_;
    std::vector<bool> found_;
};

bool is_regular(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

bool is_folder(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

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

// The text without its leading "../".
std::string_view without_parents(std::string_view text) {
    while (text.starts_with("../")) text.remove_prefix(3);
    return text;
}

}  // namespace

std::vector<std::optional<std::uint64_t>> link_lines(std::string_view page_text, const std::vector<std::string>& values) {
    // Each distinct value once; whether it occurs in the page at all, found in one pass.
    std::unordered_map<std::string_view, std::size_t> index;
    std::vector<std::string_view> distinct;
    std::vector<std::size_t> value_index(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto [it, added] = index.try_emplace(values[i], distinct.size());
        if (added) distinct.push_back(values[i]);
        value_index[i] = it->second;
    }
    Occurrences occurrences(distinct);
    occurrences.scan(page_text);

    // A value once not found from a position is not found from any later one.
    std::vector<bool> gone(distinct.size(), false);
    std::vector<std::optional<std::uint64_t>> lines(values.size());
    std::uint64_t line = 1;
    std::size_t search = 0;
    std::size_t counted = 0;  // where the line feeds were counted up to
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::size_t v = value_index[i];
        if (!occurrences.found(v) || gone[v]) continue;
        const std::size_t at = page_text.find(values[i], search);
        if (at == std::string_view::npos) {
            gone[v] = true;
            continue;
        }
        line += static_cast<std::uint64_t>(std::count(page_text.begin() + static_cast<std::ptrdiff_t>(counted),
                                                      page_text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
        counted = at;
        lines[i] = line;
        search = at + values[i].size();
    }
    return lines;
}

std::vector<diag::BrokenLink> find_broken_links(std::string_view start_folder, std::string_view page_path,
                                                std::string_view page_text, const FollowSettings& settings,
                                                TargetCache& cache) {
    std::vector<std::string> prefixes;
    prefixes.reserve(settings.prefixes.size());
    for (const std::string& prefix : settings.prefixes) prefixes.push_back(text::to_lower(prefix));
    auto excluded = [&](std::string_view text) {
        return std::any_of(settings.patterns.begin(), settings.patterns.end(),
                           [&](const Pattern& pattern) { return pattern.matches(text); });
    };

    const std::vector<std::string> values = page_links(page_text);
    // The lines of the links, placed only once a link of the page is found broken.
    std::optional<std::vector<std::optional<std::uint64_t>>> lines;
    std::vector<diag::BrokenLink> broken;
    std::unordered_set<std::string> reported;  // page keys of the targets given for this page
    std::optional<std::string> page;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string& value = values[i];
        if (excluded(value)) continue;
        const LinkTarget target = resolve_link(page_path, value);
        const LinkTarget::Local* local = target.local();
        if (local == nullptr || excluded(file_url(local->path))) continue;
        if (const auto relative = relative_link(start_folder, page_path, value)) {
            const std::string lowered = text::to_lower(without_parents(*relative));
            if (std::any_of(prefixes.begin(), prefixes.end(),
                            [&](const std::string& prefix) { return lowered.starts_with(prefix); }))
                continue;
        }
        std::string key = forward_slashes(local->path);
        auto cached = cache.find(key);
        if (cached == cache.end()) cached = cache.emplace(key, target_exists(local->path)).first;
        if (cached->second) continue;
        if (!reported.insert(std::move(key)).second) continue;
        if (!page) page = relative_path(start_folder, page_path);
        diag::BrokenLink entry;
        if (!lines) lines = link_lines(page_text, values);
        entry.line = (*lines)[i];
        entry.page = *page;
        entry.link = value;
        entry.target = quorbel_format::utf8::lossy(local->path);
        entry.reason = target_is_folder(local->path) ? "a folder, not a file" : "file not found";
        broken.push_back(std::move(entry));
    }
    return broken;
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
        const auto bytes = read_file_nocase(std::filesystem::path(page));
        if (!bytes) continue;
        const charset::PageText text = charset::decode_page_bytes(*bytes);
        const std::string path = normalise_path(page, current);
        for (const diag::BrokenLink& link : find_broken_links(folder, path, text.text, settings, cache)) {
            ++count;
            if (json || count <= SHOWN_BROKEN_LINKS) target(lint::RunEvent::Diagnostic{diag::broken_link(link)});
        }
    }
    if (!json && count > 0) target(lint::RunEvent::Message{broken_links_line(count)});
}

}  // namespace quorbel::crawl
