#include "quorbel_format/parallel.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <system_error>

#include "quorbel_format/internal_error.hpp"

namespace quorbel_format {

namespace {

// Hands out the indices of one call: each thread takes the next index until none is left or a
// call has thrown; the first exception is kept for the caller.
class Handout {
public:
    Handout(std::size_t count, const std::function<void(std::size_t)>& work) : count_(count), work_(work) {}

    void run() noexcept {
        try {
            for (std::size_t i = next_.fetch_add(1); i < count_ && !stop_.load(); i = next_.fetch_add(1)) work_(i);
        } catch (...) {
            stop_.store(true);
            const std::lock_guard lock(failure_lock_);
            if (!failure_) failure_ = std::current_exception();
        }
    }

    void rethrow() const {
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    std::size_t count_;
    const std::function<void(std::size_t)>& work_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stop_{false};
    std::mutex failure_lock_;
    std::exception_ptr failure_;
};

}  // namespace

void for_each_index(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& work) {
    if (threads <= 1 || count <= 1) {
        for (std::size_t i = 0; i < count; ++i) work(i);
        return;
    }
    Handout handout(count, work);
    const bool silent = internal_errors_silent();
    {
        std::vector<std::jthread> pool;
        const std::size_t extra = std::min(threads, count) - 1;
        pool.reserve(extra);
        for (std::size_t t = 0; t < extra; ++t) {
            try {
                pool.emplace_back([&handout, silent] {
                    set_internal_errors_silent(silent);
                    handout.run();
                });
            } catch (const std::system_error&) {
                break;  // no more threads: the ones running and this one share the rest
            }
        }
        handout.run();
    }  // the pool joins here
    handout.rethrow();
}

std::size_t available_threads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<std::size_t>(count);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

// ---- WorkerPool

struct WorkerPool::Batch {
    Handout handout;
    bool silent = false;
    std::size_t inside = 0;  // workers in the batch, under the pool's lock

    Batch(std::size_t count, const std::function<void(std::size_t)>& work) : handout(count, work) {}
};

WorkerPool::WorkerPool(std::size_t threads) : threads_(std::max<std::size_t>(threads, 1)) {}

WorkerPool::~WorkerPool() {
    {
        const std::lock_guard lock(lock_);
        ending_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

std::size_t WorkerPool::started() const {
    const std::lock_guard lock(lock_);
    return workers_.size();
}

void WorkerPool::start_workers() {
    workers_started_ = true;
    const std::lock_guard lock(lock_);
    workers_.reserve(threads_ - 1);
    for (std::size_t t = 1; t < threads_; ++t) {
        try {
            workers_.emplace_back([this] { serve(); });
        } catch (const std::system_error&) {
            break;  // no more threads: the ones started and the caller share every batch
        }
    }
}

void WorkerPool::serve() {
    std::uint64_t seen = 0;
    std::unique_lock lock(lock_);
    while (true) {
        wake_.wait(lock, [&] { return ending_ || generation_ != seen; });
        if (ending_) return;
        seen = generation_;
        Batch* batch = batch_;
        if (batch == nullptr) continue;  // woken after its batch was over
        ++batch->inside;
        lock.unlock();
        set_internal_errors_silent(batch->silent);
        batch->handout.run();
        lock.lock();
        if (--batch->inside == 0) idle_.notify_all();
    }
}

void WorkerPool::for_each_index(std::size_t count, const std::function<void(std::size_t)>& work) {
    if (threads_ <= 1 || count <= 1) {
        for (std::size_t i = 0; i < count; ++i) work(i);
        return;
    }
    const std::lock_guard one_at_a_time(batch_lock_);
    if (!workers_started_) start_workers();
    Batch batch(count, work);
    batch.silent = internal_errors_silent();
    {
        const std::lock_guard lock(lock_);
        batch_ = &batch;
        ++generation_;
    }
    wake_.notify_all();
    batch.handout.run();
    {
        // No worker joins the batch from here on; those inside finish their last piece.
        std::unique_lock lock(lock_);
        batch_ = nullptr;
        idle_.wait(lock, [&] { return batch.inside == 0; });
    }
    batch.handout.rethrow();
}

}  // namespace quorbel_format
