#include <gtest/gtest.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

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

// The pool of a run: batch after batch on the same threads, started once, never more than
// the pool's count, and each index of each batch exactly once.
TEST(WorkerPool, BatchAfterBatchOnTheSameThreads) {
    quorbel_format::WorkerPool pool(3);
    EXPECT_EQ(pool.threads(), 3u);
    EXPECT_EQ(pool.started(), 0u);
    pool.for_each_index(1, [](std::size_t) {});  // a single piece needs no worker
    EXPECT_EQ(pool.started(), 0u);
    std::mutex lock;
    std::set<pid_t> seen;
    for (int batch = 0; batch < 200; ++batch) {
        SCOPED_TRACE(batch);
        std::array<std::atomic<int>, 16> calls{};
        pool.for_each_index(calls.size(), [&](std::size_t i) {
            calls[i].fetch_add(1);
            const std::lock_guard guard(lock);
            seen.insert(static_cast<pid_t>(::syscall(SYS_gettid)));
        });
        for (std::size_t i = 0; i < calls.size(); ++i) ASSERT_EQ(calls[i].load(), 1) << i;
    }
    EXPECT_EQ(pool.started(), 2u);
    // A pool per batch would have run on about 400 threads.
    EXPECT_LE(seen.size(), 3u);
    pool.for_each_index(0, [](std::size_t) { FAIL() << "no index to run"; });
}

TEST(WorkerPool, OneThreadRunsInOrderOnTheCaller) {
    quorbel_format::WorkerPool pool(1);
    const auto caller = std::this_thread::get_id();
    std::vector<std::size_t> order;
    pool.for_each_index(5, [&](std::size_t i) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        order.push_back(i);
    });
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(pool.started(), 0u);
}

TEST(WorkerPool, AFaultOnAWorkerReachesTheCallerAndThePoolGoesOn) {
    const quorbel_format::SilentInternalErrors quiet;
    quorbel_format::WorkerPool pool(2);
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
    EXPECT_THROW(pool.for_each_index(2, work), quorbel_format::InternalError);
    EXPECT_TRUE(thrown.load());
    std::array<std::atomic<int>, 50> calls{};
    pool.for_each_index(calls.size(), [&](std::size_t i) { calls[i].fetch_add(1); });
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].load(), 1) << i;
}

// The count a run sizes its pool by follows the CPUs the process may run on, not the machine:
// under `taskset -c 0` it is 1.
TEST(WorkerPool, AvailableThreadsFollowTheAffinity) {
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(quorbel_format::available_threads(), static_cast<std::size_t>(CPU_COUNT(&before)));
    int first = 0;
    while (!CPU_ISSET(first, &before)) ++first;
    std::thread pinned([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
        EXPECT_EQ(quorbel_format::available_threads(), 1u);
    });
    pinned.join();
}
