// The controller thread, controller read requests and their completion, and the
// per-pass input update of ControllerInputState.

#include "game/kernel/ControllerInput.h"

#include <algorithm>

#include "game/frame/GameFunctions.h"
#include "game/kernel/FunctionIds.h"
#include "game/screens/pak/FunctionIds.h"

namespace game {

namespace {

// The game's value of one clamped stick axis: the curve by magnitude, negated
// for the negative side (as a byte, like the game's store).
int8_t stickResponse(const uint8_t* rdram, int32_t axis) {
    if (axis >= 0) {
        // The axis must already be clamped to -45..45, as updateControllerPortInputs does, so the
        // curve is read only at indexes 0 to 45 and both directions share its entries.
        return load(rdram, stickResponseCurve.at(static_cast<uint32_t>(axis)));
    }
    const int8_t entry = load(rdram, stickResponseCurve.at(static_cast<uint32_t>(-axis)));
    return static_cast<int8_t>(-static_cast<int32_t>(entry));
}

}  // namespace

// With the held word zeroed, a button that is still down at the next updateControllerPortInputs
// counts as newly pressed, because that function compares against the held word stored here.
void clearControllerInputState(uint8_t* rdram) {
    for (uint32_t port = 0; port < kControllerPortCount; ++port) {
        store(rdram, inputHeld.at(port), 0);
        store(rdram, inputPreviousHeld.at(port), 0);
        store(rdram, inputPressed.at(port), 0);
        store(rdram, inputStickX.at(port), 0);
        store(rdram, inputStickY.at(port), 0);
    }
}

// Works from padReads, which updateControllerInputState fills, and from the held word of the pass
// before. Each call counts as one pass for the press edges and the repeat counter, so a second
// call on the same read clears the pressed word.
void updateControllerPortInputs(uint8_t* rdram) {
    for (uint32_t port = 0; port < kControllerPortCount; ++port) {
        const uint32_t pad = padReadRecord(padReads, port);
        const uint32_t previous = load(rdram, inputHeld.at(port));
        store(rdram, inputPreviousHeld.at(port), previous);
        // The low half is replaced by the new buttons, while the high half keeps the previous
        // direction bits. The thresholds below need that carry-over to hold a direction between
        // the two limits.
        uint32_t held = (previous & 0xFFFF0000u) | load(rdram, pad + pad_read::buttons);

        const int32_t x = std::clamp<int32_t>(load(rdram, pad + pad_read::stickX), -kStickClamp, kStickClamp);
        const int32_t y = std::clamp<int32_t>(load(rdram, pad + pad_read::stickY), -kStickClamp, kStickClamp);
        // The clamped axes go back into the pad record before the curve is applied. If no new read
        // replaces the record, the next pass clamps the same values again and gets the same
        // result.
        store(rdram, pad + pad_read::stickX, static_cast<uint8_t>(x));
        store(rdram, pad + pad_read::stickY, static_cast<uint8_t>(y));
        const int8_t stickX = stickResponse(rdram, x);
        const int8_t stickY = stickResponse(rdram, y);
        store(rdram, inputStickX.at(port), stickX);
        store(rdram, inputStickY.at(port), stickY);

        // On beyond 26, off below 8: a direction holds between the two.
        if (stickX >= 27)
            held |= kStickRight;
        if (stickX <= -27)
            held |= kStickLeft;
        if (stickY >= 27)
            held |= kStickUp;
        if (stickY <= -27)
            held |= kStickDown;
        if (stickX < 8)
            held &= ~kStickRight;
        if (stickX > -8)
            held &= ~kStickLeft;
        if (stickY < 8)
            held &= ~kStickUp;
        if (stickY > -8)
            held &= ~kStickDown;
        store(rdram, inputHeld.at(port), held);

        // Bits that are on now and were off in the last pass, stick directions included: previous
        // 0x40000 and held 0x48000 give 0x8000.
        const uint32_t pressed = held & ~previous;
        store(rdram, inputPressed.at(port), pressed);
        // Releasing everything is the only thing here that restarts the repeat delay. Swapping one
        // button for another without an empty pass in between keeps the count.
        if (held == 0) {
            store(rdram, inputRepeatCounter.at(port), 0);
            store(rdram, inputRepeat.at(port), 0);
        } else if (load(rdram, inputRepeatCounter.at(port)) == 9) {
            // The counter stays at 9 from here on. From zero, the first nine passes with input
            // raise it from 1 to 9 and repeat only new presses; from the tenth, the whole held
            // word repeats on every pass.
            store(rdram, inputRepeat.at(port), held);
        } else {
            store(rdram, inputRepeatCounter.at(port),
                  static_cast<uint8_t>(load(rdram, inputRepeatCounter.at(port)) + 1));
            store(rdram, inputRepeat.at(port), pressed);
        }
    }
}

namespace {
constexpr uint32_t kControllerThreadId = 4;
constexpr uint32_t kControllerThreadPriority = 20;
constexpr uint32_t kSiEvent = 5;
}  // namespace

// What the step functions below keep across their transfers.
namespace {
// The request code being served and its command.
struct RequestInService {
    uint32_t request;
    uint32_t command;
};
}  // namespace

// The order matters: the queues must exist before the SI event is bound to one of them, osContInit
// waits on that queue, and the thread starts last because it blocks on the request queue at once
// and uses the state set up here.
PHC_STEP_FUNCTION(initControllerSubsystem) {
    PHC_CALL_NATIVE(osCreateMesgQueue, siEventQueue, siEventMessages, 1);
    PHC_CALL_NATIVE(osCreateMesgQueue, controllerRequestQueue, controllerRequestMessages, 8);
    PHC_CALL_NATIVE(osCreateMesgQueue, controllerReplyQueue, controllerReplyMessages, 1);
    PHC_CALL_NATIVE(osSetEventMesg, kSiEvent, siEventQueue, 1);
    PHC_CALL_NATIVE(osContInit, siEventQueue, controllerPresentMask, controllerStatus);

    {
        store(rdram, connectedControllerCount, 0);
        store(rdram, controllerReadPending, 0);
        const uint8_t mask = phc::guest::load(rdram, controllerPresentMask);
        uint8_t count = 0;
        // Counts connected ports from port 0 up to the first gap: a mask of 0x0B gives 2, although
        // port 3 is present too.
        for (uint32_t port = 0; port < kControllerPortCount && (mask >> port & 1) != 0; ++port) {
            ++count;
        }
        store(rdram, connectedControllerCount, count);
        phc::guest::store(rdram, controllerReadDoneMessage, 9);
        for (uint32_t port = 0; port < kControllerPortCount; ++port) {
            const uint32_t pad = padReadRecord(padReads, port);
            phc::guest::store(rdram, pad + pad_read::buttons, 0);
            store(rdram, pad + pad_read::stickX, 0);
            store(rdram, pad + pad_read::stickY, 0);
            // Motor start and stop requests are dropped in this state, until a motor init request
            // stores its own result.
            store(rdram, rumblePakStatus.at(port), kRumblePakNone);
        }
    }

    // osCreateThread takes six arguments, and the o32 convention passes the fifth and sixth on the
    // stack, so the call needs a frame of its own.
    open_stack_frame(ctx, kThreadStartFrame);
    PHC_CALL_NATIVE(osCreateThread, controllerThreadRecord, kControllerThreadId, addr::controllerSubsystemThreadMain, 0,
                    controllerThreadStackTop, kControllerThreadPriority);
    PHC_CALL_NATIVE(osStartThread, controllerThreadRecord);
    close_stack_frame(ctx, kThreadStartFrame);
    PHC_END;
}

namespace {
constexpr uint32_t kRequestFrame = 0x18;
constexpr Field<uint32_t> kRequestSlot{0x10};  // the received code, on the thread's stack

// Only these three statuses block the motor; any other result of osMotorInit still lets start and
// stop through.
bool rumbleDisabled(int32_t status) {
    return status == game::kRumblePakNone || status == game::kRumblePakOtherAccessory ||
           status == game::kRumblePakNoController;
}
}  // namespace

// Serves one request code at a time: the code being served and its command
// are kept across the calls. (No switch statement: the resume points
// of the transfers must belong to the function's own switch.)
PHC_STEP_FUNCTION(controllerSubsystemThreadMain, RequestInService) {
    open_stack_frame(ctx, kRequestFrame);
    while (true) {
        PHC_CALL_NATIVE(osRecvMesg, controllerRequestQueue, stack_pointer(ctx) + kRequestSlot, kBlock);
        self.request = load(rdram, stack_pointer(ctx) + kRequestSlot);
        // The high four bits choose the operation and the low four carry its operand: 0x82 is
        // kRumbleMotorStart for port 2, and 0xB5 is kDeleteControllerPakFile for file 5.
        self.command = self.request & 0xF0;
        // The port, for the operations that take one.
        phc::guest::o32::set_args(rdram, ctx, static_cast<uint32_t>(self.request & 3));

        if (self.command == kControllerRead) {
            PHC_CALL_NATIVE(osContStartReadData, siEventQueue);
            // Waits for the SI transfer to finish, since osContGetReadData may only unpack the
            // data after that. The message itself is not needed, hence the null pointer.
            PHC_CALL_NATIVE(osRecvMesg, siEventQueue, 0, kBlock);
            PHC_CALL_NATIVE(osContGetReadData, rawPadReads);
            // Reads are reported on their own queue, not on the reply queue. The send doesn't
            // block, so a full queue drops the message instead of stalling this thread.
            PHC_CALL_NATIVE(osSendMesg, controllerDoneQueue, controllerReadDoneMessage, kNoBlock);
            continue;
        }
        if (self.command == kRumbleMotorStart || self.command == kRumbleMotorStop) {
            // Motor start and stop send no reply whether they run or are skipped, so a requester
            // must not wait for one.
            if (rumbleDisabled(load(rdram, rumblePakStatus.at(self.request & 3)))) {
                continue;
            }
            // Puts the port's handle in the first argument register, which the argument-less
            // osMotorStart and osMotorStop calls below rely on.
            phc::guest::o32::set_args(
                rdram, ctx, rumblePakHandles + kRumblePakHandleSize * static_cast<uint32_t>(self.request & 3));
            if (self.command == kRumbleMotorStart) {
                PHC_CALL_NATIVE(osMotorStart);
            } else {
                PHC_CALL_NATIVE(osMotorStop);
            }
            // Remembers a missing controller, so later start and stop requests for this port are
            // skipped until a motor init. Other errors leave the status as it was.
            if (static_cast<int32_t>(result(ctx)) == kRumblePakNoController) {
                store(rdram, rumblePakStatus.at(self.request & 3), kRumblePakNoController);
            }
            continue;
        }
        if (self.command == kRumbleMotorInit || self.command == kRumbleMotorReinit) {
            PHC_CALL_NATIVE(osMotorInit, siEventQueue,
                            rumblePakHandles + kRumblePakHandleSize * static_cast<uint32_t>(self.request & 3),
                            static_cast<uint32_t>(self.request & 3));
            store(rdram, rumblePakStatus.at(self.request & 3), result(ctx));
            // Both init commands do the same work and store the result, but only kRumbleMotorInit
            // goes on to the reply.
            if (self.command == kRumbleMotorReinit) {
                continue;
            }
        } else if (self.command == kProbeControllerPak) {
            PHC_CALL(probeControllerPak);
        } else if (self.command == kCheckControllerPakSaveStatus) {
            PHC_CALL(checkControllerPakSaveStatus);
        } else if (self.command == kReadControllerPakSave) {
            PHC_CALL(readControllerPakSave);
        } else if (self.command == kWriteControllerPakSave) {
            PHC_CALL(writeControllerPakSave);
        } else if (self.command == kRepairControllerPakId) {
            PHC_CALL(repairControllerPakId);
        } else if (self.command == kReadControllerPakFileStates) {
            PHC_CALL(readControllerPakFileStates, self.request);
        } else if (self.command == kDeleteControllerPakFile) {
            PHC_CALL(deleteControllerPakFile, static_cast<uint32_t>(self.request & 0xF));
        } else if (self.command == kUpdateControllerPakFreeSpace) {
            PHC_CALL(updateControllerPakFreeSpaceInfo, self.request);
        } else {
            continue;  // not a request: consumed, no reply
        }
        // The reply carries nothing: the operations leave their results in the
        // Controller Pak service's own records.
        PHC_CALL_NATIVE(osSendMesg, controllerReplyQueue, controllerReadDoneMessage, kNoBlock);
    }
    PHC_END;
}

// Allows one outstanding read: nothing is sent while one is pending or when no controller is
// present. The pending flag is cleared by updateControllerInputState, so without that call no
// further read is requested.
PHC_STEP_FUNCTION(requestControllerRead) {
    if (phc::guest::load(rdram, controllerReadPending) != 0 || phc::guest::load(rdram, controllerPresentMask) == 0) {
        PHC_RETURN;
    }
    PHC_CALL_NATIVE(osSendMesg, controllerRequestQueue, kControllerRead, kBlock);
    phc::guest::store(rdram, controllerReadPending, 1);
    PHC_END;
}

// A step function although it makes no transfer: the runtime's compatibility
// trace watches its calls.
PHC_STEP_FUNCTION(updateControllerInputState) {
    {
        const uint8_t mask = phc::guest::load(rdram, controllerPresentMask);
        for (uint32_t port = 0; port < kControllerPortCount; ++port) {
            const uint32_t raw = padReadRecord(rawPadReads, port);
            // A port that is absent or whose read failed keeps its last good record in padReads,
            // so its held input carries on unchanged instead of dropping to zero.
            if ((mask >> port & 1) != 0 && phc::guest::load(rdram, raw + pad_read::error) == 0) {
                phc::guest::copy_guest(rdram, padReadRecord(padReads, port), raw, pad_read::size);
            }
        }
        // Cleared only after the copy, and even when no port was copied, so that a failed read
        // doesn't block later requests. Until then requestControllerRead sends nothing that would
        // make the controller thread overwrite rawPadReads.
        phc::guest::store(rdram, controllerReadPending, 0);
    }
    PHC_END;
}

}  // namespace game
