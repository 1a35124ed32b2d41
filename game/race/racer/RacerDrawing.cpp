// The racers' render callbacks: board and body with their per-frame part
// matrices, the ground shadow quad, and ghosts with their pulsing alpha; and
// the registrations of the two board drawers (game/frontend/SnowboardModels.cpp),
// which the racers' list holds. Matrices and shadow geometry are built while
// the frame's first viewport is drawn and reused by the later viewports.

#include "game/race/racer/RacerDrawing.h"

#include <algorithm>

#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelArith.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/racer/FunctionIds.h"
#include "game/race/racer/RaceMotionAnimation.h"

namespace game {

namespace {

using namespace race_player;
namespace flag = race_player_flag;

constexpr uint32_t kLoadModelViewMatrix = 0x01020040;
constexpr uint32_t kSegment2 = 0xBC000806;
constexpr uint32_t kSegment3 = 0xBC000C06;
constexpr uint32_t kBoardCommandCount = kSnowboardModelCommandCount;
constexpr uint32_t kShadowCommandCount = 5;
constexpr uint32_t kShadowVertexBytes = 64;
constexpr uint32_t kShadowMatrixBytes = 256;

uint32_t blockOfSlot(const uint8_t* rdram, uint32_t slot) {
    return getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, slot));
}

uint32_t flagsOf(const uint8_t* rdram, uint32_t racer) { return load(rdram, racer + stateFlags); }
void setFlags(uint8_t* rdram, uint32_t racer, uint32_t flags) { store(rdram, racer + stateFlags, flags); }

// The parts whose matrices are built and drawn: modelPartCount, cut to the
// 14 matrix words the record has (a negative count builds none).
uint32_t countedParts(const uint8_t* rdram, uint32_t racer) {
    return static_cast<uint32_t>(
        std::clamp<int32_t>(load(rdram, racer + modelPartCount), 0, static_cast<int32_t>(kRaceModelPartCount)));
}

uint32_t partMatrix(const uint8_t* rdram, uint32_t racer, uint32_t part) {
    return load_u32(rdram, racer + partMatrices + 4 * part);
}

// In the first viewport: a matrix per counted part; one that cannot be had
// leaves its word 0 and the racer undrawn this frame.
void buildPartMatrices(uint8_t* rdram, uint32_t racer) {
    if (load(rdram, firstViewportPending) == 0) {
        return;
    }
    setFlags(rdram, racer, flagsOf(rdram, racer) | flag::partMatricesReady);
    const uint32_t parts = countedParts(rdram, racer);
    for (uint32_t part = 0; part < parts; ++part) {
        const uint32_t matrix = allocFixedTransformMatrix(rdram, racer + partTransforms + 32 * part);
        store_u32(rdram, racer + partMatrices + 4 * part, matrix);
        if (matrix == 0) {
            setFlags(rdram, racer, flagsOf(rdram, racer) & ~flag::partMatricesReady);
        }
    }
}

// The body: the racer's model and texture blocks as segments 2 and 3, then
// each counted part from 1 on with its matrix and the character's list.
void drawBody(uint8_t* rdram, uint32_t racer, uint32_t partLists) {
    const uint32_t parts = countedParts(rdram, racer);
    const uint32_t drawn = parts > 1 ? parts - 1 : 0;
    if (!gfx::drawerHasRoom(rdram, 3 + 2 * drawn)) {
        return;
    }
    const uint32_t slot = load(rdram, racer + racerIndex);
    const uint32_t character = load(rdram, racer + characterId);
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    gfx::appendCommand(rdram, kSegment2, blockOfSlot(rdram, kRaceModelAssetSlot + slot));
    gfx::appendCommand(rdram, kSegment3, blockOfSlot(rdram, kRaceTextureAssetSlot + slot));
    for (uint32_t part = 1; part < parts; ++part) {
        gfx::appendCommand(rdram, kLoadModelViewMatrix, partMatrix(rdram, racer, part));
        gfx::appendCommand(rdram, gfx::kDisplayList,
                           load_u32(rdram, partLists + kRacePartDisplayListTableSize * (part - 1) + 4 * character));
    }
}

// Whether the body shows this frame: hidden from 16 to 164 frames of
// invisibility, blinking at half the frame rate below and above.
bool bodyShown(const uint8_t* rdram, uint32_t racer) {
    const int16_t t = load(rdram, racer + invisibleTimer);
    if (t >= 16 && t <= 164) {
        return false;
    }
    if ((t >= 1 && t <= 15) || t >= 165) {
        return (load(rdram, drawFrameCounter) & 1) == 0;
    }
    return true;
}

int16_t boardOf(const uint8_t* rdram, uint32_t racer) { return static_cast<int16_t>(load(rdram, racer + boardId)); }
uint16_t boardTextureOf(const uint8_t* rdram, uint32_t racer) { return load(rdram, racer + boardTextureIndex); }

// The shadow's corner offset from corner 0 on the quarter-unit grid, when it
// fits the vertex's s16 (a corner over no polygon, at -16,384.0, does not).
bool shadowOffset(int32_t corner, int32_t origin, int16_t& out) {
    const int32_t offset = arith::wrapSub(corner, origin) >> 14;
    if (offset < INT16_MIN || offset > INT16_MAX) {
        return false;
    }
    out = static_cast<int16_t>(offset);
    return true;
}

