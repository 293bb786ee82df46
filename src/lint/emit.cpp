/*
 * Turns a stream of diagnostics into output lines, holding back repeats and counting what it holds
 * back. Each diagnostic is counted by severity and code, then matched by signature with the
 * document's earlier defects, and what passes meets the cap per code. Link findings take a cheaper
 * path: a hashed key finds them, and a signature is written only when a group is needed. Groups,
 * keys and lookup tables view texts in one store, so all are emptied together when the document
 * closes. A page's diagnostics should arrive together, since pages are counted by a change of
 * file.
 */
#include "lint/emit.hpp"

#include <algorithm>

#include "lint/codes.hpp"
#include "lint/output.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/decimal.hpp"
#include "text.hpp"

namespace quorbel::lint::emit {

namespace qf = quorbel_format;

namespace {

// The pointer looks into `d`, so it is good only while `d` lives and its fields are unchanged.
const std::string* first_field(const Diagnostic& d, std::string_view key) {
    for (const auto& [k, v] : d.fields)
        if (k == key) return &v;
    return nullptr;
}

// The codes a link finding has.
bool is_link_finding_code(std::string_view code) { return code == "L0001" || code == "L0002" || code == "L0003"; }

}  // namespace

// P0009 is not among these codes, which is what ends the recursion in `emit`: a group's note is
// counted and capped, but can never start a group itself.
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
        // These fields may differ between occurrences of one defect. Code H0102 with message `m`
        // and fields `element=img`, `first=3`, `attribute=alt` gives `H0102: m [element=img;
        // attribute=alt]`.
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

// A block is never filled beyond its capacity, so appending does not reallocate it and the views
// handed out earlier stay valid. With 36 bytes left, a text of 100 opens a new block; a text
// longer than KEPT_BLOCK gets a block of its own size. When `kept_` itself grows, the strings are
// moved, but their characters stay in place on the heap.
std::string_view DiagnosticSink::keep(std::string_view text) {
    if (kept_.empty() || kept_.back().capacity() - kept_.back().size() < text.size()) {
        kept_.emplace_back().reserve(std::max(KEPT_BLOCK, text.size()));
    }
    std::string& block = kept_.back();
    const std::size_t at = block.size();
    block.append(text);
    return std::string_view(block).substr(at, text.size());
}

// The set is searched with the caller's view but stores the kept copy, so no key refers to the
// caller's memory. One copy per name is what lets the page counting compare `data()` pointers
// instead of texts.
std::string_view DiagnosticSink::kept_file(std::string_view file) {
    if (const auto found = files_.find(file); found != files_.end()) return *found;
    return *files_.insert(keep(file)).first;
}

// The reference lasts only until a new code is appended, which may move the vector. Entries stay
// in the order the codes were first counted, and the end lines list them in that order.
CodeTally& DiagnosticSink::tally(std::string_view code) {
    for (CodeTally& t : tallies_)
        if (t.code == code) return t;
    return tallies_.emplace_back(CodeTally{std::string(code)});
}

void DiagnosticSink::count_hidden(std::string_view code, std::uint64_t n) {
    // Returns before `tally`, which would otherwise append the code and list it in the summary
    // with a count of 0.
    if (n == 0) return;
    count(codes::severity_of(code), n);
    CodeTally& t = tally(code);
    t.total += n;
    // These use up the cap as well: after 100 hidden ones, the next diagnostic of the code brings
    // `shown` to 101 and is held back unless it is historic.
    t.shown += n;
    t.hidden += n;
}

// Notes have no counter for the run. The run's counters are left alone by `end_lines`, which
// resets only the document's.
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
    // The place given is where the defect was first met, not where `defect`, the occurrence that
    // triggered the note, stands.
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

// `signature_` must hold the defect's signature before the call; it is an input as much as the
// arguments are.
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
        // `signature_` is overwritten by the next defect, so the group and the key of
        // `signatures_` must both view the kept copy.
        fresh.signature = keep(signature_);
        fresh.first_file = kept_file;
        fresh.first_position = position;
        fresh.code = code;
        fresh.sequence = group_sequence_++;
        // The size before the push is the place the group is about to take: with 4 groups, the new
        // one is number 4.
        found = signatures_.emplace(fresh.signature, groups_.size()).first;
        groups_.push_back(fresh);
    }
    return found->second;
}

