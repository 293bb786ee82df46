#pragma once
// A part of a read document that is computed once, on first use: the cell keeps the value or
// the error its computation met, and every later access answers the same.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include <tl/expected.hpp>

#include "quorbel_format/read/error.hpp"

namespace quorbel_format {

template <class T>
class OnceCell {
public:
    using Result = tl::expected<T, ReadError>;

    OnceCell() = default;
    // A cell computed already.
    explicit OnceCell(Result preset) : value_(std::move(preset)), done_(true) {}
    OnceCell(const OnceCell&) = delete;
    OnceCell& operator=(const OnceCell&) = delete;

    // The value or the stored error. The first caller runs `compute` (a callable answering a
    // Result) without holding any lock; callers that arrive meanwhile wait for it; later
    // callers read without locking. The answer lives as long as the cell. Bad input must come
    // back as an error: an exception out of `compute` is a program fault, and it leaves the
    // cell empty (the next caller computes again) and wakes the waiters before it propagates.
    template <class Compute>
    const Result& get(Compute&& compute) {
        if (done_.load(std::memory_order_acquire)) return *value_;
        std::unique_lock lock(mutex_);
        while (busy_) ready_.wait(lock);
        if (value_) return *value_;
        busy_ = true;
        lock.unlock();
        std::optional<Result> result;
        try {
            result.emplace(std::forward<Compute>(compute)());
        } catch (...) {
            lock.lock();
            busy_ = false;
            ready_.notify_all();
            throw;
        }
        lock.lock();
        value_ = std::move(result);
        busy_ = false;
        done_.store(true, std::memory_order_release);
        ready_.notify_all();
        return *value_;
    }

    // Whether the value or error is there (a computation may be running meanwhile).
    [[nodiscard]] bool computed() const { return done_.load(std::memory_order_acquire); }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<Result> value_;  // written once, under the lock, before done_
    bool busy_ = false;            // a computation runs; under the lock
    std::atomic<bool> done_{false};
};

}  // namespace quorbel_format
