#include "crawl/page_patterns.hpp"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "crawl/links.hpp"
#include "crawl/patterns.hpp"
#include "files/lookup.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::crawl {

namespace {

namespace utf8 = quorbel_format::utf8;

// The characters an expression writes with a backslash before them.
constexpr std::string_view SPECIAL = "\\.+*?()|[]{}^$";

// How deep the shared parts of the paths are factored out; below, the rest of each path is
// written whole.
constexpr std::size_t MAX_FACTOR_DEPTH = 24;

// The most paths of a page that get a wildcard each, and the most wildcards printed: past them,
// regular expressions.
constexpr std::size_t WILDCARD_PATHS = 4;
constexpr std::size_t MAX_WILDCARDS = 16;

// The memory the expressions checked together against the pages met may take when compiled.
constexpr std::int64_t SET_MEMORY = std::int64_t{64} << 20;

// A file URL cut before each '/': "file:", "/", "/", "/site", "/a.htm". The pieces view the URL.
using Pieces = std::vector<std::string_view>;

Pieces pieces_of(std::string_view url) {
    Pieces pieces;
    std::size_t start = 0;
    for (std::size_t slash = url.find('/'); slash != std::string_view::npos; slash = url.find('/', slash + 1)) {
        if (slash > start) pieces.push_back(url.substr(start, slash - start));
        start = slash;
    }
    if (start < url.size()) pieces.push_back(url.substr(start));
    return pieces;
}

// The pieces [begin, end) of one URL.
struct Run {
    const Pieces* pieces;
    std::size_t begin;
    std::size_t end;
    [[nodiscard]] std::size_t size() const { return end - begin; }
    [[nodiscard]] std::string_view at(std::size_t i) const { return (*pieces)[begin + i]; }
};

void append_literal(std::string& out, const Run& run, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) out += literal_expression(run.at(i));
}

// How many pieces all the runs share from their start, and then from their end (not counting
// the shared start twice).
std::pair<std::size_t, std::size_t> shared_ends(const std::vector<Run>& runs) {
    std::size_t shortest = runs.front().size();
    for (const Run& run : runs) shortest = std::min(shortest, run.size());
    const auto all_equal = [&runs](auto place) {
        return std::all_of(runs.begin(), runs.end(), [&](const Run& run) { return place(run) == place(runs.front()); });
    };
    std::size_t head = 0;
    while (head < shortest && all_equal([head](const Run& run) { return run.at(head); })) ++head;
    std::size_t tail = 0;
    while (tail < shortest - head && all_equal([tail](const Run& run) { return run.at(run.size() - 1 - tail); }))
        ++tail;
    return {head, tail};
}

// The expression that matches the distinct runs and nothing else: what they share at both ends
// written once, and between, an alternative for each first piece (in the order first met), each
// followed by the expression of what comes after it.
void factor(const std::vector<Run>& runs, std::size_t depth, std::string& out) {
    if (runs.size() == 1) {
        append_literal(out, runs.front(), 0, runs.front().size());
        return;
    }
    if (depth == MAX_FACTOR_DEPTH) {
        out += "(?:";
        for (std::size_t i = 0; i < runs.size(); ++i) {
            if (i > 0) out += '|';
            append_literal(out, runs[i], 0, runs[i].size());
        }
        out += ')';
        return;
    }
    const auto [head, tail] = shared_ends(runs);
    append_literal(out, runs.front(), 0, head);
    // The alternatives by their first piece; the empty rest is one of its own.
    std::vector<std::vector<Run>> groups;
    std::unordered_map<std::string_view, std::size_t> group_of;
    std::optional<std::size_t> empty;
    for (const Run& run : runs) {
        const Run rest{run.pieces, run.begin + head, run.end - tail};
        if (rest.size() == 0) {
            empty = groups.size();
            groups.emplace_back();
            continue;
        }
        const auto [found, fresh] = group_of.try_emplace(rest.at(0), groups.size());
        if (fresh) groups.emplace_back();
        groups[found->second].push_back(rest);
    }
    out += "(?:";
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (g > 0) out += '|';
        if (empty && *empty == g) continue;
        const std::vector<Run>& group = groups[g];
        if (group.size() == 1) {
            append_literal(out, group.front(), 0, group.front().size());
            continue;
        }
        out += literal_expression(group.front().at(0));
        std::vector<Run> after;
        after.reserve(group.size());
        for (const Run& run : group) after.push_back({run.pieces, run.begin + 1, run.end});
        factor(after, depth + 1, out);
    }
    out += ')';
    const Run& first = runs.front();
    append_literal(out, first, first.size() - tail, first.size());
}

