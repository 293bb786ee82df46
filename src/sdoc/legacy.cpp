#include "sdoc/legacy.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <limits>
#include <utility>

#include "diag/clock.hpp"
#include "diag/timings.hpp"
#include "quorbel_format/deflate.hpp"
#include "quorbel_format/document_header.hpp"
#include "quorbel_format/mbcs.hpp"
#include "quorbel_format/names.hpp"
#include "quorbel_format/palmdoc.hpp"
#include "quorbel_format/parallel.hpp"
#include "quorbel_format/pdb.hpp"
#include "quorbel_format/utf8.hpp"
#include "sdoc/header.hpp"
#include "text.hpp"

namespace quorbel::sdoc {

namespace qf = quorbel_format;

namespace {

constexpr std::uint8_t STYLE_BOLD = 4;
constexpr std::uint8_t LINK_STYLE = 0x0A;
constexpr std::uint16_t BODY_SIZE = 12;
constexpr std::uint8_t BODY_SPACE = 16;
constexpr std::uint8_t LIST_INDENT = 18;
constexpr std::array<std::uint16_t, 6> HEADING_SIZES = {24, 18, 14, 12, 10, 8};
constexpr std::array<std::uint8_t, 6> HEADING_SPACES = {16, 15, 14, 16, 17, 19};
// Character format 1: list markers, and the line feed of an item that wrote no text.
constexpr std::uint32_t MARKER_FORMAT = 1;

constexpr std::uint32_t MARKER_START = 1;
constexpr std::uint32_t MARKER_BULLET = 3;
constexpr std::uint32_t MARKER_END = 2;

// Index keys of fixed fields, each written in its own width (4 bytes of a 32-bit field, 1 of
// an 8-bit one), so that two values never share a key. A key of up to 15 bytes lives inside
// its string: looking a format up allocates nothing.
void put_key(std::string& key, std::uint32_t v) {
    for (unsigned shift : {24u, 16u, 8u, 0u}) key.push_back(static_cast<char>(v >> shift));
}
void put_key(std::string& key, std::uint8_t v) { key.push_back(static_cast<char>(v)); }

bool is_heading(const LayoutParagraph& p) { return p.kind == layout_kind::HEADING && p.level >= 1 && p.level <= 6; }

// Appends the plain text of inline items (`inline_text`).
void append_inline_text(std::string& out, const html::InlineList& items) {
    for (const html::LegacyInline& item : items) {
        if (const auto* run = std::get_if<html::TextRun>(&item)) {
            out += run->text;
        } else if (std::holds_alternative<html::LineBreak>(item)) {
            out += '\n';
        } else if (const auto* image = std::get_if<html::Image>(&item); image != nullptr && !image->alt().empty()) {
            out += '[';
            out += image->alt();
            out += ']';
        }
    }
}

// Appends the plain text of a block (`block_text`), walking nested tables on a stack of its own.
void append_block_text(std::string& out, const html::LegacyBlock& block) {
    struct TableFrame {
        const html::Table* table;
        std::size_t row = 0;
        std::size_t cell = 0;  // the next cell of the row
    };
    struct BlocksFrame {
        const html::BlockList* blocks;
        std::size_t next = 0;
    };
    std::vector<std::variant<TableFrame, BlocksFrame>> stack;
    // Writes a text block or a rule; a table is pushed and written by the loop.
    auto start = [&](const html::LegacyBlock& b) {
        if (const auto* text_block = std::get_if<html::TextBlock>(&b)) {
            append_inline_text(out, text_block->items);
        } else if (std::holds_alternative<html::Rule>(b)) {
            out += "----------";
        } else {
            stack.emplace_back(TableFrame{&std::get<html::Table>(b)});
        }
    };
    start(block);
    while (!stack.empty()) {
        if (auto* list = std::get_if<BlocksFrame>(&stack.back())) {
            if (list->next == list->blocks->size()) {
                stack.pop_back();
                continue;
            }
            if (list->next > 0) out += ' ';
            const html::LegacyBlock& next = (*list->blocks)[list->next++];
            start(next);  // may push: `list` is not used after this
            continue;
        }
        auto& frame = std::get<TableFrame>(stack.back());
        const auto& rows = frame.table->rows;
        if (frame.row == rows.size()) {
            stack.pop_back();
            continue;
        }
        if (frame.cell == rows[frame.row].size()) {
            frame.cell = 0;
            if (++frame.row < rows.size()) out += '\n';
            continue;
        }
        if (frame.cell > 0) out += " | ";
        const html::LegacyCell& cell = rows[frame.row][frame.cell++];
        if (const auto* items = std::get_if<html::InlineList>(&cell.content)) {
            append_inline_text(out, *items);
        } else {
            stack.emplace_back(BlocksFrame{&std::get<html::BlockList>(cell.content)});
        }
    }
}

// Appends the Palm Doc text of one block (`palm_doc_text`) and the line feeds after it;
// `rendered` is room for a heading's text before its upper case.
void append_palm_doc_block(std::string& out, std::string& rendered, const html::LegacyBlock& block) {
    const auto* text_block = std::get_if<html::TextBlock>(&block);
    const bool heading = text_block != nullptr && text_block->kind == html::BlockKind::Heading;
    const bool item = text_block != nullptr && text_block->kind == html::BlockKind::ListItem;
    if (heading) {
        rendered.clear();
        append_block_text(rendered, block);
        out += text::to_upper(rendered);
    } else {
        if (item) {
            for (std::uint32_t level = 1; level < text_block->depth; ++level) out += "  ";
            if (text_block->ordered) {
                out += std::to_string(text_block->item_number);
                out += ". ";
            } else {
                out += "\u2022 ";
            }
        }
        append_block_text(out, block);
    }
    out += item ? "\n" : "\n\n";
}

// The blocks of a document to write, a piece at a time: `each_piece` calls its operation on
// each piece's blocks and the index of the first among the document's, the pieces cut at the
// pages' first blocks, in order; asked to free them, it frees each piece's blocks once the
// operation has returned. A document held as a tree hands on spans of it, one of packed pages
// each page unpacked in turn.
using PieceOp = std::function<void(std::span<const html::LegacyBlock>, std::uint64_t)>;
struct DocumentBlocks {
    std::span<const std::uint64_t> page_starts;
    std::span<const std::string> page_names;
    std::uint64_t block_count = 0;
    std::function<void(bool, const PieceOp&)> each_piece;
};

// The Palm Doc database of the blocks under `title`, dated by the system clock. The text is
// encoded block by block; once it is longer than `max_text`, the most the text records of a
// database hold, the rest is only measured: a database is not built, and `record_count` says
// how many records the text needed. A page may write far more text than it holds (the
// indentation of a deeply nested list before each of many items), so the text is never
// held whole past what a document can take.
LegacyDocument write_palm_doc(const DocumentBlocks& document, const std::string& title, std::uint64_t max_text) {
    std::optional<diag::PhaseTimer> builder(std::in_place, diag::Phase::Builder);
    LegacyDocument out;
    out.title = title;
    out.charset_name = "Windows-1252";
    qf::Bytes encoded;
    std::uint64_t length = 0;
    std::string piece;
    std::string rendered;
    std::string scratch;
    std::uint64_t missing = 0;
    std::uint64_t undefined = 0;
    document.each_piece(false, [&](std::span<const html::LegacyBlock> blocks, std::uint64_t) {
        for (const html::LegacyBlock& block : blocks) {
            piece.clear();
            append_palm_doc_block(piece, rendered, block);
            const std::string_view shown = undefined_as_question_mark(piece, scratch, undefined);
            const qf::Bytes bytes = qf::pdb::encode_cp1252(shown);
            missing += qf::pdb::cp1252_missing(shown);
            length += bytes.size();
            if (length <= max_text) {
                encoded.insert(encoded.end(), bytes.begin(), bytes.end());
            } else if (!encoded.empty()) {
                qf::Bytes().swap(encoded);
            }
        }
    });
    if (missing != 0 || undefined != 0) out.replaced.push_back({0, missing, undefined});
    if (length > max_text) {
        out.record_count = 1 + (length + qf::palmdoc::RECORD_SIZE - 1) / qf::palmdoc::RECORD_SIZE;
        return out;
    }
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    qf::pdb::PalmDatabase database =
        qf::palmdoc::database(title, encoded, std::chrono::duration_cast<std::chrono::seconds>(since).count());
    out.record_count = database.records.size();
    builder.reset();
    diag::PhaseTimer serialize(diag::Phase::Serialize);
    if (auto bytes = qf::pdb::write(database)) out.bytes = std::move(*bytes);
    return out;
}

}  // namespace

namespace {

// Moves the element lists of the cells of a table element into `pending`.
void take_children(LayoutElement& e, std::vector<std::vector<LayoutElement>>& pending) {
    auto* table = std::get_if<LayoutTable>(&e.value);
    if (table == nullptr) return;
    for (auto& row : table->rows) {
        for (LayoutCell& cell : row) {
            if (auto* blocks = std::get_if<std::vector<LayoutElement>>(&cell.content); blocks && !blocks->empty()) {
                pending.push_back(std::move(*blocks));
                blocks->clear();
            }
        }
    }
}

}  // namespace

LayoutElement::~LayoutElement() {
    std::vector<std::vector<LayoutElement>> pending;
    take_children(*this, pending);
    while (!pending.empty()) {
        std::vector<LayoutElement> list = std::move(pending.back());
        pending.pop_back();
        for (LayoutElement& e : list) take_children(e, pending);
    }
}

std::string U16Key::operator()(std::uint16_t v) const {
    return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
}
std::string CharFormatKey::operator()(const CharFormat& f) const {
    std::string key;  // 10 bytes
    put_key(key, f.font);
    put_key(key, f.style);
    put_key(key, f.link);
    put_key(key, f.border);
    return key;
}
std::string SpacingKey::operator()(const Spacing& s) const { return std::string(s.begin(), s.end()); }
std::string ParagraphFormatKey::operator()(const ParagraphFormat& f) const {
    std::string key;  // 7 bytes
    put_key(key, f.spacing);
    put_key(key, f.align);
    put_key(key, f.list_item);
    put_key(key, f.extra);
    return key;
}

void LegacyWriter::seal_text(qf::WorkerPool* workers) {
    constexpr std::size_t slice = qf::deflate::TEXT_SLICE;
    constexpr std::size_t kept_room = 4 * SEAL_BATCH * slice;
    std::size_t open = text.size();
    if (const auto pending = tables.errors.words_pending_from()) {
        open = std::min(open, *pending - std::min<std::size_t>(*pending, sealed_length()));
    }
    const std::size_t count = open / slice;
    if (count < SEAL_BATCH) return;
    if (tables.errors.first()) {
        // The document fails: what is written goes on only to find the later tables that do
        // not fit, and its text is never assembled.
        dropped_slices += sealed_text.size() + count;
        std::vector<qf::SealedRecord>().swap(sealed_text);
        text.erase(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(count * slice));
        if (text.capacity() > kept_room && text.capacity() > 2 * text.size()) qf::Bytes(text).swap(text);
        return;
    }
    // The room of an unusually large page is given back once its slices are sealed.
    qf::deflate::seal_leading_slices(text, sealed_text, count, workers, kept_room);
}

void LegacyWriter::write_bytes(qf::ByteView bytes, std::uint32_t format) {
    if (bytes.empty()) return;
    if (format_run_values.empty() || format_run_values.back() != format) {
        format_run_starts.push_back(position());
        format_run_values.push_back(format);
    }
    text.insert(text.end(), bytes.begin(), bytes.end());
    (void)position();  // the text stays within 32-bit positions
    ends_with_line_feed = bytes.back() == '\n';
}

// ---------------------------------------------------------------------------------------
// Runs and links

void push_run(RunList& runs, LegacyRun run, std::vector<std::string>& pending_anchors) {
    if (!pending_anchors.empty()) {
        run.anchors = std::move(pending_anchors);
        pending_anchors.clear();
        runs.push_back(std::move(run));
        return;
    }
    if (run.text.empty()) return;
    if (!runs.empty() && runs.back().style == run.style && runs.back().link == run.link) {
        runs.back().text += run.text;
        return;
    }
    runs.push_back(std::move(run));
}

std::optional<std::string> resolve_link(std::string_view target, const std::set<std::string, std::less<>>& anchors) {
    if (target.size() > 3 && target.starts_with("ext:")) return std::string(target);
    const std::size_t hash = target.find('#');
    if (hash == std::string_view::npos) return std::nullopt;
    const std::string_view name = target.substr(hash + 1);
    if (!anchors.contains(name)) return std::nullopt;
    return "#" + std::string(name);
}

namespace {

// Calls `on_runs` for every run list of the elements, cells and nested cells included.
template <class OnRuns>
void each_run_list(std::span<const LayoutElement> elements, OnRuns on_runs) {
    std::vector<std::span<const LayoutElement>> stack{elements};
    while (!stack.empty()) {
        const auto top = stack.back();
        stack.pop_back();
        for (const LayoutElement& e : top) {
            if (const auto* p = std::get_if<LayoutParagraph>(&e.value)) {
                for (const RunList& item : p->items) on_runs(item);
                continue;
            }
            for (const auto& row : std::get<LayoutTable>(e.value).rows) {
                for (const LayoutCell& cell : row) {
                    if (const auto* runs = std::get_if<RunList>(&cell.content)) {
                        on_runs(*runs);
                    } else {
                        stack.push_back(std::get<std::vector<LayoutElement>>(cell.content));
                    }
                }
            }
        }
    }
}

}  // namespace

namespace {

// What the writer must know of a whole layout before it writes its first element, gathered
// element by element: the characters its text needs, whether it holds a table, and whether
// it starts with the body's font size and plain character format in place (it holds a table,
// or a paragraph other than a heading with a plain run of text).
struct LayoutSurvey {
    bool cp1252 = false;  // a character of windows-1252 that Latin-1 lacks
    bool c1 = false;      // a C1 control that Latin-1 holds and windows-1252 lacks
    bool utf8 = false;
    bool table = false;
    bool seeded = false;
    std::size_t elements = 0;
    std::size_t runs = 0;  // run lists and runs, cells and nested cells included

