/*
 * Builds and takes apart Palm database files, and turns UTF-8 text into windows-1252 bytes for
 * them. Writing goes from the record sizes to their offsets and then to one forward pass over
 * header, record list, app info and records, so the offsets must be settled before the first byte
 * goes out. Reading has two doors: header_facts judges whether a header is plausible and refuses
 * doubtful ones, while parse accepts looser headers but insists that the record bounds hold. Both
 * take the fields from the same positions the writer puts them at.
 */
#include "quorbel_format/pdb.hpp"

#include <algorithm>
#include <limits>

#include "quorbel_format/document_header.hpp"
#include "quorbel_format/mbcs.hpp"
#include "quorbel_format/palmdoc.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel_format::pdb {

namespace {

// Offsets are stored in 32 bits, so neither a record's start nor the end of the file may go past
// this value.
constexpr std::uint64_t MAX_FILE = 0xFFFFFFFFu;

void put_fourcc(Bytes& out, const FourCc& code) { out.insert(out.end(), code.begin(), code.end()); }

// Reads without a bounds check; both callers compare the file with HEADER_SIZE first.
FourCc fourcc_at(ByteView b, std::size_t at) { return {b[at], b[at + 1], b[at + 2], b[at + 3]}; }

// The stand-in of a character that windows-1252 lacks.
std::string_view stand_in(char32_t c) {
    switch (c) {
        case 0x200B:
        case 0x200C:
        case 0x200D:
        case 0xFEFF: return "";
        case 0x2010:
        case 0x2011:
        case 0x2012:
        case 0x2212: return "-";
        case 0x2032: return "'";
        case 0x2033: return "\"";
        case 0x2190: return "<-";
        case 0x2192: return "->";
        case 0x2260: return "!=";
        case 0x2264: return "<=";
        case 0x2265: return ">=";
        default: return "?";
    }
}

}  // namespace

// Clamps instead of wrapping: a time before 1970 gives the date of Unix time 0, and one too late
// for 32 bits gives 0xFFFFFFFF.
std::uint32_t palm_date(std::int64_t unix_time) {
    if (unix_time < 0) return PALM_EPOCH_OFFSET;
    const auto date = static_cast<std::uint64_t>(unix_time);
    if (date >= MAX_FILE - PALM_EPOCH_OFFSET) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(date + PALM_EPOCH_OFFSET);
}

// Gives the start of each record, or an error that carries the record count whichever limit was
// broken. With two records of 10 and 20 bytes and no app info, the header takes 78 bytes, the list
// 16 and the gap 2, so the offsets are 96 and 106.
tl::expected<std::vector<std::uint32_t>, WriteError> record_offsets(std::uint64_t app_info_size,
                                                                    std::span<const std::uint64_t> record_sizes) {
    const std::size_t n = record_sizes.size();
    const WriteError error{n};
    if (n > MAX_RECORDS) return tl::unexpected(error);
    // n <= 0xFFFF, so the record list ends well below 2^32.
    std::uint64_t at = HEADER_SIZE + ENTRY_SIZE * n + 2;
    // Compared by subtraction because adding a huge size first could wrap; at stays within
    // MAX_FILE throughout, so the difference cannot go below zero.
    if (app_info_size > MAX_FILE - at) return tl::unexpected(error);
    at += app_info_size;
    std::vector<std::uint32_t> offsets;
    offsets.reserve(n);
    for (std::uint64_t size : record_sizes) {
        offsets.push_back(static_cast<std::uint32_t>(at));
        // Tested for the last record too, so the end of the file fits and not just the last start.
        if (size > MAX_FILE - at) return tl::unexpected(error);
        at += size;
    }
    return offsets;
}