// The forms of one page's expression: exact, the folders met in between, any folders in between.
struct Forms {
    std::string exact;
    std::string folders;
    std::string anywhere;
};

Forms forms_of(const std::vector<Pieces>& urls) {
    std::vector<Run> runs;
    runs.reserve(urls.size());
    for (const Pieces& pieces : urls) runs.push_back({&pieces, 0, pieces.size()});
    Forms forms;
    factor(runs, 0, forms.exact);
    if (runs.size() == 1) return forms;
    const auto [head, tail] = shared_ends(runs);
    std::string start;
    append_literal(start, runs.front(), 0, head);
    std::string end;
    append_literal(end, runs.front(), runs.front().size() - tail, runs.front().size());
    std::vector<std::string_view> between;
    std::unordered_set<std::string_view> met;
    bool direct = false;  // a path with nothing between the shared ends
    for (const Run& run : runs) {
        if (run.size() == head + tail) direct = true;
        for (std::size_t i = head; i < run.size() - tail; ++i)
            if (met.insert(run.at(i)).second) between.push_back(run.at(i));
    }
    forms.folders = start + "(?:";
    for (std::size_t i = 0; i < between.size(); ++i) {
        if (i > 0) forms.folders += '|';
        forms.folders += literal_expression(between[i]);
    }
    forms.folders += ")*" + end;
    forms.anywhere = start + (direct ? "(?s:/.*)?" : "(?s:/.*)") + end;
    return forms;
}

// A page met besides those named: its text as given (or a link to it as written) and its file
// URL (or that link again), and the page as named when it is left out besides.
struct Other {
    std::string given;
    std::string url;
    std::string page;
};

// Which of the expressions match none of the others (each whole, letter case included, as a
// walk matches a link or a source). All false when they cannot be compiled together.
std::vector<bool> match_none(const std::vector<std::string>& expressions, const std::vector<Other>& others) {
    std::vector<bool> none(expressions.size(), false);
    if (expressions.empty()) return none;
    RE2::Options options;
    options.set_log_errors(false);
    options.set_encoding(RE2::Options::EncodingUTF8);
    options.set_max_mem(SET_MEMORY);
    RE2::Set set(options, RE2::ANCHOR_BOTH);
    for (const std::string& expression : expressions)
        if (set.Add(expression, nullptr) < 0) return none;
    if (!set.Compile()) return none;
    std::fill(none.begin(), none.end(), true);
    std::vector<int> matched;
    for (const Other& other : others) {
        for (const std::string* text : {&other.url, &other.given}) {
            const std::string lossy = utf8::is_valid(*text) ? std::string() : utf8::lossy(*text);
            if (set.Match(lossy.empty() ? *text : lossy, &matched))
                for (const int i : matched) none[static_cast<std::size_t>(i)] = false;
        }
    }
    return none;
}

// Whether the text holds a control character (C0, DEL, C1), which a wildcard writes as it is.
bool holds_control(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const utf8::Decoded one = utf8::decode_one(text, at);
        if (one.valid && (one.value < 0x20 || (one.value >= 0x7F && one.value <= 0x9F))) return true;
        at += one.length;
    }
    return false;
}

// The wildcard patterns of the pages: "WC:C:" and the file URL of each path of a page of at most
// WILDCARD_PATHS paths, or for a page of more, what its paths share at both ends with "*" between
// (a "/" before it when no path goes straight from one end to the other); none when they are more
// than MAX_WILDCARDS, when one holds a control character, or when one matches a page met besides
// (a "*", "?" or "[" of a name is a wildcard there too).
std::optional<std::vector<std::string>> wildcard_patterns(const std::vector<std::vector<std::size_t>>& page_urls,
                                                          const std::vector<std::string>& urls,
                                                          const std::vector<Pieces>& pieces,
                                                          const std::vector<Other>& others) {
    std::vector<std::string> patterns;
    std::unordered_set<std::string> made;
    const auto add = [&](std::string pattern) {
        if (made.insert(pattern).second) patterns.push_back(std::move(pattern));
    };
    for (const std::vector<std::size_t>& own : page_urls) {
        if (own.size() <= WILDCARD_PATHS) {
            for (const std::size_t u : own) add("WC:C:" + urls[u]);
        } else {
            std::vector<Run> runs;
            runs.reserve(own.size());
            for (const std::size_t u : own) runs.push_back({&pieces[u], 0, pieces[u].size()});
            const auto [head, tail] = shared_ends(runs);
            const bool direct = std::any_of(runs.begin(), runs.end(),
                                            [head = head, tail = tail](const Run& run) { return run.size() == head + tail; });
            std::string pattern = "WC:C:";
            for (std::size_t i = 0; i < head; ++i) pattern += runs.front().at(i);
            pattern += direct ? "*" : "/*";
            for (std::size_t i = runs.front().size() - tail; i < runs.front().size(); ++i) pattern += runs.front().at(i);
            add(std::move(pattern));
        }
        if (patterns.size() > MAX_WILDCARDS) return std::nullopt;
    }
    std::vector<Pattern> compiled;
    for (const std::string& pattern : patterns) {
        if (holds_control(pattern)) return std::nullopt;
        auto wildcard = compile_pattern(pattern);
        if (!wildcard) return std::nullopt;
        compiled.push_back(std::move(*wildcard));
    }
    for (const Other& other : others) {
        for (const Pattern& pattern : compiled)
            if (pattern.matches(other.url) || pattern.matches(other.given)) return std::nullopt;
    }
    return patterns;
}

