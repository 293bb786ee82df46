#include "css/builder.hpp"

#include <algorithm>
#include <string>

#include "quorbel_format/parallel.hpp"

namespace quorbel::css::builder {

namespace qf = quorbel_format;

namespace {

constexpr std::uint8_t SPACE = 0x20;

// Appends a format record to the record stream and counts it as written.
template <std::size_t N>
[[nodiscard]] std::uint32_t intern_format(FormatTable<N>& table, RecordStream& records,
                                          const std::array<std::uint8_t, N>& format) {
    const auto interned = table.records.intern(format);
    if (interned.added) {
        table.use_counts.push_back(0);
        (void)records.append(format);
        ++table.written;
    }
    return interned.index;
}

// The two spacing bytes of a paragraph format; 0 for no format.
struct Spacing {
    std::uint8_t before;
    std::uint8_t after;
};
[[nodiscard]] Spacing spacing_of(const FormatTable<60>& table, std::uint32_t index) {
    if (index >= table.records.size()) return {0, 0};
    const ParagraphFormat& format = table.records[index];
    return {format[4], format[5]};
}

// The group a handle names; none for NONE (and for a handle that names no group).
[[nodiscard]] GroupRecord* group_at(GroupState& groups, std::uint32_t handle) {
    if (handle == NONE || handle % GROUP_SIZE != 0 || handle / GROUP_SIZE >= groups.records.size()) return nullptr;
    return &groups.records[handle / GROUP_SIZE];
}

}  // namespace

DocumentBuilder::DocumentBuilder() {
    groups.last_at_depth.fill(NONE);
    (void)intern_paragraph_format(ParagraphFormat{});
    CharacterFormat character{};
    character[character::SIZE] = character::DEFAULT_SIZE;
    (void)intern_character_format(character);
    reset_page_state();
}

// ---- Pages ----

std::uint32_t DocumentBuilder::begin_page(qf::ByteView address, std::uint32_t charset) {
    // The charset rule comes first, so it holds even for a page refused below.
    if (document_charset == 0 && (option_flags & OPTION_CHARSET_FROM_PAGE) != 0) {
        document_charset = document_charset_for(charset);
        charset_provisional_ = charset == 0;
    } else if (charset_provisional_ && charset != 0) {
        look_for_high_bytes();
        if (!text_high_) document_charset = document_charset_for(charset);
        charset_provisional_ = false;
    }
    end_page();

    const TargetLookup found = find_target(address);
    if (found.status != 0) return found.status;
    if (!found.index) return E_NOT_A_TARGET;
    const std::uint32_t index = *found.index;
    TargetEntry& target = targets[index];
    if (target.page_slot != NONE) return E_PAGE_BEGUN_TWICE;

    const auto handle = qf::narrow<std::uint32_t>(pages.size() * PAGE_SIZE);
    target.page_slot = handle;
    page.target = index;
    page.target_again = index;
    page_depth = target.depth;
    page.marker = handle;
    link.entry.page = handle;
    page.start = position();
    return 0;
}

void DocumentBuilder::close_link() {
    if (link.marker == NONE) return;
    link.entry.end = position();
    links.push_back(link.entry);
    link_total += LINK_SIZE;
    ++page.link_count;
    const std::uint32_t page_handle = link.entry.page;
    link = OpenLink{};
    link.entry.page = page_handle;
}

void DocumentBuilder::end_page() {
    close_link();
    if (page.marker != NONE) {
        last_page_end = position();
        pages.push_back(PageEntry{
            page.target, page.target_again, page.name_list, page.name_count, page.map_name_list,
            page.map_count, page.first_link, page.link_count, page.first_image, page.image_count,
            page.first_break, page.break_count, 0, tables.table_total, page.start, last_page_end,
            page.flags, page.title});
    }
    reset_page_state();
}

void DocumentBuilder::reset_page_state() {
    page = OpenPage{};
    page.first_link = link_total;
    page.first_image = images.reference_bytes;
    page.first_break = qf::narrow<std::uint32_t>(breaks.size() * BREAK_SIZE);
}

void DocumentBuilder::append_title(std::u16string_view units) {
    page.title = titles.append(units);
}

void DocumentBuilder::trim_trailing_space() {
    if (document_charset == MIB_UTF16BE || document_charset == MIB_UTF16LE || document_charset == MIB_UTF16) {
        if (text.size() < 2) return;
        const std::size_t at = text.size() - 2;
        const std::uint16_t unit = document_charset == MIB_UTF16BE ? qf::get_u16be(text, at) : qf::get_u16le(text, at);
        if (unit == SPACE) text.resize(at);
        return;
    }
    if (!text.empty() && text.back() == SPACE) text.pop_back();
}

void DocumentBuilder::look_for_high_bytes() {
    if (!charset_provisional_ || text_high_) return;
    const std::size_t from = std::min(high_seen_, text.size());
    text_high_ = std::any_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                             [](std::uint8_t b) { return b >= 0x80; });
    high_seen_ = text.size();
    while (high_seen_ > from && (text[high_seen_ - 1] == 0x00 || text[high_seen_ - 1] == SPACE)) --high_seen_;
}

