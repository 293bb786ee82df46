// Pages judged by a session, whose read has the page checkers observing: nothing faults (a P0008
// is a fault caught), every offset the read recorded lies inside the text of the read, every CSS
// text has one page offset per byte, in page order, and the vErazO notes made from the records
// come in the order of their positions with the count lines last. The page's links go into the
// book, which is then judged. The page sits in a folder that does not exist, so relative targets
// name nothing; the probes only read metadata and 16 bytes of a regular file.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"
#include "lint/checkers.hpp"
#include "lint/finding.hpp"
#include "lint/links.hpp"
#include "lint/session.hpp"
#include "lint/verazo.hpp"

namespace quorbel::fuzz {

namespace {

namespace qf = quorbel_format;

void check_tokens(const lint::HtmlChecker& html, std::uint64_t size) {
    for (const lint::HtmlToken& t : html.tokens) {
        if (t.is_tag()) {
            require(t.start < t.end && t.end <= size, "a tag inside the text");
            for (const lint::TokenAttribute& a : html.attributes_of(t)) {
                require(t.start < a.position && a.position < t.end, "an attribute inside its tag");
                require(a.closed == 2 || (a.value_start <= a.value_end && a.value_end <= t.end),
                        "an attribute value inside its tag");
            }
        } else if (t.kind == lint::TokenKind::RawTextEnd) {
            require(t.start <= t.end && t.end <= size, "raw text inside the text");
            require(!t.end_tag_found() || t.end_tag_end() <= size, "an end tag inside the text");
        } else {
            require(t.start < t.end && t.end <= size, "a declaration or comment inside the text");
        }
    }
}

void check_records(const lint::StyleRecorder& style, const lint::LinkChecker& links, const lint::VerazoNotes& notes,
                   std::uint64_t size) {
    for (const lint::StyleText& text : style.texts) {
        require(text.offsets.size() == text.css.size(), "one page offset per CSS byte");
        for (std::size_t i = 0; i < text.offsets.size(); ++i) {
            require(text.offsets[i] < size, "a CSS byte from inside the text");
            require(i == 0 || text.offsets[i - 1] <= text.offsets[i], "CSS bytes in page order");
        }
    }
    for (const lint::LinkedSheet& sheet : style.sheets) require(sheet.offset <= size, "a sheet inside the text");
    for (const lint::RecordedLink& link : links.links) require(link.offset <= size, "a link inside the text");
    for (const lint::VerazoFact& fact : notes.facts) {
        std::visit([size](const auto& f) { require(f.offset < size, "a fact inside the text"); }, fact);
    }
}

// Positioned notes in the order of their positions, then the count lines.
void check_notes(std::span<const lint::Diagnostic> list) {
    bool counting = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const lint::Diagnostic& d = list[i];
        if (!d.position) {
            require(d.fields.size() == 1 && d.fields[0].first == "hidden", "a note without position counts");
            counting = true;
            continue;
        }
        require(!counting, "count lines last");
        if (i > 0) {
            const auto& p = *list[i - 1].position;
            require(p.line < d.position->line || (p.line == d.position->line && p.column <= d.position->column),
                    "notes in page order");
        }
    }
}

}  // namespace

void page_checkers(qf::ByteView data) {
    // The page judged by a session: the records of its one read are checked where its checks
    // run, then its links go into the book, which is then judged.
    constexpr std::string_view PAGE_URL = "file:///no-such-folder-of-the-fuzzer/page.htm";
    lint::session::Session session;
    bool read = false;
    std::exception_ptr broken;  // a broken invariant, raised again outside the session's guard
    session.set_page_checks([&](const std::string&, const lint::session::Session::PageRecords& records,
                                std::vector<lint::Diagnostic>&, std::vector<lint::Diagnostic>&) {
        read = true;
        try {
            if (records.html.index != nullptr) {
                const std::uint64_t size = records.html.index->text().size();
                // The encoding checks may read the page's bytes again on their own.
                require(records.encoding.index() != nullptr, "a text for the encoding checks");
                check_tokens(records.html, size);
                check_records(records.style, records.links, records.notes, size);
            }
            check_notes(records.verazo_notes);
        } catch (...) {
            broken = std::current_exception();
        }
    });
    conv::ObservedPage shown;
    shown.outcome = conv::PageOutcome::Html;
    shown.bytes = data;
    shown.address = qf::as_bytes(PAGE_URL);
    session.judge_page(shown);
    if (broken) std::rethrow_exception(broken);
    require(session.book().page_paths.size() == 1, "the page entered");
    lint::links::Book::judge(session);
    // The link findings are only read for their codes (their texts are made by other targets);
    // a finding holding a page diagnostic gives it up whole.
    std::vector<lint::Finding> findings = session.take_findings();
    for (lint::Finding& f : findings) {
        require(f.code() != "P0008", "judged without a fault");
        if (f.link() != nullptr) continue;
        const std::string code(f.code());
        const lint::Diagnostic d(std::move(f));
        require(d.code == code, "a page diagnostic given up whole");
    }
    require(read, "the page read and its records checked");
    require(session.book().noted.empty(), "the book emptied");
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(page_checkers)