// The pages met that the patterns leave out besides, each once, as named.
std::vector<std::string> left_out_besides(const std::vector<std::string>& patterns, const std::vector<Other>& others,
                                          std::string_view current) {
    std::vector<Pattern> compiled;
    for (const std::string& text : patterns)
        if (auto pattern = compile_pattern(text)) compiled.push_back(std::move(*pattern));
    std::vector<std::string> also;
    std::unordered_set<std::string> named;
    for (const Other& other : others) {
        if (std::any_of(compiled.begin(), compiled.end(), [&other](const Pattern& pattern) {
                return pattern.matches(other.url) || pattern.matches(other.given);
            }) &&
            named.insert(normalise_path(other.page, current)).second)
            also.push_back(other.page);
    }
    return also;
}

// The chosen expression of a page, and whether it is its exact form.
struct Choice {
    std::string expression;
    bool exact = true;
};

}  // namespace

std::string literal_expression(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t at = 0; at < text.size();) {
        const utf8::Decoded one = utf8::decode_one(text, at);
        const bool control = one.valid && (one.value < 0x20 || (one.value >= 0x7F && one.value <= 0x9F));
        if (!one.valid || control) {
            static constexpr std::string_view HEX = "0123456789ABCDEF";
            const char32_t value = one.valid ? one.value : utf8::REPLACEMENT;
            std::string digits;
            for (char32_t v = value; v != 0 || digits.empty(); v >>= 4) digits.insert(digits.begin(), HEX[v & 0xF]);
            if (digits.size() == 1) digits.insert(digits.begin(), '0');
            out.append("\\x{").append(digits).push_back('}');
        } else {
            if (one.length == 1 && SPECIAL.find(text[at]) != std::string_view::npos) out += '\\';
            out.append(text.substr(at, one.length));
        }
        at += one.length;
    }
    return out;
}

