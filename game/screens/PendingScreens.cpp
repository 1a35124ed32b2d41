// The minimal bodies of functions whose own code has not landed: the board
// shop's paint mode row menu. Each one's own code replaces its body here.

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
#include "game/screens/pak/FunctionIds.h"
#include "game/screens/setup/FunctionIds.h"

namespace game {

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
