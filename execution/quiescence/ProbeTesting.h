#pragma once
// Test seams of the probe: where its report lines go, the steady clock it paces
// cycles by, and a way back to its start-of-process state. Internal to
// phc::quiescence; the engine never calls these.

#include <chrono>
#include <string>

namespace phc::quiescence::detail {

using SteadyTime = std::chrono::steady_clock::time_point;

// Replaces standard error as the destination of the probe's lines; null restores it.
void set_probe_output(void (*sink)(const std::string& line));
// Replaces the steady clock the probe reads; null restores the real one.
void set_probe_steady_clock(SteadyTime (*clock)());
// Forgets everything the probe read or did (the barrier is not touched).
void reset_probe_for_testing();

}  // namespace phc::quiescence::detail
