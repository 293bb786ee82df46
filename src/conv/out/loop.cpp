#include "conv/out/loop.hpp"

#include <algorithm>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>

#include "conv/link/files.hpp"
#include "conv/link/url.hpp"
#include "conv/out/pages.hpp"
#include "css/cells/pages.hpp"
#include "conv/page.hpp"
#include "conv/plain.hpp"
#include "diag.hpp"
#include "diag/timings.hpp"
#include "files/lookup.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::conv::out {

namespace qf = quorbel_format;
namespace b = css::builder;

namespace {

// A page the loop has bytes of, with its kind; `as_text` when a source of unknown kind was
// sniffed as text. `not_text` when the page is read as a page (of HTML or text kind, or a
// source of unknown kind sniffed for text, which the loop would convert had it no NUL) and its
// first bytes show it to be no text (`kind::not_text`), told once from the bytes the loop reads
// anyway. A page the loop does not read as a page (a refused kind, a database, a page of unknown
// kind not sniffed) is never told.
struct TakenPage {
    kind::ContentKind kind = kind::Untyped{};
    bool as_text = false;
    std::optional<kind::NotText> not_text;
    std::optional<qf::ByteView> memory;  // the text of a memory page
    std::string read;                    // else what was read of the file

    [[nodiscard]] qf::ByteView bytes() const { return memory ? *memory : qf::as_bytes(read); }
};

bool sniffs(const PendingPage& page, bool sniff_text) { return page.depth == 0 && sniff_text; }

bool of_page_kind(const TakenPage& taken) {
    return std::holds_alternative<kind::Html>(taken.kind) || std::holds_alternative<kind::Text>(taken.kind);
}

// The kind of a memory page, from its bytes.
TakenPage memory_page(std::string_view address, const PendingPage& page, qf::ByteView text, bool sniff_text) {
    TakenPage taken;
    taken.memory = text;
    taken.kind = page_kind(address, text, page.page_number);
    const bool sniffed = std::holds_alternative<kind::Untyped>(taken.kind) && sniffs(page, sniff_text);
    if (sniffed || of_page_kind(taken)) taken.not_text = kind::not_text(text);
    taken.as_text = sniffed && looks_like_text(text);
    return taken;
}

// Reads as much of an opened page as its kind needs.
ConvResult<TakenPage> file_page(PageFile& file, std::string_view address, const PendingPage& page, bool sniff_text) {
    TakenPage taken;
    taken.kind = kind::classify(address);
    const auto whole = [&]() -> ConvResult<void> {
        auto rest = read_page(file);
        if (!rest) return tl::unexpected(std::move(rest.error()));
        if (taken.read.empty()) {
            taken.read = std::move(*rest);
        } else {
            taken.read.append(*rest);
        }
        return {};
    };
    const auto head = [&](std::size_t count) -> ConvResult<void> {
        auto some = file.read_some(count);
        if (!some) return tl::unexpected(std::move(some.error()));
        taken.read = std::move(*some);
        return {};
    };

    if (of_page_kind(taken)) {
        if (auto r = whole(); !r) return tl::unexpected(std::move(r.error()));
        taken.not_text = kind::not_text(qf::as_bytes(taken.read));
    } else if (const auto* refused = std::get_if<kind::Refused>(&taken.kind);
               refused != nullptr && refused->converter == kind::CONVERTER_PALM) {
        if (auto r = head(DATABASE_HEAD); !r) return tl::unexpected(std::move(r.error()));
        taken.kind = page_kind(address, qf::as_bytes(taken.read), page.page_number);
    } else if (std::holds_alternative<kind::Untyped>(taken.kind) && sniffs(page, sniff_text)) {
        if (auto r = head(SNIFF_BYTES); !r) return tl::unexpected(std::move(r.error()));
        // A file that is no text is refused from its head: its rest is not read.
        const qf::ByteView first = qf::as_bytes(taken.read);
        taken.not_text = kind::not_text(first);
        if (!taken.not_text && looks_like_text(first)) {
            taken.as_text = true;
            if (taken.read.size() == SNIFF_BYTES) {
                if (auto r = whole(); !r) return tl::unexpected(std::move(r.error()));
            }
        }
    }
    return taken;
}

ObservedPage observed(PageOutcome outcome, const PendingPage& page, std::string_view name) {
    ObservedPage shown;
    shown.outcome = outcome;
    shown.address = page.address;
    shown.name = name;
    shown.page_number = page.page_number;
    shown.depth = page.depth;
    shown.referrer = page.referrer;
    return shown;
}

// A page's name as the warnings about the document's text name it: its path below the folder of
// the first source, else its whole path (as the legacy engine names pages).
class ShownNames {
public:
    explicit ShownNames(const ConversionRequest& request) : current_(crawl::current_folder()) {
        if (request.sources.empty()) return;
        const std::string first = crawl::normalise_path(request.sources.front(), current_);
        const std::size_t slash = first.rfind('/');
        if (slash != std::string::npos && slash + 1 < first.size()) folder_ = first.substr(0, slash + 1);
    }

