// The two rumble requests the game thread makes of the controller thread: the
// per-frame motor service of a port and the blocking rumble pak
// initialisation. They belong to the Controller Pak service; the kernel keeps
// them here until that service has a folder of its own.

#include "execution/guest/GuestMemory.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/ControllerInput.h"
#include "game/kernel/FunctionIds.h"

namespace game {

namespace {
uint32_t startRequest(uint32_t port) { return game::rumbleStartRequests + 2 * port; }
}  // namespace

// What the step functions below keep across their transfers.
namespace {
struct RumblePort {
    uint32_t port;
};
}  // namespace

// (port): motor on or off from the port's start request while its rumble pak
// is ready; otherwise the request is dropped and, for a port in
// rumblePakPortMask, the pak is initialised again.
PHC_STEP_FUNCTION(serviceRumbleMotorRequest, RumblePort) {
    self.port = arg(ctx, 0) & 3;
    {
        const uint32_t port = self.port;
        const int32_t status = phc::guest::load_s32(rdram, rumblePakStatus + 4 * port);
        if (status == kRumblePakReady) {
            const bool start = phc::guest::load_u16(rdram, startRequest(port)) != 0;
            phc::guest::o32::set_args(rdram, ctx, controllerRequestQueue,
                                      (start ? kRumbleMotorStart : kRumbleMotorStop) + port, kBlock);
        } else if (status == kRumblePakNone || status == kRumblePakOtherAccessory || status == kRumblePakNoController) {
            phc::guest::store_u16(rdram, startRequest(port), 0);
            if ((phc::guest::load_u8(rdram, rumblePakPortMask) >> port & 1) == 0) {
                PHC_RETURN;
            }
            phc::guest::o32::set_args(rdram, ctx, controllerRequestQueue, kRumbleMotorReinit + port, kBlock);
        } else {
            PHC_RETURN;
        }
    }
    PHC_CALL_NATIVE(osSendMesg);
    phc::guest::store_u16(rdram, startRequest(self.port), 0);
    PHC_END;
}

// (port): asks the controller thread to initialise the port's rumble pak and
// waits for its reply.
PHC_STEP_FUNCTION(requestRumbleMotorInit) {
    PHC_CALL_NATIVE(osSendMesg, controllerRequestQueue, kRumbleMotorInit + (arg(ctx, 0) & 3), kBlock);
    PHC_CALL_NATIVE(osRecvMesg, controllerReplyQueue, 0, kBlock);
    PHC_END;
}

}  // namespace game