    void add(std::span<const LayoutElement> list) {
        elements += list.size();
        for (const LayoutElement& e : list) {
            const auto* p = std::get_if<LayoutParagraph>(&e.value);
            if (p == nullptr) {
                table = seeded = true;
                continue;
            }
            if (seeded || p->kind == layout_kind::HEADING) continue;
            for (const RunList& item : p->items) {
                for (const LegacyRun& run : item) {
                    if (!run.text.empty() && run.style == 0 && !run.link) seeded = true;
                }
            }
        }
        each_run_list(list, [&](const RunList& list_runs) {
            runs += 1 + list_runs.size();
            for (const LegacyRun& run : list_runs) {
                for (std::size_t at = 0; at < run.text.size() && !utf8;) {
                    if (static_cast<std::uint8_t>(run.text[at]) < 0x80) {  // ASCII, the most of most texts
                        ++at;
                        continue;
                    }
                    const auto d = qf::utf8::decode_one(run.text, at);
                    at += d.length;
                    if (d.value < 0x100) {
                        if (d.value < 0xA0 && !qf::pdb::cp1252_byte(d.value)) c1 = true;
                        continue;
                    }
                    if (qf::pdb::cp1252_byte(d.value)) {
                        cp1252 = true;
                    } else {
                        utf8 = true;
                    }
                }
            }
        });
    }