// A page is counted when the file differs from that of the previous occurrence: files a, a, b make
// 2 pages, while a, b, a would make 3. Occurrences grow by the weight, so a count line standing
// for 50 adds 50.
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

// Besides building the key, this may append to the name tables and pairs and may switch the
// document to signed groups. The key's texts still view the finding; `link_group` replaces them
// with a kept copy before storing the key.
DiagnosticSink::LinkKey DiagnosticSink::link_key(const LinkFinding& f) {
    LinkKey key;
    key.kind = f.kind;
    // The table of the last finding, as a rule; a table met before keeps its number.
    if (link_tables_.empty() || link_tables_[last_link_table_at_] != f.names) {
        const auto known = std::find(link_tables_.begin(), link_tables_.end(), f.names);
        if (known == link_tables_.end()) {
            // A second table: a name's number no longer tells its text alone, so link groups
            // are found by their signatures from now on.
            if (!link_tables_.empty() && !link_groups_signed_) sign_link_groups();
            link_tables_.push_back(f.names);
            last_link_table_at_ = link_tables_.size() - 1;
        } else {
            last_link_table_at_ = static_cast<std::size_t>(known - link_tables_.begin());
        }
    }
    key.table = static_cast<std::uint32_t>(last_link_table_at_);
    // For the other kinds the target page is left at 0, so that findings differing only in it
    // share one key.
    key.target_page = f.kind == LinkFinding::Kind::MissingAnchor ? f.target_page : 0;
    // The element and attribute pairs are few: the last one found, as a rule.
    const auto same_names = [&f](const std::pair<std::string_view, std::string_view>& n) {
        // Static texts: the same bytes, as a rule.
        if (n.first.data() == f.element.data() && n.second.data() == f.attribute.data() &&
            n.first.size() == f.element.size() && n.second.size() == f.attribute.size()) {
            return true;
        }
        return n.first == f.element && n.second == f.attribute;
    };
    if (link_names_.empty() || !same_names(link_names_[last_link_names_at_])) {
        const auto found = std::find_if(link_names_.begin(), link_names_.end(), same_names);
        if (found == link_names_.end()) {
            link_names_.emplace_back(f.element, f.attribute);
            last_link_names_at_ = link_names_.size() - 1;
        } else {
            last_link_names_at_ = static_cast<std::size_t>(found - link_names_.begin());
        }
    }
    key.names = static_cast<std::uint32_t>(last_link_names_at_);
    const std::string_view link = f.link_text();
    // The split is part of the key because the joined texts do not show it: link `ab` with anchor
    // `c` and link `a` with anchor `bc` both read `abc`.
    key.link_size = static_cast<std::uint32_t>(link.size());
    // The link and then the anchor, one after the other in the finding's texts.
    key.texts = std::string_view(link.data(), link.size() + f.anchor_text().size());
    std::uint64_t h = std::hash<std::string_view>{}(key.texts);
    const auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 0x9E3779B97F4A7C15u; };
    mix((std::uint64_t{key.target_page} << 8) | static_cast<std::uint8_t>(key.kind));
    mix((std::uint64_t{key.table} << 32) | key.names);
    mix(key.link_size);
    // The upper half is kept because a multiplication carries low bits upwards, so these bits
    // depend on more of the input. A collision costs only a longer probe, since `link_group`
    // compares the fields too.
    key.hash = static_cast<std::uint32_t>(h >> 32);
    return key;
}

LinkFinding DiagnosticSink::key_finding(const LinkKey& key) const {
    LinkFinding f;
    f.kind = key.kind;
    f.names = link_tables_.at(key.table);
    f.target_page = key.target_page;
    f.element = link_names_.at(key.names).first;
    f.attribute = link_names_.at(key.names).second;
    f.texts = key.texts;
    // `key.texts` starts at the link, so the offsets are rebuilt from its size alone: a link of 9
    // bytes puts the anchor at 9.
    f.link_at = 0;
    f.anchor_at = key.link_size;
    return f;
}

