// A read document shared by threads: its once-computed parts and its text-block cache (these
// tests also run under ThreadSanitizer).

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "format/read_fixture.hpp"
#include "quorbel_format/read/once.hpp"

namespace qf = quorbel_format;
using quorbel::test::database;
using quorbel::test::document;
using quorbel::test::mixed_text;
using quorbel::test::range;
using quorbel::test::text_records;

namespace {

// Sizes the latches as well as the thread loops; a latch expecting more arrivals than there are
// threads would block for good.
constexpr std::size_t THREADS = 8;

}  // namespace

TEST(OnceCell, ComputedOnceForThreadsArrivingTogether) {
    qf::OnceCell<std::string> cell;
    std::atomic<int> runs{0};
    std::vector<std::string> seen(THREADS);
    std::latch start(THREADS);
    {
        // A jthread joins when destroyed, so leaving this block waits for all threads before runs
        // and seen are read.
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < THREADS; ++t) {
            threads.emplace_back([&, t] {
                // Holds every thread until the last has arrived, so that the calls to get overlap.
                start.arrive_and_wait();
                const auto& value = cell.get([&]() -> qf::OnceCell<std::string>::Result {
                    ++runs;
                    return std::string("value");
                });
                // Each thread writes its own element, so the vector needs no lock.
                seen[t] = value ? *value : "error";
            });
        }
    }
    EXPECT_EQ(runs.load(), 1);
    for (const auto& s : seen) EXPECT_EQ(s, "value");
    EXPECT_TRUE(cell.computed());
}

TEST(OnceCell, AnErrorIsKeptAndAFaultIsNot) {
    qf::OnceCell<int> cell;
    EXPECT_THROW((void)cell.get([]() -> qf::OnceCell<int>::Result { throw std::logic_error("fault"); }),
                 std::logic_error);
    // An exception leaves the cell empty, so the next get runs its function.
    EXPECT_FALSE(cell.computed());
    const auto& first = cell.get([] { return qf::OnceCell<int>::Result(tl::unexpect, qf::ReadError::damaged("x")); });
    ASSERT_FALSE(first);
    const auto& again = cell.get([] { return qf::OnceCell<int>::Result(7); });
    // The same address shows that the stored error is returned and the function giving 7 has no
    // effect.
    EXPECT_EQ(&again, &first);
    EXPECT_EQ(again.error(), qf::ReadError::damaged("x"));

    // A cell built with a result counts as computed, so 4 is never stored.
    qf::OnceCell<int> preset(qf::OnceCell<int>::Result(3));
    EXPECT_EQ(*preset.get([] { return qf::OnceCell<int>::Result(4); }), 3);
}

TEST(TextRange, ThreadsShareTheCache) {
    const std::string text = mixed_text(200000);
    const qf::Document doc = document(database(static_cast<std::uint32_t>(text.size()), text_records(text)));
    std::vector<std::string> read(THREADS);
    std::latch start(THREADS);
    {
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < THREADS; ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                // Each thread starts at another record and wraps around.
                const auto cut = static_cast<std::uint32_t>(t * 25000);
                // For t = 0 the second range is empty; every thread still reads all 200000 bytes.
                read[t] = range(doc, cut, 200000) + range(doc, 0, cut);
            });
        }
    }
    for (std::size_t t = 0; t < THREADS; ++t) {
        EXPECT_EQ(read[t], text.substr(t * 25000) + text.substr(0, t * 25000)) << t;
    }
    // 200000 bytes take six full records and a partial seventh. An exact count would fail when two
    // threads miss the same record together.
    EXPECT_GE(doc.records_decoded(), 7u);  // every record once at least; threads may race on one
}