void DocumentBuilder::seal_text(qf::WorkerPool* workers) {
    look_for_high_bytes();
    constexpr std::size_t slice = qf::deflate::TEXT_SLICE;
    // A trim takes back only whole units that are spaces: a byte other than 00 and 20 stops
    // it, whatever the charset. Only the bytes past the length the last call saw are looked
    // at, from the end, so that every byte is read about once however long a run of spaces
    // grows. (Trims may have shortened the text in between and others come in their place:
    // those are not looked at, which can only keep a slice open longer; the byte found
    // before stays, since no trim passes it.)
    seen_text_ = std::min(seen_text_, text.size());
    for (std::size_t at = text.size(); at > seen_text_; --at) {
        if (text[at - 1] != 0x00 && text[at - 1] != SPACE) {
            held_text_ = at;
            break;
        }
    }
    seen_text_ = text.size();
    if (held_text_ == 0 || text.size() < SEAL_BATCH * slice + KEPT_TEXT) return;
    const std::size_t count = std::min((text.size() - KEPT_TEXT) / slice, (held_text_ - 1) / slice);
    if (count < SEAL_BATCH) return;
    // The room of an unusually large page is given back once its slices are sealed.
    qf::deflate::seal_leading_slices(text, sealed_text, count, workers, 4 * (SEAL_BATCH * slice + KEPT_TEXT));
    held_text_ -= count * slice;
    seen_text_ -= count * slice;
    high_seen_ -= std::min(high_seen_, count * slice);
}

void DocumentBuilder::settle_text_end() {
    const std::uint32_t end = position();
    settle_runs(paragraph_runs, paragraph_formats.use_counts);
    settle_runs(character_runs, character_formats.use_counts);

    // The page's text links end in text order; links without a page (map areas) hold no
    // text position.
    const std::size_t first_link = std::min<std::size_t>(page.first_link / LINK_SIZE, links.size());
    for (std::size_t k = links.size(); k > first_link; --k) {
        LinkEntry& entry = links[k - 1];
        if (entry.page == NONE) continue;
        if (entry.end <= end) break;
        entry.start = std::min(entry.start, end);
        entry.end = end;
    }
    if (link.marker != NONE) {
        link.entry.start = std::min(link.entry.start, end);
        link.entry.end = std::min(link.entry.end, end);
    }
    // Anchors are added in text order.
    if (page.name_list != 0 && page.name_list <= name_lists.size()) {
        auto& entries = name_lists[page.name_list - 1].entries;
        for (auto it = entries.rbegin(); it != entries.rend() && it->value > end; ++it) it->value = end;
    }
}

// ---- Formats and runs ----

std::uint32_t DocumentBuilder::intern_paragraph_format(const ParagraphFormat& format) {
    return intern_format(paragraph_formats, records, format);
}

std::uint32_t DocumentBuilder::intern_character_format(const CharacterFormat& format) {
    return intern_format(character_formats, records, format);
}

void DocumentBuilder::append_run(RunState& state, std::vector<std::uint32_t>& use_counts) {
    state.runs.push_back(state.open);
    state.last = state.open;
    // A run may name no format (a pop on an empty stack leaves none current); it counts
    // for no format, and the writer refuses the run list.
    if (state.open.format < use_counts.size()) ++use_counts[state.open.format];
    state.open.start = position();
}

// A run appended at or past the end covers only text taken back: it goes, and the one before
// it is the last appended again (none before the first), as if it had never been appended.
void DocumentBuilder::settle_runs(RunState& state, std::vector<std::uint32_t>& use_counts) {
    const std::uint32_t end = position();
    while (!state.runs.empty() && state.runs.back().start >= end) {
        const std::uint32_t format = state.runs.back().format;
        if (format < use_counts.size()) --use_counts[format];
        state.runs.pop_back();
        state.last = state.runs.empty() ? FormatRun{0, NONE} : state.runs.back();
    }
    state.open.start = std::min(state.open.start, end);
}

void DocumentBuilder::append_paragraph_run() { append_run(paragraph_runs, paragraph_formats.use_counts); }
void DocumentBuilder::append_character_run() { append_run(character_runs, character_formats.use_counts); }