// Moves the counting from the key to a group: the totals so far are copied, and once `key.group`
// is set, later occurrences are counted in the group only. The key must have no group yet. The
// group is not entered in `signatures_` here; `sign_link_groups` does that.
std::size_t DiagnosticSink::make_link_group(LinkKey& key, const LinkFinding& f) {
    DefectGroup made;
    lint::write_signature(signature_, f);
    made.signature = keep(signature_);
    made.last_file = key.last_file;
    made.first_file = key.first_file;
    made.first_position = key.first_position;
    made.code = code_of(f);
    made.pages = key.pages;
    made.occurrences = key.occurrences;
    // The number the key took when first met, not a new one, so that `noted_groups` can restore
    // the order of meeting.
    made.sequence = key.sequence;
    key.group = qf::narrow<std::uint32_t>(groups_.size());
    groups_.push_back(made);
    return key.group;
}

// Runs once per document, guarded by its callers through the flag. Groups already made on their
// third page are entered too, as `make_link_group` leaves them out of `signatures_`. `link_key`
// calls this before adding a second table, while the stored keys all name the first.
void DiagnosticSink::sign_link_groups() {
    link_groups_signed_ = true;
    for (LinkKey& key : link_keys_) {
        if (key.group == NO_GROUP) make_link_group(key, key_finding(key));
        signatures_.emplace(groups_[key.group].signature, key.group);
    }
}

DiagnosticSink::LinkKey& DiagnosticSink::link_group(const LinkFinding& f, std::string_view kept_file) {
    // Equal keys write equal signatures: the texts are the same, the target page is the same
    // name of the same table (which the sink keeps alive while it keys by it), and the element
    // and attribute are the same texts.
    LinkKey key = link_key(f);
    const auto same = [&key](const LinkKey& k) {
        return k.hash == key.hash && k.kind == key.kind && k.target_page == key.target_page && k.table == key.table &&
               k.names == key.names && k.link_size == key.link_size && k.texts == key.texts;
    };
    // With no slots yet this wraps around, but neither `mask` nor `slot` is then used: the first
    // key always takes the growth branch below, which sets `mask` again.
    std::size_t mask = link_slots_.size() - 1;
    std::size_t slot = key.hash & mask;
    if (!link_slots_.empty()) {
        // Linear probing. It ends because at least half of the slots are free, and it leaves
        // `slot` at the free place where the new key can go.
        for (; link_slots_[slot] != 0; slot = (slot + 1) & mask) {
            LinkKey& k = link_keys_[link_slots_[slot] - 1];
            if (same(k)) return k;
        }
    }
    key.texts = keep(key.texts);
    if (link_groups_signed_) {
        lint::write_signature(signature_, f);
        // The group may be one that a whole diagnostic, or a key of another table, already made;
        // both then count in it. `first_file` and `first_position` matter only if the group is
        // new.
        key.group = qf::narrow<std::uint32_t>(group_at(code_of(f), kept_file, f.position));
    } else {
        // No other group has its signature: counted here until its note is given.
        key.first_file = kept_file;
        key.first_position = f.position;
        key.sequence = qf::narrow<std::uint32_t>(group_sequence_++);
    }
    link_keys_.push_back(key);
    // At most half full: doubled (and every key placed again) past that.
    if (link_keys_.size() * 2 > link_slots_.size()) {
        // The size must stay a power of two for `& mask` to work as a remainder. It starts at 64;
        // the 33rd key makes 66 > 64 and doubles it to 128.
        link_slots_.assign(std::max<std::size_t>(64, link_slots_.size() * 2), 0);
        mask = link_slots_.size() - 1;
        for (std::size_t at = 0; at < link_keys_.size(); ++at) {
            std::size_t s = link_keys_[at].hash & mask;
            while (link_slots_[s] != 0) s = (s + 1) & mask;
            link_slots_[s] = qf::narrow<std::uint32_t>(at + 1);
        }
    } else {
        link_slots_[slot] = qf::narrow<std::uint32_t>(link_keys_.size());
    }
    // `link_keys_` is a deque, so the reference survives later additions at its end.
    return link_keys_.back();
}