PageExclusion exclusion_of(const std::vector<PagePaths>& pages, const std::vector<std::string>& met,
                           std::string_view current, const std::vector<WrittenLink>& links) {
    // The distinct paths of each page (made absolute and normalised), each with the first page
    // that has it, and their file URLs.
    std::vector<std::string> urls;  // owned; the pieces view them
    std::vector<std::vector<std::size_t>> page_urls;
    std::unordered_set<std::string> named;
    for (const PagePaths& paths : pages) {
        std::vector<std::size_t> own;
        for (const std::string& path : paths) {
            std::string normal = normalise_path(path, current);
            if (!named.insert(normal).second) continue;
            own.push_back(urls.size());
            urls.push_back(file_url(normal));
        }
        if (!own.empty()) page_urls.push_back(std::move(own));
    }
    PageExclusion exclusion;
    if (page_urls.empty()) return exclusion;
    std::vector<Pieces> pieces;
    pieces.reserve(urls.size());
    for (const std::string& url : urls) pieces.push_back(pieces_of(url));

    // The pages met besides, each path once (two paths may have one URL: bytes that are not
    // UTF-8 are U+FFFD in both).
    std::vector<Other> others;
    std::unordered_set<std::string> seen;
    for (const std::string& given : met) {
        std::string normal = normalise_path(given, current);
        if (named.contains(normal) || !seen.insert(normal).second) continue;
        others.push_back({given, file_url(normal), given});
    }
    // The links as written that lead to them, which a walk matches too. One written as the file
    // URL of a page named is left out by every pattern that leaves out that page: it is named,
    // and the patterns are chosen by the others.
    std::vector<Other> every = others;
    const std::unordered_set<std::string_view> named_urls(urls.begin(), urls.end());
    std::unordered_set<std::string_view> written;
    for (const WrittenLink& link : links) {
        if (named.contains(normalise_path(link.page, current)) || !written.insert(link.text).second) continue;
        every.push_back({link.text, link.text, link.page});
        if (!named_urls.contains(link.text)) others.push_back(every.back());
    }

    // Wildcards, which the css engine reads too, when few serve and they leave in every page met.
    if (auto wildcards = wildcard_patterns(page_urls, urls, pieces, others)) {
        exclusion.patterns = std::move(*wildcards);
        // They match none of the others: only the links written as a URL named can be left out.
        if (every.size() > others.size()) exclusion.also = left_out_besides(exclusion.patterns, every, current);
        return exclusion;
    }

    // Each page's forms; the shorter ones checked against the pages met, all at once.
    std::vector<Forms> forms;
    forms.reserve(page_urls.size());
    for (const std::vector<std::size_t>& own : page_urls) {
        std::vector<Pieces> page_pieces;
        page_pieces.reserve(own.size());
        for (const std::size_t u : own) page_pieces.push_back(pieces[u]);
        forms.push_back(forms_of(page_pieces));
    }
    const auto long_form = [&forms](std::size_t p) {
        return forms[p].exact.size() > SHORT_FORM_BYTES && !forms[p].folders.empty();
    };
    std::vector<std::string> checked;
    std::vector<std::size_t> folders_at(forms.size(), SIZE_MAX);
    std::vector<std::size_t> anywhere_at(forms.size(), SIZE_MAX);
    for (std::size_t p = 0; p < forms.size(); ++p) {
        if (!long_form(p)) continue;
        if (forms[p].folders.size() <= PATTERN_BYTES) {
            folders_at[p] = checked.size();
            checked.push_back(forms[p].folders);
        }
        anywhere_at[p] = checked.size();
        checked.push_back(forms[p].anywhere);
    }
    const std::vector<bool> clean = match_none(checked, others);
    const auto holds = [&clean](std::size_t at) { return at != SIZE_MAX && clean[at]; };

    std::vector<Choice> choices;
    choices.reserve(forms.size());
    for (std::size_t p = 0; p < forms.size(); ++p) {
        Forms& f = forms[p];
        if (!long_form(p)) {
            choices.push_back({std::move(f.exact), true});
        } else if (holds(folders_at[p]) && f.folders.size() <= SHORT_FORM_BYTES) {
            choices.push_back({std::move(f.folders), false});
        } else if (holds(anywhere_at[p])) {
            choices.push_back({std::move(f.anywhere), false});
        } else if (f.exact.size() <= PATTERN_BYTES) {
            choices.push_back({std::move(f.exact), true});
        } else if (holds(folders_at[p])) {
            choices.push_back({std::move(f.folders), false});
        } else {
            choices.push_back({std::move(f.anywhere), false});  // the pages it leaves out besides are named
        }
    }

    // The expressions in page order: the URLs of consecutive exact pages factored together, or,
    // when that is past what a pattern holds, in runs of pages whose exact forms add up to no
    // more than it.
    std::vector<std::string> items;
    std::vector<std::size_t> gathered;  // consecutive exact pages
    const auto factored = [&](std::size_t from, std::size_t to) {
        std::vector<Run> runs;
        for (std::size_t i = from; i < to; ++i)
            for (const std::size_t u : page_urls[gathered[i]]) runs.push_back({&pieces[u], 0, pieces[u].size()});
        std::string expression;
        factor(runs, 0, expression);
        return expression;
    };
    const auto flush = [&] {
        if (gathered.empty()) return;
        std::string all = factored(0, gathered.size());
        if (all.size() <= PATTERN_BYTES) {
            items.push_back(std::move(all));
        } else {
            std::size_t from = 0;
            std::size_t sum = 0;
            for (std::size_t i = 0; i < gathered.size(); ++i) {
                const std::size_t size = choices[gathered[i]].expression.size();
                if (i > from && sum + size > PATTERN_BYTES) {
                    items.push_back(factored(from, i));
                    from = i;
                    sum = 0;
                }
                sum += size;
            }
            items.push_back(factored(from, gathered.size()));
        }
        gathered.clear();
    };
    for (std::size_t p = 0; p < choices.size(); ++p) {
        if (choices[p].exact) {
            gathered.push_back(p);
            continue;
        }
        flush();
        items.push_back(std::move(choices[p].expression));
    }
    flush();

    // The patterns: the expressions joined as alternatives while they fit one.
    std::string body;
    for (std::string& item : items) {
        if (!body.empty() && body.size() + 1 + item.size() > PATTERN_BYTES) {
            exclusion.patterns.push_back("RE:C:" + body);
            body.clear();
        }
        if (!body.empty()) body += '|';
        body += item;
    }
    if (!body.empty()) exclusion.patterns.push_back("RE:C:" + body);

    exclusion.also = left_out_besides(exclusion.patterns, every, current);
    return exclusion;
}

}  // namespace quorbel::crawl