// Ends the non-empty open paragraph run: it merges into the last run appended when both
// have the same format and that format has no spacing (its spacing applies once per run);
// otherwise it is appended. Either way the open run restarts here.
void DocumentBuilder::end_paragraph_run() {
    const RunState& runs = paragraph_runs;
    const Spacing spacing = spacing_of(paragraph_formats, runs.open.format);
    if (runs.open.format == runs.last.format && spacing.before == 0 && spacing.after == 0)
        paragraph_runs.open.start = position();
    else
        append_paragraph_run();
}

// Ends the non-empty open character run: merged when its format is the last one appended.
void DocumentBuilder::end_character_run() {
    if (character_runs.open.format == character_runs.last.format)
        character_runs.open.start = position();
    else
        append_character_run();
}

void DocumentBuilder::push_style(std::uint32_t tag, const std::optional<ParagraphFormat>& paragraph,
                                 const std::optional<CharacterFormat>& character) {
    const std::uint32_t p = paragraph ? intern_paragraph_format(*paragraph) : style.paragraph;
    if (p != NONE && p >= paragraph_formats.records.size()) return;
    const Spacing spacing = spacing_of(paragraph_formats, p);
    const std::uint32_t c = character ? intern_character_format(*character) : style.character;

    style_stack.push_back(style);
    style = StyleFrame{tag, p, c};

    const std::uint32_t here = position();
    FormatRun& open = paragraph_runs.open;
    if (spacing.before != 0) {
        if (open.start != here) append_paragraph_run();
        open.format = p;
    } else if (spacing.after != 0 || p != open.format) {
        if (open.start != here) {
            if (spacing.after == 0)
                end_paragraph_run();
            else
                append_paragraph_run();
        }
        open.format = p;
    }

    if (c != character_runs.open.format) {
        if (character_runs.open.start != here) end_character_run();
        character_runs.open.format = c;
    }
}

void DocumentBuilder::pop_style() {
    if (style_stack.empty()) {
        style = StyleFrame{0, NONE, NONE};
        return;
    }
    style = style_stack.back();
    style_stack.pop_back();

    const std::uint32_t here = position();
    if (style.paragraph != paragraph_runs.open.format) {
        if (paragraph_runs.open.start != here) end_paragraph_run();
        paragraph_runs.open.format = style.paragraph;
    }
    if (style.character != character_runs.open.format) {
        if (character_runs.open.start != here) end_character_run();
        character_runs.open.format = style.character;
    }
}

void DocumentBuilder::close_runs() {
    const std::uint32_t here = position();
    if (paragraph_runs.open.format != NONE) {
        if (paragraph_runs.open.start != here) end_paragraph_run();
        paragraph_runs.open = FormatRun{here, NONE};
    }
    if (character_runs.open.format != NONE) {
        if (character_runs.open.start != here) end_character_run();
        character_runs.open = FormatRun{here, NONE};
    }
}

// ---- Groups ----

std::uint32_t DocumentBuilder::open_group(std::uint16_t kind) {
    const std::uint32_t d = groups.depth;
    if (d >= MAX_GROUP_DEPTH) return ++groups.depth;

    const auto handle = qf::narrow<std::uint32_t>(groups.records.size() * GROUP_SIZE);
    if (GroupRecord* sibling = group_at(groups, groups.last_at_depth[d])) {
        sibling->next = handle;
    } else if (d > 0) {
        if (GroupRecord* parent = group_at(groups, groups.last_at_depth[d - 1])) parent->kind |= GROUP_HAS_CHILDREN;
    }
    const std::uint32_t here = position();
    groups.records.push_back(
        GroupRecord{NONE, here, here, style.paragraph, static_cast<std::uint16_t>(d), kind});
    groups.last_at_depth[d] = handle;
    groups.depth = d + 1;
    groups.max_depth = std::max(groups.max_depth, d + 1);
    if (d + 1 < MAX_GROUP_DEPTH) groups.last_at_depth[d + 1] = NONE;
    return d + 1;
}

std::uint32_t DocumentBuilder::close_group() {
    if (groups.depth > MAX_GROUP_DEPTH) {
        --groups.depth;
        return 0;
    }
    if (groups.depth == 0) return E_GROUP_NOT_OPEN;
    --groups.depth;
    if (GroupRecord* group = group_at(groups, groups.last_at_depth[groups.depth])) group->end = position();
    return 0;
}

tl::unexpected<qf::ConversionError> answer_error(std::uint32_t code, std::string_view function,
                                                 std::string_view reason) {
    if (code == E_INCONSISTENT) return qf::refuse(std::string(function), std::string(reason));
    if (code == E_PATTERN_REFUSED) return tl::unexpected<qf::ConversionError>(pattern_refusal());
    return qf::fail_code(code);
}

qf::ConvResult<void> check_answer(std::uint32_t code, std::string_view function, std::string_view reason) {
    if ((code & 0x80000000u) == 0) return {};
    return answer_error(code, function, reason);
}

}  // namespace quorbel::css::builder