// In the first viewport: the shadow's four vertices and its matrix, or none.
void buildShadow(uint8_t* rdram, uint32_t racer) {
    setFlags(rdram, racer, flagsOf(rdram, racer) & ~flag::shadowReady);
    const auto corners = groundContactPoints.of(racer);  // four corners of x, y, z
    int16_t offsets[4][3];
    bool fits = true;
    for (uint32_t k = 0; k < 4; ++k) {
        for (uint32_t axis = 0; axis < 3; ++axis) {
            fits =
                shadowOffset(load(rdram, corners.at(3 * k + axis)), load(rdram, corners.at(axis)), offsets[k][axis]) &&
                fits;
        }
    }
    const uint32_t vertices = fits ? allocMenuRenderScratch(rdram, kShadowVertexBytes) : 0;
    store(rdram, racer + shadowVertices, vertices);
    if (vertices == 0) {
        return;
    }
    for (uint32_t k = 0; k < 4; ++k) {
        namespace vertex = gfx::console_vertex;
        const uint32_t v = vertices + vertex::size * k;
        store(rdram, v + vertex::position.x, offsets[k][0]);
        store(rdram, v + vertex::position.y, offsets[k][1]);
        store(rdram, v + vertex::position.z, offsets[k][2]);
        store(rdram, v + vertex::flag, 0);
        store(rdram, v + vertex::colour[0], 0);
        store(rdram, v + vertex::colour[1], 0);
        store(rdram, v + vertex::colour[2], 0);
        store(rdram, v + vertex::colour[3], kRaceShadowAlpha);
    }
    const uint32_t matrix = allocMenuRenderScratch(rdram, kShadowMatrixBytes);
    store(rdram, racer + shadowMatrix, matrix);
    if (matrix == 0) {
        return;
    }
    copy_guest(rdram, matrix, raceShadowMatrixTemplate, 64);
    // The translation (corner 0 lifted by 0.625) and the final 1.0, integer
    // halves in the first 32 bytes and fractions in the second.
    const uint32_t x = load_as<uint32_t>(rdram, corners[0]);
    const uint32_t y = static_cast<uint32_t>(arith::wrapAdd(load(rdram, corners[1]), 0xA000));
    const uint32_t z = load_as<uint32_t>(rdram, corners[2]);
    store(rdram, matrix + console_matrix::integerWords[6], (x & 0xFFFF0000u) | ((y >> 16) & 0xFFFFu));
    store(rdram, matrix + console_matrix::integerWords[7], (z & 0xFFFF0000u) | 1u);
    store(rdram, matrix + console_matrix::fractionWords[6], (x << 16) | (y & 0xFFFFu));
    store(rdram, matrix + console_matrix::fractionWords[7], z << 16);
    setFlags(rdram, racer, flagsOf(rdram, racer) | flag::shadowReady);
}

}  // namespace

void drawRacePlayerModel(uint8_t* rdram, uint32_t racer) {
    buildPartMatrices(rdram, racer);
    // A skeleton of no parts has no board matrix either.
    if ((flagsOf(rdram, racer) & flag::partMatricesReady) == 0 || countedParts(rdram, racer) == 0) {
        return;
    }
    drawSnowboardModel(rdram, partMatrix(rdram, racer, 0), boardOf(rdram, racer), boardTextureOf(rdram, racer));
    if (!bodyShown(rdram, racer) || (flagsOf(rdram, racer) & flag::bodyHidden) != 0) {
        return;
    }
    drawBody(rdram, racer, racePartDisplayListTables);
}

void drawRacePlayerGroundShadow(uint8_t* rdram, uint32_t racer) {
    if (load(rdram, firstViewportPending) != 0) {
        buildShadow(rdram, racer);
    }
    if (isPositionNearCurrentRaceViewportCamera(rdram, racer + groundContactPoints) == 0 ||
        (flagsOf(rdram, racer) & flag::shadowReady) == 0 || !gfx::drawerHasRoom(rdram, kShadowCommandCount)) {
        return;
    }
    gfx::appendCommand(rdram, gfx::kDisplayList, raceShadowMaterialDisplayList);
    gfx::appendCommand(rdram, kLoadModelViewMatrix, load(rdram, racer + shadowMatrix));
    gfx::appendCommand(rdram, 0x0400103F, load(rdram, racer + shadowVertices));  // 4 vertices into 0-3
    gfx::appendCommand(rdram, 0xB1020604, 0x00020400);                           // (1, 3, 2) and (0, 1, 2)
    gfx::appendCommand(rdram, 0xB1040602, 0x00040200);  // the other winding: (2, 3, 1) and (2, 1, 0)
}

void drawRaceGhostPlayerModel(uint8_t* rdram, uint32_t racer) {
    buildPartMatrices(rdram, racer);
    if ((flagsOf(rdram, racer) & flag::partMatricesReady) == 0 || countedParts(rdram, racer) == 0) {
        return;
    }
    // Alpha 38 to 98 and back over 32 frames: 0, 1 .. 15, 15, 14 .. 0.
    const uint32_t t = static_cast<uint32_t>(load(rdram, drawFrameCounter)) & 31;
    const uint32_t w = t < 16 ? t : 31 - t;
    if (gfx::drawerHasRoom(rdram, 1 + kBoardCommandCount)) {
        gfx::appendCommand(rdram, gfx::kSetPrimColor, 38 + 4 * w);
        drawGhostSnowboardModel(rdram, partMatrix(rdram, racer, 0), boardOf(rdram, racer),
                                boardTextureOf(rdram, racer));
    }
    if ((flagsOf(rdram, racer) & flag::bodyHidden) != 0) {
        return;
    }
    drawBody(rdram, racer, raceGhostPartDisplayListTables);
}

PHC_PLAIN_FUNCTION(drawSnowboardModel)
PHC_PLAIN_FUNCTION(drawGhostSnowboardModel)
PHC_PLAIN_FUNCTION(drawRacePlayerModel)
PHC_PLAIN_FUNCTION(drawRacePlayerGroundShadow)
PHC_PLAIN_FUNCTION(drawRaceGhostPlayerModel)

}  // namespace game
