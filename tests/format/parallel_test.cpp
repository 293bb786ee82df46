#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "quorbel_format/internal_error.hpp"
#include "quorbel_format/parallel.hpp"

using quorbel_format::for_each_index;

TEST(ForEachIndex, EveryIndexOnce) {
    for (std::size_t threads : {std::size_t{1}, std::size_t{2}, std::size_t{8}}) {
        SCOPED_TRACE(threads);
        std::array<std::atomic<int>, 100> calls{};
        for_each_index(calls.size(), threads, [&](std::size_t i) { calls[i].fetch_add(1); });
        for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].load(), 1) << i;
    }
    for_each_index(0, 4, [](std::size_t) { FAIL() << "no index to run"; });
}

TEST(ForEachIndex, AFaultOnAnotherThreadReachesTheCaller) {
    // The call on a started thread throws; the caller's own call waits until it has, so the
    // fault is surely raised away from the calling thread. It must come back as an exception
    // here, not end the process.
    const quorbel_format::SilentInternalErrors quiet;
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> thrown{false};
    auto work = [&](std::size_t) {
        if (std::this_thread::get_id() != caller) {
            thrown.store(true);
            quorbel_format::internal_error("a fault while compressing");
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!thrown.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    };
    EXPECT_THROW(for_each_index(2, 2, work), quorbel_format::InternalError);
    EXPECT_TRUE(thrown.load());
}
