// The board drawers: a board's display list with its texture and palette loads,
// from the board models' and the board texture table's asset slots.

#include "game/frontend/SnowboardModels.h"

#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/RelocatableHeap.h"

namespace game {

namespace {

constexpr uint32_t kLoadModelViewMatrix = 0x01020040;
constexpr uint32_t kSegment2 = 0xBC000806;

uint32_t blockOfSlot(const uint8_t* rdram, uint32_t slot) {
    return getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, slot));
}

void drawBoard(uint8_t* rdram, uint32_t matrix, int16_t boardNumber, uint16_t textureNumber, uint32_t lists) {
    // Past the table's room lies the next table (or the part tables): a
    // word of it is no board list.
    if (boardNumber < 0 || static_cast<uint32_t>(boardNumber) >= kRaceBoardCount ||
        !gfx::drawerHasRoom(rdram, kSnowboardModelCommandCount)) {
        return;
    }
    // A board block or texture block the heap refused (its slot keeps the
    // failed handle) holds nothing to draw from: no board this frame.
    const uint32_t models = blockOfSlot(rdram, kRaceBoardModelAssetSlot);
    const uint32_t textures = blockOfSlot(rdram, kRaceBoardTextureAssetSlot);
    if (models == 0 || textures == 0) {
        return;
    }
    const uint32_t image = assetTableImage(rdram, textures, textureNumber);
    const uint32_t palette = assetTablePalette(
        rdram, textures, load(rdram, assetTableEntry(textures, textureNumber) + asset_table::entry::palette));
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    gfx::appendCommand(rdram, kSegment2, models);
    gfx::appendCommand(rdram, kLoadModelViewMatrix, matrix);
    gfx::appendCommand(rdram, 0xFD500000, image);       // colour-indexed image, 16-bit words, width 1
    gfx::appendCommand(rdram, 0xF5500000, 0x07080200);  // load tile 7, clamped
    gfx::appendCommand(rdram, gfx::kLoadSync, 0);
    gfx::appendCommand(rdram, 0xF3000000, 0x073FF200);  // load block: 1024 words, line step 512
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    gfx::appendCommand(rdram, 0xF5400800, 0x00080200);  // render tile 0: 4-bit, line 4, palette 0
    gfx::appendCommand(rdram, 0xF2000000, 0x000FC0FC);  // 64 x 64 texels
    gfx::appendCommand(rdram, 0xFD100000, palette);     // RGBA 16-bit palette image
    gfx::appendCommand(rdram, gfx::kTileSync, 0);
    gfx::appendCommand(rdram, 0xF5000100, 0x07000000);  // tile 7 at TMEM 256
    gfx::appendCommand(rdram, gfx::kLoadSync, 0);
    gfx::appendCommand(rdram, 0xF0000000, 0x0703C000);  // load the 16 palette entries
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    gfx::appendCommand(rdram, gfx::kDisplayList,
                       load(rdram, TableCell<uint32_t>{lists}.at(static_cast<uint32_t>(boardNumber))));
}

}  // namespace

void drawSnowboardModel(uint8_t* rdram, uint32_t matrix, int16_t boardNumber, uint16_t textureNumber) {
    drawBoard(rdram, matrix, boardNumber, textureNumber, raceBoardDisplayListTable);
}

void drawGhostSnowboardModel(uint8_t* rdram, uint32_t matrix, int16_t boardNumber, uint16_t textureNumber) {
    drawBoard(rdram, matrix, boardNumber, textureNumber, raceGhostBoardDisplayListTable);
}

}  // namespace game
