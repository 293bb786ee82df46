#pragma once
// Documents for the reader's tests: dErev databases around given text records, and texts
// that compress in some blocks and not in others.

#include <gtest/gtest.h>

#include <functional>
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

}  // namespace quorbel::test
