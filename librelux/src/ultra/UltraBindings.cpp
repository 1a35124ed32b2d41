// The 64-bit helpers and the OS layer's SDK calls that game code reaches
// through the native routine table, bound by name at start-up.
#include "corevisor/src/audio/Audio.h"
#include "corevisor/src/input/Input.h"
#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/startup/Startup.h"
#include "corevisor/src/threads/Threads.h"
#include "corevisor/src/vi/Vi.h"
#include "execution/continuation/Continuation.h"
#include "librelux/src/ultra/Ultra.h"

namespace relux::ultra {

bool bind_native_routines() {
    static constexpr phc::continuation::RoutineBinding routines[] = {
        // Threads and message queues. The runtime carries out the message calls
        // and stopping the caller itself; the bound entries serve the rest and
        // let indirect calls find their ids.
        {"osCreateThread_relux", &osCreateThread_relux},
        {"osStartThread_relux", &osStartThread_relux},
        {"osStopThread_relux", &osStopThread_relux},
        {"osSetThreadPri_relux", &osSetThreadPri_relux},
        {"osGetThreadPri_relux", &osGetThreadPri_relux},
        {"osGetThreadId_relux", &osGetThreadId_relux},
        {"osCreateMesgQueue_relux", &osCreateMesgQueue_relux},
        {"osRecvMesg_relux", &osRecvMesg_relux},
        {"osSendMesg_relux", &osSendMesg_relux},
        {"osJamMesg_relux", &osJamMesg_relux},
        // Audio, controllers and rumble.
        {"osAiSetFrequency_relux", &osAiSetFrequency_relux},
        {"osAiSetNextBuffer_relux", &osAiSetNextBuffer_relux},
        {"osAiGetLength_relux", &osAiGetLength_relux},
        {"osContInit_relux", &osContInit_relux},
        {"osContStartReadData_relux", &osContStartReadData_relux},
        {"osContGetReadData_relux", &osContGetReadData_relux},
        {"osMotorInit_relux", &osMotorInit_relux},
        {"osMotorStart_relux", &osMotorStart_relux},
        {"osMotorStop_relux", &osMotorStop_relux},
        {"__osMotorAccess_relux", &__osMotorAccess_relux},
        // Video interface and event bindings.
        {"osSetEventMesg_relux", &osSetEventMesg_relux},
        {"osViSetEvent_relux", &osViSetEvent_relux},
        {"osViSetMode_relux", &osViSetMode_relux},
        {"osViSwapBuffer_relux", &osViSwapBuffer_relux},
        {"osViBlack_relux", &osViBlack_relux},
        {"osViSetSpecialFeatures_relux", &osViSetSpecialFeatures_relux},
        {"osViGetCurrentFramebuffer_relux", &osViGetCurrentFramebuffer_relux},
        {"osViGetNextFramebuffer_relux", &osViGetNextFramebuffer_relux},
        {"osCreateViManager_relux", &osCreateViManager_relux},
        // Start-up, memory and caches.
        {"osInitialize_relux", &osInitialize_relux},
        {"osVirtualToPhysical_relux", &osVirtualToPhysical_relux},
        {"osInvalDCache_relux", &osInvalDCache_relux},
        {"osWritebackDCache_relux", &osWritebackDCache_relux},
        {"osWritebackDCacheAll_relux", &osWritebackDCacheAll_relux},
        {"osSetIntMask_relux", &osSetIntMask_relux},
        {"is_proutSyncPrintf_relux", &is_proutSyncPrintf_relux},
        // 64-bit arithmetic.
        {"__ll_mul_relux", &__ll_mul_relux},
        {"__ll_div_relux", &__ll_div_relux},
        {"__ull_div_relux", &__ull_div_relux},
        {"__ull_rem_relux", &__ull_rem_relux},
        {"__ll_lshift_relux", &__ll_lshift_relux},
        {"__ull_rshift_relux", &__ull_rshift_relux},
    };
    return phc::continuation::bind_hle_routines(routines);
}

}  // namespace relux::ultra
