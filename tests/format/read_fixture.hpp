#pragma once
// Documents for the reader's tests: dErev databases around given text records, and texts
// that compress in some blocks and not in others.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "quorbel_format/pdb.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/text.hpp"
#include "quorbel_format/text_record.hpp"
#include "support/bytes.hpp"

namespace quorbel::test {

namespace qf = quorbel_format;

// A dErev database of record 0, the given records (numbered from 1) and two closing records of
// 8 bytes; `edit` sets further fields of record 0 (212 bytes, version and closing records set).
inline qf::Bytes derev_database(const std::vector<qf::Bytes>& records,
                                const std::function<void(qf::Bytes&)>& edit = {}) {
    qf::Bytes r0(212, 0);
    r0[1] = 0x80;
    r0[2] = 0x03;
    const auto n = static_cast<std::uint16_t>(records.size() + 3);
    qf::set_u16be(r0, 0x20, static_cast<std::uint16_t>(n - 2));
    qf::set_u16be(r0, 0x22, static_cast<std::uint16_t>(n - 1));
    if (edit) edit(r0);
    qf::pdb::PalmDatabase db;
    db.name = "Text";
    db.type = {'S', 'D', 'o', 'c'};
    db.creator = {'V', 'o', 'r', 'I'};
    db.fixed_stamps = true;
    db.records.push_back(r0);
    for (const auto& r : records) db.records.push_back(r);
    db.records.push_back(qf::Bytes(8, 0));
    db.records.push_back(qf::Bytes(8, 0));
    auto file = qf::pdb::write(db);
    EXPECT_TRUE(file);
    return file ? *file : qf::Bytes{};
}

// Runs `check` on every truncation of the file and on copies with each byte flipped by 0x01,
// 0x80 and 0xFF.
inline void sweep(const qf::Bytes& file, const std::function<void(const qf::Bytes&)>& check) {
    for (std::size_t n = 0; n < file.size(); ++n) check(qf::Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)));
    for (std::size_t at = 0; at < file.size(); ++at) {
        for (const unsigned mask : {0x01u, 0x80u, 0xFFu}) {
            qf::Bytes flipped = file;
            flipped[at] = static_cast<std::uint8_t>(flipped[at] ^ mask);
            check(flipped);
        }
    }
}

// A dErev database whose section 0 names the text records (from `first`, `count` records).
inline qf::Bytes database(std::uint32_t text_length, const std::vector<qf::Bytes>& text_records,
                          std::uint16_t first = 1, std::optional<std::uint16_t> count = std::nullopt) {
    return derev_database(text_records, [&](qf::Bytes& r0) {
        qf::set_u32be(r0, 0x14, text_length);
        qf::set_u16be(r0, 0x8C, first);
        qf::set_u16be(r0, 0xB0, count.value_or(static_cast<std::uint16_t>(text_records.size())));
    });
}

inline qf::Document document(const qf::Bytes& file) {
    auto doc = qf::read(file);
    if (!doc) {
        ADD_FAILURE() << qf::to_text(doc.error());
        return std::move(*qf::read(database(0, {})));
    }
    return std::move(*doc);
}

// "ok", or the error's display text.
template <class T>
std::string outcome(const tl::expected<T, qf::ReadError>& r) {
    return r ? "ok" : qf::to_text(r.error());
}

// The range's text, or the error's display text.
inline std::string range(const qf::Document& doc, std::uint32_t start, std::uint32_t end) {
    qf::Bytes out;
    const auto r = qf::reader::text_range(doc, start, end, out);
    if (!r) return qf::to_text(r.error());
    return std::string(out.begin(), out.end());
}

// A text that compresses in some blocks and not in others.
inline std::string mixed_text(std::size_t length) {
    std::mt19937 random(7);
    std::string text;
    while (text.size() < length) {
        if ((text.size() / 5000) % 3 == 2) {
            text += static_cast<char>(random() % 256);
        } else {
            text += "Line " + std::to_string(text.size()) + " of the text, " + std::string(text.size() % 7, '-') + "\n";
        }
    }
    text.resize(length);
    return text;
}

