/*
 * Replaces the global operator new and delete with versions that keep a shared count of held bytes
 * and its highest value. Allocations pass through counted, which raises both; deletes pass through
 * release, which lowers only the first. The counters are relaxed atomics, as they order no other
 * memory.
 */
#include "heap_count.hpp"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> in_use{0};
std::atomic<std::size_t> peak{0};

void* counted(void* p) {
    if (p == nullptr) return nullptr;
    // The block's usable size, which may exceed the request, is what release can read back from
    // the pointer alone, so additions and subtractions match.
    const std::size_t n = malloc_usable_size(p);
    const std::size_t now = in_use.fetch_add(n, std::memory_order_relaxed) + n;
    std::size_t old = peak.load(std::memory_order_relaxed);
    // A failed exchange reloads old: with now 300 and old 200, if another thread stores 350, the
    // loop ends and keeps 350.
    while (now > old && !peak.compare_exchange_weak(old, now, std::memory_order_relaxed)) {
    }
    return p;
}

void* allocate(std::size_t n) {
    // malloc(0) may return null, which would be mistaken for exhausted memory.
    void* p = counted(std::malloc(n == 0 ? 1 : n));
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void* allocate_aligned(std::size_t n, std::align_val_t align) {
    void* p = nullptr;
    if (posix_memalign(&p, static_cast<std::size_t>(align), n == 0 ? 1 : n) != 0) throw std::bad_alloc();
    return counted(p);
}

void release(void* p) noexcept {
    if (p == nullptr) return;
    // The size must be read before free, while the block is still valid.
    in_use.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

namespace bench {

std::size_t heap_in_use() { return in_use.load(); }
std::size_t heap_peak() { return peak.load(); }
void reset_heap_peak() { peak.store(in_use.load()); }

}  // namespace bench

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
// Failure reaches the caller as null, which counted passes through uncounted.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted(std::malloc(n == 0 ? 1 : n)); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted(std::malloc(n == 0 ? 1 : n)); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate_aligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate_aligned(n, a); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
