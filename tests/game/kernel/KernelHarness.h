#pragma once
// The game kernel on the real continuation runtime over the scripted OS side:
// guest memory with the synthetic game data, every kernel function findable at
// its N64 address, and the boot from the game's entry.

#include <cstdint>
#include <optional>
#include <vector>

#include "execution/continuation/Continuation.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/ScriptedOs.h"
#include "tests/fixtures/SyntheticGameData.h"
#include "tests/game/GameWriteWatch.h"

namespace phc::test {

// Makes every function of the kernel's Functions.def findable by the
// runtime's default function lookup at its N64 address.
void expose_kernel_functions();

class KernelHarness {
public:
    explicit KernelHarness(const SyntheticGameData& data = {}, uint8_t controllers = 0x1);
    ~KernelHarness();

    uint8_t* rdram() { return memory.rdram(); }
    // Runs the game's entry as the start-up continuation, then the game's
    // threads until they all wait for the first retrace.
    void boot();
    // One retrace of the video interface, and the threads until they wait again.
    void retrace() { os.retraces(1); }
    void retraces(int count) { os.retraces(count); }
    // Runs a kernel function as the start-up execution, with a0.. as given.
    void call(continuation::FunctionId function, std::vector<uint32_t> args = {});

    GuestRdram memory;
    // Over the game's stores from the end of the set-up on; it outlives the
    // scripted OS side, whose threads store until they stop.
    std::optional<GameWriteWatch> watch;
    ScriptedOs os;
};

}  // namespace phc::test