// The text records of a text, as the record coder writes them.
inline std::vector<qf::Bytes> text_records(const std::string& text) {
    std::vector<qf::Bytes> records;
    for (std::size_t at = 0; at < text.size(); at += qf::deflate::TEXT_SLICE) {
        const auto slice = quorbel::test::bytes_of(text.substr(at, qf::deflate::TEXT_SLICE));
        records.push_back(qf::deflate::build_text_record(slice));
    }
    return records;
}

// One row of a key table: a key, its value and, for two columns, a second value (all below
// 2^31, steps included).
struct KeyRow {
    KeyRow(std::uint32_t k, std::uint32_t v) : key(k), value(v) {}
    KeyRow(std::uint32_t k, std::uint32_t v, std::uint32_t s) : key(k), value(v), second(s) {}
    std::uint32_t key;
    std::uint32_t value;
    std::optional<std::uint32_t> second;
};

// Integers in coding 3: a big-endian u16 each, bit 15 calling for an extension u16 that holds
// the value's bits from 15 up; the extensions after all slots.
inline void put_coding3(qf::Bytes& out, const std::vector<std::uint32_t>& values) {
    std::vector<std::uint16_t> extensions;
    for (const std::uint32_t v : values) {
        if (v < 0x8000) {
            qf::put_u16be(out, static_cast<std::uint16_t>(v));
        } else {
            qf::put_u16be(out, static_cast<std::uint16_t>(0x8000 | (v & 0x7FFF)));
            extensions.push_back(static_cast<std::uint16_t>(v >> 15));
        }
    }
    for (const auto e : extensions) qf::put_u16be(out, e);
}

// A 04 02 record of the rows (at least one, keys increasing), every list in coding 3: two
// columns when the rows have second values, else one.
inline qf::Bytes key_rows(const std::vector<KeyRow>& rows) {
    qf::Bytes steps;
    std::vector<std::uint32_t> step_values;
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> second;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) step_values.push_back(rows[i].key - rows[i - 1].key - 1);
        first.push_back(rows[i].value);
        second.push_back(rows[i].second.value_or(0));
    }
    put_coding3(steps, step_values);
    const bool two = rows.front().second.has_value();
    qf::Bytes r = hex("04 02 00 00 10");
    r.push_back(two ? 2 : 0);  // layout
    r.push_back(0x0F);         // key steps and first column in coding 3
    r.push_back(3);            // second column in coding 3
    qf::put_u16be(r, static_cast<std::uint16_t>(20 + steps.size()));
    qf::put_u16be(r, static_cast<std::uint16_t>(rows.size()));
    qf::put_u32be(r, rows.front().key);
    qf::put_u32be(r, 0);
    qf::put_bytes(r, steps);
    qf::Bytes column;
    put_coding3(column, first);
    if (two) {
        r.push_back(0x04);
        r.push_back(0x01);
        qf::put_u16be(r, static_cast<std::uint16_t>(4 + column.size()));
        qf::put_bytes(r, column);
        put_coding3(r, second);
    } else {
        qf::put_bytes(r, column);
    }
    return r;
}

// A dErev database of a text (its records from record 1) and the records of further sections,
// each section's records in a run after the text's; `edit` sets more of record 0.
inline qf::Bytes sectioned(const std::string& text, const std::map<std::size_t, std::vector<qf::Bytes>>& sections,
                           const std::function<void(qf::Bytes&)>& edit = {}) {
    std::vector<qf::Bytes> records = text_records(text);
    const auto text_count = static_cast<std::uint16_t>(records.size());
    std::map<std::size_t, std::pair<std::uint16_t, std::uint16_t>> runs;
    for (const auto& [section, list] : sections) {
        runs[section] = {static_cast<std::uint16_t>(records.size() + 1), static_cast<std::uint16_t>(list.size())};
        records.insert(records.end(), list.begin(), list.end());
    }
    return derev_database(records, [&](qf::Bytes& r0) {
        qf::set_u32be(r0, 0x14, static_cast<std::uint32_t>(text.size()));
        qf::set_u16be(r0, 0x8C, 1);
        qf::set_u16be(r0, 0xB0, text_count);
        for (const auto& [section, run] : runs) {
            qf::set_u16be(r0, 0x8C + 2 * section, run.first);
            qf::set_u16be(r0, 0xB0 + 2 * section, run.second);
        }
        if (edit) edit(r0);
    });
}

}  // namespace quorbel::test
