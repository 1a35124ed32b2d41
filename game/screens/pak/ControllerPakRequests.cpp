// The game thread's Controller Pak requests: each sends its code on the
// controller thread's request queue and blocks until the reply arrives; the
// outcome is then in RDRAM (ControllerPakService.h).

#include <atomic>
#include <cstdio>

#include "game/frame/GameFunctions.h"
#include "game/kernel/ControllerInput.h"
#include "game/screens/pak/ControllerPakService.h"
#include "game/screens/pak/FunctionIds.h"

namespace game {

namespace {

// The game adds the argument unmasked, so a port above 3 or a note above 15
// turns into another command, or a code that gets no reply and leaves the game
// thread waiting for ever. The argument is cut to its field, and the first
// such request says so.
uint32_t requestCode(uint32_t command, uint32_t argument, uint32_t field, const char* function) {
    static std::atomic<bool> reported{false};
    if (argument > field && !reported.exchange(true)) {
        std::fprintf(stderr, "[pak] %s(%u): the argument is outside 0..%u; using %u\n", function, argument, field,
                     argument & field);
    }
    return command + (argument & field);
}

constexpr uint32_t kPortField = 3;
constexpr uint32_t kNoteField = 15;

}  // namespace

// (port)
PHC_STEP_FUNCTION(requestControllerPakProbe) {
    PHC_CALL_NATIVE(osSendMesg, controllerRequestQueue,
                    requestCode(kProbeControllerPak, arg(ctx, 0) & 0xFFFF, kPortField, "requestControllerPakProbe"),
                    kBlock);
    PHC_CALL_NATIVE(osRecvMesg, controllerReplyQueue, 0u, kBlock);
    PHC_END;
}

// (port)
PHC_STEP_FUNCTION(requestControllerPakSaveStatus) {
    PHC_CALL_NATIVE(
        osSendMesg, controllerRequestQueue,
        requestCode(kCheckControllerPakSaveStatus, arg(ctx, 0) & 0xFFFF, kPortField, "requestControllerPakSaveStatus"),
        kBlock);
    PHC_CALL_NATIVE(osRecvMesg, controllerReplyQueue, 0u, kBlock);
    PHC_END;
}

// (port)
PHC_STEP_FUNCTION(requestControllerPakSaveRead) {
    PHC_CALL_NATIVE(
        osSendMesg, controllerRequestQueue,
        requestCode(kReadControllerPakSave, arg(ctx, 0) & 0xFFFF, kPortField, "requestControllerPakSaveRead"), kBlock);
    PHC_CALL_NATIVE(osRecvMesg, controllerReplyQueue, 0u, kBlock);
    PHC_END;
}

// (port)
PHC_STEP_FUNCTION(requestControllerPakSaveWrite) {
    PHC_CALL_NATIVE(
        osSendMesg, controllerRequestQueue,
        requestCode(kWriteControllerPakSave, arg(ctx, 0) & 0xFFFF, kPortField, "requestControllerPakSaveWrite"),
        kBlock);
    PHC_CALL_NATIVE(osRecvMesg, controllerReplyQueue, 0u, kBlock);
    PHC_END;
}

// (port)
PHC_STEP_FUNCTION(requestControllerPakRepair) {
    PHC_CALL_NATIVE(osSendMesg, controllerRequestQueue,
                    requestCode(kRepairControllerPakId, arg(ctx, 0) & 0xFFFF, kPortField, "requestControllerPakRepair"),
                    kBlock);
    PHC_CALL_NATIVE(osRecvMesg, controllerReplyQueue, 0u, kBlock);
    PHC_END;
}

// ()
PHC_STEP_FUNCTION(requestControllerPakFileList) {
    PHC_CALL_NATIVE(osSendMesg, controllerRequestQueue, static_cast<uint32_t>(kReadControllerPakFileStates), kBlock);
    PHC_CALL_NATIVE(osRecvMesg, controllerReplyQueue, 0u, kBlock);
    PHC_END;
}

// (note)
PHC_STEP_FUNCTION(requestControllerPakDeleteFile) {
    PHC_CALL_NATIVE(
        osSendMesg, controllerRequestQueue,
        requestCode(kDeleteControllerPakFile, arg(ctx, 0) & 0xFFFF, kNoteField, "requestControllerPakDeleteFile"),
        kBlock);
    PHC_CALL_NATIVE(osRecvMesg, controllerReplyQueue, 0u, kBlock);
    PHC_END;
}

// ()
PHC_STEP_FUNCTION(requestControllerPakFreeSpaceUpdate) {
    PHC_CALL_NATIVE(osSendMesg, controllerRequestQueue, static_cast<uint32_t>(kUpdateControllerPakFreeSpace), kBlock);
    PHC_CALL_NATIVE(osRecvMesg, controllerReplyQueue, 0u, kBlock);
    PHC_END;
}

// (port): asks the controller thread to initialise the port's Rumble Pak and
// waits for its reply; the thread stores the result as the port's motor status.
PHC_STEP_FUNCTION(requestRumbleMotorInit) {
    PHC_CALL_NATIVE(osSendMesg, controllerRequestQueue,
                    requestCode(kRumbleMotorInit, arg(ctx, 0) & 0xFFFF, kPortField, "requestRumbleMotorInit"), kBlock);
    PHC_CALL_NATIVE(osRecvMesg, controllerReplyQueue, 0u, kBlock);
    PHC_END;
}

}  // namespace game
