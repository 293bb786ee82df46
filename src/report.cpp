/*
 * Builds a statistical report on a document's bytes and writes it as one line of JSON. The reader
 * parses the bytes, a set of counting passes fills one shared report, and the conversion's own
 * facts are added before it is written. The basic figures (record count, text length, page count)
 * must be set before the passes run, since they bound loops and decide which links resolve. A part
 * that cannot be read adds a line to the report's read errors and the rest goes on; only a failure
 * to open the document gives no report.
 */
#include "report.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "lint/output.hpp"
#include "quorbel_format/read/charset.hpp"
#include "quorbel_format/read/classes.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/error.hpp"
#include "quorbel_format/read/kinds.hpp"
#include "quorbel_format/read/names.hpp"
#include "quorbel_format/read/page.hpp"
#include "quorbel_format/seal.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::report {

namespace {

namespace qf = quorbel_format;

// Indexed by the reader's single-byte table number, so the order must follow the reader's tables:
// table 7 gives windows-1254. The array's size comes from the reader, and an entry left out at the
// end would compile as an empty name.
constexpr std::array<std::string_view, qf::SINGLE_BYTE_TABLES> SINGLE_BYTE_NAMES = {
    "iso-8859-2",   "iso-8859-3",   "iso-8859-4",   "iso-8859-5",   "iso-8859-6",
    "iso-8859-7",   "iso-8859-8",   "windows-1254", "iso-8859-15",  "koi8-r",
    "koi8-u",       "windows-1250", "windows-1251", "windows-1253", "windows-1255",
    "windows-1256", "windows-1257", "windows-1258", "mib-8000"};
constexpr std::array<std::string_view, qf::MULTI_BYTE_TABLES> MULTI_BYTE_NAMES = {
    "shift_jis", "euc-jp", "euc-kr", "gb18030", "big5"};

// Every case that finds no name, including a table number past the end of its array, leaves the
// switch and answers cp1252.
std::string_view charset_name(qf::TextCharset charset) {
    using Class = qf::TextCharset::Class;
    switch (charset.kind) {
        case Class::Utf8: return "utf-8";
        case Class::Utf16Be: return "utf-16be";
        case Class::Utf16Le: return "utf-16le";
        case Class::SingleByte:
            if (charset.table < SINGLE_BYTE_NAMES.size()) return SINGLE_BYTE_NAMES[charset.table];
            break;
        case Class::MultiByte:
            if (charset.table < MULTI_BYTE_NAMES.size()) return MULTI_BYTE_NAMES[charset.table];
            break;
        case Class::Windows1252: break;
    }
    return "cp1252";
}

std::string record_error(std::uint32_t record, const qf::ReadError& error) {
    return "record " + std::to_string(record) + ": " + qf::to_text(error);
}

// A key not yet in the map starts from 0, so its first bump gives 1.
void bump(std::map<std::string, std::uint32_t>& counts, std::string key) {
    ++counts[std::move(key)];
}

// Unmarked and Sealed are provisional and may be replaced; the other three are final once set.
enum class Mark : std::uint8_t { Unmarked, Sealed, Closing, ImageTable, Image };

// One mark per record, filled from several overlapping sources in the document. The order of the
// set calls decides which source wins.
class Marks {
public:
    explicit Marks(std::uint32_t records) : marks_(records, Mark::Unmarked) {}