    [[nodiscard]] std::uint8_t charset() const { return charset_from(0); }
    // The first of Latin-1 (0), Windows-1252 (1) and UTF-8 (2), from `least` on, that holds
    // every character.
    [[nodiscard]] std::uint8_t charset_from(std::uint8_t least) const {
        const bool windows = cp1252 || least == 1;
        if (utf8 || least >= 2 || (windows && c1)) return 2;
        return windows ? 1 : 0;
    }
};

}  // namespace

std::string_view undefined_as_question_mark(std::string_view text, std::string& scratch, std::uint64_t& count) {
    // In UTF-8 each of them is C2 and its own value.
    const auto undefined_at = [&text](std::size_t at) {
        if (at + 1 >= text.size() || text[at] != '\xC2') return false;
        const auto second = static_cast<std::uint8_t>(text[at + 1]);
        return second == 0x81 || second == 0x8D || second == 0x8F || second == 0x90 || second == 0x9D;
    };
    std::size_t at = text.find('\xC2');
    while (at != std::string_view::npos && !undefined_at(at)) at = text.find('\xC2', at + 1);
    if (at == std::string_view::npos) return text;
    scratch.assign(text.substr(0, at));
    while (at < text.size()) {
        if (undefined_at(at)) {
            scratch.push_back('?');
            ++count;
            at += 2;
        } else {
            scratch.push_back(text[at]);
            ++at;
        }
    }
    return scratch;
}

std::uint8_t output_charset(const Layout& layout) {
    LayoutSurvey survey;
    survey.add(layout.elements);
    return survey.charset();
}

std::string_view charset_name(std::uint8_t charset) {
    switch (charset) {
        case 0: return "Latin-1";
        case 1: return "Windows-1252";
        default: return "UTF-8";
    }
}

AppendedRuns append_runs(LegacyWriter& writer, const RunList& runs, std::uint32_t font, std::uint8_t extra_style) {
    AppendedRuns out;
    qf::Bytes& encoded = writer.run_bytes;
    for (const LegacyRun& run : runs) {
        for (const std::string& name : run.anchors) writer.anchors.try_emplace(name, writer.position());
        if (run.text.empty()) continue;
        const bool linked = run.link.has_value();
        const std::uint32_t format = writer.char_format(
            {font, static_cast<std::uint8_t>(run.style | extra_style | (linked ? LINK_STYLE : 0)),
             static_cast<std::uint8_t>(linked ? 1 : 0), 0});
        encoded.clear();
        const std::string_view shown = undefined_as_question_mark(run.text, writer.undefined_scratch, writer.undefined);
        writer.replaced += qf::names::encode_text(writer.charset, shown, encoded);
        const std::uint32_t start = writer.position();
        writer.write_bytes(encoded, format);
        writer.ends_with_line_feed = run.text.back() == '\n';
        out.wrote = true;
        out.last_format = format;
        if (!linked || encoded.empty()) continue;
        writer.add_link(start, qf::narrow<std::uint32_t>(encoded.size()), *run.link);
    }
    return out;
}

void LegacyWriter::add_link(std::uint32_t start, std::uint32_t length, const std::string& target) {
    if (!links.empty() && *link_targets[links.back().target] == target) {
        if (links.back().start + links.back().length == start) {
            links.back().length += length;
        } else {
            links.push_back({start, length, links.back().target});
        }
        return;
    }
    auto found = link_target_index.find(std::string_view(target));
    if (found == link_target_index.end()) {
        found = link_target_index.emplace(target, qf::narrow<std::uint32_t>(link_targets.size())).first;
        link_targets.push_back(&found->first);
    }
    links.push_back({start, length, found->second});
}

// ---------------------------------------------------------------------------------------
// Layout

std::set<std::string, std::less<>> anchor_set(const html::LegacyPage& document) {
    std::set<std::string, std::less<>> anchors;
    const std::size_t pages = std::max<std::size_t>(1, document.page_starts.size());
    for (std::size_t p = 0; p < pages; ++p) anchors.insert("p" + std::to_string(p) + ":");
    html::each_inline_list(document.blocks, [&](const html::InlineList& items) {
        for (const html::LegacyInline& item : items) {
            if (const auto* anchor = std::get_if<html::Anchor>(&item)) anchors.insert(anchor->name);
        }
    });
    return anchors;
}

namespace {

std::uint8_t style_byte(const html::TextStyle& style) {
    return static_cast<std::uint8_t>((style.bold ? STYLE_BOLD : 0) | (style.italic ? 1 : 0) | (style.underline ? 2 : 0));
}

// Counts `bytes` more of laid-out text; false, adding nothing, when they would take the text
// over its bound.
bool take_text(LayoutContext& context, std::uint64_t bytes) {
    if (context.text_bytes > context.max_text || bytes > context.max_text - context.text_bytes) {
        context.text_bytes = std::max(context.text_bytes, context.max_text + 1);
        return false;
    }
    context.text_bytes += bytes;
    return true;
}

// The target written for a piece of linked text. Each piece looks its target up and keeps a
// copy of it, so the target counts against the bound of the laid-out text; none once over.
std::optional<std::string> resolved(const html::LinkTarget& link, LayoutContext& context) {
    if (!link || !take_text(context, link->size())) return std::nullopt;
    return resolve_link(*link, context.anchors);
}

}  // namespace

RunList inline_runs(const html::InlineList& items, LayoutContext& context) {
    RunList runs;
    // Most lists make a few runs: room for them at once (never more than the items ask, as runs
    // of one style and link join).
    if (!items.empty()) runs.reserve(std::min<std::size_t>(items.size() + 1, 4));
    for (const html::LegacyInline& item : items) {
        if (const auto* text = std::get_if<html::TextRun>(&item)) {
            LegacyRun run{text->text, {}, resolved(text->link, context), style_byte(text->style)};
            (void)take_text(context, run.text.size());
            if (context.show_urls && text->link && !run.link && !text->link->starts_with('#') &&
                take_text(context, text->link->size() + 3)) {
                run.text.append(" <").append(*text->link).append(">");
            }
            push_run(runs, std::move(run), context.pending_anchors);
        } else if (const auto* brk = std::get_if<html::LineBreak>(&item)) {
            (void)take_text(context, 1);
            push_run(runs, {"\n", {}, resolved(brk->link, context), style_byte(brk->style)}, context.pending_anchors);
        } else if (const auto* anchor = std::get_if<html::Anchor>(&item)) {
            context.pending_anchors.push_back(anchor->name);
        } else {
            const auto& image = std::get<html::Image>(item);
            context.image_sources.emplace_back(image.source());
            if (const std::string_view alt = image.alt(); !alt.empty()) {
                (void)take_text(context, alt.size() + 2);
                std::string shown = "[";
                shown.append(alt).push_back(']');
                push_run(runs, {std::move(shown), {}, std::nullopt, 0}, context.pending_anchors);
            }
        }
    }
    if (!context.pending_anchors.empty()) push_run(runs, {}, context.pending_anchors);
    return runs;
}

namespace {

bool blank(const RunList& runs) {
    return std::all_of(runs.begin(), runs.end(),
                       [](const LegacyRun& r) { return r.text.find_first_not_of(' ') == std::string::npos; });
}

bool is_list(const LayoutElement& e) {
    const auto* p = std::get_if<LayoutParagraph>(&e.value);
    return p != nullptr && (p->kind == layout_kind::UNORDERED || p->kind == layout_kind::ORDERED);
}

std::uint8_t width_unit(const html::Width& w) { return w.unit == html::WidthUnit::Percent ? 0 : 1; }

// A block list being laid out into `out`; a table being filled cell by cell.
struct BlocksJob {
    std::span<const html::LegacyBlock> blocks;
    std::size_t next = 0;
    std::vector<LayoutElement>* out = nullptr;
    bool top = false;  // the document's own blocks, which the pages map
};
struct TableJob {
    const html::Table* source = nullptr;
    LayoutTable* table = nullptr;
    std::size_t row = 0;
    std::size_t cell = 0;
};

// The layout of a document built a piece of its blocks at a time. The elements laid out are
// numbered from 0 over the whole document; those before `first_kept` were taken away (written
// already), so `elements` holds the elements from that number on. A list item may still join
// the last element, so only the elements before it are final.
class LayoutStream {
public:
    LayoutStream(std::span<const std::uint64_t> page_starts, LayoutContext& context)
        : page_block_starts_(page_starts), context_(context), page_starts_(page_starts.size(), 0) {}

    // Lays out blocks of the document's own list, the first of them at index `first_index`.
    void add(std::span<const html::LegacyBlock> blocks, std::uint64_t first_index);

    // Maps the pages no element was created for after, to the end.
    void finish() {
        for (std::size_t p = mapped_; p < page_starts_.size(); ++p) page_starts_[p] = created();
        mapped_ = page_starts_.size();
    }

    // The number of elements created so far.
    [[nodiscard]] std::size_t created() const { return first_kept_ + elements_.size(); }
    // The number of table cells created so far, nested ones included.
    [[nodiscard]] std::size_t cells() const { return cells_; }
    // How many pages, from the first, have their first element known.
    [[nodiscard]] std::size_t mapped() const { return mapped_; }
    [[nodiscard]] std::size_t page_start(std::size_t page) const { return page_starts_[page]; }
    [[nodiscard]] const std::vector<std::size_t>& page_starts() const { return page_starts_; }
    // The elements numbered `from` to `to` (not taken away yet).
    [[nodiscard]] std::span<const LayoutElement> range(std::size_t from, std::size_t to) const {
        return std::span<const LayoutElement>(elements_).subspan(from - first_kept_, to - from);
    }
    // Takes away the elements before number `end`.
    void drop_before(std::size_t end) {
        if (end <= first_kept_) return;
        elements_.erase(elements_.begin(), elements_.begin() + static_cast<std::ptrdiff_t>(end - first_kept_));
        first_kept_ = end;
    }
    // The elements kept, for a layout that was built whole.
    [[nodiscard]] std::vector<LayoutElement> take_elements() { return std::move(elements_); }
    // Forgets every element and page start, to lay the document out again from its first block.
    void restart() {
        std::fill(page_starts_.begin(), page_starts_.end(), 0);
        mapped_ = 0;
        waiting_end_ = 0;
        elements_.clear();
        first_kept_ = 0;
        cells_ = 0;
    }

private:
    void created_top() {
        for (std::size_t p = mapped_; p < waiting_end_; ++p) page_starts_[p] = created() - 1;
        mapped_ = waiting_end_;
    }

