#include "cli/info.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "diag.hpp"
#include "diag/paths.hpp"
#include "files/lookup.hpp"
#include "progress.hpp"
#include "quorbel_format/mbcs.hpp"
#include "quorbel_format/names.hpp"
#include "quorbel_format/pdb.hpp"
#include "quorbel_format/text_record.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::cli {

namespace {

namespace qf = quorbel_format;

// The largest file read: a Palm database addresses its records with 32-bit offsets.
constexpr std::uint64_t MAX_FILE = std::uint64_t{1} << 32;
constexpr std::string_view TOO_LARGE = "larger than a Palm database can be";
// The most text one block of a coded name chunk holds, and of a text record.
constexpr std::size_t NAME_BLOCK = 0x8100;
constexpr std::size_t TEXT_BLOCK = 4096;
// Record 0 of a dErev document: the first text record and their number (when it is long
// enough), the flags byte and the charset number.
constexpr std::size_t RECORD0_TEXT_FIELDS = 212;
constexpr std::size_t FIRST_TEXT_AT = 140;
constexpr std::size_t TEXT_COUNT_AT = 176;
constexpr std::size_t FLAGS_AT = 37;
constexpr std::size_t CHARSET_AT = 58;
constexpr std::uint8_t UTF8_FLAG = 0x08;
constexpr std::uint16_t MIB_UTF8 = 106;
constexpr std::uint16_t MIB_WINDOWS_1252 = 2252;
// Record 0 of a dErev document names its two closing records at 0x20 and 0x22; each holds 8
// bytes or more.
constexpr std::size_t FIRST_CLOSING_AT = 0x20;
constexpr std::size_t LAST_CLOSING_AT = 0x22;
constexpr std::size_t CLOSING_MIN = 8;
// Record 0 of a Palm Doc text: the compression (1 none, 2 PalmDoc), the text's length in bytes
// and the number of text records after it.
constexpr std::size_t PALMDOC_RECORD0 = 16;
constexpr std::size_t PALMDOC_COMPRESSION_AT = 0;
constexpr std::size_t PALMDOC_LENGTH_AT = 4;
constexpr std::size_t PALMDOC_COUNT_AT = 8;
constexpr std::uint16_t PALMDOC_STORED = 1;
constexpr std::uint16_t PALMDOC_COMPRESSED = 2;
// The kinds of the name records (exported names, link targets), and the shortest one read.
constexpr std::uint8_t EXPORTED_NAMES = 0x0F;
constexpr std::uint8_t LINK_TARGETS = 0x10;
constexpr std::size_t NAME_RECORD_MIN = 16;
// The farthest a PalmDoc back-reference reaches, and the output held before it is handed on.
constexpr std::size_t PALMDOC_WINDOW = 0x7FF;
constexpr std::size_t PALMDOC_FLUSH = 0x10000;

const qf::pdb::FourCc SDOC = {'S', 'D', 'o', 'c'};
const qf::pdb::FourCc VORI = {'V', 'o', 'r', 'I'};
const qf::pdb::FourCc TEXT = {'T', 'E', 'X', 't'};
const qf::pdb::FourCc READ = {'R', 'E', 'A', 'd'};

std::string_view as_chars(qf::ByteView bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

constexpr std::size_t round4(std::size_t n) { return (n + 3) / 4 * 4; }

// Where the next piece of a name record starts after a piece of `length` bytes at `at` (which
// lie in the record): its padding may be missing at the record's end.
std::size_t padded_end(qf::ByteView record, std::size_t at, std::size_t length) {
    return std::min(record.size(), at + round4(length));
}

// The whole file, or the error's text.
tl::expected<qf::Bytes, std::string> read_document_file(const std::string& path) {
    auto bytes = crawl::read_file(path, MAX_FILE);
    if (bytes) return std::move(*bytes);
    if (bytes.error().number == EFBIG) return tl::unexpected(std::string(TOO_LARGE));
    return tl::unexpected(std::move(bytes.error().text));
}

// A text counted and its first TEXT_EXCERPT_CHARS characters kept, taken piece by piece so that
// a long text is never held whole.
class TextTally {
public:
    enum class Charset : std::uint8_t { Latin1, Windows1252, Utf8 };

    explicit TextTally(Charset charset) : charset_(charset) {}

    void add(qf::ByteView piece) {
        if (charset_ != Charset::Utf8) {
            // One character a byte: only the bytes shown are decoded.
            const qf::ByteView shown = piece.first(std::min(piece.size(), TEXT_EXCERPT_CHARS - shown_));
            if (charset_ == Charset::Windows1252) {
                excerpt_ += qf::mbcs::decode_cp1252(shown);
            } else {
                for (const std::uint8_t b : shown) qf::mbcs::append_utf8(excerpt_, b);
            }
            shown_ += shown.size();
            chars_ += piece.size();
            return;
        }
        // A sequence cut by the end of the piece waits for the next one.
        carry_.append(as_chars(piece));
        const std::size_t size = carry_.size();
        std::size_t cut = size;
        for (std::size_t p = size; p > 0 && p + 3 >= size; --p) {
            if (qf::utf8::is_continuation(carry_[p - 1])) continue;
            const qf::utf8::Decoded d = qf::utf8::decode_one(carry_, p - 1);
            if (!d.valid && p - 1 + d.length == size) cut = p - 1;
            break;
        }
        take(qf::utf8::lossy(std::string_view(carry_).substr(0, cut)));
        carry_.erase(0, cut);
    }

    // Ends the text: a sequence left cut at its end is one character.
    void finish() {
        if (!carry_.empty()) take(qf::utf8::lossy(carry_));
        carry_.clear();
    }

    [[nodiscard]] std::uint64_t chars() const { return chars_; }
    [[nodiscard]] const std::string& excerpt() const { return excerpt_; }

private:
    void take(std::string_view text) {
        const std::size_t n = progress::char_count(text);
        chars_ += n;
        if (shown_ < TEXT_EXCERPT_CHARS) {
            excerpt_ += progress::truncate_chars(text, TEXT_EXCERPT_CHARS - shown_);
            shown_ = std::min(TEXT_EXCERPT_CHARS, shown_ + n);
        }
    }

    Charset charset_;
    std::string carry_;
    std::string excerpt_;
    std::size_t shown_ = 0;
    std::uint64_t chars_ = 0;
};

// The start of a document's text as the report shows it: each control character as U+FFFD (it
// could drive the terminal), line feeds and tabs kept. The names of the report (the file, the
// database's name, type and creator, the other documents) are written with their controls
// escaped, as every message of the program writes names.
void print_text(std::ostream& out, const TextTally& text) {
    out << "Text:     " << text.chars() << " characters\n---\n" << text::controls_replaced(text.excerpt(), true)
        << '\n';
}

std::string escaped(std::string_view name) { return text::controls_escaped(name); }

// What the name records of a dErev document give the report.
struct NameTally {
    std::uint64_t exported = 0;
    std::vector<std::string> linked;  // first met first
    std::set<std::string> seen;
};

// The first-level names of a 0F or 10 record, or nothing when any part of it cannot be read:
// the chunk counts (one byte per level), from the next even offset per level the length of its
// code and of each chunk, and from the next multiple of 4 per level its code and its chunks,
// each padded to a multiple of 4. A chunk whose length is not a multiple of 4 is stored as it
// is; any other is coded with its level's code.
std::optional<std::vector<std::string>> first_level_names(qf::ByteView record) {
    if (record.size() < NAME_RECORD_MIN) return std::nullopt;
    const bool exported = record[1] == EXPORTED_NAMES;
    const std::size_t levels = exported ? 2 : 3;
    std::size_t pos = exported ? 14 : 16;
    const auto counts = qf::slice(record, pos, levels);
    if (!counts) return std::nullopt;
    pos += levels + (pos + levels) % 2;

    std::vector<std::vector<std::uint16_t>> lengths(levels);  // per level: its code, then each chunk
    for (std::size_t level = 0; level < levels; ++level) {
        const std::size_t words = 1 + std::size_t{(*counts)[level]};
        const auto table = qf::slice(record, pos, 2 * words);
        if (!table) return std::nullopt;
        for (std::size_t i = 0; i < words; ++i) lengths[level].push_back(qf::get_u16be(*table, 2 * i));
        pos += 2 * words;
    }
    pos = round4(pos);

    std::vector<std::string> names;
    for (std::size_t level = 0; level < levels; ++level) {
        const auto code = qf::slice(record, pos, lengths[level][0]);
        if (!code) return std::nullopt;
        pos = padded_end(record, pos, code->size());
        for (std::size_t i = 1; i < lengths[level].size(); ++i) {
            const std::size_t length = lengths[level][i];
            const auto piece = qf::slice(record, pos, length);
            if (!piece) return std::nullopt;
            pos = padded_end(record, pos, length);
            std::optional<qf::Bytes> coded;
            qf::ByteView chunk = *piece;
            if (length % 4 == 0) {
                if (code->size() % 4 != 0) return std::nullopt;
                coded = qf::deflate::inflate_text_record(qf::deflate::text_record(*code, *piece), NAME_BLOCK);
                if (!coded) return std::nullopt;
                chunk = *coded;
            }
            if (level == 0) {
                std::vector<std::string> read = qf::names::read_chunk(chunk);
                names.insert(names.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
            }
        }
    }
    return names;
}

void read_names(const std::vector<qf::Bytes>& records, NameTally& tally, std::ostream& out) {
    for (std::size_t i = 0; i < records.size(); ++i) {
        const qf::Bytes& record = records[i];
        if (record.size() < 2 || record[0] != 0x04 || (record[1] != EXPORTED_NAMES && record[1] != LINK_TARGETS)) continue;
        auto names = first_level_names(record);
        if (!names) {
            out << "record " << i << ": undecodable (stored chunk of a multiple-of-4 length?)\n";
            continue;
        }
        if (record[1] == EXPORTED_NAMES) {
            tally.exported += names->size();
            continue;
        }
        for (std::string& name : *names) {
            if (tally.seen.insert(name).second) tally.linked.push_back(std::move(name));
        }
    }
}

TextTally::Charset derev_charset(qf::ByteView record0) {
    const bool flagged = record0.size() > FLAGS_AT && (record0[FLAGS_AT] & UTF8_FLAG) != 0;
    if (record0.size() >= CHARSET_AT + 2) {
        const std::uint16_t mib = qf::get_u16be(record0, CHARSET_AT);
        if (mib == MIB_UTF8 || flagged) return TextTally::Charset::Utf8;
        // 0: no page fixed a charset, and the text of the 8-bit pages is in windows-1252, as the
        // reader of the document takes it.
        return mib == MIB_WINDOWS_1252 || mib == 0 ? TextTally::Charset::Windows1252 : TextTally::Charset::Latin1;
    }
    return flagged ? TextTally::Charset::Utf8 : TextTally::Charset::Latin1;
}

void derev_report(const qf::pdb::ParsedDatabase& db, std::ostream& out) {
    NameTally names;
    read_names(db.records, names, out);
    if (!names.linked.empty()) {
        out << "Links to: ";
        for (std::size_t i = 0; i < names.linked.size(); ++i) {
            out << (i == 0 ? "" : ", ") << escaped(names.linked[i]);
        }
        out << " (other documents)\n";
    }
    if (names.exported > 0) out << "Exports:  " << names.exported << " page names (other documents can link to them)\n";
    if (db.records.empty()) return;

    const qf::ByteView record0(db.records[0]);
    std::size_t first = 1;
    std::size_t count = db.records.size() - 1;
    if (record0.size() >= RECORD0_TEXT_FIELDS) {
        first = qf::get_u16be(record0, FIRST_TEXT_AT);
        count = qf::get_u16be(record0, TEXT_COUNT_AT);
    }
    TextTally text(derev_charset(record0));
    for (std::size_t i = first; i < db.records.size() && i - first < count; ++i) {
        const qf::Bytes& record = db.records[i];
        if (record.size() < 2 || record[0] != 0x04 || record[1] != 0x00) continue;
        const auto decoded = qf::deflate::inflate_text_record(record, TEXT_BLOCK);
        if (!decoded) return;
        text.add(*decoded);
    }
    text.finish();
    print_text(out, text);
}

// One PalmDoc record decoded by itself into the text; answers the number of bytes it gave. A
// copy that runs past the record's end takes what is there; a back-reference with no second
// byte, a distance of 0 or one reaching before the record's output ends the record. The output
// is handed on as it grows, keeping the window a back-reference can reach.
std::size_t palmdoc_record(qf::ByteView record, TextTally& text) {
    qf::Bytes out;
    std::size_t handed = 0;  // output bytes handed on, no longer in `out`
    for (std::size_t at = 0; at < record.size();) {
        if (out.size() >= PALMDOC_FLUSH) {
            const std::size_t keep = out.size() - PALMDOC_WINDOW;
            text.add(qf::ByteView(out).first(keep));
            out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(keep));
            handed += keep;
        }
        const std::uint8_t b = record[at++];
        if (b >= 1 && b <= 8) {
            const std::size_t n = std::min<std::size_t>(b, record.size() - at);
            out.insert(out.end(), record.begin() + static_cast<std::ptrdiff_t>(at),
                       record.begin() + static_cast<std::ptrdiff_t>(at + n));
            at += n;
        } else if (b < 0x80) {
            out.push_back(b);
        } else if (b >= 0xC0) {
            out.push_back(' ');
            out.push_back(static_cast<std::uint8_t>(b - 0x80));
        } else {
            if (at >= record.size()) break;
            const unsigned word = (unsigned{b} << 8) | record[at++];
            const std::size_t distance = (word >> 3) & 0x7FF;
            const std::size_t length = (word & 7) + 3;
            if (distance == 0 || distance > handed + out.size()) break;
            for (std::size_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
        }
    }
    text.add(out);
    return handed + out.size();
}

// The text of a Palm Doc database, every record after record 0 decoded by itself, and how many
// bytes the text records that record 0 counts hold: decoded under the PalmDoc compression,
// as they are without one.
struct PalmDocText {
    TextTally text{TextTally::Charset::Windows1252};
    std::uint64_t counted_bytes = 0;
};

PalmDocText palmdoc_text(const qf::pdb::ParsedDatabase& db) {
    PalmDocText read;
    const bool stored = db.records[0].size() >= PALMDOC_RECORD0 &&
                        qf::get_u16be(db.records[0], PALMDOC_COMPRESSION_AT) == PALMDOC_STORED;
    const std::size_t counted = db.records[0].size() >= PALMDOC_RECORD0 ? qf::get_u16be(db.records[0], PALMDOC_COUNT_AT) : 0;
    for (std::size_t i = 1; i < db.records.size(); ++i) {
        const std::size_t given = palmdoc_record(db.records[i], read.text);
        if (i <= counted) read.counted_bytes += stored ? db.records[i].size() : given;
    }
    return read;
}

// Why a database cannot be the document its header names, found before anything is printed:
// the reason, in the message, and what the document lacks, in the cause.
struct Damage {
    std::string reason;
    std::string lacks;
};

// A dErev document holds record 0 and, after it, its text and its two closing records, which
// record 0 names (when it is long enough to name them) and which hold 8 bytes or more each.
std::optional<Damage> derev_damage(const qf::pdb::ParsedDatabase& db) {
    const std::size_t n = db.records.size();
    if (n == 0) return Damage{"no record 0", "a dErev document begins with its record 0"};
    if (n == 1) {
        return Damage{"record 0 alone",
                      "a dErev document holds its text and its closing records after its record 0"};
    }
    const qf::ByteView record0(db.records[0]);
    if (record0.size() < RECORD0_TEXT_FIELDS) return std::nullopt;
    for (const std::size_t at : {FIRST_CLOSING_AT, LAST_CLOSING_AT}) {
        const std::size_t i = qf::get_u16be(record0, at);
        const std::string number = std::to_string(i);
        if (i >= n) {
            return Damage{"closing record " + number + " missing",
                          "its record 0 names record " + number + " as a closing record, past its last record"};
        }
        if (db.records[i].size() < CLOSING_MIN) {
            return Damage{"closing record " + number + " cut short",
                          "its closing record " + number + " holds " + std::to_string(db.records[i].size()) +
                              " bytes, fewer than the " + std::to_string(CLOSING_MIN) + " of a closing record"};
        }
    }
    return std::nullopt;
}

// A Palm Doc text holds record 0 (16 bytes or more), then as many text records as it counts,
// which hold the text's length in bytes (record 0 says so under the compressions 1 and 2; the
// others are not read).
std::optional<Damage> palmdoc_damage(const qf::pdb::ParsedDatabase& db, const PalmDocText& read) {
    const std::size_t n = db.records.size();
    if (n == 0) return Damage{"no record 0", "a Palm Doc text begins with its record 0"};
    const qf::ByteView record0(db.records[0]);
    if (record0.size() < PALMDOC_RECORD0) {
        return Damage{"record 0 cut short", "its record 0 holds " + std::to_string(record0.size()) +
                                                " bytes, fewer than the " + std::to_string(PALMDOC_RECORD0) +
                                                " of a Palm Doc record 0"};
    }
    const std::size_t counted = qf::get_u16be(record0, PALMDOC_COUNT_AT);
    if (counted > n - 1) {
        return Damage{"text records missing", "its record 0 counts " + std::to_string(counted) +
                                                  " text records, and " + std::to_string(n - 1) + " follow it"};
    }
    const std::uint16_t compression = qf::get_u16be(record0, PALMDOC_COMPRESSION_AT);
    const std::uint32_t length = qf::get_u32be(record0, PALMDOC_LENGTH_AT);
    if ((compression == PALMDOC_STORED || compression == PALMDOC_COMPRESSED) &&
        read.counted_bytes < length) {
        return Damage{"text cut short", "its record 0 gives the text " + std::to_string(length) +
                                            " bytes, and its text records hold " +
                                            std::to_string(read.counted_bytes)};
    }
    return std::nullopt;
}

// The error of a file whose header is a Palm database's but whose record list or records do
// not fit in it, or that lacks what the document its header names holds: a document cut short
// (a copy or a download that stopped) or damaged. `reason` is the reader's own text, `lacks`
// what the header promises that is not there.
diag::RunError damaged_database(std::string_view path, std::string_view reason, const qf::pdb::HeaderFacts& header,
                                std::string_view lacks) {
    const std::string file = diag::absolute_path_text(std::filesystem::path(path));
    const std::string cause = "its header names the database \"" + escaped(header.name) + "\" of type " +
                              escaped(as_chars(header.type)) + " and creator " + escaped(as_chars(header.creator)) +
                              ", with " +
                              std::to_string(header.record_count) + " records, but " + std::string(lacks);
    return diag::RunError{diag::render_message(
        "error", "cannot read the document: the Palm database is damaged or cut short (" + std::string(reason) + ")",
        {{"file", file},
         {"referenced by", "command line"},
         {"cause", cause},
         {"fix", "write the document again (convert its pages with --force to replace this file); if it is a copy, "
                 "copy it again whole from where it came, since a copy or download that stopped leaves the file "
                 "cut short"}})};
}

}  // namespace

Outcome info_report(std::string_view path, std::ostream& out) {
    auto bytes = read_document_file(std::string(path));
    if (!bytes) {
        return tl::unexpected(diag::RunError{diag::file_error("cannot read the document (" + bytes.error() + ")",
                                                              std::filesystem::path(path), "command line",
                                                              "check the path of the .pdb file")});
    }
    return info_report_of(path, *bytes, out);
}

Outcome info_report_of(std::string_view path, qf::ByteView bytes, std::ostream& out) {
    auto parsed = qf::pdb::parse(bytes);
    if (!parsed) {
        const std::string reason = qf::pdb::to_text(parsed.error());
        if (const auto header = qf::pdb::header_facts(bytes)) {
            const std::string lacks = "the file's " + std::to_string(bytes.size()) +
                                      " bytes do not hold its record list and its records whole";
            return tl::unexpected(damaged_database(path, reason, *header, lacks));
        }
        return tl::unexpected(diag::RunError{diag::file_error(
            "cannot read the document: the file is not a Palm database (" + reason + ")",
            std::filesystem::path(path), "command line",
            "give info a .pdb file: a dErev document or a Palm Doc text that quorbel-builder wrote")});
    }
    const qf::pdb::ParsedDatabase& db = *parsed;
    // A dErev document and a Palm Doc text (of any creator, as the reader takes them) that lack
    // what their kind holds are damaged; the Palm Doc text is read before the report is printed.
    std::optional<PalmDocText> palmdoc;
    std::optional<Damage> damage;
    if (db.type == SDOC && db.creator == VORI) damage = derev_damage(db);
    if (db.type == TEXT) {
        if (!db.records.empty()) palmdoc = palmdoc_text(db);
        damage = palmdoc_damage(db, palmdoc.value_or(PalmDocText{}));
    }
    if (damage) {
        const qf::pdb::HeaderFacts header{db.name, db.type, db.creator, db.records.size()};
        return tl::unexpected(damaged_database(path, damage->reason, header, damage->lacks));
    }
    std::string kind = "other Palm database";
    if (db.type == SDOC && db.creator == VORI) kind = "dErev document";
    if (db.type == TEXT && db.creator == READ) kind = "Palm Doc text (opened by dErev)";
    out << "File:     " << escaped(path) << "\nTitle:    " << escaped(db.name) << "\nType:     "
        << escaped(as_chars(db.type)) << "  Creator: " << escaped(as_chars(db.creator)) << "\nRecords:  " << db.records.size() << "\nKind:     " << kind << '\n';
    if (db.type == SDOC) derev_report(db, out);
    if (palmdoc && db.records.size() >= 2) print_text(out, palmdoc->text);
    return {};
}

}  // namespace quorbel::cli
