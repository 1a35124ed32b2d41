#pragma once
// Counts the bytes allocated while a fuzz target runs the code under test,
// through the sanitizer allocator's hooks, so that the target can check that
// what a hostile input makes the code allocate stays in proportion to its size.
// Include in one translation unit of a fuzz target.

#include <sanitizer/allocator_interface.h>

#include <cstddef>

namespace phc::fuzz {

inline std::size_t g_allocated = 0;

inline void count_allocation(const volatile void*, std::size_t size) { g_allocated += size; }
inline void ignore_free(const volatile void*) {}

// Starts counting from zero; returns what was counted since the last start.
inline std::size_t restart_count() {
    static const bool installed = [] {
        __sanitizer_install_malloc_and_free_hooks(count_allocation, ignore_free);
        return true;
    }();
    (void)installed;
    const std::size_t counted = g_allocated;
    g_allocated = 0;
    return counted;
}

}  // namespace phc::fuzz
