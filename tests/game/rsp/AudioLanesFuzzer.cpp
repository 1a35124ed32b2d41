// libFuzzer: a task built from the input runs in both arithmetic forms; any
// difference in DMEM, RDRAM or exit reason is a crash.

#include <cstdio>
#include <cstdlib>

#include "tests/game/rsp/RandomAudioTask.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static phc::test::GuestRdram memory, twin;
    // The unhandled-target messages would flood the run.
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    phc::test::ByteSource bytes(data, size);
    phc::test::make_random_task(memory, twin, bytes);
    const std::string difference = phc::test::compare_lanes(memory, twin);
    if (!difference.empty()) {
        std::fprintf(stderr, "vector and scalar lanes differ: %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