    // The first final mark stays. A record marked Sealed by its section and then Image becomes
    // Image, and a later Closing leaves it so. Record numbers come from the document, so one past
    // the last record is ignored.
    void set(std::size_t record, Mark mark) {
        if (record >= marks_.size()) return;
        Mark& m = marks_[record];
        if (m == Mark::Unmarked || m == Mark::Sealed) m = mark;
    }
    // The end is cut to the record count, so an oversized run from the document costs no extra
    // steps, and a run starting past the end does nothing.
    void set_run(std::size_t first, std::size_t count, Mark mark) {
        const std::size_t end = std::min(first + count, marks_.size());
        for (std::size_t r = first; r < end; ++r) set(r, mark);
    }
    // No range check: the index must be below the record count given to the constructor.
    [[nodiscard]] Mark operator[](std::size_t record) const { return marks_[record]; }

private:
    std::vector<Mark> marks_;
};

// Labels a record by its first two bytes: 04 1F gives "04 1f". A record that cannot be had, is
// shorter than two bytes or does not begin with 04 is "other", the same key unmarked records use,
// so the two are counted together.
std::string sealed_name(const qf::Document& doc, std::size_t record) {
    const auto bytes = doc.record(record);
    if (!bytes || bytes->size() < 2 || (*bytes)[0] != 0x04) return "other";
    constexpr std::string_view HEX = "0123456789abcdef";
    const std::uint8_t kind = (*bytes)[1];
    return std::string("04 ") + HEX[kind >> 4] + HEX[kind & 0x0F];
}

// Marks the records first, then counts each one once by its final mark. For a palmdoc document
// nothing is marked, so every record after the first counts as "other".
void name_records(const qf::Document& doc, Report& r) {
    const auto& fields = doc.fields();
    Marks marks(r.records);
    if (!doc.palmdoc()) {
        for (const auto& section : fields.sections) marks.set_run(section.first, section.count, Mark::Sealed);
        if (const auto record0 = doc.record(0)) {
            // Four big-endian 16-bit record numbers, at 0x82, 0x84, 0x86 and 0x88: the bytes 01 2C
            // name record 300. A word beyond the end of a short record 0 is skipped. A zero in the
            // first three marks record 0, which the count below calls the header whatever its
            // mark.
            for (std::size_t at = 0x82; at <= 0x88; at += 2) {
                const auto value = qf::slice(*record0, at, 2);
                if (!value) continue;
                const std::uint16_t number = static_cast<std::uint16_t>(((*value)[0] << 8) | (*value)[1]);
                if (at == 0x88 && number == 0) continue;
                marks.set(number, Mark::Sealed);
            }
        }
        const auto& kinds = doc.property_kinds();
        if (!kinds) {
            r.read_errors.push_back("directory: " + qf::to_text(kinds.error()));
        } else {
            // Runs of kind 9 get their final mark before the images are marked, so a record in
            // such a run stays "image table" even if an image item names it.
            for (const auto& entry : kinds->directory) {
                marks.set_run(entry.first, entry.count, entry.kind == 9 ? Mark::ImageTable : Mark::Sealed);
            }
        }
        const auto& images = qf::reader::image_table(doc);
        for (const auto& item : images.items) {
            // Only a kind 0 item with its lowest flag bit set covers a run: first record 40 and
            // count 3 mark 40 to 42. Other items of kind 0 or 2 mark their first record alone, and
            // further kinds mark nothing.
            if (item.kind == 0 && (item.flags & 1) != 0) {
                marks.set_run(item.first_record, item.record_count, Mark::Image);
            } else if (item.kind == 0 || item.kind == 2) {
                marks.set(item.first_record, Mark::Image);
            }
        }
        if (images.stop) r.read_errors.push_back(record_error(images.stop->record, images.stop->error));
        // Set last, so a record already known as an image or image table keeps that name. A number
        // outside the document is dropped by set.
        marks.set(fields.first_closing, Mark::Closing);
        marks.set(fields.bookmark_record, Mark::Closing);
    }
    for (std::uint32_t i = 0; i < r.records; ++i) {
        if (i == 0) {
            bump(r.records_by_kind, "header");
            continue;
        }
        switch (marks[i]) {
            case Mark::Unmarked: bump(r.records_by_kind, "other"); break;
            case Mark::Sealed: bump(r.records_by_kind, sealed_name(doc, i)); break;
            case Mark::Closing: bump(r.records_by_kind, "closing"); break;
            case Mark::ImageTable: bump(r.records_by_kind, "image table"); break;
            case Mark::Image: bump(r.records_by_kind, "image"); break;
        }
    }
}

// Needs the page count and text length already in the report. A page that fails to read is noted
// and passed over, and previous_end then keeps the end of the last page that was read.
void count_links(const qf::Document& doc, Report& r) {
    std::uint32_t previous_end = 0;
    for (std::uint32_t i = 0; i < r.pages; ++i) {
        const auto page = qf::reader::page(doc, i);
        const std::string prefix = "page " + std::to_string(i) + ": ";
        if (!page) {
            r.read_errors.push_back(prefix + qf::to_text(page.error()));
            continue;
        }
        for (const auto& e : page->errors) r.read_errors.push_back(prefix + qf::to_text(e));
        // Object links are listed by place, in ascending order.
        auto object = page->object_links.begin();
        for (std::size_t k = 0; k < page->links.size(); ++k) {
            const auto& link = page->links[k];
            while (object != page->object_links.end() && object->link < k) ++object;
            // A link that starts before the previous page's end is taken as that page's and not
            // counted again: with page 0 ending at 500, a link at 480 listed by page 1 is skipped.
            if (link.start < previous_end) continue;
            // The object entry holds an index into the page's links, and both lists are walked in
            // step. A link matched here counts only as an object link, never also as internal,
            // external or unresolved.
            if (object != page->object_links.end() && object->link == k) {
                ++r.object_links;
                continue;
            }
            switch (link.kind) {
                case qf::PageLink::Kind::Internal:
                    // A target equal to the text length still resolves: with 1000 bytes of text,
                    // 1000 is internal and 1001 unresolved.
                    ++(link.value <= r.text_bytes ? r.internal_links : r.unresolved_links);
                    break;
                case qf::PageLink::Kind::External:
                    ++r.external_links;
                    // Names that come out equal after the lossy conversion share one count.
                    bump(r.external_targets, qf::utf8::lossy(qf::as_chars(link.document)));
                    break;
                case qf::PageLink::Kind::Unresolved: ++r.unresolved_links; break;
            }
        }
        previous_end = page->end;
    }
}

// Sets are used because several records may name the same page; each distinct name counts once.
// Anchors are keyed with their page, so the same anchor name on two pages counts twice.
void count_exported_names(const qf::Document& doc, Report& r) {
    const qf::Section section = doc.fields().sections[qf::reader::NAME_SECTION];
    std::set<std::string, std::less<>> pages;
    std::set<std::pair<std::string, std::string>, std::less<>> anchors;
    const std::uint32_t end = doc.section_end(section);
    for (std::uint32_t i = section.first; i < end; ++i) {
        const auto decoded = qf::reader::exported_names(doc, i);
        // Two layers of result: an empty outer one passes the record over silently, while an error
        // in the inner one is reported.
        if (!decoded) continue;
        const auto& names = *decoded;
        if (!names) {
            r.read_errors.push_back(record_error(i, names.error()));
            continue;
        }
        for (const auto& page : names->pages) {
            const std::string page_name(qf::as_chars(names->name(page.name)));
            for (const auto& anchor : names->anchors_of(page)) {
                // An anchor with an empty name is not counted, but its page still is.
                if (anchor.name.length == 0) continue;
                anchors.emplace(page_name, qf::as_chars(names->name(anchor.name)));
            }
            pages.insert(page_name);
        }
    }
    r.exported_pages = static_cast<std::uint32_t>(pages.size());
    r.exported_anchors = static_cast<std::uint32_t>(anchors.size());
}

void count_bookmarks(const qf::Document& doc, Report& r) {
    const auto bookmarks = qf::reader::bookmarks(doc);
    if (!bookmarks) {
        r.read_errors.push_back("bookmarks: " + qf::to_text(bookmarks.error()));
        return;
    }
    for (const auto& b : *bookmarks) {
        ++r.bookmarks;
        // 0xFFFFFFFF counts as unresolved whatever the text length; otherwise a target may lie
        // anywhere up to and including the end of the text.
        if (b.target == 0xFFFFFFFF || b.target > r.text_bytes) ++r.unresolved_bookmarks;
    }
}

void write_string_or_null(std::string& out, const std::optional<std::string>& text) {
    if (text) {
        lint::write_json_string(out, *text);
    } else {
        out += "null";
    }
}

// A name (a title, a page's file, a sheet, a document), as the messages write it: its control
// characters escaped (text::controls_escaped), in a JSON string; `null` without one.
void write_name_or_null(std::string& out, const std::optional<std::string>& name) {
    if (name) {
        lint::write_json_string(out, text::controls_escaped(*name));
    } else {
        out += "null";
    }
}

// Writes the comma first, so it cannot begin an object, and writes the key as it stands, so the
// key must need no JSON escaping.
void write_key(std::string& out, std::string_view key) {
    out += ",\"";
    out += key;
    out += "\":";
}

}  // namespace

