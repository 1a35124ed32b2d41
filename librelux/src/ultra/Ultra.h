#pragma once
// The engine's replacements of the N64 SDK's OS calls, of the console
// compiler's 64-bit arithmetic helpers and of a few debugging hooks, in the
// register form the game module imports: `void name_relux(rdram, ctx)`. Each
// wrapper reads its arguments the way the console passes them (low 32 bits of
// a0..a3, then words at sp + 16 on), calls the OS layer and writes its result
// sign-extended into v0 (v0:v1 for 64-bit results); wrappers without a result
// leave v0 alone. Guest pointers are only ever used through the checked
// accessors, so a bad one raises phc::guest::MemoryFault.
//
// 64-bit helpers: operands come as register pairs (a0:a1, a2:a3), results go to
// v0:v1, each half sign-extended. Division never traps: by zero and
// INT64_MIN / -1 give the results the console's divide instructions leave.

#include <cstdint>

#include "execution/guest/Context.h"

namespace relux::ultra {

// Pure forms, shared by the wrappers and their tests.
int64_t ll_mul(int64_t x, int64_t y);
int64_t ll_div(int64_t x, int64_t y);      // x / 0 = (x < 0 ? 1 : -1); INT64_MIN / -1 = INT64_MIN
uint64_t ull_div(uint64_t x, uint64_t y);  // x / 0 = all ones
uint64_t ull_rem(uint64_t x, uint64_t y);  // x % 0 = x
int64_t f_to_ll(float value);              // truncates; NaN and too large give INT64_MAX, too small INT64_MIN

// Binds every wrapper of this component that game code reaches through the
// native routine table. Call at start-up, before game code runs; false when a
// name is missing from the table.
bool bind_native_routines();

}  // namespace relux::ultra

