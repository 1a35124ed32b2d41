// The logical clock: guest time is the wall clock less the wall time spent
// frozen. It stands still from the freeze to the release and can be set to a
// saved value while frozen, so guest time continues across a savestate load.

#include "execution/quiescence/Barrier.h"

#include <atomic>

namespace phc::quiescence {

using namespace detail;

namespace {

std::atomic<WallTime (*)()> wall_source{nullptr};

}  // namespace

WallTime wall_clock() {
    WallTime (*source)() = wall_source.load(std::memory_order_acquire);
    if (source != nullptr) {
        return source();
    }
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

void set_wall_clock_source(WallTime (*source)()) { wall_source.store(source, std::memory_order_release); }

WallTime logical_now() {
    Barrier& b = barrier();
    if (!b.enabled.load(std::memory_order_acquire)) {
        return wall_clock();
    }
    Lock lock(b.lock);
    const WallTime base = b.clock_frozen ? b.freeze_start : wall_clock();
    return base - std::chrono::nanoseconds(b.excluded_ns);
}

std::chrono::nanoseconds excluded_wall_time() {
    Barrier& b = barrier();
    if (!b.enabled.load(std::memory_order_acquire)) {
        return std::chrono::nanoseconds(0);
    }
    Lock lock(b.lock);
    int64_t excluded = b.excluded_ns;
    if (b.clock_frozen) {
        excluded += (wall_clock() - b.freeze_start).count();
    }
    return std::chrono::nanoseconds(excluded);
}

bool rebase_logical_clock(WallTime t) {
    Barrier& b = barrier();
    Lock lock(b.lock);
    if (!b.clock_frozen) {
        return false;
    }
    b.excluded_ns = (b.freeze_start - t).count();
    record(b, "clock", "rebase", 0);
    return true;
}

}  // namespace phc::quiescence
