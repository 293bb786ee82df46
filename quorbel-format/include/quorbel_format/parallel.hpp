#pragma once
// Running independent pieces of work on several threads, with their results kept in the
// caller's order: once on threads started for the call, or batch after batch on the threads of
// a pool that a run starts once.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorbel_format {

// Calls work(i) once for every i below count, on the calling thread and on at most
// threads - 1 more; which thread runs which index is not fixed, so work must write only to
// the slot of its own index. Returns when every started call has ended. An exception thrown
// by a call stops the handing out of further indices and is thrown again on the calling
// thread once every thread has ended (the first one caught; later ones are dropped). A thread
// that cannot be started leaves its share to the others. The started threads report program
// faults as the calling thread does (silenced or not).
void for_each_index(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& work);

// The CPUs the process may run on (its affinity mask; `taskset -c 0` makes it 1), at least 1;
// the machine's count when the mask cannot be read. The default of a caller that has no count
// of its own (the reader's anchor index asks it for its default, a run sizes its pool by it).
[[nodiscard]] std::size_t available_threads();

// The worker threads of a run, started once, at the first batch that has more than one piece,
// and ended with the pool: batch after batch (the text records of a document are compressed
// in many) costs no thread start. `for_each_index` keeps the contract of the free function
// above with the pool's threads in place of threads started for the call; one batch runs at
// a time (a second caller waits for the first batch to end). A pool of 1 thread runs every
// batch in order on the calling thread and starts nothing. A worker that cannot be started
// leaves its share to the others.
class WorkerPool {
public:
    // A pool of `threads` threads in all, the calling thread of each batch included (0 counts
    // as 1).
    explicit WorkerPool(std::size_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The threads a batch may run on, the caller's included.
    [[nodiscard]] std::size_t threads() const { return threads_; }
    // The worker threads started so far (at most threads() - 1).
    [[nodiscard]] std::size_t started() const;

    // Not re-entrant: work that calls for_each_index of the same pool waits for itself.
    void for_each_index(std::size_t count, const std::function<void(std::size_t)>& work);

private:
    struct Batch;
    void start_workers();
    void serve();

    std::size_t threads_;
    std::mutex batch_lock_;  // one batch at a time
    mutable std::mutex lock_;
    std::condition_variable wake_;  // a new batch, or the end of the pool
    std::condition_variable idle_;  // the last worker left the batch
    Batch* batch_ = nullptr;        // the batch being handed out, under lock_
    std::uint64_t generation_ = 0;  // batches handed out so far, under lock_
    bool ending_ = false;
    bool workers_started_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace quorbel_format