// The document works on its own copy of the bytes and lives only during this call; the report
// keeps copies of what it needs.
tl::expected<Report, std::string> of(qf::ByteView bytes) {
    const auto read = qf::read(qf::Bytes(bytes.begin(), bytes.end()));
    if (!read) return tl::make_unexpected(qf::to_text(read.error()));
    const qf::Document& doc = *read;
    const auto& fields = doc.fields();
    Report r;
    r.title = fields.name;
    r.kind = doc.palmdoc() ? "palmdoc" : "derev";
    r.records = doc.record_count();
    r.sections.reserve(fields.sections.size());
    for (const auto& s : fields.sections) r.sections.emplace_back(s.first, s.count);
    r.text_bytes = fields.text_length;
    r.charset_mib = fields.charset_mib;
    r.charset = std::string(charset_name(qf::reader::charset_class(fields.text_flags, fields.charset_mib)));
    r.tables = static_cast<std::uint32_t>(qf::reader::table_classes(doc).instances.size());
    r.images = static_cast<std::uint32_t>(qf::reader::image_table(doc).items.size());
    // Without page starts the page count keeps its initial value.
    if (const auto& starts = doc.page_starts()) r.pages = static_cast<std::uint32_t>(starts->size());
    name_records(doc, r);
    if (!doc.palmdoc()) count_links(doc, r);
    count_exported_names(doc, r);
    count_bookmarks(doc, r);
    for (const auto& e : qf::reader::link_targets(doc).errors) r.read_errors.push_back(record_error(e.record, e.error));
    return r;
}

