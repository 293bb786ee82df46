#include "conv/page.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "conv/image/maps.hpp"
#include "conv/link/files.hpp"
#include "conv/link/url.hpp"
#include "conv/walk.hpp"
#include "css/compiler.hpp"
#include "css/html40.hpp"
#include "css/syntax/parser.hpp"
#include "diag/timings.hpp"
#include "dom/dom.hpp"
#include "dom/names.hpp"
#include "dom/observer.hpp"
#include "dom/tape.hpp"
#include "dom/tree.hpp"
#include "../text.hpp"  // the shared text helpers, not this folder's page text
#include "quorbel_format/utf8.hpp"

namespace quorbel::conv {

namespace qf = quorbel_format;
namespace cb = css::builder;

namespace {

constexpr std::uint32_t TAG_SAVED_FROM_URL = dom::tag_of("_saved_from_url");

std::string_view as_text(qf::ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The value of an attribute of `node` as text, or none.
std::optional<std::string_view> value_of(const dom::Builder& tree, std::uint32_t node, std::string_view name) {
    const auto value = dom::attribute_value(tree, node, name);
    if (!value) return std::nullopt;
    return as_text(*value);
}

// The subtree of `root` below it, in document order: first child, then next sibling, climbing
// back towards the root. `visit` answers success to go on.
template <class Visit>
qf::ConvResult<void> each_below(const dom::Builder& tree, std::uint32_t root, Visit visit) {
    std::uint32_t node = tree.at(root).first_child;
    while (node != dom::NONE) {
        if (auto done = visit(node); !done) return done;
        if (const std::uint32_t child = tree.at(node).first_child; child != dom::NONE) {
            node = child;
            continue;
        }
        for (;;) {
            const dom::Node& n = tree.at(node);
            if (n.next_sibling != dom::NONE) {
                node = n.next_sibling;
                break;
            }
            node = n.parent;
            if (node == dom::NONE || node == root) return {};
        }
    }
    return {};
}

// TAB, LF, VT, FF, CR and space: what is trimmed from an `http-equiv` value.
bool is_trimmed(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Whether a piece of an `http-equiv` value, trimmed, is "refresh" in any ASCII case.
bool is_refresh(std::string_view value) {
    for (std::size_t at = 0; at < value.size(); at += HEAD_VALUE_BYTES) {
        std::string_view piece = value.substr(at, HEAD_VALUE_BYTES);
        while (!piece.empty() && is_trimmed(piece.front())) piece.remove_prefix(1);
        while (!piece.empty() && is_trimmed(piece.back())) piece.remove_suffix(1);
        if (quorbel::text::equal_ascii_folded(piece, "refresh")) return true;
    }
    return false;
}

// The meta root holds `meta` elements alone, none of them a refresh.
qf::ConvResult<void> check_meta(const dom::Builder& tree) {
    return each_below(tree, dom::HEAD_META, [&](std::uint32_t node) -> qf::ConvResult<void> {
        const dom::Payload& p = tree.at(node).payload;
        if (p.is_text()) return {};
        if (p.tag == dom::TAG_META) {
            const auto equiv = value_of(tree, node, "http-equiv");
            if (equiv && is_refresh(*equiv))
                return qf::refuse("FUN_10009750", "a meta Refresh (its URL resolved by DAT_10132194 +0x10 into conv+0xa8)");
            return {};
        }
        if (p.tag == TAG_SAVED_FROM_URL) return qf::refuse("FUN_100096f0", "a \"saved from url\" node (conv+0xb0)");
        return qf::refuse("FUN_10009eb0", "an element other than meta under the meta root");
    });
}

// The title root's text into the converter's title buffer: each 8-bit character one unit,
// each wide character below 0x10000 one unit, at most TITLE_UNITS.
void read_title(Converter& converter, const dom::Builder& tree) {
    std::uint32_t n = 0;
    (void)each_below(tree, dom::HEAD_TITLE, [&](std::uint32_t node) -> qf::ConvResult<void> {
        const dom::Payload& p = tree.at(node).payload;
        if (p.tag == dom::TEXT_8BIT) {
            for (const std::uint8_t c : tree.chars_8bit(node)) {
                if (n == TITLE_UNITS) break;
                converter.title[n++] = c;
            }
        } else if (p.tag == dom::TEXT_WIDE) {
            for (const std::uint32_t c : tree.chars_wide(node)) {
                if (n == TITLE_UNITS) break;
                if (c < 0x10000) converter.title[n++] = static_cast<char16_t>(c);
            }
        }
        return {};
    });
    converter.title_length = n;
    converter.longest_title = std::max(converter.longest_title, n);
}

// Neither a base nor a frameset; every <style> with content holds one 8-bit text.
qf::ConvResult<void> check_heads(const dom::Builder& tree) {
    if (tree.at(dom::HEAD_BASE).first_child != dom::NONE || tree.at(dom::HEAD_FRAMESET).first_child != dom::NONE)
        return qf::refuse("FUN_10009eb0", "the base or frameset walk of the pre-scan (handler vtable 0x1011f000)");
    for (const std::uint32_t style : dom::children(tree.nodes, dom::HEAD_STYLE)) {
        const dom::Node& s = tree.at(style);
        if (s.first_child == dom::NONE) continue;
        if (s.first_child != s.last_child || tree.at(s.first_child).payload.tag != dom::TEXT_8BIT)
            return qf::refuse("FUN_10074790", "a <style> whose text is wide or spread over several nodes");
    }
    return {};
}

// Whether a <link> or <style> is for the media this engine reads: `type` absent or
// "text/css", `media` absent or exactly one of all, handheld and screen (ASCII case ignored).
bool is_screen_css(const dom::Builder& tree, std::uint32_t node) {
    if (const auto type = value_of(tree, node, "type"); type && !quorbel::text::equal_ascii_folded(*type, "text/css"))
        return false;
    if (const auto media = value_of(tree, node, "media")) {
        return quorbel::text::equal_ascii_folded(*media, "all") || quorbel::text::equal_ascii_folded(*media, "handheld") ||
               quorbel::text::equal_ascii_folded(*media, "screen");
    }
    return true;
}

// Registers the page's linked sheets, in document order.
qf::ConvResult<void> add_linked_sheets(css::RuleEngine& engine, const dom::Builder& tree, std::string_view address) {
    for (const std::uint32_t link : dom::children(tree.nodes, dom::HEAD_LINK)) {
        const auto rel = value_of(tree, link, "rel");
        if (!rel || !quorbel::text::equal_ascii_folded(*rel, "stylesheet")) continue;
        if (!is_screen_css(tree, link)) continue;
        const auto href = value_of(tree, link, "href");
        if (!href) continue;
        if (href->size() > HEAD_VALUE_BYTES)
            return qf::refuse("FUN_10069de0", "an href over 0x800 bytes, read by tree slot +0x64 into 0x800");
        auto resolved = link::combine(address, *href);
        if (!resolved) {
            if (std::holds_alternative<qf::PortRefusal>(resolved.error())) return tl::unexpected(resolved.error());
            break;
        }
        (void)engine.add_sheet(resolved->url, false);
    }
    return {};
}

// The text of a linked sheet, read by its address; none when it does not open, a symbolic link
// leads it out of the site, or an error is deferred (the first fetch error is deferred in the
// context).
std::optional<std::string> fetch_sheet(std::string_view address, PageContext& context) {
    const std::uint32_t scheme = link::scheme_of(address);
    if (scheme == link::SCHEME_HTTP || scheme == link::SCHEME_HTTPS) {
        context.deferred = qf::PortRefusal{"FUN_100102b0",
                                           "a linked sheet over http: the fetch of the session (and session +0x24) is "
                                           "not ported"};
        return std::nullopt;
    }
    if (scheme != link::SCHEME_FILE) {
        context.deferred = qf::PortRefusal{"FUN_100105f0",
                                           "a linked sheet url of a kind other than file or http (vErazO://DS: "
                                           "FUN_1000fe10 not ported)"};
        return std::nullopt;
    }
    const link::FileOpened opened = [&context](const link::OpenedFile& file) {
        if (context.site != nullptr && crawl::led_out_of_site(*context.site, file.path(), file.real_path())) return false;
        if (context.files != nullptr) context.files->file_read(file.path(), file.identity(), files::InputRole::StyleSheet);
        return true;
    };
    auto read = link::read_file(address, opened);
    if (!read) {
        context.deferred = std::move(read.error());
        return std::nullopt;
    }
    return std::move(*read);
}

qf::ConvResult<void> parse_failed() {
    return qf::refuse("FUN_1000a7b0",
                      "a linked sheet whose analysis fails: the answer of vErazO.exe to 0x5120007 is not established");
}

// The sheet registered as `url` as the page writes it: the href of the page's first <link> that
// resolves to it, resolved against the page's path as messages name it; else the sheet's file as
// the disk writes it, else its address.
std::string sheet_as_written(const dom::Builder& tree, std::string_view page_address, std::string_view url) {
    const std::string page = link::file_path_as_found(page_address).value_or(qf::utf8::lossy(page_address));
    for (const std::uint32_t node : dom::children(tree.nodes, dom::HEAD_LINK)) {
        const auto href = value_of(tree, node, "href");
        if (!href || href->size() > HEAD_VALUE_BYTES) continue;
        auto resolved = link::combine(page_address, *href);
        if (!resolved || resolved->url != url) continue;
        if (auto written = link::written_path(page, *href)) return std::move(*written);
        break;
    }
    return link::file_path_as_found(url).value_or(qf::utf8::lossy(url));
}

// Reads a sheet as the rule compiler does and keeps the line of the first @import that
// registers `address`: an @import that reaches its ';' with that address (the name its sheet is
// registered under) and no medium or a medium whose rules are read. Comments, strings and
// url()s are the tokenizer's, so an "@import" inside them is no rule. The first match ends the
// reading.
class ImportLine final : public css::IgnoringSink {
public:
    explicit ImportLine(std::string_view address) : address_(address) {}
    void read_by(const css::Parser& parser) { parser_ = &parser; }
    [[nodiscard]] std::optional<std::uint32_t> line() const { return found_; }

    std::int32_t begin(std::uint32_t construct) override {
        if (construct != css::CONSTRUCT_IMPORT) return 0;
        // The current token is the @import that opens the rule.
        line_ = parser_ != nullptr ? parser_->token().line : 0;
        named_ = false;
        media_ = 0;
        accepted_ = false;
        return 0;
    }
    std::int32_t end(std::uint32_t construct) override {
        if (construct != css::CONSTRUCT_IMPORT || !named_ || (media_ != 0 && !accepted_)) return 0;
        found_ = line_;
        return -1;
    }
    std::int32_t import(std::string_view address) override {
        named_ = !address.empty() && address.substr(0, css::TOKEN_TEXT_CAPACITY) == address_;
        return 0;
    }
    std::int32_t import_medium(std::uint32_t code, std::string_view) override {
        ++media_;
        if (css::medium_read(code)) accepted_ = true;
        return 0;
    }

private:
    std::string_view address_;
    const css::Parser* parser_ = nullptr;
    std::uint32_t line_ = 0;
    bool named_ = false;
    std::uint32_t media_ = 0;
    bool accepted_ = false;
    std::optional<std::uint32_t> found_;
};

// The line (from 1) of the @import rule of the sheet `text` that registered the sheet
// `address`, as the tokenizer counts lines (LF, CR LF and a CR alone each end one); none when
// no rule of the sheet registers it.
std::optional<std::uint32_t> import_line(std::string_view text, std::string_view address) {
    ImportLine found(address);
    css::Parser parser(qf::as_bytes(text), found);
    found.read_by(parser);
    parser.open();
    return found.line();
}

// Notes the sheet of a refusal met in a sheet, unless an earlier one is noted (the first is
// the one the page answers).
void note_refused_sheet(PageContext& context, std::string path, std::optional<std::uint32_t> line = std::nullopt) {
    if (!context.refused_sheet) context.refused_sheet = RefusedFile{"sheet", std::move(path), line};
}

// Parses every registered sheet not parsed yet, in registration order. A sheet registered
// while this runs (an @import of a sheet parsed here) is refused when it is reached, naming the
// sheet that imports it and the line of its @import.
qf::ConvResult<void> parse_new_sheets(css::RuleEngine& engine, const dom::Builder& tree, PageContext& context) {
    const std::size_t registered = engine.sheets().size();
    std::optional<RefusedFile> importer;  // the first sheet read here whose @import registered a sheet
    for (auto i = engine.next_to_parse(); i < engine.sheets().size(); ++i) {
        engine.set_next_to_parse(i + 1);
        if (i >= registered) {
            if (importer) note_refused_sheet(context, std::move(importer->path), importer->line);
            return qf::refuse("FUN_10078dd0",
                              "an @import in a linked sheet: its url is resolved against a base resolve_url (rules) "
                              "does not port");
        }
        if ((engine.sheets()[i].flags & (css::SHEET_PARSED | css::SHEET_INLINE)) != 0) continue;
        const std::string_view name = engine.sheet_name(i);
        std::optional<std::string> fetched;
        std::string_view text;
        if (name == css::HTML40_CSS_NAME) {
            text = css::HTML40_CSS;
        } else {
            if (context.deferred) continue;
            fetched = fetch_sheet(name, context);
            if (!fetched) {
                if (context.deferred) note_refused_sheet(context, sheet_as_written(tree, context.address, name));
                continue;
            }
            text = *fetched;
        }
        const std::size_t before = engine.sheets().size();
        if (engine.parse_sheet(i, qf::as_bytes(text)) != 0) {
            note_refused_sheet(context, sheet_as_written(tree, context.address, engine.sheet_name(i)));
            return parse_failed();
        }
        if (!importer && engine.sheets().size() > before) {
            importer = RefusedFile{"sheet", sheet_as_written(tree, context.address, engine.sheet_name(i)),
                                   import_line(text, engine.sheet_name(qf::narrow<std::uint32_t>(before)))};
        }
    }
    return {};
}

// The page's <style> texts: the first that counts makes the page's inline sheet, the later
// ones are parsed into it.
qf::ConvResult<void> add_style_elements(css::RuleEngine& engine, const dom::Builder& tree) {
    std::optional<std::uint32_t> sheet;
    for (const std::uint32_t style : dom::children(tree.nodes, dom::HEAD_STYLE)) {
        const std::uint32_t text_node = tree.at(style).first_child;
        if (text_node == dom::NONE || !is_screen_css(tree, style)) continue;
        const qf::ByteView text = tree.chars_8bit(text_node);
        if (!sheet) {
            sheet = engine.add_sheet(as_text(text), true);
            engine.set_inline_open();
        }
        if (engine.parse_sheet(*sheet, text) != 0) return parse_failed();
    }
    return {};
}

// The page's sheets in force, and the style of every node into `styles`.
qf::ConvResult<void> style_page(css::RuleEngine& engine, const dom::Builder& tree, PageContext& context,
                                std::vector<css::NodeStyle>& styles) {
    engine.start_page();
    (void)engine.add_sheet(css::HTML40_CSS_NAME, false);
    if (auto linked = add_linked_sheets(engine, tree, context.address); !linked)
        return tl::unexpected(std::move(linked.error()));
    if (auto parsed = parse_new_sheets(engine, tree, context); !parsed)
        return tl::unexpected(std::move(parsed.error()));
    if (auto inline_sheets = add_style_elements(engine, tree); !inline_sheets)
        return tl::unexpected(std::move(inline_sheets.error()));
    styles.resize(tree.nodes.size());
    return engine.style_page(tree, styles);
}

// Shows a read to two observers, either of which may be missing, in their order.
class BothObservers final : public dom::PageObserver {
public:
    BothObservers(dom::PageObserver* first, dom::PageObserver* second) : first_(first), second_(second) {}
    // The observer to hand the reader: none, the one there is, or both through this one.
    [[nodiscard]] dom::PageObserver* observer() {
        if (first_ == nullptr) return second_;
        return second_ == nullptr ? first_ : this;
    }
    void begin_page(const std::uint8_t* text, std::size_t length, bool wide, const dom::Builder& builder) override {
        first_->begin_page(text, length, wide, builder);
        second_->begin_page(text, length, wide, builder);
    }
    void token(const dom::LexEvent& event) override {
        first_->token(event);
        second_->token(event);
    }

private:
    dom::PageObserver* first_;
    dom::PageObserver* second_;
};

// The files named by the elements the page tree makes no node of (the src of `script`, the data
// of `object`), kept from the reader's tokens: the values as written, an `&amp;` read as `&`.
class UntreedNames final : public dom::PageObserver {
public:
    void begin_page(const std::uint8_t* text, std::size_t length, bool wide, const dom::Builder& /*builder*/) override {
        text_ = text;
        length_ = length;
        wide_ = wide;
        found.clear();
    }
    void token(const dom::LexEvent& event) override {
        if (event.kind != dom::LexKind::StartTag) return;
        files::InputRole role = files::InputRole::Script;
        std::uint32_t wanted = SRC;
        if (event.tag_code == TAG_OBJECT) {
            role = files::InputRole::Object;
            wanted = DATA;
        } else if (event.tag_code != TAG_SCRIPT) {
            return;
        }
        const dom::LexAttribute* last = nullptr;
        for (const dom::LexAttribute& a : event.attributes)
            if (a.code == wanted && a.closed != 2) last = &a;
        if (last != nullptr) found.emplace_back(value(*last), role);
    }

    std::vector<std::pair<std::string, files::InputRole>> found;

private:
    static constexpr std::uint32_t TAG_SCRIPT = dom::tag_of("script");
    static constexpr std::uint32_t TAG_OBJECT = dom::tag_of("object");
    static constexpr std::uint32_t SRC = dom::attribute_of("src");
    static constexpr std::uint32_t DATA = dom::attribute_of("data");

    // The value's text in UTF-8 (a wide page's units encoded; a lone surrogate as U+FFFD).
    [[nodiscard]] std::string value(const dom::LexAttribute& a) const {
        const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(a.value_end, length_));
        std::size_t at = static_cast<std::size_t>(std::min<std::uint64_t>(a.value_start, end));
        std::string out;
        if (!wide_) {
            out.assign(reinterpret_cast<const char*>(text_ + at), end - at);
        } else {
            for (; at + 2 <= end; at += 2) {
                std::uint16_t unit = 0;
                std::memcpy(&unit, text_ + at, 2);
                if (unit < 0x80) {
                    out.push_back(static_cast<char>(unit));
                } else if (unit < 0x800) {
                    out.push_back(static_cast<char>(0xC0 | (unit >> 6)));
                    out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
                } else if (unit >= 0xD800 && unit < 0xE000) {
                    out.append("\xEF\xBF\xBD");
                } else {
                    out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
                    out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
                    out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
                }
            }
        }
        // One pass: erasing each "amp;" in place would move the rest of the value every time.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[kept++] = out[i];
            if (out.compare(i, 5, "&amp;") == 0) i += 4;
        }
        out.resize(kept);
        return out;
    }

    const std::uint8_t* text_ = nullptr;
    std::size_t length_ = 0;
    bool wide_ = false;
};

// Shows a sink that wants them the files the page names besides its links, from its tree: the
// href of a `link` whose rel holds "stylesheet", the src of `img` and `input`, any element's
// `background`, and the CSS of style attributes and style elements (a wide page's style element
// text the engine refuses, and so names nothing here). The tree makes no node of `script` and
// `object`: UntreedNames takes their files from the reader's tokens.
void show_names(const dom::Builder& tree, std::string_view address, PageSink& sink) {
    const std::optional<std::string> path = link::file_path(address);
    if (!path) return;
    constexpr std::uint32_t TAG_LINK = dom::tag_of("link");
    constexpr std::uint32_t TAG_IMG = dom::tag_of("img");
    constexpr std::uint32_t TAG_INPUT = dom::tag_of("input");
    const auto name = [&](std::uint32_t node, std::uint32_t code, std::string_view attribute, files::InputRole role) {
        if (const auto at = dom::find_attribute(tree, node, code, attribute)) {
            sink.file_named(*path, as_text(tree.bytes(tree.attributes[*at].value)), role);
        }
    };
    for (std::uint32_t node = 0; node < tree.nodes.size(); ++node) {
        const dom::Payload& payload = tree.nodes[node].payload;
        if (!payload.is_element() || payload.size == 0) continue;
        const std::uint32_t tag = payload.tag;
        if (tag == TAG_LINK) {
            const auto rel = value_of(tree, node, "rel");
            if (rel && quorbel::text::holds_word_ascii_folded(*rel, "stylesheet"))
                name(node, dom::attribute_of("href"), "href", files::InputRole::StyleSheet);
        } else if (tag == TAG_IMG || tag == TAG_INPUT) {
            name(node, dom::attribute_of("src"), "src", files::InputRole::Image);
        }
        name(node, dom::attribute_of("background"), "background", files::InputRole::Image);
        if (const auto style = value_of(tree, node, "style")) sink.style_named(*path, *style);
    }
    for (const std::uint32_t style : dom::children(tree.nodes, dom::HEAD_STYLE)) {
        const std::uint32_t text_node = tree.at(style).first_child;
        if (text_node != dom::NONE && tree.at(text_node).payload.tag == dom::TEXT_8BIT)
            sink.style_named(*path, as_text(tree.chars_8bit(text_node)));
    }
}

// Keeps at most this many bytes of style records for the next page.
constexpr std::size_t KEPT_STYLE_BYTES = std::size_t{1} << 20;

// The page's tree and styles are done with: their memory stays for the next page unless the
// page was unusually large.
struct PageBuffersDone {
    Converter& converter;
    explicit PageBuffersDone(Converter& c) : converter(c) {}
    PageBuffersDone(const PageBuffersDone&) = delete;
    PageBuffersDone& operator=(const PageBuffersDone&) = delete;
    ~PageBuffersDone() {
        converter.page_tree.trim();
        converter.page_styles.clear();
        if (converter.page_styles.capacity() * sizeof(css::NodeStyle) > KEPT_STYLE_BYTES)
            std::vector<css::NodeStyle>().swap(converter.page_styles);
    }
};

}  // namespace

std::int32_t add_title(cb::DocumentBuilder& builder, std::span<const char16_t> units, std::uint32_t longest,
                       std::uint32_t length) {
    std::size_t n = length;
    if (n == 0) {
        const auto searched = units.first(std::min<std::size_t>(longest, units.size()));
        const auto zero = std::find(searched.begin(), searched.end(), u'\0');
        if (searched.empty() || zero == searched.end()) return -1;
        n = static_cast<std::size_t>(zero - searched.begin());
        if (n == 0) return 0;
    }
    n = std::min(n, units.size());
    builder.append_title(std::u16string_view(units.data(), n));
    return 0;
}

void page_title(Converter& converter) {
    // -1 only comes with no title text on this page, where it is no failure.
    (void)add_title(converter.builder, converter.title, converter.longest_title, converter.title_length);
}

qf::ConvResult<void> convert_html_page(Converter& converter, qf::ByteView bytes, PageContext& context,
                                       std::uint32_t page_number) {
    const std::string_view address = context.address;
    if (link::scheme_of(address) != link::SCHEME_FILE)
        return qf::refuse("FUN_100105f0", "a page name other than a file URL");
    converter.builder.page_number = page_number;
    converter.address = PageAddress{qf::Bytes(address.begin(), address.end()), std::nullopt};

    const PageBuffersDone done(converter);
    std::optional<diag::PhaseTimer> phase(std::in_place, diag::Phase::Dom);
    const bool names = context.files != nullptr && context.files->wants_names();
    std::optional<UntreedNames> untreed;
    if (names) untreed.emplace();
    // The sink may keep this read of the page for its checks, which then need not read it again.
    dom::TokenTape* const tape = context.files != nullptr ? context.files->page_tape() : nullptr;
    BothObservers both(untreed ? &*untreed : nullptr, tape);
    qf::ConvResult<void> parsed = dom::parse_observed(bytes, both.observer(), converter.page_tree);
    if (tape != nullptr) {
        tape->end(parsed, converter.page_tree);
        // The checks of the page may start while the page is converted.
        context.files->page_read();
    }
    if (!parsed) return parsed;
    const dom::Builder& tree = converter.page_tree;
    if (names) {
        show_names(tree, address, *context.files);
        if (const std::optional<std::string> path = link::file_path(address))
            for (const auto& [value, role] : untreed->found) context.files->file_named(*path, value, role);
    }
    converter.page_charset = tree.page_charset;
    if (auto meta = check_meta(tree); !meta) return meta;
    read_title(converter, tree);
    if (auto heads = check_heads(tree); !heads) return heads;

    phase.emplace(diag::Phase::Css);
    if (auto styled = style_page(converter.engine, tree, context, converter.page_styles); !styled) return styled;
    phase.reset();

    if (const std::uint32_t begun = converter.builder.begin_page(qf::as_bytes(address), tree.page_charset); begun != 0)
        return qf::fail_code(begun);
    page_title(converter);
    if (auto maps = image::image_map(converter.builder, tree, dom::HEAD_MAP, converter.address); !maps) return maps;

    converter.walk.start_page();
    return walk_page(converter, tree, converter.page_styles, (tree.flags & dom::PAGE_HAS_IDS) != 0);
}

}  // namespace quorbel::conv