    std::span<const std::uint64_t> page_block_starts_;
    LayoutContext& context_;
    std::vector<std::size_t> page_starts_;
    std::size_t mapped_ = 0;       // pages [0, mapped_) have their first element
    std::size_t waiting_end_ = 0;  // pages [mapped_, waiting_end_) were reached, not yet mapped
    std::vector<LayoutElement> elements_;
    std::size_t first_kept_ = 0;
    std::size_t cells_ = 0;
};

void LayoutStream::add(std::span<const html::LegacyBlock> blocks, std::uint64_t first_index) {
    LayoutContext& context = context_;
    std::vector<std::variant<BlocksJob, TableJob>> stack;
    stack.emplace_back(BlocksJob{blocks, 0, &elements_, true});
    while (!stack.empty()) {
        if (auto* job = std::get_if<BlocksJob>(&stack.back())) {
            if (job->next == job->blocks.size()) {
                stack.pop_back();
                continue;
            }
            const std::size_t i = job->next++;
            const bool top = job->top;
            std::vector<LayoutElement>& out = *job->out;
            if (top) {
                while (waiting_end_ < page_block_starts_.size() && page_block_starts_[waiting_end_] <= first_index + i)
                    ++waiting_end_;
            }
            auto created = [&] {
                if (top) created_top();
            };
            const html::LegacyBlock& block = job->blocks[i];
            if (const auto* text = std::get_if<html::TextBlock>(&block)) {
                RunList runs = inline_runs(text->items, context);
                if (blank(runs)) continue;
                if (text->kind == html::BlockKind::ListItem) {
                    if (!out.empty() && is_list(out.back())) {
                        auto& list = std::get<LayoutParagraph>(out.back().value);
                        if (list.list_ordinal == text->list_ordinal) {
                            list.items.push_back(std::move(runs));
                            list.markers.push_back({text->ordered, text->item_number});
                            list.ends_in_block = text->ends_in_block;
                            continue;
                        }
                    }
                    LayoutParagraph list;
                    list.items.push_back(std::move(runs));
                    list.markers.push_back({text->ordered, text->item_number});
                    list.kind = text->ordered ? layout_kind::ORDERED : layout_kind::UNORDERED;
                    list.ends_in_block = text->ends_in_block;
                    list.list_ordinal = text->list_ordinal;
                    out.emplace_back(std::move(list));
                    created();
                    continue;
                }
                LayoutParagraph p;
                p.items.push_back(std::move(runs));
                p.kind = text->kind == html::BlockKind::Heading ? layout_kind::HEADING
                         : text->kind == html::BlockKind::Loose ? layout_kind::LOOSE
                                                                 : layout_kind::PARAGRAPH;
                p.level = text->kind == html::BlockKind::Heading ? text->depth : 0;
                p.ends_in_block = text->ends_in_block;
                p.align = text->align;
                out.emplace_back(std::move(p));
                created();
                continue;
            }
            const auto* source = std::get_if<html::Table>(&block);
            if (source == nullptr) continue;  // a rule
            LayoutTable table;
            if (source->width) {
                table.width = source->width->value;
                table.width_unit = width_unit(*source->width);
            }
            table.border = source->border;
            table.rows.resize(source->rows.size());
            for (std::size_t r = 0; r < source->rows.size(); ++r) {
                table.rows[r].resize(source->rows[r].size());
                cells_ += 1 + source->rows[r].size();
            }
            out.emplace_back(std::move(table));
            created();
            LayoutTable* placed = &std::get<LayoutTable>(out.back().value);
            stack.emplace_back(TableJob{source, placed, 0, 0});  // `job` and `out` are not used past here
            continue;
        }
        TableJob& t = std::get<TableJob>(stack.back());
        if (t.row == t.source->rows.size()) {
            stack.pop_back();
            continue;
        }
        if (t.cell == t.source->rows[t.row].size()) {
            ++t.row;
            t.cell = 0;
            continue;
        }
        const html::LegacyCell& from = t.source->rows[t.row][t.cell];
        LayoutCell& to = t.table->rows[t.row][t.cell];
        ++t.cell;
        if (from.width) {
            to.width = from.width->value;
            to.width_unit = width_unit(*from.width);
        }
        to.colspan = from.colspan;
        to.rowspan = from.rowspan;
        to.header = from.header;
        if (from.align != html::ALIGN_NONE) to.align = from.align;
        if (const auto* inline_items = std::get_if<html::InlineList>(&from.content)) {
            RunList runs = inline_runs(*inline_items, context);
            std::erase_if(runs, [](const LegacyRun& r) { return r.text.empty() && r.anchors.empty(); });
            to.content = std::move(runs);
            continue;
        }
        to.content = std::vector<LayoutElement>{};
        auto* nested = &std::get<std::vector<LayoutElement>>(to.content);
        stack.emplace_back(BlocksJob{std::get<html::BlockList>(from.content), 0, nested, false});  // `t` not used past here
    }
}

}  // namespace

Layout layout_blocks(const html::BlockList& blocks, std::span<const std::uint64_t> page_starts, LayoutContext& context) {
    LayoutStream stream(page_starts, context);
    stream.add(blocks, 0);
    stream.finish();
    Layout layout;
    layout.page_starts = stream.page_starts();
    layout.elements = stream.take_elements();
    layout.over_text_bound = context.text_bytes > context.max_text;
    return layout;
}

// ---------------------------------------------------------------------------------------
// Elements and tables

namespace {

void line_feed(LegacyWriter& w, std::uint32_t format) { w.write_text("\n", format); }

// The marker of the item at `index` of a list element.
ItemMarker item_marker(const LayoutParagraph& p, std::size_t index) {
    if (index < p.markers.size()) return p.markers[index];
    constexpr std::size_t MOST = std::numeric_limits<std::uint32_t>::max();
    return {p.kind == layout_kind::ORDERED, static_cast<std::uint32_t>(std::min(index + 1, MOST))};
}

// Writes one paragraph, heading, list or loose text. `first` and `last` tell whether it is
// the first or last counted element of its call; `grouped` whether that call records groups.
void write_paragraph(LegacyWriter& w, const LayoutParagraph& p, bool first, bool last, bool grouped,
                     bool after_table) {
    const bool heading = is_heading(p);
    const std::uint32_t font = w.font(heading ? HEADING_SIZES[p.level - 1u] : BODY_SIZE);
    const std::uint8_t space = heading ? HEADING_SPACES[p.level - 1u] : BODY_SPACE;
    const std::uint8_t before = first ? 0 : space;
    const bool list = p.kind == layout_kind::UNORDERED || p.kind == layout_kind::ORDERED;

    std::uint32_t format = 0;
    std::uint32_t group = 0;
    if (list) {
        format = w.paragraph_format({w.spacing({0, 0, 0, LIST_INDENT}), 0, 1, 0});
        const std::uint8_t after = last && grouped ? 0 : space;
        group = w.paragraph_format({w.spacing({0, before, after, LIST_INDENT}), 0, 0, 0});
    } else if (p.kind == layout_kind::LOOSE) {
        if (p.align != 0) format = w.paragraph_format({0, p.align, 0, 0});
    } else {
        const std::uint8_t extra = heading && p.level == 5 ? 1 : 0;
        format = w.paragraph_format({w.spacing({0, before, space, 0}), p.align, 0, extra});
        if (last && grouped) format = w.paragraph_format({w.spacing({0, before, 0, 0}), p.align, 0, extra});
        group = format;
    }

    const std::uint32_t start = w.position();
    w.paragraph_starts.emplace_back(start, format);
    if (after_table) w.after_table.push_back(start);

    for (std::size_t i = 0; i < p.items.size(); ++i) {
        const RunList& item = p.items[i];
        const ItemMarker marker = item_marker(p, i);
        if (list && !marker.ordered) {
            const std::uint32_t at = w.position();
            w.markers.push_back({at, MARKER_START});
            w.markers.push_back({at + 1, MARKER_BULLET});
            w.markers.push_back({at + 2, MARKER_END});
            w.write_text("\n\n\n", MARKER_FORMAT);
        } else if (list) {
            w.markers.push_back({w.position(), MARKER_START});
            w.write_text("\n" + std::to_string(marker.number) + ".", MARKER_FORMAT);
            w.markers.push_back({w.position(), MARKER_END});
            line_feed(w, MARKER_FORMAT);
        }
        const AppendedRuns appended = append_runs(w, item, font, heading ? STYLE_BOLD : 0);
        if (p.ends_in_block && !w.ends_with_line_feed) {
            line_feed(w, appended.wrote ? appended.last_format : MARKER_FORMAT);
        }
    }
    if (grouped && group != 0) w.groups.push_back({start, w.position() - start, group});
}

// Whether a first element is loose text of line feeds only (or of nothing): it is written
// but not counted.
bool uncounted(const LayoutElement& e) {
    const auto* p = std::get_if<LayoutParagraph>(&e.value);
    if (p == nullptr || p->kind != layout_kind::LOOSE) return false;
    for (const RunList& item : p->items) {
        for (const LegacyRun& run : item) {
            if (run.text.find_first_not_of('\n') != std::string::npos) return false;
        }
    }
    return true;
}

// The elements of one call of the element writer.
struct ElementsFrame {
    std::span<const LayoutElement> elements;
    std::size_t next = 0;
    std::size_t first_counted = 0;
    bool grouped = false;