bool DiagnosticSink::within_cap(CodeTally& t, bool historic, std::uint64_t weight) {
    // The same cap in both forms: a page of 200,000 broken links writes 100 of them and a
    // count line, not 200,000 JSON lines.
    ++t.shown;
    // `shown` has already grown, also for lines held back: the 100th is written and the 101st is
    // not. A historic line is written at any count, yet takes one of the places.
    if (historic || t.shown <= MAX_PER_CODE) return true;
    // A page's count line held back hides every diagnostic it stands for.
    t.hidden += weight;
    return false;
}

// Counting comes before grouping and the cap, so the totals include what is never written. A count
// line whose `hidden` field is 50 adds 50 to them, any other diagnostic 1.
std::optional<std::string> DiagnosticSink::emit(const Diagnostic& d) {
    const std::optional<std::uint64_t> hidden = hidden_count(d);
    const std::uint64_t weight = hidden.value_or(1);
    count(d.severity, weight);
    // Held while no other code is counted: a diagnostic that returns a note returns at once.
    CodeTally& t = tally(d.code);
    t.total += weight;

    // A count line has no position by definition, hence the separate case. A grouped code without
    // a file or position is not matched with others and goes straight to the cap.
    const bool candidate =
        hidden || (is_grouped_code(d.code) && !d.historic_text && d.file && d.position);
    if (flags_.group && candidate) {
        // A link group made without its signature may be this defect's.
        if (!link_groups_signed_ && is_link_finding_code(d.code)) sign_link_groups();
        // Written into the room of the previous one: a defect met again costs no allocation.
        write_signature(signature_, d, hidden.has_value());
        DefectGroup& group = meet(d.code, *d.file, d.position, weight);
        // For a defect met once on each of five pages, the first two are written as they are, the
        // third is replaced by the note, and the last two answer nothing. Those held back here do
        // not reach `within_cap`, so they neither use up the cap nor add to `hidden`.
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
        LinkKey& key = link_group(f, file);
        std::size_t at = key.group;
        // Without a group, the key holds the counters itself. `pages` fits in 8 bits because the
        // group is made as soon as it reaches 3.
        if (at == NO_GROUP) {
            // Counted as `meet_in` counts a group.
            if (key.pages == 0 || file.data() != key.last_file.data()) {
                ++key.pages;
                key.last_file = file;
            }
            ++key.occurrences;
            // The counters copied into the group already include this occurrence, so `meet_in`
            // must not run for it as well.
            if (key.pages >= GROUP_FROM_PAGE) at = make_link_group(key, f);
        } else {
            (void)meet_in(at, file, 1);
        }
        if (at != NO_GROUP && groups_[at].pages >= GROUP_FROM_PAGE) {
            DefectGroup& group = groups_[at];
            if (group.noted) return std::nullopt;
            group.noted = true;
            // The finding is made whole here because the note quotes its code and fix. The note
            // goes through the other `emit`, where it gets its own tally and cap.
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
    // The end lines name the old title, so they must be made before it is replaced.
    std::vector<std::string> lines = end_lines();
    title_ = std::string(title);
    return lines;
}

// The pointers look into `groups_` and last until `end_lines` clears it.
std::vector<const DefectGroup*> DiagnosticSink::noted_groups() const {
    std::vector<const DefectGroup*> noted;
    for (const DefectGroup& g : groups_)
        if (g.noted) noted.push_back(&g);
    // A link group is made on its third page, after groups met later.
    std::sort(noted.begin(), noted.end(),
              [](const DefectGroup* a, const DefectGroup* b) { return a->sequence < b->sequence; });
    return noted;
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

    std::vector<const DefectGroup*> noted = noted_groups();
    // Largest first; being stable, the sort keeps the order of meeting among equals. Groups A, B
    // and C with 5, 9 and 5 occurrences come out as B, A, C.
    std::stable_sort(noted.begin(), noted.end(),
                     [](const DefectGroup* a, const DefectGroup* b) { return a->occurrences > b->occurrences; });
    const std::size_t listed = std::min(noted.size(), MAX_GROUP_LINES);
    for (std::size_t k = 0; k < listed; ++k) {
        const DefectGroup& g = *noted[k];
        lines.push_back(one_line("note[P0009]: " + std::to_string(g.pages) + " pages, " +
                                       std::to_string(g.occurrences) + " occurrences of " + std::string(g.signature) +
                                       " (first at " + place_text(text::controls_escaped(g.first_file), g.first_position) +
                                       ")"));
    }
    // With 130 noted groups, 100 are listed and this line says 30 more. The JSON form has no such
    // limit.
    if (noted.size() > listed) {
        lines.push_back("note[P0009]: \u2026 and " + std::to_string(noted.size() - listed) +
                        " more grouped defects (see --diagnostics json)");
    }
}

// Needs an open document, as `title_` is dereferenced; `end_lines` checks that first. Count lines
// come first, then the groups in the order met, and the summary last.
void DiagnosticSink::json_end_lines(std::vector<std::string>& lines) const {
    for (const CodeTally& t : tallies_) {
        if (t.hidden == 0) continue;
        lines.push_back(write_cap_json(*title_, t.code, codes::severity_of(t.code), MAX_PER_CODE, t.hidden));
    }
    for (const DefectGroup* noted : noted_groups()) {
        const DefectGroup& g = *noted;
        lines.push_back(write_group_json(*title_, g.code, g.signature, g.pages, g.occurrences, g.first_file,
                                               g.first_position));
    }
    std::string summary = R"({"type":"summary","document":)";
    write_json_string(summary, text::controls_escaped(*title_));
    summary += R"(,"errors":)" + std::to_string(document_errors_);
    summary += R"(,"warnings":)" + std::to_string(document_warnings_);
    summary += R"(,"notes":)" + std::to_string(document_notes_);
    summary += R"(,"codes":{)";
    bool first = true;
    for (const CodeTally& t : tallies_) {
        if (!first) summary.push_back(',');
        first = false;
        write_json_string(summary, t.code);
        // The total, not what was written: a code with 250 diagnostics reports 250 even when 100
        // were shown.
        summary += ":" + std::to_string(t.total);
    }
    summary.push_back('}');
    // `part_` is a view of the text given to `set_part`, which must therefore last until the
    // document is closed.
    if (part_) {
        summary += R"(,"part":)";
        write_json_string(summary, *part_);
    }
    summary.push_back('}');
    lines.push_back(std::move(summary));
}

std::vector<std::string> DiagnosticSink::end_lines() {
    std::vector<std::string> lines;
    // Diagnostics emitted while no document is open are therefore not dropped: their counts and
    // groups stay and go into the next document opened.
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
    link_keys_.clear();
    // Must go together with `link_keys_`, since the slots hold places in it.
    link_slots_.clear();
    link_tables_.clear();
    link_names_.clear();
    last_link_names_at_ = 0;
    last_link_table_at_ = 0;
    link_groups_signed_ = false;
    group_sequence_ = 0;
    // These are places in `tallies_`, which is now empty; a stale one would name the wrong code's
    // tally or none.
    for (std::size_t& t : link_tallies_) t = 0;
    last_link_names_.reset();
    // The null view makes the next link finding look up its file again instead of using a copy
    // that is about to be freed.
    last_link_kept_ = {};
    // Freed after everything that views these blocks has been emptied above. `once_` and the run's
    // counters are left as they are, because they span documents.
    kept_.clear();
    document_errors_ = 0;
    document_warnings_ = 0;
    document_notes_ = 0;
    return lines;
}

}  // namespace quorbel::lint::emit
