// libFuzzer: a task built from the input runs in the reference and in one of
// the vector forms (the AVX2 one or the portable one, by the input's length);
// any difference in DMEM, RDRAM or exit reason is a crash.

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
    const std::string difference = phc::test::compare_lanes(
        memory, twin, size % 2 == 0 ? game::rsp::Lanes::Vector : game::rsp::Lanes::VectorPortable);
    if (!difference.empty()) {
        std::fprintf(stderr, "vector and scalar lanes differ: %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