extern "C" {
void __ll_mul_relux(uint8_t* rdram, relux_context* ctx);
void __ll_div_relux(uint8_t* rdram, relux_context* ctx);
void __divdi3_relux(uint8_t* rdram, relux_context* ctx);
void __ull_div_relux(uint8_t* rdram, relux_context* ctx);
void __udivdi3_relux(uint8_t* rdram, relux_context* ctx);
void __ull_rem_relux(uint8_t* rdram, relux_context* ctx);
void __umoddi3_relux(uint8_t* rdram, relux_context* ctx);
void __ll_lshift_relux(uint8_t* rdram, relux_context* ctx);
void __ull_rshift_relux(uint8_t* rdram, relux_context* ctx);
void __ll_to_f_relux(uint8_t* rdram, relux_context* ctx);
void __ull_to_f_relux(uint8_t* rdram, relux_context* ctx);
void __ull_to_d_relux(uint8_t* rdram, relux_context* ctx);
void __f_to_ll_relux(uint8_t* rdram, relux_context* ctx);

// Threads and message queues.
void osCreateThread_relux(uint8_t* rdram, relux_context* ctx);
void osStartThread_relux(uint8_t* rdram, relux_context* ctx);
void osStopThread_relux(uint8_t* rdram, relux_context* ctx);
void osDestroyThread_relux(uint8_t* rdram, relux_context* ctx);
void osYieldThread_relux(uint8_t* rdram, relux_context* ctx);
void osSetThreadPri_relux(uint8_t* rdram, relux_context* ctx);
void osGetThreadPri_relux(uint8_t* rdram, relux_context* ctx);
void osGetThreadId_relux(uint8_t* rdram, relux_context* ctx);
void osCreateMesgQueue_relux(uint8_t* rdram, relux_context* ctx);
void osRecvMesg_relux(uint8_t* rdram, relux_context* ctx);
void osSendMesg_relux(uint8_t* rdram, relux_context* ctx);
void osJamMesg_relux(uint8_t* rdram, relux_context* ctx);

// Audio interface.
void osAiSetFrequency_relux(uint8_t* rdram, relux_context* ctx);
void osAiSetNextBuffer_relux(uint8_t* rdram, relux_context* ctx);
void osAiGetLength_relux(uint8_t* rdram, relux_context* ctx);
void osAiGetStatus_relux(uint8_t* rdram, relux_context* ctx);

// Controllers and the Rumble Pak.
void osContInit_relux(uint8_t* rdram, relux_context* ctx);
void osContReset_relux(uint8_t* rdram, relux_context* ctx);
void osContStartQuery_relux(uint8_t* rdram, relux_context* ctx);
void osContGetQuery_relux(uint8_t* rdram, relux_context* ctx);
void osContStartReadData_relux(uint8_t* rdram, relux_context* ctx);
void osContGetReadData_relux(uint8_t* rdram, relux_context* ctx);
void osContSetCh_relux(uint8_t* rdram, relux_context* ctx);
void osMotorInit_relux(uint8_t* rdram, relux_context* ctx);
void osMotorStart_relux(uint8_t* rdram, relux_context* ctx);
void osMotorStop_relux(uint8_t* rdram, relux_context* ctx);
void __osMotorAccess_relux(uint8_t* rdram, relux_context* ctx);
void relux_measure_latency(uint8_t* rdram, relux_context* ctx);
void relux_set_current_frame_poll_id(uint8_t* rdram, relux_context* ctx);

// Video interface and event bindings.
void osViSetMode_relux(uint8_t* rdram, relux_context* ctx);
void osViSwapBuffer_relux(uint8_t* rdram, relux_context* ctx);
void osViBlack_relux(uint8_t* rdram, relux_context* ctx);
void osViRepeatLine_relux(uint8_t* rdram, relux_context* ctx);
void osViSetSpecialFeatures_relux(uint8_t* rdram, relux_context* ctx);
void osViGetCurrentFramebuffer_relux(uint8_t* rdram, relux_context* ctx);
void osViGetNextFramebuffer_relux(uint8_t* rdram, relux_context* ctx);
void osViSetXScale_relux(uint8_t* rdram, relux_context* ctx);
void osViSetYScale_relux(uint8_t* rdram, relux_context* ctx);
void osCreateViManager_relux(uint8_t* rdram, relux_context* ctx);
void osViSetEvent_relux(uint8_t* rdram, relux_context* ctx);
void osSetEventMesg_relux(uint8_t* rdram, relux_context* ctx);

// Time.
void osGetCount_relux(uint8_t* rdram, relux_context* ctx);
void osSetCount_relux(uint8_t* rdram, relux_context* ctx);
void osGetTime_relux(uint8_t* rdram, relux_context* ctx);
void osSetTime_relux(uint8_t* rdram, relux_context* ctx);
void osSetTimer_relux(uint8_t* rdram, relux_context* ctx);
void osStopTimer_relux(uint8_t* rdram, relux_context* ctx);

// Start-up, memory, caches, interrupts and floating point.
void osInitialize_relux(uint8_t* rdram, relux_context* ctx);
void __osInitialize_common_relux(uint8_t* rdram, relux_context* ctx);
void osVirtualToPhysical_relux(uint8_t* rdram, relux_context* ctx);
void osInvalDCache_relux(uint8_t* rdram, relux_context* ctx);
void osWritebackDCache_relux(uint8_t* rdram, relux_context* ctx);
void osWritebackDCacheAll_relux(uint8_t* rdram, relux_context* ctx);
void osSetIntMask_relux(uint8_t* rdram, relux_context* ctx);
void osInvalICache_relux(uint8_t* rdram, relux_context* ctx);
void __osDisableInt_relux(uint8_t* rdram, relux_context* ctx);
void __osRestoreInt_relux(uint8_t* rdram, relux_context* ctx);
void __osSetFpcCsr_relux(uint8_t* rdram, relux_context* ctx);

// Development hardware and debug output: none is present.
void __checkHardware_msp_relux(uint8_t* rdram, relux_context* ctx);
void __checkHardware_kmc_relux(uint8_t* rdram, relux_context* ctx);
void __checkHardware_isv_relux(uint8_t* rdram, relux_context* ctx);
void __osInitialize_msp_relux(uint8_t* rdram, relux_context* ctx);
void __osInitialize_kmc_relux(uint8_t* rdram, relux_context* ctx);
void __osInitialize_isv_relux(uint8_t* rdram, relux_context* ctx);
void isPrintfInit_relux(uint8_t* rdram, relux_context* ctx);
void __osRdbSend_relux(uint8_t* rdram, relux_context* ctx);
void is_proutSyncPrintf_relux(uint8_t* rdram, relux_context* ctx);
}
