#pragma once
// The run's diagnostics sink: counts every diagnostic by severity and code, groups a defect that
// repeats from page to page into one P0009 note, caps what it writes at 100 per code and
// document (text and JSON alike, each closing the document with a count line per capped code),
// and answers the lines to write. It prints nothing itself.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "lint/diagnostic.hpp"
#include "lint/finding.hpp"

namespace quorbel::lint::emit {

// Diagnostics of one code written per document, in text and in JSON (historic messages are
// always written, and count toward it).
inline constexpr std::uint64_t MAX_PER_CODE = 100;
// Lines of grouped defects at the end of a document in text form.
inline constexpr std::size_t MAX_GROUP_LINES = 100;
// A defect is grouped from this page on.
inline constexpr std::uint64_t GROUP_FROM_PAGE = 3;

// The occurrences of one code in the current document.
struct CodeTally {
    std::string code;  // its own copy: a counted code may come from a borrowed text
    std::uint64_t total = 0;   // a count line counts for its hidden value
    std::uint64_t shown = 0;   // passed to the writer
    std::uint64_t hidden = 0;  // held back by a cap: the page's (through a count line held back) or the document's
};

// A defect of the current document, by signature. Its texts are kept once in the sink's store
// of the document: a page of many distinct defects costs their signatures and a few words each.
struct DefectGroup {
    std::string_view signature;  // empty for a group of link findings until it is needed
    std::string_view last_file;  // empty at first
    std::string_view first_file;
    std::optional<Position> first_position;
    std::string_view code;
    std::uint64_t pages = 0;
    std::uint64_t occurrences = 0;
    bool noted = false;  // its P0009 note was given
    std::uint64_t sequence = 0;  // among the groups of the document, in the order first met
};

// Whether a code names a defect that a template can repeat over pages: every C, H and X code,
// and L0001-L0005, L0101, L0102.
[[nodiscard]] bool is_grouped_code(std::string_view code);

// The value of a page's count line ("… and 50 more H0102 in this page"): the number in its
// first `hidden` field, for a grouped code with a file but no position and no historic text.
[[nodiscard]] std::optional<std::uint64_t> hidden_count(const Diagnostic& d);

// What makes two diagnostics the same defect: code, message and the named fields other than
// `first`, `hidden` and `target`; for a count line its code alone.
[[nodiscard]] std::string signature(const Diagnostic& d);

struct SinkFlags {
    bool json = false;   // JSON lines on standard output
    bool group = true;   // defects repeated over pages grouped as P0009
    bool report = false; // a structure report line after each document
};

class DiagnosticSink {
public:
    // Empty tallies and groups, no title, no part, every counter 0.
    explicit DiagnosticSink(SinkFlags flags);
    // Its groups view the texts it keeps: moved, never copied.
    DiagnosticSink(const DiagnosticSink&) = delete;
    DiagnosticSink& operator=(const DiagnosticSink&) = delete;
    DiagnosticSink(DiagnosticSink&&) = default;
    DiagnosticSink& operator=(DiagnosticSink&&) = default;
    ~DiagnosticSink() = default;

    // Counts the diagnostic and answers the line to write (text form or JSON line), or nothing
    // when the cap or the grouping holds it back.
    [[nodiscard]] std::optional<std::string> emit(const Diagnostic& d);
    // The same for a link finding, which answers what its whole diagnostic would; its
    // diagnostic is made whole only when a line is written of it.
    [[nodiscard]] std::optional<std::string> emit(const LinkFinding& finding);
    // Answers the end lines of the open document, then opens a document under the title.
    [[nodiscard]] std::vector<std::string> next_document(std::string_view title);
    // Answers the closing lines of the open document and forgets it; nothing (and nothing
    // reset) when no document is open.
    [[nodiscard]] std::vector<std::string> end_lines();

    // The part of the document being reported ("externals"); absent for the document itself.
    void set_part(std::optional<std::string_view> part) { part_ = part; }
    // The tally of a code, appended with zero counts when the code has none yet.
    CodeTally& tally(std::string_view code);
    // Adds to the document counter of the severity and, for an error or a warning, the run's.
    void count(Severity severity, std::uint64_t n);
    // Counts `n` diagnostics of a code that were not shown: by the code's catalogue severity
    // (an error when the code is not in the catalogue), and into each of the code's three
    // tally numbers. Nothing at all when `n` is 0.
    void count_hidden(std::string_view code, std::uint64_t n);

    // Whether a message shown once in a run (keyed by `key`) is met for the first time: true
    // once per key.
    [[nodiscard]] bool first_in_run(const std::string& key) { return once_.insert(key).second; }