tl::expected<Bytes, WriteError> write(const PalmDatabase& db) {
    const std::size_t n = db.records.size();
    if (n > MAX_RECORDS) return tl::unexpected(WriteError{n});
    std::vector<std::uint64_t> sizes;
    sizes.reserve(n);
    for (const Bytes& r : db.records) sizes.push_back(r.size());
    // App info that is present but empty has size 0 here as well, yet still gets an offset in the
    // header; absent app info gets 0 there.
    const std::uint64_t app_size = db.app_info ? db.app_info->size() : 0;
    auto offsets = record_offsets(app_size, sizes);
    if (!offsets) return tl::unexpected(offsets.error());

    const std::uint32_t date = db.fixed_stamps ? 1u : palm_date(db.unix_time);
    const std::uint32_t list_end = narrow<std::uint32_t>(HEADER_SIZE + ENTRY_SIZE * n + 2);
    // Serves only to reserve room. Without records the offsets are empty and back() must not be
    // called, so the size comes from the list and the app info.
    const std::uint64_t file_size = n > 0 ? offsets->back() + sizes.back() : list_end + app_size;

    Bytes out;
    out.reserve(static_cast<std::size_t>(file_size));
    Bytes name = encode_cp1252(db.name);
    name.resize(NAME_SIZE - 1);  // the first 31 bytes, zeros after a shorter name
    name.push_back(0);
    put_bytes(out, name);
    put_u16be(out, db.attributes);
    put_u16be(out, db.version);
    put_u32be(out, date);  // creation
    put_u32be(out, date);  // modification
    put_u32be(out, 0);     // backup
    put_u32be(out, 0);     // modification number
    put_u32be(out, db.app_info ? list_end : 0);
    put_u32be(out, 0);  // sort info
    put_fourcc(out, db.type);
    put_fourcc(out, db.creator);
    // The seed lies past the IDs handed out below: three records get 1, 3 and 5, and the seed is
    // 7. With fixed stamps the IDs are 0, 1, 2 and the seed is 0.
    put_u32be(out, db.fixed_stamps ? 0 : narrow<std::uint32_t>(2 * n + 1));  // unique-ID seed
    put_u32be(out, 0);                                                       // next record list
    put_u16be(out, narrow<std::uint16_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
        put_u32be(out, (*offsets)[i]);
        // At most 2 * 65534 + 1 = 131069, well within 24 bits, so the attribute byte above the ID
        // stays 0.
        const auto id = narrow<std::uint32_t>(db.fixed_stamps ? i : 2 * i + 1);
        put_u32be(out, id);  // attributes 0, then the 24-bit unique ID
    }
    put_u16be(out, 0);
    if (db.app_info) put_bytes(out, *db.app_info);
    for (const Bytes& r : db.records) put_bytes(out, r);
    return out;
}

// ASCII and 0xA0 to 0xFF keep their value; the rest is looked up in the table, whose position
// gives the byte: a hit at position 5 becomes 0x85.
std::optional<std::uint8_t> cp1252_byte(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<std::uint8_t>(c);
    const auto& high = mbcs::CP1252_HIGH;
    const auto* hit = std::find(high.begin(), high.end(), c);
    if (hit == high.end()) return std::nullopt;
    return static_cast<std::uint8_t>(0x80 + (hit - high.begin()));
}

Bytes encode_cp1252(std::string_view text) {
    Bytes out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto decoded = utf8::decode_one(text, pos);
        pos += decoded.length;
        if (const auto b = cp1252_byte(decoded.value)) {
            out.push_back(*b);
        } else {
            put_bytes(out, as_bytes(stand_in(decoded.value)));
        }
    }
    return out;
}

std::size_t cp1252_missing(std::string_view text) {
    std::size_t missing = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        if (static_cast<std::uint8_t>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const auto decoded = utf8::decode_one(text, pos);
        pos += decoded.length;
        if (!cp1252_byte(decoded.value) && stand_in(decoded.value) == "?") ++missing;
    }
    return missing;
}

std::string to_text(const ParseError& error) {
    switch (error.kind) {
        case ParseError::Kind::TooSmall: return "file too small to be a Palm database";
        case ParseError::Kind::TruncatedList: return "truncated record list";
        case ParseError::Kind::BadBounds: return "record " + std::to_string(error.record) + " has bad bounds";
    }
    return {};
}

