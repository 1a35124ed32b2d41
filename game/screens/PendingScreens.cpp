// The minimal bodies of functions whose own code has not landed: the ending's
// cast inits (the credits screen creates them; four leave at once, Oriel's
// stays for the debug bypass) and the board shop's paint mode row menu. Each
// one's own code replaces its body here.

#include <cstdlib>
#include <string_view>

#include "execution/guest/GuestMemory.h"
#include "game/frame/GameFunctions.h"
#include "game/frontend/FunctionIds.h"
#include "game/frontend/MenuCameraObject.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/screens/FunctionIds.h"
#include "game/screens/ScreenSounds.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/boards/BoardSelect.h"
#include "game/screens/boards/FunctionIds.h"
#include "game/screens/credits/EndingCreditsMemoryMap.h"
#include "game/screens/pak/FunctionIds.h"
#include "game/screens/setup/FunctionIds.h"

namespace game {

// ---- The ending's cast (the credits screen creates them) ----
// Wrenna and Borin leave at once; Tarrow's task stays for the debug bypass
// below.

namespace {
// Tarrow's stand-in keeps the phase it saw last and how long it has stood.
constexpr uint32_t kBypassSeenPhase = callback_task::userArea + 0x40;    // u16
constexpr uint32_t kBypassStillFrames = callback_task::userArea + 0x44;  // u32
constexpr uint32_t kBypassFrames = 900;
constexpr uint16_t kBypassPhase = 0x42;

// PHC_ENDING_SKIP=1 lets the credits end while the cast is missing.
bool endingSkipRequested() {
    const char* value = std::getenv("PHC_ENDING_SKIP");
    return value != nullptr && std::string_view(value) == "1";
}
}  // namespace

void initEndingCreditsWrenna(uint8_t* rdram, uint32_t task) { removeCallbackTask(rdram, task); }
void initEndingCreditsBorin(uint8_t* rdram, uint32_t task) { removeCallbackTask(rdram, task); }

// Without the whole cast the phase stops at the first value a missing actor
// would write and the credits never end. With the switch set, once the phase
// has stood still for 900 frames this writes 0x42, so the logo closes and the
// credits end.
void initEndingCreditsTarrow(uint8_t* rdram, uint32_t task) {
    if (!endingSkipRequested()) {
        return;
    }
    const uint16_t phase = load_u16(rdram, endingCreditsPhase);
    uint32_t still = load_u32(rdram, task + kBypassStillFrames);
    if (phase != load_u16(rdram, task + kBypassSeenPhase)) {
        store_u16(rdram, task + kBypassSeenPhase, phase);
        still = 0;
    } else {
        ++still;
    }
    store_u32(rdram, task + kBypassStillFrames, still);
    if (still == kBypassFrames) {
        store_u16(rdram, endingCreditsPhase, kBypassPhase);
    }
}

PHC_PLAIN_FUNCTION(initEndingCreditsTarrow)
PHC_PLAIN_FUNCTION(initEndingCreditsWrenna)
PHC_PLAIN_FUNCTION(initEndingCreditsBorin)

// ---- The board shop's paint mode ----

namespace {
struct PaintRowCameras {
    uint32_t camera;  // the camera whose update runs next
};
}  // namespace

// The paint mode's row menu answers an open row menu as B does (the row menu
// folds and the board list takes over again); while it opens it waits. Then
// the served players' cameras and the widget pass, as the shop's phases end.
PHC_STEP_FUNCTION(updateCourseSelectUnlockCourseList, PaintRowCameras) {
    {
        const int16_t s = load_s16(rdram, courseSelectRowMenuState);
        if (s >= 2 && s <= 4) {
            enqueueSoundEffect(rdram, 24, 50);
            const auto slot = static_cast<uint32_t>(load_s8(rdram, courseSelectCursorSlot));
            store_u8(rdram, racePlayerRecord(0) + race_player::setupBoard,
                     load_u8(rdram, courseSelectBoardList + slot));
            phc::guest::store_u16(rdram, courseSelectMessage, 0);
            phc::guest::store_u16(rdram, menuRepeatCounters, 0);
            store_s16(rdram, courseSelectRowMenuState, static_cast<int16_t>(s + 3));
            setCurrentGameTaskCallback(rdram, addr::updateCourseSelectCourseList, 0);
        }
    }
    for (self.camera = 0;
         self.camera < kRaceCameraCount && self.camera < load_u8(rdram, raceSession + race_session::playerCount);
         ++self.camera) {
        store_u32(rdram, frontEndSession + front_end_session::menuCamera, raceCameraRecord(self.camera));
        PHC_CALL_POINTER(load_u32(rdram, raceCameraRecord(self.camera) + race_camera::updateFunction));
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

}  // namespace game