// The members are written in a fixed order. Only "type" goes without a leading comma, so a new
// member must come after it and bring its own comma, as write_key does.
std::string Report::json() const {
    std::string out = "{\"type\":\"report\",\"title\":";
    lint::write_json_string(out, text::controls_escaped(title));
    write_key(out, "kind");
    lint::write_json_string(out, kind);
    lint::write_json_field(out, "records", records);
    write_key(out, "records_by_kind");
    out += '[';
    for (const auto& [name, count] : records_by_kind) {
        // The last character is still the opening bracket only before the first element, since
        // each element ends with a brace.
        if (out.back() != '[') out += ',';
        out += "{\"kind\":";
        lint::write_json_string(out, name);
        lint::write_json_field(out, "count", count);
        out += '}';
    }
    out += ']';
    write_key(out, "sections");
    out += '[';
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (i > 0) out += ',';
        out += "{\"section\":";
        lint::write_json_opt_u32(out, static_cast<std::uint32_t>(i));
        lint::write_json_field(out, "first", sections[i].first);
        lint::write_json_field(out, "records", sections[i].second);
        out += '}';
    }
    out += ']';
    lint::write_json_field(out, "pages", pages);
    lint::write_json_field(out, "text_bytes", text_bytes);
    write_key(out, "charset");
    write_string_or_null(out, charset);
    lint::write_json_field(out, "charset_mib", charset_mib);
    lint::write_json_field(out, "tables", tables);
    lint::write_json_field(out, "images", images);
    lint::write_json_field(out, "internal_links", internal_links);
    lint::write_json_field(out, "unresolved_links", unresolved_links);
    lint::write_json_field(out, "object_links", object_links);
    lint::write_json_field(out, "external_links", external_links);
    write_key(out, "external_targets");
    out += '[';
    for (const auto& [name, count] : external_targets) {
        if (out.back() != '[') out += ',';
        out += "{\"document\":";
        // Targets come from the document, so their control characters are escaped first; the
        // record kinds above are names made in this code and go out directly.
        lint::write_json_string(out, text::controls_escaped(name));
        lint::write_json_field(out, "links", count);
        out += '}';
    }
    out += ']';
    lint::write_json_field(out, "exported_pages", exported_pages);
    lint::write_json_field(out, "exported_anchors", exported_anchors);
    lint::write_json_field(out, "bookmarks", bookmarks);
    lint::write_json_field(out, "unresolved_bookmarks", unresolved_bookmarks);
    write_key(out, "read_errors");
    out += '[';
    for (std::size_t i = 0; i < read_errors.size(); ++i) {
        if (i > 0) out += ',';
        lint::write_json_string(out, read_errors[i]);
    }
    out += ']';
    write_key(out, "engine");
    write_string_or_null(out, engine);
    write_key(out, "fallback_reason");
    write_string_or_null(out, fallback_reason);
    write_key(out, "refusal");
    write_string_or_null(out, refusal);
    lint::write_json_field(out, "pages_seen", pages_seen);
    lint::write_json_field(out, "pages_converted", pages_converted);
    lint::write_json_field(out, "pages_skipped", pages_skipped);
    lint::write_json_field(out, "pages_unopened", pages_unopened);
    write_key(out, "refusal_page");
    write_name_or_null(out, refusal_page);
    write_key(out, "refusal_file");
    write_name_or_null(out, refusal_file);
    lint::write_json_field(out, "refusal_line", refusal_line);
    out += '}';
    return out;
}

// Without bytes the line carries just the given title and the conversion facts. When the bytes
// cannot be read, the title stays and the failure becomes a read error.
void report_line(std::ostream& out, bool enabled, std::string_view title, std::optional<qf::ByteView> bytes,
                 const ConversionFacts& facts) {
    if (!enabled) return;
    Report r;
    r.title = std::string(title);
    if (bytes) {
        auto read = of(*bytes);
        if (read) {
            // Replaces the whole report, including the given title, by the document's own. The
            // facts must therefore be filled in afterwards or they would be lost.
            r = std::move(*read);
        } else {
            r.read_errors.push_back(std::move(read.error()));
        }
    }
    r.engine = facts.css ? "css" : "legacy";
    r.fallback_reason = facts.fallback_reason;
    r.refusal = facts.refusal;
    r.refusal_page = facts.refusal_page;
    r.refusal_file = facts.refusal_file;
    r.refusal_line = facts.refusal_line;
    // Without page counts the four fields keep their initial values.
    if (facts.pages) {
        r.pages_seen = facts.pages->seen;
        r.pages_converted = facts.pages->converted;
        r.pages_skipped = facts.pages->skipped;
        r.pages_unopened = facts.pages->unopened;
    }
    out << r.json() << '\n';
}

}  // namespace quorbel::report
