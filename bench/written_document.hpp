#pragma once
// A written dErev document for the reading benchmarks: random lower-case text with a line feed
// now and then, pages of equal length, and links of 5 bytes spread evenly over the text, each
// to a random position.

#include <cstdint>
#include <random>
#include <utility>

#include "quorbel_format/parallel.hpp"
#include "quorbel_format/pdb.hpp"
#include "sdoc/assemble.hpp"

namespace quorbel::bench {

inline quorbel_format::Bytes written_document(std::uint32_t pages, std::uint32_t page_bytes, std::uint32_t links,
                                              std::uint32_t seed) {
    namespace qf = quorbel_format;
    const std::uint32_t text_bytes = pages * page_bytes;
    std::mt19937 rng(seed);
    sdoc::WriterSections s;
    s.text.reserve(text_bytes);
    while (s.text.size() < text_bytes) {
        s.text.push_back(rng() % 40 == 0 ? '\n' : static_cast<std::uint8_t>('a' + rng() % 26));
    }
    for (std::uint32_t p = 0; p < pages; ++p) s.pages.push_back({p * page_bytes, 0});
    for (std::uint32_t i = 0; i < links; ++i) {
        s.links.push_back({i * (text_bytes / links), 5, static_cast<std::uint32_t>(rng() % text_bytes)});
    }
    sdoc::AssembleOptions o;
    o.text_mode = 1;
    qf::WorkerPool workers(qf::available_threads());
    o.workers = &workers;
    auto assembled = sdoc::assemble(std::move(s), o, 2024);
    qf::pdb::PalmDatabase db;
    db.type = {'S', 'D', 'o', 'c'};
    db.creator = {'V', 'o', 'r', 'I'};
    db.fixed_stamps = true;
    db.records = std::move(assembled->records);
    return *qf::pdb::write(db);
}

}  // namespace quorbel::bench
