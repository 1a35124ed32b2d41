// The rumble service of the game thread: start requests from any game code,
// and the per-retrace service that turns each port's motor on while requests
// keep arriving, off on the first frame without one, and detects a missing
// Rumble Pak again. Motor messages get no reply.

#include "game/screens/pak/RumbleService.h"

#include "game/frame/GameFunctions.h"
#include "game/kernel/ControllerInput.h"
#include "game/screens/pak/FunctionIds.h"

namespace game {

namespace {
bool inPortMask(const uint8_t* rdram, uint32_t port) { return (load(rdram, rumblePakPortMask) >> port & 1) != 0; }

struct RumblePort {
    uint32_t port;
};
}  // namespace

// (port): with the gate open and a Rumble Pak in the port, the motor runs at
// the next service. A port outside 0..3 has no request cell and is ignored.
void requestRumbleMotorStart(uint8_t* rdram, uint16_t port) {
    if (port >= kControllerPortCount || load(rdram, rumbleGate) == 0 || !inPortMask(rdram, port)) {
        return;
    }
    store(rdram, rumbleStartRequests.at(port), 1);
}

// (port): once per retrace for each port.
PHC_STEP_FUNCTION(serviceRumbleMotorRequest, RumblePort) {
    self.port = arg(ctx, 0) & 3;
    {
        const int32_t status = load(rdram, rumblePakStatus.at(self.port));
        if (status == kRumblePakNone || status == kRumblePakOtherAccessory || status == kRumblePakNoController) {
            store(rdram, rumbleStartRequests.at(self.port), 0);
            if (!inPortMask(rdram, self.port)) {
                PHC_RETURN;
            }
            phc::guest::o32::set_args(rdram, ctx, controllerRequestQueue, kRumbleMotorReinit + self.port, kBlock);
        } else {
            const bool start = load(rdram, rumbleStartRequests.at(self.port)) != 0;
            phc::guest::o32::set_args(rdram, ctx, controllerRequestQueue,
                                      (start ? kRumbleMotorStart : kRumbleMotorStop) + self.port, kBlock);
            store(rdram, rumbleStartRequests.at(self.port), 0);
        }
    }
    PHC_CALL_NATIVE(osSendMesg);
    PHC_END;
}

PHC_PLAIN_FUNCTION(requestRumbleMotorStart)

}  // namespace game