    explicit ElementsFrame(std::span<const LayoutElement> list) : elements(list) {
        first_counted = !list.empty() && uncounted(list.front()) ? 1 : 0;
        grouped = list.size() - first_counted >= 2;
    }
};

// A row group of a table being written: its rows (indices into the table's rows).
struct RowGroup {
    std::vector<std::size_t> rows;
};

// A table being written, cell by cell; a cell of elements is written by a frame of its own
// pushed above this one, after which the cell is ended.
struct TableFrame {
    const LayoutTable* table = nullptr;
    std::uint32_t start = 0;
    std::uint32_t lf_format = 0;
    TableCounts counts;
    std::vector<RowGroup> groups;
    std::vector<std::size_t> empty_rows;
    std::size_t empty_written = 0;

    std::size_t group = 0;  // the group being written
    bool in_group = false;
    std::uint32_t group_start = 0;
    std::vector<std::pair<std::size_t, const LayoutCell*>> cells;  // (row within the group, cell)
    std::vector<std::uint32_t> cell_formats;
    std::size_t cell = 0;
    bool cell_open = false;  // its elements are being written above

    std::vector<std::uint64_t> group_starts;
    std::vector<std::uint64_t> cell_ends;
    std::vector<std::uint64_t> entry_indices;
};

TableFrame begin_table(LegacyWriter& w, const LayoutTable& t) {
    TableFrame f;
    f.table = &t;
    std::uint32_t border = 0;
    if (t.border != 0) border = w.tables.borders.intern(border_entry(t.border)) + 1;
    f.lf_format = w.char_format({w.font(BODY_SIZE), 0, 0, border});
    f.start = w.position();
    w.tables.errors.enter_table(f.start);
    w.paragraph_starts.emplace_back(f.start, 0);
    line_feed(w, f.lf_format);

    f.counts.border = t.border;
    if (t.width || t.border != 0) {
        f.counts.format =
            w.tables.widths.intern(width_format(t.width.has_value(), t.width_unit, false, t.width.value_or(0), t.border != 0)) + 1;
    }
    std::uint64_t reach = 0;
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
        const auto& row = t.rows[i];
        std::uint64_t columns = 0;
        for (const LayoutCell& c : row) columns = saturating_add_u32(columns, c.colspan);
        f.counts.columns = std::max(f.counts.columns, columns);
        f.counts.cells += row.size();
        if (row.empty()) {
            if (reach <= i) f.empty_rows.push_back(i);
            continue;
        }
        if (reach <= i) f.groups.emplace_back();
        f.groups.back().rows.push_back(i);
        ++f.counts.rows;
        std::uint64_t span = 0;
        for (const LayoutCell& c : row) span = std::max<std::uint64_t>(span, c.rowspan);
        reach = std::max<std::uint64_t>(reach, i + span);
    }
    f.counts.groups = f.groups.size();
    return f;
}

void empty_row(LegacyWriter& w, const TableFrame& f) {
    w.paragraph_starts.emplace_back(w.position(), 0);
    line_feed(w, f.lf_format);
}

void open_group(LegacyWriter& w, TableFrame& f) {
    const RowGroup& g = f.groups[f.group];
    while (f.empty_written < f.empty_rows.size() && f.empty_rows[f.empty_written] < g.rows.front()) {
        empty_row(w, f);
        ++f.empty_written;
    }
    if (f.group > 0) f.group_starts.push_back(w.position() - f.start);
    f.group_start = w.position();
    f.cells.clear();
    f.cell_formats.clear();
    for (std::size_t r = 0; r < g.rows.size(); ++r) {
        for (const LayoutCell& c : f.table->rows[g.rows[r]]) f.cells.emplace_back(r, &c);
    }
    f.cell = 0;
    f.in_group = true;
}

void close_group(LegacyWriter& w, TableFrame& f) {
    std::vector<std::vector<GroupCell>> rows(f.groups[f.group].rows.size());
    for (std::size_t i = 0; i < f.cells.size(); ++i) {
        const LayoutCell& c = *f.cells[i].second;
        rows[f.cells[i].first].push_back({f.cell_formats[i], c.colspan, c.rowspan, c.header});
    }
    // A cell placed after the columns an earlier row still covers can reach past the widest
    // row, so the placements raise the table's column count.
    const Class1Entry entry = row_group_entry(rows, f.groups[f.group].rows, w.tables.errors, f.counts.columns);
    f.entry_indices.push_back(w.tables.row_groups.intern(entry));
    // The end of a group's last cell is not stored: a reader ends that cell where the next group
    // starts (or one character before the table ends), and takes each stored end as the start
    // of the cell after it.
    if (!f.cells.empty()) f.cell_ends.pop_back();
    f.in_group = false;
    ++f.group;
}

void end_table(LegacyWriter& w, TableFrame& f) {
    for (; f.empty_written < f.empty_rows.size(); ++f.empty_written) empty_row(w, f);
    empty_row(w, f);  // the closing line feed
    const bool one_entry = std::all_of(f.entry_indices.begin(), f.entry_indices.end(),
                                       [&](std::uint64_t e) { return e == f.entry_indices.front(); });
    Class0Entry shape{table_header(f.counts, one_entry, w.tables.errors), f.entry_indices};
    w.tables.add_table(std::move(shape), f.group_starts, f.cell_ends, {f.start, w.position() - f.start});
    w.tables.errors.leave_table();
}

// Starts the next cell; answers the elements of a cell that holds blocks (to be written
// above this frame), or nothing when the cell was written whole.
std::optional<std::span<const LayoutElement>> begin_cell(LegacyWriter& w, TableFrame& f) {
    const LayoutCell& c = *f.cells[f.cell].second;
    f.cell_formats.push_back(
        w.tables.widths.intern(width_format(true, c.width ? c.width_unit : 0, true, c.width.value_or(0), false)) + 1);
    if (const auto* blocks = std::get_if<std::vector<LayoutElement>>(&c.content)) return *blocks;
    const RunList& runs = std::get<RunList>(c.content);
    const bool has_text = std::any_of(runs.begin(), runs.end(), [](const LegacyRun& r) { return !r.text.empty(); });
    if (!has_text) {
        (void)append_runs(w, runs, 0, 0);  // only the anchors
        return std::nullopt;
    }
    const std::uint8_t align = c.align.value_or(c.header ? 1 : 0);
    const std::uint32_t format = align == 0 ? 0 : w.paragraph_format({0, align, 0, 0});
    w.paragraph_starts.emplace_back(w.position(), format);
    const AppendedRuns appended = append_runs(w, runs, w.font(BODY_SIZE), c.header ? STYLE_BOLD : 0);
    if (!appended.wrote || !w.ends_with_line_feed) line_feed(w, appended.wrote ? appended.last_format : f.lf_format);
    return std::nullopt;
}

void end_cell(LegacyWriter& w, TableFrame& f) {
    f.cell_ends.push_back(w.position() - f.group_start);
    ++f.cell;
}

}  // namespace

void write_elements(LegacyWriter& w, std::span<const LayoutElement> elements) {
    using Frame = std::variant<ElementsFrame, TableFrame>;
    std::vector<Frame> stack;
    stack.emplace_back(ElementsFrame(elements));
    while (!stack.empty()) {
        if (auto* list = std::get_if<ElementsFrame>(&stack.back())) {
            if (list->next == list->elements.size()) {
                stack.pop_back();
                continue;
            }
            const std::size_t i = list->next++;
            const LayoutElement& e = list->elements[i];
            if (const auto* table = std::get_if<LayoutTable>(&e.value)) {
                TableFrame frame = begin_table(w, *table);
                stack.emplace_back(std::move(frame));  // `list` is not used past here
                continue;
            }
            const bool after_table = i > 0 && std::holds_alternative<LayoutTable>(list->elements[i - 1].value);
            const bool first = i == list->first_counted;
            const bool last = i + 1 == list->elements.size() && i >= list->first_counted;
            write_paragraph(w, std::get<LayoutParagraph>(e.value), first, last, list->grouped, after_table);
            continue;
        }
        TableFrame& t = std::get<TableFrame>(stack.back());
        if (t.cell_open) {
            t.cell_open = false;
            end_cell(w, t);
        }
        if (!t.in_group) {
            if (t.group == t.groups.size()) {
                end_table(w, t);
                stack.pop_back();
                continue;
            }
            open_group(w, t);
        }
        if (t.cell == t.cells.size()) {
            close_group(w, t);
            continue;
        }
        if (auto nested = begin_cell(w, t)) {
            t.cell_open = true;
            stack.emplace_back(ElementsFrame(*nested));  // `t` is not used past here
            continue;
        }
        end_cell(w, t);
    }
}

// ---------------------------------------------------------------------------------------
// Sections

