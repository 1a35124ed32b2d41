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
    phc::guest::store_u16(rdram, vp + 4, 511);   // scale z
    phc::guest::store_u16(rdram, vp + 6, 0);     // scale w
    phc::guest::store_u16(rdram, vp + 12, 511);  // translate z
    phc::guest::store_u16(rdram, vp + 14, 0);    // translate w
}

void resetAllViewports(uint8_t* rdram) {
    for (uint32_t index = 0; index < kViewportCount; ++index) {
        resetViewport(rdram, index);
    }
}

PHC_PLAIN_FUNCTION(resetViewport)
PHC_PLAIN_FUNCTION(resetAllViewports)

}  // namespace game
