#include "quorbel_format/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "quorbel_format/internal_error.hpp"

namespace quorbel_format {

void for_each_index(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& work) {
    if (threads <= 1 || count <= 1) {
        for (std::size_t i = 0; i < count; ++i) work(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex failure_lock;
    std::exception_ptr failure;
    auto worker = [&] {
        try {
            for (std::size_t i = next.fetch_add(1); i < count && !stop.load(); i = next.fetch_add(1)) work(i);
        } catch (...) {
            stop.store(true);
            const std::lock_guard lock(failure_lock);
            if (!failure) failure = std::current_exception();
        }
    };
    const bool silent = internal_errors_silent();
    {
        std::vector<std::jthread> pool;
        const std::size_t extra = std::min(threads, count) - 1;
        pool.reserve(extra);
        for (std::size_t t = 0; t < extra; ++t) {
            try {
                pool.emplace_back([&worker, silent] {
                    set_internal_errors_silent(silent);
                    worker();
                });
            } catch (const std::system_error&) {
                break;  // no more threads: the ones running and this one share the rest
            }
        }
        worker();
    }  // the pool joins here
    if (failure) std::rethrow_exception(failure);
}

std::size_t available_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace quorbel_format