    [[nodiscard]] const SinkFlags& flags() const { return flags_; }
    [[nodiscard]] const std::optional<std::string>& title() const { return title_; }
    [[nodiscard]] std::optional<std::string_view> part() const { return part_; }
    [[nodiscard]] const std::vector<CodeTally>& tallies() const { return tallies_; }
    // The groups made in the open document: every group of whole diagnostics, and the groups
    // of link findings from their notes on (see `LinkKey`).
    [[nodiscard]] const std::deque<DefectGroup>& groups() const { return groups_; }
    [[nodiscard]] std::uint64_t document_errors() const { return document_errors_; }
    [[nodiscard]] std::uint64_t document_warnings() const { return document_warnings_; }
    [[nodiscard]] std::uint64_t document_notes() const { return document_notes_; }
    [[nodiscard]] std::uint64_t run_errors() const { return run_errors_; }
    [[nodiscard]] std::uint64_t run_warnings() const { return run_warnings_; }

private:
    [[nodiscard]] Diagnostic group_note(const DefectGroup& group, const Diagnostic& defect) const;
    // Counts one occurrence (`weight` of them) of the defect whose signature `signature_` holds,
    // met in `file` at `position`, in its group, and answers the group.
    DefectGroup& meet(std::string_view code, std::string_view file, std::optional<Position> position,
                      std::uint64_t weight);
    // The same for the group at `group`, the file kept already.
    DefectGroup& meet_in(std::size_t group, std::string_view kept_file, std::uint64_t weight);
    // The group whose signature `signature_` holds, made (first met in `kept_file` at
    // `position`) when there is none.
    std::size_t group_at(std::string_view code, std::string_view kept_file, std::optional<Position> position);
    // Counts a diagnostic as shown, and answers whether the cap lets it be written; one held
    // back adds `weight` to the hidden ones (a page's count line its hidden value, any other 1).
    bool within_cap(CodeTally& tally, bool historic, std::uint64_t weight);
    // The groups whose notes were given, in the order first met.
    [[nodiscard]] std::vector<const DefectGroup*> noted_groups() const;
    void text_end_lines(std::vector<std::string>& lines) const;
    void json_end_lines(std::vector<std::string>& lines) const;

    std::vector<CodeTally> tallies_;
    // Texts of the document's groups kept once: one copy of each, in blocks never moved.
    std::string_view keep(std::string_view text);
    // The copy of a file name kept for the groups (one per file of the document).
    std::string_view kept_file(std::string_view file);

    std::deque<DefectGroup> groups_;  // never moved: a document may have one per link
    std::optional<std::string> title_;
    std::unordered_map<std::string_view, std::size_t> signatures_;
    std::unordered_set<std::string_view> files_;
    std::vector<std::string> kept_;  // the blocks of kept texts
    static constexpr std::size_t KEPT_BLOCK = std::size_t{64} << 10;
    std::string signature_;  // the last one computed, its room kept
    std::uint64_t group_sequence_ = 0;  // of the next group met

    // The groups of link findings, found by what makes their signatures rather than by the
    // signatures themselves: a site of many links to missing anchors meets as many defects as
    // links, and most of them on one page only. While the link findings of the document come
    // with one name table and no whole diagnostic of their codes is grouped, no other group can
    // have a link group's signature: a link group is then counted in its key alone, and made a
    // `DefectGroup` (its signature written) only on its third page, when its note is given.
    // Otherwise every link group is made at once and found by its signature as well, as a whole
    // diagnostic's is.
    struct LinkKey {
        std::string_view texts;       // the link and then the anchor, kept in the store
        // While no group is made: where it was first met, its last file (kept copies), its
        // pages (1 or 2) and occurrences.
        std::string_view first_file;
        std::string_view last_file;
        Position first_position;
        std::uint64_t occurrences = 0;
        std::uint32_t link_size = 0;    // the link's bytes in `texts`
        std::uint32_t target_page = 0;  // its number in its table (a missing anchor's message names it)
        std::uint32_t hash = 0;
        std::uint32_t group = NO_GROUP;  // in `groups_`, once made
        std::uint32_t table = 0;         // in `link_tables_`
        std::uint32_t names = 0;         // the element and attribute, in `link_names_`
        std::uint32_t sequence = 0;      // among the groups of the document, in order met
        LinkFinding::Kind kind = LinkFinding::Kind::BrokenLink;
        std::uint8_t pages = 0;
    };
    static constexpr std::uint32_t NO_GROUP = UINT32_MAX;
    // The key of a finding (its texts viewed in the finding), with its hash.
    [[nodiscard]] LinkKey link_key(const LinkFinding& finding);
    // The finding a key stands for, as far as its signature goes.
    [[nodiscard]] LinkFinding key_finding(const LinkKey& key) const;
    // The key of a link finding met in `kept_file`: found by what makes its signature when a
    // finding with the same values was met in the document, else made (its group made too, or
    // found by its signature, once link groups are signed).
    LinkKey& link_group(const LinkFinding& finding, std::string_view kept_file);
    // Makes the group of a key not made yet (its signature written from `finding`), answers it.
    std::size_t make_link_group(LinkKey& key, const LinkFinding& finding);
    // Makes every link group and finds it by its signature from now on.
    void sign_link_groups();
    std::deque<LinkKey> link_keys_;
    // Open addressing over `link_keys_`: each slot 0 (free) or a key's place plus one.
    std::vector<std::uint32_t> link_slots_;
    // The name tables the keys name, kept alive meanwhile so that no other table takes the
    // place of one; and the element and attribute pairs of the findings (static texts).
    std::vector<std::shared_ptr<const LinkNames>> link_tables_;
    std::vector<std::pair<std::string_view, std::string_view>> link_names_;
    std::size_t last_link_names_at_ = 0;
    std::size_t last_link_table_at_ = 0;
    bool link_groups_signed_ = false;
    // Where the tally of each kind of link finding is in `tallies_`, plus one (0: not yet).
    std::size_t link_tallies_[3] = {0, 0, 0};
    // The file of the last link finding met, by its table and number, and its kept copy.
    std::shared_ptr<const LinkNames> last_link_names_;
    std::uint32_t last_link_file_ = 0;
    std::string_view last_link_kept_;
    std::uint64_t document_errors_ = 0;
    std::uint64_t document_warnings_ = 0;
    std::uint64_t document_notes_ = 0;
    std::uint64_t run_errors_ = 0;
    std::uint64_t run_warnings_ = 0;
    std::optional<std::string_view> part_;
    std::set<std::string> once_;
    SinkFlags flags_;
};

}  // namespace quorbel::lint::emit
