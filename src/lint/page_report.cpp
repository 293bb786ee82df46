#include "lint/page_report.hpp"

#include <algorithm>
#include <cstring>

#include "lint/codes.hpp"
#include "quorbel_format/bytes.hpp"

namespace quorbel::lint {

namespace qf = quorbel_format;

namespace {

// The room taken for the first kept diagnostic: a page that has one mostly has a few.
constexpr std::size_t FIRST_ROOM = 4;

// Whether two codes are the same: codes are short static texts, mostly the very same text, and
// a code of the catalogue (a letter and four digits) is compared as one word and a byte.
bool same_code(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.data() == b.data()) return true;
    if (a.size() != codes::detail::CODE_LENGTH) return a == b;
    std::uint32_t head_a = 0;
    std::uint32_t head_b = 0;
    std::memcpy(&head_a, a.data(), sizeof head_a);
    std::memcpy(&head_b, b.data(), sizeof head_b);
    return head_a == head_b && a[4] == b[4];
}

}  // namespace

PageReport::PageReport(std::string page_path, std::shared_ptr<const lint_pos::LineIndex> index)
    : page_path_(std::move(page_path)), index_(std::move(index)) {
    scratch_.code = "E0000";
    scratch_.severity = codes::severity_of(scratch_.code);
}

PageReport::CodeCount* PageReport::find_count(std::string_view code) {
    if (last_count_ < counts_.size() && counts_[last_count_].code.data() == code.data() &&
        counts_[last_count_].code.size() == code.size())
        return &counts_[last_count_];
    for (std::size_t i = 0; i < counts_.size(); ++i) {
        if (same_code(counts_[i].code, code)) {
            last_count_ = i;
            return &counts_[i];
        }
    }
    return nullptr;
}

Diagnostic& PageReport::report(std::string_view code, std::uint64_t offset, std::string message) {
    CodeCount* count = find_count(code);
    if (count == nullptr) {
        last_count_ = counts_.size();
        count = &counts_.emplace_back(CodeCount{code, 0, codes::severity_of(code)});
    }
    ++count->count;

    if (count->count > PAGE_CODE_CAP) {
        // Clearing keeps the buffers: a hidden diagnostic allocates nothing of its own.
        scratch_.code = code;
        scratch_.severity = count->severity;
        scratch_.message = std::move(message);
        scratch_.fields.clear();
        scratch_.file.reset();
        scratch_.position.reset();
        scratch_.excerpt.reset();
        scratch_.cause.reset();
        scratch_.fix.reset();
        scratch_.referenced_by.reset();
        scratch_.historic_text.reset();
        return scratch_;
    }

    // Line and column at the offset clamped to the text; the excerpt at the offset itself.
    // The diagnostic is made in its place, as Diagnostic::make would make it.
    const auto at = static_cast<std::size_t>(offset);
    if (kept_.size() == kept_.capacity()) {
        const std::size_t room = std::max(FIRST_ROOM, 2 * kept_.capacity());
        kept_.reserve(room);
        offsets_.reserve(room);
    }
    Diagnostic& d = kept_.emplace_back();
    offsets_.push_back(offset);
    d.code = code;
    d.severity = count->severity;
    d.message = std::move(message);
    d.file = page_path_;
    d.position = index_->position(at);
    set_excerpt(kept_.size() - 1, at);
    return d;
}

void PageReport::set_excerpt(std::size_t place, std::size_t offset) {
    // A line of at most EXCERPT_CHARS bytes (its line end included) has an excerpt of all its
    // characters, whatever its offset: the window reaches from its start to its end, and keeps
    // every character of it. An offset at or past the end has one of its own.
    constexpr std::size_t EXCERPT_CHARS = 160;
    const qf::ByteView text = index_->text();
    bool of_line = false;
    std::size_t key = offset;
    if (offset < text.size()) {
        const std::vector<std::uint64_t>& starts = index_->line_starts();
        const auto next = std::upper_bound(starts.begin(), starts.end(), static_cast<std::uint64_t>(offset));
        const auto start = static_cast<std::size_t>(*(next - 1));  // the first start is 0
        const std::size_t end = next == starts.end() ? text.size() : static_cast<std::size_t>(*next);
        if (end - start <= EXCERPT_CHARS) {
            of_line = true;
            key = start;
        }
    }
    Diagnostic& d = kept_[place];
    if (excerpt_holder_ != NO_HOLDER && key == excerpt_key_ && of_line == excerpt_of_line_) {
        d.excerpt = kept_[excerpt_holder_].excerpt;
        return;
    }
    d.excerpt = lint_pos::excerpt(*index_, offset);
    excerpt_key_ = key;
    excerpt_of_line_ = of_line;
    excerpt_holder_ = place;
}

void PageReport::expect(std::size_t count) {
    kept_.reserve(count);
    offsets_.reserve(count);
}

bool PageReport::counted_past_cap(std::string_view code) {
    CodeCount* const count = find_count(code);
    if (count == nullptr || count->count < PAGE_CODE_CAP) return false;
    ++count->count;
    return true;
}

void PageReport::finish(std::vector<Diagnostic>& target) && {
    // Each diagnostic moves once at most: the order is found on (offset, order reported) pairs,
    // and only when the kept ones are not in page order already, as they mostly are; a list in
    // order that nothing came before becomes the target as it stands. Room grows by half at
    // least, so that the reports of many checkers appended one after the other move the
    // diagnostics already there only a few times.
    const auto count_lines = static_cast<std::size_t>(
        std::count_if(counts_.begin(), counts_.end(), [](const CodeCount& c) { return c.count > PAGE_CODE_CAP; }));
    const bool in_order = std::is_sorted(offsets_.begin(), offsets_.end());
    if (in_order && target.empty()) {
        if (kept_.capacity() < kept_.size() + count_lines) kept_.reserve(kept_.size() + count_lines);
        target.swap(kept_);
    } else {
        const std::size_t needed = target.size() + kept_.size() + count_lines;
        if (needed > target.capacity()) target.reserve(std::max(needed, target.capacity() + target.capacity() / 2));
        if (in_order) {
            for (Diagnostic& d : kept_) target.push_back(std::move(d));
        } else {
            std::vector<std::pair<std::uint64_t, std::size_t>> order;
            order.reserve(kept_.size());
            for (std::size_t i = 0; i < kept_.size(); ++i) order.emplace_back(offsets_[i], i);
            std::sort(order.begin(), order.end());
            for (const auto& [offset, i] : order) target.push_back(std::move(kept_[i]));
        }
    }
    for (const auto& [code, count, severity] : counts_) {
        if (count <= PAGE_CODE_CAP) continue;
        const std::string hidden = std::to_string(count - PAGE_CODE_CAP);
        Diagnostic& line = target.emplace_back();
        line.code = code;
        line.severity = severity;
        line.message = joined({"\u2026 and ", hidden, " more ", code, " in this page"});
        line.file = page_path_;
        line.fields.emplace_back("hidden", hidden);
    }
    kept_.clear();
    offsets_.clear();
    counts_.clear();
    last_count_ = 0;
    excerpt_holder_ = NO_HOLDER;
}

}  // namespace quorbel::lint
