// The board drawer, minimal until the racer drawing takes it over: it appends
// the pipe sync, segment 2 (the block of asset slot 12), the matrix as the
// model-view matrix and the call of the board model's display list. The board
// texture and its palette (the entry of slot 13's sheet the texture argument
// names) are not loaded yet.

#include "game/race/SnowboardModel.h"

#include "execution/guest/GuestMemory.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/race/FunctionIds.h"

namespace game {

void drawSnowboardModel(uint8_t* rdram, uint32_t matrix, int16_t boardModel, uint16_t) {
    if (!gfx::drawerHasRoom(rdram, 4)) {
        return;
    }
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    gfx::appendCommand(rdram, 0xBC000806,
                       getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, kSnowboardModelAssetSlot)));
    gfx::appendCommand(rdram, 0x01020040, matrix);
    gfx::appendCommand(rdram, gfx::kDisplayList,
                       phc::guest::load_u32(rdram, snowboardModelDisplayLists + 4 * static_cast<uint32_t>(boardModel)));
}

PHC_PLAIN_FUNCTION(drawSnowboardModel)

}  // namespace game