// Gives nothing for a header that does not look like a Palm database. Unlike parse it does not
// need the record list to be complete, so the start of a file can be enough.
std::optional<HeaderFacts> header_facts(ByteView file) {
    constexpr std::size_t APP_INFO_AT = 52;
    constexpr std::size_t SORT_INFO_AT = 56;
    constexpr std::size_t TYPE_AT = 60;
    constexpr std::size_t CREATOR_AT = 64;
    constexpr std::size_t NEXT_LIST_AT = 72;
    constexpr std::size_t COUNT_AT = 76;
    const auto header = slice(file, 0, HEADER_SIZE);
    if (!header) return std::nullopt;
    const ByteView name_field = header->first(NAME_SIZE);
    const auto nul = std::find(name_field.begin(), name_field.end(), std::uint8_t{0});
    if (nul == name_field.end()) return std::nullopt;
    const ByteView name = name_field.first(static_cast<std::size_t>(nul - name_field.begin()));
    // Bytes from 0x80 up pass, as they may be windows-1252 letters.
    if (std::any_of(name.begin(), name.end(), [](std::uint8_t b) { return b < 0x20 || b == 0x7F; })) return std::nullopt;
    const auto printable = [](ByteView four) {
        return std::all_of(four.begin(), four.end(), [](std::uint8_t b) { return b >= 0x20 && b <= 0x7E; });
    };
    if (!printable(header->subspan(TYPE_AT, 4)) || !printable(header->subspan(CREATOR_AT, 4))) return std::nullopt;
    if (get_u32be(*header, NEXT_LIST_AT) != 0) return std::nullopt;
    const FourCc type = fourcc_at(file, TYPE_AT);
    const FourCc creator = fourcc_at(file, CREATOR_AT);
    const std::size_t count = get_u16be(*header, COUNT_AT);
    // The offsets are weighed against the record list the count makes. A header that names a
    // document (a dErev document, a Palm Doc text) is one without them: its count may be the
    // very field that is damaged, which puts the list's end past offsets that were right.
    const bool names_document = (type == DEREV_TYPE && creator == DEREV_CREATOR) || type == palmdoc::TYPE;
    if (!names_document) {
        // Leaves out the two-byte gap that write puts after the list, so files without it pass.
        // For two records the end is 94: a first offset of 94 or 96 is accepted, 90 is not.
        const std::uint64_t list_end = HEADER_SIZE + std::uint64_t{ENTRY_SIZE} * count;
        const auto past_list_or_none = [list_end](std::uint32_t offset) { return offset == 0 || offset >= list_end; };
        if (!past_list_or_none(get_u32be(*header, APP_INFO_AT)) || !past_list_or_none(get_u32be(*header, SORT_INFO_AT)))
            return std::nullopt;
        if (count > 0) {
            // A file that ends before its first list entry is not refused for that.
            if (const auto first = slice(file, HEADER_SIZE, ENTRY_SIZE); first && get_u32be(*first, 0) < list_end)
                return std::nullopt;
        }
    }
    return HeaderFacts{mbcs::decode_cp1252(name), type, creator, count};
}

// Splits a file into its records and stops at the first one with bad bounds, naming its zero-based
// number.
tl::expected<ParsedDatabase, ParseError> parse(ByteView file) {
    if (file.size() < HEADER_SIZE) return tl::unexpected(ParseError{ParseError::Kind::TooSmall});
    ParsedDatabase db;
    const ByteView name_field = file.first(NAME_SIZE);
    // Without a zero byte the whole field is the name, where header_facts would refuse the file.
    const auto nul = std::find(name_field.begin(), name_field.end(), std::uint8_t{0});
    db.name = mbcs::decode_cp1252(name_field.first(static_cast<std::size_t>(nul - name_field.begin())));
    const std::size_t n = get_u16be(file, 76);
    if (!slice(file, HEADER_SIZE, ENTRY_SIZE * n)) return tl::unexpected(ParseError{ParseError::Kind::TruncatedList});
    db.type = fourcc_at(file, 60);
    db.creator = fourcc_at(file, 64);
    db.records.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t start = get_u32be(file, HEADER_SIZE + ENTRY_SIZE * i);
        // A record has no stored length: it runs to the next one's start, the last to the end of
        // the file. Starts of 96 and 100 in a file of 130 bytes give 4 and 30 bytes.
        const std::size_t end = i + 1 < n ? get_u32be(file, HEADER_SIZE + ENTRY_SIZE * (i + 1)) : file.size();
        // The order is tested first because end - start would wrap; equal offsets make an empty
        // record.
        const auto record = end >= start ? slice(file, start, end - start) : std::nullopt;
        if (!record) return tl::unexpected(ParseError{ParseError::Kind::BadBounds, i});
        db.records.emplace_back(record->begin(), record->end());
    }
    return db;
}

}  // namespace quorbel_format::pdb