namespace {

bool is_table(const LayoutElement& e) { return std::holds_alternative<LayoutTable>(e.value); }

qf::Bytes u16_bytes(std::uint16_t v) { return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}; }
qf::Bytes u32_bytes(std::uint32_t v) {
    qf::Bytes b;
    qf::put_u32be(b, v);
    return b;
}

// The offsets of a property record's extra tables are 16-bit: the last one must fit.
void check_property_size(const PropertyKindEntry& entry, RangeErrors& errors) {
    auto padded = [](const std::vector<qf::Bytes>& table) {
        std::uint64_t n = 0;
        for (const auto& b : table) n += b.size();
        return n + n % 2;
    };
    std::uint64_t offset = padded(entry.main);
    const std::size_t tables = std::min(entry.extra.size(), extra_table_count(entry.kind));
    for (std::size_t i = 0; i + 1 < tables; ++i) offset += padded(entry.extra[i]);
    // The names of the quantities are written only for one over its field.
    constexpr std::uint64_t U16_MAX = 0xFFFF;
    if (tables > 0 && offset > U16_MAX) {
        (void)errors.fits_in_document(
            "the offset of a table in the property record of kind " + std::to_string(entry.kind), offset, 16);
    }
    if (const std::uint64_t count = entry.main.empty() ? 0 : entry.main.size() - 1; count > U16_MAX) {
        (void)errors.fits_in_document(
            "the entry count of the property record of kind " + std::to_string(entry.kind), count, 16);
    }
}

std::vector<PropertyKindEntry> property_kinds(const LegacyWriter& w, bool has_tables, RangeErrors& errors) {
    std::vector<PropertyKindEntry> out;
    out.reserve(7);  // fonts, margins, tables, borders, alignment, formats, cells
    {
        PropertyKindEntry fonts{{}, 0, {}};
        fonts.main.reserve(w.font_sizes.size());
        for (std::uint16_t size : w.font_sizes.items()) fonts.main.push_back(u16_bytes(size));
        out.push_back(std::move(fonts));
    }
    if (w.spacings.size() != 0) {
        PropertyKindEntry margins{{}, 3, {{}}};
        margins.main.reserve(w.spacings.size());
        for (const Spacing& s : w.spacings.items()) {
            const bool flagged = s[1] != 0 || s[2] != 0 || s[3] != 0;
            margins.main.push_back({static_cast<std::uint8_t>(flagged ? 0x10 : 0), 0});
            if (flagged) margins.extra[0].push_back(qf::Bytes(s.begin(), s.end()));
        }
        out.push_back(std::move(margins));
    }
    if (has_tables) out.push_back({{{0x00, 0x01}}, 4, {}});
    if (w.tables.borders.size() != 0) {
        PropertyKindEntry borders{{}, 5, {{}, {}}};
        borders.main.reserve(w.tables.borders.size());
        for (const BorderEntry& b : w.tables.borders.items()) borders.main.push_back(qf::Bytes(b.begin(), b.end()));
        out.push_back(std::move(borders));
    }
    if (w.paragraph_formats.size() != 0) {
        PropertyKindEntry alignment{{}, 6, {{}, {}, {}}};
        alignment.main.reserve(w.paragraph_formats.size());
        for (const ParagraphFormat& f : w.paragraph_formats.items()) {
            alignment.main.push_back({static_cast<std::uint8_t>(f.extra * 0x10 + f.align), f.list_item, 0,
                                      static_cast<std::uint8_t>(f.spacing)});
            if (f.extra != 0) alignment.extra[0].push_back({0, 0, 12, 0});
        }
        out.push_back(std::move(alignment));
    }
    {
        PropertyKindEntry formats{{}, 7, {{}, {}}};
        formats.main.reserve(w.char_formats.size());
        for (const CharFormat& f : w.char_formats.items()) {
            formats.main.push_back({static_cast<std::uint8_t>(f.style + (f.border != 0 ? 0x10 : 0)), 0,
                                    static_cast<std::uint8_t>(f.font), f.link});
            if (f.border != 0) formats.extra[0].push_back(u32_bytes(f.border));
        }
        out.push_back(std::move(formats));
    }
    if (has_tables) {
        PropertyKindEntry cells{{}, 8, {{}, {}}};
        cells.main.reserve(w.tables.widths.size());
        for (const WidthFormat& f : w.tables.widths.items()) {
            cells.main.push_back({static_cast<std::uint8_t>(f.has_width * 0x10 + f.wide * 0x20), f.has_border});
            if (f.has_width != 0) cells.extra[0].push_back(qf::Bytes(f.packed.begin(), f.packed.end()));
            if (f.wide != 0) cells.extra[1].push_back(qf::Bytes(f.high.begin(), f.high.end()));
        }
        out.push_back(std::move(cells));
    }
    for (const PropertyKindEntry& entry : out) check_property_size(entry, errors);
    return out;
}

// The bytes of text a table's first words are read from: a word that runs past them is left
// out.
constexpr std::size_t WORDS_WINDOW = 1024;

// Reads the first words of each table kept by the range errors that has none yet, once more
// than WORDS_WINDOW bytes follow its start (or whatever follows it, when `all`): the text
// written from its start on, in the output charset, still open.
void read_table_words(LegacyWriter& w, bool all) {
    for (TableRangeError& table : w.tables.errors.tables_without_words()) {
        if (table.words) continue;
        if (table.table_start < w.sealed_length() || table.table_start > w.position()) {
            table.words = std::string();  // never met: the text from a kept table on stays open
            continue;
        }
        const qf::ByteView rest = qf::ByteView(w.text).subspan(table.table_start - w.sealed_length());
        if (!all && rest.size() <= WORDS_WINDOW) continue;
        const qf::ByteView head = rest.first(std::min(rest.size(), WORDS_WINDOW));
        std::string text = w.charset == 2 ? qf::utf8::lossy(qf::as_chars(head)) : qf::mbcs::decode_cp1252(head);
        if (head.size() < rest.size()) {
            // The window may cut the last word: it is left out, and "…" tells that more follows.
            while (!text.empty() && static_cast<unsigned char>(text.back()) > 0x20) text.pop_back();
            text.append(" \xE2\x80\xA6");
        }
        table.words = text::controls_replaced(first_words(text));
    }
}

// The document's first range error with its page and, for a quantity of one table, the first
// words of that table's text; when that quantity is one of a table, the later pages whose
// tables do not fit too, and a message that counts them all. The words are read already.
WriteFailure range_failure(const LegacyWriter& w) {
    const RangeErrors& errors = w.tables.errors;
    const RangePlace& place = errors.first_place();
    WriteFailure failure{*errors.first(), place.page, std::nullopt};
    const std::vector<TableRangeError>& tables = errors.tables();
    if (!place.table_start || tables.empty() || tables.front().page != place.page ||
        tables.front().table_start != *place.table_start)
        return failure;
    failure.table_words = tables.front().words.value_or(std::string());
    if (tables.size() == 1) return failure;
    failure.message = "--engine legacy: a table on each of " + std::to_string(tables.size()) +
                      " pages does not fit the fields of the legacy engine (on the first page, " +
                      tables.front().quantity + "); " + std::string(SPLIT_TABLES_ADVICE);
    failure.later_tables.reserve(tables.size() - 1);
    for (std::size_t i = 1; i < tables.size(); ++i)
        failure.later_tables.push_back({tables[i].page, tables[i].words.value_or(std::string())});
    return failure;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const WriteFailure& failure) { return out << failure.message; }

std::string first_words(std::string_view text) {
    constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";
    const auto separator = [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; };
    std::string out;
    std::size_t words = 0;
    std::size_t at = 0;
    bool more = false;
    while (true) {
        while (at < text.size() && separator(text[at])) ++at;
        if (at == text.size()) break;
        std::size_t end = at;
        while (end < text.size() && !separator(text[end])) ++end;
        const std::string_view word = text.substr(at, end - at);
        if (word == ELLIPSIS && end == text.size()) {  // the mark of a cut text
            more = true;
            break;
        }
        if (words == TABLE_WORDS || (!out.empty() && out.size() + 1 + word.size() > TABLE_WORDS_BYTES)) {
            more = true;
            break;
        }
        if (out.empty() && word.size() > TABLE_WORDS_BYTES) {
            std::size_t cut = TABLE_WORDS_BYTES;
            while (cut > 0 && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80) --cut;
            out.append(word.substr(0, cut));
            more = true;
            break;
        }
        if (!out.empty()) out.push_back(' ');
        out.append(word);
        ++words;
        at = end;
    }
    if (more && !out.empty()) out.append(ELLIPSIS);
    return out;
}

namespace {

// The sections of a document written page by page: each page's elements are written once
// they are final and may then be dropped; only the writer's text and tables stay.
class SectionsBuilder {
public:
    // `seeded` as the survey of the whole layout tells.
    SectionsBuilder(std::uint8_t charset, bool seeded, qf::WorkerPool* workers) : workers_(workers) {
        w_.charset = charset;
        if (seeded) (void)w_.char_format({w_.font(BODY_SIZE), 0, 0, 0});
    }