    [[nodiscard]] std::string shown(std::string_view name) const {
        const std::string absolute = crawl::normalise_path(name, current_);
        if (!folder_.empty() && absolute.starts_with(folder_) && absolute.size() > folder_.size())
            return qf::utf8::lossy(std::string_view(absolute).substr(folder_.size()));
        return qf::utf8::lossy(absolute);
    }

private:
    std::string current_;
    std::string folder_;  // with its final '/'; empty when there is none
};

}  // namespace

bool sources_past(const ConversionRequest& request, std::size_t most) {
    if (request.sources.size() <= most) return false;
    std::unordered_set<std::string_view> in_memory;
    for (const MemoryPage& m : request.memory_pages) in_memory.insert(m.path);
    std::unordered_set<files::FileId, files::FileIdHash> pages;
    for (const std::string& source : request.sources) {
        if (in_memory.contains(source)) continue;
        const auto url = link::source_url(source);
        if (!url || url->size() >= link::URL_CAPACITY) continue;
        const kind::ContentKind kind = kind::classify(*url);
        if (!std::holds_alternative<kind::Html>(kind) && !std::holds_alternative<kind::Text>(kind)) continue;
        const std::optional<link::OpenedFile> file = link::open_file_url(*url);
        if (!file || !pages.insert(file->identity()).second) continue;
        if (pages.size() > most) return true;
    }
    return false;
}

