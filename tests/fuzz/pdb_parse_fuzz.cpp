// Palm database files from outside: parsing answers the database or one of its three errors,
// the records lie back to back inside the file, and a parsed database writes and reads back
// to the same records.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"
#include "quorbel_format/pdb.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::fuzz {

void pdb_parse(quorbel_format::ByteView data) {
    namespace qf = quorbel_format;
    namespace pdb = qf::pdb;
    const auto db = pdb::parse(data);
    if (!db) {
        using Kind = pdb::ParseError::Kind;
        const pdb::ParseError& e = db.error();
        require(e.kind == Kind::TooSmall || e.kind == Kind::TruncatedList ||
                    (e.kind == Kind::BadBounds && e.record < pdb::MAX_RECORDS),
                "a known error");
        return;
    }
    require(qf::utf8::is_valid(db->name), "the name is UTF-8");
    require(db->records.size() <= pdb::MAX_RECORDS, "at most 0xFFFF records");
    std::size_t total = 0;
    for (const auto& r : db->records) total += r.size();
    require(total <= data.size(), "the records lie back to back inside the file");

    pdb::PalmDatabase again;
    again.name = db->name;
    again.type = db->type;
    again.creator = db->creator;
    again.fixed_stamps = true;
    again.records = db->records;
    const auto file = pdb::write(again);
    require(file.has_value(), "a parsed database can be written");
    const auto back = pdb::parse(*file);
    require(back.has_value(), "a written database parses");
    require(back->type == db->type && back->creator == db->creator, "type and creator read back");
    require(back->records == db->records, "the records read back");
    // A name of at most 31 bytes is written whole, byte for byte.
    const auto field = data.first(pdb::NAME_SIZE);
    if (std::find(field.begin(), field.end(), std::uint8_t{0}) != field.end()) {
        require(back->name == db->name, "the name reads back");
    }
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(pdb_parse)
