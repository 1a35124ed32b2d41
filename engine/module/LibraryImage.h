#pragma once
// Where an opened shared library lies in memory, and the withdrawal of every game
// function registration whose handlers lie there. The loader withdraws before it
// closes a library, so no registry entry ever points into unmapped code and a
// later module can register the same identities.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace phc::module {

class LibraryImage {
public:
    struct Range {
        uintptr_t begin;
        uintptr_t end;
    };

    // The loaded segments of the library behind a dynamic-loader handle; empty
    // for a null or unknown handle.
    static LibraryImage of_handle(void* handle);

    bool contains(const void* address) const;
    bool empty() const { return ranges_.empty(); }
    const std::vector<Range>& ranges() const { return ranges_; }

private:
    std::vector<Range> ranges_;
};

// Removes from the continuation registry every game function whose step function,
// entry stub or name lies inside the image; returns how many were removed. Does
// nothing once the process has begun to exit (the registry may already be gone).
std::size_t withdraw_registrations(const LibraryImage& image);

// Called after a library was opened; from then on an exit handler marks the
// start of process exit for withdraw_registrations.
void install_exit_hook();
bool process_exiting();

}  // namespace phc::module