ConvResult<PageLoopResult> run_page_loop(Converter& converter, const ConversionRequest& request, PageSink& sink,
                                         bool& text_page, RefusalPlace& place) {
    b::DocumentBuilder& builder = converter.builder;
    const ListOptions& list = request.options;
    PageLoopResult result;
    if (converter.utf8_document) result.document_charset = b::MIB_UTF8;

    // The sources, with the memory pages that stand for their files (by page number; sources
    // are the first pages).
    std::vector<std::filesystem::path> memory_paths;
    memory_paths.reserve(request.memory_pages.size());
    for (const MemoryPage& m : request.memory_pages) memory_paths.emplace_back(m.path);
    std::vector<const MemoryPage*> memory;
    builder.page_number = b::NONE;
    for (const std::string& source : request.sources) {
        auto url = link::source_url(source);
        if (!url) return tl::unexpected(std::move(url.error()));
        const auto number = add_source(builder, *url);
        if (!number) continue;
        crawl::add_site_folder(result.site, source);
        const std::filesystem::path source_path(source);
        const auto match = std::find(memory_paths.begin(), memory_paths.end(), source_path);
        if (match != memory_paths.end()) {
            if (*number >= memory.size()) memory.resize(std::size_t{*number} + 1);
            const auto index = static_cast<std::size_t>(match - memory_paths.begin());
            if (memory[*number] == nullptr) memory[*number] = &request.memory_pages[index];
        }
        if (*number == result.source_count) ++result.source_count;
    }

    const FilterLimits limits{request.depth, list.maximum_offsite_depth, list.link_options, result.source_count};
    ReferrerChains chains;
    // The page first converted from each file: a page of the same file under another address
    // is that page.
    std::unordered_map<files::FileId, std::uint32_t, files::FileIdHash> converted_files;
    // The unreadable charsets warned of, each once.
    std::unordered_set<std::string> warned_charsets;
    const ShownNames shown_names(request);
    for (std::uint32_t n = 0;; ++n) {
        auto next = next_page(builder, n);
        if (!next) return tl::unexpected(std::move(next.error()));
        if (!*next) break;
        const PendingPage page = std::move(**next);
        n = page.page_number;
        place = RefusalPlace{page_name(page.address), std::nullopt, std::nullopt};
        const std::string_view name = *place.page;
        const std::string_view address = qf::as_chars(page.address);

        auto skipped = page_skipped(builder, limits, page, chains);
        if (!skipped) return tl::unexpected(std::move(skipped.error()));
        if (*skipped) {
            sink.page(observed(PageOutcome::Skipped, page, name));
            continue;
        }

        TakenPage taken;
        std::optional<files::FileId> identity;  // of the page's file, when read from one
        if (n < memory.size() && memory[n] != nullptr) {
            taken = memory_page(address, page, memory[n]->text, request.sniff_text);
        } else {
            diag::PhaseTimer timer(diag::Phase::Read);
            auto opened = open_page(address);
            if (!opened) return tl::unexpected(std::move(opened.error()));
            if (!*opened) {
                // A link of a scheme no page is read from (an e-mail address, a news group) is
                // no page that could not be opened.
                const bool file = link::scheme_of(address) == link::SCHEME_FILE;
                sink.page(observed(file ? PageOutcome::Unopened : PageOutcome::Elsewhere, page, name));
                builder.page_number = n;
                continue;
            }
            PageFile& file = **opened;
            if (n >= result.source_count) {
                // A linked page stays in the site.
                const std::string real = file.real_path();
                if (crawl::led_out_of_site(result.site, file.path(), real)) {
                    ObservedPage shown = observed(PageOutcome::Unopened, page, name);
                    shown.outside = real;
                    sink.page(shown);
                    builder.page_number = n;
                    continue;
                }
            }
            if (const auto first = converted_files.find(file.identity()); first != converted_files.end()) {
                const std::uint32_t slot = builder.targets[first->second].page_slot;
                if (slot != b::NONE) {
                    builder.targets[n].page_slot = slot;
                    ObservedPage shown = observed(PageOutcome::SameFile, page, name);
                    shown.same_as = qf::ByteView(builder.target_names[first->second]);
                    sink.page(shown);
                    builder.page_number = n;
                    continue;
                }
            }
            identity = file.identity();
            sink.file_read(file.path(), file.identity(), files::InputRole::Page);
            auto read = file_page(file, address, page, request.sniff_text);
            if (!read) return tl::unexpected(std::move(read.error()));
            taken = std::move(*read);
        }

        if (taken.not_text) {
            std::optional<std::string> referrer;
            if (page.referrer < builder.target_names.size())
                referrer = page_name(qf::ByteView(builder.target_names[page.referrer]));
            place.not_text = NotTextPage{*taken.not_text, std::move(referrer)};
            return qf::fail_code(E_PAGE_NOT_TEXT);
        }
        if (const auto* refused = std::get_if<kind::Refused>(&taken.kind)) {
            return qf::refuse(std::string(refused->converter),
                              "a page whose content type a converter not ported accepts (conv::kind)");
        }
        if (std::holds_alternative<kind::Untyped>(taken.kind) && !taken.as_text) {
            if (page.depth == 0) {
                const std::string url = qf::utf8::lossy(address);
                result.warnings.push_back(diag::render_message("warning", UNSUPPORTED_SOURCE, {{"url", url}}));
            }
            sink.page(observed(PageOutcome::Untyped, page, name));
            builder.page_number = n;
            continue;
        }

        const std::uint64_t undefined_before = builder.undefined_bytes;
        // The page before may have left its last line open: this page starts on a line of its own.
        if (auto ended = converter.end_open_line(); !ended) return tl::unexpected(std::move(ended.error()));
        const qf::ByteView bytes = taken.bytes();
        ObservedPage shown = observed(PageOutcome::Html, page, name);
        shown.bytes = bytes;
        if (std::holds_alternative<kind::Html>(taken.kind)) {
            if (list.source_charset != 0) {
                return qf::refuse("FUN_10068f20",
                                  "an HTML page with a Source/CharSet: the parse with param_5 set (session +0x1b0) is "
                                  "not ported");
            }
            sink.page(shown);
            PageContext context{std::nullopt, std::string(address), &sink, &result.site};
            auto converted = convert_html_page(converter, bytes, context, n);
            // The tree of the page is the converter's until the next page (also when refused).
            const std::optional<std::string>& unreadable = converter.page_tree.unreadable_charset;
            if (unreadable && warned_charsets.insert(text::to_lower(*unreadable)).second) {
                result.warnings.push_back(diag::unreadable_charset(name, *unreadable,
                                                                   converter.page_tree.page_charset == b::MIB_UTF8));
            }
            // A linked sheet's deferred error comes first, whatever the page's own answer; the
            // sheet of the first refusal met in a sheet is that error's.
            if (context.deferred || !converted) place.file = std::move(context.refused_sheet);
            if (context.deferred) return tl::unexpected(std::move(*context.deferred));
            if (!converted) return tl::unexpected(std::move(converted.error()));
        } else {
            // A text file cannot declare its charset: it is read in its byte-order mark's, else
            // UTF-8 when its bytes are by the rule every reader takes, on every road.
            text_page = true;
            shown.outcome = PageOutcome::Text;
            shown.text_charset = list.source_charset;
            sink.page(shown);
            if (auto converted = plain::convert_page(converter, bytes, address, n, list.source_charset); !converted) {
                return tl::unexpected(std::move(converted.error()));
            }
        }
        if (builder.undefined_bytes > undefined_before) {
            result.undefined_bytes.push_back({shown_names.shown(name), builder.undefined_bytes - undefined_before});
        }
        if (identity) converted_files.try_emplace(*identity, n);
        // The pages begun only grow (those ended, and the open one): a document that has too
        // many already is refused now, as the page list would refuse it once every page is in.
        const std::size_t begun = builder.pages.size() + (builder.page.marker != b::NONE ? 1 : 0);
        if (auto within = css::cells::page_count_refusal(begun, request.most_pages.value_or(css::cells::MAX_PAGES));
            !within) {
            place = {};
            return tl::unexpected(std::move(within.error()));
        }
        builder.seal_text(request.workers);
        if (const auto fixed = document_charset(result.document_charset, converter.page_charset, builder.document_charset)) {
            result.document_charset = *fixed;
            builder.document_charset = *fixed;
        }
    }
    place = {};
    return result;
}

}  // namespace quorbel::conv::out
