#pragma once
// The racers' frame on the race harness: the real sine and arctangent tables,
// a board-shaped probe table as the game data holds one, a render scratch
// block for the draw callbacks, typed access to a racer's fields, and a
// guest stack the surface contact works below.

#include <cstdint>

#include "game/kernel/AssetLoading.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderScratch.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/racer/RacerFrame.h"
#include "game/race/racer/RacerServices.h"
#include "tests/fixtures/SyntheticGameData.h"
#include "tests/game/race/RaceHarness.h"
#include "tests/game/race/SyntheticRaceBodies.h"

namespace racer_test {

// The probe table the tests use: heading probes 8.0 ahead and behind (a racer
// of heading 0 faces -z), ground probes at the board's ends (8.0 ahead, 8.0
// behind, 3.0 to each side, the +x side first) and in its middle, the
// half-length 8.0 and the board contact points (2.0 across, 6.0 along).
inline constexpr int32_t kProbes[13][3] = {
    {0, 0, -0x80000},       {0, 0, 0x80000},          // heading probes
    {0x30000, 0, -0x80000}, {-0x30000, 0, -0x80000},  // the front end
    {0x30000, 0, 0x80000},  {-0x30000, 0, 0x80000},   // the back end
    {0x30000, 0, 0},        {-0x30000, 0, 0},         // the middle
    {0, 0, 0x80000},                                  // half-length
    {0x20000, 0, -0x60000}, {-0x20000, 0, -0x60000}, {0x20000, 0, 0x60000}, {-0x20000, 0, 0x60000},
};

inline constexpr uint32_t kWorkStack = 0x80300000;  // the harness's stack pointer
inline constexpr uint32_t kWorkArea = kWorkStack - game::kRaceSurfaceContactWorkSize;
// Past the heap records of the harness's racer motion blocks (40 and up): on
// one of them the racer's motions would read the scratch's bytes.
inline constexpr int16_t kRenderScratchHandle =
    static_cast<int16_t>(phc::test::kHarnessMotionFirstHandle + game::kRacePlayerCount);
inline constexpr uint32_t kRenderScratchBlock = 0x80600000;

inline void writeProbeTable(phc::test::GuestRdram& memory) {
    for (uint32_t k = 0; k < 13; ++k) {
        for (uint32_t c = 0; c < 3; ++c) {
            memory.set_u32(game::racePlayerSurfaceProbeTable + 12 * k + 4 * c, static_cast<uint32_t>(kProbes[k][c]));
        }
    }
}

// The render scratch of asset slot 0 as a heap block of its own, emptied,
// with empty render queues.
inline void installRenderScratch(phc::test::GuestRdram& memory) {
    const uint32_t record = game::relocatableHeapRecordAddress(kRenderScratchHandle);
    memory.set_u32(record + game::relocatable_heap_block::base, kRenderScratchBlock);
    memory.set_u32(record + game::relocatable_heap_block::size, game::kRenderScratchSize);
    memory.set_u8(record + game::relocatable_heap_block::handle, static_cast<uint8_t>(kRenderScratchHandle));
    memory.set_u8(record + game::relocatable_heap_block::state, game::relocatableHeapBlockInUse);
    game::setAssetHandle(memory.rdram(), 0, kRenderScratchHandle);
    game::resetRenderScratchAllocator(memory.rdram());
    game::resetRenderCallbackQueues(memory.rdram());
}

class RacerWorld {
public:
    RacerWorld() {
        phc::test::write_synthetic_trig_tables(race.rdram());
        writeProbeTable(race.memory);
        installRenderScratch(race.memory);
        // Every course's item-effect types: none, for every ground type.
        for (uint32_t course = 0; course < 16; ++course)
            race.memory.set_u32(game::raceItemEffectTypeTables + 4 * course, kNoItemEffectTypes);
    }
    static constexpr uint32_t kNoItemEffectTypes = 0x803F0000;  // 256 zero bytes

    uint8_t* rdram() { return race.rdram(); }
    phc::test::GuestRdram& memory() { return race.memory; }
    static constexpr uint32_t racer(uint32_t index) { return game::racePlayerRecord(index); }

    int32_t s32(uint32_t index, uint32_t field) { return memory().s32(racer(index) + field); }
    int16_t s16(uint32_t index, uint32_t field) { return memory().s16(racer(index) + field); }
    int8_t s8(uint32_t index, uint32_t field) { return static_cast<int8_t>(memory().u8(racer(index) + field)); }
    uint32_t u32(uint32_t index, uint32_t field) { return memory().u32(racer(index) + field); }
    void set32(uint32_t index, uint32_t field, int64_t value) {
        memory().set_u32(racer(index) + field, static_cast<uint32_t>(value));
    }
    void set16(uint32_t index, uint32_t field, int32_t value) {
        memory().set_u16(racer(index) + field, static_cast<uint16_t>(value));
    }
    void set8(uint32_t index, uint32_t field, int32_t value) {
        memory().set_u8(racer(index) + field, static_cast<uint8_t>(value));
    }
    void setRacerCount(int32_t count) {
        memory().set_u8(game::raceSession + game::race_session::activeRacerCount, static_cast<uint8_t>(count));
    }
    // Racer `index` takes part, stands at (x, y, z) with the sizes initRacePlayer
    // gives, its cylinder's base where the racer update leaves it (y - 6.0).
    void place(uint32_t index, int32_t x, int32_t y, int32_t z) {
        using namespace game::race_player;
        set8(index, isRacing, 1);
        set32(index, positionX, x);
        set32(index, positionY, y);
        set32(index, positionZ, z);
        set32(index, lowerPositionY, y - 0x60000);
        set32(index, collisionRadius, 0x80000);
        set32(index, collisionHeight, 0xE0000);
        set32(index, rideHeight, 0x40000);
        set32(index, pivotHeight, 0xC0000);
    }

    phc::test::RaceHarness race;
};

}  // namespace racer_test
