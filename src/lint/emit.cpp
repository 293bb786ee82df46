#include "lint/emit.hpp"

#include <algorithm>

#include "lint/codes.hpp"
#include "lint/output.hpp"
#include "quorbel_format/decimal.hpp"

namespace quorbel::lint::emit {

namespace {

const std::string* first_field(const Diagnostic& d, std::string_view key) {
    for (const auto& [k, v] : d.fields)
        if (k == key) return &v;
    return nullptr;
}

}  // namespace

bool is_grouped_code(std::string_view code) {
    if (code.empty()) return false;
    if (code[0] == 'C' || code[0] == 'H' || code[0] == 'X') return true;
    return code == "L0001" || code == "L0002" || code == "L0003" || code == "L0004" || code == "L0005" ||
           code == "L0101" || code == "L0102";
}

std::optional<std::uint64_t> hidden_count(const Diagnostic& d) {
    if (!is_grouped_code(d.code) || d.historic_text || !d.file || d.position) return std::nullopt;
    const std::string* value = first_field(d, "hidden");
    if (!value) return std::nullopt;
    return quorbel_format::parse_decimal(*value, true);
}

namespace {

// Writes the signature of `d` into `out` (`signature`), `counted` saying whether `d` is a count
// line (`hidden_count`).
void write_signature(std::string& out, const Diagnostic& d, bool counted) {
    out.assign(d.code);
    if (counted) {
        out += ": more in this page than its cap";
        return;
    }
    out += ": ";
    out += d.message;
    bool any = false;
    for (const auto& [key, value] : d.fields) {
        if (key == "first" || key == "hidden" || key == "target") continue;
        out += any ? "; " : " [";
        any = true;
        out += key;
        out += "=";
        out += value;
    }
    if (any) out += "]";
}

}  // namespace

std::string signature(const Diagnostic& d) {
    std::string out;
    write_signature(out, d, hidden_count(d).has_value());
    return out;
}

DiagnosticSink::DiagnosticSink(SinkFlags flags) : flags_(flags) {}

std::string_view DiagnosticSink::keep(std::string_view text) {
    if (kept_.empty() || kept_.back().capacity() - kept_.back().size() < text.size()) {
        kept_.emplace_back().reserve(std::max(KEPT_BLOCK, text.size()));
    }
    std::string& block = kept_.back();
    const std::size_t at = block.size();
    block.append(text);
    return std::string_view(block).substr(at, text.size());
}

std::string_view DiagnosticSink::kept_file(std::string_view file) {
    if (const auto found = files_.find(file); found != files_.end()) return *found;
    return *files_.insert(keep(file)).first;
}

CodeTally& DiagnosticSink::tally(std::string_view code) {
    for (CodeTally& t : tallies_)
        if (t.code == code) return t;
    return tallies_.emplace_back(CodeTally{std::string(code)});
}

void DiagnosticSink::count_hidden(std::string_view code, std::uint64_t n) {
    if (n == 0) return;
    count(codes::severity_of(code), n);
    CodeTally& t = tally(code);
    t.total += n;
    t.shown += n;
    t.hidden += n;
}

void DiagnosticSink::count(Severity severity, std::uint64_t n) {
    switch (severity) {
        case Severity::Error:
            document_errors_ += n;
            run_errors_ += n;
            break;
        case Severity::Warning:
            document_warnings_ += n;
            run_warnings_ += n;
            break;
        case Severity::Note:
            document_notes_ += n;
            break;
    }
}

Diagnostic DiagnosticSink::group_note(const DefectGroup& group, const Diagnostic& defect) const {
    Diagnostic note;
    note.code = "P0009";
    note.severity = codes::severity_of(note.code);
    note.message = "same defect on several pages, probable cause: a template or the generator common to the pages";
    note.fields.emplace_back("code", std::string(defect.code));
    note.fields.emplace_back("signature", std::string(group.signature));
    note.file = std::string(group.first_file);
    note.position = group.first_position;
    note.cause = "the same " + std::string(defect.code) + " (same message and fields) is on " +
                 std::to_string(group.pages) +
                 " pages so far; its later occurrences in this document are counted, not written one by one";
    if (defect.fix)
        note.fix = joined({"correct the template or the generator that writes these pages, not each page (", *defect.fix,
                           "), then convert again"});
    else
        note.fix = NoteText::fixed("correct the template or the generator that writes these pages, not each page, then convert again");
    return note;
}

DefectGroup& DiagnosticSink::meet(std::string_view code, std::string_view file_name, std::optional<Position> position,
                                  std::uint64_t weight) {
    const std::string_view file = kept_file(file_name);
    return meet_in(group_at(code, file, position), file, weight);
}

std::size_t DiagnosticSink::group_at(std::string_view code, std::string_view kept_file,
                                     std::optional<Position> position) {
    auto found = signatures_.find(signature_);
    if (found == signatures_.end()) {
        DefectGroup fresh;
        fresh.signature = keep(signature_);
        fresh.first_file = kept_file;
        fresh.first_position = position;
        fresh.code = code;
        found = signatures_.emplace(fresh.signature, groups_.size()).first;
        groups_.push_back(fresh);
    }
    return found->second;
}

DefectGroup& DiagnosticSink::meet_in(std::size_t at, std::string_view file, std::uint64_t weight) {
    DefectGroup& group = groups_[at];
    // Each file is kept once: the same file is the same copy.
    if (group.pages == 0 || file.data() != group.last_file.data()) {
        ++group.pages;
        group.last_file = file;
    }
    group.occurrences += weight;
    return group;
}

DiagnosticSink::LinkKey DiagnosticSink::link_key(const LinkFinding& f) {
    const bool anchor = f.kind == LinkFinding::Kind::MissingAnchor;
    const std::string_view link = f.link_text();
    LinkKey key;
    key.names = f.names.get();
    key.target_page = anchor ? f.target_page : 0;
    key.kind = f.kind;
    key.element = f.element.data();
    key.element_size = f.element.size();
    key.attribute = f.attribute.data();
    key.attribute_size = f.attribute.size();
    key.link_size = link.size();
    // The link and then the anchor, one after the other in the finding's texts.
    key.texts = std::string_view(link.data(), link.size() + f.anchor_text().size());
    return key;
}

std::size_t DiagnosticSink::LinkKeyHash::operator()(const LinkKey& key) const {
    std::size_t h = std::hash<std::string_view>{}(key.texts);
    const auto mix = [&h](std::uint64_t v) { h = (h ^ static_cast<std::size_t>(v)) * 0x9E3779B97F4A7C15u; };
    mix(reinterpret_cast<std::uintptr_t>(key.names));
    mix((std::uint64_t{key.target_page} << 8) | static_cast<std::uint8_t>(key.kind));
    mix(reinterpret_cast<std::uintptr_t>(key.element) ^ (reinterpret_cast<std::uintptr_t>(key.attribute) << 1));
    mix(key.link_size);
    return h;
}

std::size_t DiagnosticSink::link_group(const LinkFinding& f, std::string_view kept_file) {
    // Equal keys write equal signatures: the texts are the same, the target page is the same
    // name of the same table (which the sink keeps alive while it keys by it), and the static
    // texts are the same bytes.
    LinkKey key = link_key(f);
    if (const auto known = link_groups_.find(key); known != link_groups_.end()) return known->second;
    lint::write_signature(signature_, f);
    const std::size_t group = group_at(code_of(f), kept_file, f.position);
    // A defect met once only is keyed no more than its signature is; past LINK_GROUPS keys the
    // rest are found by their signatures alone.
    if (link_groups_.size() < LINK_GROUPS) {
        if (link_tables_.empty() || link_tables_.back() != f.names) link_tables_.push_back(f.names);
        key.texts = keep(key.texts);
        link_groups_.emplace(key, group);
    }
    return group;
}

bool DiagnosticSink::within_cap(CodeTally& t, bool historic, std::uint64_t weight) {
    // The same cap in both forms: a page of 200,000 broken links writes 100 of them and a
    // count line, not 200,000 JSON lines.
    ++t.shown;
    if (historic || t.shown <= MAX_PER_CODE) return true;
    // A page's count line held back hides every diagnostic it stands for.
    t.hidden += weight;
    return false;
}

std::optional<std::string> DiagnosticSink::emit(const Diagnostic& d) {
    const std::optional<std::uint64_t> hidden = hidden_count(d);
    const std::uint64_t weight = hidden.value_or(1);
    count(d.severity, weight);
    // Held while no other code is counted: a diagnostic that returns a note returns at once.
    CodeTally& t = tally(d.code);
    t.total += weight;

    const bool candidate =
        hidden || (is_grouped_code(d.code) && !d.historic_text && d.file && d.position);
    if (flags_.group && candidate) {
        // Written into the room of the previous one: a defect met again costs no allocation.
        write_signature(signature_, d, hidden.has_value());
        DefectGroup& group = meet(d.code, *d.file, d.position, weight);
        if (group.pages >= GROUP_FROM_PAGE) {
            if (group.noted) return std::nullopt;
            group.noted = true;
            // The note is counted and capped like any diagnostic; it is never grouped itself.
            const Diagnostic note = group_note(group, d);
            return emit(note);
        }
    }

    if (!within_cap(t, d.historic_text.has_value(), weight)) return std::nullopt;
    if (flags_.json) return write_diagnostic_json(d, title_);
    return write_diagnostic_text(d);
}

std::optional<std::string> DiagnosticSink::emit(const LinkFinding& f) {
    // As `emit` of its whole diagnostic: a grouped code, with a file and a position, never a
    // count line nor a historic text.
    const std::string_view code = code_of(f);
    count(severity_of(f), 1);
    // The tally of each kind, found once per document.
    std::size_t& known = link_tallies_[static_cast<std::size_t>(f.kind)];
    if (known == 0) known = static_cast<std::size_t>(&tally(code) - tallies_.data()) + 1;
    CodeTally& t = tallies_.at(known - 1);
    t.total += 1;
    if (flags_.group) {
        // The links of a page come one after the other: its file is kept once, and found again
        // by its number.
        if (last_link_names_ != f.names || last_link_file_ != f.file || last_link_kept_.data() == nullptr) {
            last_link_kept_ = kept_file(f.file_name());
            last_link_names_ = f.names;
            last_link_file_ = f.file;
        }
        const std::string_view file = last_link_kept_;
        DefectGroup& group = meet_in(link_group(f, file), file, 1);
        if (group.pages >= GROUP_FROM_PAGE) {
            if (group.noted) return std::nullopt;
            group.noted = true;
            const Diagnostic note = group_note(group, whole(f));
            return emit(note);
        }
    }
    if (!within_cap(t, false, 1)) return std::nullopt;
    const Diagnostic d = whole(f);
    if (flags_.json) return write_diagnostic_json(d, title_);
    return write_diagnostic_text(d);
}

std::vector<std::string> DiagnosticSink::next_document(std::string_view title) {
    std::vector<std::string> lines = end_lines();
    title_ = std::string(title);
    return lines;
}

void DiagnosticSink::text_end_lines(std::vector<std::string>& lines) const {
    for (const CodeTally& t : tallies_) {
        if (t.hidden == 0) continue;
        std::string line(severity_word(codes::severity_of(t.code)));
        line += "[";
        line += t.code;
        line += "]: " + std::to_string(t.hidden) + " more diagnostics with this code are not shown (the first " +
                std::to_string(MAX_PER_CODE) + " of the document are shown above)";
        lines.push_back(std::move(line));
    }

    std::vector<const DefectGroup*> noted;
    for (const DefectGroup& g : groups_)
        if (g.noted) noted.push_back(&g);
    std::stable_sort(noted.begin(), noted.end(),
                     [](const DefectGroup* a, const DefectGroup* b) { return a->occurrences > b->occurrences; });
    const std::size_t listed = std::min(noted.size(), MAX_GROUP_LINES);
    for (std::size_t k = 0; k < listed; ++k) {
        const DefectGroup& g = *noted[k];
        lines.push_back(one_line("note[P0009]: " + std::to_string(g.pages) + " pages, " +
                                       std::to_string(g.occurrences) + " occurrences of " + std::string(g.signature) +
                                       " (first at " + place_text(g.first_file, g.first_position) + ")"));
    }
    if (noted.size() > listed) {
        lines.push_back("note[P0009]: \u2026 and " + std::to_string(noted.size() - listed) +
                        " more grouped defects (see --diagnostics json)");
    }
}

void DiagnosticSink::json_end_lines(std::vector<std::string>& lines) const {
    for (const CodeTally& t : tallies_) {
        if (t.hidden == 0) continue;
        lines.push_back(write_cap_json(*title_, t.code, codes::severity_of(t.code), MAX_PER_CODE, t.hidden));
    }
    for (const DefectGroup& g : groups_) {
        if (!g.noted) continue;
        lines.push_back(write_group_json(*title_, g.code, g.signature, g.pages, g.occurrences, g.first_file,
                                               g.first_position));
    }
    std::string summary = R"({"type":"summary","document":)";
    write_json_string(summary, *title_);
    summary += R"(,"errors":)" + std::to_string(document_errors_);
    summary += R"(,"warnings":)" + std::to_string(document_warnings_);
    summary += R"(,"notes":)" + std::to_string(document_notes_);
    summary += R"(,"codes":{)";
    bool first = true;
    for (const CodeTally& t : tallies_) {
        if (!first) summary.push_back(',');
        first = false;
        write_json_string(summary, t.code);
        summary += ":" + std::to_string(t.total);
    }
    summary.push_back('}');
    if (part_) {
        summary += R"(,"part":)";
        write_json_string(summary, *part_);
    }
    summary.push_back('}');
    lines.push_back(std::move(summary));
}

std::vector<std::string> DiagnosticSink::end_lines() {
    std::vector<std::string> lines;
    if (!title_) return lines;
    if (flags_.json)
        json_end_lines(lines);
    else
        text_end_lines(lines);
    title_.reset();
    part_.reset();
    tallies_.clear();
    groups_.clear();
    signatures_.clear();
    files_.clear();
    link_groups_.clear();
    link_tables_.clear();
    for (std::size_t& t : link_tallies_) t = 0;
    last_link_names_.reset();
    last_link_kept_ = {};
    kept_.clear();
    document_errors_ = 0;
    document_warnings_ = 0;
    document_notes_ = 0;
    return lines;
}

}  // namespace quorbel::lint::emit
