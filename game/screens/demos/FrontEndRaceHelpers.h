#pragma once
// What the front end's races share beyond their cells: the race frame's word
// for no freeze to restore, the preview flow's counter, and game data read as a
// float or a double with a stand-in while its table is not known.

#include <cstdint>

#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/screens/demos/FrontEndRaces.h"

namespace game {

// updateFrontEndRaceFrame's freeze word when no freeze is to be restored.
inline constexpr uint32_t kNoFreezeRestore = 0xFFFFFFFF;

// The preview flow's counter: the current game task's kPreviewCounterWord.
inline Cell<int32_t> previewCounterCell(const uint8_t* rdram) { return screenWord(rdram, kPreviewCounterWord); }

// The float (or double) at the table of `data`, or `fallback` while it is not known.
inline float demoDataFloat(const uint8_t* rdram, DemoData data, float fallback) {
    const uint32_t at = demoDataAddress(data);
    return at == 0 ? fallback : load(rdram, Cell<float>{at});
}
inline double demoDataDouble(const uint8_t* rdram, DemoData data, double fallback) {
    const uint32_t at = demoDataAddress(data);
    return at == 0 ? fallback : load(rdram, Cell<double>{at});
}

}  // namespace game
