// Viewport reset: flags, fill colour and dim alpha cleared, the depth parts of
// the console viewport set; rectangle, scales and projections keep their values.

#include "game/kernel/Viewports.h"

#include "game/frame/GameFunctions.h"
#include "game/kernel/FunctionIds.h"

namespace game {

void resetViewport(uint8_t* rdram, uint32_t index) {
    const uint32_t record = viewportRecord(index);
    phc::guest::fill_bytes(rdram, record + viewport::enabled, 0, 7);
    phc::guest::store(rdram, record + viewport::dimAlpha, 0);
    const uint32_t vp = record + viewport::consoleViewport;
    phc::guest::store(rdram, vp + console_viewport::scale[2], 511);
    phc::guest::store(rdram, vp + console_viewport::scale[3], 0);
    phc::guest::store(rdram, vp + console_viewport::translate[2], 511);
    phc::guest::store(rdram, vp + console_viewport::translate[3], 0);
}

void resetAllViewports(uint8_t* rdram) {
    for (uint32_t index = 0; index < kViewportCount; ++index) {
        resetViewport(rdram, index);
    }
}

PHC_PLAIN_FUNCTION(resetViewport)
PHC_PLAIN_FUNCTION(resetAllViewports)

}  // namespace game
