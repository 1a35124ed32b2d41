#pragma once
// The benchmarks' allocation counter: a global operator new that counts every
// allocation, over the default allocator's malloc. Include it in exactly one
// source file of a benchmark program (it replaces the program's operator new).

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace phc::bench {
inline std::atomic<uint64_t> g_allocations{0};
inline uint64_t allocations() { return g_allocations.load(std::memory_order_relaxed); }
}  // namespace phc::bench

// GCC cannot see that these frees pair with the mallocs below.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    phc::bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
    void* memory = std::malloc(size ? size : 1);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