    // Writes the elements of page `page` (the pages come in order).
    void page(std::size_t page, std::span<const LayoutElement> elements) {
        const std::uint32_t start = w_.position();
        const std::uint32_t flag = std::any_of(elements.begin(), elements.end(), is_table) ? 1 : 0;
        if (!s_.pages.empty() && s_.pages.back().start == start) {
            s_.pages.back().flag |= flag;
        } else {
            s_.pages.push_back({start, flag});
        }
        w_.tables.errors.at_page(page);
        const std::uint64_t replaced = w_.replaced;
        const std::uint64_t undefined = w_.undefined;
        write_elements(w_, elements);
        if (w_.replaced > replaced || w_.undefined > undefined) {
            if (replaced_.empty() || replaced_.back().page != page) replaced_.push_back({page, 0, 0});
            replaced_.back().characters += w_.replaced - replaced;
            replaced_.back().undefined += w_.undefined - undefined;
        }
        w_.anchors.insert_or_assign("p" + std::to_string(page) + ":", start);
        read_table_words(w_, false);
        w_.seal_text(workers_);
    }

    // The sections, once every page is written; `has_table` whether the layout holds a table.
    tl::expected<WriterSections, WriteFailure> finish(bool has_table) &&;

    // The characters written "?" so far, by page.
    [[nodiscard]] std::vector<ReplacedOnPage> take_replaced() { return std::move(replaced_); }

private:
    LegacyWriter w_;
    WriterSections s_;
    std::vector<ReplacedOnPage> replaced_;
    qf::WorkerPool* workers_ = nullptr;
};

// Frees the room of a list once read.
template <class T>
void release(std::vector<T>& list) {
    std::vector<T>().swap(list);
}

// A list grown item by item, in no more room than its items take, for the rest of the document's
// writing.
template <class T>
std::vector<T> exact(std::vector<T>&& list) {
    if (list.capacity() == list.size()) return std::move(list);
    std::vector<T> out(list.begin(), list.end());
    release(list);
    return out;
}

tl::expected<WriterSections, WriteFailure> SectionsBuilder::finish(bool has_table) && {
    LegacyWriter& w = w_;
    WriterSections& s = s_;
    w.tables.errors.at_page(std::nullopt);
    read_table_words(w, true);

    // The pages that start inside the text.
    std::erase_if(s.pages, [&](const PageStart& page) { return page.start >= w.position(); });
    if (s.pages.empty()) s.pages.push_back({0, has_table ? 1u : 0u});

    // Paragraph runs.
    for (const auto& [position, format] : w.paragraph_starts) {
        if (!s.runs_a_keys.empty() && s.runs_a_keys.back() == position) {
            s.runs_a_values.back() = format;
            continue;
        }
        if (!s.runs_a_values.empty() && s.runs_a_values.back() == format &&
            !std::binary_search(w.after_table.begin(), w.after_table.end(), position)) {
            continue;
        }
        s.runs_a_keys.push_back(position);
        s.runs_a_values.push_back(format);
    }
    if (s.runs_a_keys.empty()) {
        s.runs_a_keys.push_back(0);
        s.runs_a_values.push_back(0);
    }
    release(w.paragraph_starts);
    release(w.after_table);

    // Character-format runs.
    s.runs_b_keys = exact(std::move(w.format_run_starts));
    s.runs_b_values = exact(std::move(w.format_run_values));
    if (s.runs_b_keys.empty()) {
        s.runs_b_keys.push_back(0);
        s.runs_b_values.push_back(1);
    }

    std::stable_sort(w.groups.begin(), w.groups.end(), [](const Triple& a, const Triple& b) {
        return std::tie(a.start, a.length, a.value) < std::tie(b.start, b.length, b.value);
    });
    s.paragraph_groups.push_back(exact(std::move(w.groups)));

    const bool tables = !w.tables.instances.empty();
    s.kind_records = property_kinds(w, tables, w.tables.errors);
    s.link_kind_records = {{{{0x00, 0x20, 0x40, 0xA0}}, 1, {}}, {{{0x00, 0x01}}, 2, {}}};
    if (w.tables.errors.first()) return tl::unexpected(range_failure(w));

    s.sealed_text = std::move(w.sealed_text);
    s.text = std::move(w.text);
    s.objects = exact(std::move(w.markers));
    s.named_links.reserve(w.links.size());
    for (const LegacyWriter::Link& link : w.links) {
        s.named_links.push_back({link.start, link.length, *w.link_targets[link.target]});
    }
    release(w.links);
    release(w.link_targets);
    w.link_target_index = {};
    s.name_map = std::move(w.anchors);
    if (tables) s.legacy_tables = std::move(w.tables).take();
    return std::move(s);
}

}  // namespace

tl::expected<WriterSections, WriteFailure> legacy_sections(const Layout& layout, std::uint8_t charset) {
    LayoutSurvey survey;
    survey.add(layout.elements);
    SectionsBuilder builder(charset, survey.seeded, nullptr);
    const std::size_t count = layout.elements.size();
    const std::size_t pages = std::max<std::size_t>(1, layout.page_starts.size());
    for (std::size_t p = 0; p < pages; ++p) {
        const std::size_t first = layout.page_starts.empty() ? 0 : std::min(layout.page_starts[p], count);
        const std::size_t end =
            p + 1 < layout.page_starts.size() ? std::clamp(layout.page_starts[p + 1], first, count) : count;
        builder.page(p, std::span<const LayoutElement>(layout.elements.data() + first, end - first));
    }
    return std::move(builder).finish(survey.table);
}

namespace {

constexpr const char* DEREV_NAME = "dErev";

}  // namespace

std::string inline_text(const html::InlineList& items) {
    std::string out;
    append_inline_text(out, items);
    return out;
}

std::string block_text(const html::LegacyBlock& block) {
    std::string out;
    append_block_text(out, block);
    return out;
}

std::string palm_doc_text(const html::BlockList& blocks) {
    std::string out;
    std::string rendered;
    for (const html::LegacyBlock& block : blocks) append_palm_doc_block(out, rendered, block);
    return out;
}

