#include "legacy.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "charset/decode.hpp"
#include "conv/kind.hpp"
#include "conv/link/files.hpp"
#include "crawl/check.hpp"
#include "crawl/links.hpp"
#include "crawl/named.hpp"
#include "crawl/page_patterns.hpp"
#include "crawl/patterns.hpp"
#include "crawl/sources.hpp"
#include "files/lookup.hpp"
#include "diag.hpp"
#include "files/place.hpp"
#include "diag/paths.hpp"
#include "diag/timings.hpp"
#include "html/reader.hpp"
#include "html/text_page.hpp"
#include "quorbel_format/utf8.hpp"
#include "sdoc/legacy.hpp"
#include "text.hpp"

namespace quorbel::legacy {

namespace {

using EventTarget = std::function<void(const lint::RunEvent&)>;

constexpr std::uint32_t NO_REFERRER = 0xFFFFFFFFu;

tl::unexpected<diag::RunError> fail(std::string text) { return tl::unexpected(diag::RunError{std::move(text)}); }

std::string noun(std::uint64_t count, std::string_view one, std::string_view many) {
    return std::string(count == 1 ? one : many);
}

// The path as the caller gave it, as text.
std::string path_text(const std::string& path) { return quorbel_format::utf8::lossy(path); }

// The page's path relative to the start folder when it lies under it, else the absolute path.
std::string display_name(const std::string& absolute, const std::optional<std::string>& start) {
    if (start) {
        std::string folder = *start;
        if (!folder.ends_with('/')) folder.push_back('/');
        if (absolute.starts_with(folder) && absolute.size() > folder.size())
            return path_text(absolute.substr(folder.size()));
    }
    return path_text(absolute);
}

// The last component of a path, empty when it has none.
std::string last_component(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return path_text(slash == std::string::npos ? path : path.substr(slash + 1));
}

std::string_view without_parents(std::string_view text) {
    while (text.starts_with("../")) text.remove_prefix(3);
    return text;
}

// The charset name the document answers, as a text that lives for the program.
std::string_view lasting_charset_name(const std::string& name) {
    for (std::uint8_t charset = 0; charset <= 2; ++charset)
        if (sdoc::charset_name(charset) == name) return sdoc::charset_name(charset);
    return "UTF-8";
}

// What the page loop hands on: the pages read, packed, and the charset and title of the first.
struct BuiltPages {
    std::vector<PackedPage> pages;
    cli::PageCharset first_charset = cli::PageCharset::Latin1;
    std::optional<std::string> title;
};

diag::RunResult<BuiltPages> build_pages(conv::PageSink& feed, const std::vector<std::string>& paths,
                                        const std::optional<std::string>& start, const crawl::FollowSettings& settings,
                                        const cli::ConvertOptions& options, const TextReading& reading,
                                        const EventTarget& target) {
    BuiltPages built;
    built.pages.reserve(paths.size());
    const bool diagnostics = options.json || !options.quiet;
    // The files the pages name, when the feed wants them: from the page's one read.
    const bool names = feed.wants_names();
    crawl::TargetCache cache;
    std::vector<crawl::PageLink> links;  // the first of them of the page being read
    std::uint64_t broken = 0;
    std::unordered_set<std::string> warned;  // the unreadable charsets warned of
    const std::string current = crawl::current_folder();
    for (std::size_t index = 0; index < paths.size(); ++index) {
        const std::string& given = paths[index];
        std::string absolute = crawl::normalise_path(given, current);
        const std::string name = display_name(absolute, start);
        target(lint::RunEvent::PageProgress{index + 1, paths.size(), name});

        auto url = conv::link::source_url(given);
        const bool has_url = url.has_value();
        const std::string address = url ? std::move(*url) : path_text(given);
        quorbel_format::Bytes bytes;
        bool text_page = false;
        charset::PageText decoded;
        {
            const diag::PhaseTimer timer(diag::Phase::Read);
            auto read = crawl::read_file_nocase(std::filesystem::path(given));
            if (!read) return fail(diag::cannot_read_page(std::filesystem::path(given), read.error().text));
            bytes = std::move(*read);
            // A file that is no text is no page: nothing is written of the document.
            if (const auto found = conv::kind::not_text(bytes)) {
                return fail(diag::not_text_page(std::filesystem::path(given), conv::kind::not_text_what(*found),
                                                conv::kind::not_text_fix(found->kind), std::nullopt));
            }
            // A text page is read as the css engine reads it, never as HTML.
            text_page = has_url && conv::kind::is_text_page(address, bytes, reading.sniff);
            if (!text_page) decoded = charset::decode_page_bytes(bytes);
        }
        // The file read: the path as given, or the one found without regard to letter case.
        std::optional<std::filesystem::path> read_path = std::filesystem::path(given);
        std::optional<files::FileId> identity = files::of_path(*read_path);
        if (!identity && (read_path = crawl::find_path_nocase(given))) identity = files::of_path(*read_path);
        if (identity) feed.file_read(read_path->native(), *identity, files::InputRole::Page);
        if (!text_page && decoded.choice.unreadable &&
            warned.insert(text::to_lower(*decoded.choice.unreadable)).second) {
            const std::string warning = diag::unreadable_charset(path_text(given), *decoded.choice.unreadable,
                                                                 decoded.charset == cli::PageCharset::Utf8);
            target(lint::RunEvent::Message{warning});
        }

        conv::ObservedPage observed;
        observed.outcome = text_page ? conv::PageOutcome::Text : conv::PageOutcome::Html;
        observed.bytes = quorbel_format::ByteView(bytes);
        observed.address = quorbel_format::as_bytes(address);
        observed.page_number = static_cast<std::uint32_t>(index);
        observed.depth = 0;
        observed.referrer = NO_REFERRER;
        feed.page(observed);

        if (text_page) {
            html::TextPage text = [&] {
                const diag::PhaseTimer timer(diag::Phase::Dom);
                return html::read_text_page(bytes, reading.lines);
            }();
            // A Palm Doc text starts each block on a line of its own already.
            if (index + 1 < paths.size() && options.format != cli::OutputFormat::Doc) html::end_open_line(text);
            if (index == 0) built.first_charset = text.unicode ? cli::PageCharset::Utf8 : cli::PageCharset::Cp1252;
            name_anchors(text.page.blocks, index);
            built.pages.push_back(PackedPage{std::move(absolute), html::PackedBlocks(text.page.blocks), identity});
            continue;
        }
        if (index == 0) built.first_charset = decoded.charset;

        // The page's one read also gives its links, for the broken ones: written over those of
        // the pages before, whose texts keep their room.
        std::size_t link_count = 0;
        html::LegacyPage read;
        {
            const diag::PhaseTimer timer(diag::Phase::Dom);
            html::StartTagSeen seen;
            html::StyleTextSeen style_seen;
            const auto on_name = [&feed, &absolute](std::string_view value, files::InputRole role) {
                feed.file_named(absolute, value, role);
            };
            const auto on_style = [&feed, &absolute](std::string_view css) { feed.style_named(absolute, css); };
            if (diagnostics || names) {
                seen = [&links, &link_count, diagnostics, names, &on_name, &on_style](const html::StartTag& tag) {
                    if (names) crawl::each_tag_name(tag, on_name, on_style);
                    if (!diagnostics) return;
                    const html::Attribute* link = crawl::link_attribute(tag);
                    if (link == nullptr) return;
                    if (link_count == links.size()) links.emplace_back();
                    links[link_count].value.assign(link->value);
                    links[link_count].at = link->value_at;
                    ++link_count;
                };
            }
            if (names) style_seen = on_style;
            read = html::parse_page(decoded.text, seen, style_seen);
        }
        if (diagnostics) {
            const std::span<const crawl::PageLink> page_links(links.data(), link_count);
            for (const diag::BrokenLink& link :
                 crawl::find_broken_links(start.value_or(std::string()), absolute, decoded.text, page_links, settings,
                                          cache, crawl::broken_links_still_shown(broken, options.json))) {
                ++broken;
                if (options.json || broken <= crawl::SHOWN_BROKEN_LINKS) {
                    const lint::Diagnostic diagnostic = diag::broken_link(link);
                    target(lint::RunEvent::Diagnostic{diagnostic});
                }
            }
        }
        // Held packed until written: the tree is freed here, and the next page's reuses its room.
        if (index == 0) built.title = std::move(read.title);
        if (index + 1 < paths.size()) html::end_open_line(read.blocks);
        name_anchors(read.blocks, index);
        built.pages.push_back(PackedPage{std::move(absolute), html::PackedBlocks(read.blocks), identity});
    }
    if (broken > 0 && !options.json) target(lint::RunEvent::Message{crawl::broken_links_line(broken)});
    return built;
}

// Warns of the images the document leaves out: each source once, in order.
void report_images(const std::vector<std::string>& sources, bool json, const EventTarget& target) {
    const std::vector<std::string_view> distinct = distinct_images(sources);
    std::uint64_t shown = 0;
    for (const std::string_view source : distinct) {
        if (!json && shown == SHOWN_WARNINGS) break;
        const std::string warning =
            diag::render_message("warning", "the legacy engine draws no image: this one is left out",
                                 {{"image", source}, {"reason", "its records are not written by the legacy engine"}});
        target(lint::RunEvent::Message{warning});
        ++shown;
    }
    if (shown < distinct.size()) {
        const std::string line = "warning: " + std::to_string(distinct.size()) + " " +
                                 noun(distinct.size(), "image", "images") + " left out, " + std::to_string(shown) +
                                 " shown";
        target(lint::RunEvent::Message{line});
    }
}

// The word of --charset that names a charset.
std::string_view charset_word(cli::PageCharset charset) {
    switch (charset) {
        case cli::PageCharset::Latin1: return "latin1";
        case cli::PageCharset::Cp1252: return "cp1252";
        case cli::PageCharset::Utf8: return "utf8";
        case cli::PageCharset::Auto: break;
    }
    return "auto";
}

// The warning of a document whose text holds characters written "?" (those its charset lacks,
// and those that stand for a byte windows-1252 leaves undefined): how many, on which pages (the
// first COUNTED_PAGES_NAMED), and the fix.
std::string replaced_warning(const sdoc::LegacyDocument& written, const std::vector<std::string>& pages,
                             const std::optional<std::string>& start, const cli::ConvertOptions& options) {
    std::uint64_t lacking = 0;
    std::uint64_t undefined = 0;
    for (const sdoc::ReplacedOnPage& page : written.replaced) {
        lacking += page.characters;
        undefined += page.undefined;
    }
    const bool doc = options.format == cli::OutputFormat::Doc;
    const std::string charset = doc ? "windows-1252" : std::string(written.charset_name);
    const std::string message = diag::question_marks_message(lacking, undefined, charset);
    // The fields view these texts.
    std::vector<diag::MessageField> fields;
    std::string named;
    const std::string option = doc ? "--format doc" : "--charset " + std::string(charset_word(options.charset));
    std::string fix;
    if (!doc) {
        // Only the pages named need a name.
        const std::string current = crawl::current_folder();
        std::vector<diag::PageCount> counted;
        for (const sdoc::ReplacedOnPage& page : written.replaced) {
            if (page.page >= pages.size()) continue;
            std::string name;
            if (counted.size() < diag::COUNTED_PAGES_NAMED)
                name = display_name(crawl::normalise_path(pages[page.page], current), start);
            counted.push_back({std::move(name), page.characters + page.undefined});
        }
        named = diag::counted_pages(counted, diag::COUNTED_PAGES_NAMED);
        fields.emplace_back("pages", named);
    }
    // Only a charset given lacks characters: --charset, or the windows-1252 of a Palm Doc text.
    if (lacking != 0) {
        fields.emplace_back("option", option);
        fix = doc ? "write a dErev document (without --format doc), whose charset holds every character"
                  : "convert with --charset utf8, which holds every character (or without --charset, and the program "
                    "chooses a charset that holds them)";
    }
    if (undefined != 0) fix += (fix.empty() ? "" : "; and ") + std::string(diag::UNDEFINED_BYTES_FIX);
    fields.emplace_back("fix", fix);
    return diag::render_message("warning", message, fields);
}

// The options only the legacy engine honours that are in force, joined by " and ".
std::string legacy_only_options(const cli::ConvertOptions& options) {
    std::vector<std::string_view> named;
    if (options.format == cli::OutputFormat::Doc) named.emplace_back("--format doc");
    if (options.charset != cli::PageCharset::Auto) named.emplace_back("--charset");
    if (options.show_urls) named.emplace_back("--show-urls");
    std::string out;
    for (std::size_t i = 0; i < named.size(); ++i) {
        if (i > 0) out.append(i + 1 == named.size() ? " and " : ", ");
        out.append(named[i]);
    }
    return out;
}

// What the patterns of a fix leave out besides the pages named: "the pattern also leaves out {n}
// other page(s) the run met: {path}, ..." ("the patterns also leave out" for several) with the
// first ALSO_NAMED pages (absolute), then "and {n} more".
std::string also_text(const std::vector<std::string>& also, std::size_t patterns, const std::string& current) {
    std::string text = (patterns == 1 ? "the pattern also leaves out " : "the patterns also leave out ") +
                       std::to_string(also.size()) +
                       (also.size() == 1 ? " other page" : " other pages") + " the run met: ";
    for (std::size_t i = 0; i < also.size() && i < ALSO_NAMED; ++i) {
        if (i > 0) text.append(i + 1 == also.size() ? " and " : ", ");
        text.append(path_text(crawl::normalise_path(also[i], current)));
    }
    if (also.size() > ALSO_NAMED) text.append(" and ").append(std::to_string(also.size() - ALSO_NAMED)).append(" more");
    return text;
}

// Whether a source is left that none of the patterns leaves out (or no source is known).
bool source_left(const std::vector<std::string>& patterns, const FailureAdvice& advice, const std::string& current) {
    if (advice.sources.empty()) return true;
    std::vector<crawl::Pattern> compiled;
    compiled.reserve(patterns.size());
    for (const std::string& text : patterns) {
        auto pattern = crawl::compile_pattern(text);
        if (pattern) compiled.push_back(std::move(*pattern));  // the patterns printed always compile
    }
    return std::any_of(advice.sources.begin(), advice.sources.end(), [&](const std::string& source) {
        return std::none_of(compiled.begin(), compiled.end(),
                            [&](const crawl::Pattern& p) { return crawl::leaves_out(p, source, current); });
    });
}

// The text of a writer's failure: its message alone, or for a range error met on a page the
// message with the page (as given), the first words of its table (and so for each later page
// whose tables do not fit) and the fix.
std::string failure_text(const sdoc::WriteFailure& failure, const std::vector<std::string>& pages,
                         const FailureAdvice& advice, const cli::ConvertOptions& options) {
    if (!failure.page || *failure.page >= pages.size()) return failure.message;
    // Each page met, as given, with the first words of its table.
    std::vector<std::string> given{pages[*failure.page]};
    std::vector<std::string> words{failure.table_words.value_or(std::string())};
    for (const sdoc::TablePlace& later : failure.later_tables) {
        if (later.page >= pages.size()) continue;
        given.push_back(pages[later.page]);
        words.push_back(later.table_words);
    }
    // The fields view these texts.
    std::vector<std::string> files;
    files.reserve(given.size());
    for (const std::string& page : given) files.push_back(path_text(page));
    const std::string fix = failure_fix(given, failure.table_words.has_value(), pages, advice, options);
    std::string more;
    std::vector<diag::MessageField> fields;
    for (std::size_t i = 0; i < files.size() && i < TABLE_PAGES_NAMED; ++i) {
        fields.emplace_back("file", files[i]);
        if (!words[i].empty()) fields.emplace_back("table", words[i]);
    }
    if (files.size() > TABLE_PAGES_NAMED) {
        more = std::to_string(files.size() - TABLE_PAGES_NAMED) + " more pages, which the fix leaves out too";
        fields.emplace_back("more", more);
    }
    if (!fix.empty()) fields.emplace_back("fix", fix);
    return diag::render_message("error", failure.message, fields);
}

}  // namespace

std::vector<std::string_view> distinct_images(const std::vector<std::string>& sources) {
    std::unordered_set<std::string_view> seen;
    std::vector<std::string_view> distinct;
    for (const std::string& source : sources)
        if (seen.insert(source).second) distinct.push_back(source);
    return distinct;
}

std::string failure_fix(std::span<const std::string> given, bool table_quantity, std::span<const std::string> document,
                        const FailureAdvice& advice, const cli::ConvertOptions& options) {
    std::vector<std::string> ways;
    if (table_quantity) {
        const std::string current = crawl::current_folder();
        // Each page once, however it is named, with the other paths that lead to its file.
        std::vector<crawl::PagePaths> named;
        std::unordered_set<std::string> seen;
        for (const std::string& page : given) {
            if (!seen.insert(crawl::normalise_path(page, current)).second) continue;
            crawl::PagePaths& paths = named.emplace_back(1, page);
            if (const auto other = advice.other_paths.find(page); other != advice.other_paths.end())
                paths.insert(paths.end(), other->second.begin(), other->second.end());
        }
        // Every page the run met, which the patterns must leave in.
        std::vector<std::string> met(document.begin(), document.end());
        for (const auto& [page, paths] : advice.other_paths) met.insert(met.end(), paths.begin(), paths.end());
        met.insert(met.end(), advice.sources.begin(), advice.sources.end());
        met.insert(met.end(), advice.unreadable.begin(), advice.unreadable.end());
        const crawl::PageExclusion exclusion = crawl::exclusion_of(named, met, current, advice.written_links);
        if (!exclusion.patterns.empty() && source_left(exclusion.patterns, advice, current)) {
            std::string way = named.size() == 1 ? "leave that page out with" : "leave those pages out with";
            for (const std::string& pattern : exclusion.patterns)
                way.append(" --exclude ").append(diag::shell_value(pattern));
            if (!exclusion.also.empty()) way.append(" (").append(also_text(exclusion.also, exclusion.patterns.size(), current)).append(")");
            ways.push_back(std::move(way));
        }
    } else {
        ways.emplace_back(
            "convert the pages in several documents (the .ixl list that 'quorbel-builder init' writes splits a site)");
    }
    if (!advice.css_refused) {
        const std::string unported = legacy_only_options(options);
        ways.push_back(unported.empty() ? "convert with --engine css"
                                        : "convert with the css engine, without " + unported);
    }
    std::string fix;
    for (const std::string& way : ways) {
        if (!fix.empty()) fix.append(", or ");
        fix.append(way);
    }
    return fix;
}

std::string failure_fix(std::string_view given, bool table_quantity, std::span<const std::string> document,
                        const FailureAdvice& advice, const cli::ConvertOptions& options) {
    const std::string page(given);
    return failure_fix(std::span<const std::string>(&page, 1), table_quantity, document, advice, options);
}

std::optional<std::string> start_folder(const std::string& first_page) {
    const std::string absolute = crawl::normalise_path(first_page, crawl::current_folder());
    const std::size_t slash = absolute.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    if (slash + 1 == absolute.size()) return std::nullopt;  // the root: no last component
    return absolute.substr(0, slash == 0 ? 1 : slash);
}

std::string document_title(const html::LegacyPage& document, const std::string& first_page) {
    return document_title(document.title, first_page);
}

std::string document_title(const std::optional<std::string>& title, const std::string& first_page) {
    if (title) {
        // The characters that stand for bytes windows-1252 leaves undefined are "?" here too.
        std::string scratch;
        std::uint64_t undefined = 0;
        return std::string(sdoc::undefined_as_question_mark(*title, scratch, undefined));
    }
    std::string stem = diag::file_stem_text(std::filesystem::path(first_page));
    if (!stem.empty()) return stem;
    return "Untitled";
}

void name_anchors(html::BlockList& blocks, std::size_t n) {
    const std::string own = "p" + std::to_string(n) + ":";
    bool first_list = true;
    html::each_inline_list(blocks, [&](html::InlineList& list) {
        for (html::LegacyInline& item : list)
            if (auto* anchor = std::get_if<html::Anchor>(&item)) anchor->name.insert(0, own);
        if (first_list) {
            list.insert(list.begin(), html::Anchor{own});
            first_list = false;
        }
    });
}

html::PackedDocument link_packed(std::vector<PackedPage> pages, const std::optional<std::string>& start,
                                 const PageNames& names, const std::vector<cli::ExternalPair>& externals) {
    // The page map (a later page of one key replaces the earlier) and the anchors of all pages,
    // by page and name without the page's "p{n}:" (they view the packed pages, whose anchors stay
    // where they are while the links are rewritten). Each page also has the anchor "p{n}:", whose
    // name without it is empty: a link to the empty fragment of a page leads to "#p{n}:" either way.
    std::unordered_map<std::string, std::size_t> page_map;
    crawl::PageKeys page_keys;
    std::vector<std::string> keys(pages.size());
    std::vector<std::pair<std::size_t, std::string_view>> anchors;
    for (std::size_t n = 0; n < pages.size(); ++n) {
        keys[n] = page_keys.key(pages[n].path);
        page_map[keys[n]] = n;
        const std::size_t own = ("p" + std::to_string(n) + ":").size();
        pages[n].blocks.each_anchor([&](std::string_view name) { anchors.emplace_back(n, name.substr(own)); });
    }
    std::sort(anchors.begin(), anchors.end());
    const auto has_anchor = [&anchors](std::size_t m, const std::string& name) {
        return std::binary_search(anchors.begin(), anchors.end(), std::pair<std::size_t, std::string_view>(m, name));
    };
    std::vector<std::string> prefixes;
    prefixes.reserve(externals.size());
    for (const cli::ExternalPair& pair : externals) prefixes.push_back(text::to_lower(pair.prefix));
    // The first page of each file, and the page (if any) whose file each other local target
    // is, looked at once per target key: a link to a page's file under another path leads to
    // that page.
    std::unordered_map<files::FileId, std::size_t, files::FileIdHash> page_files;
    for (std::size_t n = 0; n < pages.size(); ++n)
        if (pages[n].identity) page_files.try_emplace(*pages[n].identity, n);
    std::unordered_map<std::string, std::optional<std::size_t>> same_files;
    const auto page_of_file = [&](const std::string& key, const std::string& path) -> std::optional<std::size_t> {
        if (page_files.empty()) return std::nullopt;
        const auto [entry, fresh] = same_files.try_emplace(key);
        if (!fresh) return entry->second;
        std::optional<files::FileId> id = files::of_path(path);
        if (!id) {
            if (const auto found = crawl::find_path_nocase(path)) id = files::of_path(*found);
        }
        if (id) {
            if (const auto page = page_files.find(*id); page != page_files.end()) entry->second = page->second;
        }
        return entry->second;
    };

    html::PackedDocument document;
    document.page_names.reserve(pages.size());
    for (std::size_t n = 0; n < pages.size(); ++n) {
        PackedPage& page = pages[n];
        if (const auto named = names.find(keys[n]); named != names.end()) {
            document.page_names.push_back(named->second);
        } else if (start) {
            document.page_names.push_back(crawl::relative_path(*start, page.path));
        } else {
            document.page_names.push_back(last_component(page.path));
        }

        auto anchor_of = [&has_anchor](std::size_t m, const std::optional<std::string>& fragment) {
            std::string name = "#p" + std::to_string(m) + ":";
            if (fragment && has_anchor(m, *fragment)) name += *fragment;
            return name;
        };
        // The link as the document writes it, or none when it keeps its target.
        page.blocks.relink([&](const std::string& href) -> std::optional<std::string> {
            const crawl::LinkTarget resolved = crawl::resolve_link(page.path, href);
            if (const auto* fragment = resolved.fragment()) return anchor_of(n, fragment->text);
            const auto* local = resolved.local();
            if (local == nullptr) return std::nullopt;
            const std::string& key = page_keys.key(local->path);
            if (const auto m = page_map.find(key); m != page_map.end()) return anchor_of(m->second, local->fragment);
            if (const auto m = page_of_file(key, local->path)) return anchor_of(*m, local->fragment);
            if (!start) return std::nullopt;
            const auto relative = crawl::relative_link(*start, page.path, href);
            if (!relative) return std::nullopt;
            const std::string lowered = text::to_lower(without_parents(*relative));
            for (std::size_t i = 0; i < prefixes.size(); ++i) {
                if (!lowered.starts_with(prefixes[i])) continue;
                return "ext:s" + std::to_string(i) + '\x01' + lowered + '\x01' + local->fragment.value_or(std::string());
            }
            return std::nullopt;
        });
    }
    // Moved once every link is rewritten: the anchors view them.
    anchors.clear();
    document.pages.reserve(pages.size());
    for (PackedPage& page : pages) document.pages.push_back(std::move(page.blocks));
    return document;
}

html::LegacyPage link_pages(std::vector<ReadPage> pages, const std::optional<std::string>& start,
                            const PageNames& names, const std::vector<cli::ExternalPair>& externals) {
    html::LegacyPage document;
    std::vector<PackedPage> packed;
    packed.reserve(pages.size());
    for (std::size_t n = 0; n < pages.size(); ++n) {
        if (n == 0) document.title = pages[n].page.title;
        name_anchors(pages[n].page.blocks, n);
        packed.push_back(PackedPage{std::move(pages[n].path), html::PackedBlocks(pages[n].page.blocks),
                                    pages[n].identity});
    }
    html::PackedDocument linked = link_packed(std::move(packed), start, names, externals);
    document.page_names = std::move(linked.page_names);
    for (const html::PackedBlocks& page : linked.pages) {
        document.page_starts.push_back(document.blocks.size());
        for (html::LegacyBlock& block : page.unpack()) document.blocks.push_back(std::move(block));
    }
    return document;
}

diag::RunResult<conv::out::ConvertedDocument> convert(conv::PageSink& feed, const std::vector<std::string>& pages,
                                                      const PageNames& names, const std::optional<std::string>& title,
                                                      const std::vector<cli::ExternalPair>& externals,
                                                      const crawl::FollowSettings& settings,
                                                      const cli::ConvertOptions& options, const EventTarget& target,
                                                      const FailureAdvice& advice, const TextReading& reading) {
    if (pages.empty()) return fail("no page to convert");
    const std::optional<std::string> start = start_folder(pages.front());

    auto built = build_pages(feed, pages, start, settings, options, reading, target);
    if (!built) return tl::unexpected(std::move(built.error()));
    target(lint::RunEvent::Step{"converting"});

    sdoc::LegacyWriteOptions write_options;
    write_options.format = options.format == cli::OutputFormat::Doc ? sdoc::LegacyFormat::Doc : sdoc::LegacyFormat::Derev;
    write_options.show_urls = options.show_urls;
    write_options.export_all = options.export_all;
    // Without --charset, the charset of the first page, unless the text holds a character it
    // lacks: then the first of windows-1252 and UTF-8 that holds them all.
    if (options.charset != cli::PageCharset::Auto) {
        write_options.charset = static_cast<std::uint8_t>(options.charset);
    } else {
        write_options.charset = sdoc::AUTOMATIC_CHARSET;
        write_options.least_charset = static_cast<std::uint8_t>(built->first_charset);
    }
    write_options.workers = options.workers;

    const std::size_t page_count = built->pages.size();
    html::PackedDocument document = link_packed(std::move(built->pages), start, names, externals);
    const std::string document_name = title ? *title : document_title(built->title, pages.front());
    std::vector<std::string> document_names;
    document_names.reserve(externals.size());
    for (const cli::ExternalPair& pair : externals) document_names.push_back(pair.document);

    auto written = sdoc::write_legacy(std::move(document), document_name, document_names, page_count, write_options);
    if (!written) return fail(failure_text(written.error(), pages, advice, options));
    report_images(written->image_sources, options.json, target);
    if (!written->replaced.empty()) target(lint::RunEvent::Message{replaced_warning(*written, pages, start, options)});

    conv::out::ConvertedDocument out;
    out.bytes = std::move(written->bytes);
    out.title = std::move(written->title);
    out.legacy_list = std::move(written->image_sources);
    out.charset_name = lasting_charset_name(written->charset_name);
    out.record_count = written->record_count;
    out.source_count = written->page_count;
    out.block_count = written->block_count;
    out.link_count = written->link_count;
    return out;
}

}  // namespace quorbel::legacy