namespace {

// The database of a document's sections (steps 6 on of `write_layout`).
tl::expected<LegacyDocument, WriteFailure> database_of(WriterSections sections, std::uint8_t charset,
                                                       const std::string& title,
                                                       std::span<const std::string> page_names,
                                                       std::span<const std::string> document_names,
                                                       const LegacyWriteOptions& options,
                                                       std::optional<diag::PhaseTimer>& builder) {
    const std::uint64_t date = pack_date(diag::reproducible_now());
    AssembleOptions assemble_options;
    assemble_options.export_sources.assign(page_names.begin(), page_names.end());
    assemble_options.document_names.assign(document_names.begin(), document_names.end());
    assemble_options.export_names = options.export_all ? 1 : 0;
    assemble_options.text_mode = charset;
    assemble_options.workers = options.workers;
    // One scratch compresses the document's name and text records in turn.
    qf::deflate::RecordScratch scratch;
    assemble_options.scratch = &scratch;

    LegacyDocument out;
    out.title = title;
    out.charset_name = charset_name(charset);
    NameRecords names = name_records(sections, assemble_options);
    const std::size_t given = names.exported.size() + names.targets.size();
    if (const std::size_t bound = record_bound(sections, assemble_options, given); bound > MAX_DOCUMENT_RECORDS) {
        out.record_count = bound;
        return out;
    }
    auto assembled = assemble(std::move(sections), assemble_options, date, std::move(names.targets), std::move(names.exported));
    if (!assembled) {
        if (const auto* refusal = std::get_if<qf::PortRefusal>(&assembled.error())) {
            return tl::unexpected(
                WriteFailure{"--engine legacy: " + refusal->reason + "; " + std::string(SPLIT_TABLE_ADVICE), {}, {}});
        }
        return tl::unexpected(WriteFailure{
            "--engine legacy: the code " + qf::code_text(std::get<qf::DllCode>(assembled.error()).code), {}, {}});
    }
    out.link_count = assembled->link_count;
    out.record_count = assembled->records.size();

    qf::pdb::PalmDatabase database;
    database.name = title == DEREV_NAME ? title + " " : title;
    database.type = qf::DEREV_TYPE;
    database.creator = qf::DEREV_CREATOR;
    database.fixed_stamps = true;
    database.records = std::move(assembled->records);
    builder.reset();

    diag::PhaseTimer serialize(diag::Phase::Serialize);
    if (auto bytes = qf::pdb::write(database)) out.bytes = std::move(*bytes);
    return out;
}

// Lays out the blocks of a document piece by piece and hands the layout's final elements to
// `on_final` (a span, and the number of its first element) as they become final; at the end
// every page is mapped (`stream.finish()`) and the last elements handed on. With `free` each
// piece's blocks are freed once laid out.
template <class OnFinal>
void lay_out_pieces(const DocumentBlocks& document, LayoutStream& stream, bool free, OnFinal on_final) {
    document.each_piece(free, [&](std::span<const html::LegacyBlock> blocks, std::uint64_t first) {
        if (!blocks.empty()) stream.add(blocks, first);
        on_final(false);
    });
    stream.finish();
    on_final(true);
}

// The most a layout kept from the survey for the write may hold: bytes of text, and elements,
// runs, run lists, table rows and cells (about 100 bytes each), so that a page of empty tables
// or rows is not kept whole either.
constexpr std::uint64_t KEPT_LAYOUT_TEXT = 64 * 1024;
constexpr std::size_t KEPT_LAYOUT_PARTS = 4096;

// `write_legacy` of the blocks of a document and its anchor names, freeing the blocks as they
// are written when `free` (a document whose layout is kept from the survey keeps them).
tl::expected<LegacyDocument, WriteFailure> write_document(const DocumentBlocks& document, bool free,
                                                          std::set<std::string, std::less<>> anchors,
                                                          const std::string& title,
                                                          std::span<const std::string> document_names,
                                                          std::uint64_t page_count, const LegacyWriteOptions& options) {
    std::optional<diag::PhaseTimer> builder(std::in_place, diag::Phase::Builder);
    if (options.format == LegacyFormat::Doc) {
        builder.reset();
        LegacyDocument written = write_palm_doc(document, title, options.max_palm_doc_text);
        written.page_count = page_count;
        written.block_count = document.block_count;
        return written;
    }
    // The writer must know some things of the whole layout before it starts (the charset, the
    // first formats, the text's bound), so a survey lays the document out first. A short
    // layout is kept from the survey and written as it is; a longer one is dropped a page at a
    // time and built again to write each page once its elements are final, so that it is
    // never held whole. (A kept layout leaves the blocks to be freed with the document.)
    LayoutContext context;
    context.anchors = std::move(anchors);
    context.show_urls = options.show_urls;
    LayoutSurvey survey;
    LayoutStream stream(document.page_starts, context);
    bool kept = true;
    lay_out_pieces(document, stream, false, [&](bool last) {
        // A list item may still join the last element.
        const std::size_t end = last ? stream.created() : std::max<std::size_t>(stream.created(), 1) - 1;
        const std::size_t first = survey.elements;
        if (end <= first) return;
        survey.add(stream.range(first, end));
        kept = kept && context.text_bytes <= KEPT_LAYOUT_TEXT && survey.elements + survey.runs + stream.cells() <= KEPT_LAYOUT_PARTS;
        if (!kept) stream.drop_before(end);
    });
    if (survey.elements == 0) return tl::unexpected(WriteFailure{std::string(NO_TEXT), {}, {}});
    if (context.text_bytes > context.max_text) return tl::unexpected(WriteFailure{std::string(TEXT_OVER_BOUND), {}, {}});
    const std::uint8_t charset =
        options.charset <= 2 ? options.charset : survey.charset_from(options.least_charset);

    SectionsBuilder sections(charset, survey.seeded, options.workers);
    const std::size_t pages = std::max<std::size_t>(1, document.page_starts.size());
    std::size_t next = 0;  // the next page to write
    // Writes every page whose elements are final (all of them at the last).
    const auto write_final = [&](bool last) {
        while (next < pages) {
            std::size_t first = 0;
            std::size_t end = stream.created();
            if (!document.page_starts.empty()) {
                first = stream.page_start(next);
                if (next + 1 < pages) {
                    // The page ends where the next one's first element is, once that exists.
                    if (stream.mapped() < next + 2) break;
                    end = std::max(first, stream.page_start(next + 1));
                } else if (!last) {
                    break;
                }
            } else if (!last) {
                break;
            }
            sections.page(next, stream.range(first, end));
            stream.drop_before(end);
            ++next;
        }
    };
    if (kept) {
        write_final(true);
    } else {
        context.text_bytes = 0;
        context.image_sources.clear();
        context.pending_anchors.clear();
        stream.restart();
        lay_out_pieces(document, stream, free, write_final);
    }
    std::vector<ReplacedOnPage> replaced = sections.take_replaced();
    auto written = std::move(sections).finish(survey.table);
    if (!written) return tl::unexpected(std::move(written.error()));
    auto out = database_of(std::move(*written), charset, title, document.page_names, document_names, options, builder);
    if (!out) return out;
    out->replaced = std::move(replaced);
    out->image_sources = std::move(context.image_sources);
    out->page_count = page_count;
    out->block_count = document.block_count;
    return out;
}

// The pieces of a tree, cut at its pages' first blocks; `freed` (the tree's own blocks, or
// none) is freed a piece at a time, each block left as a rule.
DocumentBlocks tree_blocks(const html::LegacyPage& document, html::BlockList* freed) {
    DocumentBlocks blocks;
    blocks.page_starts = document.page_starts;
    blocks.page_names = document.page_names;
    blocks.block_count = document.blocks.size();
    blocks.each_piece = [&document, freed](bool free, const PieceOp& op) {
        const std::size_t count = document.blocks.size();
        const std::span<const html::LegacyBlock> all(document.blocks);
        std::size_t from = 0;
        for (std::size_t p = 0; p <= document.page_starts.size(); ++p) {
            const std::size_t to =
                p < document.page_starts.size() ? std::clamp<std::size_t>(document.page_starts[p], from, count) : count;
            op(all.subspan(from, to - from), from);
            if (free && freed != nullptr) {
                for (std::size_t b = from; b < to; ++b) (*freed)[b] = html::Rule{};
            }
            from = to;
        }
    };
    return blocks;
}

}  // namespace

tl::expected<LegacyDocument, WriteFailure> write_legacy(const html::LegacyPage& document, const std::string& title,
                                                        std::span<const std::string> document_names,
                                                        std::uint64_t page_count, const LegacyWriteOptions& options) {
    return write_document(tree_blocks(document, nullptr), false, anchor_set(document), title, document_names,
                          page_count, options);
}

tl::expected<LegacyDocument, WriteFailure> write_legacy(html::LegacyPage&& document, const std::string& title,
                                                        std::span<const std::string> document_names,
                                                        std::uint64_t page_count, const LegacyWriteOptions& options) {
    return write_document(tree_blocks(document, &document.blocks), true, anchor_set(document), title,
                          document_names, page_count, options);
}

tl::expected<LegacyDocument, WriteFailure> write_legacy(html::PackedDocument&& document, const std::string& title,
                                                        std::span<const std::string> document_names,
                                                        std::uint64_t page_count, const LegacyWriteOptions& options) {
    std::set<std::string, std::less<>> anchors;
    std::vector<std::uint64_t> page_starts;
    page_starts.reserve(document.pages.size());
    std::uint64_t block_count = 0;
    for (std::size_t p = 0; p < document.pages.size(); ++p) {
        anchors.insert("p" + std::to_string(p) + ":");
        document.pages[p].each_anchor([&anchors](std::string_view name) { anchors.emplace(name); });
        page_starts.push_back(block_count);
        block_count += document.pages[p].block_count();
    }
    if (document.pages.empty()) anchors.insert("p0:");
    DocumentBlocks blocks;
    blocks.page_starts = page_starts;
    blocks.page_names = document.page_names;
    blocks.block_count = block_count;
    blocks.each_piece = [&document, &page_starts](bool free, const PieceOp& op) {
        for (std::size_t p = 0; p < document.pages.size(); ++p) {
            op(document.pages[p].unpack(), page_starts[p]);
            // Moved out to be freed: a text assigned an empty one keeps its room.
            if (free) html::PackedBlocks written = std::move(document.pages[p]);
        }
    };
    return write_document(blocks, true, std::move(anchors), title, document_names, page_count, options);
}

tl::expected<LegacyDocument, WriteFailure> write_layout(const Layout& layout, const std::string& title,
                                                        std::span<const std::string> page_names,
                                                        std::span<const std::string> document_names,
                                                        const LegacyWriteOptions& options) {
    std::optional<diag::PhaseTimer> builder(std::in_place, diag::Phase::Builder);
    if (layout.elements.empty()) return tl::unexpected(WriteFailure{std::string(NO_TEXT), {}, {}});
    if (layout.over_text_bound) return tl::unexpected(WriteFailure{std::string(TEXT_OVER_BOUND), {}, {}});
    LayoutSurvey survey;
    survey.add(layout.elements);
    const std::uint8_t charset = options.charset <= 2 ? options.charset : survey.charset_from(options.least_charset);
    auto sections = legacy_sections(layout, charset);
    if (!sections) return tl::unexpected(std::move(sections.error()));
    return database_of(std::move(*sections), charset, title, page_names, document_names, options, builder);
}

}  // namespace quorbel::sdoc
